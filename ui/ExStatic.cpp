/*
 * Paints one line of text over a flat fill. The setters only store a value and call update(), so a
 * change appears at the next paint event, which reads the stored fields again; the style bits are
 * set in the constructor.
 */
#include "ui/ExStatic.h"

#include <QPainter>
#include <QPalette>

CExStatic::CExStatic(QWidget* parent, unsigned style)
    : QWidget(parent), m_background(palette().color(QPalette::Button)), m_style(style),
      m_font(font()) {
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_font.setStrikeOut(false);
    // With this attribute Qt does not erase the widget beforehand, so paintEvent has to cover the
    // whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CExStatic::SetText(const QString& text) {
    m_text = text;
    update();
}

void CExStatic::SetFontHeight(int pixels) {
    QFont f = font();
    // Qt does not accept a pixel size of 0 or less.
    f.setPixelSize(pixels > 0 ? pixels : 1);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    m_font = f;
    update();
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
        // Inset before eliding: a framed label 100 px wide shortens its text to 92 px.
        r.adjust(4, 2, -4, -2);
    }
    p.setFont(m_font);
    p.setPen(m_textColour);
    QString text = m_text;
    if (m_style & StyleEndEllipsis)
        text = p.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    const Qt::Alignment align =
        ((m_style & StyleRight) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    p.drawText(r, int(align) | Qt::TextSingleLine, text);
}
