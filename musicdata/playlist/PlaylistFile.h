// The ".ppl" playlist file: UTF-8 with a byte-order mark, one CR LF line per entry in list
// order, seven comma-separated fields: "path",sourceType,"title","artist",length,start,end
// (texts in double quotes with every quote in them doubled; frames as signed decimals).
// The functions keep no state; the reader calls the makers on the calling thread.
#pragma once

#include "musicdata/SourceMakers.h"
#include "musicdata/TrackInfo.h"
#include "platform/String.h"

#include <functional>
#include <string_view>
#include <vector>

class CPlaylistCtrlImpl;

// Writes the entries (the caller's copy of the playlist, taken under the playlist's lock) to
// path, replacing the file whole: the text goes to a temporary file beside it, every write and
// the close are checked, and only a complete file is renamed over the old one. 1 on success;
// 0 on any failure, and then the old file is as it was. The caller clears the playlist's
// modified flag only on 1. A CR or LF inside a text is written as a blank, so it cannot break
// the line.
int WritePlaylistEntries(const CString& path, const std::vector<TrackInfo>& entries);
// WritePlaylistEntries for the entries of playlist, copied under its lock; on success, and only
// then, the playlist's modified flag is cleared under its lock. 0 for a null playlist.
int WritePlaylistFile(const CString& path, CPlaylistCtrlImpl* playlist);

// Reads a playlist file into out (emptied first). Every entry's file is opened again to learn
// its format (an ".mp3" with a quick-open MP3 source, anything else with CreateMusicData);
// entries whose file is gone, is not a regular file or does not open are dropped, and so are
// damaged lines (not seven fields, a source type outside 1..4, negative frames, an end before
// the start). Lines of any length are read. 1 when the file could be opened, whatever it held;
// 0 when it could not, or out is null. It blocks while it opens every entry's file in turn, so
// a long list takes as long as all those opens; callers keep it off the user-interface thread.
int ReadPlaylistFile(const CString& path, std::vector<TrackInfo>* out, const SourceMakers& makers);

// ReadPlaylistFile one entry at a time: each entry that survives is handed to take as soon as
// its file has been probed, with the share of the file read so far (0 to 1); take returns false
// to stop the reading there. Runs take on the calling thread. 1 or 0 as ReadPlaylistFile.
using PlaylistEntrySink = std::function<bool(TrackInfo&& record, double shareRead)>;
int ReadPlaylistFileEach(const CString& path, const SourceMakers& makers,
                         const PlaylistEntrySink& take);

// The text with every double quote doubled (the writer adds the enclosing quotes).
CString QuoteForPlaylist(const CString& text);

// Fills path, sourceType, title, artist, lengthFrames, startFrame, endFrame, displayName (the
// path's file name) and unplayable (0) of out from one line without its line end. False for a
// damaged line (see ReadPlaylistFile); out is then unspecified.
bool ParsePlaylistLine(std::u16string_view line, TrackInfo* out);
