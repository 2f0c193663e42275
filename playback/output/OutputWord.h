#pragma once
// The output word: every sample travels from the feeder to the driver's buffers as one unsigned
// 32-bit word per channel per output frame.
//   PCM         signed, left-justified: the source sample in the top bits, the rest 0.
//   native DSD  32 DSD bits of one channel: stored byte 0 in bits 7..0, the earliest sample in
//               the most significant bit of each byte.
//   DoP         bits 31..24 the marker (0 until output time), 23..16 the earlier DSD byte,
//               15..8 the later one, 7..0 zero. One native word gives two DoP frames.
//
// These functions run per sample on the feeder thread: no allocation, no locks.

#include "platform/WinTypes.h"

#include <cstdint>

enum class OutputMode { Pcm, NativeDsd, Dop };

inline constexpr uint32_t kPcmSilenceWord = 0;
inline constexpr uint32_t kNativeDsdSilenceWord = 0x96969696; // the DSD idle pattern
inline constexpr uint32_t kDopSilenceWord = 0x00969600;       // idle pattern, no marker yet

// One chunk of decoded track data as the feeder splits it.
struct SampleCursor {
    const uint8_t* data = nullptr; // frames of format.nBlockAlign bytes; null for lead-in silence
    uint32_t frameCount = 0;
    WAVEFORMATEX format = {};
    bool isDsd = false;
    bool isDop = false; // isDsd and DecodeMode 0
    uint32_t frameIndex = 0;
};

// Which half of the current native word the next DoP frame takes: 0 its stored bytes 0 and 1,
// 1 its bytes 2 and 3. Owned by the feeder thread, which flips it after every DoP output frame;
// nothing else may touch it while a feeder runs.
extern int DopHalfToggle;

OutputMode ModeOfCursor(const SampleCursor& cursor);
uint32_t SilenceWordOf(OutputMode mode);

// The output word of one channel at the cursor's frame. A mono source feeds channels 0 and 1;
// anything outside the data (no data, past the end, a channel the track lacks, a sample size
// the format cannot have) is the silence word of the cursor's mode. A NaN float sample is 0.
uint32_t FetchSample32(uint32_t channel, const SampleCursor& cursor);

// The DoP word of the half DopHalfToggle names, from a native word read big-endian (the first
// stored byte as the most significant).
uint32_t PackDopSample(uint32_t value);

uint32_t GetSilenceSample(const SampleCursor& cursor);

// The feeder's way through a chunk: the output words of `count` steps from step `firstStep` of
// one channel, at dst (one word a step). A step is a frame, or for DoP half a frame (step k
// reads frame k / 2 with DopHalfToggle k & 1). The words are those FetchSample32 gives with the
// cursor's frameIndex and DopHalfToggle at each step; the cursor's own frameIndex is not read
// and DopHalfToggle is left as the step after the last one sets it. Steps past the chunk give
// the silence word. The format is looked at once a run, not once a sample.
void FetchSampleRun(uint32_t channel, const SampleCursor& cursor, uint64_t firstStep,
                    uint32_t count, uint32_t* dst);
