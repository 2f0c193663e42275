#pragma once
// Texts between the program's UTF-16 strings and Qt, and the string tables' texts for widgets.

#include "platform/String.h"

#include <QString>

#include <cstdint>

inline QString ToQString(const CString& text) {
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

inline CString FromQString(const QString& text) {
    return CString(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<size_t>(text.size())));
}

// The table's text for id, or fallback when the current language has none.
QString UiString(uint32_t id, const QString& fallback = QString());
