// PCM from the audio frames of one MP3 file through the codec layer, from any sample position,
// with the encoder delay cut at the start and the padding at the end. Used by one thread at a
// time (the owning CMp3File's holder serialises every call).
//
// Memory that cannot be had (the codec's included) makes Open, Decode, Seek and the silence
// measurement throw std::bad_alloc rather than answer false, so that it is never taken for a
// fault of the file; the MP3 source turns it into its out-of-memory code. After it, Decode is
// refused until a Seek succeeds.
#pragma once

#include "musicdata/mp3/Mp3Stream.h"
#include "platform/WinTypes.h"
#include "platform/acm/Acm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Mp3OpenRequest {
    std::u16string path;
    uint64_t audioStart = 0;  // after an ID3v2 tag
    uint64_t audioLength = 0; // up to an ID3v1 tag
    // From an iTunSMPB comment; 0 when there is none or for an info-only open.
    uint64_t sampleCount = 0;
    uint32_t encoderDelay = 0;
    uint32_t padding = 0;
};

class CMp3Decoder {
public:
    // The codec's own delay: decoded sample n of a stream is input sample n - 529.
    static constexpr uint32_t kDecoderDelay = 529;
    // Frames decoded ahead of a seek target and dropped, so that the bit reservoir and the
    // previous frame's overlap are in place when the target frame is decoded.
    static constexpr uint32_t kSeekPrerollFrames = 4;
    // The restart frame is also a multiple of this, so that the codec's filter-bank buffers are
    // in the phase they have in a decode from the first frame; otherwise the rounding of the
    // last bit can differ (seen on MPEG-2 streams, one granule per frame).
    static constexpr uint32_t kSeekPhaseFrames = 8;

    CMp3Decoder() = default;
    ~CMp3Decoder();
    CMp3Decoder(const CMp3Decoder&) = delete;
    CMp3Decoder& operator=(const CMp3Decoder&) = delete;

    // Finds the first frame, the frame count, delay and padding, and opens the codec. An
    // info-only open stops after the codec's formats are known. False: unusable. Frames that go
    // on past the length a LAME tag gives are counted by a walk and played, without padding cut.
    bool Open(const Mp3OpenRequest& request, bool infoOnly);
    // Decodes up to min(size / block align, maximum) sample frames from the current position
    // into buffer; *decoded is what was written. Fewer than asked: the end of the audio, or a
    // codec error that the next call reports. False on a codec error before any frame was
    // written (and refused until a Seek succeeds).
    bool Decode(uint8_t* buffer, uint32_t size, int64_t maximum, uint32_t* decoded);
    // The next Decode starts at playable sample s; a position at or past the end is kept as
    // the end (the next Decode gives nothing). False for a negative s or a frame not found.
    bool Seek(int64_t s);

    uint64_t PlayableSamples() const;
    uint32_t BytesPerSample() const;
    const WAVEFORMATEX& OutputFormat() const { return m_outputFormat; }
    uint32_t FirstHeader() const { return m_firstHeader; }
    uint32_t EncoderDelay() const { return m_encoderDelay; }
    uint32_t Padding() const { return m_padding; }
    void SetDelayAndPadding(uint32_t delay, uint32_t padding);
    uint32_t FrameCount() const { return m_frameCount; }
    uint64_t OutputPosition() const { return m_outputPosition; }
    bool LameValid() const { return m_lameValid; }
    bool IsReady() const { return m_stream && m_reader; }

private:
    int ConvertNextChunk(bool first);
    void ApplyGaplessTrim();
    uint32_t Pending() const;
    uint32_t BlockAlign() const { return m_outputFormat.nBlockAlign; }
    uint32_t SamplesPerFrame() const;

    std::u16string m_path;
    uint64_t m_audioStart = 0;
    uint64_t m_audioLength = 0;
    uint64_t m_itunesSampleCount = 0;
    uint32_t m_itunesDelay = 0;
    uint32_t m_itunesPadding = 0;
    uint32_t m_firstHeader = 0;
    XingLameInfo m_xing;
    bool m_lameValid = false;
    MPEGLAYER3WAVEFORMAT m_sourceFormat{};
    WAVEFORMATEX m_outputFormat{};
    HACMSTREAM m_stream = nullptr;
    uint32_t m_encoderDelay = 0;
    uint32_t m_padding = 0;
    uint32_t m_frameCount = 0;
    std::shared_ptr<CSmartFileReader> m_reader;
    std::vector<uint8_t> m_output;
    int32_t m_outputCount = 0; // -1 after a conversion error
    uint32_t m_outputReadPos = 0;
    uint64_t m_sourcePos = 0; // relative to the audio start
    uint32_t m_lastSourceUsed = 0;
    uint64_t m_decodedBytes = 0;
    bool m_firstConversion = true;
    uint64_t m_totalSamples = 0;
    uint64_t m_outputPosition = 0;
    uint32_t m_lastResult = 0;
    std::vector<Mp3SeekEntry> m_seekTable;
    uint32_t m_samplesToSkip = 0;
};

// Measures leading and trailing quiet sample frames (16-bit output only) against gain and
// turns them into a delay and padding for the trim. False when it cannot measure (std::bad_alloc
// when memory runs out).
bool DetectMp3Silence(uint32_t* delay, uint32_t* padding, CMp3Decoder& decoder, double gain,
                      double headSeconds, double tailSeconds);
// Without delay and padding from the file, sets them from the silence measurement.
void TrimMp3Silence(double gain, CMp3Decoder& decoder);
// dB clamped to [-96, 0] as a linear gain.
double DbToGain(double db);
