/*
 * Fills the version block from the constants in version_info, turning each UTF-8 text into a
 * CString once, at construction.
 */
#include "ui/app/AppVersionInfo.h"

#include "platform/Utf.h"
#include "platform/VersionInfo.h"

namespace {
CString Text(const char* utf8) {
    return CString(utf::Utf8ToUtf16(utf8));
}
} // namespace

// The initialisers follow the declaration order of the members, which is the order in which C++
// runs them.
CAppVersionInfo::CAppVersionInfo()
    : translation(version_info::kTranslation),
      FileDescription(Text(version_info::kFileDescription)),
      FileVersion(Text(version_info::kFileVersion)),
      InternalName(Text(version_info::kInternalName)),
      OriginalFilename(Text(version_info::kOriginalFilename)),
      CompanyName(Text(version_info::kCompanyName)), ProductName(Text(version_info::kProductName)),
      LegalCopyright(Text(version_info::kLegalCopyright)) {}
