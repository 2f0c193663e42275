// Tag texts from bytes in one of the four tag encodings, and normalisation form C.
#pragma once

#include "platform/String.h"
#include "plugin/PlayerPluginIF.h" // TagEncoding: the codes the plug-ins hand over

#include <cstddef>
#include <string>

// Decodes at most length bytes, up to the first terminator (a zero 16-bit unit in the UTF-16
// encodings, a zero byte otherwise). The length bounds every read: a text needs no terminator,
// and an odd trailing byte of a UTF-16 text is ignored.
std::u16string DecodeTagText(const void* bytes, size_t length, int encoding);
CString DecodeTextToCString(const void* bytes, size_t length, int encoding);

// Composes to normalisation form C; without a normaliser only the kana pairs are composed.
std::u16string NormalizeToNfc(const std::u16string& text);
