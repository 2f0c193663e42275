/*
 * Accepts a window position only if a single monitor shows the caption's full height and at least
 * kMinCaptionGrabWidth of its width; parts on several monitors are not added up.
 */
#include "ui/view/IsPositionOnMonitor.h"

bool IsPositionOnMonitor(QPoint topLeft, int windowWidth, int captionHeight,
                         const QList<QRect>& monitors) {
    if (windowWidth <= 0 || captionHeight <= 0)
        return false;
    const QRect caption(topLeft, QSize(windowWidth, captionHeight));
    for (const QRect& monitor : monitors) {
        const QRect seen = monitor.intersected(caption);
        if (seen.height() >= captionHeight && seen.width() >= kMinCaptionGrabWidth)
            return true;
    }
    return false;
}
