/*
 * Carries one path list from a starting process to the running one over a local socket. The
 * receiver gives each checked connection its own decoder, feeds it as bytes arrive, emits the
 * paths and then answers with one byte. SendHandOver is the blocking counterpart: connect, check
 * the listener, write the frame, wait for that byte. Its result tells the caller whether sending
 * again could deliver the paths twice.
 */
#include "ui/app/InstanceReceiver.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {
constexpr int kConnectionTimeoutMs = 5000;
constexpr char kAck = 'K';
const char* const kDecoderProperty = "velmoraHandOverDecoder";

// A child of its socket, so it goes when the socket does. The type has no Q_OBJECT, so findChild
// cannot tell it from another QObject child; the object name picks it out.
struct DecoderHolder : QObject {
    hand_over::FrameDecoder decoder;
    using QObject::QObject;
};
} // namespace

CInstanceReceiver::CInstanceReceiver(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_peerCheck(&SameUserPeer) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceReceiver::OnNewConnection);
}

CInstanceReceiver::~CInstanceReceiver() {
    Close();
}

bool CInstanceReceiver::Listen(const QString& socketPath) {
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

void CInstanceReceiver::Close() {
    if (m_server->isListening())
        m_server->close();
    // A frame still arriving is not taken: its sender sees no answer and tries again, so it
    // finds the next instance instead of one that is going away.
    for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        // Cut our slots first, so that abort cannot lead back into OnReadable.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool CInstanceReceiver::IsListening() const {
    return m_server->isListening();
}

bool CInstanceReceiver::SameUserPeer(qintptr socketDescriptor) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    // The kernel supplies these credentials, not the peer. The check works from either end, so the
    // receiver and SendHandOver share it.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        size != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

void CInstanceReceiver::OnNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!m_peerCheck || !m_peerCheck(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* holder = new DecoderHolder(socket);
        holder->setObjectName(QString::fromLatin1(kDecoderProperty));
        // A peer that sends too little too slowly is dropped.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        // Bytes that came before the connect above may raise no further readyRead, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            OnReadable(socket);
    }
}

void CInstanceReceiver::OnReadable(QLocalSocket* socket) {
    auto* holder = socket->findChild<DecoderHolder*>(QString::fromLatin1(kDecoderProperty),
                                                     Qt::FindDirectChildrenOnly);
    // The decoder is deleted once its frame is complete or refused, so later bytes on the
    // connection end here.
    if (!holder)
        return;
    hand_over::FrameDecoder& decoder = holder->decoder;
    while (decoder.GetState() == hand_over::FrameDecoder::State::NeedMore &&
           socket->bytesAvailable() > 0) {
        // Never read more than the frame still needs: its length is bounded by the decoder.
        const QByteArray chunk = socket->read(std::min<qint64>(decoder.Wanted(), 64 * 1024));
        if (chunk.isEmpty())
            break;
        decoder.Feed(chunk);
    }
    switch (decoder.GetState()) {
    case hand_over::FrameDecoder::State::NeedMore:
        return;
    case hand_over::FrameDecoder::State::Refused:
        delete holder;
        socket->abort();
        return;
    case hand_over::FrameDecoder::State::Complete: {
        // Copied before the holder goes, because decoder is a reference into it. The holder goes
        // before the signal, so a handler that runs an event loop cannot have the same frame
        // emitted twice.
        const QStringList paths = decoder.Paths();
        delete holder;
        // The answer follows the handlers: once they return, the paths are queued for the
        // playlist, where a shut-down still finds them; the intake itself comes later.
        const QPointer<QLocalSocket> guard(socket);
        emit pathsReceived(paths);
        // A handler may have closed the receiver or let the socket be deleted; then no answer is
        // sent.
        if (!guard || guard->state() != QLocalSocket::ConnectedState)
            return;
        socket->write(&kAck, 1);
        socket->flush();
        // Closes only after the pending answer byte has been written.
        socket->disconnectFromServer();
        return;
    }
    }
}

HandOverResult SendHandOver(const QString& socketPath, const QStringList& paths,
                            int connectTimeoutMs, int answerTimeoutMs,
                            const CInstanceReceiver::PeerCheck& listenerCheck) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return HandOverResult::NotTaken;
    // Whoever listens there learns every path the user opens: only our own user may.
    if (!listenerCheck || !listenerCheck(socket.socketDescriptor())) {
        socket.abort();
        return HandOverResult::Foreign;
    }
    const QByteArray frame = hand_over::EncodeFrame(paths);
    if (socket.write(frame) != frame.size())
        return HandOverResult::NotTaken;
    // A frame cut short is never taken by the receiver.
    QDeadlineTimer writing(connectTimeoutMs);
    // Each wait gets only the time left, so many small writes share one limit.
    while (socket.bytesToWrite() > 0 && !writing.hasExpired() &&
           socket.waitForBytesWritten(int(writing.remainingTime()))) {
    }
    if (socket.bytesToWrite() > 0)
        return HandOverResult::NotTaken;
    QDeadlineTimer answering(answerTimeoutMs);
    // The buffer is looked at before the connection state, since the receiver closes right after
    // its answer and the byte may already be here.
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return HandOverResult::NotTaken;
        if (!socket.waitForReadyRead(int(answering.remainingTime())) && socket.bytesAvailable() < 1)
            return socket.state() == QLocalSocket::ConnectedState ? HandOverResult::Unanswered
                                                                  : HandOverResult::NotTaken;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAck ? HandOverResult::Taken
                                                          : HandOverResult::NotTaken;
}
