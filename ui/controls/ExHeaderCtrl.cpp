/*
 * Draws a list header whose sections cannot be clicked or moved, painting them itself in m_font
 * and taking its height from QHeaderView until SetBoldFont stores one that sizeHint then reports.
 */
#include "ui/controls/ExHeaderCtrl.h"

#include <QPainter>

CExHeaderCtrl::CExHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    m_font = font();
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_font.setStrikeOut(false);
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

void CExHeaderCtrl::SetBoldFont() {
    m_font.setPixelSize(18);
    m_font.setWeight(QFont::Bold);
    m_height = 36;
    setFixedHeight(m_height);
    // sizeHint reads m_height, so the height must be stored before this asks the surrounding view
    // for a new layout.
    updateGeometry();
    viewport()->update();
}

QSize CExHeaderCtrl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (m_height > 0)
        size.setHeight(m_height);
    return size;
}

void CExHeaderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    p.setPen(QColor(200, 200, 200));
    p.setFont(m_font);
    const int n = count();
    const int bottom = viewport()->height() - 1;
    for (int i = 0; i < n; ++i) {
        if (isSectionHidden(i))
            continue;
        const int left = sectionViewportPosition(i);
        const int right = left + sectionSize(i);
        p.setPen(QColor(200, 200, 200));
        // The heading's line stops 10 px short of both edges: a section from 0 to 100 gets one
        // from 10 to 90, which leaves gaps between neighbours.
        p.drawLine(left + 10, bottom, right - 10, bottom);
        if (i != n - 1)
            p.drawLine(right - 1, 0, right - 1, bottom);
        p.setPen(Qt::black);
        const QString text =
            model() ? model()->headerData(i, Qt::Horizontal).toString() : QString();
        p.drawText(QRect(left, 0, right - left, viewport()->height()),
                   int(Qt::AlignCenter) | Qt::TextSingleLine, text);
    }
}
