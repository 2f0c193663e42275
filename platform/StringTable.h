// The program's string tables (English, German, French, Japanese), compiled in.
#pragma once

#include "platform/String.h"

#include <cstdint>
#include <string>

namespace strings {

// Looks up id in the current language's table; false (out untouched) when the id has no
// string there, so callers can keep a default text.
bool LoadString(uint32_t id, CString* out);
// The string, or the empty text when the id has none.
CString Load(uint32_t id);

// The language of the tables: "en", "de", "fr" or "ja". Derived once from the locale
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); any other language reads English.
std::string CurrentLanguage();
void SetLanguageForTests(const std::string& language); // empty: back to the locale's

// For the table checks: every id of one language, and its text.
struct Entry {
    uint32_t id;
    const char16_t* text;
};
const Entry* Table(const std::string& language, size_t* count);

} // namespace strings
