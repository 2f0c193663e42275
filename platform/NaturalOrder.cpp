#include "platform/NaturalOrder.h"

#include <unicode/uchar.h>

#include <cstddef>

namespace natural {

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The code point at i (a lone surrogate stands for itself), and how many units it takes.
char32_t CodePointAt(std::u16string_view s, size_t i, size_t* units) {
    char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
        *units = 2;
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    *units = 1;
    return u;
}

// A digit run [begin, end) without its leading zeros.
std::u16string_view Significant(std::u16string_view s, size_t begin, size_t end) {
    while (begin < end && s[begin] == u'0')
        ++begin;
    return s.substr(begin, end - begin);
}

} // namespace

int Compare(std::u16string_view a, std::u16string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        bool da = IsDigit(a[i]);
        bool db = IsDigit(b[j]);
        if (da && db) {
            size_t ie = i;
            while (ie < a.size() && IsDigit(a[ie]))
                ++ie;
            size_t je = j;
            while (je < b.size() && IsDigit(b[je]))
                ++je;
            std::u16string_view va = Significant(a, i, ie);
            std::u16string_view vb = Significant(b, j, je);
            if (va.size() != vb.size())
                return va.size() < vb.size() ? -1 : 1;
            if (int c = va.compare(vb); c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        size_t ua = 1;
        size_t ub = 1;
        char32_t ca =
            da ? U'0'
               : static_cast<char32_t>(u_foldCase(CodePointAt(a, i, &ua), U_FOLD_CASE_DEFAULT));
        char32_t cb =
            db ? U'0'
               : static_cast<char32_t>(u_foldCase(CodePointAt(b, j, &ub), U_FOLD_CASE_DEFAULT));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Only one of them can be a digit run here, and then the other's character differs
        // from '0' (it is no digit), so equal tokens are always two characters.
        i += ua;
        j += ub;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace natural
