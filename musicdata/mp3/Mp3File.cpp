/*
 * Narrows a file to its audio bytes by taking the ID3v2 tag off the front and the ID3v1 tag off
 * the end, then gives that range to the decoder. The order matters: the ID3v1 search works within
 * what the first step left, and silence can be trimmed only once the decoder is open. The tag
 * texts are merged last, so a refused file leaves m_tags as they were.
 */
#include "musicdata/mp3/Mp3File.h"

#include "platform/String.h"

#include <new>

CMp3File::CMp3File() : m_decoder(std::make_unique<CMp3Decoder>()) {}

CMp3File::~CMp3File() = default;

bool CMp3File::Open(const std::u16string& path, double thresholdDb, bool infoOnly) {
    CSmartFileReader reader;
    if (!reader.Open(CString(path))) {
        // Not the file's fault: the caller answers for want of memory, not as unopenable.
        if (reader.OutOfMemory())
            throw std::bad_alloc();
        return false;
    }
    m_path = path;
    m_audioStart = 0;
    m_audioLength = reader.FileSize();
    m_id3v1 = Id3v1Tag{};
    m_id3v2 = Id3v2Tag{};
    m_id3v1Read = false;
    m_id3v2Read = false;

    m_id3v2Read = ReadId3v2Tag(reader, &m_id3v2, 0, reader.FileSize());
    // A tag whose frames cannot be walked (large cover art, a writer's odd sizes) still takes
    // the bytes its header declares; the audio is after it.
    const uint64_t span = m_id3v2Read ? m_id3v2.tagOffset + m_id3v2.tagSize : m_id3v2.headerSpan;
    // A 1000-byte tag in a 5000-byte file leaves a start of 1000 and a length of 4000. A span
    // beyond the file's end is ignored, and the search begins at 0.
    if (span > 0 && span <= m_audioLength) {
        m_audioStart = span;
        m_audioLength -= span;
    }
    m_id3v1Read = ReadId3v1Tag(&m_id3v1, reader, m_audioStart, m_audioLength);
    if (m_id3v1Read)
        m_audioLength = m_id3v1.tagOffset - m_audioStart;
    reader.Close();

    Mp3OpenRequest request;
    request.path = path;
    request.audioStart = m_audioStart;
    request.audioLength = m_audioLength;
    // Otherwise the three values stay 0, and a full open turns to the LAME or VBRI data or a walk.
    if (!infoOnly && m_id3v2Read) {
        request.sampleCount = m_id3v2.sampleCount;
        request.encoderDelay = m_id3v2.encoderDelay;
        request.padding = m_id3v2.padding;
    }
    if (!m_decoder->Open(request, infoOnly))
        return false;
    if (!infoOnly)
        TrimMp3Silence(DbToGain(thresholdDb), *m_decoder);
    MergeMp3Tags(&m_tags, m_id3v1Read ? &m_id3v1 : nullptr, m_id3v2Read ? &m_id3v2 : nullptr);
    return true;
}

int CMp3File::Channels() const {
    return Mp3HeaderChannels(m_decoder->FirstHeader());
}

int CMp3File::BytesPerSample() const {
    return int(m_decoder->BytesPerSample());
}

int CMp3File::SampleRate() const {
    return Mp3HeaderSampleRate(m_decoder->FirstHeader());
}

namespace {

// *out is replaced only on success, so a failed open leaves the caller's earlier file in place.
bool OpenInto(const std::u16string& path, double thresholdDb, bool infoOnly,
              std::unique_ptr<CMp3File>* out) {
    auto file = std::make_unique<CMp3File>();
    if (!file->Open(path, thresholdDb, infoOnly))
        return false;
    *out = std::move(file);
    return true;
}

} // namespace

bool OpenMp3FileFull(const std::u16string& path, double thresholdDb,
                     std::unique_ptr<CMp3File>* out) {
    return OpenInto(path, thresholdDb, false, out);
}

bool OpenMp3FileInfo(const std::u16string& path, double thresholdDb,
                     std::unique_ptr<CMp3File>* out) {
    return OpenInto(path, thresholdDb, true, out);
}
