#pragma once
// Whether a window placed with its top-left corner at a point would show enough of its title
// bar to be grabbed: the strip the caption would cover there (as wide as the window, one caption
// high) is clipped to each monitor, and a monitor counts when that part is at least one caption
// high and 60 pixels wide. No monitor, or none that counts, says no.

#include <QList>
#include <QPoint>
#include <QRect>

inline constexpr int kMinCaptionGrabWidth = 60;

bool IsPositionOnMonitor(QPoint topLeft, int windowWidth, int captionHeight,
                         const QList<QRect>& monitors);
