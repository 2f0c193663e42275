// The exports of FlacDec.ppi.
#include "plugin/FlacDec/FlacDec.h"

#include <new>

PPI_EXPORT CPlayerPluginIF* ppi_MakeInstance() {
    try {
        auto* dec = new (std::nothrow) CFlacDec;
        if (dec && !dec->IsUsable()) {
            delete dec;
            dec = nullptr;
        }
        return dec;
    } catch (...) {
        return nullptr;
    }
}

PPI_EXPORT void ppi_ReleaseInstance(CPlayerPluginIF* instance) {
    delete instance;
}
