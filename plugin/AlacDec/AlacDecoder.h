// Decoder of one Apple Lossless (ALAC) packet into interleaved little-endian PCM.
//
// A decoder is made for one run of packets: Init with the "alac" configuration (the magic
// cookie), then Decode per packet. It holds nothing between packets except the configuration and
// its work buffers. Not thread-safe; one decoder serves one thread.
//
// Results: 0 success, kAlacParamError (-50) for a bad argument, a short or incompatible
// configuration or a malformed packet, kAlacMemError (-108) when the work buffers cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kAlacNoErr = 0;
inline constexpr int kAlacParamError = -50;
inline constexpr int kAlacMemError = -108;

// The 24-byte ALAC specific configuration, numbers in host order.
struct AlacSpecificConfig {
    uint32_t frameLength = 0;
    uint8_t compatibleVersion = 0;
    uint8_t bitDepth = 0;
    uint8_t pb = 0;
    uint8_t mb = 0;
    uint8_t kb = 0;
    uint8_t numChannels = 0;
    uint16_t maxRun = 0;
    uint32_t maxFrameBytes = 0;
    uint32_t avgBitRate = 0;
    uint32_t sampleRate = 0;
};

// Reads a packet most significant bit first. Reads never touch memory past byteSize: bits
// beyond the end read as zeros and set overrun, which the decoder turns into a stream error.
struct AlacBitReader {
    const uint8_t* data = nullptr;
    size_t byteSize = 0;
    size_t bitPos = 0;
    bool overrun = false;

    AlacBitReader() = default;
    AlacBitReader(const uint8_t* bytes, size_t size) : data(bytes), byteSize(size) {}
    bool AtEnd() const { return bitPos >= byteSize * 8; }
};

// Up to 16 bits.
uint32_t AlacReadBits(AlacBitReader& reader, uint32_t bits);
// Up to 8 bits.
uint32_t AlacReadSmallBits(AlacBitReader& reader, uint32_t bits);
void AlacAdvanceBits(AlacBitReader& reader, size_t bits);
// Up to 32 bits.
uint32_t ReadStreamBits(AlacBitReader& reader, uint32_t bits);

class CAlacDecoder {
public:
    CAlacDecoder() = default;
    CAlacDecoder(const CAlacDecoder&) = delete;
    CAlacDecoder& operator=(const CAlacDecoder&) = delete;

    // cookie: the configuration, optionally behind a "frma" box and/or an "alac" box header.
    // Refuses a compatible version above 0, a frame length of 0 or one beyond
    // kMaxFrameLength, and a depth other than 16, 20, 24 or 32.
    int Init(const void* cookie, uint32_t cookieSize);

    // Decodes one packet into out, interleaved by channel in WAV speaker order, at
    // bytesPerSample = 2 (16-bit) or 3 (20- and 24-bit) or 4 (32-bit). out must hold
    // framesRequested x channels samples; framesRequested must not exceed the frame length.
    // *framesDecoded receives the frames of the packet (fewer for a short last packet).
    int Decode(AlacBitReader* reader, uint8_t* out, uint32_t framesRequested, uint32_t channels,
               uint32_t* framesDecoded);

    const AlacSpecificConfig& Config() const { return m_config; }
    static uint32_t BytesPerSample(uint32_t bitDepth) { return (bitDepth + 7) / 8; }

    static constexpr uint32_t kMaxFrameLength = 1u << 20;

private:
    int DecodeSingle(AlacBitReader& reader, uint8_t* out, uint32_t column, uint32_t channels,
                     uint32_t& numSamples);
    int DecodePair(AlacBitReader& reader, uint8_t* out, uint32_t columnLeft, uint32_t columnRight,
                   uint32_t channels, uint32_t& numSamples);
    int ReadChannelPredictor(AlacBitReader& reader, struct ChannelPredictor& pred);
    int DecodeChannel(AlacBitReader& reader, struct ChannelPredictor& pred, int32_t* target,
                      uint32_t numSamples, uint32_t chanBits);

    AlacSpecificConfig m_config;
    uint16_t m_activeElements = 0; // instance tags seen in the current packet
    std::vector<int32_t> m_mixU;
    std::vector<int32_t> m_mixV;
    std::vector<int32_t> m_predictor;
    std::vector<uint16_t> m_shift;
};
