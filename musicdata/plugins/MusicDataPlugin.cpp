#include "musicdata/plugins/MusicDataPlugin.h"

#include "musicdata/HostErrors.h"
#include "musicdata/TagText.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/VirtualMemory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTypeTextChars = 258;
constexpr int kTypeTextCount = 256;
constexpr int kTagBytes = 512;
constexpr int kTagBufferBytes = kTagBytes + 2; // two zero bytes behind: a full UTF-16 text ends
constexpr int kFormatTextChars = 256;
constexpr int kFormatTextCount = 255;

using u128 = unsigned __int128;

uint64_t Saturate(u128 v) {
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

} // namespace

int CMusicDataPlugin::MapResult(int r) {
    switch (r) {
    case PPI_OK:
        return 0;
    case PPI_E_INVALIDARG:
        return ERR_PARAMETER;
    case PPI_E_OPEN:
        return ERR_CANNOT_OPEN;
    case PPI_E_OUTOFMEMORY:
        return ERR_NO_MEMORY;
    case PPI_E_TOO_LARGE:
        return ERR_FILE_TOO_LARGE;
    case PPI_E_DECODE:
        return ERR_READ_FAILED;
    case -1000:
        return ERR_ILLEGAL_SEQUENCE;
    default:
        return ERR_DECODE_FAILED;
    }
}

CMusicDataPlugin::CMusicDataPlugin(CPluginCtrl* host, int index) : m_host(host) {
    if (m_host)
        m_instance = m_host->MakeInstanceForEntry(index);
    FillFileType();
}

CMusicDataPlugin::CMusicDataPlugin(CPluginCtrl* host, const CString& path) : m_host(host) {
    if (m_host)
        m_instance = m_host->FindPluginForFile(path);
    if (m_instance)
        FillFileType();
}

void CMusicDataPlugin::FillFileType() {
    m_description = std::make_unique<char16_t[]>(kTypeTextChars);
    m_extensions = std::make_unique<char16_t[]>(kTypeTextChars);
    if (m_instance) {
        if (m_instance->GetPluginName(m_description.get(), kTypeTextCount) != PPI_OK)
            m_description[0] = 0;
        if (m_instance->GetExtensions(m_extensions.get(), kTypeTextCount) != PPI_OK)
            m_extensions[0] = 0;
        m_description[kTypeTextChars - 1] = 0;
        m_extensions[kTypeTextChars - 1] = 0;
    }
    m_fileType.description = m_description.get();
    m_fileType.extensions = m_extensions.get();
}

CMusicDataPlugin::~CMusicDataPlugin() {
    m_fileType = FileTypeInfo{};
    m_description.reset();
    m_extensions.reset();
    if (m_host && m_instance)
        m_host->ReleasePluginInstance(m_instance);
}

const FileTypeInfo* CMusicDataPlugin::GetFileTypeInfo() {
    return &m_fileType;
}

int CMusicDataPlugin::Open(const OpenParams* params) {
    m_position = 0;
    m_rangeEnd = 0;
    m_opened = false;
    if (!m_instance)
        return ERR_DECODE_FAILED;
    if (!params)
        return ERR_PARAMETER;
    m_instance->FreeBuffer();
    SetDsdMode(1); // PCM plug-ins refuse it; that is expected

    int r = m_instance->Open(params->path.GetString());
    if (r != PPI_OK)
        return MapResult(r);
    m_track.sourceType = SOURCE_PLUGIN;

    // A file whose tags the plug-in cannot hand over (a DSD title longer than the buffer) still
    // plays, without them.
    char title[kTagBufferBytes] = {};
    char artist[kTagBufferBytes] = {};
    int titleEncoding = 0;
    int artistEncoding = 0;
    const bool haveTags = m_instance->GetTitleArtist(title, kTagBytes, &titleEncoding, artist,
                                                     kTagBytes, &artistEncoding) == PPI_OK;
    char16_t formatText[kFormatTextChars] = {};
    if ((r = m_instance->GetExtensions(formatText, kFormatTextCount)) != PPI_OK)
        return MapResult(r);
    formatText[kFormatTextChars - 1] = 0;
    WAVEFORMATEX format{};
    if ((r = m_instance->GetWaveFormat(&format)) != PPI_OK)
        return MapResult(r);
    uint64_t totalFrames = 0;
    if ((r = m_instance->GetTotalFrames(&totalFrames)) != PPI_OK)
        return MapResult(r);
    uint64_t totalBytes = 0;
    if ((r = m_instance->GetTotalBytes(&totalBytes)) != PPI_OK)
        return MapResult(r);
    // Every range and chunk divides by these; a corrupt file must not get that far.
    if (format.nBlockAlign == 0 || format.nSamplesPerSec == 0)
        return ERR_DECODE_FAILED;

    m_track.format = format;
    if (m_track.format.nAvgBytesPerSec == 0)
        m_track.format.nAvgBytesPerSec = 1;
    m_track.dataBytes = totalBytes;
    m_track.formatText = CString(formatText);
    if (haveTags) {
        title[kTagBufferBytes - 1] = title[kTagBufferBytes - 2] = 0;
        artist[kTagBufferBytes - 1] = artist[kTagBufferBytes - 2] = 0;
        m_track.title = DecodeTextToCString(title, kTagBufferBytes, titleEncoding);
        m_track.artist = DecodeTextToCString(artist, kTagBufferBytes, artistEncoding);
    } else {
        m_track.title.Empty();
        m_track.artist.Empty();
    }
    if (totalFrames == 0) {
        m_track.lengthFrames = 0;
        m_track.startFrame = 0;
        m_track.endFrame = 0;
    } else {
        const double frames =
            std::ceil(static_cast<double>(totalFrames) / format.nSamplesPerSec * 75.0);
        m_track.lengthFrames = frames >= static_cast<double>(INT32_MAX)
                                   ? INT32_MAX
                                   : std::max(1, static_cast<int32_t>(frames));
        m_track.startFrame = 0;
        m_track.endFrame = m_track.lengthFrames - 1;
    }
    m_granularity = vmem::kAllocationGranularity;
    m_opened = true;
    return 0;
}

int CMusicDataPlugin::GetTrackCount(int* count) {
    if (!count)
        return ERR_PARAMETER;
    *count = 1;
    return 0;
}

int CMusicDataPlugin::GetTrackInfo(int index, TrackInfo* out) {
    if (index != 0 || !out)
        return ERR_PARAMETER;
    out->sourceType = SOURCE_PLUGIN;
    out->formatText = m_track.formatText;
    out->title = m_track.title;
    out->artist = m_track.artist;
    out->dataBytes = m_track.dataBytes;
    out->format = m_track.format;
    out->lengthFrames = m_track.lengthFrames;
    out->startFrame = m_track.startFrame;
    out->endFrame = m_track.endFrame;
    return 0;
}

uint64_t CMusicDataPlugin::Alignment() {
    int align = 0;
    if (m_instance->GetFrameAlignment(&align) != PPI_OK || align <= 0)
        return 1;
    return static_cast<uint64_t>(align);
}

uint64_t CMusicDataPlugin::ChunkFrames(uint64_t align) const {
    const uint64_t q = m_track.format.nAvgBytesPerSec / m_granularity;
    const uint64_t bytes = q == 0 ? m_granularity : uint64_t{m_granularity} * q;
    uint64_t frames = bytes / m_track.format.nBlockAlign;
    frames -= frames % align;
    // An alignment unit larger than a second would leave no frame at all.
    return frames == 0 ? align : frames;
}

int CMusicDataPlugin::SetPlayRange(int startFrame, int endFrame, int offsetFrames) {
    if (!m_instance)
        return ERR_DECODE_FAILED;
    if (!m_opened)
        return ERR_ILLEGAL_SEQUENCE;
    // A hand-edited playlist may hold negative frames.
    const u128 first = static_cast<u128>(std::max(0, startFrame)) + std::max(0, offsetFrames);
    const u128 lastCd = std::max(0, endFrame);
    const uint64_t rate = m_track.format.nSamplesPerSec;
    const uint64_t align = Alignment();
    uint64_t total = 0;
    if (m_instance->GetTotalFrames(&total) != PPI_OK)
        total = 0;

    const uint64_t end = std::min(Saturate((lastCd + 1) * rate / 75), total);
    u128 start = first * rate / 75;
    m_skip = 0;
    if (start < end) {
        start -= start % align;
        // The plug-in reads from an aligned frame, but a range never begins before its own
        // start: those frames belong to the track before it (a cue sheet's previous track or
        // pregap) and would play twice across the join.
        const u128 own = static_cast<u128>(std::max(0, startFrame)) * rate / 75;
        if (start < own)
            m_skip = Saturate(own - start);
    } else {
        start = (static_cast<u128>(end) + align - 1) / align * align;
    }
    m_position = Saturate(start);
    m_rangeEnd = end;
    if (m_position >= m_rangeEnd)
        return 0; // nothing to read; ReadNext says so
    // The plug-in may size its buffers from the range, so it is told one chunk, end inclusive;
    // each read names its own range anyway.
    const uint64_t last = std::min(m_rangeEnd, Saturate(u128{m_position} + ChunkFrames(align))) - 1;
    return MapResult(m_instance->SetRange(m_position, last));
}

int CMusicDataPlugin::ReadNext(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    *buffer = nullptr;
    state->bytes = 0;
    if (!m_instance)
        return ERR_DECODE_FAILED;
    if (!m_opened)
        return ERR_ILLEGAL_SEQUENCE;

    // A chunk that lies wholly before the range (a plug-in that delivers less than asked) is
    // passed over and the next one read.
    for (;;) {
        const uint64_t align = Alignment();
        const uint64_t frames = ChunkFrames(align);
        const bool hasLength = m_track.lengthFrames != 0;
        if (hasLength && m_position >= m_rangeEnd)
            return ERR_END_OF_DATA;
        uint64_t last = Saturate(u128{m_position} + frames - 1);
        if (hasLength && last >= m_rangeEnd)
            last = m_rangeEnd - 1;
        if (m_position > last)
            return ERR_END_OF_DATA;

        m_instance->SetRange(m_position, last);
        void* data = nullptr;
        int bytes = 0;
        const int r = m_instance->Decode(&data, &bytes);
        if (r != PPI_OK) {
            m_instance->FreeBuffer();
            return MapResult(r);
        }
        if (bytes == 0) {
            m_instance->FreeBuffer();
            return ERR_END_OF_DATA;
        }
        const uint64_t blockAlign = m_track.format.nBlockAlign;
        if (bytes < 0 || !data) {
            m_instance->FreeBuffer();
            return ERR_DECODE_FAILED;
        }
        // Never take more than was asked for, and whole frames only: what is left over is asked
        // for again by the next read, so no frame is lost or doubled.
        uint64_t take = static_cast<uint64_t>(bytes);
        take = std::min(take, Saturate(u128{last - m_position + 1} * blockAlign));
        if (hasLength)
            take = std::min(take, Saturate(u128{m_rangeEnd - m_position} * blockAlign));
        take -= take % blockAlign;
        if (take == 0) {
            m_instance->FreeBuffer();
            return ERR_DECODE_FAILED;
        }
        const uint64_t skip = std::min(m_skip, take / blockAlign);
        if (skip == take / blockAlign) { // all of it lies before the range
            m_instance->FreeBuffer();
            m_position += skip;
            m_skip -= skip;
            continue;
        }
        const uint64_t skipBytes = skip * blockAlign;
        take -= skipBytes;
        void* block = AllocBuffer(static_cast<uint32_t>(take));
        if (!block) {
            m_instance->FreeBuffer();
            return ERR_NO_MEMORY;
        }
        // Only a chunk that is handed out moves the position: a retry after running out of
        // memory reads the same frames again.
        m_position += skip + take / blockAlign;
        m_skip -= skip;
        std::memcpy(block, static_cast<const uint8_t*>(data) + skipBytes, take);
        m_instance->FreeBuffer();
        *buffer = block;
        state->bytes = static_cast<uint32_t>(take);
        return 0;
    }
}

// Refused: the plug-in's Decode answers with its own buffer, which dies with the plug-in
// object, so it could never be a block of the caller's.
int CMusicDataPlugin::ReadAll(void** buffer, ReadState* state) {
    if (buffer)
        *buffer = nullptr;
    if (state)
        state->bytes = 0;
    return ERR_PARAMETER;
}

int CMusicDataPlugin::IsDsd(int* out) {
    if (!out)
        return ERR_PARAMETER;
    if (!m_instance)
        return ERR_DECODE_FAILED;
    return MapResult(m_instance->IsDsd(out));
}

int CMusicDataPlugin::SetDsdMode(int mode) {
    if (!m_instance)
        return ERR_DECODE_FAILED;
    return MapResult(m_instance->SetDsdMode(mode));
}

int CMusicDataPlugin::IsMultiInstance(int* out) {
    if (!out)
        return ERR_PARAMETER;
    if (!m_instance)
        return ERR_DECODE_FAILED;
    return MapResult(m_instance->IsMultiInstance(out));
}
