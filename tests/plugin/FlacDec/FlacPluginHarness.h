// Loads FlacDec.ppi as the player does (dlopen, the two exports by name) and reads an object the
// way the player's plug-in source does: SetRange and Decode in chunks of about one second that
// are whole allocation granules, FreeBuffer after each copy.
#pragma once

#include "platform/Utf.h"
#include "plugin/PlayerPluginIF.h"
#include "support/TestFiles.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace flactest {

using testing_support::Bytes;

constexpr int kEndOfData = -1200; // the player's answer when a range has nothing more

class PluginModule {
public:
    static PluginModule& Get() {
        static PluginModule module;
        return module;
    }
    bool Loaded() const { return m_make && m_release; }
    CPlayerPluginIF* Make() const { return m_make ? m_make() : nullptr; }
    void Release(CPlayerPluginIF* p) const {
        if (m_release)
            m_release(p);
    }
    const std::string& Error() const { return m_error; }

private:
    PluginModule() {
        std::string path = std::string(VELMORA_PLUGIN_DIR) + "/FlacDec.ppi";
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* e = ::dlerror();
            m_error = e ? e : "dlopen failed";
            return;
        }
        m_make = reinterpret_cast<PFN_ppi_MakeInstance>(::dlsym(m_handle, "ppi_MakeInstance"));
        m_release =
            reinterpret_cast<PFN_ppi_ReleaseInstance>(::dlsym(m_handle, "ppi_ReleaseInstance"));
    }
    // The module stays loaded for the process: objects' code lives in it.
    void* m_handle = nullptr;
    PFN_ppi_MakeInstance m_make = nullptr;
    PFN_ppi_ReleaseInstance m_release = nullptr;
    std::string m_error;
};

// One plug-in object, released through the module that made it.
class Instance {
public:
    explicit Instance(bool accept = true) : m_p(PluginModule::Get().Make()) {
        if (m_p && accept)
            m_p->CheckInterface(&PluginInterfaceId);
    }
    ~Instance() { PluginModule::Get().Release(m_p); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    CPlayerPluginIF* operator->() const { return m_p; }
    CPlayerPluginIF* get() const { return m_p; }

    int Open(const std::string& nativePath) {
        std::u16string p = utf::PathFromNative(nativePath);
        return m_p->Open(p.c_str());
    }

private:
    CPlayerPluginIF* m_p;
};

// The player's reading of a plug-in object, in sample frames.
class HostReader {
public:
    explicit HostReader(CPlayerPluginIF* p) : m_p(p) {
        p->GetWaveFormat(&m_format);
        p->GetTotalFrames(&m_total);
    }
    const WAVEFORMATEX& Format() const { return m_format; }
    uint64_t Total() const { return m_total; }

    // Limits reading to [start, end) (end clamped to the total), as a track's range does.
    int SetPlayRange(uint64_t start, uint64_t end) {
        m_rangeEnd = std::min(end, m_total);
        int align = Alignment();
        if (start < m_rangeEnd)
            start -= start % align;
        else
            start = (m_rangeEnd + align - 1) / align * align;
        m_position = start;
        return m_p->SetRange(start, m_rangeEnd);
    }

    // One chunk; 0 with data appended, kEndOfData, or the plug-in's failure code.
    int ReadNext(Bytes& out) {
        const uint32_t granularity = 65536;
        int align = Alignment();
        uint32_t q = m_format.nAvgBytesPerSec / granularity;
        uint64_t bytes = q ? uint64_t{granularity} * q : granularity;
        uint64_t frames = bytes / m_format.nBlockAlign;
        frames -= frames % align;
        uint64_t last = m_position + frames == 0 ? 0 : m_position + frames - 1;
        if (m_total != 0 && last >= m_rangeEnd)
            last = m_rangeEnd ? m_rangeEnd - 1 : 0;
        if (m_position > last)
            return kEndOfData;
        m_p->SetRange(m_position, last);
        void* data = nullptr;
        int n = 0;
        int r = m_p->Decode(&data, &n);
        if (r != 0)
            return r;
        if (n == 0)
            return kEndOfData;
        uint64_t got = static_cast<uint64_t>(n) / m_format.nBlockAlign;
        if (m_total != 0 && got > m_rangeEnd - m_position) {
            got = m_rangeEnd - m_position;
            n = static_cast<int>(got * m_format.nBlockAlign);
        }
        m_position += got;
        const auto* b = static_cast<const uint8_t*>(data);
        out.insert(out.end(), b, b + n);
        ++m_chunks;
        EXPECT_EQ(m_p->FreeBuffer(), 0);
        return 0;
    }

    // Reads until the range ends; returns kEndOfData or the failure that stopped it.
    int ReadAll(Bytes& out, int maxChunks = 100000) {
        for (int i = 0; i < maxChunks; ++i) {
            int r = ReadNext(out);
            if (r != 0)
                return r;
        }
        return 0;
    }

    uint64_t Position() const { return m_position; }
    int Chunks() const { return m_chunks; }

private:
    int Alignment() const {
        int a = 0;
        if (m_p->GetFrameAlignment(&a) != 0 || a == 0)
            a = 1;
        return a;
    }
    CPlayerPluginIF* m_p;
    WAVEFORMATEX m_format{};
    uint64_t m_total = 0;
    uint64_t m_rangeEnd = 0;
    uint64_t m_position = 0;
    int m_chunks = 0;
};

// Compares byte images and names the first differing frame, without dumping megabytes.
inline ::testing::AssertionResult SamePcm(const Bytes& expected, const Bytes& actual,
                                          uint32_t blockAlign) {
    if (expected.size() == actual.size() && expected == actual)
        return ::testing::AssertionSuccess();
    size_t n = std::min(expected.size(), actual.size());
    size_t i = 0;
    while (i < n && expected[i] == actual[i])
        ++i;
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, got " << actual.size()
           << "; first difference at frame " << (i / (blockAlign ? blockAlign : 1));
}

} // namespace flactest
