// Test helpers for the DSD plug-ins: a loaded .ppi and reading it the way the player's plug-in
// source does (ranges of about one second aligned to the plug-in's frame alignment, FreeBuffer
// after each Decode).
#pragma once

#include "fixtures/DsdFixture.h"
#include "plugin/PlayerPluginIF.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dsdtest {

using Bytes = std::vector<uint8_t>;

class PluginModule {
public:
    explicit PluginModule(const std::string& name); // e.g. "DsfDec"; aborts the test if missing
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool Loaded() const { return m_make && m_release; }
    CPlayerPluginIF* Make() const { return m_make(); }
    void Release(CPlayerPluginIF* p) const { m_release(p); }

private:
    void* m_handle = nullptr;
    PFN_ppi_MakeInstance m_make = nullptr;
    PFN_ppi_ReleaseInstance m_release = nullptr;
};

// An accepted instance, released when the object ends.
class Instance {
public:
    explicit Instance(const PluginModule& module);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    CPlayerPluginIF* operator->() const { return m_p; }
    CPlayerPluginIF* get() const { return m_p; }

private:
    const PluginModule& m_module;
    CPlayerPluginIF* m_p;
};

struct HostRead {
    int openResult = 0;
    int decodeResult = 0; // the first failing Decode's result, else 0
    WAVEFORMATEX format{};
    uint64_t totalFrames = 0;
    uint64_t totalBytes = 0;
    std::vector<uint64_t> chunkFrames; // frames delivered by each Decode
    Bytes data;
};

// The chunk size the player's source uses: about a second, whole 65536-byte granules, whole
// frames, a multiple of the alignment.
uint64_t HostChunkFrames(const WAVEFORMATEX& format, int alignment);

// dsdMode 0 DoP, 1 native. Opens path (or the image, when given), then reads frames
// [start, end] (end clipped to the stream; UINT64_MAX: all) in the host's chunks, starting
// each chunk at a multiple of the alignment.
HostRead ReadLikeHost(CPlayerPluginIF* plugin, int dsdMode, const std::string& path,
                      uint64_t start = 0, uint64_t end = UINT64_MAX, const Bytes* image = nullptr,
                      uint64_t chunkOverride = 0);

// What a host read of the stream must give: each chunk's words (DoP markers restart per chunk).
Bytes ExpectedHost(const dsdfix::DsdStream& stream, int dsdMode, uint64_t start,
                   const std::vector<uint64_t>& chunkFrames);
// Whole frames of the stream in a mode (2 or 4 DSD bytes per channel per frame).
uint64_t StreamFrames(const dsdfix::DsdStream& stream, int dsdMode);

std::string PluginPath(const std::string& name);

// Title and artist as the host asks for them (512-byte buffers with two zero bytes behind).
struct TitleArtist {
    int result;
    std::string title, artist;
    int titleEncoding, artistEncoding;
};
TitleArtist GetTexts(CPlayerPluginIF* p);

} // namespace dsdtest
