/*
 * Checks the texts shown for error codes, for files that cannot be played and for a missing output
 * device, and the place where the application registers its error sink. In English the whole text
 * is compared; for German, French and Japanese the tests look just for the parts that must not
 * depend on the language. The language is shared state, so each test of a text sets it through a
 * scope object.
 */
#include "playback/ErrorText.h"
#include "playback/AppErrorManager.h"

#include "musicdata/HostErrors.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The tables' language for one test, put back however the test ends.
class LanguageScope {
public:
    explicit LanguageScope(const std::string& lang) { strings::SetLanguageForTests(lang); }
    ~LanguageScope() { strings::SetLanguageForTests(""); }
};

TEST(ErrorText, EveryHostCodeInEnglish) {
    LanguageScope en("en");
    struct Case {
        int code;
        const char16_t* text;
    };
    // Read failures and too large files share the text of a failed decode, and the path is added
    // just to the errors about a file. A code without a text of its own is printed as 32-bit two's
    // complement in eight hex digits: -1199 is 2^32 - 1199, which is fffffb51.
    const Case cases[] = {
        {ERR_OK, u""},
        {ERR_END_OF_DATA, u""},
        {ERR_PARAMETER, u"Parameter error occurred."},
        {ERR_ILLEGAL_SEQUENCE, u"Illegal control sequence error occurred."},
        {ERR_CANNOT_OPEN, u"Can't open file\r\n/music/a b.flac"},
        {ERR_DECODE_FAILED, u"Decode Failed.\r\n/music/a b.flac"},
        {ERR_NO_MEMORY, u"Not enough memory\r\n/music/a b.flac"},
        {ERR_READ_FAILED, u"Decode Failed.\r\n/music/a b.flac"},
        {ERR_FILE_TOO_LARGE, u"Decode Failed.\r\n/music/a b.flac"},
        {ERR_NOT_READY, u"Unknown error (error code = fffffbaf)"},
        {-1, u"Unknown error (error code = ffffffff)"},
        {1, u"Unknown error (error code = 00000001)"},
        {-1199, u"Unknown error (error code = fffffb51)"},
        {std::numeric_limits<int>::min(), u"Unknown error (error code = 80000000)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetErrorText(c.code, u"/music/a b.flac"), CString(c.text)) << c.code;
}

TEST(ErrorText, APathWithFormatSignsStaysAsItIs) {
    LanguageScope en("en");
    // If the path became part of a format string, "%s" and "%d" would be taken as conversions with
    // no arguments behind them.
    EXPECT_EQ(GetErrorText(ERR_CANNOT_OPEN, u"/m/100%s %d.wav"),
              CString(u"Can't open file\r\n/m/100%s %d.wav"));
}

TEST(ErrorText, NotPlayableAndNoDevice) {
    LanguageScope en("en");
    struct Case {
        bool dsd;
        double rate;
        const char16_t* text;
    };
    // The rate loses its fraction, so 88200.7 gives 88200 and 0.99 gives 0. NaN gives 0, and
    // values outside the range of int stop at its limits, because C++ leaves such a conversion
    // undefined.
    const Case cases[] = {
        {true, 88200.7, u"Non playable file. (DSD 88200Hz)\r\n/x.dsf"},
        {false, 44100.0, u"Non playable file. (PCM 44100Hz)\r\n/x.dsf"},
        {false, 0.99, u"Non playable file. (PCM 0Hz)\r\n/x.dsf"},
        {false, std::nan(""), u"Non playable file. (PCM 0Hz)\r\n/x.dsf"},
        {true, 1e300, u"Non playable file. (DSD 2147483647Hz)\r\n/x.dsf"},
        {true, -1e300, u"Non playable file. (DSD -2147483648Hz)\r\n/x.dsf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNotPlayableText(u"/x.dsf", c.dsd, c.rate), CString(c.text)) << c.rate;
    EXPECT_EQ(GetNoDeviceText(), CString(u"No output device has been selected."));
}

TEST(ErrorText, EachLanguageHasItsOwnTexts) {
    for (const char* lang : {"de", "fr", "ja"}) {
        SCOPED_TRACE(lang);
        LanguageScope scope(lang);
        for (int code : {ERR_PARAMETER, ERR_ILLEGAL_SEQUENCE, ERR_CANNOT_OPEN, ERR_DECODE_FAILED,
                         ERR_NO_MEMORY, ERR_READ_FAILED, ERR_FILE_TOO_LARGE, ERR_NOT_READY}) {
            const CString text = GetErrorText(code, u"/p");
            EXPECT_FALSE(text.IsEmpty()) << code;
            // Find gives -1 when the text is absent, so this shows that the English wording was
            // not used instead.
            EXPECT_EQ(text.Find(u"Unknown"), -1) << code;
        }
        EXPECT_NE(GetErrorText(ERR_NOT_READY, u"/p").Find(u"fffffbaf"), -1);
        const CString notPlayable = GetNotPlayableText(u"/p", true, 2822400.0);
        EXPECT_NE(notPlayable.Find(u"DSD 2822400Hz"), -1);
        // The line break counts as two characters, which with "/p" makes the last four.
        EXPECT_EQ(notPlayable.Right(4), CString(u"\r\n/p"));
        EXPECT_FALSE(GetNoDeviceText().IsEmpty());
    }
}

class CountingSink : public IAppErrorManager {
public:
    int reports = 0;
    bool ReportError(const char16_t*) override {
        ++reports;
        return true;
    }
};

TEST(ErrorText, TheErrorSinkIsWhatTheApplicationRegistered) {
    EXPECT_EQ(GetErrorManager(), nullptr);
    CountingSink sink;
    SetErrorManager(&sink);
    ASSERT_EQ(GetErrorManager(), &sink);
    EXPECT_TRUE(GetErrorManager()->ReportError(GetErrorText(ERR_DECODE_FAILED, u"/p")));
    EXPECT_EQ(sink.reports, 1);
    // The sink is a local object, so it is taken out of the registry before it ends.
    SetErrorManager(nullptr);
    EXPECT_EQ(GetErrorManager(), nullptr);
}

} // namespace
