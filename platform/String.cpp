/*
 * Implements a UTF-16 string whose lengths and positions count code units, not characters.
 * Encoding conversions go through utf, and case mapping and folding through ICU. Positions out of
 * range are clamped or answered with 0, -1 or an empty string. For formatting, each FormatArg
 * records its value's kind; FormatList walks the format, pairs conversions with arguments in order
 * and checks the kind before a number reaches snprintf or a text is copied.
 */
#include "platform/String.h"

#include "platform/Utf.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>

FormatArg::FormatArg(const CString& v) : kind(Kind::Text), text(v.str()) {}

FormatArg::FormatArg(const char* v) : kind(Kind::Text) {
    owned = utf::Utf8ToUtf16(v ? v : "(null)");
    text = owned;
}

// text may view this object's own owned buffer. A copied view would still point into the other
// object's buffer, so it is set again here. When owned is empty, text views storage outside the
// argument, and the copied view is right.
FormatArg::FormatArg(const FormatArg& other)
    : kind(other.kind), bits(other.bits), i(other.i), u(other.u), d(other.d), text(other.text),
      owned(other.owned) {
    if (!owned.empty())
        text = owned;
}

CString CString::FromUtf8(std::string_view utf8) {
    return CString(utf::Utf8ToUtf16(utf8));
}

std::string CString::ToUtf8() const {
    return utf::Utf16ToUtf8(m_s);
}

CString CString::FromNativePath(std::string_view native) {
    return CString(utf::PathFromNative(native));
}

std::string CString::ToNativePath() const {
    return utf::PathToNative(m_s);
}

char16_t CString::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? m_s[static_cast<size_t>(index)] : 0;
}

void CString::SetAt(int index, char16_t ch) {
    if (index >= 0 && index < GetLength())
        m_s[static_cast<size_t>(index)] = ch;
}

CString CString::Left(int count) const {
    if (count <= 0)
        return CString();
    // A count beyond the length gives the whole string, since substr stops at the end.
    return CString(m_s.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0)
        return CString();
    // Also keeps the subtraction below from wrapping when count exceeds the size.
    if (count >= GetLength())
        return *this;
    return CString(m_s.substr(m_s.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (first >= GetLength() || count <= 0)
        return CString();
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int CString::Find(char16_t ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    size_t p = m_s.find(ch, static_cast<size_t>(start));
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char16_t* sub, int start) const {
    // Unlike the search for one character, start may equal the length: an empty sub is found
    // there.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char16_t ch) const {
    size_t p = m_s.rfind(ch);
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char16_t* chars) const {
    if (!chars)
        return -1;
    size_t p = m_s.find_first_of(chars);
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

namespace {
// Returns the text unchanged if ICU reports a failure.
std::u16string MapCase(const std::u16string& s, bool upper) {
    if (s.empty())
        return s;
    // Mapping can lengthen a text, as when ß becomes SS, so there are 8 spare units. Ten ß need 20
    // units but get 18 at first; ICU then reports 20 and the second pass fits exactly. The missing
    // terminator is only a warning, which U_FAILURE does not count.
    std::u16string out(s.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()), s.data(),
                                         static_cast<int32_t>(s.size()), "", &err)
                          : u_strToLower(out.data(), static_cast<int32_t>(out.size()), s.data(),
                                         static_cast<int32_t>(s.size()), "", &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(err))
            return s;
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return s;
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || u_isspace(c);
}
} // namespace

CString& CString::MakeLower() {
    m_s = MapCase(m_s, false);
    return *this;
}

CString& CString::MakeUpper() {
    m_s = MapCase(m_s, true);
    return *this;
}

int CString::Compare(const char16_t* other) const {
    // Compares code units, so a surrogate pair sorts before U+E000 to U+FFFF.
    int r = m_s.compare(other ? other : u"");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char16_t* other) const {
    UErrorCode err = U_ZERO_ERROR;
    const char16_t* o = other ? other : u"";
    // The -1 says that o ends at its null. Folding can equate texts of different lengths, such as
    // ß and ss.
    int r = u_strCaseCompare(m_s.data(), static_cast<int32_t>(m_s.size()), o, -1,
                             U_FOLD_CASE_DEFAULT, &err);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i]))
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    while (!m_s.empty() && IsSpace(m_s.back()))
        m_s.pop_back();
    return *this;
}

CString& CString::Trim(char16_t ch) {
    return TrimRight(ch).TrimLeft(ch);
}

CString& CString::TrimLeft(char16_t ch) {
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == ch)
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight(char16_t ch) {
    while (!m_s.empty() && m_s.back() == ch)
        m_s.pop_back();
    return *this;
}

int CString::Replace(char16_t from, char16_t to) {
    int n = 0;
    for (auto& c : m_s) {
        if (c == from) {
            c = to;
            ++n;
        }
    }
    return n;
}

int CString::Replace(const char16_t* from, const char16_t* to) {
    // An empty search text would match at every position, and the loop below would not end.
    if (!from || !*from)
        return 0;
    // Copies, because from or to may point into this string, which the loop changes.
    std::u16string f(from), t(to ? to : u"");
    int n = 0;
    size_t pos = 0;
    while ((pos = m_s.find(f, pos)) != std::u16string::npos) {
        m_s.replace(pos, f.size(), t);
        // Skips the inserted text so that it is not searched again: replacing a with aa turns aba
        // into aabaa and returns 2.
        pos += t.size();
        ++n;
    }
    return n;
}

int CString::Remove(char16_t ch) {
    size_t before = m_s.size();
    std::erase(m_s, ch);
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, const char16_t* text) {
    if (index < 0)
        index = 0;
    if (index > GetLength())
        index = GetLength();
    if (text)
        m_s.insert(static_cast<size_t>(index), text);
    return GetLength();
}

int CString::Delete(int index, int count) {
    // A count that reaches past the end erases up to the end.
    if (index >= 0 && index < GetLength() && count > 0)
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

std::u16string CString::FormatList(const char16_t* format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    if (!format)
        return out;
    auto next = args.begin();
    auto widen = [&out](const char* s) {
        // Turns each byte into one unit; the unsigned cast keeps bytes above 127 from being
        // sign-extended.
        while (*s)
            out.push_back(static_cast<unsigned char>(*s++));
    };
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        // start stays on the '%' so that an unknown or cut-off specification can be copied out as
        // written.
        const char16_t* start = p++;
        if (*p == u'%') {
            out.push_back(u'%');
            continue;
        }
        std::string flags;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            flags.push_back(static_cast<char>(*p++));
        int width = -1, precision = -1;
        if (*p == u'*') {
            ++p;
            // A star uses up an argument only if it is Signed; otherwise that argument is left for
            // the conversion and no width is set.
            if (next != args.end() && next->kind == FormatArg::Kind::Signed) {
                width = static_cast<int>(next->i);
                ++next;
            }
        } else {
            // -1 means no width was given, so the first digit starts from 0: "12" gives 1, then
            // 12.
            while (*p >= u'0' && *p <= u'9')
                width = (width < 0 ? 0 : width) * 10 + (*p++ - u'0');
        }
        if (*p == u'.') {
            ++p;
            // A dot without digits means precision 0, so "%.s" prints no text.
            precision = 0;
            if (*p == u'*') {
                ++p;
                if (next != args.end() && next->kind == FormatArg::Kind::Signed) {
                    precision = static_cast<int>(next->i);
                    ++next;
                }
            } else {
                while (*p >= u'0' && *p <= u'9')
                    precision = precision * 10 + (*p++ - u'0');
            }
        }
        width = width > 4096 ? 4096 : width;
        precision = precision > 4096 ? 4096 : precision;
        // Length modifiers are skipped because the argument knows its own width: %d, %ld and %I64d
        // print the same.
        while (*p == u'h' || *p == u'l' || *p == u'L' || *p == u'q' || *p == u'j' || *p == u'z' ||
               *p == u't' || *p == u'w')
            ++p;
        // The tests run left to right and stop at the first mismatch, so none reads past the
        // terminator.
        if (p[0] == u'I' && ((p[1] == u'6' && p[2] == u'4') || (p[1] == u'3' && p[2] == u'2')))
            p += 3;
        char16_t conv = *p;
        if (!conv) {
            out.append(start, p);
            // Leaves the loop here, since its ++p would step over the terminator.
            break;
        }
        if (next == args.end())
            continue; // a missing argument prints nothing
        // The argument is used up even if its kind does not fit or the conversion is unknown, so
        // later conversions keep their pairing.
        const FormatArg& a = *next++;
        std::string spec = "%" + flags;
        if (width >= 0)
            spec += std::to_string(width);
        if (precision >= 0) {
            spec += '.';
            spec += std::to_string(precision);
        }
        // snprintf cuts off what does not fit: "%.4096f" of 1e300 needs 301 digits, a point and
        // 4096 decimals, more than buf holds.
        char buf[4200];
        switch (conv) {
        case u'd':
        case u'i':
            if (a.kind == FormatArg::Kind::Signed || a.kind == FormatArg::Kind::Unsigned) {
                long long v = a.kind == FormatArg::Kind::Signed ? a.i : static_cast<long long>(a.u);
                // Narrows a 32-bit argument to its own width, so unsigned 4294967295 prints as -1
                // under %d.
                if (a.bits == 32)
                    v = static_cast<int32_t>(v);
                // v is 64 bits wide here, hence the fixed ll in place of the format's own
                // modifier.
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
                widen(buf);
            } else {
                widen("(?)");
            }
            break;
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            if (a.kind == FormatArg::Kind::Signed || a.kind == FormatArg::Kind::Unsigned ||
                a.kind == FormatArg::Kind::Pointer) {
                unsigned long long v =
                    a.kind == FormatArg::Kind::Signed ? static_cast<unsigned long long>(a.i) : a.u;
                // Without this a 32-bit -1, sign-extended to 64 bits, would print sixteen f's
                // under %x instead of eight.
                if (a.bits == 32)
                    v = static_cast<uint32_t>(v);
                char c = static_cast<char>(conv);
                std::snprintf(buf, sizeof buf, (spec + "ll" + c).c_str(), v);
                widen(buf);
            } else {
                widen("(?)");
            }
            break;
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            if (a.kind == FormatArg::Kind::Double || a.kind == FormatArg::Kind::Signed ||
                a.kind == FormatArg::Kind::Unsigned) {
                double v = a.kind == FormatArg::Kind::Double
                               ? a.d
                               : (a.kind == FormatArg::Kind::Signed ? static_cast<double>(a.i)
                                                                    : static_cast<double>(a.u));
                std::snprintf(buf, sizeof buf, (spec + static_cast<char>(conv)).c_str(), v);
                widen(buf);
            } else {
                widen("(?)");
            }
            break;
        case u'p':
            // Flags, width and precision do not apply here; the output is 16 upper-case digits,
            // padded with zeros.
            std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(a.u));
            widen(buf);
            break;
        case u'c':
        case u'C':
        case u's':
        case u'S': {
            std::u16string_view piece;
            char16_t ch = 0;
            if (conv == u'c' || conv == u'C') {
                if (a.kind == FormatArg::Kind::Text) {
                    widen("(?)");
                    break;
                }
                // The value is taken as a single UTF-16 unit, and precision is ignored for it.
                ch = static_cast<char16_t>(a.kind == FormatArg::Kind::Signed ? a.i : a.u);
                piece = std::u16string_view(&ch, 1);
            } else if (a.kind == FormatArg::Kind::Text) {
                piece = a.text;
                // Precision limits the text in UTF-16 units: "%.3s" of abcdef gives abc.
                if (precision >= 0 && static_cast<size_t>(precision) < piece.size())
                    piece = piece.substr(0, static_cast<size_t>(precision));
            } else {
                widen("(?)");
                break;
            }
            // Text is padded by hand, since it is UTF-16 and does not go through snprintf. "%5s"
            // of abc puts 2 spaces in front and "%-5s" puts them behind; a 0 flag still pads with
            // spaces.
            size_t pad = width > 0 && static_cast<size_t>(width) > piece.size()
                             ? static_cast<size_t>(width) - piece.size()
                             : 0;
            bool left = flags.find('-') != std::string::npos;
            if (!left)
                out.append(pad, u' ');
            out.append(piece);
            if (left)
                out.append(pad, u' ');
            break;
        }
        default:
            // Copies an unknown specification through its letter, so "%5k" comes out as "%5k".
            out.append(start, p + 1);
            break;
        }
    }
    return out;
}
