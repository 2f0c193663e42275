/*
 * Delays system sleep long enough for playback to stop, through the login manager on the system
 * bus. StartWhenReachable probes the bus on a thread, then opens a private connection and
 * registers; Start does it directly on a connection given to the constructor. Once registered, a
 * delay inhibitor is held while awake. A sleep signal emits sleepImminent, and OnPlaybackStopped
 * or a timer lets the inhibitor go; the wake signal takes a new one. Only the probe runs off the
 * object's own thread, and it reports back through a queued call.
 */
#include "ui/app/SleepMonitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
// The longest the inhibitor is kept after a sleep signal when OnPlaybackStopped does not come.
constexpr int kLongestDelayMs = 1000;
// One allowance for the probe's connect and authentication together, and again for the
// NameHasOwner call.
constexpr int kProbeMs = 3000;
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// The first unix socket of a bus address ("unix:path=..." or "unix:abstract=...", entries
// separated by ';'). False for an address without one (the probe is then skipped).
bool UnixSocketOf(const std::string& address, sockaddr_un* out, socklen_t* length) {
    size_t begin = 0;
    // With the last entry, end is the address size and begin becomes one more, which ends the
    // loop.
    while (begin <= address.size()) {
        size_t end = address.find(';', begin);
        if (end == std::string::npos)
            end = address.size();
        const std::string entry = address.substr(begin, end - begin);
        begin = end + 1;
        if (entry.rfind("unix:", 0) != 0)
            continue;
        for (const char* key : {"path=", "abstract="}) {
            size_t at = entry.find(key, 5);
            // The key must start right after "unix:" or a comma, so the tail of a longer key is
            // not taken for it. The search starts at 5, so at - 1 is a valid index.
            if (at == std::string::npos || (entry[at - 1] != ':' && entry[at - 1] != ','))
                continue;
            at += std::strlen(key);
            // Without a comma, find gives npos and the huge count is cut by substr to the rest of
            // the entry.
            std::string value = entry.substr(at, entry.find(',', at) - at);
            const bool abstract = key[0] == 'a';
            // Values with % escapes are passed over, as they are not decoded here. The extra byte
            // leaves room for the closing NUL of a path or the leading NUL of an abstract name.
            if (value.empty() || value.find('%') != std::string::npos ||
                value.size() + 1 > sizeof out->sun_path)
                continue;
            *out = sockaddr_un{};
            out->sun_family = AF_UNIX;
            // An abstract name starts with a NUL byte and is delimited by the length alone: "bus"
            // takes 1 + 3 bytes after the family field. A path such as "/run/bus" counts 8, and
            // the zeroed struct supplies its end.
            std::memcpy(out->sun_path + (abstract ? 1 : 0), value.data(), value.size());
            *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() +
                                             (abstract ? 1 : 0));
            return true;
        }
    }
    return false;
}

// Waits until fd is ready for events, the deadline passes or cancel becomes readable.
bool WaitFor(int fd, short events, int cancel, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Worked out anew each round, so interrupted polls do not stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, events, 0}, {cancel, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // Cancel is looked at first and wins even when fd is ready too.
        if (n <= 0 || fds[1].revents)
            return false;
        // An error or hang-up on fd also counts as ready; the caller's next socket call then
        // reports it.
        if (fds[0].revents)
            return true;
    }
}

// Whether the bus at address answers the first step of a connection (its authentication)
// within the time allowed. Empty when it does (or cannot be probed), else why not; "" with
// *missing set when there is no bus there at all.
QString ProbeBus(const std::string& address, int cancel, bool* missing) {
    *missing = false;
    sockaddr_un where;
    socklen_t length = 0;
    if (!UnixSocketOf(address, &where, &length))
        return QString();
    // Non-blocking, so that waiting happens in WaitFor, where the deadline and cancel apply.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QString::fromUtf8(std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeMs);
    QString failure;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        int error = errno;
        if (error == EINPROGRESS || error == EAGAIN) {
            socklen_t size = sizeof error;
            // getsockopt overwrites error with the outcome of the connect, 0 for success. A wait
            // that fails or is cancelled is treated as a timeout.
            error = WaitFor(fd, POLLOUT, cancel, deadline) &&
                            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                        ? error
                        : ETIMEDOUT;
        }
        // No socket file, or a file nobody listens on, means there is no bus; that is flagged
        // through missing and leaves the failure text empty.
        if (error == ENOENT || error == ECONNREFUSED)
            *missing = true;
        else if (error != 0)
            failure = error == ETIMEDOUT ? QStringLiteral("it did not answer")
                                         : QString::fromUtf8(std::strerror(error));
        if (error != 0) {
            ::close(fd);
            return failure;
        }
    }
    // A NUL byte, then the EXTERNAL mechanism with our user id in hex; a live bus says "OK".
    std::string hello(1, '\0');
    hello += "AUTH EXTERNAL ";
    // Each digit of the decimal user id is sent as the hex of its character: 1000 becomes
    // 31303030.
    for (char c : std::to_string(::getuid())) {
        static const char digits[] = "0123456789abcdef";
        hello += digits[(c >> 4) & 0xF];
        hello += digits[c & 0xF];
    }
    hello += "\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // program. A partial send counts as failure.
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(hello.size())) {
        ::close(fd);
        return QStringLiteral("it did not take a connection");
    }
    std::string answer;
    // The reply is one line. The size is checked before each read of up to 256 bytes, so a peer
    // that sends no newline is cut off at 767 bytes at most.
    while (answer.find('\n') == std::string::npos && answer.size() < 512) {
        if (!WaitFor(fd, POLLIN, cancel, deadline)) {
            failure = QStringLiteral("it did not answer");
            break;
        }
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Back to WaitFor, which still enforces the deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            failure = QStringLiteral("it closed the connection");
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // A failure found earlier keeps its own text; only a received line is judged by its start.
    if (failure.isEmpty() && answer.rfind("OK ", 0) != 0)
        failure = QStringLiteral("it refused us");
    return failure;
}
} // namespace

CSleepMonitor::CSleepMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_releaseTimer(new QTimer(this)) {
    m_releaseTimer->setSingleShot(true);
    connect(m_releaseTimer, &QTimer::timeout, this, &CSleepMonitor::ReleaseInhibitor);
}

// Starts with an unconnected bus, so Start returns false until OnBusAnswered has put a real
// connection in its place.
CSleepMonitor::CSleepMonitor(QObject* parent) : CSleepMonitor(QDBusConnection(QString()), parent) {}

CSleepMonitor::~CSleepMonitor() {
    if (m_probe.joinable()) {
        // The byte makes the cancel pipe readable and wakes the probe out of poll. The join must
        // come before the pipe is closed and the members go, since the thread uses both the
        // descriptor and this object.
        [[maybe_unused]] ssize_t n = ::write(m_cancel[1], "x", 1);
        m_probe.join();
    }
    for (int fd : m_cancel)
        if (fd >= 0)
            ::close(fd);
    Stop();
    if (!m_connectionName.isEmpty()) {
        // Our own reference is dropped before the named connection is closed. The name is set only
        // on the StartWhenReachable path, so a connection passed in by the caller is left open.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

void CSleepMonitor::StartWhenReachable() {
    // The thread stays joinable after it has finished, until the destructor joins it, so an object
    // probes once.
    if (m_started || m_probe.joinable())
        return;
    const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A variable that is set but empty counts as unset.
    const std::string address = given && *given ? given : kDefaultSystemBus;
    m_address = QString::fromStdString(address);
    if (::pipe2(m_cancel, O_CLOEXEC) != 0) {
        // Marks both ends as not open for the destructor. No thread was started, so a later call
        // may try again.
        m_cancel[0] = m_cancel[1] = -1;
        emit unavailable(QStringLiteral("cannot probe it"));
        return;
    }
    const int cancel = m_cancel[0];
    // The thread works on its own copies of the address and descriptor and uses this only as the
    // target of the queued call, so the signals and members are handled on the object's thread.
    m_probe = std::thread([this, address, cancel] {
        bool missing = false;
        const QString failure = ProbeBus(address, cancel, &missing);
        QMetaObject::invokeMethod(
            this,
            [this, failure, missing] {
                if (missing)
                    emit unavailable(QString());
                else
                    OnBusAnswered(failure);
            },
            Qt::QueuedConnection);
    });
}

void CSleepMonitor::OnBusAnswered(const QString& failure) {
    if (!failure.isEmpty()) {
        emit unavailable(failure);
        return;
    }
    // A connection of its own to the address probed, so the bus that answered is the one used.
    m_connectionName = QStringLiteral("velmora-sleep-monitor-%1").arg(quintptr(this), 0, 16);
    m_bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!m_bus.isConnected()) {
        emit unavailable(QString());
        return;
    }
    // Asked asynchronously, because the bus may have answered the probe and still be slow now.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << kService;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kProbeMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<bool> reply = *w;
        w->deleteLater();
        if (reply.isError() && reply.error().type() == QDBusError::Timeout)
            emit unavailable(QStringLiteral("it did not answer"));
        else if (!reply.isValid() || !reply.value() || !Register())
            emit unavailable(QString());
        else
            emit started();
    });
}

bool CSleepMonitor::Start() {
    if (m_started)
        return true;
    // Unlike the route through StartWhenReachable, this waits for the bus to reply.
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(kService).value())
        return false;
    return Register();
}

bool CSleepMonitor::Register() {
    // Any sender's signal reaches the slot, which itself checks the sender is the owner.
    if (!m_bus.connect(QString(), kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                       SLOT(OnPrepareForSleep(QDBusMessage))))
        return false;
    // Set before the inhibitor is asked for, as the reply is kept only while m_started holds. The
    // request is made now because a delay must be in place before a sleep is announced.
    m_started = true;
    TakeInhibitor();
    return true;
}

void CSleepMonitor::Stop() {
    if (!m_started)
        return;
    m_bus.disconnect(QString(), kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(OnPrepareForSleep(QDBusMessage)));
    // Cleared so that an Inhibit reply still on its way is dropped.
    m_started = false;
    m_releaseTimer->stop();
    ReleaseInhibitor();
}

void CSleepMonitor::OnPrepareForSleep(const QDBusMessage& message) {
    // Looked up for each signal, since a restarted service gets a new unique name, and that name
    // is what the message carries as its sender.
    const QString owner = m_bus.interface()->serviceOwner(kService).value();
    if (owner.isEmpty() || message.service() != owner)
        return; // not the login manager: ignored
    const QList<QVariant> args = message.arguments();
    if (args.size() != 1 || args[0].typeId() != QMetaType::Bool)
        return;
    if (args[0].toBool()) {
        // Started before the signal, so a handler that calls OnPlaybackStopped directly also stops
        // the timer.
        m_releaseTimer->start(kLongestDelayMs);
        emit sleepImminent();
    } else {
        // Awake again: an old timer must not release the inhibitor taken for the next sleep.
        m_releaseTimer->stop();
        TakeInhibitor();
    }
}

// Meant as the answer to sleepImminent: it lets the sleep go ahead without waiting out the timer,
// and the wake signal then takes a new inhibitor.
void CSleepMonitor::OnPlaybackStopped() {
    m_releaseTimer->stop();
    ReleaseInhibitor();
}

void CSleepMonitor::TakeInhibitor() {
    // A request still on its way counts like a held inhibitor, so a second one is not asked for.
    if (HoldsInhibitor() || m_inhibitRequested)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    // The "delay" mode only postpones sleep for a limited time; it does not forbid it.
    call << QStringLiteral("sleep") << QStringLiteral("Velmora Audio Player")
         << QStringLiteral("Stop the audio output before sleeping") << QStringLiteral("delay");
    // Asked without waiting: the UI thread never blocks on the bus.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    m_inhibitRequested = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        // ReleaseInhibitor clears the flag, so a reply that comes after a release is not stored
        // and its descriptor is let go.
        const bool wanted = m_inhibitRequested;
        m_inhibitRequested = false;
        // A sleep that began meanwhile, or a stop, no longer wants it.
        if (wanted && m_started && reply.isValid())
            m_inhibitor = reply.value();
    });
}

void CSleepMonitor::ReleaseInhibitor() {
    m_inhibitRequested = false;
    // The login manager ends the delay when the descriptor is closed, which happens when its last
    // copy is replaced. With none held this does nothing, so repeated calls are harmless.
    m_inhibitor = QDBusUnixFileDescriptor();
}
