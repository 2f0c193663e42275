#pragma once
// Facts about the ASIO sample types that every driver needs: how many bits one sample takes in
// a channel's half-buffer, and the names the driver configuration and the file records use.

#include "platform/asio/AsioTypes.h"

#include <string>
#include <string_view>

namespace asio_format {

// Bits per sample as a half-buffer holds them (1 for the one-bit DSD types), 0 for a value that
// is no ASIO sample type.
int SampleBits(AsioSampleType type);
bool IsDsdType(AsioSampleType type);
// Bytes of one half-buffer of frames samples; 0 for an unknown type.
size_t HalfBufferBytes(AsioSampleType type, int32_t frames);
// The unit in which a record interleaves channels: the bytes of one sample, one byte for DSD.
int InterleaveBytes(AsioSampleType type);
// "Int32LSB", "DSDInt8MSB1", ...; empty for an unknown type.
std::string_view SampleTypeName(AsioSampleType type);
// Parses a name as SampleTypeName gives it (case-insensitive, "ASIOST" prefix allowed).
bool SampleTypeFromName(std::string_view name, AsioSampleType* type);

// Frames per half-buffer a driver offers by default: the power of two nearest 20 ms at rate,
// at least 32, so that a DSD half-buffer holds whole 32-bit words.
int32_t DefaultBufferFrames(double rate);

// Copies text into a fixed field, cut at a character boundary, always terminated.
void CopyText(std::string_view text, char* field, size_t fieldSize);

} // namespace asio_format
