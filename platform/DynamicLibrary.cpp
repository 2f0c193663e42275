/*
 * Keeps one dlopen handle and the message of a failed load. Open drops the earlier library before
 * it checks the new path, so a failed Open leaves nothing loaded, and addresses from Symbol must
 * not be used after Close.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

CDynamicLibrary::~CDynamicLibrary() {
    Close();
}

bool CDynamicLibrary::Open(const CString& absolutePath) {
    Close();
    m_error.clear();
    const std::string native = absolutePath.ToNativePath();
    if (native.empty() || native[0] != '/') {
        m_error = "not an absolute path";
        return false;
    }
    m_handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror may return null, which a std::string cannot be assigned from.
        const char* why = ::dlerror();
        m_error = why ? why : "cannot load";
        return false;
    }
    return true;
}

void* CDynamicLibrary::Symbol(const char* name) const {
    if (!m_handle || !name)
        return nullptr;
    return ::dlsym(m_handle, name);
}

void CDynamicLibrary::Close() {
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}
