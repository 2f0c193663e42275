// The ALAC plug-in over a whole fuzzed MP4 file: box parser, sample tables and decoder, driven
// as the player drives a plug-in.
#include "PluginDriver.h"
#include "plugin/AlacDec/AlacDec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CAlacDec dec;
    DrivePlugin(dec, data, size);
    return 0;
}
