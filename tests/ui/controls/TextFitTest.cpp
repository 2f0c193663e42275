// Fonts sized to a line height: over Latin and CJK fonts, label heights and the four languages'
// texts, the whole line (descenders, fallback glyphs) stays inside the height, and the size is
// the largest that does. Checked on the ink of the drawn text, not on the metrics alone.

#include "UiTestApp.h"
#include "support/RequireTool.h"
#include "ui/controls/ExStatic.h"
#include "ui/controls/FitFontToHeight.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Rows of text ink, drawn top-aligned on the line's ascent as a label draws it, in a canvas three
// times the height: the first and one past the last row that has ink.
std::pair<int, int> InkRows(const QFont& font, const QString& text, int height) {
    const LineMetrics line = MeasureLine(font, text);
    QImage canvas(QFontMetrics(font).horizontalAdvance(text) + 8, 3 * height,
                  QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(2, height + line.ascent), text);
    }
    int first = -1, last = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qGray(canvas.pixel(x, y)) < 200) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first - height, last + 1 - height};
}

bool HasFamily(const char* family) {
    return QFontDatabase::families().contains(QString::fromUtf8(family));
}

TEST(TextFit, WholeLineFitsTheHeight) {
    UiTestApp();
    struct Case {
        const char* family;
        bool bold;
        int height;
        const char* text;
    };
    const Case cases[] = {
        {"DejaVu Sans", false, 24, "Long Song (gjpqy)"},
        {"DejaVu Sans", false, 16, "Quelque chose de Ça ÉÀ"},
        {"DejaVu Sans", false, 16, "12:34"},
        {"DejaVu Sans", false, 24, "Große Fuge, Op. 133"},
        // Japanese drawn by the fallback font under a Latin label font.
        {"DejaVu Sans", false, 24, "夜明けの川 (gy)"},
        {"DejaVu Sans", false, 16, "再生時間 1:23"},
        {"Noto Sans CJK JP", false, 24, "夜明けの川"},
        {"Noto Sans CJK JP", false, 16, "12:34"},
        {"DejaVu Sans", true, 18, "Dauer Titel Interprète"},
        {"Noto Sans CJK JP", true, 18, "アーティスト"},
        {"DejaVu Sans", false, 1, "g"},
    };
    for (const Case& c : cases) {
        if (!HasFamily(c.family)) {
            SKIP_WITHOUT_SETUP(c.family << " is not installed (fonts-dejavu-core, fonts-noto-cjk)");
            continue;
        }
        QFont base(QString::fromUtf8(c.family));
        base.setBold(c.bold);
        const QString text = QString::fromUtf8(c.text);
        const QFont fitted = FitFontToHeight(base, c.height, text);
        const std::string name =
            std::string(c.family) + " " + std::to_string(c.height) + " " + c.text;
        if (c.height < 8) {
            // Too small for any line: the smallest font, never none.
            EXPECT_EQ(fitted.pixelSize(), 1) << name;
            continue;
        }
        EXPECT_LE(MeasureLine(fitted, text).Height(), c.height) << name;
        const auto [top, bottom] = InkRows(fitted, text, c.height);
        EXPECT_GE(top, 0) << name;
        EXPECT_LE(bottom, c.height) << name;
        // The largest size that fits: one more pixel no longer does.
        QFont larger = fitted;
        larger.setPixelSize(fitted.pixelSize() + 1);
        EXPECT_GT(MeasureLine(larger, text).Height(), c.height) << name;
        // And the text is not shrunk to nothing: most of the height carries ink.
        EXPECT_GE(bottom - top, c.height / 2) << name;
    }
}

TEST(TextFit, PixelSizeEqualToTheHeightCutsDescenders) {
    UiTestApp();
    if (!HasFamily("DejaVu Sans"))
        SKIP_WITHOUT_SETUP("DejaVu Sans is not installed (fonts-dejavu-core)");
    // What a label did before: an em as high as the label. The descender runs below.
    QFont naive(QStringLiteral("DejaVu Sans"));
    naive.setPixelSize(24);
    EXPECT_GT(InkRows(naive, QStringLiteral("Long Song"), 24).second, 24);
}

TEST(TextFit, LabelsFitTheirFontToTheirText) {
    UiTestApp();
    struct Case {
        int height;
        const char* text;
    };
    const Case cases[] = {
        {24, "Long Song"}, {24, "夜明けの川"}, {16, "0:00"}, {16, "アーティスト"}};
    for (const Case& c : cases) {
        CExStatic label;
        label.SetFontHeight(c.height);
        label.SetText(QString::fromUtf8(c.text));
        EXPECT_LE(MeasureLine(label.TextFont(), label.Text()).Height(), c.height) << c.text;
        EXPECT_GE(MeasureLine(label.TextFont(), label.Text()).Height(), c.height - 3) << c.text;
    }
    // A label set again keeps the font a fresh fit of its new text would give, whether the new
    // text is drawn by the same fonts (the next second) or needs others.
    const char* sequences[][3] = {{"0:00", "0:01", "12:59"},
                                  {"Long Song", "夜明けの川", "Long Song"},
                                  {"夜明けの川", "Long", "アーティスト"}};
    for (const auto& seq : sequences) {
        CExStatic label;
        label.SetFontHeight(24);
        for (const char* text : seq) {
            label.SetText(QString::fromUtf8(text));
            const QFont fresh = FitFontToHeight(label.font(), 24, QString::fromUtf8(text));
            EXPECT_EQ(label.TextFont().pixelSize(), fresh.pixelSize()) << text;
        }
    }
    // An empty label is measured by its font alone; a bad height still gives a font.
    CExStatic empty;
    empty.SetFontHeight(0);
    EXPECT_GE(empty.TextFont().pixelSize(), 1);
}

} // namespace
