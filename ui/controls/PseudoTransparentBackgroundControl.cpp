/*
 * Works out where a widget lies on its parent's picture and copies that piece; a widget without a
 * parent uses its own position instead.
 */
#include "ui/controls/PseudoTransparentBackgroundControl.h"

#include "ui/controls/ImageHelpers.h"

QImage CaptureBackgroundUnder(const QWidget* widget, const QImage* background) {
    if (!widget || !background || background->isNull())
        return QImage();
    QRect rect = widget->rect();
    if (const QWidget* parent = widget->parentWidget())
        rect.moveTopLeft(widget->mapTo(parent, QPoint(0, 0)));
    else
        rect.moveTopLeft(widget->pos());
    return CopyBackgroundRegion(*background, rect);
}
