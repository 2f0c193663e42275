/*
 * Holds an ini file in memory as a list of raw lines, each classed once as section, key or other.
 * Parse builds the list and Serialize joins it again; lookups and edits find a section's header
 * line, then walk up to the next one. Lines enter the list through MakeLine, so a line's kind and
 * name agree with its raw text. Values stay encoded in the raw text: GetString decodes them on
 * each call, WriteString encodes before storing. Edits change memory only, until WriteFile is
 * called.
 */
#include "platform/ProfileFile.h"

#include "platform/FileSystem.h"
#include "platform/RegularFile.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Lossless, so a stray byte such as 0xE9 becomes U+DCE9 and ToNativePath turns it back into the
// same byte on writing.
CString FromFile(std::string_view bytes) {
    return CString::FromNativePath(bytes);
}

bool SameName(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

std::string DecodeValue(std::string_view text) {
    text = TrimBlanks(text);
    // A lone quote is both first and last character; the size test keeps it as a literal value.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::string(text);
    text = text.substr(1, text.size() - 2);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Unknown escapes and a final backslash keep the backslash: "\t" inside quotes stays two
        // characters. Unquoted text never gets here, so C:\new needs no escaping.
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == '\\' || n == '"') {
                out.push_back(n);
                ++i;
                continue;
            }
            if (n == 'n' || n == 'r') {
                out.push_back(n == 'n' ? '\n' : '\r');
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string EncodeValue(const std::string& value) {
    const bool blankEnd = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                             value.back() == ' ' || value.back() == '\t');
    const bool lineBreak = value.find_first_of("\r\n") != std::string::npos;
    // DecodeValue would strip such a pair, so "a" with its quotes is stored as "\"a\"". A quote at
    // one end only is left plain, since decoding ignores it.
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (!blankEnd && !lineBreak && !quoted)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

} // namespace

CProfileFile::Line CProfileFile::MakeLine(std::string raw) {
    Line line;
    std::string_view t = TrimBlanks(raw);
    // A line that opens with '[' but has no ']' stays Other, even if it contains '='. Text after
    // the ']' does not affect the name.
    if (!t.empty() && t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            line.name = FromFile(TrimBlanks(t.substr(1, close - 1)));
        }
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
        size_t eq = t.find('=');
        if (eq != std::string_view::npos && !TrimBlanks(t.substr(0, eq)).empty()) {
            line.kind = Line::Kind::Key;
            line.name = FromFile(TrimBlanks(t.substr(0, eq)));
        }
    }
    // Moved last, because t is a view into raw and the name has to be copied out first.
    line.raw = std::move(raw);
    return line;
}

void CProfileFile::Parse(std::string_view bytes) {
    m_lines.clear();
    m_bom = bytes.substr(0, kBom.size()) == kBom;
    if (m_bom)
        bytes.remove_prefix(kBom.size());
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view text = bytes.substr(0, end);
        // The last line may lack a line end. After a final '\n' nothing is left, so no extra empty
        // line arises: "a=1\r\nb" gives "a=1" and "b", which Serialize writes as "a=1\nb\n".
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        m_lines.push_back(MakeLine(std::string(text)));
    }
}

std::string CProfileFile::Serialize() const {
    std::string out;
    if (m_bom)
        out += kBom;
    for (const Line& line : m_lines) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

CProfileFile::ReadResult CProfileFile::ReadFile(const CString& path) {
    Parse({});
    std::string bytes;
    switch (ReadRegularFile(path.ToNativePath().c_str(), kMaxFileBytes, &bytes)) {
    case RegularFileRead::Read:
        Parse(bytes);
        return ReadResult::Read;
    case RegularFileRead::Missing:
        return ReadResult::Missing;
    default:
        return ReadResult::Failed;
    }
}

bool CProfileFile::WriteFile(const CString& path) const {
    return fs_layer::WriteFileAtomically(path, Serialize());
}

int CProfileFile::FindSection(const CString& section) const {
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Kind::Section && SameName(m_lines[i].name, section))
            return static_cast<int>(i);
    return -1;
}

size_t CProfileFile::SectionEnd(size_t begin) const {
    size_t i = begin + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section)
        ++i;
    return i;
}

bool CProfileFile::GetString(const CString& section, const CString& key, CString* out) const {
    int s = FindSection(section);
    if (s < 0)
        return false;
    for (size_t i = s + 1; i < SectionEnd(s); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Line::Kind::Key && SameName(line.name, key)) {
            // Splits at the first '=', so "k=a=b" yields "a=b". A Key line is certain to contain
            // one. A null out only tests whether the key exists.
            if (out)
                *out = FromFile(
                    DecodeValue(std::string_view(line.raw).substr(line.raw.find('=') + 1)));
            return true;
        }
    }
    return false;
}

void CProfileFile::WriteString(const CString& section, const CString& key, const CString& value) {
    const std::string encoded = EncodeValue(value.ToNativePath());
    int s = FindSection(section);
    if (s < 0) {
        // Sets the new section off with one blank line, unless the file is empty or already ends
        // in one.
        if (!m_lines.empty() && !TrimBlanks(m_lines.back().raw).empty())
            m_lines.push_back(MakeLine(std::string()));
        m_lines.push_back(MakeLine("[" + section.ToNativePath() + "]"));
        m_lines.push_back(MakeLine(key.ToNativePath() + "=" + encoded));
        return;
    }
    const size_t end = SectionEnd(s);
    // Ends up just after the section's last key, so blank lines and comments that trail the
    // section stay below the new key. With [a], x=1, an empty line and [b], the key goes in at
    // index 2. A section without keys gets it right under its header.
    size_t insertAt = s + 1;
    for (size_t i = s + 1; i < end; ++i) {
        Line& line = m_lines[i];
        if (line.kind != Line::Kind::Key)
            continue;
        if (SameName(line.name, key)) {
            std::string_view t = TrimBlanks(line.raw);
            // Blanks around the old key are dropped: "  Key = 1" becomes "Key=2". Later duplicates
            // stay as they are, as GetString reads the first one.
            std::string spelling(TrimBlanks(t.substr(0, t.find('='))));
            line = MakeLine(spelling + "=" + encoded);
            return;
        }
        insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   MakeLine(key.ToNativePath() + "=" + encoded));
}

void CProfileFile::RemoveKey(const CString& section, const CString& key) {
    int s = FindSection(section);
    if (s < 0)
        return;
    size_t end = SectionEnd(s);
    for (size_t i = s + 1; i < end;) {
        if (m_lines[i].kind == Line::Kind::Key && SameName(m_lines[i].name, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            // The next line has moved into index i, so i stays put and the end shrinks. Stopping
            // at the first match would let a later duplicate show through in GetString.
            --end;
        } else {
            ++i;
        }
    }
}
