// Sleep notifications from a fake login manager on a private bus, and device events.

#include "PrivateBus.h"
#include "UiTestApp.h"
#include "support/ScopedOverride.h"
#include "support/TestFiles.h"
#include "ui/app/DeviceMonitor.h"
#include "ui/app/SleepMonitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// The login manager's part the player uses: Inhibit hands out one end of a pipe.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Counts each call, including one whose pipe could not be made, so a test can tell a renewed
    // request from the first.
    int inhibits = 0;
    QString lastMode;
    // The write ends stay open for as long as the fake lives. It does not watch for the player
    // closing its end, so the tests ask the monitor whether it still holds the inhibitor.
    ~FakeLogin1() override {
        for (int fd : m_writeEnds)
            ::close(fd);
    }

public slots:
    // ExportAllSlots makes this slot callable over the bus under the interface named in
    // Q_CLASSINFO. Its four strings and the returned descriptor are the signature by which callers
    // find it.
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
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the original has to be
        // closed here or it would leak with each call.
        QDBusUnixFileDescriptor handed(fds[0]);
        ::close(fds[0]);
        m_writeEnds.push_back(fds[1]);
        return handed;
    }

private:
    std::vector<int> m_writeEnds;
};

// Sends the login manager's signal, true before sleep and false after waking, from whichever
// connection is passed in. It is a broadcast carrying the sender's unique bus name, which is how a
// receiver can tell the real manager from another program using the same path and interface.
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
    // Bus messages, timers and queued signals are delivered through the application's event loop,
    // so the application has to exist before a test body runs.
    void SetUp() override { UiTestApp(); }
};

TEST_F(SleepMonitorTest, StopsBeforeSleepAndOnlyForTheLoginManager) {
    // Declared first, the bus daemon outlives the fake manager and the monitor that talk through
    // it.
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection manager = bus.Connect(QStringLiteral("manager"));
    FakeLogin1 login1;
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                       QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is in place, so whoever sees the name can already call
    // Inhibit.
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.login1")));
    // On the same bus but never the owner of the login manager's name.
    QDBusConnection intruder = bus.Connect(QStringLiteral("intruder"));
    QDBusConnection player = bus.Connect(QStringLiteral("player"));

    CSleepMonitor monitor(player);
    QSignalSpy imminent(&monitor, &CSleepMonitor::sleepImminent);
    ASSERT_TRUE(monitor.Start());
    // The fake answers from this thread's event loop, so the inhibitor can only arrive while the
    // loop runs, which the wait takes care of.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.HoldsInhibitor(); }, 5000));
    EXPECT_EQ(login1.inhibits, 1);
    EXPECT_EQ(login1.lastMode, QStringLiteral("delay"));

    SendSleep(intruder, true); // not the owner: ignored
    SendSleep(manager, true);
    // The intruder's signal went out first, and SendSleep waits for the bus each time, so it would
    // be counted by the time the manager's arrives. Waiting for at least one and then checking for
    // exactly one makes a wrongly accepted signal show up as 2 instead of as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imminent.count() >= 1; }, 5000));
    EXPECT_EQ(imminent.count(), 1);
    EXPECT_TRUE(monitor.HoldsInhibitor()); // held until the output has stopped
    // The release is checked straight after this call, without a wait, so it has to happen within
    // the call.
    monitor.OnPlaybackStopped();
    EXPECT_FALSE(monitor.HoldsInhibitor());

    SendSleep(manager, false); // awake: taken again
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.HoldsInhibitor(); }, 5000));
    EXPECT_EQ(login1.inhibits, 2);

    // Nobody reports the stop: the sleep waits one second at most.
    SendSleep(manager, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return imminent.count() == 2; }, 5000));
    // OnPlaybackStopped is not called this time, so only the monitor's own time limit can let go.
    // The five seconds are slack for a slow machine, not a measurement of that limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.HoldsInhibitor(); }, 5000));
    monitor.Stop();
}

TEST_F(SleepMonitorTest, NoBusOrNoLoginManagerRegistersNothing) {
    // Asking for a connection by a name that was never opened gives a disconnected one, so Start
    // fails without any bus.
    CSleepMonitor noBus(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(noBus.Start());
    EXPECT_FALSE(noBus.HoldsInhibitor());

    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // Here the bus works but nobody owns the login manager's name, which is a different way to
    // fail from the one above.
    CSleepMonitor monitor(bus.Connect(QStringLiteral("lonely")));
    EXPECT_FALSE(monitor.Start());
}

// The system bus is probed off the window's thread: a bus that is stopped, missing or
// without a login manager costs the sleep handling only, and a stopped one says so.
TEST_F(SleepMonitorTest, TheSystemBusIsReachedWithoutWaitingForIt) {
    enum class Kind { Frozen, Missing, NoLoginManager, Working };
    struct Case {
        const char* name;
        Kind kind;
        bool starts;
        const char* reason; // in unavailable's reason; "" for none
    };
    const Case cases[] = {
        {"stopped bus", Kind::Frozen, false, "did not answer"},
        {"no bus", Kind::Missing, false, ""},
        {"bus without a login manager", Kind::NoLoginManager, false, ""},
        {"working bus", Kind::Working, true, ""},
    };
    // An unset variable gives a null array and an empty one does not, so the restore below can
    // tell whether to unset the variable or to put a value back.
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The first function does nothing because each case sets the variable itself; only the
    // restoring at the end of the test is needed, even when an assertion returns early.
    testing_support::ScopedOverride restore([] {},
                                            [before] {
                                                if (before.isNull())
                                                    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
                                                else
                                                    qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
                                            });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a daemon of its own, so a frozen one cannot affect the next case.
        PrivateBus bus;
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        FakeLogin1 login1;
        QDBusConnection manager = bus.Connect(QStringLiteral("manager"));
        if (c.kind == Kind::Working) {
            ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                               QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.login1")));
        }
        // Freezing comes after the manager has connected, because connecting needs answers from
        // the daemon.
        if (c.kind == Kind::Frozen)
            bus.Freeze();
        testing_support::TempDir empty;
        // The folder is new and empty, so no socket exists at this path and connecting fails. The
        // private bus still runs in this case, but the variable does not lead to it.
        const QByteArray missing = QByteArray("unix:path=") + empty.path().c_str() + "/none";
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                c.kind == Kind::Missing ? missing : bus.address.toUtf8());

        // Without a connection passed in, the monitor has to find the system bus itself, so the
        // variable is set before this line.
        CSleepMonitor monitor;
        QSignalSpy started(&monitor, &CSleepMonitor::started);
        QSignalSpy unavailable(&monitor, &CSleepMonitor::unavailable);
        bool turned = false;
        // The timer is queued before the probe starts and fires when the loop first turns. It
        // records true only if neither signal has come by then; had StartWhenReachable waited for
        // the bus and reported before returning, the value would be false.
        QTimer::singleShot(0, [&] { turned = started.isEmpty() && unavailable.isEmpty(); });
        monitor.StartWhenReachable();
        // The window's loop turns before the bus has been reached.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !started.isEmpty() || !unavailable.isEmpty(); }, 30000));
        EXPECT_TRUE(turned);
        // One of the two signals has arrived once the wait succeeds. If started is at zero here,
        // unavailable holds at least one entry, so reading its first one below is within range.
        ASSERT_EQ(started.count(), c.starts ? 1 : 0);
        if (c.starts) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.HoldsInhibitor(); }, 5000));
            EXPECT_EQ(login1.inhibits, 1);
        } else {
            const QString reason = unavailable.at(0).at(0).toString();
            // An empty expectation needs its own branch: every string contains the empty one, so
            // the check above would pass for any reason.
            if (*c.reason)
                EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
            else
                EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
    }
}

// The monitor may go while its probe still waits for a stopped bus: it ends at once.
TEST_F(SleepMonitorTest, GoingWhileTheProbeWaitsEndsIt) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    bus.Freeze();
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    testing_support::ScopedOverride restore(
        [&] { qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.toUtf8()); },
        [before] {
            if (before.isNull())
                qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            else
                qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
        });
    // Held by pointer so that the test chooses the moment of destruction, while the probe is still
    // waiting.
    auto monitor = std::make_unique<CSleepMonitor>();
    // The spy outlives the monitor: Qt drops the connection when the sender is destroyed, and what
    // was recorded stays readable.
    QSignalSpy unavailable(monitor.get(), &CSleepMonitor::unavailable);
    monitor->StartWhenReachable();
    monitor.reset(); // joins the probe, which the cancel ends
    // Lets anything still queued arrive first; without it an empty spy would prove little.
    QApplication::processEvents();
    EXPECT_TRUE(unavailable.isEmpty());
}

TEST(DeviceMonitor, SoundEventsAndOurDiscLeaving) {
    UiTestApp();
    // The monitor is fed made-up events through HandleEvent, so the test needs neither a sound
    // card nor a disc drive.
    CDeviceMonitor monitor;
    QSignalSpy sound(&monitor, &CDeviceMonitor::soundDevicesChanged);
    QSignalSpy removed(&monitor, &CDeviceMonitor::discRemoved);
    const QMap<QString, QString> optical{{QStringLiteral("ID_CDROM"), QStringLiteral("1")}};
    // udev sets ID_CDROM on an optical drive and ID_CDROM_MEDIA only while a disc is in it. A
    // change event with the first but not the second therefore means that the disc has gone.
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
        // Both spies are emptied for each event, so the expected numbers are per event and not
        // running totals.
        sound.clear();
        removed.clear();
        // The counts are read right after this call without running the event loop, so the signals
        // have to be emitted directly from it.
        monitor.HandleEvent(c.event);
        EXPECT_EQ(sound.count(), c.sound) << c.event.subsystem.toStdString();
        EXPECT_EQ(removed.count(), c.removed) << c.event.devnode.toStdString();
        if (c.removed) {
            // The signal carries the device node, such as "/dev/sr1", so a receiver can tell which
            // drive is meant.
            EXPECT_EQ(removed.at(0).at(0).toString(), c.event.devnode);
        }
    }
}

} // namespace

#include "SystemEventsTest.moc"
