// The exports of DffDec.ppi.
#include "plugin/DffDec/FileInfo_DFF.h"
#include "plugin/PluginGuard.h"
#include "plugin/dsd/Plugin_DSD.h"

#include <new>

PPI_EXPORT CPlayerPluginIF* ppi_MakeInstance() {
    return GuardMake([]() -> CPlayerPluginIF* {
        std::unique_ptr<CFileInfo_DSD> reader(new (std::nothrow) CFileInfo_DFF());
        if (!reader)
            return nullptr;
        // If this allocation fails, the lambda returns null and the reader is still freed by its
        // unique_ptr, so nothing is left behind for the caller to release.
        return new (std::nothrow) CPlugin_DSD(std::move(reader));
    });
}

PPI_EXPORT void ppi_ReleaseInstance(CPlayerPluginIF* instance) {
    delete instance;
}
