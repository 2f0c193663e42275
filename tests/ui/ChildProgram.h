#pragma once
// A program started in a process of its own with posix_spawn, which runs nothing of this process
// between the clone and the exec. Children started through QProcess left ThreadSanitizer with a
// wrong picture of this process's later locks (races reported between two locked accesses);
// posix_spawn does not. Its standard error is collected; it is killed if still running when this
// object ends.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class ChildProgram {
public:
    ChildProgram(const QString& program, const QStringList& arguments, const QString& folder,
                 const QStringList& environment) {
        std::vector<QByteArray> argv{program.toUtf8()}, envp;
        for (const QString& a : arguments)
            argv.push_back(a.toUtf8());
        for (const QString& e : environment)
            envp.push_back(e.toUtf8());
        std::vector<char*> argvp, envpp;
        for (QByteArray& a : argv)
            argvp.push_back(a.data());
        argvp.push_back(nullptr);
        for (QByteArray& e : envp)
            envpp.push_back(e.data());
        envpp.push_back(nullptr);
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        const QByteArray dir = folder.toUtf8();
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
        if (::posix_spawn(&m_pid, argv[0].constData(), &actions, nullptr, argvp.data(),
                          envpp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        m_err = err[0];
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    }
    ~ChildProgram() {
        if (Running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
        if (m_err >= 0)
            ::close(m_err);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Never blocks; also drains standard error, so a talkative child never stalls on it.
    bool Running() {
        Drain();
        if (m_pid <= 0 || m_ended)
            return false;
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_ended = true;
            Drain();
        }
        return !m_ended;
    }
    void Signal(int signal) const {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    // After the end: whether it ended by itself with this code.
    bool ExitedWith(int code) const {
        return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == code;
    }
    QString Said() {
        Drain();
        return QString::fromUtf8(m_said);
    }

private:
    void Drain() {
        char buffer[4096];
        ssize_t n;
        while (m_err >= 0 && (n = ::read(m_err, buffer, sizeof buffer)) > 0)
            m_said.append(buffer, n);
    }
    pid_t m_pid = -1;
    int m_err = -1;
    int m_status = 0;
    bool m_ended = false;
    QByteArray m_said;
};
