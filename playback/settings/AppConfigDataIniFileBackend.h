// The settings backend of the program: Base's exchange pointed at one ini file ("config.ini"
// in the settings folder) for the length of each exchange.
//
// Load reads the file; a missing, unreadable or damaged file gives every item it cannot
// supply its default (a missing file counts as success). Save reads the file again, writes
// the items into it and replaces it whole (write-temporary-then-rename), so keys, sections and
// lines that are not ours are kept; it refuses (false, the file untouched) when the file
// exists but cannot be read whole, or is marked read-only, since rewriting it would lose what
// it holds or what its owner meant. A failed write leaves the old file as it was.
//
// Threads: the user-interface thread only. Blocks on the disk.
#pragma once

#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "platform/String.h"

#include <exception>
#include <sys/stat.h>
#include <utility>

template <class Base> class CAppConfigDataIniFileBackend : public Base {
public:
    explicit CAppConfigDataIniFileBackend(CString iniPath) : m_iniPath(std::move(iniPath)) {}

    const CString& GetIniPath() const { return m_iniPath; }

    bool Exchange(CAppConfigDataBase* config, bool save) override {
        bool ok = false;
        try {
            CProfileFile profile;
            const auto read = profile.ReadFile(m_iniPath);
            if (save && (read == CProfileFile::ReadResult::Failed || IsMarkedReadOnly()))
                return false;
            this->SetProfile(&profile);
            ok = Base::Exchange(config, save);
            this->SetProfile(nullptr);
            if (save)
                ok = ok && profile.WriteFile(m_iniPath);
            else
                ok = ok && read != CProfileFile::ReadResult::Failed;
        } catch (const std::exception&) {
            // Out of memory in the middle: the record may be partly loaded, the file is whole.
            this->SetProfile(nullptr);
            ok = false;
        }
        return ok;
    }

private:
    // No write permission for anyone: the owner made it read-only (root could still write it).
    bool IsMarkedReadOnly() const {
        struct stat st {};
        return ::stat(m_iniPath.ToNativePath().c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    }

    const CString m_iniPath;
};

// The path of "config.ini" in the settings folder (made, 0700, when missing); empty when there
// is no settings folder, and then the program runs on its defaults and stores nothing.
inline CString DefaultConfigIniPath() {
    CString folder = fs_layer::GetSettingsFolder(true);
    if (folder.IsEmpty() || !fs_layer::IsDirectory(folder))
        return CString();
    return folder + u"/config.ini";
}
