/*
 * Decodes MPEG Layer III to 16-bit PCM behind the stream calls of Windows' Audio Compression
 * Manager, with mpg123 as the decoder. A stream is opened, its header prepared, converted any
 * number of times, unprepared, and the stream closed. acmStreamConvert cuts the source into frames
 * itself, feeds them to the decoder one at a time and reports how much it consumed and wrote, so
 * the caller can submit the rest again. Between calls the stream keeps the decoder's state and any
 * output that found no room. Rate and channel count pass through unchanged.
 */
#include "platform/acm/Acm.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Layer III frame header fields the layer needs to cut the source into frames.
struct L3Header {
    int versionBits = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int rateIndex = 0;
    int sampleRate = 0;
    int samplesPerFrame = 0;
    // Bytes in the whole frame, the 4 header bytes and any padding byte included.
    int length = 0;
};

// Needs 4 readable bytes at p. On false, *h is left as it was.
bool ParseL3Header(const uint8_t* p, L3Header* h) {
    const uint32_t w =
        (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    // The sync pattern is eleven set bits. Audio data can contain it too, so the field checks
    // below also weed out chance matches.
    if ((w & 0xFFE00000u) != 0xFFE00000u)
        return false;
    // These are bit codes, not version numbers: layer code 1 means Layer III, and version code 1
    // is reserved.
    const int version = (w >> 19) & 3;
    const int layer = (w >> 17) & 3;
    // Index 0 is free format, whose frame length cannot be worked out from the header, and 15 is
    // invalid; both are refused, so the tables need only 15 entries.
    const int bitrateIndex = (w >> 12) & 15;
    const int rateIndex = (w >> 10) & 3;
    const int padding = (w >> 9) & 1;
    // The emphasis bits are not examined: they do not change how a frame decodes, and the
    // caller already holds the stream to one rate and so to one version.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const int kMpeg1[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                   112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[3] = {44100, 48000, 32000};
    const int bitrate = (version == 3 ? kMpeg1 : kMpeg2)[bitrateIndex] * 1000;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: index 0 gives 44100, 22050 or 11025.
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    h->versionBits = version;
    h->rateIndex = rateIndex;
    h->sampleRate = rate;
    h->samplesPerFrame = version == 3 ? 1152 : 576;
    // Bytes per frame, rounded down. The header FF FB 90 64 gives 128 kbit/s at 44100 Hz without
    // padding: 144 * 128000 / 44100 = 417; with the padding bit set it would be 418.
    h->length = (h->samplesPerFrame / 8) * bitrate / rate + padding;
    return true;
}

bool IsL3Rate(uint32_t rate) {
    static const uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000,
                                       16000, 11025, 12000, 8000};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Smallest Layer III frame at a rate: the lowest bit rate of its MPEG version.
int MinFrameLength(uint32_t rate) {
    // 32000 is the lowest MPEG-1 rate and 24000 the highest of the lower versions, so the rate
    // alone tells them apart.
    const bool mpeg1 = rate >= 32000;
    const int spf = mpeg1 ? 1152 : 576;
    // At 44100 Hz this is 144 * 32000 / 44100 = 104. acmStreamSize divides by the result, so it
    // must not be 0.
    return std::max(1, int((spf / 8) * (mpeg1 ? 32000 : 8000) / int(rate)));
}

int MaxFrameLength(uint32_t rate) {
    const bool mpeg1 = rate >= 32000;
    const int spf = mpeg1 ? 1152 : 576;
    // The added byte is the padding: at 44100 Hz, 144 * 320000 / 44100 = 1044, plus 1 is 1045.
    return int((spf / 8) * (mpeg1 ? 320000 : 160000) / int(rate)) + 1;
}

void InitLibrary() {
    // Streams may be opened from several threads at once; call_once makes the later ones wait
    // until the library is set up.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

struct AcmStream {
    // The first three fields are set by acmStreamOpen before its Reset, which reads rate and
    // channels to fix the decoder's output format.
    uint32_t rate = 0;
    int channels = 0;
    int samplesPerFrame = 0;
    mpg123_handle* handle = nullptr;
    // Decoded bytes that did not fit the last destination; handed out first by the next one.
    std::vector<uint8_t> carry;

    ~AcmStream() { Close(); }

    void Close() {
        if (handle) {
            mpg123_delete(handle);
            // Cleared so that Close can run again, as it does when the destructor follows a failed
            // Reset.
            handle = nullptr;
        }
    }

    // A fresh decoder: no bit reservoir, no overlap, one frame of samples per whole frame fed.
    bool Reset() {
        Close();
        // Output left over from before a restart must not come out ahead of the new audio.
        carry.clear();
        InitLibrary();
        int err = MPG123_OK;
        handle = mpg123_new(nullptr, &err);
        if (!handle)
            return false;
        // Info frames count as ordinary audio, and a frame is decoded without waiting for the
        // header after it, which fits feeding single frames. A change of format within the stream
        // is not followed.
        const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD |
                           MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN;
        // The order matters: mpg123_format_none clears the admitted formats before the one wanted
        // is added, and the feed is opened only once everything is set. Without gapless mode no
        // samples are trimmed, and without resampling the rate stays the source's.
        if (mpg123_param(handle, MPG123_ADD_FLAGS, flags, 0) != MPG123_OK ||
            mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) !=
                MPG123_OK ||
            mpg123_format_none(handle) != MPG123_OK ||
            mpg123_format(handle, long(rate), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(handle) != MPG123_OK) {
            // Leaves handle null after a failure, which acmStreamConvert tests before it decodes.
            Close();
            return false;
        }
        return true;
    }
};

namespace {

bool CheckMp3Source(const WAVEFORMATEX* src) {
    // cbSize must announce the Layer III fields that follow the basic structure; their values are
    // not read.
    if (!src || src->wFormatTag != WAVE_FORMAT_MPEGLAYER3 ||
        src->cbSize < MPEGLAYER3_WFX_EXTRA_BYTES)
        return false;
    return (src->nChannels == 1 || src->nChannels == 2) && IsL3Rate(src->nSamplesPerSec);
}

// Reads src unchecked, so CheckMp3Source must have passed first.
bool CheckPcmTarget(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
    return dst && dst->wFormatTag == WAVE_FORMAT_PCM && dst->nChannels == src->nChannels &&
           dst->nSamplesPerSec == src->nSamplesPerSec && dst->wBitsPerSample == 16 &&
           dst->nBlockAlign == 2 * dst->nChannels;
}

uint32_t FrameOutputBytes(const AcmStream* s) {
    // Two bytes per sample: an MPEG-1 stereo frame gives 1152 * 2 * 2 = 4608 bytes.
    return uint32_t(s->samplesPerFrame) * 2u * uint32_t(s->channels);
}

// Feeds one whole frame and appends what the decoder gives for it.
bool DecodeFrame(AcmStream* s, const uint8_t* frame, size_t length, std::vector<uint8_t>* out) {
    if (mpg123_feed(s->handle, frame, length) != MPG123_OK)
        return false;
    // One feed can bring several answers, such as a format notice before the audio, so the decoder
    // is asked until it wants more input.
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(s->handle, &num, &audio, &bytes);
        if (r == MPG123_OK) {
            // audio points into the decoder's own buffer, which the next call may overwrite, so it
            // is copied at once.
            if (audio && bytes)
                out->insert(out->end(), audio, audio + bytes);
            continue;
        }
        if (r == MPG123_NEW_FORMAT)
            continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE)
            return true;
        // A damaged frame: the decoder resynchronises on the next one.
        return true;
    }
}

} // namespace

MMRESULT acmFormatSuggest(HACMDRIVER had, const WAVEFORMATEX* src, WAVEFORMATEX* dst,
                          uint32_t cbDst, uint32_t fdwSuggest) {
    if (had)
        return MMSYSERR_INVALHANDLE;
    // 16 bytes hold the format up to wBitsPerSample; cbSize is the only field a caller may lack
    // room for.
    if (!src || !dst || cbDst < 16)
        return MMSYSERR_INVALPARAM;
    // Each flag says that the caller has already filled in that field of dst. There is one
    // possible answer per source, so a set field either agrees with it or the request fails.
    const uint32_t known = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                           ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    if (fdwSuggest & ~known)
        return MMSYSERR_INVALFLAG;
    if (!CheckMp3Source(src))
        return ACMERR_NOTPOSSIBLE;
    if ((fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) && dst->wFormatTag != WAVE_FORMAT_PCM)
        return ACMERR_NOTPOSSIBLE;
    if ((fdwSuggest & ACM_FORMATSUGGESTF_NCHANNELS) && dst->nChannels != src->nChannels)
        return ACMERR_NOTPOSSIBLE;
    if ((fdwSuggest & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) &&
        dst->nSamplesPerSec != src->nSamplesPerSec)
        return ACMERR_NOTPOSSIBLE;
    if ((fdwSuggest & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && dst->wBitsPerSample != 16)
        return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = src->nChannels;
    f.nSamplesPerSec = src->nSamplesPerSec;
    f.wBitsPerSample = 16;
    f.nBlockAlign = uint16_t(2 * f.nChannels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    // Copies no more than the caller has room for: with cbDst 16 cbSize is left out, and beyond 18
    // the rest of dst stays untouched.
    std::memcpy(dst, &f, std::min<uint32_t>(cbDst, sizeof(f)));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* src,
                       const WAVEFORMATEX* dst, void* filter, uintptr_t callback,
                       uintptr_t instance, uint32_t fdwOpen) {
    (void)instance;
    // Cleared before any check, so a failed open never leaves an old handle behind.
    if (phas)
        *phas = nullptr;
    if (had)
        return MMSYSERR_INVALHANDLE;
    if (fdwOpen & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME))
        return MMSYSERR_INVALFLAG;
    if (!src || !dst)
        return MMSYSERR_INVALPARAM;
    // Conversion is synchronous and unfiltered, so requests for anything else are refused rather
    // than ignored.
    if ((fdwOpen & ACM_STREAMOPENF_ASYNC) || callback || filter)
        return ACMERR_NOTPOSSIBLE;
    if (!CheckMp3Source(src) || !CheckPcmTarget(src, dst))
        return ACMERR_NOTPOSSIBLE;
    // A query ends before phas is required, so it may be null here.
    if (fdwOpen & ACM_STREAMOPENF_QUERY)
        return MMSYSERR_NOERROR;
    if (!phas)
        return MMSYSERR_INVALPARAM;
    auto* s = new (std::nothrow) AcmStream;
    if (!s)
        return MMSYSERR_NOMEM;
    s->rate = src->nSamplesPerSec;
    s->channels = src->nChannels;
    s->samplesPerFrame = src->nSamplesPerSec >= 32000 ? 1152 : 576;
    if (!s->Reset()) {
        delete s;
        return MMSYSERR_NOMEM;
    }
    *phas = s;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes,
                       uint32_t fdwSize) {
    if (!has)
        return MMSYSERR_INVALHANDLE;
    if (!pdwOutputBytes)
        return MMSYSERR_INVALPARAM;
    // 64 bits wide, so the products below cannot overflow before they are narrowed.
    const uint64_t perFrame = FrameOutputBytes(has);
    if (fdwSize == ACM_STREAMSIZEF_SOURCE) {
        // Assumes the smallest frames, which give the most output per source byte: 1000 bytes at
        // 44100 Hz count as 1000 / 104 + 1 = 10 frames, or 46080 bytes in stereo. The cap there is
        // 39 frames; a longer source then takes several conversions.
        const uint64_t frames = cbInput / uint64_t(MinFrameLength(has->rate)) + 1;
        // About one second of frames, and never less than one frame.
        const uint64_t capFrames = (has->rate + has->samplesPerFrame - 1) / has->samplesPerFrame;
        *pdwOutputBytes = uint32_t(std::min(frames, capFrames) * perFrame);
        return MMSYSERR_NOERROR;
    }
    if (fdwSize == ACM_STREAMSIZEF_DESTINATION) {
        // Rounded up to whole frames: 10000 bytes of 44100 Hz stereo need 3 frames, at most 3 *
        // 1045 = 3135 source bytes.
        const uint64_t frames = (cbInput + perFrame - 1) / perFrame;
        *pdwOutputBytes =
            uint32_t(std::min<uint64_t>(frames * MaxFrameLength(has->rate), UINT32_MAX));
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_INVALFLAG;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare) {
    if (!has)
        return MMSYSERR_INVALHANDLE;
    // A null buffer is accepted only with length 0.
    if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER) || (!pash->pbSrc && pash->cbSrcLength) ||
        (!pash->pbDst && pash->cbDstLength))
        return MMSYSERR_INVALPARAM;
    if (fdwPrepare)
        return MMSYSERR_INVALFLAG;
    if (pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
        return MMSYSERR_NOERROR;
    // Assigned, not added: other status bits, such as DONE from earlier use, are dropped.
    pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare) {
    if (!has)
        return MMSYSERR_INVALHANDLE;
    if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (fdwUnprepare)
        return MMSYSERR_INVALFLAG;
    // Unlike preparing twice, unpreparing twice is an error.
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert) {
    if (!has)
        return MMSYSERR_INVALHANDLE;
    if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    // BLOCKALIGN is accepted but changes nothing: source frames are taken whole in any case.
    if (fdwConvert &
        ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    // Reset before decoding starts, so a failure from here on reports nothing consumed, nothing
    // written and no DONE.
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    pash->cbSrcLengthUsed = 0;
    pash->cbDstLengthUsed = 0;
    if ((fdwConvert & ACM_STREAMCONVERTF_START) && !has->Reset())
        return MMSYSERR_NOMEM;
    if (!has->handle)
        return MMSYSERR_ERROR;

    const uint8_t* src = pash->pbSrc;
    // A null buffer counts as empty whatever its length says.
    const uint32_t srcLength = src ? pash->cbSrcLength : 0;
    uint8_t* dst = pash->pbDst;
    const uint32_t dstLength = dst ? pash->cbDstLength : 0;
    const uint32_t perFrame = FrameOutputBytes(has);
    uint32_t out = 0;

    auto drainCarry = [&] {
        const uint32_t n = uint32_t(std::min<size_t>(has->carry.size(), dstLength - out));
        if (n) {
            std::memcpy(dst + out, has->carry.data(), n);
            has->carry.erase(has->carry.begin(), has->carry.begin() + n);
            out += n;
        }
    };
    // Leftover output is older than anything decoded below, so it has to go out first. What still
    // does not fit stays in carry.
    drainCarry();

    std::vector<uint8_t> decoded;
    uint32_t pos = 0;
    bool destinationFull = false;
    try {
        while (pos < srcLength) {
            // A header needs 4 bytes; fewer stay unconsumed for the next call.
            if (srcLength - pos < 4)
                break;
            L3Header h;
            if (!ParseL3Header(src + pos, &h) || h.sampleRate != int(has->rate)) {
                ++pos; // not a frame of this stream: skip to the next sync
                continue;
            }
            // A frame cut off by the end of the buffer is left unconsumed, so the caller can
            // submit it again with the bytes that follow.
            if (uint32_t(h.length) > srcLength - pos)
                break;
            // Room is checked before feeding, because a frame once fed has changed the decoder's
            // state and cannot be taken back. With 10000 bytes and 4608 per frame, two frames fill
            // 9216 and the third waits for the next call.
            if (!has->carry.empty() || uint64_t(out) + perFrame > dstLength) {
                destinationFull = true;
                break;
            }
            decoded.clear();
            if (!DecodeFrame(has, src + pos, size_t(h.length), &decoded))
                return MMSYSERR_ERROR;
            pos += uint32_t(h.length);
            const uint32_t n = uint32_t(std::min<size_t>(decoded.size(), dstLength - out));
            std::memcpy(dst + out, decoded.data(), n);
            out += n;
            // The check above reserves one frame's output; whatever the decoder gives beyond the
            // room left is kept for the next call.
            if (n < decoded.size())
                has->carry.assign(decoded.begin() + n, decoded.end());
        }
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    // The tail after the last whole frame is dropped only at the end of the stream.
    if ((fdwConvert & ACM_STREAMCONVERTF_END) && !destinationFull)
        pos = srcLength;
    // The next source should begin at pbSrc plus this count. It also includes bytes skipped in the
    // search for a sync.
    pash->cbSrcLengthUsed = pos;
    pash->cbDstLengthUsed = out;
    pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose) {
    if (!has)
        return MMSYSERR_INVALHANDLE;
    if (fdwClose)
        return MMSYSERR_INVALFLAG;
    // The destructor frees the decoder; output still in carry is discarded.
    delete has;
    return MMSYSERR_NOERROR;
}
