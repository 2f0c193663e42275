#pragma once
// A control that keeps a copy of the part of its parent's background picture under it and
// paints over that copy instead of over a flat colour.

#include <QImage>
#include <QWidget>

class IPseudoTransparentBackgroundControl {
public:
    virtual ~IPseudoTransparentBackgroundControl() = default;
    // background is the parent's picture in the parent's coordinates.
    virtual void CaptureBackground(const QImage* background) = 0;
};

// The common capture: the widget's rectangle in its parent's coordinates, copied out of the
// background. Empty when there is no background.
QImage CaptureBackgroundUnder(const QWidget* widget, const QImage* background);
