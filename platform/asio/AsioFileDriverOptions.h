#pragma once
// What a file-writing driver offers and how it behaves, from the keys of its declaration.

#include "platform/asio/AsioTypes.h"

#include <string>
#include <utility>
#include <vector>

enum class AsioFilePace {
    RealTime, // one buffer switch per half-buffer of time at the current rate
    Fast,     // buffer switches one after the other, as fast as the host fills them
    Step,     // one buffer switch per CAsioDriverFile::Step call
};

struct AsioFileDriverOptions {
    std::string folder;                         // where out-NNNN.raw/.txt go; empty: none
    int32_t channels = 2;                       // output channels offered (1..32)
    AsioSampleType sampleType = ASIOSTInt32LSB; // the PCM sample type of every channel
    bool dsd = false;                           // whether the DSD I/O format is offered
    AsioSampleType dsdSampleType = ASIOSTDSDInt8MSB1;
    std::vector<double> rates;    // PCM rates offered; empty: any
    std::vector<double> dsdRates; // DSD rates offered; empty: any
    int32_t bufferFrames = 0;     // frames per half-buffer; 0: about 20 ms
    AsioFilePace pace = AsioFilePace::RealTime;
    bool outputReady = false;  // the driver asks for the output-ready call
    bool failInit = false;     // init fails, as a device that cannot open
    int32_t failStarts = 0;    // that many starts fail; -1: every start
    int64_t stallAfter = -1;   // callbacks stop after that many; -1: never
    bool keepInMemory = false; // keep every start and buffer for Record
};

// The largest declared half-buffer. Devices offer a few thousand frames; this leaves room for
// DSD's byte-wide samples, and keeps 32 channels of 64-bit samples within tens of megabytes
// where a bound of 2^24 frames let one declaration take gigabytes.
inline constexpr int32_t kMaxAsioFileBufferFrames = 1 << 16;

// Reads the declared keys (those of a "file" entry other than name and type) into options.
// False with a reason naming the key for an unknown key, a value that does not parse or one
// past its bound (buffersize above kMaxAsioFileBufferFrames).
bool ParseAsioFileDriverOptions(const std::vector<std::pair<std::string, std::string>>& keys,
                                AsioFileDriverOptions* options, std::string* error);
