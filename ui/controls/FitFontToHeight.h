#pragma once
// A font sized so that a whole line fits a given height, as a font "height" means a cell height
// (ascent plus descent) and not the em size Qt's pixel size sets. The line's height counts every
// font that draws the text: a Japanese title drawn by a fallback font is taller than the label's
// own font says.

#include <QFont>
#include <QRawFont>
#include <QString>
#include <QStringList>

// The line's ascent and descent in whole pixels (rounded up), over the font itself and every
// fallback font that draws text; fonts names those that draw it (sorted, each once). Texts drawn
// by the same fonts fit the same size.
struct LineMetrics {
    int ascent = 0;
    int descent = 0;
    QStringList fonts;
    int Height() const { return ascent + descent; }
};
LineMetrics MeasureLine(const QFont& font, const QString& text);
// The name MeasureLine lists a font under when it draws text.
QString DrawingFontName(const QRawFont& font);
// True when font (itself, not its fallbacks) has a glyph for every character of text.
bool FontCoversText(const QRawFont& font, const QString& text);

// base at the largest pixel size (at most height) whose line for text fits height pixels; 1 px
// when none does. An empty text is measured by the font alone.
// The fitted line's metrics go to line when given.
QFont FitFontToHeight(const QFont& base, int height, const QString& text = QString(),
                      LineMetrics* line = nullptr);
