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
    // Parses the sheet at params->path and opens every audio file it names to learn its format
    // and length. 0 (also for a sheet without tracks), ERR_CANNOT_OPEN when the sheet cannot be
    // read, ERR_FILE_TOO_LARGE for a sheet of more than a MiB, ERR_DECODE_FAILED when the sheet
    // is malformed (a FILE, TRACK, INDEX, TITLE or PERFORMER line against the rules, a data
    // track, a bad time, times that fall, a track starting past its file's end, a track before
    // any FILE) or an audio file cannot be found or opened. After a failure the count is 0.
    // It blocks while it opens every audio file the sheet names, one after the other; callers
    // keep it off the user-interface thread.
    int Open(const OpenParams* params) override;
    // The number of tracks of the last successful Open.
    int GetTrackCount(int* count) override;
    // Copies path, displayName, sourceType, formatText, dataBytes (the whole file's), title,
    // artist, format, lengthFrames, startFrame and endFrame of track index (0-based) into out;
    // the caller's other fields stay. ERR_PARAMETER for an index out of range.
    int GetTrackInfo(int index, TrackInfo* out) override;

private:
    struct AudioFile;
    struct PendingTrack;

    int Parse(const std::u16string& text, const CString& sheetFolder);
    int OpenAudioFile(const CString& name, const CString& sheetFolder, AudioFile* file);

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
