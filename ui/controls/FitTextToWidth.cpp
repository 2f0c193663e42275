/*
 * Shortens by trial from the end: FitTextToWidth drops one character at a time and measures the
 * rest plus the dots, while KeepUnits keeps surrogate pairs whole at every cut.
 */
#include "ui/controls/FitTextToWidth.h"

namespace {
// Keeps at most n units of text without ending on the first half of a pair.
QString KeepUnits(const QString& text, qsizetype n) {
    if (n >= text.size())
        return text;
    // With a pair at indexes 3 and 4, n = 4 would keep only its first half, so n becomes 3.
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}
} // namespace

QString FitTextToWidth(const QString& text, int width, const QFontMetrics& metrics,
                       bool* shortened) {
    if (shortened)
        *shortened = false;
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= width)
        return text;
    if (shortened)
        *shortened = true;
    const QString ellipsis = QStringLiteral("...");
    QString kept = KeepUnits(text, kCellTextLimit);
    qsizetype len = kept.size();
    QString candidate;
    const qsizetype firstChar = kept.size() > 1 && kept.at(0).isHighSurrogate() ? 2 : 1;
    for (;;) {
        candidate = KeepUnits(kept, len - 1);
        len = candidate.size();
        // The first character stays even if it and the dots are wider than width; this also ends
        // the loop.
        if (len <= firstChar) {
            candidate = kept.left(firstChar);
            break;
        }
        if (metrics.horizontalAdvance(candidate + ellipsis) <= width)
            break;
    }
    return candidate + ellipsis;
}
