#include "ui/controls/FitFontToHeight.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

LineMetrics MeasureLine(const QFont& font, const QString& text) {
    const QFontMetricsF own(font);
    qreal ascent = own.ascent();
    qreal descent = own.descent();
    if (!text.isEmpty()) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid()) {
            for (const QGlyphRun& run : layout.glyphRuns()) {
                const QRawFont raw = run.rawFont();
                ascent = std::max(ascent, raw.ascent());
                descent = std::max(descent, raw.descent());
            }
        }
    }
    // A hair of rounding noise must not cost a whole pixel.
    return LineMetrics{int(std::ceil(ascent - 0.01)), int(std::ceil(descent - 0.01))};
}

QFont FitFontToHeight(const QFont& base, int height, const QString& text) {
    QFont font = base;
    for (int pixels = std::max(1, height); pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (MeasureLine(font, text).Height() <= height)
            return font;
    }
    font.setPixelSize(1);
    return font;
}
