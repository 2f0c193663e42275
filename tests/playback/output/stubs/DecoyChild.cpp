// Started by the decoy test with a decoy renderer library on its search path and in its working
// folder: the binding must load only a library beside the program. Exits 0 when every check
// holds; a failed check names itself on stderr.

#include "platform/FileSystem.h"
#include "playback/output/AsioWrapperImpl.h"

#include <cstdio>
#include <string>

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "decoy child: %s\n", what);
        ++g_failures;
    }
}

} // namespace

int main() {
    {
        CAsioWrapperImpl beside; // the program's folder holds no renderer library
        Check(!beside.IsLoaded(), "loaded a library with none beside the program");
    }
    for (const char16_t* folder : {u".", u"", u"decoy-dir"}) {
        fs_layer::SetModuleFolderForTests(folder);
        CAsioWrapperImpl relative;
        Check(!relative.IsLoaded(), "loaded a library through a relative folder");
    }
    fs_layer::SetModuleFolderForTests(
        CString::FromNativePath(std::string(VELMORA_RENDERER_STUB_DIR) + "/full"));
    {
        CAsioWrapperImpl stub;
        Check(stub.IsLoaded(), "did not load the library beside the program");
        Check(stub.Entries().Start != nullptr, "the library's entries are not bound");
    }
    fs_layer::SetModuleFolderForTests(u"");
    return g_failures == 0 ? 0 : 1;
}
