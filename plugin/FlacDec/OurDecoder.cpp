/*
 * Turns what libFLAC reports through its callbacks into PCM bytes, damage marks and tag texts.
 * STREAMINFO has to come first: metadata_callback stores the stream values and asks the handler
 * whether to go on, and write_callback aborts until that has set a non-zero effectiveTotal. Each
 * decoded block is then interleaved at the current end of the shared FlacOutput, advancing its
 * byte count and stream position together. Both write_callback and error_callback can mark damage
 * there, and the first mark stands, so errorBytes and errorPosition describe the end of the good
 * part.
 */
#include "plugin/FlacDec/OurDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// Only the text is folded to lower case, so prefix must already be lower case. The text needs no
// terminator, because length is checked before any byte is read.
bool StartsWithNoCase(const FLAC__byte* text, uint32_t length, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// One sample frame after another, every channel in order; Bytes is the output container size.
// Channels is the channel count when fixed at compile time (0: any), so that the common stereo
// case runs without an inner loop.
template <unsigned Bytes, uint32_t Channels>
uint8_t* Interleave(uint8_t* p, const FLAC__int32* const buffer[], uint32_t channels,
                    uint32_t count, unsigned shift) {
    const uint32_t n = Channels ? Channels : channels;
    if constexpr (Bytes == 3 && Channels == 2) {
        // both samples of a frame in one six-byte store
        for (uint32_t i = 0; i < count; ++i) {
            // The mask drops the sign bits above 24; without it a negative left sample would
            // overwrite the right one. For example, -1 becomes 0xFFFFFF, not 0xFFFFFFFF.
            const uint64_t l = (static_cast<uint32_t>(buffer[0][i]) << shift) & 0xFFFFFFu;
            const uint64_t r = (static_cast<uint32_t>(buffer[1][i]) << shift) & 0xFFFFFFu;
            const uint64_t v = l | (r << 24);
            // Exactly six bytes are stored, not eight, so the last frame may end flush with the
            // buffer.
            std::memcpy(p, &v, 6);
            p += 6;
        }
        return p;
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t c = 0; c < n; ++c) {
            if constexpr (Bytes == 1) {
                // 8-bit PCM is unsigned
                *p++ = static_cast<uint8_t>(buffer[c][i] + 128);
            } else {
                // Shifting as unsigned keeps negative samples well defined. The 12-bit minimum
                // -2048 with shift 4 gives 0xFFFF8000, whose low 16 bits are the 16-bit minimum.
                const uint32_t v = static_cast<uint32_t>(buffer[c][i]) << shift;
                if constexpr (Bytes == 2) {
                    const uint16_t w = static_cast<uint16_t>(v);
                    std::memcpy(p, &w, 2);
                } else if constexpr (Bytes == 4) {
                    std::memcpy(p, &v, 4);
                } else {
                    p[0] = static_cast<uint8_t>(v);
                    p[1] = static_cast<uint8_t>(v >> 8);
                    p[2] = static_cast<uint8_t>(v >> 16);
                }
                p += Bytes;
            }
        }
    }
    return p;
}

template <unsigned Bytes>
uint8_t* InterleaveAny(uint8_t* p, const FLAC__int32* const buffer[], uint32_t channels,
                       uint32_t count, unsigned shift) {
    if (channels == 2)
        return Interleave<Bytes, 2>(p, buffer, channels, count, shift);
    return Interleave<Bytes, 0>(p, buffer, channels, count, shift);
}

// The interleaver copies native integers with memcpy, so host byte order becomes output byte
// order.
static_assert(std::endian::native == std::endian::little, "the output is little-endian PCM");

} // namespace

OurDecoder::OurDecoder(StreamInfoHandler onStreamInfo, FlacOutput* out)
    : m_onStreamInfo(std::move(onStreamInfo)), m_out(out) {}

bool OurDecoder::IsServable(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                            uint32_t maxBlockSize) {
    return sampleRate >= 1 && channels >= 1 && channels <= 8 && bitsPerSample >= 8 &&
           bitsPerSample <= 32 && maxBlockSize >= 1;
}

uint32_t OurDecoder::BufferCapacity(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                                    uint32_t maxBlockSize) {
    // Must precede the division below, which a zero block size would break.
    if (!IsServable(sampleRate, channels, bitsPerSample, maxBlockSize))
        return 0;
    // Rounds up to whole blocks: 44100 Hz with 4096-frame blocks gives 11 blocks, so 16-bit stereo
    // gets 2 * 11 * 4096 * 2 * 2 = 360448 bytes.
    uint64_t blocks = (static_cast<uint64_t>(sampleRate) + maxBlockSize - 1) / maxBlockSize;
    uint64_t bytes = 2 * blocks * maxBlockSize * channels * (OutputBits(bitsPerSample) / 8);
    // A clamped size need not be a multiple of the frame size; write_callback copes by counting
    // only whole frames of room.
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

uint32_t OurDecoder::CopyUtf8Bounded(char* destination, uint32_t size, const char* source,
                                     uint32_t length) {
    if (!destination || !source || size == 0 || length == 0)
        return 0;
    uint32_t n = std::min(length, size);
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    // Only the tail is examined, and an ASCII last byte needs no trimming. Malformed bytes earlier
    // in the text are copied as found.
    if (s[n - 1] >= 0x80) {
        uint32_t lead = n - 1;
        // Walks back to the byte that should start the last sequence. With "ab" followed by E2 82
        // AC and size 4, lead stops at 2 with 2 bytes present where 3 are needed, so only "ab" is
        // kept; size 5 keeps everything.
        while (lead > 0 && s[lead] >= 0x80 && s[lead] <= 0xBF)
            --lead;
        unsigned char b = s[lead];
        uint32_t present = n - lead;
        uint32_t need = 0;
        if (b >= 0xC0 && b <= 0xDF)
            need = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            need = 3;
        else if (b >= 0xF0 && b <= 0xF7)
            need = 4;
        if (need == 0 && b >= 0x80 && b <= 0xBF)
            n = 0; // nothing but continuation bytes
        else if (b >= 0x80 && need != present)
            n = lead;
        // an ASCII byte before continuation bytes: those are dropped too
        else if (b < 0x80)
            n = lead + 1;
    }
    std::memcpy(destination, source, n);
    return n;
}

::FLAC__StreamDecoderWriteStatus OurDecoder::write_callback(const ::FLAC__Frame* frame,
                                                            const FLAC__int32* const buffer[]) {
    if (!m_out || refuseFrames || effectiveTotal == 0 || channels < 1 || channels > 8)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // A frame that disagrees with STREAMINFO would not fit the format the host was promised: a
    // second part at another rate would play at the first one. The range ends at the change.
    if (frame->header.channels != channels || frame->header.bits_per_sample != bitsPerSample ||
        frame->header.sample_rate != sampleRate) {
        // An earlier damage mark is kept, since the good part ends there and not at this change.
        if (!m_out->streamError) {
            m_out->streamError = true;
            m_out->errorBytes = m_out->bytes;
            m_out->errorPosition = m_out->position;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const uint32_t blockSize = frame->header.blocksize;
    if (!m_out->data) {
        m_out->positionKnown = false;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const uint32_t outBits = OutputBits(bitsPerSample);
    const uint32_t bytesPerFrame = channels * (outBits / 8);
    // The comparison keeps the unsigned subtraction from wrapping. With 8192 bytes left and 4-byte
    // frames, 2048 frames of a 4096-frame block are stored.
    const uint32_t room =
        m_out->bytes < m_out->capacity ? (m_out->capacity - m_out->bytes) / bytesPerFrame : 0;
    const uint32_t count = std::min(blockSize, room);
    if (count < blockSize)
        m_out->positionKnown = false; // the rest of the frame is lost; the next range seeks
    const unsigned shift = outBits - bitsPerSample;
    uint8_t* p = m_out->data + m_out->bytes;
    switch (outBits) {
    case 8:
        p = InterleaveAny<1>(p, buffer, channels, count, shift);
        break;
    case 16:
        p = InterleaveAny<2>(p, buffer, channels, count, shift);
        break;
    case 24:
        p = InterleaveAny<3>(p, buffer, channels, count, shift);
        break;
    default:
        p = InterleaveAny<4>(p, buffer, channels, count, shift);
        break;
    }
    m_out->bytes = static_cast<uint32_t>(p - m_out->data);
    m_out->position += count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC delivers only STREAMINFO by default, so Vorbis comments arrive here only if the
// decoder's user asked for them before init.
void OurDecoder::metadata_callback(const ::FLAC__StreamMetadata* metadata) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const auto& si = metadata->data.stream_info;
        totalSamples = si.total_samples;
        sampleRate = si.sample_rate;
        channels = si.channels;
        bitsPerSample = si.bits_per_sample;
        maxBlockSize = si.max_blocksize;
        haveStreamInfo = true;
        effectiveTotal = totalSamples;
        // An unknown total would otherwise stay 0 and make write_callback abort. The 360448-byte
        // buffer of a 16-bit stereo stream gives 90112 frames instead. Unservable values keep 0,
        // which also avoids dividing by zero channels.
        if (effectiveTotal == 0 && IsServable(sampleRate, channels, bitsPerSample, maxBlockSize))
            effectiveTotal = BufferCapacity(sampleRate, channels, bitsPerSample, maxBlockSize) /
                             (channels * (OutputBits(bitsPerSample) / 8));
        // Runs after every value is set, because the handler reads them from this object. An empty
        // handler counts as refusal, and a later STREAMINFO does not lift a refusal.
        if (!m_onStreamInfo || !m_onStreamInfo(*this))
            refuseFrames = true;
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        const auto& vc = metadata->data.vorbis_comment;
        for (uint32_t i = 0; i < vc.num_comments; ++i)
            TakeComment(vc.comments[i]);
    }
}

void OurDecoder::TakeComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
    // The length subtraction further down cannot wrap, since a matched prefix proves the entry is
    // at least that long.
    if (!entry.entry)
        return;
    struct Key {
        const char* prefix;
        FlacTagText* text;
    };
    // The "=" belongs to each prefix, so a longer field name such as "titlesort" does not match
    // "title=".
    const Key keys[] = {
        {"title=", &title}, {"artist=", &artist}, {"album=", &album}, {"tracknumber=", &track}};
    for (const Key& k : keys) {
        if (!StartsWithNoCase(entry.entry, entry.length, k.prefix))
            continue;
        uint32_t n = static_cast<uint32_t>(std::strlen(k.prefix));
        // When a field is repeated the last one wins; clearing the whole array removes leftovers
        // of a longer earlier text and supplies the two zero bytes.
        std::memset(k.text->bytes, 0, sizeof k.text->bytes);
        uint32_t copied =
            CopyUtf8Bounded(k.text->bytes, FlacTagText::kMaxText,
                            reinterpret_cast<const char*>(entry.entry) + n, entry.length - n);
        // A present but empty tag gets length 2, distinct from 0 for an absent one; a 600-byte
        // ASCII text is cut to 512 and gets 514, the full array.
        k.text->length = copied + 2;
        return;
    }
}

// Frames written after the mark still advance bytes and position, so the good part must be taken
// from errorBytes and errorPosition. With an unknown total there is no stated end, and the first
// error counts wherever it occurs.
void OurDecoder::error_callback(::FLAC__StreamDecoderErrorStatus) {
    // libFLAC goes on by itself, with silence for a damaged frame; the damage must not pass for
    // music. What follows the stated end (a trailing tag) is no damage.
    if (!m_out || m_out->streamError || (totalSamples != 0 && m_out->position >= totalSamples))
        return;
    m_out->streamError = true;
    m_out->errorBytes = m_out->bytes;
    m_out->errorPosition = m_out->position;
}
