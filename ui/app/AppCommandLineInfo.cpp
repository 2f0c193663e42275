/*
 * Walks the arguments after the program's name, sorts each into option or path, and lets the last
 * one set the mode.
 */
#include "ui/app/AppCommandLineInfo.h"

void CAppCommandLineInfo::ParseCommandLine(const QStringList& arguments) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const bool isLast = i + 1 == arguments.size();
        if (!optionsEnded && arg == QStringLiteral("--")) {
            optionsEnded = true;
            // A closing "--" still has to count as the last parameter, or the mode would stay as
            // constructed.
            if (isLast)
                ParseParam(QString(), true, true);
            continue;
        }
        // After "--", an argument such as "-a.wav" goes on whole, as a path.
        if (!optionsEnded && arg.startsWith(QLatin1Char('-')))
            ParseParam(arg.mid(1), true, isLast);
        else
            ParseParam(arg, false, isLast);
    }
}

void CAppCommandLineInfo::ParseParam(const QString& param, bool isFlag, bool isLast) {
    // An empty argument names no file.
    if (!isFlag && !param.isEmpty())
        m_paths.append(param);
    if (isLast)
        m_mode = kDeliverPaths;
}
