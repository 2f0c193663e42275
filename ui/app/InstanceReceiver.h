#pragma once
// The running instance's end of the hand-over: a local socket only the user can reach, in the
// user's runtime folder. Each connection is checked to come from the same user, may send one
// bounded frame (HandOverFrame.h) within a few seconds, and is answered with one byte once the
// frame has been taken. Paths are data only: they are handed on, never opened or run here.
// UI thread only.

#include "ui/app/HandOverFrame.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

class CInstanceReceiver : public QObject {
    Q_OBJECT
public:
    // Whether the peer on this connected socket may hand over (default: the same user id).
    using PeerCheck = std::function<bool(qintptr socketDescriptor)>;

    explicit CInstanceReceiver(QObject* parent = nullptr);
    ~CInstanceReceiver() override;

    // Starts listening at socketPath. The caller holds the instance lock, so a socket file left
    // there is stale and is replaced.
    bool Listen(const QString& socketPath);
    // Stops taking connections (shut-down has begun); connections in progress are dropped.
    void Close();
    bool IsListening() const;
    void SetPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }

    static bool SameUserPeer(qintptr socketDescriptor);

signals:
    // One per accepted frame; empty paths ask only for the window to be raised.
    void pathsReceived(const QStringList& paths);

private:
    void OnNewConnection();
    void OnReadable(QLocalSocket* socket);

    QLocalServer* m_server;
    PeerCheck m_peerCheck;
};

// What became of one hand-over.
enum class HandOverResult {
    Taken,      // the running instance answered: the paths are queued for its playlist
    NotTaken,   // nobody listens, or the connection ended before the answer: safe to try again
    Unanswered, // the whole frame went out but no answer came in time: it may still be taken
    Foreign,    // the listener is not this user: nothing was sent
};

// The starting instance's end: sends the paths (already absolute) and waits up to
// connectTimeoutMs to connect and to write, and answerTimeoutMs for the answer. Before a byte
// goes out the listener must pass listenerCheck (default: the same user id, by SO_PEERCRED).
// Blocks.
HandOverResult
SendHandOver(const QString& socketPath, const QStringList& paths, int connectTimeoutMs,
             int answerTimeoutMs,
             const CInstanceReceiver::PeerCheck& listenerCheck = &CInstanceReceiver::SameUserPeer);
