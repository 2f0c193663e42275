// A test override of process-wide state (the system code page, the normaliser, the language,
// the program's folder) that is undone at the end of the scope, also when a failed assertion
// leaves the test early, so that no later test in the same process runs under it.
#pragma once

#include "platform/FileSystem.h"
#include "platform/String.h"
#include "platform/StringTable.h"
#include "platform/TextCodec.h"

#include <functional>
#include <string>
#include <utility>

namespace testing_support {

class ScopedOverride {
public:
    ScopedOverride(const std::function<void()>& apply, std::function<void()> undo)
        : m_undo(std::move(undo)) {
        apply();
    }
    ~ScopedOverride() { m_undo(); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    std::function<void()> m_undo;
};

// The system code page set to codePage; back to the locale's at the end.
inline ScopedOverride ScopedCodePage(int codePage) {
    return ScopedOverride([codePage] { textcodec::SetSystemCodePageForTests(codePage); },
                          [] { textcodec::SetSystemCodePageForTests(0); });
}

// The normaliser made available or not; available again at the end.
inline ScopedOverride ScopedNormalizer(bool available) {
    return ScopedOverride([available] { textcodec::SetNormalizerAvailableForTests(available); },
                          [] { textcodec::SetNormalizerAvailableForTests(true); });
}

// The string tables' language; the locale's again at the end.
inline ScopedOverride ScopedLanguage(const std::string& language) {
    return ScopedOverride([language] { strings::SetLanguageForTests(language); },
                          [] { strings::SetLanguageForTests(""); });
}

// The program's folder; the real one again at the end.
inline ScopedOverride ScopedModuleFolder(const CString& folder) {
    return ScopedOverride([folder] { fs_layer::SetModuleFolderForTests(folder); },
                          [] { fs_layer::SetModuleFolderForTests(CString()); });
}

} // namespace testing_support
