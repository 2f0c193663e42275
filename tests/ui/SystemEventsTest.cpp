// Sleep notifications from a fake login manager on a private bus, and device events.

#include "UiTestApp.h"
#include "support/TestFiles.h"
#include "ui/DeviceMonitor.h"
#include "ui/SleepMonitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

// The login manager's part the player uses: Inhibit hands out one end of a pipe.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    int inhibits = 0;
    QString lastMode;
    // The write ends stay open until here, so a reader does not see its pipe close while the fake
    // manager lives.
    ~FakeLogin1() override {
        for (int fd : m_writeEnds)
            ::close(fd);
    }

public slots:
    // Called over the bus by the monitor under test. It only counts the calls and keeps the mode;
    // when no pipe can be made, the caller gets an invalid descriptor.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        (void)what;
        (void)who;
        (void)why;
        ++inhibits;
        lastMode = mode;
        int fds[2];
        if (::pipe(fds) != 0)
            return QDBusUnixFileDescriptor();
        // QDBusUnixFileDescriptor makes its own duplicate, so the original read end has to be
        // closed here or it would leak.
        QDBusUnixFileDescriptor handed(fds[0]);
        ::close(fds[0]);
        m_writeEnds.push_back(fds[1]);
        return handed;
    }

private:
    std::vector<int> m_writeEnds;
};

// A private message bus for one test.
class PrivateBus {
public:
    // Writes a configuration that listens inside the temporary directory, starts the daemon and
    // reads the address it prints. On failure the address stays empty, which the tests check
    // before they go on.
    PrivateBus() {
        const std::string config = m_dir.Write(
            "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                m_dir.path() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        // With --nofork the started process is the daemon itself, so killing it later ends the
        // bus; the address goes to standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + QString::fromStdString(config),
                        QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(5000))
            return;
        // Waits for a complete line, since output can arrive in pieces; it gives up when 5 seconds
        // pass without any.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Qt keeps named connections for the whole process, so they are dropped before the daemon is
    // killed. Waiting for its end keeps the process from outliving the directory that holds its
    // socket.
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    // Each name opens a connection of its own with its own identity on the bus, which lets a test
    // play several programs. The name must be new, or Qt returns the existing connection.
    QDBusConnection Connect(const QString& name) {
        m_names.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }
    QString address;

private:
    // Declared before the process, so the directory is removed after it.
    testing_support::TempDir m_dir;
    QProcess m_daemon;
    std::vector<QString> m_names;
};

// `start` is true before sleep and false after waking. Any connection may send this, not just the
// owner of the login manager's name.
void SendSleep(QDBusConnection& from, bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << start;
    from.send(signal);
    // A round trip: the bus has passed the signal on before this returns.
    from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

class SleepMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
};

// The manager, the intruder and the player all live in this process, so the waits also run the
// event loop that serves the manager's replies.
TEST_F(SleepMonitorTest, StopsBeforeSleepAndOnlyForTheLoginManager) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection manager = bus.Connect(QStringLiteral("manager"));
    FakeLogin1 login1;
    // The object is registered before the service name, so whoever finds the name also finds an
    // object that answers.
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection intruder = bus.Connect(QStringLiteral("intruder"));
    QDBusConnection player = bus.Connect(QStringLiteral("player"));

    CSleepMonitor monitor(player);
    QSignalSpy imminent(&monitor, &CSleepMonitor::sleepImminent);
    ASSERT_TRUE(monitor.Start());
    // The descriptor arrives in a reply, so it is waited for after Start() has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.HoldsInhibitor(); }, 5000));
    EXPECT_EQ(login1.inhibits, 1);
    EXPECT_EQ(login1.lastMode, QStringLiteral("delay"));

    // Sent first and passed on by the bus before the manager's signal, so had it been obeyed, the
    // count below would be 2.
    SendSleep(intruder, true); // not the owner: ignored
    SendSleep(manager, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return imminent.count() >= 1; }, 5000));
    EXPECT_EQ(imminent.count(), 1);
    EXPECT_TRUE(monitor.HoldsInhibitor()); // held until the output has stopped
    monitor.OnPlaybackStopped();
    EXPECT_FALSE(monitor.HoldsInhibitor());

    SendSleep(manager, false); // awake: taken again
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.HoldsInhibitor(); }, 5000));
    // Waking asks for a new inhibitor, because the first was given up when playback stopped.
    EXPECT_EQ(login1.inhibits, 2);

    // Nobody reports the stop: the sleep waits one second at most.
    SendSleep(manager, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return imminent.count() == 2; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.HoldsInhibitor(); }, 5000));
    monitor.Stop();
}

TEST_F(SleepMonitorTest, NoBusOrNoLoginManagerRegistersNothing) {
    // No connection of this name was ever opened, so Qt hands back one that is not connected.
    CSleepMonitor noBus(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(noBus.Start());
    EXPECT_FALSE(noBus.HoldsInhibitor());

    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // Here the bus works but nobody owns the login manager's name, and Start() must fail too.
    CSleepMonitor monitor(bus.Connect(QStringLiteral("lonely")));
    EXPECT_FALSE(monitor.Start());
}

// Events are fed straight to HandleEvent, so no real hardware is involved. Sound events are
// reported whatever the action or device node.
TEST(DeviceMonitor, SoundEventsAndOurDiscLeaving) {
    UiTestApp();
    CDeviceMonitor monitor;
    QSignalSpy sound(&monitor, &CDeviceMonitor::soundDevicesChanged);
    QSignalSpy removed(&monitor, &CDeviceMonitor::discRemoved);
    // An optical drive without the media property counts as empty: a change on /dev/sr0 with only
    // ID_CDROM reports the disc as gone, while adding ID_CDROM_MEDIA keeps it quiet.
    const QMap<QString, QString> optical{{QStringLiteral("ID_CDROM"), QStringLiteral("1")}};
    QMap<QString, QString> withDisc = optical;
    withDisc.insert(QStringLiteral("ID_CDROM_MEDIA"), QStringLiteral("1"));
    struct Case {
        DeviceEvent event;
        int sound, removed;
    };
    const Case cases[] = {
        {{"sound", "add", "/dev/snd/pcmC1D0p", {}}, 1, 0},
        {{"sound", "remove", "", {}}, 1, 0},
        {{"block", "change", "/dev/sr0", optical}, 0, 1},  // disc gone
        {{"block", "change", "/dev/sr0", withDisc}, 0, 0}, // disc in
        {{"block", "remove", "/dev/sr1", optical}, 0, 1},  // drive gone
        {{"block", "change", "/dev/sda", {}}, 0, 0},       // not optical
        {{"usb", "add", "", {}}, 0, 0},
    };
    for (const Case& c : cases) {
        // Both spies are emptied, so the counts belong to one case alone.
        sound.clear();
        removed.clear();
        monitor.HandleEvent(c.event);
        EXPECT_EQ(sound.count(), c.sound) << c.event.subsystem.toStdString();
        EXPECT_EQ(removed.count(), c.removed) << c.event.devnode.toStdString();
        // The signal names the drive, /dev/sr0 or /dev/sr1 here; its argument can be read only
        // when one was emitted.
        if (c.removed) {
            EXPECT_EQ(removed.at(0).at(0).toString(), c.event.devnode);
        }
    }
}

} // namespace

#include "SystemEventsTest.moc"
