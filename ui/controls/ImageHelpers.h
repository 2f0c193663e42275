#pragma once
// Images of the window: our PNG resources, premultiplied once so every paint is one blend, and
// the copy of a piece of the view's background that a control paints over.

#include <QImage>
#include <QRect>

// Multiplies the colour of every pixel whose alpha is below 255 by its alpha, rounding as
// (c * a + 127) / 255, and marks the image premultiplied. Other formats are converted first.
void PremultiplyAlpha(QImage* image);

// The PNG resource of that id (":/png/<id>.png"), premultiplied; an empty image when missing.
QImage LoadPngResource(int id);

// The part of source under rect (source coordinates); parts outside the source stay transparent.
QImage CopyBackgroundRegion(const QImage& source, const QRect& rect);

// The alpha of image's pixel at (x, y); 0 outside the image or for an empty image.
int AlphaAt(const QImage& image, int x, int y);
