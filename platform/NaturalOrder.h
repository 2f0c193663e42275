// Natural ("logical") order of names, as a file manager shows them: Track 2 before Track 10.
#pragma once

#include <string_view>

namespace natural {

// < 0, 0 or > 0. Runs of ASCII digits compare by numeric value (any length; leading zeros do
// not count), everything else by code point after simple case folding; a digit run sorts where
// the character '0' would. Every text maps to one sequence of such tokens and the texts compare
// as those sequences, so "less than 0" is a strict weak ordering usable by std::sort. Texts
// that differ only in case or leading zeros compare equal.
int Compare(std::u16string_view a, std::u16string_view b);

inline bool Less(std::u16string_view a, std::u16string_view b) {
    return Compare(a, b) < 0;
}

} // namespace natural

// The platform's name for the same order.
inline int StrCmpLogicalW(const char16_t* a, const char16_t* b) {
    return natural::Compare(a ? a : u"", b ? b : u"");
}
