// The hand-over when the running instance is slow or going away: a frame is sent whole at most
// once, and one that an instance going away has not finished taking is answered by nobody, so
// its sender tries again instead of believing it delivered.

#include "UiTestApp.h"
#include "support/TestFiles.h"
#include "ui/app/HandOverFrame.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"
#include "ui/app/InstanceRole.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kWaitMs = 20000;

class HandOverRetry : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
    QString Runtime() const { return QString::fromStdString(dir.path()); }
    QString SocketPath() const { return InstanceSocketPath(Runtime()); }
    testing_support::TempDir dir;
};

TEST_F(HandOverRetry, AWholeFrameIsNeverSentTwiceToASlowInstance) {
    CInstanceLock running;
    ASSERT_TRUE(running.TryAcquire(InstanceLockPath(Runtime())));
    // An instance that takes frames but is too busy to answer.
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(SocketPath()));
    const QByteArray frame = hand_over::EncodeFrame({QStringLiteral("/m/a.wav")});
    int wholeFrames = 0;
    QObject::connect(&busy, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = busy.nextPendingConnection())
            QObject::connect(socket, &QLocalSocket::readyRead, [&, socket] {
                if (socket->bytesAvailable() == frame.size())
                    ++wholeFrames;
            });
    });
    std::atomic<int> role{-1};
    std::thread starting([&] {
        CInstanceLock mine;
        role = int(DecideInstanceRole(&mine, Runtime(), {QStringLiteral("/m/a.wav")}, 1500));
    });
    const bool ended = QTest::qWaitFor([&] { return role >= 0; }, kWaitMs);
    starting.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(role, int(InstanceRole::NoAnswer));
    EXPECT_EQ(wholeFrames, 1);
}

TEST_F(HandOverRetry, AFrameStillArrivingWhenListeningStopsIsNotTaken) {
    CInstanceReceiver receiver;
    ASSERT_TRUE(receiver.Listen(SocketPath()));
    int received = 0;
    QObject::connect(&receiver, &CInstanceReceiver::pathsReceived, [&] { ++received; });
    const QByteArray frame = hand_over::EncodeFrame({QStringLiteral("/m/late.wav")});
    std::atomic<bool> halfSent{false}, closed{false};
    std::atomic<int> answered{-1};
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (!socket.waitForConnected(kWaitMs)) {
            answered = 0;
            return;
        }
        socket.write(frame.left(frame.size() / 2));
        socket.waitForBytesWritten(kWaitMs);
        halfSent = true;
        closed.wait(false);
        socket.write(frame.mid(frame.size() / 2));
        socket.waitForBytesWritten(kWaitMs);
        // Either an answer byte or the end of the connection.
        const bool gotByte = socket.waitForReadyRead(kWaitMs) && socket.bytesAvailable() > 0;
        answered = gotByte ? 1 : 0;
    });
    // The receiver has the connection and the first half when shut-down begins.
    const bool accepted = QTest::qWaitFor(
        [&] { return halfSent && !receiver.findChildren<QLocalSocket*>().isEmpty(); }, kWaitMs);
    QApplication::processEvents();
    receiver.Close();
    closed = true;
    closed.notify_one();
    const bool done = QTest::qWaitFor([&] { return answered >= 0; }, kWaitMs);
    sender.join();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(done);
    EXPECT_EQ(answered, 0) << "answered for paths nobody will add";
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(receiver.IsListening());
}

} // namespace
