/*
 * Looks a text up by id and gives the caller's fallback when the lookup fails.
 */
#include "ui/controls/UiText.h"

#include "platform/StringTable.h"

QString UiString(uint32_t id, const QString& fallback) {
    CString text;
    if (!strings::LoadString(id, &text))
        return fallback;
    return ToQString(text);
}
