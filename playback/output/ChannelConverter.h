#pragma once
// One output channel's way from output words to the sample type its driver reports, and the
// half-buffer of silence the engine writes before each channel's data.
//
// Made by the engine when it creates the driver buffers (one per channel, on the playback
// thread) and read by the buffer switch on the driver's callback thread while the buffers
// live; immutable after construction, so it needs no lock.

#include "platform/asio/AsioTypes.h"
#include "playback/output/OutputWord.h"
#include "playback/output/SampleConverterTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class ChannelConverter {
public:
    // Points to the table entry of the reported type, or to none.
    explicit ChannelConverter(AsioSampleType type) : m_entry(FindSampleConverter(type)) {}

    const SampleConverterEntry* entry() const { return m_entry; }

    // Bytes of one half-buffer of bufferSize frames: bufferSize x bits / 8; 0 without an entry
    // or for a size that is not positive.
    size_t HalfBufferBytes(int32_t bufferSize) const;

    // Converts word at dst when one whole write fits into the room left; returns the bytes
    // written, 0 when it does not fit or there is no entry. A caller stops at 0, so the 4- and
    // 32-byte DSD writes never run past a half-buffer whose size is not a multiple of theirs.
    uint32_t Write(uint8_t* dst, size_t room, uint32_t word) const {
        if (!m_entry || room < m_entry->bytes)
            return 0;
        return m_entry->converter(dst, &word);
    }

    // Converts as many of the count words as whole writes fit into room (a run of Write calls,
    // the marker, when not 0, put into each and alternated as SampleRunConverterFn says) and
    // returns how many words it converted; 0 without an entry.
    size_t WriteRun(uint8_t* dst, size_t room, const uint32_t* words, size_t count,
                    uint32_t marker) const {
        if (!m_entry)
            return 0;
        const size_t n = std::min<size_t>(count, room / m_entry->bytes);
        if (n != 0)
            m_entry->runConverter(dst, words, n, marker);
        return n;
    }

    // The device samples that bytes written stand for (one per PCM or DoP frame, 32 per DSD word).
    uint64_t SamplesOf(uint64_t bytes) const;

private:
    const SampleConverterEntry* m_entry;
};

// Fills one half (0 or 1) of a channel's driver buffer of bufferSize frames with the silence of
// the playing mode, over exactly HalfBufferBytes(bufferSize) bytes from buffer:
//   PCM         every byte 0;
//   native DSD  the idle word 0x96969696 through the converter (on ASIOSTDSDInt8LSB1 and
//               ASIOSTDSDInt8NER8 the raw byte 0x96 would not be the idle pattern);
//   DoP         0x05969600 and 0xFA969600 alternating, starting as the marker rule says for the
//               half, through the converter.
// A tail shorter than one converter write gets the leading bytes of one more converted word.
// The first `from` bytes are left as they are (the data the switch wrote there); the rest gets
// what the whole fill puts there, so data and silence keep the markers of their places.
// Nothing is written without a buffer or a converter entry. Returns the bytes of the half.
// Runs on the driver's callback thread under the engine's slot lock, or on the playback thread
// while the output is stopped; no allocation.
size_t FillSilence(uint8_t* buffer, int32_t bufferSize, int half, OutputMode mode,
                   const ChannelConverter* converter, size_t from = 0);
