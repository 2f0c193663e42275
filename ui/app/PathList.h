#pragma once
// One text for a list of paths and back. The separator is NUL, which no Linux path can hold, so
// every character a file name may have ('|', newlines, ...) travels unchanged.

#include <QString>
#include <QStringList>

QString JoinPaths(const QStringList& paths);
// Empty pieces (two separators in a row, a leading or trailing one, an empty text) are dropped.
QStringList SplitPaths(const QString& text);
