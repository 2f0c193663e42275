/*
 * Stateless formatters that turn track numbers and names into display strings; the seek tooltip
 * reuses the elapsed-time formatter, so both read alike.
 */
#include "ui/view/ViewTexts.h"

QString StatusLineText(const QString& formatText, uint32_t sampleRate, int bitsPerSample) {
    uint64_t rate = sampleRate;
    int bits = bitsPerSample;
    if (formatText == QStringLiteral("DFF") || formatText == QStringLiteral("DSF")) {
        // The 64-bit product cannot wrap: 352800 words of 8 bits give 2822400, shown as 2.8MHz
        // with a blank size.
        rate = rate * uint64_t(bits > 0 ? bits : 0);
        bits = 1;
    }
    const QString size = bits >= 8 ? QStringLiteral("%1bit").arg(bits) : QStringLiteral("       ");
    // The decimal is cut, not rounded: 999999 gives 999.9kHz.
    if (rate < 1000000)
        return QStringLiteral("%1 %2.%3kHz %4  ")
            .arg(formatText)
            .arg(rate / 1000)
            .arg((rate / 100) % 10)
            .arg(size);
    return QStringLiteral("%1 %2.%3MHz %4  ")
        .arg(formatText)
        .arg(rate / 1000000)
        .arg((rate / 100000) % 10)
        .arg(size);
}

QString WindowTitleText(const QString& appTitle, const QString& entryName, bool hasEntry,
                        int loadPercent, const QString& loadingWord) {
    if (!hasEntry && loadPercent < 0)
        return appTitle;
    if (!hasEntry)
        return QStringLiteral("[%1 %2%...] %3").arg(loadingWord).arg(loadPercent).arg(appTitle);
    // Name and title go in through one arg call, so a %1 inside the name stays literal.
    if (loadPercent >= 0)
        return QStringLiteral("[%1 %2%...] %3 - %4")
            .arg(loadingWord)
            .arg(loadPercent)
            .arg(entryName, appTitle);
    return entryName + QStringLiteral(" - ") + appTitle;
}

QString ElapsedText(int seconds) {
    // Negative input shows 0:00; minutes don't roll into hours, so 3725 gives 62:05.
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TotalText(int seconds) {
    // Negative totals are blank too; 225 gives 3:45 after three padding blanks.
    if (seconds <= 0)
        return QString();
    return QStringLiteral("%1:%2").arg(seconds / 60, 4).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SeekTipText(int seconds) {
    return ElapsedText(seconds);
}
