#pragma once
// The seek bar: a 1-pixel channel line (played part black, the rest light grey) and a round
// thumb over the view's background. A press on the channel moves the thumb there and starts a
// drag at once; the wheel and the keys never move it. Positions are whole seconds.
//
// UI thread only. Scroll notifications leave as hScroll(code, position) in the order a
// horizontal scroll bar sends them: SB_THUMBTRACK while dragging, then SB_THUMBPOSITION and
// SB_ENDSCROLL when the thumb is let go.

#include "ui/controls/PseudoTransparentBackgroundControl.h"

#include <QAbstractSlider>
#include <QImage>

#include <functional>

class ISeekbarSliderCtrlEventListener {
public:
    virtual ~ISeekbarSliderCtrlEventListener() = default;
    virtual void OnDragStateChanged(bool dragging) = 0;
};

class CSeekbarSliderCtrl : public QAbstractSlider, public IPseudoTransparentBackgroundControl {
    Q_OBJECT
public:
    explicit CSeekbarSliderCtrl(QWidget* parent = nullptr);

    // Places the bar in the view: the channel runs from x 514 to 790, the thumb's half-width
    // beyond each end, at y 93 to 133.
    void SetSliderGeometry();
    void SetPos(int position);
    void SetDragListener(ISeekbarSliderCtrlEventListener* listener) { m_listener = listener; }
    // The tooltip's text for a position. It shows above the thumb and follows it while the thumb
    // is dragged, and on hover it shows the position of the moment and keeps up with it.
    void SetTipText(std::function<QString(int)> text) { m_tipText = std::move(text); }
    void CaptureBackground(const QImage* background) override;

    bool IsDragging() const { return m_dragging; }
    // Ends a drag without sending its end (a new track started, the bar was disabled).
    void CancelDrag();

    int ThumbWidth() const { return m_thumbWidth; }
    int ThumbHeight() const { return m_thumbHeight; }
    QRect ThumbRect() const;
    // The y of the channel line in the control.
    static constexpr int kLineY = 22;

signals:
    void hScroll(int code, int position);
    // A drag ended without a release (disabled or cancelled): trackers forget it.
    void dragCancelled();

protected:
    bool event(QEvent* event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int ChannelLeft() const { return m_thumbWidth / 2; }
    int ChannelRight() const { return width() - m_thumbWidth / 2; }
    int RangeMax() const { return maximum() > 0 ? maximum() : 1; }
    bool OnChannelBand(const QPoint& pt) const;
    bool OnThumb(const QPoint& pt) const;
    int PositionAtX(int x) const;
    void StartDrag(const QPoint& pt);
    void EndDrag(bool released);
    void ShowDragTip();

    bool m_dragging = false;
    int m_dragOffset = 0; // press point minus the thumb's centre, kept while dragging
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
    QImage m_normalThumb;
    QImage m_draggedThumb;
    QImage m_background;
    bool m_backgroundCaptured = false;
    ISeekbarSliderCtrlEventListener* m_listener = nullptr; // not owned
    std::function<QString(int)> m_tipText;
    bool m_hoverTip = false; // the tooltip shown is the hover one, at m_hoverTipAt
    QPoint m_hoverTipAt;
};
