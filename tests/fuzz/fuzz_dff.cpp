// The DFF reader behind the DSD plug-in object over a whole fuzzed file, its ID3v2 reader
// included, in both output modes (native DSD as the player opens it, and DSD over PCM).
#include "PluginDriver.h"
#include "plugin/DffDec/FileInfo_DFF.h"
#include "plugin/dsd/Plugin_DSD.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int mode : {1, 0}) {
        CPlugin_DSD plugin(std::make_unique<CFileInfo_DFF>());
        DrivePlugin(plugin, data, size, mode);
    }
    return 0;
}
