// A test plug-in whose "audio" is a counter: byte k (k < 8) of sample frame f is byte k of f,
// later bytes are k itself, so any lost, doubled or shifted frame shows. The file it opens is a
// text of key=value lines that sets the format and the faults to show (see Config). Variants
// of the module (name, extensions, answers of the loader's queries) come from compile
// definitions.
#include "platform/Utf.h"
#include "plugin/PlayerPluginIF.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#ifndef CNT_NAME
#define CNT_NAME u"Counter Plugin"
#endif
#ifndef CNT_EXT
#define CNT_EXT u"CNT, CTR"
#endif
#ifndef CNT_VERSION
#define CNT_VERSION u"1.0"
#endif
#ifndef CNT_MULTI
#define CNT_MULTI 1
#endif
#ifndef CNT_MULTI_RESULT
#define CNT_MULTI_RESULT 0
#endif

namespace {

// Raised by the constructor and lowered by the destructor of the plug-in class. It is atomic, so
// instances may come and go on different threads without losing a count.
std::atomic<int> g_liveObjects{0};

// A key missing from the file keeps the default given here, so an empty file describes 100000
// frames of 16-bit stereo. The fields aren't checked against each other: block isn't derived from
// channels and bits.
struct Config {
    uint64_t frames = 100000;
    uint32_t rate = 44100;
    uint32_t block = 4;
    uint32_t channels = 2;
    uint32_t bits = 16;
    int64_t avg = -1; // -1: rate x block
    // SetRange wants a start that is a multiple of this and takes 0 or less as 1, while
    // GetFrameAlignment reports the raw value.
    int align = 1;
    int dsd = 0;
    std::string title, artist;
    // Each is the result code the matching call returns; 0 means the call works normally.
    int failOpen = 0, failTags = 0, failFormat = 0, failFrames = 0, failBytes = 0, failAlign = 0;
    int failDecodeAt = 0;    // the n-th Decode (1-based) fails ...
    int failDecodeCode = -7; // ... with this code
    uint64_t maxRange = 0;   // SetRange refuses longer ranges (0: no limit)
    int strictEnd = 0;       // SetRange refuses an end at or past the last frame
    uint64_t deliver = 0;    // at most this many frames per Decode (0: the whole range)
    uint64_t extra = 0;      // frames delivered beyond the range
    int64_t reportBytes = 0; // when not 0, Decode reports this byte count
    int oddBytes = 0;        // Decode reports one byte more than it has
};

// Collects all lines first and converts afterwards, so the order of keys doesn't matter, the last
// of two equal keys wins and unknown keys are ignored. On false, c may be partly filled.
bool ReadConfig(const std::string& path, Config* c) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::map<std::string, std::string> kv;
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so "title=a=b" gives the title "a=b". Lines without '=' are
        // skipped.
        auto eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Values without a minus sign go through stoull, so a uint64_t field can take its full range.
    // Both branches meet as unsigned 64-bit, and the cast to the field's type brings "-7" back as
    // -7.
    auto num = [&](const char* key, auto* out) {
        auto it = kv.find(key);
        if (it != kv.end())
            *out = static_cast<std::remove_pointer_t<decltype(out)>>(
                it->second.rfind('-', 0) == 0 ? std::stoll(it->second) : std::stoull(it->second));
    };
    try {
        num("frames", &c->frames);
        num("rate", &c->rate);
        num("block", &c->block);
        num("channels", &c->channels);
        num("bits", &c->bits);
        num("avg", &c->avg);
        num("align", &c->align);
        num("dsd", &c->dsd);
        num("fail_open", &c->failOpen);
        num("fail_tags", &c->failTags);
        num("fail_format", &c->failFormat);
        num("fail_frames", &c->failFrames);
        num("fail_bytes", &c->failBytes);
        num("fail_align", &c->failAlign);
        num("fail_decode_at", &c->failDecodeAt);
        num("fail_decode_code", &c->failDecodeCode);
        num("max_range", &c->maxRange);
        num("strict_end", &c->strictEnd);
        num("deliver", &c->deliver);
        num("extra", &c->extra);
        num("report_bytes", &c->reportBytes);
        num("odd_bytes", &c->oddBytes);
    } catch (...) {
        // stoll and stoull throw on an empty, non-numeric or out-of-range value; Open then answers
        // PPI_E_OPEN.
        return false;
    }
    if (kv.count("title"))
        c->title = kv["title"];
    if (kv.count("artist"))
        c->artist = kv["artist"];
    return true;
}

// count is in char16_t units and must cover the terminator: "1.0" needs 4. A buffer that is too
// small stays untouched instead of getting a cut text.
int CopyText(const char16_t* text, char16_t* buffer, int count) {
    const size_t n = std::char_traits<char16_t>::length(text);
    if (!buffer || count < 1 || static_cast<size_t>(count) < n + 1)
        return PPI_E_INVALIDARG;
    std::memcpy(buffer, text, (n + 1) * sizeof(char16_t));
    return PPI_OK;
}

// CheckInterface must accept before the other interface methods do anything but return
// PPI_E_NOT_ACCEPTED. After that Open loads a Config, SetRange sets m_next and m_end, and Decode
// moves m_next through the range. The object owns the one buffer that Decode hands out.
class CCounterPlugin final : public CPlayerPluginIF {
public:
    CCounterPlugin() { ++g_liveObjects; }
    ~CCounterPlugin() override {
        // Holds data if the host didn't call FreeBuffer after the last Decode.
        delete[] m_buffer;
        --g_liveObjects;
    }

    int CheckInterface(const GUID* id) override {
#ifdef CNT_REFUSE
        (void)id;
        m_accepted = false;
#else
        // Compares the whole GUID. A later call with a null or different id takes the acceptance
        // back.
        m_accepted = id && std::memcmp(id, &PluginInterfaceId, sizeof(GUID)) == 0;
#endif
        return m_accepted ? PPI_OK : PPI_E_NOT_ACCEPTED;
    }
    int GetPluginName(char16_t* buffer, int count) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
#ifdef CNT_NAME_FAILS
        (void)buffer, (void)count;
        return PPI_E_FAIL;
#else
        return CopyText(CNT_NAME, buffer, count);
#endif
    }
    int GetExtensions(char16_t* buffer, int count) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
#ifdef CNT_EXT_FAILS
        (void)buffer, (void)count;
        return PPI_E_FAIL;
#else
        return CopyText(CNT_EXT, buffer, count);
#endif
    }
    int GetPluginVersion(char16_t* buffer, int count) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        return CopyText(CNT_VERSION, buffer, count);
    }
    int Open(const char16_t* path) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!path)
            return PPI_E_INVALIDARG;
        // Read into a local first, so a failed Open leaves the earlier file's settings and
        // position as they were.
        Config c;
        if (!ReadConfig(utf::PathToNative(path), &c))
            return PPI_E_OPEN;
        if (c.failOpen)
            return c.failOpen;
        m_c = c;
        m_open = true;
        m_next = m_end = 0;
        return PPI_OK;
    }
    int OpenMemory(const void*, int) override {
        return m_accepted ? PPI_E_FAIL : PPI_E_NOT_ACCEPTED;
    }
    int GetTotalFrames(uint64_t* frames) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!frames || !m_open)
            return PPI_E_INVALIDARG;
        if (m_c.failFrames)
            return m_c.failFrames;
        *frames = m_c.frames;
        return PPI_OK;
    }
    int GetTotalBytes(uint64_t* bytes) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!bytes || !m_open)
            return PPI_E_INVALIDARG;
        if (m_c.failBytes)
            return m_c.failBytes;
        *bytes = m_c.frames * m_c.block;
        return PPI_OK;
    }
    int SetRange(uint64_t start, uint64_t end) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // The range is inclusive at both ends, so start == end asks for one frame.
        if (!m_open || start > end || start % static_cast<uint64_t>(m_c.align > 0 ? m_c.align : 1))
            return PPI_E_INVALIDARG;
        // Frames 0 to 99 count as 100, hence the + 1.
        if (m_c.maxRange && end - start + 1 > m_c.maxRange)
            return PPI_E_INVALIDARG;
        // Without strict_end an end past the last frame is accepted, and Decode clips it.
        if (m_c.strictEnd && end >= m_c.frames)
            return PPI_E_INVALIDARG;
        m_next = start;
        // Kept as one past the end: the range 0 to 99 gives m_end 100.
        m_end = end + 1;
        return PPI_OK;
    }
    int GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist, int artistSize,
                       int* artistEncoding) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!title || !artist || !titleEncoding || !artistEncoding || titleSize < 1 ||
            artistSize < 1)
            return PPI_E_INVALIDARG;
        if (m_c.failTags)
            return m_c.failTags;
        // Both sizes include the terminator, and both texts are checked before either is copied,
        // so a failure writes nothing.
        if (m_c.title.size() + 1 > static_cast<size_t>(titleSize) ||
            m_c.artist.size() + 1 > static_cast<size_t>(artistSize))
            return PPI_E_FAIL;
        std::memcpy(title, m_c.title.c_str(), m_c.title.size() + 1);
        std::memcpy(artist, m_c.artist.c_str(), m_c.artist.size() + 1);
        *titleEncoding = *artistEncoding = 3;
        return PPI_OK;
    }
    int GetWaveFormat(WAVEFORMATEX* f) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!f || !m_open)
            return PPI_E_INVALIDARG;
        if (m_c.failFormat)
            return m_c.failFormat;
        *f = WAVEFORMATEX{};
        f->wFormatTag = 1;
        f->nChannels = static_cast<uint16_t>(m_c.channels);
        f->nSamplesPerSec = m_c.rate;
        f->nBlockAlign = static_cast<uint16_t>(m_c.block);
        f->wBitsPerSample = static_cast<uint16_t>(m_c.bits);
        // With the defaults 44100 x 4 = 176400. An avg of 0 is reported as it is; only a negative
        // one selects the computed rate.
        f->nAvgBytesPerSec = m_c.avg >= 0 ? static_cast<uint32_t>(m_c.avg) : m_c.rate * m_c.block;
        return PPI_OK;
    }
    int Decode(void** data, int* bytes) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!data || !bytes || !m_open)
            return PPI_E_INVALIDARG;
        // Counted before the check, so fail_decode_at=1 hits the first call. Open doesn't reset
        // the count. A failing call keeps the old buffer and position.
        ++m_decodes;
        if (m_c.failDecodeAt && m_decodes == m_c.failDecodeAt)
            return m_c.failDecodeCode;
        // Data from the previous Decode becomes invalid here, even without FreeBuffer.
        delete[] m_buffer;
        m_buffer = nullptr;
        // extra can pass the end of the range but not the end of the stream: with 100 frames,
        // range 90 to 97 and extra 5, end is 100.
        uint64_t end = std::min(m_end + m_c.extra, m_c.frames);
        // With deliver=300 the range 0 to 999 comes as 300, 300, 300 and 100 frames, then as
        // nothing.
        if (m_c.deliver && end > m_next + m_c.deliver)
            end = m_next + m_c.deliver;
        // Guards the unsigned subtraction when the range starts past the last frame.
        const uint64_t n = end > m_next ? end - m_next : 0;
        *data = nullptr;
        *bytes = 0;
        // A used-up range is success with a null pointer and 0 bytes.
        if (n == 0)
            return PPI_OK;
        const size_t size = static_cast<size_t>(n * m_c.block);
        m_buffer = new unsigned char[size];
        for (uint64_t f = 0; f < n; ++f)
            for (uint32_t k = 0; k < m_c.block; ++k)
                m_buffer[f * m_c.block + k] = PatternByte(m_next + f, k);
        // Advances by the frames really produced; the false byte counts below change only what is
        // reported.
        m_next = end;
        *data = m_buffer;
        *bytes = static_cast<int>(size);
        if (m_c.reportBytes)
            *bytes = static_cast<int>(m_c.reportBytes);
        else if (m_c.oddBytes)
            *bytes += 1;
        return PPI_OK;
    }
    int FreeBuffer() override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // Also the answer to a second call in a row or after an empty Decode.
        if (!m_buffer)
            return PPI_E_FAIL;
        delete[] m_buffer;
        m_buffer = nullptr;
        return PPI_OK;
    }
    int IsMultiInstance(int* out) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = CNT_MULTI;
        // The flag is written even when the configured result is an error.
        return CNT_MULTI_RESULT;
    }
    int GetFrameAlignment(int* out) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        if (m_c.failAlign)
            return m_c.failAlign;
        *out = m_c.align;
        return PPI_OK;
    }
    int IsDsd(int* out) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = m_c.dsd;
        return PPI_OK;
    }
    int SetDsdMode(int mode) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // Only validates: the mode isn't stored and Decode doesn't depend on it. Needs an opened
        // file with dsd set.
        if (!m_c.dsd || (mode != 0 && mode != 1))
            return PPI_E_INVALIDARG;
        return PPI_OK;
    }
    // The map stays owned by this object, so the pointer is good only while the instance lives.
    int GetTagMap(void** out) override {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = &m_tags;
        return PPI_OK;
    }

    // Frame 258 (0x0102) starts with bytes 2, 1, 0, 0. The k < 8 test also keeps the shift below
    // 64, beyond which it would be undefined.
    static unsigned char PatternByte(uint64_t frame, uint32_t k) {
        return static_cast<unsigned char>(k < 8 ? frame >> (8 * k) : k);
    }

private:
    bool m_accepted = false;
    bool m_open = false;
    Config m_c;
    uint64_t m_next = 0; // next frame Decode delivers
    uint64_t m_end = 0;  // just after the range
    int m_decodes = 0;
    unsigned char* m_buffer = nullptr;
    TagMap m_tags;
};

} // namespace

PPI_EXPORT CPlayerPluginIF* ppi_MakeInstance() {
#ifdef CNT_MAKE_NULL
    return nullptr;
#else
    // The caller owns the object and hands it back through ppi_ReleaseInstance.
    return new CCounterPlugin;
#endif
}

#ifndef CNT_NO_RELEASE
PPI_EXPORT void ppi_ReleaseInstance(CPlayerPluginIF* instance) {
    // Deleting inside the module that allocated the object keeps new and delete on the same heap;
    // null is harmless.
    delete instance;
}
#endif

// Objects of this module alive now; tests read it to see that every object was destroyed here.
PPI_EXPORT int counter_LiveObjects() {
    return g_liveObjects.load();
}
