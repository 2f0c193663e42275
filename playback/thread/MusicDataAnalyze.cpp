/*
 * Opens one source for a track slot and passes its blocks on to the reader. Open builds the source
 * through m_maker, checks its format and publishes the answers; SetRange, Read and
 * GetRemainingBytes then work on that source under m_mutex. What Open learned is copied under
 * m_infoLock, so format queries need not wait for a slow read. SetRange and Read also share
 * m_ended, which makes the end of the range stick until a new range is taken.
 */
#include "playback/thread/MusicDataAnalyze.h"

#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/cd/MusicDataCDDA.h"
#include "platform/SingleLock.h"

#include <algorithm>

namespace {

// Every source's blocks come from the host allocator, so any block goes back there, also when
// its source is gone.
void ReleaseBlock(CMusicData*, void* block) {
    CMusicData::FreeBlock(block);
}

} // namespace

CMusicDataAnalyze::CMusicDataAnalyze() : m_maker(&CMusicDataAnalyze::MakeSourceForType) {}

// An empty maker is replaced by the default one, so Open can call m_maker without testing it.
CMusicDataAnalyze::CMusicDataAnalyze(SourceMaker maker)
    : m_maker(maker ? std::move(maker) : SourceMaker(&CMusicDataAnalyze::MakeSourceForType)) {}

CMusicDataAnalyze::~CMusicDataAnalyze() {
    // Waits for a call still inside the source before destroying it.
    CSingleLock lock(&m_mutex, true);
    m_source.reset();
}

std::unique_ptr<CMusicData> CMusicDataAnalyze::MakeSourceForType(const AnalyzeOpenParams& params) {
    switch (params.sourceType) {
    case SOURCE_CDDA:
        return std::make_unique<CMusicDataCDDA>();
    case SOURCE_WAV:
        return std::make_unique<CMusicDataWave>();
    case SOURCE_MP3: {
        SourceMakers makers = SourceMakersFor(params.pluginHost);
        // A maker the factory does not supply gives null, which Open reports as ERR_CANNOT_OPEN.
        return makers.mp3 ? makers.mp3(false) : nullptr;
    }
    case SOURCE_PLUGIN: {
        SourceMakers makers = SourceMakersFor(params.pluginHost);
        return makers.plugin ? makers.plugin(params.path) : nullptr;
    }
    default:
        return nullptr;
    }
}

bool CMusicDataAnalyze::IsConvertibleFormat(const WAVEFORMATEX& format) {
    // Extensible formats arrive with their PCM or float sub-format already as the tag; what
    // keeps 0xFFFE has a sub-format the converters do not know.
    return format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

int CMusicDataAnalyze::Open(const AnalyzeOpenParams& params) {
    CSingleLock lock(&m_mutex, true);
    // Everything of the previous track is cleared before the first check, so each failure below
    // leaves m_opened and m_infoValid false and no old format can be read as the new one.
    m_source.reset();
    m_opened = false;
    m_ended = false;
    m_rangeStart = m_rangeEnd = m_rangeOffset = 0;
    {
        // Held in its own scope so that it is released before the source is made and opened, which
        // may take long; queries meanwhile answer that there is no track.
        std::lock_guard<std::mutex> guard(m_infoLock);
        m_infoValid = false;
        m_format = TrackFormat();
        m_track = TrackInfo{};
        m_isDsd = 0;
        m_multiInstance = 0;
    }
    if (params.sourceType < SOURCE_CDDA || params.sourceType > SOURCE_PLUGIN)
        return ERR_PARAMETER;
    m_source = m_maker(params);
    if (!m_source)
        return ERR_CANNOT_OPEN;

    OpenParams open;
    open.path = params.path;
    open.trimSilence = params.trimSilence;
    open.silenceThresholdDb = params.silenceThresholdDb;
    const int result = m_source->Open(&open);
    if (result != 0)
        return result;

    // Starts zeroed, so a record that the source leaves unfilled fails the channel test below.
    TrackInfo track{};
    m_source->GetTrackInfo(0, &track);
    const WAVEFORMATEX& f = track.format;
    if (f.nChannels == 0 || f.nBlockAlign == 0 || !IsConvertibleFormat(f))
        return ERR_DECODE_FAILED;

    int dsd = 0;
    // A source that cannot answer counts as not DSD, and below as not multi-instance; neither
    // fails the open.
    if (m_source->IsDsd(&dsd) != 0)
        dsd = 0;
    int multi = 0;
    if (m_source->IsMultiInstance(&multi) != 0)
        multi = 0;

    // Until SetRange is called, the range is the one in the track's own record.
    m_rangeStart = track.startFrame;
    m_rangeEnd = track.endFrame;
    m_rangeOffset = 0;
    m_opened = true;

    // Taken while m_mutex is still held, in the documented lock order. The fields change together
    // under this lock, so a query sees either no track or the complete new one.
    std::lock_guard<std::mutex> guard(m_infoLock);
    m_format.format = f;
    m_format.kind = dsd != 1                 ? TrackOutputKind::Pcm
                    : params.decodeMode == 1 ? TrackOutputKind::DsdNative
                                             : TrackOutputKind::Dop;
    m_track = track;
    m_isDsd = dsd == 1 ? 1 : 0;
    m_multiInstance = multi;
    m_infoValid = true;
    return 0;
}

int CMusicDataAnalyze::SetRange(int32_t start, int32_t end, int32_t offset) {
    CSingleLock lock(&m_mutex, true);
    if (!m_source || !m_opened)
        return ERR_ILLEGAL_SEQUENCE;
    const int result = m_source->SetPlayRange(start, end, offset);
    // The source decides first; a refused range leaves the old one and m_ended untouched. Clearing
    // m_ended lets Read go on after the end had been reached, as when seeking back.
    if (result == 0) {
        m_rangeStart = start;
        m_rangeEnd = end;
        m_rangeOffset = offset;
        m_ended = false;
    }
    return result;
}

int CMusicDataAnalyze::Read(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    *buffer = nullptr;
    // Both outputs are cleared before the state checks, so those failures leave no stale block or
    // length with the caller.
    state->bytes = 0;
    CSingleLock lock(&m_mutex, true);
    if (!m_source || !m_opened)
        return ERR_ILLEGAL_SEQUENCE;
    if (m_ended)
        return ERR_END_OF_DATA;
    void* block = nullptr;
    ReadState got;
    const int result = m_source->ReadNext(&block, &got);
    if (result == 0 && block && got.bytes > 0) {
        *buffer = block;
        state->bytes = got.bytes;
        return 0;
    }
    // Nothing that is not handed out may stay behind: an error comes without a block, and an
    // empty block is the end, not a chunk to read again.
    ReleaseBlock(m_source.get(), block);
    if (result == 0 || result == ERR_END_OF_DATA) {
        // Success with nothing in it would make a reader ask again for ever.
        m_ended = true;
        return ERR_END_OF_DATA;
    }
    // Other errors do not set m_ended, so the next Read asks the source again.
    return result;
}

void CMusicDataAnalyze::FreeBuffer(void* block) {
    // Null returns before the lock, so it never waits behind a read.
    if (!block)
        return;
    CSingleLock lock(&m_mutex, true);
    ReleaseBlock(m_source.get(), block);
}

int CMusicDataAnalyze::GetFormat(WAVEFORMATEX* out) const {
    if (!out)
        return ERR_PARAMETER;
    TrackFormat f;
    // On failure GetTrackFormat has filled f with a default format, so the copy below is defined
    // either way.
    const int result = GetTrackFormat(&f);
    *out = f.format;
    return result;
}

int CMusicDataAnalyze::GetTrackFormat(TrackFormat* out) const {
    if (!out)
        return ERR_PARAMETER;
    std::lock_guard<std::mutex> guard(m_infoLock);
    *out = m_infoValid ? m_format : TrackFormat();
    return m_infoValid ? 0 : ERR_ILLEGAL_SEQUENCE;
}

// Depends on the range and its offset only: blocks already read do not lower the result. The
// source is asked for its record again, so this can wait behind a read.
uint64_t CMusicDataAnalyze::GetRemainingBytes() {
    CSingleLock lock(&m_mutex, true);
    if (!m_source || !m_opened)
        return 0;
    TrackInfo track{};
    m_source->GetTrackInfo(0, &track);
    const uint64_t align = std::max<uint64_t>(track.format.nBlockAlign, 1);
    // At least 1, as it is the divisor below. A track without a known length thus counts as one
    // frame, and a non-empty range yields all its data.
    const int64_t length = track.lengthFrames > 1 ? track.lengthFrames : 1;
    // An offset past the end or an end before the start leaves nothing, not a wrapped count;
    // a range wider than the track (a bad cue range) never claims more than the data.
    int64_t remaining = int64_t{m_rangeEnd} - m_rangeStart - m_rangeOffset + 1;
    if (remaining <= 0)
        return 0;
    remaining = std::min(remaining, length);
    // Multiplying before dividing keeps the precision, and 128 bits keep the product from
    // wrapping. Range 0 to 2 with offset 1 leaves 2 frames; of a 3-frame track with 1000 bytes
    // that is 666, rounded down to 664 for 4-byte alignment.
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(remaining) * track.dataBytes / static_cast<uint64_t>(length);
    return static_cast<uint64_t>(bytes) / align * align;
}

int CMusicDataAnalyze::IsDsd() const {
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_infoValid ? m_isDsd : 0;
}

int CMusicDataAnalyze::IsMultiInstance() const {
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_infoValid ? m_multiInstance : 0;
}

TrackInfo CMusicDataAnalyze::GetTrack() const {
    std::lock_guard<std::mutex> guard(m_infoLock);
    // Needs no m_infoValid test, because Open empties the record first and fills it only on
    // success.
    return m_track;
}
