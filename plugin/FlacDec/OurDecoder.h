// The libFLAC++ file decoder behind the FLAC plug-in object: it keeps the stream values and
// Vorbis-comment texts it meets, and turns each decoded frame into interleaved little-endian PCM in
// the output buffer it is pointed at.
//
// Threads: used by whichever thread drives its CFlacDec; never shared.
#pragma once

#include <FLAC++/decoder.h>

#include <cstdint>
#include <functional>

// Where decoded frames go. Owned by the plug-in object; the decoder only writes into it.
struct FlacOutput {
    uint8_t* data = nullptr;    // null when no buffer is attached
    uint32_t capacity = 0;      // bytes at data
    uint32_t bytes = 0;         // bytes written so far
    uint64_t position = 0;      // stream sample frame of the next frame to be written
    bool positionKnown = true;  // false once a frame could not be stored whole
    bool streamError = false;   // libFLAC reported damage before the stated end
    uint32_t errorBytes = 0;    // bytes written when it did: the good part
    uint64_t errorPosition = 0; // stream frame where the damage starts
};

// One tag text: the UTF-8 bytes as found, cut to 512 bytes, plus two zero bytes.
struct FlacTagText {
    static constexpr uint32_t kCapacity = 514;
    static constexpr uint32_t kMaxText = 512;
    char bytes[kCapacity] = {};
    uint32_t length = 0; // bytes stored, the two zero bytes included; 0 when absent
};

class OurDecoder : public FLAC::Decoder::File {
public:
    // Told of each STREAMINFO (it sizes the output buffer); false refuses the stream.
    using StreamInfoHandler = std::function<bool(const OurDecoder&)>;

    // out receives the PCM and the damage reports (null for a decoder that only reads metadata).
    OurDecoder(StreamInfoHandler onStreamInfo, FlacOutput* out);

    // The values of the STREAMINFO block, valid once haveStreamInfo is set.
    bool haveStreamInfo = false;
    uint64_t effectiveTotal = 0; // total samples, or the buffer's frames when unknown
    uint64_t totalSamples = 0;   // 0 when STREAMINFO does not know it
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t maxBlockSize = 0;

    FlacTagText title, artist, album, track;

    // Refuses every frame (a stream whose values cannot be served, or differ from the probe's).
    bool refuseFrames = false;

    // Whether the stream values can be decoded into whole-byte output.
    static bool IsServable(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                           uint32_t maxBlockSize);
    // Output container bits for a stream depth: 12 is carried as 16 and 20 as 24, left-justified.
    static uint32_t OutputBits(uint32_t bitsPerSample) { return (bitsPerSample + 7) / 8 * 8; }
    // Bytes of the output buffer for a stream: room for twice the maximum-size blocks of a
    // second. 0 when the values cannot be served.
    static uint32_t BufferCapacity(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                                   uint32_t maxBlockSize);
    // Copies at most min(length, size) bytes without ending inside a UTF-8 sequence; no
    // terminator is added. Returns the bytes copied.
    static uint32_t CopyUtf8Bounded(char* destination, uint32_t size, const char* source,
                                    uint32_t length);

protected:
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override;
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override;
    void error_callback(::FLAC__StreamDecoderErrorStatus status) override;

private:
    void TakeComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry);

    StreamInfoHandler m_onStreamInfo;
    FlacOutput* m_out;
};
