/*
 * Decodes FLAC files to PCM through libFLAC for the plug-in interface. Open reads a file's
 * metadata with a throwaway probe decoder, then gives a second handle on the same file to the
 * object's lasting decoder. SetRange places that decoder, going on or seeking, and Decode gathers
 * whole blocks into an output buffer the object owns. Seek failures, damage and ranges past the
 * end are kept as flags by SetRange and Decode and turned into results by the next Decode. Until
 * CheckInterface has accepted the interface id, the other plug-in calls are refused.
 */
#include "plugin/FlacDec/FlacDec.h"

#include "platform/Mutex.h"
#include "platform/RegularFile.h"
#include "platform/SingleLock.h"
#include "platform/Utf.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginText.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by all instances. It covers construction of the decoder and changes of the output buffer,
// not file reading or decoding. AllocateOutput holds it while calling FreeOutputBuffer, which
// takes it again, so it must allow nested locking by one thread.
CMutex g_flacPluginMutex;

// 64 GiB, exclusive: a file of exactly 68,719,476,736 bytes is already refused.
constexpr uint64_t kMaxFileSize = 64ull << 30;

// Regular files only: a FIFO or a device named by a playlist must not block or be read.
FILE* OpenRegularFile(const std::string& path) {
    int fd = OpenRegularFileForReading(path.c_str());
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // is still ours and would leak without the close.
    FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

// After a failed init the file is the caller's, unless the decoder got far enough to hold it
// (then finishing the decoder closes it).
void ReleaseAfterFailedInit(OurDecoder& decoder, FILE* file) {
    if (decoder.get_state() == FLAC__STREAM_DECODER_UNINITIALIZED)
        std::fclose(file);
    else
        decoder.finish();
}

// The length is clamped so that it never points past the copied array, whatever the source claims.
void CopyTag(FlacTagText& to, const FlacTagText& from) {
    std::memcpy(to.bytes, from.bytes, sizeof to.bytes);
    to.length = std::min(from.length, FlacTagText::kCapacity);
}

} // namespace

CMutex& FlacPluginMutex() {
    return g_flacPluginMutex;
}

// Both the callback and the output pointer refer into this object, so it must stay at one address
// for as long as the decoder lives.
CFlacDec::CFlacDec() {
    CSingleLock lock(&FlacPluginMutex(), true);
    m_decoder = std::make_unique<OurDecoder>(
        [this](const OurDecoder& d) { return OnStreamInfo(d); }, &m_output);
}

CFlacDec::~CFlacDec() {
    FreeOutputBuffer();
    // Finishing the decoder closes the file it was initialised with.
    m_decoder.reset();
}

bool CFlacDec::IsUsable() const {
    return m_decoder && m_decoder->is_valid();
}

// A later call with another id, or with null, withdraws the acceptance again. Relaxed order is
// enough because the flag publishes no other data.
int CFlacDec::CheckInterface(const GUID* interfaceId) {
    return GuardSlot([&]() -> int {
        bool ok = interfaceId && IsEqualGUID(*interfaceId, PluginInterfaceId);
        m_accepted.store(ok, std::memory_order_relaxed);
        return ok ? PPI_OK : PPI_E_NOT_ACCEPTED;
    });
}

int CFlacDec::GetPluginName(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        return CopyPluginText(buffer, count, u"FLAC Plugin");
    });
}

int CFlacDec::GetExtensions(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        return CopyPluginText(buffer, count, u"FLAC");
    });
}

int CFlacDec::GetPluginVersion(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        return CopyPluginText(buffer, count, u"1.0.9");
    });
}

int CFlacDec::CheckFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return PPI_E_OPEN;
    if (static_cast<uint64_t>(st.st_size) >= kMaxFileSize)
        return PPI_E_TOO_LARGE;
    return PPI_OK;
}

// Fills the stream values, tag texts and tag map that the getters report. m_probed stays false
// unless every check passes.
int CFlacDec::ProbeMetadata() {
    m_probed = false;
    bool ok = false;
    {
        // The probe has no output to write to, but its stream info still reaches OnStreamInfo,
        // which sets m_bufferSize and allocates the buffer the lasting decoder will use.
        OurDecoder probe([this](const OurDecoder& d) { return OnStreamInfo(d); }, nullptr);
        if (!probe.is_valid())
            return PPI_E_OPEN;
        // libFLAC reports only STREAMINFO by default and takes this setting only before init;
        // without it the tag blocks would never be delivered.
        probe.set_metadata_respond_all();
        FILE* file = OpenRegularFile(utf::PathToNative(m_path));
        if (!file)
            return PPI_E_OPEN;
        if (probe.init(file) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            ReleaseAfterFailedInit(probe, file);
            return PPI_E_OPEN;
        }
        ok = probe.process_until_end_of_metadata() && probe.haveStreamInfo;
        m_totalSamples = probe.totalSamples;
        m_sampleRate = probe.sampleRate;
        m_channels = probe.channels;
        m_bitsPerSample = probe.bitsPerSample;
        m_maxBlockSize = probe.maxBlockSize;
        CopyTag(m_title, probe.title);
        CopyTag(m_artist, probe.artist);
        CopyTag(m_album, probe.album);
        CopyTag(m_track, probe.track);
        // Must follow the four copies, since the map is built from the member texts and not from
        // the probe.
        BuildTagMap();
        // the probe's end closes the file
    }
    // A depth under 8 bits or a block size of 0 leaves nothing to size the output by.
    if (!ok || !OurDecoder::IsServable(m_sampleRate, m_channels, m_bitsPerSample, m_maxBlockSize))
        return PPI_E_OPEN;
    // From here on OnStreamInfo holds the lasting decoder to these values.
    m_probed = true;
    return PPI_OK;
}

int CFlacDec::Open(const char16_t* path) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!path)
            return PPI_E_INVALIDARG;
        // The check and the probe read the file: no lock, so another object's open or decode never
        // waits behind this one's disk.
        m_path = path;
        int r = CheckFileSize(utf::PathToNative(m_path));
        if (r != PPI_OK)
            return r;
        r = ProbeMetadata();
        if (r != PPI_OK)
            return r;
        // The probe closed its own handle, so the lasting decoder starts on a fresh one at the
        // beginning of the file.
        FILE* file = OpenRegularFile(utf::PathToNative(m_path));
        if (!file)
            return PPI_E_INVALIDARG;
        // libFLAC's MD5 check changes no sample and its outcome would only be a flag nobody
        // reads, so it is left off: it is a third of the decoder's cost at high rates.
        m_decoder->set_md5_checking(false);
        if (m_decoder->init(file) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            // An instance already opened keeps its decoder; this file is not taken.
            if (m_decoder->get_state() == FLAC__STREAM_DECODER_UNINITIALIZED || m_decodingFile)
                std::fclose(file);
            else
                m_decoder->finish();
            return PPI_E_INVALIDARG;
        }
        // Serves as the mark that a stream is open. The decoder owns the file and closes it, so it
        // must not be closed through this pointer.
        m_decodingFile = file;
        m_output.position = 0;
        m_output.positionKnown = true;
        m_rangeFailed = false;
        m_pastEnd = false;
        return PPI_OK;
    });
}

int CFlacDec::OpenMemory(const void* image, int size) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!image || size <= 0)
            return PPI_E_INVALIDARG;
        return PPI_OK;
    });
}

// Counts the delivered sample width, not the file's: 2 channels at 24 output bits make 2 * 3 = 6
// bytes.
uint32_t CFlacDec::BytesPerFrame() const {
    return m_channels * (OurDecoder::OutputBits(m_bitsPerSample) / 8);
}

// 0 means that the file does not state its length; SetRange and Decode then skip their checks
// against the end.
int CFlacDec::GetTotalFrames(uint64_t* frames) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!frames)
            return PPI_E_INVALIDARG;
        *frames = m_totalSamples;
        return PPI_OK;
    });
}

// The cast comes before the multiplication so that the product is formed in 64 bits; long files
// pass 4 GiB of PCM.
int CFlacDec::GetTotalBytes(uint64_t* bytes) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!bytes)
            return PPI_E_INVALIDARG;
        *bytes = static_cast<uint64_t>(BytesPerFrame()) * m_totalSamples;
        return PPI_OK;
    });
}

// A seek that fails still returns PPI_OK here; the failure is kept in m_rangeFailed and the next
// Decode reports it. Before a file is open the range is merely stored.
int CFlacDec::SetRange(uint64_t start, uint64_t end) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        m_rangeStart = start;
        m_rangeEnd = end;
        if (!m_decodingFile)
            return PPI_OK;
        // Going on where the last decode stopped needs no seek.
        if (start != 0 && !m_rangeFailed && !m_pastEnd && m_output.positionKnown &&
            start == m_output.position)
            return PPI_OK;
        // Seeking to the place where the last decode met damage would only meet it again, so the
        // range fails at once. A range starting anywhere else forgets the damage and tries a seek.
        if (m_damaged && start == m_damagedAt) {
            m_rangeFailed = true;
            return PPI_OK;
        }
        m_damaged = false;
        m_rangeFailed = false;
        m_pastEnd = false;
        m_output.bytes = 0;
        m_output.streamError = false;
        // With 441000 frames in total, a start of 441000 is past the end and makes Decode succeed
        // with 0 bytes, while 440999 still seeks.
        if (m_totalSamples != 0 && start >= m_totalSamples) {
            m_pastEnd = true;
            m_output.position = start;
            m_output.positionKnown = true;
            return PPI_OK;
        }
        // libFLAC leaves these two states only through a flush or reset; without it the seek below
        // would be refused.
        auto state = m_decoder->get_state();
        if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED)
            m_decoder->flush();
        // On the first range after Open the metadata is still unread, and reading it runs
        // OnStreamInfo against the probed values. Later calls are already past it and return at
        // once.
        m_decoder->process_until_end_of_metadata();
        // libFLAC delivers the start of the target frame from inside the seek: it needs a buffer.
        if (!m_output.data && m_bufferSize != 0)
            AllocateOutput(m_bufferSize);
        // Set before the seek, because samples arrive during it. With blocks of 4096 and a start
        // of 5000, the seek itself delivers frames 5000 to 8191, which is 3192 frames, and
        // DecodeChunk goes on from 8192.
        m_output.bytes = 0;
        m_output.position = start;
        m_output.positionKnown = true;
        if (!m_decoder->seek_absolute(start)) {
            // Left in its seek-error state the decoder would refuse every later range.
            m_decoder->flush();
            m_rangeFailed = true;
            m_output.bytes = 0;
            m_output.positionKnown = false;
        }
        // An error flagged during the seek must not stop the coming decode; a failed seek is
        // carried by m_rangeFailed instead.
        m_output.streamError = false;
        return PPI_OK;
    });
}

int CFlacDec::GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist,
                             int artistSize, int* artistEncoding) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!title || !titleEncoding || !artist || !artistEncoding || titleSize <= 0 ||
            artistSize <= 0)
            return PPI_E_INVALIDARG;
        // Zeroing the whole buffer first leaves a terminated text in every case; a size of 1 has
        // room for the terminator alone.
        auto put = [](char* buffer, int size, const FlacTagText& text) {
            std::memset(buffer, 0, static_cast<size_t>(size));
            if (size == 1)
                return;
            CopyUtf8Bounded(buffer, static_cast<uint32_t>(size), text.bytes, text.length);
        };
        put(title, titleSize, m_title);
        put(artist, artistSize, m_artist);
        *titleEncoding = TAG_ENCODING_UTF8;
        *artistEncoding = TAG_ENCODING_UTF8;
        return PPI_OK;
    });
}

int CFlacDec::GetWaveFormat(WAVEFORMATEX* format) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!format)
            return PPI_E_INVALIDARG;
        uint32_t bits = m_bitsPerSample ? OurDecoder::OutputBits(m_bitsPerSample) : 0;
        format->wFormatTag = WAVE_FORMAT_PCM;
        format->nChannels = static_cast<uint16_t>(m_channels);
        format->nSamplesPerSec = m_sampleRate;
        format->wBitsPerSample = static_cast<uint16_t>(bits);
        format->nBlockAlign = static_cast<uint16_t>(BytesPerFrame());
        // Reads nBlockAlign, so it must come after it: 6 bytes a frame at 44100 Hz give 264600.
        format->nAvgBytesPerSec = format->nBlockAlign * m_sampleRate;
        format->cbSize = 18;
        return PPI_OK;
    });
}

// Appends blocks behind whatever the seek already delivered. The range end is inclusive: at
// position 8192 with blocks of 4096, an end of 12287 still admits the block and 12286 does not.
// The first pass skips that test, so a range shorter than a block still yields data.
int CFlacDec::DecodeChunk() {
    if (!m_decodingFile)
        return PPI_E_INVALIDARG;
    const uint64_t blockBytes = static_cast<uint64_t>(m_maxBlockSize) * BytesPerFrame();
    // One second rounded up to whole blocks, then doubled. At 44100 Hz and 4096 frames, 48195 /
    // 4096 gives 11, so at most 22 blocks, about two seconds. The probe has refused a block size
    // of 0, which would divide by zero.
    const uint64_t calls = 2 * ((m_sampleRate + m_maxBlockSize - 1) / m_maxBlockSize);
    bool ok = true;
    for (uint64_t i = 0; i < calls; ++i) {
        // The size of the next block is unknown until it is decoded, so room for the largest one
        // is required.
        if (m_output.capacity - m_output.bytes < blockBytes)
            break;
        // A frame that would run past the range is left for the next range: the host reads
        // the range only, and starting the next one inside a decoded frame meant a seek back
        // and a second decode of the rest.
        if (i > 0 && m_output.positionKnown && m_output.position + m_maxBlockSize - 1 > m_rangeEnd)
            break;
        ok = m_decoder->process_single();
        if (!ok || m_output.streamError ||
            m_decoder->get_state() == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
    }
    return ok ? PPI_OK : PPI_E_FAIL;
}

// Data with PPI_OK is sound, 0 bytes with PPI_OK is the end, and PPI_E_DECODE means damage or a
// failed seek. The host calls FreeBuffer between two Decodes: that sets the byte count back to 0,
// while without it, or a seeking SetRange, new frames are appended behind those already handed
// out.
int CFlacDec::Decode(void** data, int* bytes) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!data || !bytes || !m_decodingFile)
            return PPI_E_INVALIDARG;
        // The decode loop reads the file and runs unlocked; the buffer changes lock for themselves.
        *data = nullptr;
        *bytes = 0;
        if (m_rangeFailed)
            return PPI_E_DECODE;
        if (m_pastEnd) {
            FreeOutputBuffer();
            return PPI_OK;
        }
        // Out of memory is no end of the stream.
        if (!m_output.data && (m_bufferSize == 0 || AllocateOutput(m_bufferSize) != PPI_OK))
            return PPI_E_OUTOFMEMORY;
        int result = DecodeChunk();
        if (m_output.streamError) {
            // Deliver the frames before the damage; the range ends there.
            m_output.streamError = false;
            // Cuts off whatever was written after the error. If 24576 bytes are in the buffer and
            // the error came at 16384, only the first 16384 are delivered.
            m_output.bytes = m_output.errorBytes;
            // The decoder now stands somewhere behind the damage, so the next range has to seek
            // instead of going on.
            m_output.positionKnown = false;
            m_rangeFailed = true;
            m_damaged = true;
            m_damagedAt = m_output.errorPosition;
            if (m_output.bytes == 0) {
                FreeOutputBuffer();
                return PPI_E_DECODE;
            }
            // A frame refused for a change of format aborts libFLAC; what came before it is good.
            result = PPI_OK;
        }
        if (m_output.bytes == 0) {
            FreeOutputBuffer();
            // Ending short of the stated length means the file lost its tail.
            if (result == PPI_OK && m_totalSamples != 0 &&
                (!m_output.positionKnown || m_output.position < m_totalSamples))
                result = PPI_E_DECODE;
            return result;
        }
        *bytes = static_cast<int>(m_output.bytes);
        *data = m_output.data;
        return result;
    });
}

// Ends the life of the pointer Decode handed out. A second call in a row finds no buffer and
// fails; the next Decode allocates a new one.
int CFlacDec::FreeBuffer() {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!m_output.data)
            return PPI_E_FAIL;
        FreeOutputBuffer();
        return PPI_OK;
    });
}

// Each object has its own decoder, file handle and buffer, and shares only the briefly held mutex.
int CFlacDec::IsMultiInstance(int* out) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 1;
        return PPI_OK;
    });
}

// Ranges may start at any frame, because libFLAC seeks to the exact sample and not to a block
// boundary.
int CFlacDec::GetFrameAlignment(int* out) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 1;
        return PPI_OK;
    });
}

int CFlacDec::IsDsd(int* out) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 0;
        return PPI_OK;
    });
}

int CFlacDec::SetDsdMode(int) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        return PPI_E_INVALIDARG;
    });
}

// Hands out the live map, which stays the object's; another Open rebuilds it in place.
int CFlacDec::GetTagMap(void** out) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = &m_tagMap;
        return PPI_OK;
    });
}

// Frees the current buffer first, so a pointer handed out earlier is dead even when the allocation
// fails; the caller then receives null.
int CFlacDec::AllocBuffer(void** out, int size) {
    return GuardSlot([&]() -> int {
        if (!Accepted())
            return PPI_E_NOT_ACCEPTED;
        if (!out || size < 1)
            return PPI_E_INVALIDARG;
        int r = AllocateOutput(static_cast<uint32_t>(size));
        *out = m_output.data;
        return r;
    });
}

// Called for the probe and for the lasting decoder, but only the latter is compared, since the
// probe is what supplies the values.
bool CFlacDec::OnStreamInfo(const OurDecoder& decoder) {
    // The persistent decoder must find the stream the probe described to the host.
    if (&decoder == m_decoder.get() && m_probed &&
        (decoder.totalSamples != m_totalSamples || decoder.sampleRate != m_sampleRate ||
         decoder.channels != m_channels || decoder.bitsPerSample != m_bitsPerSample ||
         decoder.maxBlockSize != m_maxBlockSize))
        return false;
    uint32_t capacity = BufferCapacity(decoder.sampleRate, decoder.channels, decoder.bitsPerSample,
                                       decoder.maxBlockSize);
    if (capacity == 0)
        return false;
    m_bufferSize = capacity;
    // A buffer of the right size is kept, so the one made during the probe serves the lasting
    // decoder. A failed allocation is not reported here: data stays null and Decode tries again.
    if (!m_output.data || m_output.capacity != capacity)
        AllocateOutput(capacity);
    m_output.bytes = 0;
    return true;
}

void CFlacDec::BuildTagMap() {
    m_tagMap.clear();
    struct Item {
        const FlacTagText* text;
        const char* key;
        const char* encKey;
    };
    const Item items[] = {{&m_title, "Title", "encTitle"},
                          {&m_artist, "Artist", "encArtist"},
                          {&m_album, "Album", "encAlbum"},
                          {&m_track, "Track", "encTrack"}};
    // An absent tag gets neither key, so a reader can tell it from the map alone.
    for (const Item& it : items) {
        if (it.text->bytes[0] == 0)
            continue;
        // The length is bounded by the array, since a text that fills it need not end in a zero.
        m_tagMap[it.key] =
            std::string(it.text->bytes, ::strnlen(it.text->bytes, sizeof it.text->bytes));
        m_tagMap[it.encKey] = "ENC_UTF-8";
    }
}

// Pointer, capacity and count are cleared together so that the decoder's output never refers to
// freed memory. The position is left alone, which lets the next range go on without a seek after
// the host has freed the buffer.
void CFlacDec::FreeOutputBuffer() {
    CSingleLock lock(&FlacPluginMutex(), true);
    m_buffer.reset();
    m_output.data = nullptr;
    m_output.capacity = 0;
    m_output.bytes = 0;
}

// Freeing before allocating keeps two large buffers from existing at once. After a failure the
// output is empty, with null data and capacity 0, and the nothrow form turns lack of memory into a
// result code.
int CFlacDec::AllocateOutput(uint32_t size) {
    CSingleLock lock(&FlacPluginMutex(), true);
    FreeOutputBuffer();
    m_buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!m_buffer)
        return PPI_E_OUTOFMEMORY;
    m_output.data = m_buffer.get();
    m_output.capacity = size;
    return PPI_OK;
}
