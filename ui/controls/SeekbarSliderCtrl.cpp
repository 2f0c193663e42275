/*
 * Turns mouse input into slider values and hScroll notifications, and paints line and thumb over a
 * captured background. A press enters StartDrag, moves go through PositionAtX, and release,
 * cancelling and disabling all end in EndDrag, which acts only while m_dragging is set. ThumbRect
 * maps a value to pixels and PositionAtX maps pixels back, both over the same channel ends, so the
 * two must change together. The tooltip is either the hover one or the drag one, and sliderChange
 * keeps the one in use up to date.
 */
#include "ui/controls/SeekbarSliderCtrl.h"

#include "ui/controls/ImageHelpers.h"
#include "ui/view/SeekControlHelper.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kThumbInset = 6; // a press this close to the thumb's edge is not on the thumb
}

CSeekbarSliderCtrl::CSeekbarSliderCtrl(QWidget* parent)
    : QAbstractSlider(parent), m_normalThumb(LoadPngResource(303)),
      m_draggedThumb(LoadPngResource(302)) {
    m_thumbWidth = m_normalThumb.width();
    m_thumbHeight = m_normalThumb.height();
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::NoFocus);
    setRange(0, 0);
    setTracking(true);
}

void CSeekbarSliderCtrl::SetSliderGeometry() {
    // Half a thumb is added at each end so that its centre can reach both channel ends. A thumb 20
    // px wide gives x 504 to 800, and ChannelLeft() = 10 then falls on 514.
    const int left = 514 - m_thumbWidth / 2;
    const int right = 790 + m_thumbWidth / 2;
    setGeometry(left, 93, right - left, 133 - 93);
    update();
}

void CSeekbarSliderCtrl::SetPos(int position) {
    setValue(position);
    update();
}

void CSeekbarSliderCtrl::CaptureBackground(const QImage* background) {
    m_background = CaptureBackgroundUnder(this, background);
    m_backgroundCaptured = true;
    update();
}

QRect CSeekbarSliderCtrl::ThumbRect() const {
    const int span = std::max(0, ChannelRight() - ChannelLeft());
    // The offset is the thumb's left edge; its centre lies about half a thumb further, on the
    // channel. With a span of 276, value 60 of 240 gives 69. The product is 64-bit so long ranges
    // cannot overflow, and RangeMax() is at least 1, so an empty range does not divide by zero.
    const int offset = int(int64_t(span) * std::clamp(value(), 0, RangeMax()) / RangeMax());
    return QRect(offset, (height() - m_thumbHeight) / 2, m_thumbWidth, m_thumbHeight);
}

bool CSeekbarSliderCtrl::OnThumb(const QPoint& pt) const {
    return ThumbRect().adjusted(kThumbInset, kThumbInset, -kThumbInset, -kThumbInset).contains(pt);
}

bool CSeekbarSliderCtrl::OnChannelBand(const QPoint& pt) const {
    // The band is as high as the thumb less the inset, not the one pixel of the line, so a press
    // need not hit the line exactly.
    const int mid = height() / 2;
    return pt.x() >= ChannelLeft() && pt.x() <= ChannelRight() &&
           pt.y() >= mid - m_thumbHeight / 2 + kThumbInset &&
           pt.y() <= mid + m_thumbHeight / 2 - kThumbInset;
}

int CSeekbarSliderCtrl::PositionAtX(int x) const {
    const int span = ChannelRight() - ChannelLeft();
    if (span <= 0)
        return 0;
    // Adding 0.5 and flooring rounds to the nearest position: with maximum 240 and span 276, 70 px
    // into the channel is 60.87 and gives 61. Points beyond the ends are clamped.
    const double position = double(maximum()) * (x - ChannelLeft()) / span + 0.5;
    return std::clamp(int(std::floor(position)), 0, std::max(0, maximum()));
}

void CSeekbarSliderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_backgroundCaptured) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), m_background);
        // Back to blending, or the transparent parts of the thumb would replace the background.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const int left = ChannelLeft();
        const int right = ChannelRight();
        if (right > left) {
            // The same formula as the offset in ThumbRect, so the colour changes under the thumb's
            // centre.
            const int played =
                int(int64_t(right - left) * std::clamp(value(), 0, RangeMax()) / RangeMax());
            if (played > 0)
                p.fillRect(QRect(left, kLineY, played, 1), Qt::black);
            if (left + played < right)
                p.fillRect(QRect(left + played, kLineY, right - left - played, 1),
                           QColor(231, 231, 231));
        }
    }
    const QImage& thumb = m_dragging ? m_draggedThumb : m_normalThumb;
    if (!thumb.isNull())
        p.drawImage(ThumbRect().topLeft(), thumb);
}

bool CSeekbarSliderCtrl::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QAbstractSlider::event(event);
    // During a drag the request is swallowed, so the hover tip does not displace the drag tip.
    if (m_tipText && !m_dragging) {
        // The text is made now, not when the position last changed, so it is never stale.
        m_hoverTip = true;
        m_hoverTipAt = static_cast<QHelpEvent*>(event)->globalPos();
        QToolTip::showText(m_hoverTipAt, m_tipText(value()), this);
    }
    return true;
}

void CSeekbarSliderCtrl::sliderChange(SliderChange change) {
    QAbstractSlider::sliderChange(change);
    if (change != SliderValueChange || !m_tipText)
        return;
    // Once the hover tip has gone, its flag is cleared at the next value change, so the tip does
    // not pop up again by itself.
    if (m_dragging)
        ShowDragTip();
    else if (m_hoverTip && QToolTip::isVisible())
        QToolTip::showText(m_hoverTipAt, m_tipText(value()), this);
    else
        m_hoverTip = false;
}

void CSeekbarSliderCtrl::ShowDragTip() {
    if (!m_tipText)
        return;
    m_hoverTip = false;
    // Above the thumb's middle: Qt puts a tip below and right of the point it is given.
    const QRect thumb = ThumbRect();
    const int tipHeight = QFontMetrics(QToolTip::font()).height() + 8;
    const QPoint above(thumb.center().x(), thumb.top() - tipHeight - 20);
    QToolTip::showText(mapToGlobal(above), m_tipText(value()), this);
}

void CSeekbarSliderCtrl::StartDrag(const QPoint& pt) {
    // Keeps the grabbed spot under the pointer: pressed 4 px right of the centre, a move to x 104
    // puts the centre at 100.
    m_dragOffset = pt.x() - ThumbRect().center().x();
    // The listener hears of a drag only when one begins, even if StartDrag runs again during it.
    if (!m_dragging) {
        m_dragging = true;
        if (m_listener)
            m_listener->OnDragStateChanged(true);
    }
    setSliderDown(true);
    emit hScroll(SB_THUMBTRACK, value());
    ShowDragTip();
    update();
}

void CSeekbarSliderCtrl::EndDrag(bool released) {
    if (!m_dragging)
        return;
    // Cleared before anything is notified: a handler that disables the bar or cancels the drag
    // comes back here and stops at the check above. The listener is told before the final position
    // goes out.
    m_dragging = false;
    if (m_tipText)
        QToolTip::hideText();
    if (m_listener)
        m_listener->OnDragStateChanged(false);
    setSliderDown(false);
    if (released) {
        emit hScroll(SB_THUMBPOSITION, value());
        emit hScroll(SB_ENDSCROLL, value());
    } else {
        emit dragCancelled();
    }
    update();
}

void CSeekbarSliderCtrl::CancelDrag() {
    EndDrag(false);
}

void CSeekbarSliderCtrl::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const QPoint pt = event->position().toPoint();
    if (OnThumb(pt)) {
        StartDrag(pt);
        return;
    }
    if (!OnChannelBand(pt))
        return; // beside the channel: nothing
    // Jump there and drag from the thumb's new place at once.
    SetPos(PositionAtX(pt.x()));
    // Passing the centre makes the drag offset zero, so the thumb's centre then follows the
    // pointer.
    StartDrag(ThumbRect().center());
}

void CSeekbarSliderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports the second press of a quick pair as a double click; without this it would not
    // start a drag.
    mousePressEvent(event);
}

void CSeekbarSliderCtrl::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_dragging)
        return;
    const int position = PositionAtX(int(event->position().x()) - m_dragOffset);
    if (position != value()) {
        setValue(position);
        update();
    }
    // Sent for every move during a drag, even when the position stays the same.
    emit hScroll(SB_THUMBTRACK, value());
}

void CSeekbarSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        EndDrag(true);
}

void CSeekbarSliderCtrl::wheelEvent(QWheelEvent* event) {
    // Accepted without calling the base class, so the wheel neither moves the slider nor reaches
    // the parent.
    event->accept();
}

void CSeekbarSliderCtrl::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

void CSeekbarSliderCtrl::changeEvent(QEvent* event) {
    QAbstractSlider::changeEvent(event);
    // A disabled widget no longer gets the mouse release, so the drag has to end here. Without a
    // drag the call does nothing.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        EndDrag(false);
}
