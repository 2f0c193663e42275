#pragma once
// A private message bus (dbus-daemon) for one test, at an address of its own.

#include "support/TestFiles.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/types.h>

#include <vector>

// A private message bus for one test.
class PrivateBus {
public:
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
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + QString::fromStdString(config),
                        QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QDBusConnection Connect(const QString& name) {
        m_names.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }
    // Stops the daemon as SIGSTOP would a hung one: it still takes connections into its
    // backlog but answers nothing. It is killed at the end all the same.
    void Freeze() {
        if (m_daemon.processId() > 0)
            ::kill(static_cast<pid_t>(m_daemon.processId()), SIGSTOP);
    }
    QString address;

private:
    testing_support::TempDir m_dir;
    QProcess m_daemon;
    std::vector<QString> m_names;
};
