// The command line, the path list, the hand-over frame and its receiver, and the instance lock.

#include "UiTestApp.h"
#include "support/TestFiles.h"
#include "ui/AppCommandLineInfo.h"
#include "ui/AppVersionInfo.h"
#include "ui/HandOverFrame.h"
#include "ui/InstanceLock.h"
#include "ui/InstanceReceiver.h"
#include "ui/InstanceRole.h"
#include "ui/PathList.h"
#include "ui/UiText.h"

#include <QEventLoop>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Covers the way paths travel from a second start to the running instance: parsed from the
// arguments, joined and framed, sent over a local socket, decoded and emitted by the receiver,
// with a lock deciding which start is which. The early tests check the text and byte formats
// alone; the HandOver ones use a real socket in a temporary folder. There the sender runs on its
// own thread, because it blocks while the receiver needs this thread's event loop. L turns UTF-8
// literals into a string list for all of them.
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
    // The first argument is the program's own name and is skipped. "-x" is dropped as an option,
    // but "-odd.flac" after "--" is a path. Only truly empty arguments go, since a name made of
    // blanks is possible.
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
    const QStringList names = L({"/m/a|b.flac", "/m/line\nbreak.wav", "/m/日本.dsf", "/m/ "});
    EXPECT_EQ(SplitPaths(JoinPaths(names)), names);
    EXPECT_EQ(JoinPaths(L({"/one"})), QStringLiteral("/one"));
    EXPECT_TRUE(JoinPaths({}).isEmpty());
    // The separator is the null character, which no file name can contain, so "|" and line breaks
    // pass through. Leading, doubled and trailing separators only make empty pieces, which are
    // dropped.
    const QChar nul(u'\0');
    EXPECT_EQ(SplitPaths(QString(nul) + "a" + nul + nul + "b" + nul), L({"a", "b"}));
    EXPECT_TRUE(SplitPaths(QString()).isEmpty());
    EXPECT_TRUE(SplitPaths(QString(nul)).isEmpty());
}

TEST(VersionInfo, ComesFromTheProjectVersion) {
    CAppVersionInfo info;
    // Written out in full, so a new project version has to be entered here and in the about
    // window's test.
    EXPECT_EQ(ToQString(info.FileVersion), QStringLiteral("1.4.0.0"));
    EXPECT_EQ(ToQString(info.ProductName), QStringLiteral("Velmora Audio Player"));
    EXPECT_EQ(ToQString(info.CompanyName), QStringLiteral("Ostrand Corporation"));
    EXPECT_EQ(info.translation, 0x04E40409u);
}

// Builds the 12 byte frame header: four magic bytes, then kind and length in little endian. The
// length is not checked against any text, which lets the tests make headers that lie. Giving 4 as
// the size keeps the literal's closing zero out.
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
    // A length of 0 is complete with the header alone. The oversized case adds 2 so the length
    // stays even and only the limit can refuse it, and it must be refused before any text arrives.
    // Seven bytes are less than a header, so the decoder has to wait.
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
        hand_over::FrameDecoder decoder;
        EXPECT_EQ(decoder.Feed(c.bytes), c.state) << c.name;
    }
    // Byte by byte, with trailing bytes ignored.
    hand_over::FrameDecoder decoder;
    // The frame is complete before the tail begins, and the feeds that follow must change neither
    // the state nor the paths.
    const QByteArray withTail = good + "trailing";
    for (char ch : withTail)
        decoder.Feed(QByteArray(1, ch));
    ASSERT_EQ(decoder.GetState(), State::Complete);
    EXPECT_EQ(decoder.Paths(), L({"/a.flac", "/b|c.wav"}));
}

// Runs SendHandOver on another thread while this one serves the receiver's events.
bool SendWhileServing(const QString& socketPath, const QStringList& paths) {
    // -1 while the sender is at work, then 1 for taken or 0 for anything else.
    std::atomic<int> result{-1};
    std::thread sender([&] {
        result = SendHandOver(socketPath, paths, 2000, 2000) == HandOverResult::Taken ? 1 : 0;
    });
    QEventLoop loop;
    QTimer poll;
    // Polls from this thread, so the loop is quit by its own thread and the sender touches nothing
    // but the atomic.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (result >= 0)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    // Must come before the return: the thread uses result by reference, and destroying a thread
    // that has not been joined ends the program.
    sender.join();
    return result == 1;
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
    testing_support::TempDir dir;
    // Each test has its own folder, so the sockets of different tests can't meet.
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
    // An empty list still travels as a frame and is announced with no paths, which makes the
    // second entry below.
    EXPECT_TRUE(SendWhileServing(SocketPath(), {}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], paths);
    EXPECT_TRUE(received[1].isEmpty());
}

TEST_F(HandOver, ReceiverRefusesAForeignPeerAndStopsWhenClosed) {
    CInstanceReceiver receiver;
    // Set before listening, so no connection can get in under the default check.
    receiver.SetPeerCheck([](qintptr) { return false; });
    ASSERT_TRUE(receiver.Listen(SocketPath()));
    int received = 0;
    QObject::connect(&receiver, &CInstanceReceiver::pathsReceived, [&] { ++received; });
    EXPECT_FALSE(SendWhileServing(SocketPath(), L({"/a.flac"})));
    // The real check is put back so that the next failure can only come from the closed socket.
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
    // Refused even within one process, so the lock belongs to the object that took it and not to
    // the process.
    EXPECT_FALSE(second.TryAcquire(InstanceLockPath(runtime)));
    // Held, but nobody listens: the start gives up after its wait.
    EXPECT_EQ(DecideInstanceRole(&second, runtime, L({"/a.flac"}), 200), InstanceRole::NoAnswer);
    // Released (the first instance ended): the next start is first.
    first.Release();
    EXPECT_EQ(DecideInstanceRole(&second, runtime, {}, 200), InstanceRole::First);
    // DecideInstanceRole takes the lock through the object it is given, and the caller has to keep
    // that object for as long as it runs.
    EXPECT_TRUE(second.IsHeld());
    // No runtime folder: no rendezvous at all.
    CInstanceLock none;
    EXPECT_EQ(DecideInstanceRole(&none, QString(), {}, 200), InstanceRole::First);
    // First is returned here without a lock, so the role alone does not prove that one is held.
    EXPECT_FALSE(none.IsHeld());
}

} // namespace
