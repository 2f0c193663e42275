/*
 * Loads a plug-in module, creates instances through its two exported functions and reads a stream
 * in chunks. ReadLikeHost sets the DSD mode before opening, then repeats SetRange, Decode and
 * FreeBuffer, recording the data and the size of each chunk. ExpectedHost takes those sizes to
 * build the bytes to compare with. A PluginModule must outlive its Instances, which keep a
 * reference to it.
 */
#include "plugin/dsd/DsdTestHost.h"

#include "platform/Utf.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace dsdtest {

std::string PluginPath(const std::string& name) {
    return std::string(VELMORA_PLUGIN_DIR) + "/" + name + ".ppi";
}

PluginModule::PluginModule(const std::string& name) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // equally named exports of several modules apart.
    m_handle = ::dlopen(PluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_handle, nullptr) << ::dlerror();
    if (!m_handle)
        return;
    m_make = reinterpret_cast<PFN_ppi_MakeInstance>(::dlsym(m_handle, "ppi_MakeInstance"));
    m_release = reinterpret_cast<PFN_ppi_ReleaseInstance>(::dlsym(m_handle, "ppi_ReleaseInstance"));
}

PluginModule::~PluginModule() {
    if (m_handle)
        ::dlclose(m_handle);
}

Instance::Instance(const PluginModule& module) : m_module(module), m_p(module.Make()) {
    if (m_p)
        m_p->CheckInterface(&PluginInterfaceId);
}

Instance::~Instance() {
    m_module.Release(m_p);
}

uint64_t HostChunkFrames(const WAVEFORMATEX& format, int alignment) {
    const uint64_t granularity = 65536;
    // At 176400 bytes per second q is 2, giving 131072 bytes or 32768 frames of 4 bytes. Rates
    // below one granule still get one.
    uint64_t q = format.nAvgBytesPerSec / granularity;
    uint64_t bytes = q ? granularity * q : granularity;
    uint64_t frames = bytes / format.nBlockAlign;
    uint64_t align = alignment > 0 ? static_cast<uint64_t>(alignment) : 1;
    return frames / align * align;
}

HostRead ReadLikeHost(CPlayerPluginIF* plugin, int dsdMode, const std::string& path, uint64_t start,
                      uint64_t end, const Bytes* image, uint64_t chunkOverride) {
    HostRead r;
    // The result is ignored because there may be no buffer to free.
    plugin->FreeBuffer();
    EXPECT_EQ(plugin->SetDsdMode(dsdMode), 0);
    if (image)
        r.openResult = plugin->OpenMemory(image->data(), static_cast<int>(image->size()));
    else
        r.openResult = plugin->Open(utf::PathFromNative(path).c_str());
    if (r.openResult != 0)
        return r;
    EXPECT_EQ(plugin->GetWaveFormat(&r.format), 0);
    // The host's open fails here too when there is not one whole frame.
    r.openResult = plugin->GetTotalFrames(&r.totalFrames);
    if (r.openResult != 0)
        return r;
    EXPECT_EQ(plugin->GetTotalBytes(&r.totalBytes), 0);
    int align = 0;
    EXPECT_EQ(plugin->GetFrameAlignment(&align), 0);
    uint64_t chunk = chunkOverride ? chunkOverride : HostChunkFrames(r.format, align);
    // end is inclusive, so the last valid value is one less than the total.
    if (end >= r.totalFrames)
        end = r.totalFrames - 1;
    // Rounds down: start 5000 with alignment 4096 reads from 4096, so the data can begin before
    // start.
    uint64_t pos = start / static_cast<uint64_t>(align) * static_cast<uint64_t>(align);
    while (pos <= end) {
        uint64_t last = std::min(pos + chunk - 1, end);
        EXPECT_EQ(plugin->SetRange(pos, last), 0);
        void* data = nullptr;
        int bytes = 0;
        int rc = plugin->Decode(&data, &bytes);
        if (rc != 0) {
            r.decodeResult = rc;
            plugin->FreeBuffer();
            break;
        }
        // Without this stop pos would no longer move and the loop wouldn't end.
        if (bytes == 0) {
            plugin->FreeBuffer();
            break;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        r.data.insert(r.data.end(), p, p + bytes);
        r.chunkFrames.push_back(static_cast<uint64_t>(bytes) / r.format.nBlockAlign);
        EXPECT_EQ(plugin->FreeBuffer(), 0);
        // Advances by what was delivered, so a short Decode leaves no gap.
        pos += static_cast<uint64_t>(bytes) / r.format.nBlockAlign;
    }
    return r;
}

// start must be the position the read really began at, after rounding to the alignment.
Bytes ExpectedHost(const dsdfix::DsdStream& stream, int dsdMode, uint64_t start,
                   const std::vector<uint64_t>& chunkFrames) {
    Bytes out;
    uint64_t pos = start;
    for (uint64_t n : chunkFrames) {
        Bytes part = dsdMode == 0 ? dsdfix::ExpectedDop(stream, pos, n)
                                  : dsdfix::ExpectedNative(stream, pos, n);
        out.insert(out.end(), part.begin(), part.end());
        pos += n;
    }
    return out;
}

uint64_t StreamFrames(const dsdfix::DsdStream& stream, int dsdMode) {
    return stream.BytesPerChannel() / (dsdMode == 0 ? 2 : 4);
}

TitleArtist GetTexts(CPlayerPluginIF* p) {
    // The plug-in is told 512, so the last two bytes stay zero and end the string even if it fills
    // all it was offered.
    std::vector<char> t(514, 0), a(514, 0);
    TitleArtist r{};
    r.result = p->GetTitleArtist(t.data(), 512, &r.titleEncoding, a.data(), 512, &r.artistEncoding);
    r.title = std::string(t.data());
    r.artist = std::string(a.data());
    return r;
}

} // namespace dsdtest
