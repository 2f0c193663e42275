/*
 * Converts text between code pages and UTF-16 with ICU, guesses the charset of unlabelled bytes
 * and composes text to NFC. Both conversion directions take the same route: UTF-8 goes to the utf
 * helpers, and other code pages get a converter opened for that one call, with the system code
 * page standing in for the two symbolic values. The only shared state is two atomics, the code
 * page override and the normaliser switch, so no lock is needed around them.
 */
#include "platform/TextCodec.h"

#include "platform/Utf.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unorm2.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace textcodec {

namespace {
// 0 means no override, which is why CP_ACP itself cannot be set as one.
std::atomic<int> g_codePageOverride{0};
std::atomic<bool> g_normalizerAvailable{true};

// Only the first non-empty variable counts, even when it is "C", which matches no language and
// ends at 1252. The encoding suffix is ignored: "ja_JP.UTF-8" still gives 932, since this stands
// for the legacy code page of the language.
int CodePageFromLocale() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string loc;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && *v) {
            loc = v;
            break;
        }
    }
    std::string lang, region;
    size_t i = 0;
    while (i < loc.size() && std::isalpha(static_cast<unsigned char>(loc[i])))
        lang += static_cast<char>(std::tolower(static_cast<unsigned char>(loc[i++])));
    if (i < loc.size() && loc[i] == '_') {
        ++i;
        while (i < loc.size() && std::isalpha(static_cast<unsigned char>(loc[i])))
            region += static_cast<char>(std::toupper(static_cast<unsigned char>(loc[i++])));
    }
    if (lang == "ja")
        return 932;
    // The region picks the script: "zh_TW" gives 950, while "zh_CN" and a bare "zh" give 936.
    if (lang == "zh")
        return (region == "TW" || region == "HK" || region == "MO") ? 950 : 936;
    if (lang == "ko")
        return 949;
    if (lang == "th")
        return 874;
    for (const char* l : {"ru", "uk", "bg", "be", "sr", "mk"})
        if (lang == l)
            return 1251;
    for (const char* l : {"pl", "cs", "hu", "sk", "sl", "hr", "ro", "bs", "sq"})
        if (lang == l)
            return 1250;
    if (lang == "el")
        return 1253;
    if (lang == "tr" || lang == "az")
        return 1254;
    if (lang == "he")
        return 1255;
    if (lang == "ar" || lang == "fa" || lang == "ur")
        return 1256;
    if (lang == "et" || lang == "lv" || lang == "lt")
        return 1257;
    if (lang == "vi")
        return 1258;
    return 1252;
}

// Names the converters that need an exact ICU name; null tells OpenConverter to build one from the
// number.
const char* ConverterName(int codePage) {
    switch (codePage) {
    case CP_UTF8:
        return "UTF-8";
    case 932:
        return "ibm-943_P15A-2003"; // Windows' Shift-JIS variant
    case 936:
        return "windows-936-2000";
    case 949:
        return "windows-949-2000";
    case 950:
        return "windows-950-2000";
    case 874:
        return "windows-874-2000";
    default:
        return nullptr;
    }
}

// Lets the smart pointer close the converter on every return path of the conversions.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(int codePage) {
    // The symbolic values must become a real number first, because the converter name is built
    // from it.
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP)
        codePage = GetSystemCodePage();
    std::string name;
    if (const char* n = ConverterName(codePage))
        name = n;
    else
        name = "windows-" + std::to_string(codePage);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err)) {
        // ICU calls do nothing when handed an error code that already holds a failure, so it is
        // cleared before the second try. Code page 1252 is asked for as "windows-1252"; if a name
        // of that form is unknown, the "cp" form is tried.
        err = U_ZERO_ERROR;
        c = ucnv_open(("cp" + std::to_string(codePage)).c_str(), &err);
        if (U_FAILURE(err))
            return nullptr;
    }
    return ConverterPtr(c);
}
} // namespace

int GetSystemCodePage() {
    int o = g_codePageOverride.load();
    if (o)
        return o;
    static const int fromLocale = CodePageFromLocale();
    return fromLocale;
}

void SetSystemCodePageForTests(int codePage) {
    g_codePageOverride.store(codePage);
}

std::u16string MultiByteToWide(int codePage, std::string_view bytes, bool* ok) {
    if (ok)
        *ok = true;
    if (bytes.empty())
        return {};
    if (codePage == CP_UTF8)
        return utf::Utf8ToUtf16(bytes);
    ConverterPtr c = OpenConverter(codePage);
    if (!c) {
        if (ok)
            *ok = false;
        return {};
    }
    // Two units per byte plus two: 10 bytes get 22 units. ICU reports a result that does not fit
    // as a failure, so the caller gets an empty text and ok false, not a cut one.
    std::u16string out(bytes.size() * 2 + 2, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        if (ok)
            *ok = false;
        return {};
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string WideToMultiByte(int codePage, std::u16string_view text, bool* ok) {
    if (ok)
        *ok = true;
    if (text.empty())
        return {};
    if (codePage == CP_UTF8)
        return utf::Utf16ToUtf8(text);
    ConverterPtr c = OpenConverter(codePage);
    if (!c) {
        if (ok)
            *ok = false;
        return {};
    }
    // Four bytes per unit plus four, so 10 units get 44 bytes; the result is then cut to the
    // length ICU returns.
    std::string out(text.size() * 4 + 4, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        if (ok)
            *ok = false;
        return {};
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

bool DetectAndConvert(std::string_view bytes, std::u16string* out) {
    if (!out)
        return false;
    // Short texts fool statistical detection; valid UTF-8 is taken as UTF-8 first.
    if (!bytes.empty() && utf::IsValidUtf8(bytes)) {
        *out = utf::Utf8ToUtf16(bytes);
        return true;
    }
    // Reached for bytes that are not valid UTF-8, and for empty input.
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&err);
    if (U_FAILURE(err))
        return false;
    ucsdet_setText(det, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    const UCharsetMatch* match = U_SUCCESS(err) ? ucsdet_detect(det, &err) : nullptr;
    bool done = false;
    if (match && U_SUCCESS(err)) {
        // The match belongs to the detector, so the text must be fetched before ucsdet_close. The
        // result is built in a local buffer and moved to out only on success, which keeps out
        // untouched on failure.
        std::u16string buf(bytes.size() + 1, u'\0');
        int32_t n = ucsdet_getUChars(match, buf.data(), static_cast<int32_t>(buf.size()), &err);
        if (U_SUCCESS(err) || err == U_STRING_NOT_TERMINATED_WARNING) {
            if (n > static_cast<int32_t>(buf.size()))
                n = static_cast<int32_t>(buf.size());
            buf.resize(static_cast<size_t>(n < 0 ? 0 : n));
            *out = std::move(buf);
            done = true;
        }
    }
    ucsdet_close(det);
    return done;
}

bool NormalizeNfc(std::u16string_view text, std::u16string* out) {
    if (!out || !g_normalizerAvailable.load())
        return false;
    UErrorCode err = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be closed here.
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err))
        return false;
    // The first pass has no buffer and only measures, so an overflow error is the expected answer.
    // For "e" followed by U+0301 it returns 1; the second pass then writes the single unit U+00E9.
    int32_t need =
        unorm2_normalize(nfc, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return false;
    std::u16string buf(static_cast<size_t>(need), u'\0');
    // The overflow from measuring is still in err and would make the second pass return at once.
    err = U_ZERO_ERROR;
    int32_t n = unorm2_normalize(nfc, text.data(), static_cast<int32_t>(text.size()), buf.data(),
                                 need, &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING)
        return false;
    buf.resize(static_cast<size_t>(n));
    *out = std::move(buf);
    return true;
}

void SetNormalizerAvailableForTests(bool available) {
    g_normalizerAvailable.store(available);
}

} // namespace textcodec
