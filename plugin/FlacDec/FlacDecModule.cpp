// The exports of FlacDec.ppi.
#include "plugin/FlacDec/FlacDec.h"
#include "plugin/PluginGuard.h"

#include <new>

// Gives null when memory runs out or libFLAC made no decoder.
PPI_EXPORT CPlayerPluginIF* ppi_MakeInstance() {
    return GuardMake([]() -> CPlayerPluginIF* {
        auto* dec = new (std::nothrow) CFlacDec;
        if (dec && !dec->IsUsable()) {
            delete dec;
            dec = nullptr;
        }
        return dec;
    });
}

// The virtual destructor frees the buffer and closes the file; null does nothing.
PPI_EXPORT void ppi_ReleaseInstance(CPlayerPluginIF* instance) {
    delete instance;
}
