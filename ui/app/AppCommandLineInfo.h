#pragma once
// The paths given to the program, in command-line order, as typed. Only '-' starts an option
// (every absolute path begins with '/'); "--" ends the options, so later arguments are paths
// even when they begin with '-'. Options are ignored.

#include <QString>
#include <QStringList>

class CAppCommandLineInfo {
public:
    static constexpr int kDeliverPaths = 9;

    CAppCommandLineInfo(bool createWindow, int mode = kDeliverPaths)
        : m_mode(mode), m_createWindow(createWindow) {}

    // arguments as QCoreApplication::arguments() gives them: the program's name first.
    void ParseCommandLine(const QStringList& arguments);
    // One parameter; isFlag when it began with '-' (which the caller has stripped).
    void ParseParam(const QString& param, bool isFlag, bool isLast);

    int Mode() const { return m_mode; }
    bool CreateWindow() const { return m_createWindow; }
    const QStringList& Paths() const { return m_paths; }

private:
    int m_mode;
    bool m_createWindow;
    QStringList m_paths;
};
