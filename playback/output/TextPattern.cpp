// g++ 12 warns of an uninitialised std::function inside <regex>'s own compiler (a false
// positive of the library's code at -O2); this file is the only one that instantiates it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "playback/output/TextPattern.h"

#include <regex>

namespace {

// UTF-16 to the platform's wide characters (UTF-32): surrogate pairs joined, lone ones kept.
std::wstring ToWideText(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

} // namespace

struct CTextPattern::Regex {
    std::wregex re;
};

CTextPattern::CTextPattern(std::wstring_view pattern, bool ignoreCase) {
    auto flags = std::regex_constants::ECMAScript;
    if (ignoreCase)
        flags |= std::regex_constants::icase;
    try {
        m_regex =
            std::make_unique<Regex>(Regex{std::wregex(pattern.begin(), pattern.end(), flags)});
    } catch (const std::regex_error&) {
        m_regex.reset();
    }
}

CTextPattern::~CTextPattern() = default;
CTextPattern::CTextPattern(CTextPattern&&) noexcept = default;
CTextPattern& CTextPattern::operator=(CTextPattern&&) noexcept = default;

bool CTextPattern::Matches(std::u16string_view text, std::vector<std::wstring>* groups) const {
    if (!m_regex || text.size() > kMaxMatchedTextLength)
        return false;
    const std::wstring wide = ToWideText(text);
    try {
        std::wsmatch m;
        if (!std::regex_match(wide, m, m_regex->re))
            return false;
        if (groups) {
            groups->clear();
            for (const auto& g : m)
                groups->push_back(g.str());
        }
        return true;
    } catch (const std::regex_error&) {
        return false; // too complex for the engine: no match
    }
}

bool CTextPattern::MatchNarrow(const std::string& pattern, const std::string& text) {
    if (text.size() > kMaxMatchedTextLength)
        return false;
    try {
        const std::regex re(pattern, std::regex_constants::ECMAScript);
        return std::regex_match(text, re);
    } catch (const std::regex_error&) {
        return false;
    }
}
