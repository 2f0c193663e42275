// One settings item: its key, its current value and its default. The key and the default are
// fixed when the record is made; only the value changes.
#pragma once

#include "platform/String.h"

template <class T> struct CAppConfigDataItem {
    CAppConfigDataItem(const char16_t* itemKey, T itemDefault)
        : key(itemKey), value(itemDefault), defaultValue(itemDefault) {}

    const CString key;
    T value;
    const T defaultValue;
};
