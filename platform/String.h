// UTF-16 string of the program. Texts are char16_t; UTF-8 only at the OS boundary.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class CString;

// One argument of CString::Format. Each argument carries its own type, so a specifier that does
// not fit its argument prints a marker instead of reading the wrong thing.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Double, Text, Pointer };
    Kind kind;
    int bits = 64;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::u16string_view text;
    std::u16string owned; // a narrow text converted for the call

    FormatArg(int v) : kind(Kind::Signed), bits(32), i(v) {}
    FormatArg(long v) : kind(Kind::Signed), i(v) {}
    FormatArg(long long v) : kind(Kind::Signed), i(v) {}
    FormatArg(short v) : kind(Kind::Signed), bits(32), i(v) {}
    FormatArg(unsigned v) : kind(Kind::Unsigned), bits(32), u(v) {}
    FormatArg(unsigned long v) : kind(Kind::Unsigned), u(v) {}
    FormatArg(unsigned long long v) : kind(Kind::Unsigned), u(v) {}
    FormatArg(unsigned short v) : kind(Kind::Unsigned), bits(32), u(v) {}
    FormatArg(unsigned char v) : kind(Kind::Unsigned), bits(32), u(v) {}
    FormatArg(char16_t v) : kind(Kind::Unsigned), bits(32), u(v) {}
    FormatArg(bool v) : kind(Kind::Signed), bits(32), i(v ? 1 : 0) {}
    FormatArg(double v) : kind(Kind::Double), d(v) {}
    FormatArg(float v) : kind(Kind::Double), d(v) {}
    FormatArg(const char16_t* v) : kind(Kind::Text), text(v ? v : u"(null)") {}
    FormatArg(const std::u16string& v) : kind(Kind::Text), text(v) {}
    FormatArg(std::u16string_view v) : kind(Kind::Text), text(v) {}
    FormatArg(const CString& v);
    FormatArg(const char* v); // UTF-8
    FormatArg(const void* v) : kind(Kind::Pointer), u(reinterpret_cast<uintptr_t>(v)) {}
    FormatArg(const FormatArg& other);
};

class CString {
public:
    CString() = default;
    CString(const char16_t* text) : m_s(text ? text : u"") {}
    CString(const char16_t* text, int length)
        : m_s(text && length > 0 ? std::u16string(text, static_cast<size_t>(length))
                                 : std::u16string()) {}
    CString(char16_t ch, int repeat = 1) : m_s(repeat > 0 ? repeat : 0, ch) {}
    CString(std::u16string text) : m_s(std::move(text)) {}
    CString(std::u16string_view text) : m_s(text) {}

    // Display text from UTF-8: invalid sequences become U+FFFD.
    static CString FromUtf8(std::string_view utf8);
    std::string ToUtf8() const;
    // Paths: lossless both ways, so a name that is not valid UTF-8 still opens (see Utf.h).
    static CString FromNativePath(std::string_view native);
    std::string ToNativePath() const;

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const char16_t* GetString() const { return m_s.c_str(); }
    operator const char16_t*() const { return m_s.c_str(); }
    const std::u16string& str() const { return m_s; }
    std::u16string& str() { return m_s; }
    char16_t GetAt(int index) const;
    void SetAt(int index, char16_t ch);

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(const char16_t* chars) const;

    // Case mapping and caseless comparison follow Unicode's simple case folding.
    CString& MakeLower();
    CString& MakeUpper();
    int Compare(const char16_t* other) const;
    int CompareNoCase(const char16_t* other) const;

    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char16_t ch);
    CString& TrimLeft(char16_t ch);
    CString& TrimRight(char16_t ch);
    int Replace(char16_t from, char16_t to);
    int Replace(const char16_t* from, const char16_t* to);
    int Remove(char16_t ch);
    int Insert(int index, const char16_t* text);
    int Delete(int index, int count = 1);

    // printf-style: %d %i %u %x %X %o %c %s %S %f %e %g %p %%, flags - + 0 space #, width and
    // precision (also *), length letters (h l ll I64 ...) accepted and ignored: each argument
    // knows its own type. A missing argument prints nothing, a mismatched one prints "(?)".
    template <class... A> void Format(const char16_t* format, const A&... args) {
        m_s = FormatList(format, {FormatArg(args)...});
    }
    template <class... A> void AppendFormat(const char16_t* format, const A&... args) {
        m_s += FormatList(format, {FormatArg(args)...});
    }
    static std::u16string FormatList(const char16_t* format, std::initializer_list<FormatArg> args);

    CString& operator+=(const CString& other) {
        m_s += other.m_s;
        return *this;
    }
    CString& operator+=(const char16_t* other) {
        if (other)
            m_s += other;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        m_s.push_back(ch);
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char16_t* b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const char16_t* a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, char16_t b) {
        CString r(a);
        r += b;
        return r;
    }
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.m_s == (b ? b : u""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const CString& a, const char16_t* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

private:
    std::u16string m_s;
};
