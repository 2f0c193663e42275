// Cue-sheet source: reads a sheet and reports one track record per TRACK of the audio files its
// FILE lines name. It delivers no audio: each record names the audio file itself (its path and
// source type) with the track's start and end in CD frames, and playback opens that file.
// Like every source it has no lock: one thread at a time (the intake's) calls it, and the
// makers are called on that thread during Open.
#pragma once

#include "musicdata/MusicData.h"
#include "musicdata/SourceMakers.h"
#include "platform/String.h"

#include <string>
#include <string_view>
#include <vector>

class CPluginCtrl;

class CMusicDataCue : public CMusicData {
public:
    // makers gives the MP3 and plug-in sources for FILE lines of those kinds; it is copied.
    explicit CMusicDataCue(SourceMakers makers);
    // The program's makers for host (SourceMakersFor): plug-in files through that host.
    explicit CMusicDataCue(CPluginCtrl* host);
    ~CMusicDataCue() override;

    const FileTypeInfo* GetFileTypeInfo() override { return &m_fileType; }
    // Parses the sheet at params->path and opens the audio files its tracks name to learn their
    // format and length: each file once, however many FILE lines and tracks name it, and a
    // file no track needs not at all (so at most one open per track). 0 (also for a sheet
    // without tracks), ERR_CANNOT_OPEN when the sheet cannot be read, ERR_FILE_TOO_LARGE for a
    // sheet of more than a MiB, ERR_NO_MEMORY, ERR_DECODE_FAILED when the sheet is malformed (a
    // FILE, TRACK, INDEX, TITLE or PERFORMER line against the rules, a data track, a bad time,
    // times that fall, a track starting past its file's end, a track before any FILE), holds
    // more than 100 tracks or 512 FILE lines (refused before any file is opened), or a track's
    // audio file cannot be found or opened. After a failure the count is 0.
    // It blocks while it opens those files, one after the other; callers keep it off the
    // user-interface thread.
    int Open(const OpenParams* params) override;
    // The number of tracks of the last successful Open.
    int GetTrackCount(int* count) override;
    // Copies path, displayName, sourceType, formatText, dataBytes (the whole file's), title,
    // artist, format, lengthFrames, startFrame and endFrame of track index (0-based) into out;
    // the caller's other fields stay. ERR_PARAMETER for an index out of range, ERR_NO_MEMORY
    // when the texts cannot be copied.
    int GetTrackInfo(int index, TrackInfo* out) override;

private:
    struct SheetFiles;
    struct PendingTrack;

    int OpenSheet(const OpenParams& params);
    int Parse(const std::u16string& text, const CString& sheetFolder);
    static void CopyRecord(const TrackInfo& from, TrackInfo* out);
    // The regular file a FILE line's name means here; empty when there is none.
    static CString FindAudioFile(const CString& written, const CString& sheetFolder);
    static const CString& FoundFile(SheetFiles* files, int line);
    int ReadAudioRecord(SheetFiles* files, const CString& path, TrackInfo* record);
    int OpenAudioFile(const CString& path, TrackInfo* record);

    SourceMakers m_makers;
    CString m_description;
    FileTypeInfo m_fileType;
    std::vector<TrackInfo> m_tracks; // filled only by a successful Open
};

// A cue time mm:ss:ff (split at the colons; ss below 60, ff below 75, the minutes any number
// that fits) in CD frames: mm * 4500 + ss * 75 + ff. -1 when the text is not such a time.
int ParseCueTime(std::u16string_view text);

// Splits one line of a sheet into at most nine tokens: blanks (spaces and tabs) separate them;
// a token opening with a double or single quote runs to the next such quote, which is not part
// of it (without one, to the end of the line). The line ends at its first CR or LF. Returns the
// count; tokens is replaced.
int TokenizeCueLine(std::u16string_view line, std::vector<CString>* tokens);

// The text of a sheet's bytes: by its byte-order mark UTF-8, UTF-16LE or UTF-16BE; without one
// UTF-8 when the bytes are valid UTF-8, else the Japanese code page (932).
std::u16string DecodeCueSheetText(std::string_view bytes);
