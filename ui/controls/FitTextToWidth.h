#pragma once
// A cell text shortened to a width: cut from the end and closed with "...". A text that fits, or
// an empty one, comes back unchanged; at least one character is kept. A character made of two
// UTF-16 units is never split.

#include <QFontMetrics>
#include <QString>

// Longer texts are cut to this many units first.
inline constexpr int kCellTextLimit = 259;

QString FitTextToWidth(const QString& text, int width, const QFontMetrics& metrics,
                       bool* shortened = nullptr);
