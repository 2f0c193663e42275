#include "musicdata/MusicDataWave.h"

#include "musicdata/TagText.h"
#include "platform/ByteOrder.h"
#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "platform/WinTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr uint32_t kIdWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kIdFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kIdList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kIdId3 = MakeFourCC('i', 'd', '3', ' ');
constexpr uint32_t kIdIart = MakeFourCC('I', 'A', 'R', 'T');
constexpr uint32_t kIdInam = MakeFourCC('I', 'N', 'A', 'M');
constexpr uint32_t kMaxListText = 512;
// Title and artist sit at the front of a tag; a tag larger than cover art can sensibly make it
// is skipped rather than read whole into memory (a sparse file may declare gigabytes).
constexpr uint32_t kMaxTagChunkBytes = 16u << 20;

// What an output can be given: the engine reads integer samples of 1 to 4 bytes and float
// samples of 4 or 8, one sample per channel per frame of nBlockAlign bytes. The bounds keep
// a second of data (rate * block) and every position well inside 32 bits.
constexpr uint16_t kMaxChannels = 64;
constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 1536000;

bool IsPlayableFormat(const WAVEFORMATEX& f) {
    if (f.nChannels == 0 || f.nChannels > kMaxChannels)
        return false;
    if (f.nSamplesPerSec < kMinSampleRate || f.nSamplesPerSec > kMaxSampleRate)
        return false;
    const uint16_t bits = f.wBitsPerSample;
    bool bitsOk = false;
    if (f.wFormatTag == WAVE_FORMAT_PCM)
        bitsOk = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    else if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        bitsOk = bits == 32 || bits == 64;
    else // other formats travel on unchanged, but their samples must still fill whole bytes
        bitsOk = bits >= 8 && bits <= 64 && bits % 8 == 0;
    return bitsOk && f.nBlockAlign == f.nChannels * (bits / 8);
}

// The first 18 bytes as a WAVEFORMATEX; an extensible format with a PCM or float sub-format
// reports that tag.
WAVEFORMATEX NormalizeWaveFormat(const uint8_t fmt[40]) {
    WAVEFORMATEX f;
    std::memcpy(&f, fmt, sizeof f);
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
        GUID sub;
        std::memcpy(&sub, fmt + 24, sizeof sub);
        if (IsEqualGUID(sub, KSDATAFORMAT_SUBTYPE_PCM))
            f.wFormatTag = WAVE_FORMAT_PCM;
        else if (IsEqualGUID(sub, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT))
            f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    }
    return f;
}

// LIST INFO texts carry no encoding: detect it.
void ConvertDetectedCodePageText(const uint8_t* bytes, size_t length, CString* out) {
    std::u16string text;
    if (textcodec::DetectAndConvert(std::string_view(reinterpret_cast<const char*>(bytes), length),
                                    &text))
        *out = CString(std::move(text));
}

bool IdEqualsNoCase(const uint8_t* id, const char* want) {
    for (int i = 0; i < 4; ++i) {
        char a = static_cast<char>(id[i]);
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (a != want[i])
            return false;
    }
    return true;
}
} // namespace

CMusicDataWave::CMusicDataWave() {
    m_track.sourceType = SOURCE_WAV;
    m_track.formatText = u"WAV";
    m_description = strings::Load(25011);
    m_fileType.description = m_description.GetString();
    m_fileType.extensions = u"wav";
}

CMusicDataWave::~CMusicDataWave() = default;

bool CMusicDataWave::ReadChunkHeader(ChunkHeader* header) {
    uint8_t raw[8];
    if (!m_file.ReadExact(raw, sizeof raw))
        return false;
    header->id = byteorder::ReadLE32(raw);
    header->size = byteorder::ReadLE32(raw + 4);
    int64_t pos = m_file.Tell();
    header->dataPosition = pos < 0 ? 0 : static_cast<uint64_t>(pos);
    return pos >= 0;
}

bool CMusicDataWave::SkipChunk(const ChunkHeader& header) {
    uint64_t next = header.dataPosition + header.size + (header.size & 1u);
    if (next > m_fileSize)
        return false; // the chunk runs past the end: nothing follows it
    return m_file.Seek(static_cast<int64_t>(next)) >= 0;
}

bool CMusicDataWave::FindChunk(uint32_t id, ChunkHeader* header, bool* seekFailed) {
    for (;;) {
        if (!ReadChunkHeader(header))
            return false;
        if (header->id == id)
            return true;
        uint64_t next = header->dataPosition + header->size + (header->size & 1u);
        if (next >= m_fileSize)
            return false;
        if (m_file.Seek(static_cast<int64_t>(next)) < 0) {
            if (seekFailed)
                *seekFailed = true;
            return false;
        }
    }
}

void CMusicDataWave::ReadWaveId3Chunk() {
    ChunkHeader h;
    if (!FindChunk(kIdId3, &h))
        return;
    // The chunk is read whole, so its size is bounded by what the file holds and what a tag
    // can sensibly hold.
    if (h.size < 10 || h.size > kMaxTagChunkBytes || h.dataPosition + h.size > m_fileSize)
        return;
    std::vector<uint8_t> buf;
    try {
        buf.assign(h.size, 0);
    } catch (const std::bad_alloc&) {
        return; // without its texts the file still plays
    }
    if (!m_file.ReadExact(buf.data(), h.size))
        return;
    if (buf[0] != 'I' || buf[1] != 'D' || buf[2] != '3')
        return;
    uint32_t tagSize = ((buf[6] & 0x7Fu) << 21) | ((buf[7] & 0x7Fu) << 14) |
                       ((buf[8] & 0x7Fu) << 7) | (buf[9] & 0x7Fu);
    if (static_cast<uint64_t>(tagSize) + 10 > h.size)
        return;
    uint64_t pos = 10;
    const uint64_t end = static_cast<uint64_t>(tagSize) + 10;
    while (pos + 10 <= end) {
        const uint8_t* f = buf.data() + pos;
        if (f[0] == 0)
            break; // padding
        uint32_t size = byteorder::ReadBE32(f + 4);
        if (size > end - pos - 10)
            break;
        const uint8_t* data = f + 10;
        CString* target = nullptr;
        if (IdEqualsNoCase(f, "TIT2") && m_track.title.IsEmpty())
            target = &m_track.title;
        else if (IdEqualsNoCase(f, "TPE1") && m_track.artist.IsEmpty())
            target = &m_track.artist;
        if (target && size > 0)
            *target = DecodeTextToCString(data + 1, size - 1, data[0]);
        pos += 10 + static_cast<uint64_t>(size);
    }
}

void CMusicDataWave::ReadListText(uint32_t id, uint64_t from, CString* out) {
    ChunkHeader h;
    // The walk goes on past the LIST chunk's own size until the id or the end of the file.
    if (FindChunk(id, &h)) {
        uint32_t want = std::min(h.size, kMaxListText);
        uint8_t text[kMaxListText + 1] = {};
        if (m_file.Read(text, want) == static_cast<int64_t>(want)) {
            text[want] = 0;
            ConvertDetectedCodePageText(text, strnlen(reinterpret_cast<char*>(text), want), out);
        }
    }
    m_file.Seek(static_cast<int64_t>(from));
}

int CMusicDataWave::Open(const OpenParams* params) {
    if (!params)
        return ERR_PARAMETER;
    try {
        return OpenFile(*params);
    } catch (const std::bad_alloc&) {
        m_file.Close();
        return ERR_NO_MEMORY;
    }
}

int CMusicDataWave::OpenFile(const OpenParams& params) {
    m_track.path = params.path;
    m_dataHeader = ChunkHeader();
    m_file.Close();

    if (!m_file.Open(params.path))
        return ERR_CANNOT_OPEN;
    int64_t size = m_file.Size();
    if (size < 0) {
        m_file.Close();
        return ERR_CANNOT_OPEN;
    }
    if (size >= (int64_t{1} << 32)) {
        m_file.Close();
        return ERR_FILE_TOO_LARGE;
    }
    m_fileSize = static_cast<uint64_t>(size);

    auto readFormType = [this]() -> uint32_t {
        uint8_t head[12];
        if (!m_file.ReadExact(head, sizeof head))
            return 0;
        return byteorder::ReadLE32(head + 8);
    };
    auto fail = [this](int code) {
        m_file.Close();
        return code;
    };

    if (readFormType() != kIdWave)
        return fail(ERR_DECODE_FAILED);

    m_track.title.Empty();
    m_track.artist.Empty();
    ReadWaveId3Chunk();
    m_file.Seek(12);

    ChunkHeader list;
    if (FindChunk(kIdList, &list)) {
        uint8_t type[4];
        if (m_file.ReadExact(type, sizeof type)) {
            uint64_t after = list.dataPosition + 4;
            if (m_track.artist.IsEmpty())
                ReadListText(kIdIart, after, &m_track.artist);
            if (m_track.title.IsEmpty())
                ReadListText(kIdInam, after, &m_track.title);
        }
    }

    m_file.Seek(0);
    if (readFormType() != kIdWave)
        return fail(ERR_DECODE_FAILED);
    ChunkHeader fmt;
    if (!FindChunk(kIdFmt, &fmt))
        return fail(ERR_DECODE_FAILED);
    uint8_t fmtBytes[40] = {};
    uint32_t fmtWant = std::min<uint32_t>(fmt.size, 40);
    if (m_file.Read(fmtBytes, fmtWant) != static_cast<int64_t>(fmtWant))
        return fail(ERR_DECODE_FAILED);
    m_track.format = NormalizeWaveFormat(fmtBytes);
    if (!SkipChunk(fmt))
        return fail(ERR_DECODE_FAILED);

    bool seekFailed = false;
    const uint32_t dataId = mmioStringToFOURCCW(u"data", 0);
    if (!FindChunk(dataId, &m_dataHeader, &seekFailed)) {
        if (seekFailed)
            return -1;
        return fail(ERR_DECODE_FAILED);
    }

    WAVEFORMATEX& f = m_track.format;
    if (!IsPlayableFormat(f))
        return fail(ERR_DECODE_FAILED);
    // Writers get the redundant average rate wrong now and then; the frame's size and the
    // sample rate are what the samples are read by.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    m_dataPosition = static_cast<uint32_t>(m_dataHeader.dataPosition);
    // A header may claim more than the file holds (0xFFFFFFFF from a writer that never came
    // back to fill it in, or a cut copy): the track is what is there.
    const uint64_t held =
        m_fileSize > m_dataHeader.dataPosition ? m_fileSize - m_dataHeader.dataPosition : 0;
    m_dataSize = static_cast<uint32_t>(std::min<uint64_t>(m_dataHeader.size, held));
    m_track.dataBytes = m_dataSize;
    uint32_t product = static_cast<uint32_t>(f.nBlockAlign) * f.nSamplesPerSec;
    double frames = product ? std::ceil(75.0 * m_dataSize / static_cast<double>(product)) : 0.0;
    m_track.lengthFrames = frames > 2147483647.0 ? 2147483647 : static_cast<int32_t>(frames);
    m_track.startFrame = 0;
    m_track.endFrame = m_track.lengthFrames - 1;
    m_byteOffset = 0;
    m_rangeEndByte = m_dataSize;
    if (m_track.lengthFrames == 0)
        return fail(ERR_DECODE_FAILED);
    return 0;
}

int CMusicDataWave::GetTrackCount(int* count) {
    if (!count)
        return ERR_PARAMETER;
    *count = 1;
    return 0;
}

int CMusicDataWave::GetTrackInfo(int index, TrackInfo* out) {
    if (index != 0 || !out)
        return ERR_PARAMETER;
    try {
        out->path = m_track.path;
        out->displayName = m_track.displayName;
        out->sourceType = m_track.sourceType;
        out->formatText = m_track.formatText;
        out->dataBytes = m_track.dataBytes;
        out->title = m_track.title;
        out->artist = m_track.artist;
        out->format = m_track.format;
        out->lengthFrames = m_track.lengthFrames;
        out->startFrame = m_track.startFrame;
        out->endFrame = m_track.endFrame;
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    return 0;
}

uint64_t CMusicDataWave::ByteOfCdFrame(uint64_t frame) const {
    // The sample frame a CD frame begins in, exactly: a CD frame is not a whole number of bytes
    // at 8, 11.025, 16, 22.05, 32 or 64 kHz, and a rounded size per frame would drift and cut
    // sample frames apart.
    return frame * m_track.format.nSamplesPerSec / 75 * m_track.format.nBlockAlign;
}

int CMusicDataWave::SetPlayRange(int startFrame, int endFrame, int offsetFrames) {
    uint32_t start = static_cast<uint32_t>(startFrame);
    uint32_t end = static_cast<uint32_t>(endFrame);
    uint64_t first =
        std::min<uint64_t>(static_cast<uint64_t>(start) + static_cast<uint32_t>(offsetFrames),
                           static_cast<uint64_t>(end) + 1);
    // A range ends where the next one begins, so consecutive ranges join without a gap or an
    // overlap, each on whole sample frames.
    m_byteOffset = static_cast<uint32_t>(std::min<uint64_t>(ByteOfCdFrame(first), m_dataSize));
    m_rangeEndByte = static_cast<uint32_t>(
        std::min<uint64_t>(ByteOfCdFrame(static_cast<uint64_t>(end) + 1), m_dataSize));
    if (m_file.IsOpen())
        m_file.Seek(static_cast<int64_t>(m_dataPosition) + m_byteOffset);
    return 0;
}

uint64_t CMusicDataWave::BytesLeftInFile() const {
    uint64_t pos = static_cast<uint64_t>(m_dataPosition) + m_byteOffset;
    return m_fileSize > pos ? m_fileSize - pos : 0;
}

uint32_t CMusicDataWave::BytesToRead(uint64_t cap) const {
    if (!m_file.IsOpen() || m_byteOffset >= m_rangeEndByte)
        return 0;
    // A header may claim any size: never ask for more than the file still holds, and a file or
    // a data size cut inside a sample frame ends at its last whole frame.
    uint64_t count = std::min<uint64_t>({m_rangeEndByte - m_byteOffset, cap, BytesLeftInFile()});
    const uint32_t align = m_track.format.nBlockAlign ? m_track.format.nBlockAlign : 1;
    return static_cast<uint32_t>(count / align * align);
}

int CMusicDataWave::ReadBlock(uint32_t count, void** buffer, ReadState* state) {
    if (count == 0)
        return ERR_END_OF_DATA;
    void* block = AllocBuffer(count);
    if (!block)
        return ERR_NO_MEMORY;
    const uint32_t align = m_track.format.nBlockAlign ? m_track.format.nBlockAlign : 1;
    int64_t got = m_file.Read(block, count);
    if (got > 0)
        got = got / align * align;
    if (got <= 0) {
        FreeBuffer(block);
        m_file.Seek(static_cast<int64_t>(m_dataPosition) + m_byteOffset);
        return got < 0 ? ERR_READ_FAILED : ERR_END_OF_DATA;
    }
    *buffer = block;
    state->bytes = static_cast<uint32_t>(got);
    m_byteOffset += static_cast<uint32_t>(got);
    if (static_cast<uint64_t>(got) < count) // cut short: go on from the last whole frame
        m_file.Seek(static_cast<int64_t>(m_dataPosition) + m_byteOffset);
    return 0;
}

int CMusicDataWave::ReadNext(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    state->bytes = 0;
    *buffer = nullptr;
    // At most a second (the average rate is rate * block since Open).
    return ReadBlock(BytesToRead(m_track.format.nAvgBytesPerSec), buffer, state);
}

int CMusicDataWave::ReadAll(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    state->bytes = 0;
    *buffer = nullptr;
    return ReadBlock(BytesToRead(UINT64_MAX), buffer, state);
}
