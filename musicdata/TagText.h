// Tag texts from bytes in one of the four tag encodings, and normalisation form C.
#pragma once

#include "platform/String.h"

#include <cstddef>
#include <string>

// Tag encodings, numbered as the ID3v2 text-encoding byte.
enum TagEncodingCode : int {
    TAG_ENC_SYSTEM = 0,    // the system code page
    TAG_ENC_UTF16_BOM = 1, // UTF-16 with a byte-order mark
    TAG_ENC_UTF16BE = 2,   // UTF-16 big-endian, no mark
    TAG_ENC_UTF8 = 3,
};

// Decodes at most length bytes, up to the first terminator (a zero 16-bit unit in the UTF-16
// encodings, a zero byte otherwise). The length bounds every read: a text needs no terminator,
// and an odd trailing byte of a UTF-16 text is ignored.
std::u16string DecodeTagText(const void* bytes, size_t length, int encoding);
CString DecodeTextToCString(const void* bytes, size_t length, int encoding);

// Composes to normalisation form C; without a normaliser only the kana pairs are composed.
std::u16string NormalizeToNfc(const std::u16string& text);
