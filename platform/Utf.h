// UTF-8 <-> UTF-16 conversion. Header-only: plug-ins use it for the paths they are handed.
//
// Paths on Linux are bytes. A file name that is not valid UTF-8 still has to open, so paths use
// the lossless mapping: every byte of an invalid sequence becomes the lone surrogate U+DC00 plus
// the byte (U+DC80..U+DCFF), and the reverse mapping turns those surrogates back into the byte.
// Texts for display use the replacing mapping (U+FFFD), as the system's UTF-8 conversion does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace utf {

enum class Invalid { Replace, Escape };

namespace detail {
inline void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}
} // namespace detail

inline std::u16string Utf8ToUtf16(std::string_view in, Invalid mode = Invalid::Replace) {
    std::u16string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            detail::AppendCodePoint(out, cp);
            i += len;
        } else {
            out.push_back(mode == Invalid::Escape ? static_cast<char16_t>(0xDC00 + b) : u'\uFFFD');
            ++i;
        }
    }
    return out;
}

inline std::string Utf16ToUtf8(std::u16string_view in, Invalid mode = Invalid::Replace) {
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            put(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (mode == Invalid::Escape && u >= 0xDC80 && u <= 0xDCFF)
                out.push_back(static_cast<char>(u - 0xDC00));
            else
                put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

// The path forms: lossless in both directions.
inline std::u16string PathFromNative(std::string_view native) {
    return Utf8ToUtf16(native, Invalid::Escape);
}
inline std::string PathToNative(std::u16string_view path) {
    return Utf16ToUtf8(path, Invalid::Escape);
}

inline bool IsValidUtf8(std::string_view in) {
    // Escaped bytes are the only lone low surrogates the lossless mapping makes.
    for (char16_t u : Utf8ToUtf16(in, Invalid::Escape))
        if (u >= 0xDC80 && u <= 0xDCFF)
            return false;
    return true;
}

// Length of a zero-terminated UTF-16 text, bounded by max units.
inline size_t Length16(const char16_t* s, size_t max = SIZE_MAX) {
    if (!s)
        return 0;
    size_t n = 0;
    while (n < max && s[n] != 0)
        ++n;
    return n;
}

} // namespace utf
