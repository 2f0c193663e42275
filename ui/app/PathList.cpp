/*
 * Joins paths into one text and splits it again at the separators.
 */
#include "ui/app/PathList.h"

QString JoinPaths(const QStringList& paths) {
    return paths.join(QChar(u'\0'));
}

QStringList SplitPaths(const QString& text) {
    return text.split(QChar(u'\0'), Qt::SkipEmptyParts);
}
