#pragma once
// A one-line text label with its own font, colours and text, painted on a flat background colour
// (the view's page colour) so it sits seamlessly on the header picture.

#include "ui/controls/FitFontToHeight.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class CExStatic : public QWidget {
    Q_OBJECT
public:
    enum Style : unsigned {
        StyleLeft = 0,
        StyleRight = 1u << 0,       // right-aligned
        StyleEndEllipsis = 1u << 1, // a text too long for the label ends in "..."
        StyleFramed = 1u << 2, // sunken frame, text inset 4 px left and right, 2 px top and bottom
    };

    explicit CExStatic(QWidget* parent = nullptr, unsigned style = StyleLeft);

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The line's height in pixels, ascent plus descent of every font the text needs: the whole
    // line fits a label of that height.
    void SetFontHeight(int pixels);
    const QFont& TextFont() const { return m_font; }
    void SetBackgroundColor(const QColor& colour);
    void SetTextColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FitFont();

    QColor m_background;
    QColor m_textColour = Qt::black;
    QString m_text;
    unsigned m_style;
    QFont m_font;
    int m_fontHeight = 0; // 0: the widget's own font as it is
    QFont m_fittedFor;    // the widget's font when m_font was fitted to m_text
    bool m_fitted = false;
    LineMetrics m_line;    // m_text's line in m_font, while m_fitted
    QRawFont m_ownFont;    // m_font itself, without its fallbacks
    QString m_ownFontName; // its name in m_line.fonts
};
