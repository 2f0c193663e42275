/*
 * Shows nothing but the copy of the parent's picture that CaptureBackground stored; before that
 * call paintEvent draws nothing.
 */
#include "ui/controls/LcdControl.h"

#include <QPainter>

CLcdControl::CLcdControl(QWidget* parent) : QWidget(parent) {
    // An explicit hide keeps the widget hidden when its parent is shown.
    hide();
}

void CLcdControl::CaptureBackground(const QImage* background) {
    m_background = CaptureBackgroundUnder(this, background);
    m_backgroundCaptured = true;
    update();
}

void CLcdControl::paintEvent(QPaintEvent*) {
    if (!m_backgroundCaptured)
        return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_background);
}
