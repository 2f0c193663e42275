/*
 * Turns tag bytes into UTF-16 text and composes split kana into single characters. DecodeTagText
 * picks a decoder by encoding code: the UTF-16 forms are assembled here unit by unit, while UTF-8
 * and the thread's code page go through textcodec. NormalizeToNfc is a separate step that callers
 * apply to decoded text; it asks the platform normaliser first and falls back on the pair table
 * from KanaTable. The only state is that table, built once on first use and read-only afterwards.
 */
#include "musicdata/TagText.h"

#include "platform/TextCodec.h"

#include <cstdint>
#include <cstring>

namespace {

std::u16string DecodeUtf16(const uint8_t* b, size_t length, bool bigEndian) {
    std::u16string out;
    // Testing i + 1 keeps both bytes of a unit inside the length. Surrogates are copied as they
    // come, without a check that they pair up.
    for (size_t i = 0; i + 1 < length; i += 2) {
        char16_t u = bigEndian ? static_cast<char16_t>((b[i] << 8) | b[i + 1])
                               : static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        if (u == 0)
            break;
        out.push_back(u);
    }
    return out;
}

// Decomposed kana pair -> composed character: the 52 compositions applied without a normaliser.
struct KanaPair {
    char16_t base;
    char16_t mark;
    char16_t composed;
};

const KanaPair* KanaTable(size_t* count) {
    static KanaPair table[52];
    // The initialiser of a local static runs once even when threads race here, so no caller sees a
    // half-filled table. The rows add up to 20 + 5 + 1 + 20 + 5 + 1 = 52, the array's exact size.
    static const bool built = [] {
        static const char16_t voiced[20] = {0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057,
                                            0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066,
                                            0x3068, 0x306F, 0x3072, 0x3075, 0x3078, 0x307B};
        static const char16_t semi[5] = {0x306F, 0x3072, 0x3075, 0x3078, 0x307B};
        size_t n = 0;
        // In Unicode the voiced form directly follows its base and the semi-voiced one comes after
        // that: 0x306F gives 0x3070 with mark 0x3099 and 0x3071 with 0x309A.
        for (char16_t c : voiced)
            table[n++] = {c, 0x3099, static_cast<char16_t>(c + 1)};
        for (char16_t c : semi)
            table[n++] = {c, 0x309A, static_cast<char16_t>(c + 2)};
        // This pair needs its own row because its composed form is not next to the base.
        table[n++] = {0x30A6, 0x3099, 0x30F4};
        // Katakana lie 0x60 above hiragana, so 0x304B becomes base 0x30AB and composed 0x30AC.
        for (char16_t c : voiced)
            table[n++] = {static_cast<char16_t>(c + 0x60), 0x3099, static_cast<char16_t>(c + 0x61)};
        for (char16_t c : semi)
            table[n++] = {static_cast<char16_t>(c + 0x60), 0x309A, static_cast<char16_t>(c + 0x62)};
        table[n++] = {0x309D, 0x3099, 0x309E};
        return n == 52;
    }();
    (void)built;
    *count = 52;
    return table;
}

} // namespace

std::u16string DecodeTagText(const void* bytes, size_t length, int encoding) {
    if (!bytes || length == 0)
        return {};
    const auto* b = static_cast<const uint8_t*>(bytes);
    // Only the low byte selects the case, so higher bits in the int are ignored.
    switch (static_cast<uint8_t>(encoding)) {
    case TAG_ENCODING_UTF16_BOM:
        // The mark decides the byte order; a text without one is read big-endian from its first
        // byte (skipping two bytes regardless would lose its first character).
        if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE)
            return DecodeUtf16(b + 2, length - 2, false);
        if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF)
            return DecodeUtf16(b + 2, length - 2, true);
        return DecodeUtf16(b, length, true);
    case TAG_ENCODING_UTF16BE:
        return DecodeUtf16(b, length, true);
    case TAG_ENCODING_UTF8: {
        size_t n = strnlen(reinterpret_cast<const char*>(b), length);
        return textcodec::MultiByteToWide(textcodec::CP_UTF8,
                                          std::string_view(reinterpret_cast<const char*>(b), n));
    }
    // An encoding without a case above is read in the thread's code page; a failed conversion
    // yields an empty text, not a partial one.
    default: {
        size_t n = strnlen(reinterpret_cast<const char*>(b), length);
        bool ok = true;
        std::u16string s = textcodec::MultiByteToWide(
            textcodec::CP_THREAD_ACP, std::string_view(reinterpret_cast<const char*>(b), n), &ok);
        return ok ? s : std::u16string();
    }
    }
}

CString DecodeTextToCString(const void* bytes, size_t length, int encoding) {
    return CString(DecodeTagText(bytes, length, encoding));
}

std::u16string NormalizeToNfc(const std::u16string& text) {
    std::u16string result;
    // An empty result for a text that is not empty counts as a failure too, so the text is never
    // lost here.
    if (textcodec::NormalizeNfc(text, &result) && !result.empty())
        return result;
    if (text.empty())
        return {};
    size_t count = 0;
    const KanaPair* table = KanaTable(&count);
    // The failed attempt may have left something in result.
    result.clear();
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool composed = false;
        if (i + 1 < text.size()) {
            for (size_t k = 0; k < count; ++k) {
                // A match consumes both units: 0x304B 0x3099 0x304D becomes 0x304C 0x304D. A mark
                // with no matching base before it is copied unchanged.
                if (text[i] == table[k].base && text[i + 1] == table[k].mark) {
                    result.push_back(table[k].composed);
                    i += 2;
                    composed = true;
                    break;
                }
            }
        }
        if (!composed)
            result.push_back(text[i++]);
    }
    return result;
}
