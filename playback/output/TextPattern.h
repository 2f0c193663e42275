#pragma once
// A regular expression for device names, ids and paths: ECMAScript grammar, case-sensitive
// unless asked otherwise, applied to the whole text (as std::regex_match). A malformed pattern
// matches nothing; nothing here throws. A compiled pattern is immutable, so one may be used by
// several threads at once.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The regex engine recurses once per character, so a huge text could exhaust a thread's stack.
// No device name, id or path comes near this length; a longer text matches nothing.
inline constexpr size_t kMaxMatchedTextLength = 1024;

class CTextPattern {
public:
    // Compiles a wide pattern once; a malformed one leaves the pattern invalid.
    explicit CTextPattern(std::wstring_view pattern, bool ignoreCase = false);
    ~CTextPattern();
    CTextPattern(CTextPattern&&) noexcept;
    CTextPattern& operator=(CTextPattern&&) noexcept;

    bool IsValid() const { return m_regex != nullptr; }

    // Whether the whole text matches; false for an invalid pattern or an over-long text. groups,
    // when not null, receives the sub-matches (group 0 the whole text) on a match.
    bool Matches(std::u16string_view text, std::vector<std::wstring>* groups = nullptr) const;

    // A narrow (UTF-8 byte) pattern compiled for this one test, in the global locale.
    static bool MatchNarrow(const std::string& pattern, const std::string& text);

private:
    struct Regex;
    std::unique_ptr<Regex> m_regex;
};
