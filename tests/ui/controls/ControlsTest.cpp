// The image buttons, the seek bar and the image helpers, driven as a user drives them
// (offscreen).

#include "UiTestApp.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ImageHelpers.h"
#include "ui/controls/SeekbarSliderCtrl.h"
#include "ui/view/SeekControlHelper.h"

#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks pixels and input handling by loading images, grabbing widgets into a QImage and sending
// synthetic mouse, key and wheel events. The fixture runs UiTestApp before each test, ahead of the
// widgets the test builds. Button tests put a button on a one-colour parent and count its clicks.
// Seek bar tests share a rig that passes the bar's scroll signals to a helper, while one recorder
// logs what both report, so values, pixels and the order of notifications can be compared.
class UiControls : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
};

TEST_F(UiControls, PremultiplyRoundsEachColourByAlpha) {
    struct Case {
        int a, r, g, b;
        int er, eg, eb;
    };
    // The last row separates rounding from truncation: 229 * 152 / 255 is about 136.5, so 137 is
    // expected where truncation would give 136. Alpha 0 must clear the colour and alpha 255 must
    // leave it unchanged.
    const Case cases[] = {
        {128, 255, 0, 64, 128, 0, 32},
        {0, 200, 100, 50, 0, 0, 0},
        {255, 17, 99, 230, 17, 99, 230},
        {152, 229, 229, 229, 137, 137, 137},
    };
    for (const Case& c : cases) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(c.r, c.g, c.b, c.a));
        PremultiplyAlpha(&image);
        // Reads the stored 32-bit pixel, so the comparison is with the multiplied channels as they
        // lie in memory.
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(0));
        EXPECT_EQ(qAlpha(px[0]), c.a);
        EXPECT_EQ(qRed(px[0]), c.er) << "alpha " << c.a;
        EXPECT_EQ(qGreen(px[0]), c.eg) << "alpha " << c.a;
        EXPECT_EQ(qBlue(px[0]), c.eb) << "alpha " << c.a;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST_F(UiControls, EveryImageIsThereAtItsSize) {
    struct Case {
        int id, w, h;
    };
    const Case cases[] = {{300, 1200, 900}, {302, 40, 40}, {303, 40, 40}, {305, 60, 60},
                          {306, 60, 60},    {308, 90, 90}, {309, 90, 90}, {311, 90, 90},
                          {312, 90, 90},    {313, 60, 60}, {314, 60, 60}, {315, 60, 60},
                          {316, 60, 60},    {354, 25, 25}, {355, 20, 16}, {392, 40, 40},
                          {393, 40, 40},    {394, 40, 40}, {395, 40, 40}, {396, 40, 40},
                          {110, 256, 256},  {371, 16, 16}};
    for (const Case& c : cases) {
        const QImage image = LoadPngResource(c.id);
        EXPECT_EQ(image.size(), QSize(c.w, c.h)) << "image " << c.id;
    }
    // An unknown id must yield a null image. The hit test cases below use the same id for a button
    // without an image.
    EXPECT_TRUE(LoadPngResource(9999).isNull());

    // The round buttons are transparent outside their face, so the hit test ignores corners.
    for (int id : {305, 306, 308, 309, 311, 312, 313, 314, 315, 316}) {
        const QImage image = LoadPngResource(id);
        EXPECT_EQ(AlphaAt(image, 0, 0), 0) << "image " << id;
        EXPECT_EQ(AlphaAt(image, image.width() / 2, image.height() / 2), 255) << "image " << id;
    }
    // The playlist's empty image is empty everywhere.
    const QImage none = LoadPngResource(355);
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            ASSERT_EQ(AlphaAt(none, x, y), 0);
}

TEST_F(UiControls, HeaderIsFlatUnderTheLabelsAndFromX780) {
    const QImage header = LoadPngResource(300);
    ASSERT_FALSE(header.isNull());
    // Scans rows 0 to 142 and columns x0 up to but not including x1. Returning an AssertionResult
    // lets EXPECT_TRUE print the first pixel that differs instead of a bare false.
    auto flat = [&](int x0, int x1) {
        for (int y = 0; y < 143; ++y)
            for (int x = x0; x < x1; ++x)
                if (header.pixel(x, y) != qRgb(250, 250, 250))
                    return testing::AssertionFailure() << "pixel " << x << "," << y;
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(flat(530, 1200));
}

// A parent that paints one colour, so the test can tell what a child painted.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QColor colour) : m_colour(colour) { resize(900, 200); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

TEST_F(UiControls, ButtonHitTestIgnoresTransparentPixels) {
    struct Case {
        const char* name;
        int normalId;
        bool hitTest;
        QPoint press;
        int clicks;
    };
    // Image 312 is 90 by 90, the same as the button, so press points are also image pixels: (1, 1)
    // is clear and (45, 45) is opaque. With hit testing on, a missing image has no opaque pixel,
    // so even a press inside the button gives no click.
    const Case cases[] = {
        {"corner with hit test", 312, true, QPoint(1, 1), 0},
        {"face with hit test", 312, true, QPoint(45, 45), 1},
        {"corner without hit test", 312, false, QPoint(1, 1), 1},
        {"missing image with hit test", 9999, true, QPoint(5, 5), 0},
    };
    for (const Case& c : cases) {
        // The parent is declared first so that the button is destroyed first and detaches itself.
        // In the other order the parent would try to delete a child that lives on the stack.
        Backdrop parent(Qt::white);
        CCustomButton button(c.normalId, c.normalId, c.hitTest, &parent);
        button.setGeometry(10, 10, 90, 90);
        parent.show();
        int clicks = 0;
        QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::mouseClick(&button, Qt::LeftButton, {}, c.press);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST_F(UiControls, ButtonDoubleClickIsTwoClicks) {
    Backdrop parent(Qt::white);
    CCustomButton button(312, 311, true, &parent);
    button.setGeometry(10, 10, 90, 90);
    parent.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    const QPoint centre(45, 45);
    QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
    // The double click and the explicit release after it must add one click to the first, giving
    // 2. A button that ignored the double-click event would stay at 1.
    QTest::mouseDClick(&button, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks, 2);
}

TEST_F(UiControls, ButtonPaintsNothingUntilItHasItsBackground) {
    Backdrop parent(QColor(255, 0, 255));
    CCustomButton button(312, 311, true, &parent);
    button.setGeometry(0, 0, 90, 90);
    // Grabbing the parent shows what lies behind the button: magenta at both points means that
    // neither background nor image was painted.
    const QImage before = parent.grab().toImage();
    EXPECT_EQ(before.pixel(45, 45), qRgb(255, 0, 255));
    EXPECT_EQ(before.pixel(1, 1), qRgb(255, 0, 255));
    QImage background(900, 200, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(250, 250, 250));
    button.CaptureBackground(&background);
    const QImage after = parent.grab().toImage();
    EXPECT_EQ(after.pixel(1, 1), qRgb(250, 250, 250)); // the copy of the background
    EXPECT_NE(after.pixel(45, 45), qRgb(255, 0, 255));
    EXPECT_NE(after.pixel(45, 45), qRgb(250, 250, 250)); // the image over it
}

// Records what the seek bar and its helper tell their listeners.
struct SeekRecorder : ISeekControlEventListener, ISeekbarSliderCtrlEventListener {
    std::vector<std::string> calls;
    void OnSeekTrack(int position, bool tracking) override {
        calls.push_back("track " + std::to_string(position) + (tracking ? " t" : " f"));
    }
    void OnSeekBegin(int position) override {
        calls.push_back("begin " + std::to_string(position));
    }
    void OnSeekEnd(int position) override { calls.push_back("end " + std::to_string(position)); }
    void OnDragStateChanged(bool dragging) override {
        calls.push_back(dragging ? "drag on" : "drag off");
    }
    int Count(const std::string& call) const {
        return int(std::count(calls.begin(), calls.end(), call));
    }
};

// Members are built in declaration order: the bar needs its parent to exist, and is destroyed
// before it.
struct SeekBarRig {
    Backdrop parent{QColor(255, 0, 255)};
    CSeekbarSliderCtrl bar{&parent};
    CSeekControlHelper helper;
    SeekRecorder recorder;
    QImage background{900, 200, QImage::Format_ARGB32_Premultiplied};

    SeekBarRig() {
        parent.resize(900, 200);
        bar.SetSliderGeometry();
        bar.setRange(0, 100);
        bar.SetDragListener(&recorder);
        helper.SetListener(&recorder);
        // Seek calls reach the recorder through the helper, whereas drag changes go to it straight
        // from the bar. Without this connection the helper would never start tracking.
        QObject::connect(&bar, &CSeekbarSliderCtrl::hScroll,
                         [this](int code, int position) { helper.OnHScroll(code, position); });
        QObject::connect(&bar, &CSeekbarSliderCtrl::dragCancelled,
                         [this] { helper.CancelTracking(); });
        // The background is only prepared here. Tests that need the line drawn pass it to
        // CaptureBackground themselves.
        background.fill(Qt::white);
        parent.show();
    }
    // The line is inset by half a thumb at either end. In the 316-pixel bar a 40-pixel thumb would
    // give Left 20, Right 296 and Span 276.
    int Left() const { return bar.ThumbWidth() / 2; }
    int Right() const { return bar.width() - bar.ThumbWidth() / 2; }
    int Span() const { return Right() - Left(); }
};

TEST_F(UiControls, SeekBarLineShowsThePlayedPart) {
    SeekBarRig rig;
    ASSERT_EQ(rig.bar.geometry(), QRect(494, 93, 316, 40));
    rig.bar.CaptureBackground(&rig.background);
    struct Case {
        int position;
        int blackPixels;
    };
    const int span = rig.Span();
    // The black part grows with the position: were the span 276, position 50 would blacken 138
    // pixels, x 20 to 157.
    const Case cases[] = {{0, 0}, {50, span / 2}, {100, span}};
    for (const Case& c : cases) {
        rig.bar.SetPos(c.position);
        const QImage shot = rig.bar.grab().toImage();
        // Sample the line away from the thumb: it covers the line under it.
        const QRect thumb = rig.bar.ThumbRect();
        for (int x = rig.Left(); x < rig.Right(); ++x) {
            // QRect::right() is the last column inside the rectangle, hence the inclusive
            // comparison.
            if (x >= thumb.left() && x <= thumb.right())
                continue;
            const QRgb expected =
                x < rig.Left() + c.blackPixels ? qRgb(0, 0, 0) : qRgb(231, 231, 231);
            ASSERT_EQ(shot.pixel(x, CSeekbarSliderCtrl::kLineY), expected)
                << "position " << c.position << " x " << x;
        }
        // Column 2 lies left of the line, so the captured white must show there.
        EXPECT_EQ(shot.pixel(2, CSeekbarSliderCtrl::kLineY), qRgb(255, 255, 255));
    }
}

TEST_F(UiControls, SeekBarDrawsNoLineBeforeItHasItsBackground) {
    SeekBarRig rig;
    // Moving to the maximum takes the thumb away from the left end, where the line is sampled.
    rig.bar.SetPos(100);
    // The parent shows through where the bar draws nothing.
    const QImage shot = rig.parent.grab().toImage();
    const QPoint origin = rig.bar.pos();
    EXPECT_EQ(shot.pixel(origin + QPoint(rig.Left() + 2, CSeekbarSliderCtrl::kLineY)),
              qRgb(255, 0, 255));
    // The thumb is drawn all the same.
    EXPECT_NE(shot.pixel(origin + rig.bar.ThumbRect().center()), qRgb(255, 0, 255));
}

TEST_F(UiControls, ChannelClickJumpsAndDragsToOneSeekEnd) {
    SeekBarRig rig;
    rig.bar.CaptureBackground(&rig.background);
    // A quarter of the span along the line maps to 25 on the 0 to 100 range. The press must jump
    // there and start a drag in one step; another quarter then gives 50.
    const QPoint quarter(rig.Left() + rig.Span() / 4, rig.bar.height() / 2);
    QTest::mousePress(&rig.bar, Qt::LeftButton, {}, quarter);
    EXPECT_EQ(rig.bar.value(), 25);
    EXPECT_TRUE(rig.bar.IsDragging());
    EXPECT_TRUE(rig.helper.IsTracking());
    QTest::mouseMove(&rig.bar, quarter + QPoint(rig.Span() / 4, 0));
    EXPECT_EQ(rig.bar.value(), 50);
    QTest::mouseRelease(&rig.bar, Qt::LeftButton, {}, quarter + QPoint(rig.Span() / 4, 0));
    EXPECT_FALSE(rig.bar.IsDragging());
    EXPECT_EQ(rig.recorder.calls.front(), "drag on");
    EXPECT_EQ(rig.recorder.Count("begin 25"), 1);
    EXPECT_EQ(rig.recorder.Count("end 50"), 1);
    // "end 50" being last means that "drag off" was reported before the seek ended. The begin
    // entry carries 25, the position after the jump.
    EXPECT_EQ(rig.recorder.calls.back(), "end 50");
    EXPECT_EQ(rig.recorder.Count("drag off"), 1);
}

TEST_F(UiControls, PressBesideTheChannelWheelAndKeysDoNothing) {
    SeekBarRig rig;
    rig.bar.SetPos(40);
    // This press is within the line's width but near the top edge; the next one is at mid-height
    // but left of the line. Both must miss the channel.
    QTest::mousePress(&rig.bar, Qt::LeftButton, {}, QPoint(rig.Left() + 10, 1));
    QTest::mouseRelease(&rig.bar, Qt::LeftButton, {}, QPoint(rig.Left() + 10, 1));
    QTest::mousePress(&rig.bar, Qt::LeftButton, {}, QPoint(2, rig.bar.height() / 2));
    QTest::mouseRelease(&rig.bar, Qt::LeftButton, {}, QPoint(2, rig.bar.height() / 2));
    QTest::keyClick(&rig.bar, Qt::Key_Right);
    QTest::keyClick(&rig.bar, Qt::Key_End);
    QWheelEvent wheel(QPointF(100, 20), rig.bar.mapToGlobal(QPointF(100, 20)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&rig.bar, &wheel);
    EXPECT_EQ(rig.bar.value(), 40);
    // An empty log is stricter than an unchanged value: not even a drag that starts and stops at
    // 40 is allowed.
    EXPECT_TRUE(rig.recorder.calls.empty());
}

TEST_F(UiControls, DisablingMidDragEndsItOnceWithoutASeek) {
    SeekBarRig rig;
    rig.bar.SetPos(10);
    QTest::mousePress(&rig.bar, Qt::LeftButton, {}, rig.bar.ThumbRect().center());
    ASSERT_TRUE(rig.bar.IsDragging());
    rig.bar.setEnabled(false);
    // Enabled again before the release, because Qt does not deliver mouse input to a disabled
    // widget. The late release must not report a second "drag off" or a seek.
    rig.bar.setEnabled(true);
    QTest::mouseRelease(&rig.bar, Qt::LeftButton, {}, rig.bar.ThumbRect().center());
    EXPECT_EQ(rig.recorder.Count("drag off"), 1);
    EXPECT_FALSE(rig.helper.IsTracking());
    // rfind with start 0 returns 0 only when the entry begins with "end", so no seek end at any
    // position is accepted.
    for (const std::string& call : rig.recorder.calls)
        EXPECT_NE(call.rfind("end", 0), 0u) << call;
}

TEST_F(UiControls, ZeroLengthTrackDrawsAndClicksSafely) {
    SeekBarRig rig;
    // With minimum equal to maximum, a played fraction or click position has no range to divide
    // by. The line must stay in the unplayed grey and a click halfway along must leave 0.
    rig.bar.setRange(0, 0);
    rig.bar.CaptureBackground(&rig.background);
    const QImage shot = rig.bar.grab().toImage();
    EXPECT_EQ(shot.pixel(rig.Right() - 2, CSeekbarSliderCtrl::kLineY), qRgb(231, 231, 231));
    QTest::mouseClick(&rig.bar, Qt::LeftButton, {}, QPoint(rig.Left() + rig.Span() / 2, 20));
    EXPECT_EQ(rig.bar.value(), 0);
}

} // namespace
