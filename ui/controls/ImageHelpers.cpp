/*
 * Brings PNG resources into premultiplied form and reads pieces of images without failing on
 * coordinates outside them. LoadPngResource registers the resources first and converts last, so
 * its result has the same pixel format as the copies CopyBackgroundRegion makes.
 */
#include "ui/controls/ImageHelpers.h"

#include <QPainter>

// The images live in a static library: nothing else would pull their registration in.
static void EnsureImageResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(velmora_images);
        return true;
    }();
    (void)registered;
}

void PremultiplyAlpha(QImage* image) {
    if (!image || image->isNull())
        return;
    // An image that is already premultiplied is divided back to plain colours by this conversion,
    // so the loop does not multiply it twice.
    if (image->format() != QImage::Format_ARGB32)
        *image = image->convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image->height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x) {
            const QRgb px = row[x];
            const unsigned a = qAlpha(px);
            if (a == 255)
                continue;
            // Adding 127 rounds to nearest: c = 200 with a = 128 gives (25600 + 127) / 255 = 100.
            const auto mul = [a](unsigned c) { return (c * a + 127) / 255; };
            row[x] = qRgba(int(mul(qRed(px))), int(mul(qGreen(px))), int(mul(qBlue(px))), int(a));
        }
    }
    // The bytes are premultiplied now; only the label changes.
    image->reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage LoadPngResource(int id) {
    EnsureImageResources();
    QImage image;
    if (!image.load(QStringLiteral(":/png/%1.png").arg(id), "PNG"))
        return QImage();
    PremultiplyAlpha(&image);
    return image;
}

QImage CopyBackgroundRegion(const QImage& source, const QRect& rect) {
    if (rect.isEmpty())
        return QImage();
    QImage copy(rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and the drawing below touches only those that source
    // covers.
    copy.fill(Qt::transparent);
    QPainter p(&copy);
    // Source mode copies the alpha as it is instead of blending it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), source, rect);
    return copy;
}

int AlphaAt(const QImage& image, int x, int y) {
    if (image.isNull() || x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return 0;
    return qAlpha(image.pixel(x, y));
}
