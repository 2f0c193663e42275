#pragma once
// A round image button painted over its copy of the view's background: the normal image, or the
// pressed one while held. With the hit test on, presses on fully transparent pixels of the normal
// image (and outside it, or on a missing image) are ignored, so the round buttons react only on
// their face.

#include "ui/controls/PseudoTransparentBackgroundControl.h"

#include <QAbstractButton>
#include <QImage>

class CCustomButton : public QAbstractButton, public IPseudoTransparentBackgroundControl {
    Q_OBJECT
public:
    CCustomButton(int normalPngId, int pressedPngId, bool hitTest, QWidget* parent = nullptr);

    void CaptureBackground(const QImage* background) override;
    bool IsBackgroundCaptured() const { return m_backgroundCaptured; }
    int ImageWidth() const { return m_imageWidth; }
    int ImageHeight() const { return m_imageHeight; }

    QSize sizeHint() const override { return QSize(m_imageWidth, m_imageHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool IsTransparentAt(const QPoint& pos) const;

    int m_imageWidth = 0;
    int m_imageHeight = 0;
    bool m_hitTest = false;
    bool m_backgroundCaptured = false;
    QImage m_background;
    QImage m_normal;
    QImage m_pressed;
};
