/*
 * Reads a shared library's ELF headers straight from the file and hands it to dlopen only if they
 * fit this process and the file's size, so a bad file ends in a text reason instead of a crash.
 * Open drops the library held before, runs the checks, then loads; Symbol looks names up in the
 * resulting handle. Addresses from Symbol hold only while the library stays loaded, so callers
 * must keep the object alive as long as they use them.
 */
#include "platform/DynamicLibrary.h"

#include "platform/RegularFile.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

// The running program's own ELF header, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

// Subtracting avoids offset + length, which could wrap for huge header values. With size 100,
// offset 90 and length 20, 20 exceeds the remaining 10 and the range is refused.
bool Within(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Loops because pread may deliver fewer bytes than asked; a signal interruption is retried, while
// end of file before length bytes counts as failure.
bool ReadAt(int fd, void* out, size_t length, uint64_t offset) {
    auto* p = static_cast<char*>(out);
    while (length > 0) {
        ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// The loader maps each segment without checking it against the file's size, so a file cut
// short (a half-finished copy) dies with SIGBUS inside dlopen; it is refused here instead.
bool CheckHeaders(int fd, uint64_t size, std::string* why) {
    ElfW(Ehdr) h;
    if (size < sizeof h || !ReadAt(fd, &h, sizeof h, 0)) {
        *why = "too short for an ELF header";
        return false;
    }
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) {
        *why = "not an ELF file";
        return false;
    }
    const ElfW(Ehdr)& self = __ehdr_start;
    // The running program's own header supplies the expected class, byte order and machine, so no
    // per-platform constants are needed.
    if (h.e_ident[EI_CLASS] != self.e_ident[EI_CLASS] ||
        h.e_ident[EI_DATA] != self.e_ident[EI_DATA] || h.e_ident[EI_VERSION] != EV_CURRENT ||
        h.e_version != EV_CURRENT || h.e_machine != self.e_machine) {
        *why = "built for another machine";
        return false;
    }
    if (h.e_type != ET_DYN) {
        *why = "not a shared library";
        return false;
    }
    if (h.e_ehsize < sizeof h || h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum == 0 ||
        h.e_phnum == PN_XNUM ||
        !Within(h.e_phoff, uint64_t{h.e_phnum} * sizeof(ElfW(Phdr)), size)) {
        *why = "program headers outside the file";
        return false;
    }
    if (h.e_shoff != 0) {
        uint64_t count = h.e_shnum;
        ElfW(Shdr) first;
        if (h.e_shentsize != sizeof first || !Within(h.e_shoff, sizeof first, size) ||
            !ReadAt(fd, &first, sizeof first, h.e_shoff)) {
            *why = "section headers outside the file";
            return false;
        }
        // A count of 0 with a table present means the count is in the first entry.
        if (count == 0)
            count = first.sh_size;
        // The count may be a 64-bit value from the file, so the division bounds it before the
        // multiplication could wrap.
        if (count > size / sizeof first || !Within(h.e_shoff, count * sizeof first, size)) {
            *why = "section headers outside the file";
            return false;
        }
    }
    bool loads = false;
    for (uint64_t i = 0; i < h.e_phnum; ++i) {
        ElfW(Phdr) p;
        if (!ReadAt(fd, &p, sizeof p, h.e_phoff + i * sizeof p)) {
            *why = "program headers cannot be read";
            return false;
        }
        if (p.p_type != PT_LOAD)
            continue;
        loads = true;
        // Only p_filesz must fit in the file; a larger p_memsz is normal, the rest being
        // zero-filled memory. Offset 4096 with 8192 bytes fails in a 10000-byte file, where 5904
        // remain.
        if (!Within(p.p_offset, p.p_filesz, size) || p.p_filesz > p.p_memsz) {
            *why = "a segment reaches past the end of the file (cut short?)";
            return false;
        }
    }
    if (!loads) {
        *why = "nothing to load";
        return false;
    }
    return true;
}

} // namespace

bool CDynamicLibrary::CheckImage(const std::string& nativePath, std::string* why) {
    struct stat st {};
    const int fd = OpenRegularFileForReading(nativePath.c_str(), &st);
    if (fd < 0) {
        *why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return false;
    }
    const bool ok = CheckHeaders(fd, static_cast<uint64_t>(st.st_size), why);
    ::close(fd);
    return ok;
}

CDynamicLibrary::~CDynamicLibrary() {
    Close();
}

bool CDynamicLibrary::Open(const CString& absolutePath) {
    // Closing first means a failed Open leaves no library loaded, not the previous one.
    Close();
    m_error.clear();
    const std::string native = absolutePath.ToNativePath();
    if (native.empty() || native[0] != '/') {
        m_error = "not an absolute path";
        return false;
    }
    if (!CheckImage(native, &m_error))
        return false;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // one plug-in's exports from resolving another's references.
    m_handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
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
        // Clearing the handle lets the destructor run after an explicit Close without a second
        // dlclose.
        m_handle = nullptr;
    }
}
