// Draws every image the window uses and writes them as PNG files named after their resource ids
// (300.png, ...). Run by the build; the images are the project's own, made only here.
//
// Usage: ImageGenerator <output folder>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kPage(250, 250, 250);
// The button faces, mark, thumb and icon derive their tints from this pair. Indicator repeats the
// same red, green and blue values by hand to add an alpha, so a new accent must be entered there
// too.
const QColor kAccent(28, 112, 138);
const QColor kAccentDark(18, 82, 102);
const QColor kGlyph(64, 64, 64);
const QColor kGlyphPressed(24, 24, 24);
const QColor kRing(200, 200, 200);

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so the fill is needed before anything is painted
    // over it.
    image.fill(Qt::transparent);
    return image;
}

void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A round button face; everything outside the circle stays fully transparent so the hit test
// ignores presses on the corners.
void DrawFace(QPainter& p, int size, bool pressed, bool accent) {
    // The inset leaves room for the outline, which is 1.5 wide and centred on the edge. At size 60
    // the circle runs from 1.5 to 58.5 and its outline reaches 0.75 to 59.25, so nothing is cut
    // off.
    const QRectF r(1.5, 1.5, size - 3.0, size - 3.0);
    // The gradient's centre sits above the middle, which makes the light seem to fall from above.
    // At size 60 it lies at (30, 19.2) with a radius of 42.
    QRadialGradient g(r.center() - QPointF(0, size * 0.18), size * 0.7);
    if (accent) {
        // The arguments of lighter and darker are percentages: 118 brightens by 18 percent, and
        // 115 divides the brightness by 1.15.
        g.setColorAt(0, pressed ? kAccentDark : kAccent.lighter(118));
        g.setColorAt(1, pressed ? kAccentDark.darker(115) : kAccent);
    } else {
        g.setColorAt(0, pressed ? QColor(226, 226, 226) : QColor(255, 255, 255));
        g.setColorAt(1, pressed ? QColor(212, 212, 212) : QColor(238, 238, 238));
    }
    p.setPen(QPen(accent ? kAccentDark : kRing, 1.5));
    p.setBrush(g);
    p.drawEllipse(r);
}

QColor GlyphColour(bool pressed, bool accent) {
    if (accent)
        return pressed ? QColor(225, 235, 238) : QColor(255, 255, 255);
    return pressed ? kGlyphPressed : kGlyph;
}

QPainterPath Triangle(QPointF tip, double width, double height, bool pointsRight) {
    QPainterPath path;
    // The base lies width behind the tip, on the side away from the pointing direction, so the
    // sign alone mirrors the shape.
    const double dir = pointsRight ? 1.0 : -1.0;
    path.moveTo(tip);
    path.lineTo(tip.x() - dir * width, tip.y() - height / 2);
    path.lineTo(tip.x() - dir * width, tip.y() + height / 2);
    path.closeSubpath();
    return path;
}

QImage TransportButton(int size, bool pressed, const std::function<void(QPainter&, QColor)>& glyph,
                       bool accent) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    Smooth(p);
    // The face goes first because the glyph is painted over it. It leaves its own pen and brush
    // set, so each glyph function must choose its own.
    DrawFace(p, size, pressed, accent);
    glyph(p, GlyphColour(pressed, accent));
    return image;
}

void PlayGlyph(QPainter& p, QColor c, int size) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double h = size * 0.36;
    // At size 90 the height is 32.4, the tip lies at x 62.82 and the base at 32.04. The middle of
    // that span is 2.43 right of the button's centre, which offsets the heavier base on the left.
    p.drawPath(Triangle(QPointF(size * 0.5 + h * 0.55, size * 0.5), h * 0.95, h, true));
}

void PauseGlyph(QPainter& p, QColor c, int size) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The gap is measured from the centre to each bar, so the space between them is twice as wide.
    // At size 90 the bars cover x 29.7 to 38.7 and 51.3 to 60.3.
    const double h = size * 0.34, w = size * 0.1, gap = size * 0.07;
    p.drawRoundedRect(QRectF(size / 2.0 - gap - w, size / 2.0 - h / 2, w, h), 2, 2);
    p.drawRoundedRect(QRectF(size / 2.0 + gap, size / 2.0 - h / 2, w, h), 2, 2);
}

void StopGlyph(QPainter& p, QColor c, int size) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double s = size * 0.3;
    p.drawRoundedRect(QRectF((size - s) / 2, (size - s) / 2, s, s), 2, 2);
}

void SkipGlyph(QPainter& p, QColor c, int size, bool forward) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double h = size * 0.3, w = h * 0.75, bar = size * 0.06;
    const double cx = size / 2.0, cy = size / 2.0;
    if (forward) {
        // At size 60 the large triangle runs from x 21.225 to its tip at 34.725, where the bar
        // begins. The small one has its tip at 25.275, so the two overlap and merge into one shape
        // in the same opaque colour.
        p.drawPath(Triangle(QPointF(cx + w * 0.35, cy), w, h, true));
        p.drawRect(QRectF(cx + w * 0.35, cy - h / 2, bar, h));
        p.drawPath(Triangle(QPointF(cx - w * 0.35, cy), w * 0.8, h * 0.8, true));
    } else {
        p.drawPath(Triangle(QPointF(cx - w * 0.35, cy), w, h, false));
        // A rectangle grows to the right from its x, so the bar's width is subtracted to put it
        // left of the tip.
        p.drawRect(QRectF(cx - w * 0.35 - bar, cy - h / 2, bar, h));
        p.drawPath(Triangle(QPointF(cx + w * 0.35, cy), w * 0.8, h * 0.8, false));
    }
}

// The order and shuffle indicators: small line glyphs on a faint disc.
QImage Indicator(const std::function<void(QPainter&)>& glyph, bool active) {
    // The glyph functions use fixed coordinates made for this 40 x 40 size, so a new size means
    // redrawing them as well.
    QImage image = Blank(40, 40);
    QPainter p(&image);
    Smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? QColor(28, 112, 138, 40) : QColor(0, 0, 0, 14));
    p.drawEllipse(QRectF(4, 4, 32, 32));
    QPen pen(active ? kAccent : QColor(120, 120, 120), 2.2, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    p.setPen(pen);
    // Without this the disc's brush would still be set and drawPath would fill the open curves of
    // the glyphs.
    p.setBrush(Qt::NoBrush);
    glyph(p);
    return image;
}

// The angle is the direction the arrow points in, with y growing downwards. For a tip at (28, 20),
// angle 0 and length 5, back is (5, 0) and side is (0, 3), so the two strokes end at (23, 23) and
// (23, 17).
void ArrowHead(QPainter& p, QPointF tip, double angleDeg, double len) {
    const double a = angleDeg * M_PI / 180.0;
    const QPointF back(std::cos(a) * len, std::sin(a) * len);
    const QPointF side(-std::sin(a) * len * 0.6, std::cos(a) * len * 0.6);
    p.drawLine(tip, tip - back + side);
    p.drawLine(tip, tip - back - side);
}

// The loop is two open halves, each ending in an arrow. Each half starts 2 units short of the line
// the other one ends on (y 24 against 26, 16 against 14), which keeps a gap between them.
void LoopGlyph(QPainter& p) {
    QPainterPath path;
    path.moveTo(13, 24);
    path.lineTo(13, 17);
    path.quadTo(13, 14, 16, 14);
    path.lineTo(27, 14);
    p.drawPath(path);
    ArrowHead(p, QPointF(27, 14), 0, 4);
    QPainterPath back;
    back.moveTo(27, 16);
    back.lineTo(27, 23);
    back.quadTo(27, 26, 24, 26);
    back.lineTo(13, 26);
    p.drawPath(back);
    ArrowHead(p, QPointF(13, 26), 180, 4);
}

QImage RepeatNone() {
    return Indicator(
        [](QPainter& p) {
            p.drawLine(QPointF(11, 20), QPointF(28, 20));
            ArrowHead(p, QPointF(28, 20), 0, 5);
        },
        false);
}

QImage RepeatPlaylist() {
    return Indicator(LoopGlyph, true);
}

QImage RepeatTitle() {
    return Indicator(
        [](QPainter& p) {
            LoopGlyph(p);
            // The pen is copied from the painter, so the figure 1 inside the loop keeps the accent
            // colour and round ends and only gets thinner strokes.
            QPen thin = p.pen();
            thin.setWidthF(1.6);
            p.setPen(thin);
            p.drawLine(QPointF(20, 17.5), QPointF(20, 23));
            p.drawLine(QPointF(18.5, 18.5), QPointF(20, 17.5));
        },
        true);
}

QImage Shuffle(bool on) {
    return Indicator(
        [](QPainter& p) {
            QPainterPath a;
            a.moveTo(11, 15);
            // The control points share the height of the end next to them, so the curve leaves and
            // arrives level and an arrow head at angle 0 fits its end. The second curve is the
            // mirror image about y 20.
            a.cubicTo(19, 15, 21, 25, 28, 25);
            p.drawPath(a);
            ArrowHead(p, QPointF(28, 25), 0, 4);
            QPainterPath b;
            b.moveTo(11, 25);
            b.cubicTo(19, 25, 21, 15, 28, 15);
            p.drawPath(b);
            ArrowHead(p, QPointF(28, 15), 0, 4);
        },
        on);
}

// The seek bar's thumb: a small disc in the middle of a 40 x 40 image.
QImage Thumb() {
    QImage image = Blank(40, 40);
    QPainter p(&image);
    Smooth(p);
    // The shadow is centred one pixel below the disc, and its radius equals that of the ellipse
    // drawn with it, so it fades to nothing exactly at the rim. It starts to fade at 7.2 pixels,
    // close to the edge of the white disc that covers its core.
    QRadialGradient shadow(QPointF(20, 21), 12);
    shadow.setColorAt(0.6, QColor(0, 0, 0, 50));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QRectF(8, 9, 24, 24));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(12, 12, 16, 16));
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(14.5, 14.5, 11, 11));
    return image;
}

// The header picture behind the controls. Only the top-left 800 x 143 pixels are seen; the
// labels' area and everything from x 780 on stay the flat page colour the labels paint with.
QImage Header() {
    QImage image(1200, 900, QImage::Format_ARGB32);
    image.fill(kPage);
    QPainter p(&image);
    Smooth(p);
    // A soft panel behind the transport buttons.
    QLinearGradient panel(0, 6, 0, 140);
    panel.setColorAt(0, QColor(246, 247, 248));
    panel.setColorAt(1, QColor(238, 240, 242));
    p.setPen(QPen(QColor(226, 228, 230), 1));
    p.setBrush(panel);
    // The half-pixel offsets place the 1-pixel outline on whole pixels, so the straight edges stay
    // sharp under antialiasing.
    p.drawRoundedRect(QRectF(213.5, 6.5, 300, 133), 14, 14);
    // The mark: a disc with a sound wave across it.
    const QPointF c(110, 71);
    QRadialGradient disc(c - QPointF(12, 14), 70);
    disc.setColorAt(0, kAccent.lighter(125));
    disc.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, 52, 52);
    // The hole in the disc is painted in the page colour and is not transparent.
    p.setBrush(kPage);
    p.drawEllipse(c, 8, 8);
    QPen wave(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(wave);
    QPainterPath path;
    // The wave is built from 81 points one pixel apart, x 70 to 150. The first sine gives two full
    // cycles and the second tapers them to zero at both ends: at i = 30 the product is about
    // -0.92, which puts the point some 20 pixels above the centre.
    for (int i = 0; i <= 80; ++i) {
        const double x = c.x() - 40 + i;
        const double y = c.y() + 22 * std::sin(i / 80.0 * 4 * M_PI) * std::sin(i / 80.0 * M_PI);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    // The page-coloured brush is still set from the hole and would fill the area under the wave.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return image;
}

QImage PlayingMark() {
    QImage image = Blank(25, 25);
    QPainter p(&image);
    Smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    // The triangle covers x 7 to 19 and y 6 to 19, close to the middle of the 25 x 25 image.
    p.drawPath(Triangle(QPointF(19, 12.5), 12, 13, true));
    return image;
}

QImage AppIcon() {
    QImage image = Blank(256, 256);
    QPainter p(&image);
    Smooth(p);
    QLinearGradient g(0, 0, 0, 256);
    g.setColorAt(0, kAccent.lighter(120));
    g.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    QPen wave(Qt::white, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    // Each value is a bar's full length, split evenly about y 128. The round ends of the 14-wide
    // pen add 7 at each end, so the bar of 140 shows from 51 to 205.
    const double heights[] = {40, 90, 140, 70, 120, 50};
    for (int i = 0; i < 6; ++i) {
        const double x = 58 + i * 28;
        p.drawLine(QPointF(x, 128 - heights[i] / 2), QPointF(x, 128 + heights[i] / 2));
    }
    return image;
}

// The drag cursor's picture: a few rows being carried.
QImage DragIcon() {
    QImage image = Blank(16, 16);
    // Smooth is left out here: the rectangles lie on whole pixels and keep hard edges at this
    // small size.
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(1, 2, 14, 12);
    p.setBrush(kGlyph);
    // The frame is four filled strips one pixel thick, which lie just inside the white area's
    // edges.
    p.drawRect(1, 2, 14, 1);
    p.drawRect(1, 13, 14, 1);
    p.drawRect(1, 2, 1, 12);
    p.drawRect(14, 2, 1, 12);
    p.setBrush(kAccent);
    for (int row = 0; row < 3; ++row)
        p.drawRect(4, 5 + row * 3, 8, 1);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // The argument arrives in the system's local 8-bit encoding and is converted, so that folder
    // names beyond ASCII work.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // An existing folder counts as success, so repeated runs into the same place are fine.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    struct Item {
        int id;
        QImage image;
    };
    // The glyph is a plain function pointer, which is why the skip glyph, with its extra direction
    // argument, is wrapped in the two lambdas below that capture nothing. Capturing by reference
    // is enough inside, as TransportButton calls the glyph before it returns.
    auto button = [](int size, bool pressed, void (*glyph)(QPainter&, QColor, int), bool accent) {
        return TransportButton(
            size, pressed, [&](QPainter& p, QColor c) { glyph(p, c, size); }, accent);
    };
    auto prev = [](QPainter& p, QColor c, int size) { SkipGlyph(p, c, size, false); };
    auto next = [](QPainter& p, QColor c, int size) { SkipGlyph(p, c, size, true); };
    // The images are all drawn before the first one is written. In each pair of button ids the
    // lower one is the pressed face, for example 305 pressed and 306 released. Ids 302 and 303 get
    // the same thumb, and 355 is a fully transparent picture.
    const Item items[] = {
        {300, Header()},
        {302, Thumb()},
        {303, Thumb()},
        {305, button(60, true, next, false)},
        {306, button(60, false, next, false)},
        {308, button(90, true, PauseGlyph, true)},
        {309, button(90, false, PauseGlyph, true)},
        {311, button(90, true, PlayGlyph, true)},
        {312, button(90, false, PlayGlyph, true)},
        {313, button(60, true, prev, false)},
        {314, button(60, false, prev, false)},
        {315, button(60, true, StopGlyph, false)},
        {316, button(60, false, StopGlyph, false)},
        {354, PlayingMark()},
        {355, Blank(20, 16)},
        {392, Shuffle(false)},
        {393, Shuffle(true)},
        {394, RepeatNone()},
        {395, RepeatPlaylist()},
        {396, RepeatTitle()},
        {110, AppIcon()},
        {371, DragIcon()},
    };
    for (const Item& item : items) {
        const QString path = out.filePath(QString::number(item.id) + ".png");
        // The first failed write ends the run with 1 and leaves the files already written in
        // place. Wrong usage returns 2, so a caller can tell the two apart.
        if (!item.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
