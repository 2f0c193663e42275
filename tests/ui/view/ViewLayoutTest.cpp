// Column widths across resizes, and the view's texts.

#include "ui/view/ColumnLayout.h"
#include "ui/view/ViewTexts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ColumnLayout, FirstStartSharesTheRestThirtyFiveToSixtyFive) {
    const auto w = CColumnLayout::FirstStartWidths(52, 61, 6, 17);
    // With these arguments w[0] is 116 and w[3] is 151, which leaves 533 of the 800 pixels for the
    // two middle columns.
    EXPECT_EQ(w[0], 2 * (52 + 6));
    EXPECT_EQ(w[3], 17 + 2 * (61 + 6));
    const int rest = 800 - w[0] - w[3];
    // Both shares are cut down to whole pixels: 533 gives 186 and 346, so one pixel of the rest
    // stays unused.
    EXPECT_EQ(w[1], int(float(rest) * 0.35f));
    EXPECT_EQ(w[2], int(float(rest) * 0.65f));
}

TEST(ColumnLayout, ResizesKeepTheFixedColumnsAndTheRatio) {
    CColumnLayout layout;
    CColumnLayout::Widths w = CColumnLayout::FirstStartWidths(52, 61, 6, 17);
    const double ratio = double(w[1]) / (w[1] + w[2]);
    // Each result is fed back in as the next input, and the widths end at 800 again, so rounding
    // that piled up from one resize to the next would show as a drifting ratio.
    for (int width : {800, 1000, 1333, 800}) {
        for (int v : {0, 17}) {
            w = layout.Layout(w, width, v);
            EXPECT_EQ(w[0], 116);
            EXPECT_EQ(w[3], 17 + 134);
            // At width 800 with v 0, 529 pixels remain for the middle columns, and with v 17 there
            // are 512.
            EXPECT_NEAR(w[1] + w[2], width - (w[0] + w[3] + v + 4), 1) << width << " v " << v;
            // The tolerance is one and a half pixels expressed as a share of the two columns.
            EXPECT_NEAR(double(w[1]) / (w[1] + w[2]), ratio, 1.5 / (w[1] + w[2])) << width;
        }
    }
}

TEST(ColumnLayout, AUserDragSetsTheRatioAndNothingBecomesNaN) {
    CColumnLayout layout;
    CColumnLayout::Widths w = layout.Layout({100, 200, 300, 100}, 800, 0);
    w[1] = 400; // dragged wider by the user
    w[2] = 100;
    // The same layout object held 200 to 300, a share of 0.4; the changed widths must replace it
    // with 400 / 500.
    w = layout.Layout(w, 800, 0);
    EXPECT_NEAR(double(w[1]) / (w[1] + w[2]), 0.8, 0.01);
    // No columns (all zero), or kept widths that add up to nothing: the default share.
    CColumnLayout empty;
    const auto z = empty.Layout({0, 0, 0, 0}, 800, 0);
    EXPECT_FALSE(std::isnan(empty.KeptArtist()));
    // Only the constant 4 comes off the width here, and the share is rounded: 278.6 becomes 279.
    EXPECT_EQ(z[1], int(796 * 0.35f + 0.5f));
    CColumnLayout negative;
    // The first column alone is wider than the window, so nothing is left to share and the result
    // may be negative, but it must still be a number.
    const auto n = negative.Layout({900, -5, -5, 0}, 800, 0);
    EXPECT_FALSE(std::isnan(negative.KeptArtist()));
    EXPECT_LE(n[1], 0);
}

TEST(ViewTexts, StatusLine) {
    struct Case {
        const char* format;
        uint32_t rate;
        int bits;
        const char* text;
    };
    // DSD rates are multiplied by 32 (88200 gives 2.8 MHz) and show no bit depth. Rates are cut,
    // not rounded, so 999999 stays at 999.9kHz.
    const Case cases[] = {
        {"FLAC", 96000, 24, "FLAC 96.0kHz 24bit  "}, {"WAV", 44100, 16, "WAV 44.1kHz 16bit  "},
        {"DSF", 88200, 32, "DSF 2.8MHz          "},  {"DFF", 176400, 32, "DFF 5.6MHz          "},
        {"WAV", 999999, 16, "WAV 999.9kHz 16bit  "}, {"WAV", 1000000, 16, "WAV 1.0MHz 16bit  "},
        {"dsf", 88200, 32, "dsf 88.2kHz 32bit  "}, // only the exact texts mean DSD
        {"WAV", 8000, 4, "WAV 8.0kHz          "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLineText(QString::fromUtf8(c.format), c.rate, c.bits).toStdString(),
                  c.text);
}

TEST(ViewTexts, TitleAndTimes) {
    const QString app = QStringLiteral("Velmora Audio Player");
    // A percentage of -1 means that nothing is loading, so the prefix is left out.
    EXPECT_EQ(WindowTitleText(app, QString(), false, -1, "Loading"), app);
    EXPECT_EQ(WindowTitleText(app, QStringLiteral("Song"), true, -1, "Loading"),
              QStringLiteral("Song - Velmora Audio Player"));
    EXPECT_EQ(WindowTitleText(app, QStringLiteral("Song"), true, 42, "Loading"),
              QStringLiteral("[Loading 42%...] Song - Velmora Audio Player"));
    EXPECT_EQ(WindowTitleText(app, QString(), false, 7, "Loading"),
              QStringLiteral("[Loading 7%...] Velmora Audio Player"));
    EXPECT_EQ(ElapsedText(0), QStringLiteral("0:00"));
    EXPECT_EQ(ElapsedText(605), QStringLiteral("10:05"));
    // A total of zero gives an empty text, whereas an elapsed time of zero still reads 0:00.
    EXPECT_EQ(TotalText(0), QString());
    EXPECT_EQ(TotalText(65), QStringLiteral("   1:05"));
    EXPECT_EQ(SeekTipText(3599), QStringLiteral("59:59"));
}

} // namespace
