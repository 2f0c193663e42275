// One loaded shared library, as plug-ins and the renderer library are loaded: dlopen, dlsym and
// dlclose standing in for Windows' LoadLibrary, GetProcAddress and FreeLibrary.
//
// Only absolute paths are loaded, so no search path or working folder can change which file a
// name means. Symbols resolve immediately (RTLD_NOW) and stay private to the library
// (RTLD_LOCAL). The library stays loaded while the object lives; loading the same file twice
// gives two holds on one mapping, as the system counts them.
//
// Not thread-safe by itself; Symbol may be called from any thread once Open has returned.
#pragma once

#include "platform/String.h"

#include <string>

class CDynamicLibrary {
public:
    CDynamicLibrary() = default;
    ~CDynamicLibrary();
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    // Loads the file; false (and nothing held) when the path is not absolute, the file fails
    // CheckImage or does not load. An object opened before is closed first.
    bool Open(const CString& absolutePath);
    // The address of an exported symbol, or null when the library has none (or is not open).
    void* Symbol(const char* name) const;
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // The loader's message for the last failed Open (empty when none).
    const std::string& LastError() const { return m_error; }

    // Whether the file is a regular file holding a shared library for this machine whose
    // headers and loadable segments lie within the file; false with the reason otherwise.
    static bool CheckImage(const std::string& nativePath, std::string* why);

private:
    void* m_handle = nullptr;
    std::string m_error;
};
