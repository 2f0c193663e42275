/*
 * Draws a push button from two images over a stored copy of what lies behind it, and can limit
 * clicks to the visible pixels; nothing is painted until CaptureBackground has supplied that copy.
 */
#include "ui/controls/CustomButton.h"

#include "ui/controls/ImageHelpers.h"

#include <QMouseEvent>
#include <QPainter>

CCustomButton::CCustomButton(int normalPngId, int pressedPngId, bool hitTest, QWidget* parent)
    : QAbstractButton(parent), m_hitTest(hitTest), m_normal(LoadPngResource(normalPngId)),
      m_pressed(LoadPngResource(pressedPngId)) {
    m_imageWidth = m_normal.width();
    m_imageHeight = m_normal.height();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CCustomButton::CaptureBackground(const QImage* background) {
    m_background = CaptureBackgroundUnder(this, background);
    m_backgroundCaptured = true;
    update();
}

void CCustomButton::paintEvent(QPaintEvent*) {
    if (!m_backgroundCaptured)
        return;
    QPainter p(this);
    // Source replaces the pixels, alpha included, so no earlier drawing shows through; the image
    // then needs SourceOver to blend its soft edges.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), m_background);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QImage& image = isDown() ? m_pressed : m_normal;
    if (!image.isNull())
        p.drawImage(QPoint(0, 0), image);
}

// The normal image decides even while the pressed one shows, so the clickable shape stays the same
// during a press. Alpha 1 already counts as a hit.
bool CCustomButton::IsTransparentAt(const QPoint& pos) const {
    return AlphaAt(m_normal, pos.x(), pos.y()) == 0;
}

bool CCustomButton::hitButton(const QPoint& pos) const {
    // Qt also asks this while the mouse is held: dragging onto a transparent pixel raises the
    // button, and releasing there makes no click.
    if (m_hitTest && IsTransparentAt(pos))
        return false;
    return QAbstractButton::hitButton(pos);
}

void CCustomButton::mousePressEvent(QMouseEvent* event) {
    if (m_hitTest && IsTransparentAt(event->position().toPoint())) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

// A quick second click is a second press, not a double click.
void CCustomButton::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}
