// Shared pieces of the ALAC plug-in tests: signals, ffmpeg-made fixtures, the loaded plug-in.
#pragma once

#include "fixtures/WavWriter.h"
#include "platform/Utf.h"
#include "plugin/PlayerPluginIF.h"
#include "support/TestFiles.h"

#include <cmath>
#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace alactest {

using testing_support::Bytes;

// Selects what MakePcm produces. Music gives each channel a tone of its own, 220 Hz, 330 Hz and so
// on; Correlated gives the channels the same tone with slight noise on those after the first, so
// that a pair is nearly equal.
enum class Signal { Music, Correlated, Silence, Noise };

// Little-endian PCM of sines with a little noise (so the predictor and the entropy coder both
// work), or digital silence, or full-scale noise (which the encoder stores uncompressed).
inline Bytes MakePcm(uint32_t frames, uint32_t channels, uint32_t bits, Signal kind,
                     uint32_t rate = 44100) {
    const uint32_t bytes = bits / 8;
    Bytes pcm(size_t{frames} * channels * bytes);
    // The noise generator is a xorshift, which would stay at 0 for good if it started there. The
    // fixed start value makes equal arguments give equal PCM.
    uint32_t x = 12345;
    auto noise = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<int32_t>(x);
    };
    // The largest positive sample, 32767 for 16 bits.
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    size_t at = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        double base = 0.45 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 1234.5 * t);
        for (uint32_t c = 0; c < channels; ++c) {
            int64_t v = 0;
            switch (kind) {
            case Signal::Music: {
                double s = 0.5 * std::sin(2 * M_PI * (220 + 110 * c) * t + c) + 0.3 * base;
                // At 16 bits the shift is 24 and the noise spans -128 to 127. It must stay below
                // 32, so bits has to be more than 8 here, and more than 12 for the Correlated
                // case.
                v = std::llround(s * full) + (noise() >> (40 - static_cast<int>(bits)));
                break;
            }
            case Signal::Correlated:
                v = std::llround(base * full) +
                    (c ? (noise() >> (44 - static_cast<int>(bits))) : 0);
                break;
            case Signal::Silence:
                v = 0;
                break;
            case Signal::Noise:
                v = noise() >> (32 - static_cast<int>(bits));
                break;
            }
            // The range is uneven, -32768 to 32767 at 16 bits, so noise on top of the tone cannot
            // wrap round to the other sign.
            int64_t lo = -static_cast<int64_t>(full) - 1, hi = static_cast<int64_t>(full);
            v = v < lo ? lo : (v > hi ? hi : v);
            for (uint32_t b = 0; b < bytes; ++b)
                pcm[at++] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b));
        }
    }
    return pcm;
}

// Writes the PCM as WAV and encodes it with ffmpeg's ALAC encoder; "" when that fails.
inline std::string EncodeM4a(const testing_support::TempDir& dir, const std::string& name,
                             const Bytes& pcm, uint32_t channels, uint32_t rate, uint32_t bits,
                             const std::string& ffmpegArgs, const std::string& inputArgs = "") {
    fixtures::WavSpec spec;
    spec.channels = static_cast<uint16_t>(channels);
    spec.sampleRate = rate;
    spec.bitsPerSample = static_cast<uint16_t>(bits);
    std::string wav = dir.Write(name + ".wav", fixtures::MakeWav(spec, pcm));
    std::string out = dir.path() + "/" + name + ".m4a";
    // inputArgs stand before -i and so apply to the WAV, ffmpegArgs stand after it and apply to
    // the output. Both paths are in single quotes, so a name must not contain one.
    std::string cmd = "ffmpeg -nostdin -v error -y " + inputArgs + " -i '" + wav + "' " +
                      ffmpegArgs + " -c:a alac '" + out + "'";
    return testing_support::RunCommand(cmd) ? out : std::string();
}

// The plug-in module, loaded as the host loads it.
class PluginModule {
public:
    // A failed load does not throw: the handle or the function pointers stay null, and a test has
    // to ask Loaded() before it makes an Instance. RTLD_NOW resolves undefined functions here
    // instead of at their first call.
    PluginModule() {
        std::string path = std::string(VELMORA_PLUGIN_DIR) + "/AlacDec.ppi";
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            make = reinterpret_cast<PFN_ppi_MakeInstance>(dlsym(m_handle, "ppi_MakeInstance"));
            release =
                reinterpret_cast<PFN_ppi_ReleaseInstance>(dlsym(m_handle, "ppi_ReleaseInstance"));
        }
    }
    // Unloads the code that instances run, so each Instance must be gone by then. Declaring the
    // module before its instances gives that order.
    ~PluginModule() {
        if (m_handle)
            dlclose(m_handle);
    }
    // A copy would close the same handle a second time.
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    bool Loaded() const { return m_handle && make && release; }

    PFN_ppi_MakeInstance make = nullptr;
    PFN_ppi_ReleaseInstance release = nullptr;

private:
    void* m_handle = nullptr;
};

// One accepted instance, released at the end of the scope.
class Instance {
public:
    // Calls make without a check, so the module must be loaded. The module is kept by reference
    // and must outlive the instance, whose destructor calls its release function.
    explicit Instance(const PluginModule& module) : m_module(module), m_p(module.make()) {
        if (m_p)
            m_p->CheckInterface(&PluginInterfaceId);
    }
    ~Instance() { m_module.release(m_p); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // Passes the pointer on unchecked; get() lets a test find out first whether an instance was
    // made.
    CPlayerPluginIF* operator->() const { return m_p; }
    CPlayerPluginIF* get() const { return m_p; }
    int Open(const std::string& path) { return m_p->Open(utf::PathFromNative(path).c_str()); }

private:
    const PluginModule& m_module;
    CPlayerPluginIF* m_p;
};

// Reads the whole track as the host does: about one second per range, aligned, each buffer
// copied and given back. Returns false on a failed call.
inline bool DecodeAll(CPlayerPluginIF* p, Bytes& out, int* failure = nullptr) {
    WAVEFORMATEX fmt{};
    uint64_t total = 0;
    int align = 0;
    if (p->GetWaveFormat(&fmt) || p->GetTotalFrames(&total) || p->GetFrameAlignment(&align) ||
        align <= 0 || fmt.nBlockAlign == 0)
        return false;
    // Rounds one second down to a multiple of the alignment, but not below one unit: 44100 with an
    // alignment of 4096 gives 10 * 4096 = 40960 frames.
    uint64_t chunk = std::max<uint64_t>(align, fmt.nSamplesPerSec / align * align);
    for (uint64_t pos = 0; pos < total;) {
        // The end of a range is inclusive. A total of 100000 frames with chunks of 40960 is read
        // as 0 to 40959, 40960 to 81919 and 81920 to 99999.
        uint64_t last = std::min(total, pos + chunk) - 1;
        if (p->SetRange(pos, last) != 0)
            return false;
        void* data = nullptr;
        int bytes = 0;
        int r = p->Decode(&data, &bytes);
        if (r != 0) {
            // Set for a failed Decode only, so a caller can tell it from a failed format query or
            // SetRange, which leave it alone.
            if (failure)
                *failure = r;
            p->FreeBuffer();
            return false;
        }
        // An early end is not a failure: the function still returns true, and the caller sees the
        // shortfall in the size of out.
        if (bytes == 0) {
            p->FreeBuffer();
            break;
        }
        uint64_t frames = std::min<uint64_t>(bytes / fmt.nBlockAlign, total - pos);
        const uint8_t* d = static_cast<const uint8_t*>(data);
        // Appends, so out should be empty at the start. The copy must be made before FreeBuffer
        // takes the data back.
        out.insert(out.end(), d, d + frames * fmt.nBlockAlign);
        p->FreeBuffer();
        pos += frames;
    }
    return true;
}

} // namespace alactest
