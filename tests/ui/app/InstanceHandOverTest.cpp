// The command line, the path list, the hand-over frame and its receiver, and the instance lock.

#include "UiTestApp.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"
#include "ui/app/AppCommandLineInfo.h"
#include "ui/app/AppVersionInfo.h"
#include "ui/app/HandOverFrame.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"
#include "ui/app/InstanceRole.h"
#include "ui/app/PathList.h"
#include "ui/controls/UiText.h"

#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Follows paths from the command line to a running instance: parsing, joining into one text,
// framing, sending over a local socket and answering, with the lock and the runtime folder
// deciding whether a hand-over is tried at all. The plain tests feed values straight in. The
// socket tests run the blocking sender on a second thread while the test's own thread runs the
// event loop that serves the receiver or listener. The last test needs a second process, because a
// peer's user belongs to a process and not to a thread.
QStringList L(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* s : items)
        out << QString::fromUtf8(s);
    return out;
}

TEST(CommandLine, OnlyDashStartsAnOptionAndDoubleDashEndsThem) {
    struct Case {
        const char* name;
        QStringList args;
        QStringList paths;
    };
    // The program name is dropped from the result. In the second case "-x" goes but "/music/c.dsf"
    // after it stays, so an unknown option does not swallow the next argument.
    const Case cases[] = {
        {"none", L({"prog"}), {}},
        {"options skipped", L({"prog", "a.flac", "-x", "/music/c.dsf"}),
         L({"a.flac", "/music/c.dsf"})},
        {"after --", L({"prog", "--", "-odd.flac"}), L({"-odd.flac"})},
        {"blanks kept, empty dropped", L({"prog", "My Music/a b.flac", "", "  "}),
         L({"My Music/a b.flac", "  "})},
        {"Japanese", L({"prog", "/音楽/曲 1.flac"}), L({"/音楽/曲 1.flac"})},
        {"slash is a path", L({"prog", "/x"}), L({"/x"})},
    };
    for (const Case& c : cases) {
        CAppCommandLineInfo info(true);
        info.ParseCommandLine(c.args);
        EXPECT_EQ(info.Paths(), c.paths) << c.name;
        EXPECT_EQ(info.Mode(), CAppCommandLineInfo::kDeliverPaths) << c.name;
        EXPECT_TRUE(info.CreateWindow());
    }
}

TEST(PathList, AnyNameCharacterSurvivesAndEmptyPiecesGo) {
    // A pipe, a line break and a trailing blank are all legal in a file name, so none of them can
    // separate paths. NUL can, because no POSIX path contains it.
    const QStringList names = L({"/m/a|b.flac", "/m/line\nbreak.wav", "/m/日本.dsf", "/m/ "});
    EXPECT_EQ(SplitPaths(JoinPaths(names)), names);
    EXPECT_EQ(JoinPaths(L({"/one"})), QStringLiteral("/one"));
    EXPECT_TRUE(JoinPaths({}).isEmpty());
    const QChar nul(u'\0');
    // The text is NUL a NUL NUL b NUL: the leading, doubled and trailing separators each enclose
    // an empty piece, and only "a" and "b" remain.
    EXPECT_EQ(SplitPaths(QString(nul) + "a" + nul + nul + "b" + nul), L({"a", "b"}));
    EXPECT_TRUE(SplitPaths(QString()).isEmpty());
    EXPECT_TRUE(SplitPaths(QString(nul)).isEmpty());
}

TEST(VersionInfo, ComesFromTheProjectVersion) {
    CAppVersionInfo info;
    EXPECT_EQ(ToQString(info.FileVersion), QStringLiteral("1.4.0.0"));
    EXPECT_EQ(ToQString(info.ProductName), QStringLiteral("Velmora Audio Player"));
    EXPECT_EQ(ToQString(info.CompanyName), QStringLiteral("Ostrand Corporation"));
    EXPECT_EQ(info.translation, 0x04E40409u);
}

// Builds the 12 header bytes: four of magic, then kind and length, both little-endian. The length
// is only what the header claims, so a case can announce text that does not follow.
QByteArray Header(const char magic[4], uint32_t kind, uint32_t length) {
    QByteArray h(magic, 4);
    char b[4];
    qToLittleEndian(kind, b);
    h.append(b, 4);
    qToLittleEndian(length, b);
    h.append(b, 4);
    return h;
}

TEST(HandOverFrame, DecoderAcceptsOneBoundedFrameOnly) {
    using State = hand_over::FrameDecoder::State;
    const QByteArray good = hand_over::EncodeFrame(L({"/a.flac", "/b|c.wav"}));
    struct Case {
        const char* name;
        QByteArray bytes;
        State state;
    };
    // The oversized case sends a header alone, so the refusal has to come from the announced
    // length before any text arrives. "Truncated header" stops after 7 of the 12 bytes, which is a
    // reason to wait and not to refuse.
    const Case cases[] = {
        {"whole", good, State::Complete},
        {"activation only", Header("VAPH", 0, 0), State::Complete},
        {"odd length", Header("VAPH", 0, 3) + "abc", State::Refused},
        {"unknown kind", Header("VAPH", 1, 2) + "ab", State::Refused},
        {"oversized", Header("VAPH", 0, hand_over::kMaxTextBytes + 2), State::Refused},
        {"bad magic", Header("VAPX", 0, 0), State::Refused},
        {"truncated header", good.left(7), State::NeedMore},
        {"truncated text", good.left(good.size() - 1), State::NeedMore},
    };
    for (const Case& c : cases) {
        // A decoder keeps its state between calls, so every case needs a new one.
        hand_over::FrameDecoder decoder;
        EXPECT_EQ(decoder.Feed(c.bytes), c.state) << c.name;
    }
    // Byte by byte, with trailing bytes ignored.
    hand_over::FrameDecoder decoder;
    // The decoder is fed on past the end of the frame; the extra bytes must change neither the
    // Complete state nor the paths.
    const QByteArray withTail = good + "trailing";
    for (char ch : withTail)
        decoder.Feed(QByteArray(1, ch));
    ASSERT_EQ(decoder.GetState(), State::Complete);
    EXPECT_EQ(decoder.Paths(), L({"/a.flac", "/b|c.wav"}));
}

// Runs SendHandOver on another thread while this one serves the receiver's events.
bool SendWhileServing(const QString& socketPath, const QStringList& paths) {
    // -1 means still sending, 0 not taken, 1 taken. The sender blocks its thread, so on this one
    // it would keep the receiver from ever answering.
    std::atomic<int> result{-1};
    std::thread sender([&] {
        result = SendHandOver(socketPath, paths, 2000, 2000) == HandOverResult::Taken ? 1 : 0;
    });
    QEventLoop loop;
    QTimer poll;
    // The loop is ended by polling from its own thread. A quit sent before exec() had started
    // would be lost, whereas a tick finds the result however early it was set.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (result >= 0)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    sender.join();
    return result == 1;
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
    // Each test gets its own fixture object and so its own folder; no socket or lock file carries
    // over.
    testing_support::TempDir dir;
    QString SocketPath() const { return QString::fromStdString(dir.path()) + "/sock"; }
};

TEST_F(HandOver, ReceiverTakesPathsFromTheSameUser) {
    CInstanceReceiver receiver;
    ASSERT_TRUE(receiver.Listen(SocketPath()));
    std::vector<QStringList> received;
    QObject::connect(&receiver, &CInstanceReceiver::pathsReceived,
                     [&](const QStringList& paths) { received.push_back(paths); });
    const QStringList paths = L({"/music/a b.flac", "/music/曲.dsf", "/music/x|y.wav"});
    EXPECT_TRUE(SendWhileServing(SocketPath(), paths));
    // An empty list is a valid hand-over: the sender is told it was taken, and the receiver still
    // emits its signal, with no paths.
    EXPECT_TRUE(SendWhileServing(SocketPath(), {}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], paths);
    EXPECT_TRUE(received[1].isEmpty());
}

TEST_F(HandOver, ReceiverRefusesAForeignPeerAndStopsWhenClosed) {
    CInstanceReceiver receiver;
    receiver.SetPeerCheck([](qintptr) { return false; });
    ASSERT_TRUE(receiver.Listen(SocketPath()));
    int received = 0;
    QObject::connect(&receiver, &CInstanceReceiver::pathsReceived, [&] { ++received; });
    EXPECT_FALSE(SendWhileServing(SocketPath(), L({"/a.flac"})));
    // The real check is put back first, so that the second failure can only come from Close() and
    // not from the refusing check.
    receiver.SetPeerCheck(&CInstanceReceiver::SameUserPeer);
    receiver.Close();
    EXPECT_FALSE(SendWhileServing(SocketPath(), L({"/a.flac"})));
    EXPECT_EQ(received, 0);
}

TEST_F(HandOver, LockDecidesTheRole) {
    const QString runtime = QString::fromStdString(dir.path());
    CInstanceLock first;
    ASSERT_TRUE(first.TryAcquire(InstanceLockPath(runtime)));
    CInstanceLock second;
    // The lock must also exclude a second object in the same process. A POSIX record lock belongs
    // to the whole process and would let this call succeed.
    EXPECT_FALSE(second.TryAcquire(InstanceLockPath(runtime)));
    // Held, but nobody listens: the start gives up after its wait.
    EXPECT_EQ(DecideInstanceRole(&second, runtime, L({"/a.flac"}), 200), InstanceRole::NoAnswer);
    // Released (the first instance ended): the next start is first.
    first.Release();
    // DecideInstanceRole takes the free lock itself through the pointer, which is why second holds
    // it afterwards.
    EXPECT_EQ(DecideInstanceRole(&second, runtime, {}, 200), InstanceRole::First);
    EXPECT_TRUE(second.IsHeld());
    // No runtime folder: no rendezvous at all.
    CInstanceLock none;
    // First does not imply a held lock: without a runtime folder the program starts but holds
    // nothing.
    EXPECT_EQ(DecideInstanceRole(&none, QString(), {}, 200), InstanceRole::First);
    EXPECT_FALSE(none.IsHeld());
}

TEST(RuntimeFolder, OnlyAFolderOfThisUserAloneIsUsed) {
    testing_support::TempDir dir;
    const std::string base = dir.path();
    dir.Write("file", "x");
    const uid_t me = ::geteuid();
    struct Case {
        const char* name;
        const char* folder; // below the temporary folder; nullptr: a path given whole
        // A name below the temporary folder that the loop does not create, or an empty string to
        // select the fixed relative path.
        const char* whole;
        mode_t mode;
        bool othersOwnIt; // asked for another user than the owner
        bool used;
    } cases[] = {
        {"OwnAndPrivate", "a", nullptr, 0700, false, true},
        {"SharedWithStickyBit", "b", nullptr, 01777, false, false},
        {"WritableByAll", "c", nullptr, 0777, false, false},
        {"GroupMayWrite", "d", nullptr, 0770, false, false},
        {"OthersMayEnter", "e", nullptr, 0701, false, false},
        {"GroupMayRead", "f", nullptr, 0740, false, false},
        {"AnotherUsersFolder", "g", nullptr, 0700, true, false},
        {"AFile", nullptr, "file", 0, false, false},
        {"Missing", nullptr, "missing", 0, false, false},
        {"Relative", nullptr, "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path;
        if (c.folder) {
            const std::string folder = base + "/" + c.folder;
            // The umask can strip bits from the mode given to mkdir, so the exact mode, such as
            // 01777, is set by chmod afterwards.
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
            path = QString::fromStdString(folder);
        } else if (*c.whole) {
            path = QString::fromStdString(base + "/" + c.whole);
        } else {
            path = QStringLiteral("relative/folder");
        }
        // Another owner is simulated by asking on behalf of user id me + 1 about a folder that
        // belongs to me, which needs no root rights.
        EXPECT_EQ(IsPrivateRuntimeDir(path, c.othersOwnIt ? me + 1 : me), c.used);
        // The variable the program reads gives the folder only when it may be used.
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(path).constData(), 1);
        // InstanceRuntimeDir takes no user id, so the simulated foreign owner cannot be passed to
        // it; for the real user that folder is usable.
        if (!c.othersOwnIt) {
            EXPECT_EQ(InstanceRuntimeDir().isEmpty(), !c.used);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Only root may give a folder away, so other users skip this part.
    if (me == 0) {
        // A folder that really belongs to someone else.
        const std::string theirs = base + "/theirs";
        ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(IsPrivateRuntimeDir(QString::fromStdString(theirs), me));
        // The same folder passes for its real owner, which shows that the refusal above came from
        // the owner and not from the mode.
        EXPECT_TRUE(IsPrivateRuntimeDir(QString::fromStdString(theirs), 65534));
    }
}

// A listener that counts what reaches it.
class CountingListener {
public:
    explicit CountingListener(const QString& path) {
        // A socket file left at the path would make listen() fail. The constructor reports no
        // failure, so callers check Listening().
        QLocalServer::removeServer(path);
        m_server.listen(path);
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            // One signal may stand for several waiting connections, hence the loop. Bytes are
            // counted only while this thread processes events.
            while (QLocalSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QLocalSocket::readyRead,
                                 [this, socket] { m_bytes += socket->readAll().size(); });
        });
    }
    bool Listening() const { return m_server.isListening(); }
    qint64 Bytes() const { return m_bytes; }

private:
    QLocalServer m_server;
    qint64 m_bytes = 0;
};

TEST_F(HandOver, NothingGoesToAListenerOfAnotherUser) {
    CountingListener listener(SocketPath());
    ASSERT_TRUE(listener.Listening());
    struct Case {
        const char* name;
        CInstanceReceiver::PeerCheck check;
        HandOverResult result;
    } cases[] = {
        {"AnotherUser", [](qintptr) { return false; }, HandOverResult::Foreign},
        {"NoCheckAtAll", {}, HandOverResult::Foreign},
        // The real check passes our own listener; it never answers, so the frame goes unanswered.
        {"SameUser", &CInstanceReceiver::SameUserPeer, HandOverResult::Unanswered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener serves all cases and its count is never reset, so each case compares with
        // the count at its start.
        const qint64 before = listener.Bytes();
        std::atomic<int> result{-1};
        std::thread sender([&] {
            result = int(SendHandOver(SocketPath(), L({"/secret/a.flac"}), 2000, 300, c.check));
        });
        const bool ended = QTest::qWaitFor([&] { return result >= 0; }, 20000);
        // The join comes before the assertion, because leaving the scope with a joinable
        // std::thread would terminate the whole test program.
        sender.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(result, int(c.result));
        // Bytes may still wait in the socket when the sender is done. These 50 ms of event
        // handling let them be counted, or a leak could go unnoticed.
        QTest::qWait(50);
        // Checked both ways: a foreign result allows no new byte, while the same-user case must
        // bring some, which proves that the listener does count.
        EXPECT_EQ(listener.Bytes() > before, c.result != HandOverResult::Foreign);
    }
    // The start then runs alone instead of waiting for a receiver it must not use.
    const QString runtime = QString::fromStdString(dir.path());
    CInstanceLock theirs;
    // With the lock held here, the start below cannot become first by taking it and has to look at
    // the listener.
    ASSERT_TRUE(theirs.TryAcquire(InstanceLockPath(runtime)));
    CountingListener inRuntime(InstanceSocketPath(runtime));
    std::atomic<int> role{-1};
    std::thread starting([&] {
        CInstanceLock mine;
        role = int(DecideInstanceRole(&mine, runtime, L({"/secret/a.flac"}), 5000,
                                      [](qintptr) { return false; }));
    });
    const bool ended = QTest::qWaitFor([&] { return role >= 0; }, 20000);
    starting.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(role, int(InstanceRole::Foreign));
    EXPECT_EQ(inRuntime.Bytes(), 0);
}

// A listener that really runs as another user: only root can make one.
TEST_F(HandOver, TheRealCheckRefusesAListenerRunningAsAnotherUser) {
    if (::geteuid() != 0)
        SKIP_WITHOUT_SETUP("needs root to run a listener as another user");
    const std::string folder = dir.path() + "/theirs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    // Built before the fork, so that the child only reads the string and allocates nothing.
    const std::string path = folder + "/sock";
    // The child reports through this pipe that it is listening. Connecting earlier could fail for
    // want of a listener and never reach the peer check.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        ::alarm(20);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Binding happens while still root, so it does not depend on the other user's access to
        // the folder. Below, setgid has to precede setuid, since the process loses the right to
        // change its group once it has given up root.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // The kernel takes the listener's credentials at listen(): those of the other user.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
            ::_exit(2);
        // Sent after listen(), so the parent may connect at once; the kernel queues the connection
        // until accept() is reached.
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char byte;
        // A peer that closes without sending also wakes poll, but read then returns 0 and not 1,
        // so a bare disconnect does not count as a leak.
        pollfd wait{peer, POLLIN, 0};
        // Anything at all that arrives within a second is a leak.
        const bool got = ::poll(&wait, 1, 1000) == 1 && ::read(peer, &byte, 1) == 1;
        ::_exit(got ? 1 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 20000), 1);
    // If the child died during set-up, the pipe is at its end, because the parent has closed its
    // own write end. The read then gives 0 and the test fails at once instead of waiting.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // No check is passed, so the default one decides here, unlike in the tests that supply their
    // own.
    EXPECT_EQ(SendHandOver(QString::fromStdString(path), L({"/secret/a.flac"}), 2000, 300),
              HandOverResult::Foreign);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by its alarm was killed by a signal and did not exit, so it fails here. The
    // alarm also bounds the wait above.
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 1 means that a byte arrived; 2 and 3 are failures of the child's own set-up.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the listener of another user received bytes";
}

} // namespace
