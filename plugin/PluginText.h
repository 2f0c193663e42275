// The plug-ins' answer to the name, extension and version queries. Header-only.
#pragma once

#include "plugin/PlayerPluginIF.h"

#include <algorithm>
#include <string_view>

// Copies text with its terminating zero; PPI_E_INVALIDARG for a null buffer, a count below 1 or
// a count too small for the text (counts include the zero).
inline int CopyPluginText(char16_t* buffer, int count, std::u16string_view text) {
    if (!buffer || count < 1 || static_cast<size_t>(count) < text.size() + 1)
        return PPI_E_INVALIDARG;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return PPI_OK;
}
