#include "ui/view/StatusTextArea.h"

#include <QPainter>

CStatusTextArea::CStatusTextArea(QWidget* parent) : QWidget(parent) {
    // Not opaque: Qt paints the parent under the control first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void CStatusTextArea::SetText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CStatusTextArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, m_text);
}
