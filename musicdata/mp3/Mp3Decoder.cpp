/*
 * Turns MP3 frames into PCM through an ACM stream and cuts the result to the playable samples.
 * Open finds the first frame, settles delay, padding and frame count, and opens the codec. Decode
 * pulls source chunks through ConvertNextChunk and trims them with ApplyGaplessTrim before
 * copying. Seek restarts the codec some frames early and leaves the surplus to the same trim.
 * These steps share the source position, the decoded byte count and the samples still to skip,
 * which must stay in step. The silence functions at the end measure an opened decoder through Seek
 * and Decode, then set its trim.
 */
#include "musicdata/mp3/Mp3Decoder.h"

#include "platform/String.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Source bytes handed to the codec per conversion. The reader's 1 MiB window serves several
// conversions before it reads again; the codec's capped output ends a conversion earlier.
constexpr uint32_t kConvertSourceBytes = 0x40000;
// Open looks for the first frame in at most this much (1 MiB) of the audio range; with more junk
// than that in front, the file is refused.
constexpr uint32_t kFindFrameRange = 0x100000;

// A failure for want of memory says nothing about the file: it goes up as std::bad_alloc, so
// that the source answers it as such. Any other failure is a plain false.
bool ThrowIfOutOfMemory(const CSmartFileReader& reader) {
    if (reader.OutOfMemory())
        throw std::bad_alloc();
    return false;
}

bool ThrowIfOutOfMemory(MMRESULT result) {
    if (result == MMSYSERR_NOMEM)
        throw std::bad_alloc();
    return false;
}

} // namespace

CMp3Decoder::~CMp3Decoder() {
    if (m_stream)
        acmStreamClose(m_stream, 0);
}

// A negative result is raised to 0, since the cast would make it a huge count; Seek refuses 0.
uint32_t CMp3Decoder::SamplesPerFrame() const {
    return uint32_t(std::max(0, Mp3SamplesPerFrame(m_firstHeader)));
}

// With 100 frames of 1152 samples, a delay of 576 and a padding of 1000, this is 115200 - 1576 =
// 113624. A cut larger than the total gives 0 instead of wrapping.
uint64_t CMp3Decoder::PlayableSamples() const {
    const uint64_t cut = uint64_t(m_padding) + m_encoderDelay;
    return m_totalSamples > cut ? m_totalSamples - cut : 0;
}

uint32_t CMp3Decoder::BytesPerSample() const {
    return m_outputFormat.nChannels ? m_outputFormat.nBlockAlign / m_outputFormat.nChannels : 0;
}

// Sets the skip for a decode from the first frame (a delay of 576 gives 576 + 529 = 1105) but does
// not move the decoder. Once decoding has begun, a Seek has to follow, which works the skip out
// anew.
void CMp3Decoder::SetDelayAndPadding(uint32_t delay, uint32_t padding) {
    m_encoderDelay = delay;
    m_padding = padding;
    m_samplesToSkip = uint64_t(delay) + kDecoderDelay;
}

// Bytes in m_output not yet handed out. The sign is tested first because the -1 of a failed
// conversion would become a huge unsigned count.
uint32_t CMp3Decoder::Pending() const {
    return m_outputCount > 0 && uint32_t(m_outputCount) > m_outputReadPos
               ? uint32_t(m_outputCount) - m_outputReadPos
               : 0;
}

bool CMp3Decoder::Open(const Mp3OpenRequest& request, bool infoOnly) {
    m_path = request.path;
    m_itunesSampleCount = request.sampleCount;
    m_itunesDelay = request.encoderDelay;
    m_itunesPadding = request.padding;
    m_audioStart = request.audioStart;
    m_audioLength = request.audioLength;

    auto reader = std::make_shared<CSmartFileReader>();
    if (!reader->Open(CString(request.path)))
        return ThrowIfOutOfMemory(*reader);
    const Mp3FirstFrame first = FindFirstMp3Frame(
        *reader, request.audioStart, std::min<uint64_t>(request.audioLength, kFindFrameRange));
    if (!first.found)
        return ThrowIfOutOfMemory(*reader);
    const uint64_t firstOffset = uint64_t(first.offset);
    // Junk before the first frame comes off the length: a range of 50000 bytes at 1000 with its
    // first frame at 1100 leaves 49900.
    const uint64_t remaining = request.audioStart + request.audioLength - firstOffset;
    m_firstHeader = first.header;
    // Table offsets count from the audio start, so frame 0 sits at 0. The table has to be seeded
    // again whenever m_audioStart moves to another frame.
    m_seekTable.assign(1, Mp3SeekEntry{0, 0, first.header});

    if (reader->WindowSize() < 8192 && !reader->SetWindowSize(8192))
        return ThrowIfOutOfMemory(*reader);
    m_xing = XingLameInfo{};
    m_lameValid = false;
    // A short file may fill less than 8192 bytes, so the parser gets the count actually read.
    // Without a valid frame here Open still goes on, with other sources for the count.
    if (reader->Request(firstOffset, 8192)) {
        const uint32_t avail = reader->Fill();
        m_lameValid = ReadXingLameFrame(reader->Data(), &m_xing, avail);
    }

    const int bitrate = Mp3HeaderBitrate(first.header);
    const int frameLength = Mp3FrameLength(first.header);
    m_sourceFormat = MPEGLAYER3WAVEFORMAT{};
    m_sourceFormat.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    m_sourceFormat.wfx.nChannels = uint16_t(Mp3HeaderChannels(first.header));
    m_sourceFormat.wfx.nSamplesPerSec = uint32_t(Mp3HeaderSampleRate(first.header));
    m_sourceFormat.wfx.nAvgBytesPerSec = uint32_t(bitrate / 8);
    m_sourceFormat.wfx.nBlockAlign = 1;
    m_sourceFormat.wfx.wBitsPerSample = 0;
    m_sourceFormat.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    m_sourceFormat.wID = MPEGLAYER3_ID_MPEG;
    m_sourceFormat.fdwFlags =
        (first.header & 0x200) ? MPEGLAYER3_FLAG_PADDING_ON : MPEGLAYER3_FLAG_PADDING_OFF;
    m_sourceFormat.nBlockSize = uint16_t(frameLength);
    m_sourceFormat.nFramesPerBlock = 1;
    m_sourceFormat.nCodecDelay = 1393;

    // Only the format tag is fixed, so the codec chooses the rest of the PCM format. Later code
    // takes the block size from m_outputFormat, not from the MP3 header.
    m_outputFormat = WAVEFORMATEX{};
    m_outputFormat.wFormatTag = WAVE_FORMAT_PCM;
    MMRESULT r = acmFormatSuggest(nullptr, &m_sourceFormat.wfx, &m_outputFormat,
                                  sizeof(WAVEFORMATEX), ACM_FORMATSUGGESTF_WFORMATTAG);
    if (r != MMSYSERR_NOERROR)
        return ThrowIfOutOfMemory(r);
    HACMSTREAM stream = nullptr;
    r = acmStreamOpen(&stream, nullptr, &m_sourceFormat.wfx, &m_outputFormat, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME);
    if (r != MMSYSERR_NOERROR)
        return ThrowIfOutOfMemory(r);
    // The former stream is closed only once its successor is open, so m_stream does not name a
    // closed stream when the codec refuses the new format.
    if (m_stream)
        acmStreamClose(m_stream, 0);
    m_stream = stream;
    m_reader = reader;
    if (infoOnly)
        return true;

    // The codec says how much PCM a full source chunk may need. An info-only open of a fresh
    // decoder leaves m_output empty, which is how Seek knows to refuse it.
    uint32_t outputSize = 0;
    if (acmStreamSize(m_stream, kConvertSourceBytes, &outputSize, ACM_STREAMSIZEF_SOURCE) !=
            MMSYSERR_NOERROR ||
        outputSize == 0)
        return false;
    m_output.assign(outputSize, 0);

    m_audioStart = firstOffset;
    m_audioLength = remaining;
    const uint64_t spf = SamplesPerFrame();
    bool walk = false;
    // The iTunes numbers are believed only if they add up to whole frames: 576 + 1000 + 113624 =
    // 115200, which is 100 frames of 1152. The comparison with the sample count catches a sum that
    // wrapped, and the quotient must fit the 32-bit frame count.
    const uint64_t itunesSum = uint64_t(m_itunesDelay) + m_itunesPadding + m_itunesSampleCount;
    if (m_itunesDelay && m_itunesPadding && itunesSum >= m_itunesSampleCount &&
        itunesSum % spf == 0 && itunesSum / spf <= UINT32_MAX) {
        m_frameCount = uint32_t(itunesSum / spf);
        m_encoderDelay = m_itunesDelay;
        m_padding = m_itunesPadding;
    } else if (m_lameValid) {
        m_encoderDelay = m_xing.encoderDelay;
        m_padding = m_xing.padding;
        const uint64_t infoLength = uint64_t(frameLength);
        // A music length that does not even cover the Info frame is not a length.
        uint64_t length = remaining;
        if (m_xing.musicLength > infoLength)
            length = std::min<uint64_t>(m_xing.musicLength, remaining);
        // Frames that go on past the length the tag gives (a stream joined behind the tagged
        // one) are music too: ending there would drop them as a quiet end of the track. They
        // are counted by the walk, and no padding is cut, since the tagged end is inside.
        uint64_t tagged = 0;
        if (m_xing.musicLength > infoLength)
            tagged = m_xing.musicLength;
        else if ((m_xing.flags & XING_FLAG_BYTES) && m_xing.byteCount > infoLength)
            tagged = m_xing.byteCount;
        bool goesOn = false;
        // A frame header exactly at the tagged end means that the stream goes on; one found
        // further along does not count.
        if (tagged != 0 && tagged < remaining) {
            const Mp3FirstFrame next =
                FindFirstMp3Frame(*m_reader, firstOffset + tagged, remaining - tagged);
            goesOn = next.found && uint64_t(next.offset) == firstOffset + tagged;
        }
        if (goesOn) {
            length = remaining;
            m_padding = 0;
        }
        Mp3SeekEntry second;
        // The Info frame holds no music, so the start moves past it. Looking up frame 1 first
        // proves that there is audio behind it and yields the header with which the table is
        // seeded for the new start.
        if (!BuildMp3SeekTable(&second, m_seekTable, *m_reader, m_audioStart, length, 1u))
            return false;
        m_seekTable.assign(1, Mp3SeekEntry{0, 0, second.header});
        m_audioStart += infoLength;
        m_audioLength = length - infoLength;
        // The tag's frame count covers only the tagged part, so it is not used when the stream
        // goes on.
        if (!goesOn && (m_xing.flags & XING_FLAG_FRAMES) && m_xing.frameCount > 0)
            m_frameCount = m_xing.frameCount;
        else
            walk = true;
    } else {
        VbriInfo vbri;
        m_encoderDelay = 0;
        m_padding = 0;
        if (ReadVbriAt(*m_reader, m_audioStart, &vbri) && vbri.frameCount > 0)
            m_frameCount = vbri.frameCount;
        else
            walk = true;
    }
    if (walk) {
        Mp3SeekEntry last;
        // With no target frame the walk runs to the last one. Frames are numbered from 0, hence
        // the + 1 for the count.
        BuildMp3SeekTable(&last, m_seekTable, *m_reader, m_audioStart, m_audioLength, std::nullopt);
        m_frameCount = last.frame + 1;
    }

    // This total still includes delay and padding; PlayableSamples and ApplyGaplessTrim take them
    // off.
    m_totalSamples = uint64_t(m_frameCount) * spf;
    m_outputCount = 0;
    m_outputReadPos = 0;
    m_sourcePos = 0;
    m_decodedBytes = 0;
    m_outputPosition = 0;
    m_lastResult = 0;
    m_firstConversion = true;
    m_samplesToSkip = uint64_t(m_encoderDelay) + kDecoderDelay;
    return true;
}

// Returns the PCM bytes now in m_output, 0 for none, or -1 on a codec error. On 0,
// m_lastSourceUsed tells the caller whether source was consumed (go on) or not (the end).
int CMp3Decoder::ConvertNextChunk(bool first) {
    m_outputCount = 0;
    m_outputReadPos = 0;
    m_lastSourceUsed = 0;
    const uint64_t remaining = m_audioLength > m_sourcePos ? m_audioLength - m_sourcePos : 0;
    if (remaining == 0)
        return 0;
    const uint32_t count = uint32_t(std::min<uint64_t>(remaining, kConvertSourceBytes));
    uint32_t avail = 0;
    if (m_reader->Request(m_audioStart + m_sourcePos, count))
        avail = m_reader->Fill();

    ACMSTREAMHEADER header;
    std::memset(&header, 0, sizeof(header));
    header.cbStruct = sizeof(header);
    header.pbSrc = const_cast<uint8_t*>(m_reader->Data());
    header.cbSrcLength = header.pbSrc ? avail : 0;
    header.pbDst = m_output.data();
    header.cbDstLength = uint32_t(m_output.size());
    uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    if (first)
        flags |= ACM_STREAMCONVERTF_START;
    // The last chunk, or one cut short by the file, may end inside a block. Block alignment would
    // leave that rest unconverted, so it is dropped and the codec is told to flush.
    if (avail < count || count == remaining)
        flags = (flags & ~ACM_STREAMCONVERTF_BLOCKALIGN) | ACM_STREAMCONVERTF_END;

    MMRESULT r = acmStreamPrepareHeader(m_stream, &header, 0);
    if (r == MMSYSERR_NOERROR) {
        // A prepared header has to be unprepared even when the conversion fails, and the
        // conversion's own error is the one kept.
        r = acmStreamConvert(m_stream, &header, flags);
        const MMRESULT u = acmStreamUnprepareHeader(m_stream, &header, 0);
        if (r == MMSYSERR_NOERROR)
            r = u;
    }
    m_lastResult = r;
    if (r != MMSYSERR_NOERROR) {
        m_outputCount = -1;
        return -1;
    }
    // Advances by what the codec consumed, not by what was offered: if it takes 262000 of 262144
    // bytes, the other 144 are offered again at the start of the next chunk.
    m_sourcePos += header.cbSrcLengthUsed;
    m_lastSourceUsed = header.cbSrcLengthUsed;
    m_outputCount = int32_t(header.cbDstLengthUsed);
    m_decodedBytes += header.cbDstLengthUsed;
    return m_outputCount;
}

// Cuts the unread part of m_output at both ends. It can run again on the same output without harm,
// because the skip has been used up and m_decodedBytes lowered by what was cut.
void CMp3Decoder::ApplyGaplessTrim() {
    const uint32_t ba = BlockAlign();
    if (m_outputCount <= 0 || ba == 0)
        return;
    // Decoded audio comes 529 samples late, so that much of the padding already lies past the
    // counted frames. A padding of 1000 cuts 471 at the end; with 576 + 529 skipped in front,
    // 115200 - 471 - 1105 = 113624 remain, the value PlayableSamples gives.
    const uint64_t trailing = m_padding >= kDecoderDelay + 1 ? m_padding - kDecoderDelay : 0;
    if (m_samplesToSkip) {
        // Drops whole sample frames only. A skip longer than this output is carried over to the
        // next conversion.
        const uint64_t drop = std::min<uint64_t>(m_samplesToSkip * ba, Pending()) / ba * ba;
        m_outputReadPos += uint32_t(drop);
        m_samplesToSkip -= drop / ba;
    }
    const uint64_t cap = m_totalSamples > trailing ? m_totalSamples - trailing : 0;
    const uint64_t decodedSamples = m_decodedBytes / ba;
    if (decodedSamples > cap) {
        const uint64_t remove = std::min<uint64_t>(Pending(), (decodedSamples - cap) * ba);
        m_outputCount -= int32_t(remove);
        m_decodedBytes -= remove;
    }
}

bool CMp3Decoder::Decode(uint8_t* buffer, uint32_t size, int64_t maximum, uint32_t* decoded) {
    if (decoded)
        *decoded = 0;
    if (!buffer || !decoded || maximum < 0 || !IsReady())
        return false;
    // A failed conversion leaves the codec in an unknown state, so its error is repeated until
    // Seek has restarted the stream.
    if (m_lastResult != MMSYSERR_NOERROR)
        return ThrowIfOutOfMemory(m_lastResult);
    const uint32_t ba = BlockAlign();
    if (ba == 0)
        return false;
    // Whole sample frames only: 4098 bytes at a block align of 4 hold 1024, and a maximum of 500
    // would lower that to 500.
    const uint64_t n = std::min<uint64_t>(size / ba, uint64_t(maximum));
    if (n == 0)
        return true;
    const uint64_t want = n * ba;
    uint64_t copied = 0;
    while (copied < want) {
        if (Pending() == 0) {
            // Past the trimmed end every further sample is cut: do not decode the rest of a
            // file whose frame count is short.
            const uint64_t trailing = m_padding > kDecoderDelay ? m_padding - kDecoderDelay : 0;
            if (m_decodedBytes / ba >= (m_totalSamples > trailing ? m_totalSamples - trailing : 0))
                break;
            const int r = ConvertNextChunk(m_firstConversion);
            if (r < 0) {
                // What came before the failure is good audio: it goes out now, and the failure
                // (kept in m_lastResult) is the next call's answer.
                if (copied == 0)
                    return ThrowIfOutOfMemory(m_lastResult);
                break;
            }
            m_firstConversion = false;
            if (r == 0) {
                // Source used without output (junk, a damaged frame) is not the end.
                if (m_lastSourceUsed == 0)
                    break;
                continue;
            }
        }
        ApplyGaplessTrim();
        const uint32_t pending = Pending();
        // The trim may take the whole output, for instance while a seek's preroll is being
        // dropped; the loop then converts the next chunk.
        if (pending == 0)
            continue;
        const uint32_t c = uint32_t(std::min<uint64_t>(pending, want - copied));
        std::memcpy(buffer + copied, m_output.data() + m_outputReadPos, c);
        m_outputReadPos += c;
        copied += c;
        if (m_outputReadPos >= uint32_t(m_outputCount)) {
            m_outputCount = 0;
            m_outputReadPos = 0;
        }
    }
    *decoded = uint32_t(copied / ba);
    m_outputPosition += *decoded;
    return true;
}

bool CMp3Decoder::Seek(int64_t s) {
    if (s < 0 || !IsReady() || m_output.empty())
        return false;
    const uint32_t ba = BlockAlign();
    const uint64_t spf = SamplesPerFrame();
    if (ba == 0 || spf == 0)
        return false;
    m_outputCount = 0;
    m_outputReadPos = 0;
    const uint64_t playable = PlayableSamples();
    // With the source position at the end, the next conversion finds nothing left and Decode
    // returns 0 frames. Clearing m_lastResult lifts the refusal after an earlier error.
    if (uint64_t(s) >= playable) {
        // The end itself is a position: nothing more to decode from here.
        m_sourcePos = m_audioLength;
        m_outputPosition = playable;
        m_samplesToSkip = 0;
        m_firstConversion = true;
        m_lastResult = MMSYSERR_NOERROR;
        return true;
    }
    const uint64_t f = uint64_t(s) / spf;
    if (f > UINT32_MAX)
        return false;
    // For s = 20000 at 1152 samples a frame, f is 17. Less 4 preroll frames that is 13, and
    // rounding down to a multiple of 8 restarts at frame 8.
    uint64_t f0 =
        (f - std::min<uint64_t>(f, kSeekPrerollFrames)) / kSeekPhaseFrames * kSeekPhaseFrames;
    Mp3SeekEntry entry;
    if (!BuildMp3SeekTable(&entry, m_seekTable, *m_reader, m_audioStart, m_audioLength,
                           uint32_t(f0)))
        return false;
    // At low bit rates the reservoir reaches back over more frames: go back until the frames
    // before the one ahead of the target hold a whole reservoir of main data.
    const bool mpeg1 = ((m_firstHeader >> 19) & 3) == 3;
    const uint64_t reservoir = mpeg1 ? 511 : 255;
    const bool mono = Mp3HeaderChannels(m_firstHeader) == 1;
    const uint64_t overhead = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    Mp3SeekEntry before;
    if (f0 > 0 && BuildMp3SeekTable(&before, m_seekTable, *m_reader, m_audioStart, m_audioLength,
                                    uint32_t(f - 1))) {
        // For MPEG-1 stereo with 8 frames between the two entries, header and side info take 36
        // bytes each, so at least 511 + 8 * 36 = 799 bytes are needed. With fewer, the restart
        // moves back 8 more frames, at the furthest to frame 0.
        while (f0 > 0) {
            const uint64_t frames = before.frame - entry.frame;
            const uint64_t bytes = before.offset - entry.offset;
            if (bytes >= reservoir + frames * overhead)
                break;
            f0 -= std::min<uint64_t>(f0, kSeekPhaseFrames);
            if (!BuildMp3SeekTable(&entry, m_seekTable, *m_reader, m_audioStart, m_audioLength,
                                   uint32_t(f0)))
                return false;
        }
    }
    m_sourcePos = entry.offset;
    m_firstConversion = true;
    // Counts as if everything before the restart frame had been decoded, so that the cut at the
    // end still falls on the right sample. It must be set before the conversion, which adds its
    // own output.
    m_decodedBytes = f0 * spf * ba;
    if (ConvertNextChunk(true) < 0)
        return ThrowIfOutOfMemory(m_lastResult);
    m_outputPosition = uint64_t(s);
    // For s = 20000, restart frame 8 and a delay of 576, 20000 - 9216 = 10784 samples precede the
    // target; with 576 and 529 added, 11889 are dropped.
    m_samplesToSkip = uint64_t(m_encoderDelay) + (uint64_t(s) - f0 * spf) + kDecoderDelay;
    m_firstConversion = false;
    return true;
}

// -20 dB gives 0.1. Near -96 dB the gain times 32767 is below 1, so the integer threshold becomes
// 0 and no silence is trimmed.
double DbToGain(double db) {
    return std::pow(10.0, std::clamp(db, -96.0, 0.0) / 20.0);
}

bool DetectMp3Silence(uint32_t* delay, uint32_t* padding, CMp3Decoder& decoder, double gain,
                      double headSeconds, double tailSeconds) {
    *delay = 0;
    *padding = 0;
    // Written as negated comparisons so that NaN is refused too.
    if (!(gain >= 0.0 && gain <= 1.0) || !(headSeconds >= 0.0) || !(tailSeconds >= 0.0) ||
        !decoder.IsReady())
        return false;
    const uint64_t playable = decoder.PlayableSamples();
    const uint32_t header = decoder.FirstHeader();
    const int channels = Mp3HeaderChannels(header);
    const int rate = Mp3HeaderSampleRate(header);
    if (playable == 0 || (channels != 1 && channels != 2) || rate <= 0 ||
        decoder.BytesPerSample() != 2 || decoder.OutputFormat().nChannels != channels)
        return false;
    const uint64_t headCount = std::min<uint64_t>(uint64_t(rate * headSeconds), playable);
    const uint64_t tailCount = std::min<uint64_t>(uint64_t(rate * tailSeconds), playable);
    const int32_t threshold = int16_t(gain * 32767.0);
    const uint64_t frames = std::max(headCount, tailCount);
    std::vector<int16_t> buffer(frames * uint64_t(channels), 0);
    const uint32_t bytes = uint32_t(buffer.size() * sizeof(int16_t));
    auto loud = [&](uint64_t frame) {
        for (int c = 0; c < channels; ++c) {
            // Widened to 32 bits, because -32768 has no positive 16-bit counterpart. One channel
            // above the threshold makes the frame loud.
            const int32_t v = buffer[frame * uint64_t(channels) + uint64_t(c)];
            if ((v < 0 ? -v : v) > threshold)
                return true;
        }
        return false;
    };

    uint32_t got = 0;
    if (!decoder.Seek(0) ||
        !decoder.Decode(reinterpret_cast<uint8_t*>(buffer.data()), bytes, int64_t(headCount), &got))
        return false;
    uint64_t leading = got;
    for (uint64_t i = 0; i < got; ++i) {
        if (loud(i)) {
            leading = i;
            break;
        }
    }
    // Only what this decode wrote counts; the rest of the buffer is the head's.
    if (!decoder.Seek(int64_t(playable - tailCount)) ||
        !decoder.Decode(reinterpret_cast<uint8_t*>(buffer.data()), bytes, int64_t(tailCount), &got))
        return false;
    uint64_t trailing = 0;
    while (trailing < got && !loud(got - 1 - trailing))
        ++trailing;
    // Exact zeros would still count as quiet at a threshold of 0, so both runs are cleared, in
    // agreement with the shortcut in TrimMp3Silence.
    if (threshold == 0) {
        leading = 0;
        trailing = 0;
    }
    // The two runs together leave at least one frame: with 1000 playable frames, all quiet, p is
    // 999 and q is 0. The codec delay is then taken off p and added to q, since the trim applies
    // it the other way round.
    const uint64_t p = std::min<uint64_t>(leading, playable - 1);
    const uint64_t q = std::min<uint64_t>(trailing, playable - 1 - p);
    *delay = p > CMp3Decoder::kDecoderDelay ? uint32_t(p - CMp3Decoder::kDecoderDelay) : 0;
    *padding = uint32_t(q + CMp3Decoder::kDecoderDelay);
    return true;
}

// Values from the file win, even if only one of them is set. A measurement leaves the decoder
// behind the tail it read, so playback after it has to begin with a Seek.
void TrimMp3Silence(double gain, CMp3Decoder& decoder) {
    if (decoder.EncoderDelay() || decoder.Padding())
        return;
    uint32_t delay = 0;
    uint32_t padding = 0;
    if (int16_t(gain * 32767.0) == 0) {
        // A threshold of 0 finds no quiet frames: the result is known without decoding.
        padding = CMp3Decoder::kDecoderDelay;
    } else if (!DetectMp3Silence(&delay, &padding, decoder, gain, 1.0, 1.0)) {
        // A failed measurement is not a failed open: the file simply plays untrimmed.
        delay = 0;
        padding = 0;
    }
    decoder.SetDelayAndPadding(delay, padding);
}
