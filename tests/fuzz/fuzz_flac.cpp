// The FLAC plug-in over a whole fuzzed file, driven as the player drives a plug-in.
#include "PluginDriver.h"
#include "plugin/FlacDec/FlacDec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFlacDec dec;
    if (dec.IsUsable())
        DrivePlugin(dec, data, size);
    return 0;
}
