/*
 * Turns an opened MP3 file into a single track that is read as PCM blocks. Callers count positions
 * in 1/75 second and the decoder in samples; SeekPending and DecodeChunk convert between them.
 * After a full Open, SetPlayRange only records the range and marks a seek as pending; the next
 * ReadNext carries it out, then decodes up to a second and hands the block to the caller. The
 * outer class forwards to the impl and turns a failed allocation into ERR_NO_MEMORY.
 */
#include "musicdata/mp3/MusicDataMP3.h"

#include "musicdata/mp3/Mp3File.h"
#include "platform/PlatformFile.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cmath>
#include <new>

// Keeps the record, the open file and the play range. A quick open fills only the format in
// m_track and leaves m_file alone; without m_file, both SetPlayRange and DecodeChunk refuse.
class CMusicDataMP3Impl {
public:
    explicit CMusicDataMP3Impl(CMusicDataMP3* owner) : m_owner(owner) {
        m_track.sourceType = SOURCE_MP3;
        m_track.formatText = u"MP3";
        m_description = strings::Load(25012);
        m_fileType.description = m_description.GetString();
        m_fileType.extensions = u"mp3";
    }

    int OpenFull(const OpenParams& params);
    int OpenQuick(const OpenParams& params);
    int SetPlayRange(uint32_t start, uint32_t end, uint32_t offset);
    int DecodeChunk(void** buffer, ReadState* state);
    void CopyTrackInfo(TrackInfo* out) const;
    const FileTypeInfo* FileType() const { return &m_fileType; }

private:
    // Turning trimSilence off does not drop the threshold; it replaces the caller's value with
    // -96.0.
    static double Threshold(const OpenParams& params) {
        return params.trimSilence ? params.silenceThresholdDb : -96.0;
    }
    static void FillFormat(TrackInfo* track, const CMp3File& file);
    int SeekPending();
    int Decode(void* block, uint32_t size, int64_t n, uint64_t frameBytes, ReadState* state);

    CMusicDataMP3* m_owner;
    TrackInfo m_track;
    CString m_description;
    FileTypeInfo m_fileType;
    std::unique_ptr<CMp3File> m_file;
    uint32_t m_rangeStart = 0;
    uint32_t m_rangeEnd = 0; // inclusive
    uint32_t m_offset = 0;
    bool m_seekPending = false;
    // Where a read that ran out of memory left the decoder: the next read seeks back there.
    int64_t m_resumeSample = -1;
};

void CMusicDataMP3Impl::FillFormat(TrackInfo* track, const CMp3File& file) {
    const uint32_t c = uint32_t(file.Channels());
    const uint32_t b = uint32_t(file.BytesPerSample());
    const uint32_t r = uint32_t(std::max(0, file.SampleRate()));
    track->format = WAVEFORMATEX{};
    track->format.wFormatTag = WAVE_FORMAT_PCM;
    track->format.nChannels = uint16_t(c);
    track->format.nSamplesPerSec = r;
    track->format.nAvgBytesPerSec = r * b * c;
    track->format.nBlockAlign = uint16_t(b * c);
    track->format.wBitsPerSample = uint16_t(8 * b);
    track->format.cbSize = 0;
}

int CMusicDataMP3Impl::OpenFull(const OpenParams& params) {
    std::unique_ptr<CMp3File> file;
    if (!OpenMp3FileFull(params.path.str(), Threshold(params), &file))
        return ERR_CANNOT_OPEN;
    const uint64_t playable = file->Decoder().PlayableSamples();
    const int rate = file->SampleRate();
    if (playable == 0 || rate <= 0)
        return ERR_DECODE_FAILED;
    const uint64_t c = uint64_t(file->Channels());
    const uint64_t b = uint64_t(file->BytesPerSample());
    // Rounded up, so a last partial frame still lies within the range: 100000 samples at 44100 Hz
    // are 170.07 and become 171, with 170 as the inclusive endFrame. DecodeChunk cuts the surplus
    // at the playable length.
    const double frames = std::ceil(double(playable) / double(rate) * 75.0);
    if (!(frames < double(INT32_MAX)))
        return ERR_DECODE_FAILED;
    // Built aside, so that running out of memory half-way leaves the record as it was.
    TrackInfo track = m_track;
    track.dataBytes = b * c * playable;
    track.lengthFrames = int32_t(frames);
    track.startFrame = 0;
    track.endFrame = std::max(track.lengthFrames, 1) - 1;
    FillFormat(&track, *file);
    const Mp3Tags& tags = file->Tags();
    track.title = CString(tags.title);
    track.artist = CString(tags.artist);
    track.album = CString(tags.album);
    track.trackNumber = tags.trackNumber;
    m_track = std::move(track);
    m_file = std::move(file);
    // A resume position recorded for the earlier file would be wrong in this one.
    m_resumeSample = -1;
    return 0;
}

int CMusicDataMP3Impl::OpenQuick(const OpenParams& params) {
    std::unique_ptr<CMp3File> file;
    if (!OpenMp3FileInfo(params.path.str(), Threshold(params), &file))
        return ERR_CANNOT_OPEN;
    // The file object goes away on return; only the format outlives it.
    FillFormat(&m_track, *file);
    return 0;
}

int CMusicDataMP3Impl::SetPlayRange(uint32_t start, uint32_t end, uint32_t offset) {
    if (!m_file)
        return ERR_CANNOT_OPEN;
    m_rangeStart = start;
    m_rangeEnd = end;
    // The sum is 64-bit because end + 1 would wrap to 0 for UINT32_MAX.
    m_offset = std::min<uint64_t>(offset, uint64_t(end) + 1);
    m_seekPending = true;
    // A new range overrides the place an interrupted read wanted to resume from.
    m_resumeSample = -1;
    return 0;
}

int CMusicDataMP3Impl::SeekPending() {
    if (!m_seekPending)
        return 0;
    const uint64_t r = uint64_t(std::max(0, m_file->SampleRate()));
    // A resume position wins over the range start. Otherwise the product is formed before the
    // division to keep precision: start 150 and offset 75 at 44100 Hz give 225 * 44100 / 75 =
    // 132300.
    const int64_t target = m_resumeSample >= 0
                               ? m_resumeSample
                               : int64_t((uint64_t(m_rangeStart) + m_offset) * r / 75);
    // On failure the flag stays set, so the next read tries the same seek again.
    if (!m_file->Decoder().Seek(target))
        return ERR_CANNOT_OPEN;
    m_seekPending = false;
    m_resumeSample = -1;
    return 0;
}

int CMusicDataMP3Impl::DecodeChunk(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    *buffer = nullptr;
    state->bytes = 0;
    if (!m_file)
        return ERR_CANNOT_OPEN;
    if (SeekPending() != 0)
        return ERR_CANNOT_OPEN;
    CMp3Decoder& decoder = m_file->Decoder();
    const int64_t r = std::max(0, m_file->SampleRate());
    const int64_t current = int64_t(decoder.OutputPosition());
    // m_rangeEnd is inclusive, so the exclusive end in samples is where the following frame
    // starts.
    const int64_t rangeEnd = int64_t((uint64_t(m_rangeEnd) + 1) * uint64_t(r) / 75);
    const int64_t playable = int64_t(decoder.PlayableSamples());
    // The smallest of one second, the rest of the range and the rest of the stream; a position
    // already past either end gives 0. At 44100 Hz stereo with two bytes per sample, a full second
    // is 176400 bytes.
    const int64_t n = std::max<int64_t>(0, std::min({r, rangeEnd - current, playable - current}));
    if (n == 0)
        return ERR_END_OF_DATA;
    const uint64_t frameBytes = uint64_t(m_file->BytesPerSample()) * uint64_t(m_file->Channels());
    const uint64_t size = uint64_t(n) * frameBytes;
    if (size == 0 || size > UINT32_MAX)
        return ERR_DECODE_FAILED;
    void* block = m_owner->AllocBuffer(uint32_t(size));
    if (!block)
        return ERR_NO_MEMORY;
    int result = 0;
    // Caught here and not left to ReadNext, because the block must be freed and the position
    // recorded.
    try {
        result = Decode(block, uint32_t(size), n, frameBytes, state);
    } catch (const std::bad_alloc&) {
        // The codec lost its place: the next read seeks back to the first sample not handed
        // out, so nothing is skipped.
        m_resumeSample = int64_t(decoder.OutputPosition());
        m_seekPending = true;
        result = ERR_NO_MEMORY;
    }
    // On failure the block goes back to the owner; on success it passes to the caller.
    if (result != 0) {
        m_owner->FreeBuffer(block);
        state->bytes = 0;
        return result;
    }
    *buffer = block;
    return 0;
}

int CMusicDataMP3Impl::Decode(void* block, uint32_t size, int64_t n, uint64_t frameBytes,
                              ReadState* state) {
    uint32_t decoded = 0;
    if (!m_file->Decoder().Decode(static_cast<uint8_t*>(block), size, n, &decoded))
        return ERR_READ_FAILED;
    if (decoded == 0)
        return ERR_END_OF_DATA;
    // The decoder may deliver fewer than n samples, so the size comes from its own count.
    state->bytes = uint32_t(decoded * frameBytes);
    return 0;
}

// A text copy that throws leaves the earlier fields of out already changed.
void CMusicDataMP3Impl::CopyTrackInfo(TrackInfo* out) const {
    out->sourceType = m_track.sourceType;
    out->formatText = m_track.formatText;
    out->title = m_track.title;
    out->artist = m_track.artist;
    out->format = m_track.format;
    out->lengthFrames = m_track.lengthFrames;
    out->dataBytes = m_track.dataBytes;
    out->startFrame = m_track.startFrame;
    out->endFrame = m_track.endFrame;
    out->album = m_track.album;
    out->trackNumber = m_track.trackNumber;
}

CMusicDataMP3::CMusicDataMP3(int quickOpen)
    : m_impl(std::make_unique<CMusicDataMP3Impl>(this)), m_quickOpen(quickOpen) {}

// Defined here, where the impl is a complete type, as unique_ptr needs to delete it.
CMusicDataMP3::~CMusicDataMP3() = default;

const FileTypeInfo* CMusicDataMP3::GetFileTypeInfo() {
    return m_impl->FileType();
}

// Every call that allocates answers a failure to do so with ERR_NO_MEMORY: an exception must
// not reach the holder's thread.
int CMusicDataMP3::Open(const OpenParams* params) {
    if (!params)
        return ERR_PARAMETER;
    try {
        // The size limit is tested before either open mode reads the tags.
        if (const int r = CheckMp3FileSize(params->path))
            return r;
        return m_quickOpen ? m_impl->OpenQuick(*params) : m_impl->OpenFull(*params);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}

int CMusicDataMP3::GetTrackCount(int* count) {
    if (!count)
        return ERR_PARAMETER;
    *count = 1;
    return 0;
}

int CMusicDataMP3::GetTrackInfo(int index, TrackInfo* out) {
    if (index != 0 || !out)
        return ERR_PARAMETER;
    try {
        m_impl->CopyTrackInfo(out);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    return 0;
}

int CMusicDataMP3::SetPlayRange(int startFrame, int endFrame, int offsetFrames) {
    // An endFrame of -1 becomes UINT32_MAX, so the playable length alone ends the reading.
    return m_impl->SetPlayRange(uint32_t(startFrame), uint32_t(endFrame), uint32_t(offsetFrames));
}

int CMusicDataMP3::ReadNext(void** buffer, ReadState* state) {
    try {
        return m_impl->DecodeChunk(buffer, state);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY; // a pending seek stays pending
    }
}

int CMusicDataMP3::ReadAll(void** buffer, ReadState* state) {
    // The outputs are cleared so that a caller who ignores the result finds no stale block.
    if (buffer)
        *buffer = nullptr;
    if (state)
        state->bytes = 0;
    return ERR_PARAMETER;
}

int CheckMp3FileSize(const CString& path) {
    CPlatformFile file;
    if (!file.Open(path))
        return ERR_CANNOT_OPEN;
    const int64_t size = file.Size();
    if (size < 0)
        return ERR_CANNOT_OPEN;
    // A file of 4294967295 bytes passes, one of 4294967296 does not.
    if (uint64_t(size) >= (uint64_t(1) << 32))
        return ERR_FILE_TOO_LARGE;
    return 0;
}
