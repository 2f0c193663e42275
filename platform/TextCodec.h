// Code pages, charset detection and Unicode normalisation over ICU.
#pragma once

#include <string>
#include <string_view>

namespace textcodec {

inline constexpr int CP_ACP = 0;
inline constexpr int CP_THREAD_ACP = 3;
inline constexpr int CP_JAPANESE = 932;
inline constexpr int CP_UTF8 = 65001;

// The "system code page": derived once from the locale (LC_ALL, LC_CTYPE, LANG; Japanese gives
// 932, Western languages 1252, ...). Tests set another; 0 returns to the locale's.
int GetSystemCodePage();
void SetSystemCodePageForTests(int codePage);

// Bytes in a code page to UTF-16, as MultiByteToWideChar does: CP_ACP and CP_THREAD_ACP mean
// the system code page; invalid bytes are replaced. ok (optional) is false when the code page
// has no converter.
std::u16string MultiByteToWide(int codePage, std::string_view bytes, bool* ok = nullptr);
std::string WideToMultiByte(int codePage, std::u16string_view text, bool* ok = nullptr);

// Detects the charset of the bytes and converts them (in place of IMultiLanguage2's detection).
// False when nothing could be detected; out is then untouched.
bool DetectAndConvert(std::string_view bytes, std::u16string* out);

// Normalisation form C (in place of NormalizeString); false when the normaliser is not
// available, which tests can arrange to reach the caller's fallback.
bool NormalizeNfc(std::u16string_view text, std::u16string* out);
void SetNormalizerAvailableForTests(bool available);

} // namespace textcodec
