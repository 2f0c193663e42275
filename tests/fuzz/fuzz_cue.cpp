// Cue sheets as the intake reads them: every track it lists must be a real range of its file.
#include "FixedSource.h"
#include "FuzzInput.h"
#include "musicdata/MusicDataCue.h"

#include <string_view>

// Feeds the same bytes through twice: first straight into the text decoder, line tokenizer and
// time parser, then as a file into CMusicDataCue with stub sources. A broken postcondition traps,
// so the fuzzer sees it as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text =
        DecodeCueSheetText(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<CString> tokens;
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find(u'\n', pos);
        if (eol == std::u16string::npos)
            eol = text.size();
        std::u16string_view line(text.data() + pos, eol - pos);
        if (TokenizeCueLine(line, &tokens) > 9)
            __builtin_trap();
        for (const CString& t : tokens)
            if (int f = ParseCueTime(t.str()); f < -1)
                __builtin_trap();
        pos = eol + 1;
    }

    FuzzInput input(data, size);
    if (!input.ok())
        return 0;
    CMusicDataCue cue(FixedMakers());
    OpenParams params;
    params.path = CString::FromNativePath(input.path());
    int result = cue.Open(&params);
    int count = -1;
    cue.GetTrackCount(&count);
    // A failed open must report zero tracks; count starts at -1, so leaving it unwritten traps
    // here as well.
    if (result != 0 && count != 0)
        __builtin_trap();
    for (int i = 0; i < count; ++i) {
        TrackInfo t;
        if (cue.GetTrackInfo(i, &t) != 0)
            __builtin_trap();
        // Both ends are inclusive, hence the + 1: frames 0 to 26999 make a length of 27000.
        if (t.startFrame < 0 || t.endFrame < t.startFrame ||
            t.lengthFrames != t.endFrame - t.startFrame + 1 || t.path.IsEmpty())
            __builtin_trap();
    }
    return 0;
}
