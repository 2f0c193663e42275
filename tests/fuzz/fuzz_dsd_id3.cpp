// The ID3v2 reader of the DSD plug-ins alone, over a fuzzed tag held in memory.
#include "plugin/dsd/FileInfo_DSD.h"
#include "plugin/dsd/Id3Reader.h"

#include <climits>
#include <cstring>

namespace {

// A reader whose whole source is one tag.
class TagOnly : public CFileInfo_DSD {
public:
    int Parse() override {
        ReadId3Tag(*this, SourceSize(), Id3Texts{&m_title, &m_artist, &m_album, &m_track});
        RebuildTagMap();
        return 0;
    }
    void Check() const {
        for (const TagText* t : {&m_title, &m_artist, &m_album, &m_track})
            if (t->length != 0 &&
                (t->length < 2 || t->bytes[t->length - 1] != 0 || t->bytes[t->length - 2] != 0))
                __builtin_trap();
        char title[64];
        char artist[64];
        int te = 0;
        int ae = 0;
        CopyTitleArtist(title, sizeof title, &te, artist, sizeof artist, &ae);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > INT_MAX)
        return 0;
    TagOnly reader;
    if (reader.OpenMemoryImage(data, static_cast<int>(size)) == 0)
        reader.Check();
    return 0;
}
