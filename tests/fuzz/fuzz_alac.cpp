// The ALAC decoder on one packet: the first byte gives the length of the configuration that
// follows (bare, or behind "frma"/"alac" headers), the rest is the packet.
#include "plugin/AlacDec/AlacDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t cookieSize = data[0] & 0x7f;
    if (size < 1 + cookieSize)
        return 0;
    CAlacDecoder decoder;
    if (decoder.Init(data + 1, static_cast<uint32_t>(cookieSize)) != kAlacNoErr)
        return 0;
    const AlacSpecificConfig& config = decoder.Config();
    // The plug-in hands over whole packets of the configured length; huge ones only cost time.
    if (config.frameLength > 65536 || config.numChannels == 0)
        return 0;
    const uint32_t channels = config.numChannels;
    std::vector<uint8_t> out(size_t{config.frameLength} * channels *
                             CAlacDecoder::BytesPerSample(config.bitDepth));
    AlacBitReader reader(data + 1 + cookieSize, size - 1 - cookieSize);
    uint32_t frames = 0;
    if (decoder.Decode(&reader, out.data(), config.frameLength, channels, &frames) == kAlacNoErr &&
        frames > config.frameLength)
        __builtin_trap();
    return 0;
}
