// The private profile ("ini") file behind the settings: sections of key=value lines, read and
// written whole. Section and key names compare without regard to case; texts are UTF-8, with
// bytes that are not UTF-8 kept as they are (the lossless path mapping of Utf.h), so a value
// read and written again is unchanged. Every line that is not one of ours (comments, unknown
// keys and sections, lines that make no sense) is kept as it was, in its place.
//
// Value texts: surrounding blanks are dropped on reading; a value that begins and ends with a
// double quote loses the quotes, and inside them \\, \", \n and \r stand for themselves. The
// writer quotes only what would not survive otherwise (blanks at an end, line breaks, outer
// quotes), so the usual values are written as plain text.
//
// Threads: an object belongs to whoever made it; no lock. Nothing here keeps state between
// objects.
#pragma once

#include "platform/String.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CProfileFile {
public:
    // A larger file is not read (and so never rewritten).
    static constexpr size_t kMaxFileBytes = 4u << 20;

    enum class ReadResult { Read, Missing, Failed };

    // Replaces the content with the file's: Read, Missing (no such file: the content is then
    // empty) or Failed (not a regular file, unreadable, larger than kMaxFileBytes: empty too).
    // Blocks on the disk.
    ReadResult ReadFile(const CString& path);
    // Replaces the file whole (fs_layer::WriteFileAtomically): on false the old file is as it
    // was. Blocks on the disk.
    bool WriteFile(const CString& path) const;

    // Any bytes; never fails. A UTF-8 byte-order mark is kept for writing.
    void Parse(std::string_view bytes);
    std::string Serialize() const;

    // The value of the first key of that name in the first section of that name; false when
    // there is none (out untouched).
    bool GetString(const CString& section, const CString& key, CString* out) const;
    // Replaces the value of that key (keeping the key's spelling in the file), or adds the key
    // at the end of its section, or the section at the end of the file.
    void WriteString(const CString& section, const CString& key, const CString& value);
    // Removes every key of that name from the first section of that name.
    void RemoveKey(const CString& section, const CString& key);

private:
    struct Line {
        enum class Kind { Other, Section, Key };
        Kind kind = Kind::Other;
        std::string raw; // the line as read or made, without its line end
        CString name;    // the section's or the key's name
    };

    // The index of the first section line of that name, or -1.
    int FindSection(const CString& section) const;
    // The end of the section that starts at line index begin (the next section line or the end).
    size_t SectionEnd(size_t begin) const;
    static Line MakeLine(std::string raw);

    bool m_bom = false;
    std::vector<Line> m_lines;
};
