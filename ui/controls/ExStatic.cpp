#include "ui/controls/ExStatic.h"

#include "ui/controls/FitFontToHeight.h"

#include <QPainter>
#include <QPalette>

#include <utility>

CExStatic::CExStatic(QWidget* parent, unsigned style)
    : QWidget(parent), m_background(palette().color(QPalette::Button)), m_style(style),
      m_font(font()) {
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_font.setStrikeOut(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CExStatic::SetText(const QString& text) {
    // The window sets its labels once a second; fitting the font lays the text out, and the
    // same text in the same font fits and looks as it did.
    if (m_fitted && text == m_text && font() == m_fittedFor)
        return;
    m_text = text;
    // A text drawn by the fonts the last fit saw (the next second of a time) fits the same size
    // and has the same line. Drawn by the label's own font alone, it needs no layout at all.
    if (m_fitted && m_fontHeight > 0 && font() == m_fittedFor) {
        if (m_line.fonts == QStringList{m_ownFontName} && FontCoversText(m_ownFont, m_text)) {
            update();
            return;
        }
        LineMetrics line = MeasureLine(m_font, m_text);
        if (line.fonts == m_line.fonts) {
            m_line = std::move(line);
            update();
            return;
        }
    }
    FitFont();
    update();
}

void CExStatic::SetFontHeight(int pixels) {
    m_fontHeight = pixels > 0 ? pixels : 1;
    FitFont();
    update();
}

void CExStatic::FitFont() {
    if (m_fontHeight <= 0) {
        m_fitted = false;
        return;
    }
    QFont f = font();
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    // A Japanese title needs a smaller size than a Latin one for the same height.
    m_font = FitFontToHeight(f, m_fontHeight, m_text, &m_line);
    m_ownFont = QRawFont::fromFont(m_font);
    m_ownFontName = DrawingFontName(m_ownFont);
    m_fittedFor = font();
    m_fitted = true;
}

void CExStatic::SetBackgroundColor(const QColor& colour) {
    m_background = colour;
    update();
}

void CExStatic::SetTextColor(const QColor& colour) {
    m_textColour = colour;
    update();
}

void CExStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, m_background);
    if (m_style & StyleFramed) {
        const QPalette& pal = palette();
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(4, 2, -4, -2);
    }
    p.setFont(m_font);
    p.setPen(m_textColour);
    QString text = m_text;
    if (m_style & StyleEndEllipsis)
        text = p.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    // Top-aligned on the tallest font's ascent, so a fallback font's glyphs are not cut above.
    const int ascent =
        m_fitted && text == m_text ? m_line.ascent : MeasureLine(m_font, text).ascent;
    const int width = p.fontMetrics().horizontalAdvance(text);
    const int x = (m_style & StyleRight) ? r.right() + 1 - width : r.left();
    p.setClipRect(r);
    p.drawText(QPoint(x, r.top() + ascent), text);
}
