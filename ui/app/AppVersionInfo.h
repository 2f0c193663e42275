#pragma once
// The program's version block: its translation and the seven texts the window shows or the
// settings folder is named after.

#include "platform/String.h"

#include <cstdint>

class CAppVersionInfo {
public:
    CAppVersionInfo();
    virtual ~CAppVersionInfo() = default;

    uint32_t translation = 0; // language in the low 16 bits, code page in the high 16 bits
    CString FileDescription;
    CString FileVersion;
    CString InternalName;
    CString OriginalFilename;
    CString CompanyName;
    CString ProductName;
    CString LegalCopyright;
};
