// CFlacDec: the FLAC decoder plug-in object behind ppi_MakeInstance (see plugin/PlayerPluginIF.h
// for the contract every operation keeps).
//
// Output: interleaved little-endian PCM; 8-bit streams as unsigned bytes (value + 128); depths
// that are not whole bytes are carried left-justified in the next whole byte (12 in 16, 20 in 24);
// streams under 8 bits are refused at Open. Decode hands out whole FLAC frames, about two seconds
// at a time, starting exactly at the SetRange start; the range end is not enforced.
//
// Threads: one instance is driven by one thread at a time; IsDsd and IsMultiInstance may be asked
// from another thread meanwhile and read only the acceptance flag. The process-wide lock
// (FlacPluginMutex) is held only while an output buffer is allocated, replaced or freed, wherever
// that happens (SetRange, Decode, FreeBuffer, AllocBuffer, a STREAMINFO callback, destruction);
// never across a file read or a decode, so objects open and decode side by side.
#pragma once

#include "plugin/FlacDec/OurDecoder.h"
#include "plugin/PlayerPluginIF.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CMutex;

// The lock shared by every instance in the process; recursive; held for buffer changes only.
CMutex& FlacPluginMutex();

class CFlacDec : public CPlayerPluginIF {
public:
    CFlacDec();
    ~CFlacDec() override;
    CFlacDec(const CFlacDec&) = delete;
    CFlacDec& operator=(const CFlacDec&) = delete;

    // False when libFLAC could not make the decoder (no memory); such an object is not handed out.
    bool IsUsable() const;

    int CheckInterface(const GUID* interfaceId) override;
    int GetPluginName(char16_t* buffer, int count) override;
    int GetExtensions(char16_t* buffer, int count) override;
    int GetPluginVersion(char16_t* buffer, int count) override;
    // 0; -2 null path, or the file cannot be opened again for the decoder, or the decoder cannot
    // start (an instance is opened once); -3 not a readable regular FLAC file, or a stream this
    // plug-in cannot serve (under 8 bits, no block size, no rate); -6 64 GiB or larger.
    int Open(const char16_t* path) override;
    int OpenMemory(const void* image, int size) override;
    int GetTotalFrames(uint64_t* frames) override;
    int GetTotalBytes(uint64_t* bytes) override;
    // Always 0. Seeks unless start is where the last Decode stopped (start 0 always seeks); a
    // seek that fails makes Decode answer -7, and the range after that starts afresh.
    int SetRange(uint64_t start, uint64_t end) override;
    int GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist, int artistSize,
                       int* artistEncoding) override;
    int GetWaveFormat(WAVEFORMATEX* format) override;
    // 0 with bytes, or 0 with 0 bytes and null data at the end of the stream; -1 the decoder
    // failed; -2 null pointers or nothing open; -4 no memory for the output buffer; -7 the range
    // could not be reached, the data are damaged, the stream ended before its stated length, or
    // its rate, channel count or depth changes part-way. Damage or a change ends the range: the
    // frames before it are delivered, the next Decode answers -7.
    int Decode(void** data, int* bytes) override;
    int FreeBuffer() override;
    int IsMultiInstance(int* out) override;
    int GetFrameAlignment(int* out) override;
    int IsDsd(int* out) override;
    int SetDsdMode(int mode) override;
    int GetTagMap(void** out) override;

    // Replaces the output buffer with one of size bytes (the decoder's too). 0; -2 null out or a
    // size below 1; -4 no memory (out is then null). Not called by the host.
    virtual int AllocBuffer(void** out, int size);

    // Called by a decoder on each STREAMINFO block: gives the output a buffer for the stream.
    // False when the stream cannot be served by this object (the decoder then refuses frames).
    bool OnStreamInfo(const OurDecoder& decoder);

    // The decoder's own rules, named here for the plug-in's callers (see OurDecoder).
    static uint32_t CopyUtf8Bounded(char* destination, uint32_t size, const char* source,
                                    uint32_t length) {
        return OurDecoder::CopyUtf8Bounded(destination, size, source, length);
    }
    static uint32_t BufferCapacity(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                                   uint32_t maxBlockSize) {
        return OurDecoder::BufferCapacity(sampleRate, channels, bitsPerSample, maxBlockSize);
    }

private:
    int CheckFileSize(const std::string& path);
    int ProbeMetadata();
    void BuildTagMap();
    int DecodeChunk();
    // The only places the output buffer changes; each takes FlacPluginMutex for its run.
    void FreeOutputBuffer();
    int AllocateOutput(uint32_t size);
    bool Accepted() const { return m_accepted.load(std::memory_order_relaxed); }
    uint32_t BytesPerFrame() const;

    // Owned by the driving thread. m_buffer and m_output's data and capacity are changed only
    // under FlacPluginMutex (FreeOutputBuffer, AllocateOutput); the decoder writes the contents.
    std::unique_ptr<uint8_t[]> m_buffer;
    FlacOutput m_output;       // what the decoder writes into (m_buffer)
    uint32_t m_bufferSize = 0; // bytes a new output buffer gets, from STREAMINFO
    FlacTagText m_title, m_artist, m_album, m_track;
    std::unique_ptr<OurDecoder> m_decoder; // the persistent decoder
    FILE* m_decodingFile = nullptr;        // owned by m_decoder once its init succeeded
    std::u16string m_path;
    uint64_t m_totalSamples = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_bitsPerSample = 0; // of the stream; the output carries OutputBits of it
    uint32_t m_maxBlockSize = 0;
    uint64_t m_rangeStart = 0;
    uint64_t m_rangeEnd = 0;
    bool m_probed = false;      // stream values above come from a successful probe
    bool m_rangeFailed = false; // the range cannot be served: its start or its data are lost
    bool m_damaged = false;     // reading on from m_damagedAt meets the damage again
    uint64_t m_damagedAt = 0;
    bool m_pastEnd = false;              // the last SetRange started at or after the stated end
    std::atomic<bool> m_accepted{false}; // read from other threads by IsDsd/IsMultiInstance
    TagMap m_tagMap;
};
