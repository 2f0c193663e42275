// The ID3v2 reader of the DSD plug-ins: title, artist, album and track number from an ID3v2.2,
// 2.3 or 2.4 tag at the reader's current source position. The text bytes are kept as found,
// with the frame's encoding byte; decoding them is the host's business.
#pragma once

#include "plugin/dsd/FileInfo_DSD.h"

#include <cstdint>

// Where the four texts go. A text that already holds bytes keeps them (the first frame wins).
struct Id3Texts {
    TagText* title;
    TagText* artist;
    TagText* album;
    TagText* track;
};

// Reads the tag at the current position, never more than limit bytes of the source (the tag's
// header included). A missing, foreign or damaged tag yields no text; nothing fails.
void ReadId3Tag(CFileInfo_DSD& reader, uint64_t limit, const Id3Texts& texts);
