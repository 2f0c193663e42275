#include "musicdata/MusicDataCue.h"

#include "musicdata/FileTyping.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/PathLookup.h"
#include "platform/PlatformFile.h"
#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "platform/Utf.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

// Sheets are a few kilobytes; this bounds what a hostile one can make us hold.
constexpr int64_t kMaxSheetBytes = 1 << 20;
constexpr int kMaxTokens = 9;
constexpr int kMaxTrackNumber = 100;
// A disc holds at most 99 tracks, and a sheet names a file per track at most, with a few more
// for gaps kept apart. Beyond these a sheet is not a disc's: refused before any file is opened.
constexpr int kMaxTracks = 100;
constexpr int kMaxFileLines = 512;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool IsCommand(const CString& token, const char16_t* word) {
    return token.CompareNoCase(word) == 0;
}

// A whole decimal number of at most nine digits; -1 otherwise.
int ParseSmallNumber(std::u16string_view text) {
    if (text.empty() || text.size() > 9)
        return -1;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(bigEndian ? byteorder::ReadBE16(p + i)
                                                      : byteorder::ReadLE16(p + i)));
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    // The escaping decoder turns exactly the bytes of invalid sequences into U+DC80..U+DCFF,
    // which no valid sequence can give.
    for (char16_t u : utf::Utf8ToUtf16(bytes, utf::Invalid::Escape))
        if (u >= 0xDC80 && u <= 0xDCFF)
            return false;
    return true;
}

CString AbsoluteFolderOf(const CString& path) {
    CString dir;
    fs_layer::SplitPath(path, nullptr, &dir, nullptr, nullptr);
    if (!dir.IsEmpty() && dir.GetAt(0) == u'/')
        return dir;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf))
        return dir;
    CString cwd = CString::FromNativePath(buf);
    if (cwd.IsEmpty() || cwd.GetAt(cwd.GetLength() - 1) != u'/')
        cwd += u'/';
    return cwd + dir;
}

CString FileNameOf(const CString& path) {
    return path.Mid(path.ReverseFind(u'/') + 1);
}

} // namespace

int ParseCueTime(std::u16string_view text) {
    size_t first = text.find(u':');
    if (first == std::u16string_view::npos)
        return -1;
    size_t second = text.find(u':', first + 1);
    if (second == std::u16string_view::npos || text.find(u':', second + 1) != text.npos)
        return -1;
    int minutes = ParseSmallNumber(text.substr(0, first));
    int seconds = ParseSmallNumber(text.substr(first + 1, second - first - 1));
    int frames = ParseSmallNumber(text.substr(second + 1));
    if (minutes < 0 || seconds < 0 || seconds >= 60 || frames < 0 || frames >= 75)
        return -1;
    int64_t total = int64_t{minutes} * 4500 + seconds * 75 + frames;
    return total > INT_MAX ? -1 : static_cast<int>(total);
}

int TokenizeCueLine(std::u16string_view line, std::vector<CString>* tokens) {
    tokens->clear();
    size_t end = line.find_first_of(u"\r\n");
    if (end != std::u16string_view::npos)
        line = line.substr(0, end);
    size_t i = 0;
    while (i < line.size() && static_cast<int>(tokens->size()) < kMaxTokens) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        char16_t quote = (line[i] == u'"' || line[i] == u'\'') ? line[i] : 0;
        size_t begin = quote ? i + 1 : i;
        size_t stop = begin;
        if (quote) {
            stop = line.find(quote, begin);
            if (stop == std::u16string_view::npos)
                stop = line.size();
            i = stop < line.size() ? stop + 1 : stop;
        } else {
            while (stop < line.size() && !IsBlank(line[stop]))
                ++stop;
            i = stop;
        }
        tokens->push_back(CString(line.substr(begin, stop - begin)));
    }
    return static_cast<int>(tokens->size());
}

std::u16string DecodeCueSheetText(std::string_view bytes) {
    auto startsWith = [&bytes](std::string_view mark) {
        return bytes.substr(0, mark.size()) == mark;
    };
    if (startsWith("\xEF\xBB\xBF"))
        return utf::Utf8ToUtf16(bytes.substr(3));
    if (startsWith("\xFF\xFE"))
        return DecodeUtf16(bytes.substr(2), false);
    if (startsWith("\xFE\xFF"))
        return DecodeUtf16(bytes.substr(2), true);
    if (IsValidUtf8(bytes))
        return utf::Utf8ToUtf16(bytes);
    return textcodec::MultiByteToWide(textcodec::CP_JAPANESE, bytes);
}

// The audio files a sheet names. A FILE line only records its name: a file is looked for once
// per name and opened once per file found, and only when a track needs it, so no sheet can
// make more than one open per track.
struct CMusicDataCue::SheetFiles {
    struct Opened {
        int result = 0;
        TrackInfo record; // the file's own record 0 when result is 0
    };
    CString sheetFolder;
    std::vector<CString> lines;       // the name each FILE line writes, in order
    std::map<CString, CString> found; // written name -> the file found, empty for none
    std::map<CString, Opened> opened; // file found -> what opening it gave
};

struct CMusicDataCue::PendingTrack {
    int number = 0;
    int file = -1;  // the FILE line current at INDEX 01; -1 until then
    int start = -1; // INDEX 01
    bool hasPregap = false;
    int pregap = 0;      // INDEX 00
    int pregapFile = -1; // the FILE line current at INDEX 00
    CString title;
    CString artist;
};

CMusicDataCue::CMusicDataCue(SourceMakers makers) : m_makers(std::move(makers)) {
    m_description = strings::Load(25013);
    m_fileType.description = m_description.GetString();
    m_fileType.extensions = u"cue";
}

CMusicDataCue::CMusicDataCue(CPluginCtrl* host) : CMusicDataCue(SourceMakersFor(host)) {}

CMusicDataCue::~CMusicDataCue() = default;

int CMusicDataCue::GetTrackCount(int* count) {
    if (!count)
        return ERR_PARAMETER;
    *count = static_cast<int>(m_tracks.size());
    return 0;
}

int CMusicDataCue::GetTrackInfo(int index, TrackInfo* out) {
    if (!out || index < 0 || index >= static_cast<int>(m_tracks.size()))
        return ERR_PARAMETER;
    const TrackInfo& t = m_tracks[static_cast<size_t>(index)];
    try {
        CopyRecord(t, out);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    return 0;
}

void CMusicDataCue::CopyRecord(const TrackInfo& t, TrackInfo* out) {
    out->path = t.path;
    out->displayName = t.displayName;
    out->sourceType = t.sourceType;
    out->formatText = t.formatText;
    out->dataBytes = t.dataBytes;
    out->title = t.title;
    out->artist = t.artist;
    out->format = t.format;
    out->lengthFrames = t.lengthFrames;
    out->startFrame = t.startFrame;
    out->endFrame = t.endFrame;
}

int CMusicDataCue::Open(const OpenParams* params) {
    m_tracks.clear();
    if (!params)
        return ERR_PARAMETER;
    try {
        return OpenSheet(*params);
    } catch (const std::bad_alloc&) {
        m_tracks.clear();
        return ERR_NO_MEMORY;
    }
}

int CMusicDataCue::OpenSheet(const OpenParams& params) {
    CPlatformFile sheet;
    if (!sheet.Open(params.path))
        return ERR_CANNOT_OPEN;
    int64_t size = sheet.Size();
    if (size < 0)
        return ERR_CANNOT_OPEN;
    if (size > kMaxSheetBytes)
        return ERR_FILE_TOO_LARGE;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && !sheet.ReadExact(bytes.data(), bytes.size()))
        return ERR_CANNOT_OPEN;
    sheet.Close();
    return Parse(DecodeCueSheetText(bytes), AbsoluteFolderOf(params.path));
}

CString CMusicDataCue::FindAudioFile(const CString& written, const CString& sheetFolder) {
    // Sheets made on Windows separate folders with '\' and may name a drive; a drive path
    // means nothing here, so such a file is looked for beside the sheet.
    auto beside = [&sheetFolder](const CString& n) {
        return n.GetAt(0) == u'/' ? n : sheetFolder + n;
    };
    if (written.IsEmpty())
        return CString();
    CString found;
    if (written.Find(u'\\') >= 0) // a Linux name may hold a '\' itself
        found = fs_layer::FindRegularFileLoosely(beside(written));
    CString name = written;
    name.Replace(u'\\', u'/');
    if (name.GetLength() >= 2 && name.GetAt(1) == u':')
        name = FileNameOf(name);
    if (found.IsEmpty() && !FileNameOf(name).IsEmpty()) {
        found = fs_layer::FindRegularFileLoosely(beside(name));
        if (found.IsEmpty() && name.Find(u'/') >= 0)
            found = fs_layer::FindRegularFileLoosely(sheetFolder + FileNameOf(name));
    }
    return found; // empty when missing, or not a regular file (a FIFO would block a reader)
}

const CString& CMusicDataCue::FoundFile(SheetFiles* files, int line) {
    const CString& written = files->lines[static_cast<size_t>(line)];
    auto it = files->found.find(written);
    if (it == files->found.end())
        it = files->found.emplace(written, FindAudioFile(written, files->sheetFolder)).first;
    return it->second;
}

int CMusicDataCue::ReadAudioRecord(SheetFiles* files, const CString& path, TrackInfo* record) {
    auto it = files->opened.find(path);
    if (it == files->opened.end()) {
        SheetFiles::Opened opened;
        opened.result = OpenAudioFile(path, &opened.record);
        it = files->opened.emplace(path, std::move(opened)).first;
    }
    if (it->second.result == 0)
        *record = it->second.record;
    return it->second.result;
}

int CMusicDataCue::OpenAudioFile(const CString& path, TrackInfo* record) {
    if (path.IsEmpty())
        return ERR_DECODE_FAILED;
    std::unique_ptr<CMusicData> source;
    switch (FileTypeByExtension(path)) {
    case SOURCE_WAV:
        source = std::make_unique<CMusicDataWave>();
        break;
    case SOURCE_MP3:
        if (m_makers.mp3)
            source = m_makers.mp3(false);
        break;
    default:
        if (m_makers.plugin)
            source = m_makers.plugin(path);
        break;
    }
    if (!source)
        return ERR_DECODE_FAILED;
    OpenParams open;
    open.path = path;
    TrackInfo r;
    r.sourceType = FileTypeByExtension(path);
    if (source->Open(&open) != 0 || source->GetTrackInfo(0, &r) != 0)
        return ERR_DECODE_FAILED;
    r.sourceType = FileTypeByExtension(path);
    *record = r;
    return 0;
}

int CMusicDataCue::Parse(const std::u16string& text, const CString& sheetFolder) {
    CString titleFormat = strings::Load(25015);
    SheetFiles files;
    files.sheetFolder = sheetFolder;
    std::vector<PendingTrack> tracks;
    CString sheetPerformer;
    bool anyTrackLine = false;
    int current = -1; // index into tracks of the track the lines belong to; -1 none
    std::vector<CString> tok;

    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find_first_of(u"\r\n", pos);
        if (eol == std::u16string::npos)
            eol = text.size();
        std::u16string_view line(text.data() + pos, eol - pos);
        pos = eol + 1;
        int n = TokenizeCueLine(line, &tok);
        if (n == 0 || IsCommand(tok[0], u"REM"))
            continue;
        const CString& cmd = tok[0];
        if (IsCommand(cmd, u"PERFORMER")) {
            if (n < 2)
                return ERR_DECODE_FAILED;
            if (!anyTrackLine)
                sheetPerformer = tok[1];
            else if (current >= 0)
                tracks[static_cast<size_t>(current)].artist = tok[1];
        } else if (IsCommand(cmd, u"TITLE")) {
            if (n < 2)
                return ERR_DECODE_FAILED;
            if (current >= 0)
                tracks[static_cast<size_t>(current)].title = tok[1];
        } else if (IsCommand(cmd, u"FILE")) {
            if (n != 3 || static_cast<int>(files.lines.size()) >= kMaxFileLines)
                return ERR_DECODE_FAILED;
            files.lines.push_back(tok[1]);
        } else if (IsCommand(cmd, u"TRACK")) {
            if (n != 3 || !IsCommand(tok[2], u"AUDIO"))
                return ERR_DECODE_FAILED; // a data track, or a malformed line
            anyTrackLine = true;
            int number = ParseSmallNumber(tok[1].str());
            current = -1;
            if (number >= 1 && number <= kMaxTrackNumber) {
                if (static_cast<int>(tracks.size()) >= kMaxTracks)
                    return ERR_DECODE_FAILED;
                PendingTrack t;
                t.number = number;
                t.artist = sheetPerformer;
                tracks.push_back(std::move(t));
                current = static_cast<int>(tracks.size()) - 1;
            }
        } else if (IsCommand(cmd, u"INDEX")) {
            if (n != 3)
                return ERR_DECODE_FAILED;
            if (current < 0)
                continue;
            int index = ParseSmallNumber(tok[1].str());
            int time = ParseCueTime(tok[2].str());
            if (index < 0 || index > 99 || time < 0)
                return ERR_DECODE_FAILED;
            PendingTrack& t = tracks[static_cast<size_t>(current)];
            int currentFile = static_cast<int>(files.lines.size()) - 1;
            if (index == 0) {
                if (t.hasPregap || t.start >= 0)
                    return ERR_DECODE_FAILED; // a second INDEX 00, or one after INDEX 01
                t.hasPregap = true;
                t.pregap = time;
                t.pregapFile = currentFile;
            } else if (index == 1) {
                // The track belongs to the FILE current here, even when its pregap was in the
                // file before (the gap kept at the end of the previous file).
                if (t.start >= 0 || currentFile < 0)
                    return ERR_DECODE_FAILED; // a second INDEX 01, or no FILE yet
                if (t.hasPregap && t.pregapFile == currentFile && t.pregap > time)
                    return ERR_DECODE_FAILED;
                t.start = time;
                t.file = currentFile;
            }
            // INDEX 02 to 99 mark points inside a track and change nothing of its range.
        }
        // Every other command (FLAGS, ISRC, CATALOG, SONGWRITER, PREGAP, POSTGAP ...) is not used.
    }

    // A track without INDEX 01 has no start: it is left out rather than listed empty.
    std::vector<const PendingTrack*> kept;
    for (const PendingTrack& t : tracks)
        if (t.file >= 0)
            kept.push_back(&t);

    // Each kept track's file, opened once however many tracks and FILE lines name it.
    std::vector<CString> paths;
    std::vector<TrackInfo> records(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        paths.push_back(FoundFile(&files, kept[k]->file));
        if (ReadAudioRecord(&files, paths[k], &records[k]) != 0)
            return ERR_DECODE_FAILED;
    }

    std::vector<TrackInfo> result;
    for (size_t k = 0; k < kept.size(); ++k) {
        const PendingTrack& t = *kept[k];
        const TrackInfo& f = records[k];
        int fileLength = f.lengthFrames;
        if (t.start >= fileLength)
            return ERR_DECODE_FAILED; // starts past the end of its file
        int end = fileLength - 1;
        if (k + 1 < kept.size()) {
            const PendingTrack& next = *kept[k + 1];
            if (paths[k + 1] == paths[k]) {
                // Within one file a track ends before the next one's pregap, or its INDEX 01.
                bool pregapHere = next.hasPregap && next.pregapFile >= 0 &&
                                  FoundFile(&files, next.pregapFile) == paths[k];
                int boundary = pregapHere ? next.pregap : next.start;
                if (boundary <= t.start || next.start <= t.start)
                    return ERR_DECODE_FAILED; // times that fall or stand still
                end = std::min(boundary - 1, end);
            }
            // Followed by another file: the track runs to its own file's last frame.
        }
        TrackInfo r;
        r.path = paths[k];
        r.displayName = FileNameOf(paths[k]);
        r.sourceType = f.sourceType;
        r.formatText = f.formatText;
        r.dataBytes = f.dataBytes;
        r.format = f.format;
        r.startFrame = t.start;
        r.endFrame = end;
        r.lengthFrames = end - t.start + 1;
        if (t.title.IsEmpty())
            r.title.Format(titleFormat.GetString(), t.number);
        else
            r.title = t.title;
        r.artist = t.artist;
        result.push_back(std::move(r));
    }
    m_tracks = std::move(result);
    return 0;
}
