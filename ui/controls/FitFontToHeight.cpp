/*
 * Finds a font size by trial: FitFontToHeight lowers the pixel size step by step and asks
 * MeasureLine how tall the text really gets. MeasureLine lays the text out, so the fonts Qt falls
 * back to count as well, and lists them under the names DrawingFontName builds.
 */
#include "ui/controls/FitFontToHeight.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

QString DrawingFontName(const QRawFont& font) {
    return font.familyName() + QLatin1Char('/') + font.styleName();
}

bool FontCoversText(const QRawFont& font, const QString& text) {
    for (const char32_t c : text.toUcs4())
        if (!font.supportsCharacter(c))
            return false;
    return true;
}

LineMetrics MeasureLine(const QFont& font, const QString& text) {
    // The font's own metrics are the floor: a text drawn wholly by a smaller fallback still gets
    // the full height of the font itself.
    const QFontMetricsF own(font);
    qreal ascent = own.ascent();
    qreal descent = own.descent();
    QStringList fonts;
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
                fonts.append(DrawingFontName(raw));
            }
        }
    }
    // Sorted and without repeats, two lists can be compared directly, whatever order the glyph
    // runs came in.
    fonts.sort();
    fonts.removeDuplicates();
    // A hair of rounding noise must not cost a whole pixel.
    return LineMetrics{int(std::ceil(ascent - 0.01)), int(std::ceil(descent - 0.01)),
                       std::move(fonts)};
}

QFont FitFontToHeight(const QFont& base, int height, const QString& text, LineMetrics* line) {
    QFont font = base;
    // Going down from height, the first size that fits is also the largest. A height of 1 or less
    // skips the loop and gives 1 px.
    for (int pixels = std::max(1, height); pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        LineMetrics measured = MeasureLine(font, text);
        if (measured.Height() <= height) {
            if (line)
                *line = std::move(measured);
            return font;
        }
    }
    font.setPixelSize(1);
    if (line)
        *line = MeasureLine(font, text);
    return font;
}
