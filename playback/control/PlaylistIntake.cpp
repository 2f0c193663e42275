/*
 * Turns files, folders and playlist files into playlist entries and keeps the list rows in step
 * with the model. Paths are expanded and sorted, each file is read into TrackInfo records, and
 * each record then goes in as a row and a model entry at the same index. The reading steps touch
 * neither rows nor model, so a file that cannot be read leaves both as they were. AddPaths reports
 * once at its end through ReportIntake; AddFileAt and LoadPlaylistFile leave reporting to their
 * caller. The CD-mode switches, the list set-up and the dialog filter work from the same player
 * context.
 */
#include "playback/control/PlaylistIntake.h"

#include "musicdata/FileTyping.h"
#include "musicdata/MusicDataCue.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/TagText.h"
#include "musicdata/mp3/MusicDataMP3.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "musicdata/playlist/PlaylistFile.h"
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/SingleLock.h"
#include "platform/StringTable.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"

#include <memory>

namespace {

// A borrowed pointer: the context's playlist keeps the model alive, so it must not be kept past a
// reset of that playlist. Null without a playlist, which callers test for.
CPlaylistCtrlImpl* Model(PlayerContext& context) {
    return context.playlist ? context.playlist->GetImpl().get() : nullptr;
}

// The fallback is in place before the lookup, whose result is not tested, so it stands wherever
// the lookup leaves the text alone.
CString Text(uint32_t id, const char16_t* fallback) {
    CString text(fallback);
    strings::LoadString(id, &text);
    return text;
}

// "/music/a.mp3" has its last slash at 6, so the name starts at 7. Without a slash ReverseFind
// gives -1 and the whole path is returned.
CString FileNameOf(const CString& path) {
    return path.Mid(path.ReverseFind(u'/') + 1);
}

// Insertion and modified mark share one hold of the lock, so another thread that takes it cannot
// find the new entry without the mark.
void InsertEntry(CPlaylistCtrlImpl* model, const TrackInfo& record, int row) {
    CSingleLock lock(model->Lock(), true);
    model->Insert(record, row);
    model->SetModified(1);
}

} // namespace

std::vector<CString> SplitExtensionList(const CString& list) {
    std::vector<CString> tokens;
    const std::u16string& s = list.str();
    size_t pos = 0;
    const char16_t* delimiters = u"|, ";
    for (;;) {
        pos = s.find_first_not_of(delimiters, pos);
        if (pos == std::u16string::npos)
            break;
        size_t end = s.find_first_of(delimiters, pos);
        // For the last token end is npos; the length is then larger than what remains, and substr
        // stops at the end of the text.
        tokens.emplace_back(std::u16string_view(s).substr(pos, end - pos));
        if (end == std::u16string::npos)
            break;
        pos = end + 1;
        // From the second token on '|' is an ordinary character. "DFF, DSF" ends its first token
        // at 3, resumes at 4, skips the blank and takes "DSF" from 5.
        delimiters = u", ";
    }
    return tokens;
}

std::vector<CString> BuildAudioExtensions(CPluginCtrl* host) {
    std::vector<CString> list = {u"wav", u"mp3", u"cue"};
    if (!host)
        return list;
    for (const PluginDescription& plugin : host->GetPluginDescriptions())
        for (CString& token : SplitExtensionList(plugin.extensions))
            list.push_back(std::move(token));
    return list;
}

int ReloadPlugins() {
    PlayerContext& context = GetPlayerContext();
    if (!context.initialised || !context.pluginHost)
        return -1;
    const int result = context.pluginHost->LoadPlugins();
    // Must follow the load, since it reads the descriptions the host holds now. It runs whatever
    // the loader returned.
    context.audioExtensions = BuildAudioExtensions(context.pluginHost.get());
    return result;
}

// A text of 300 units is cut to 260, or to 259 when the unit at index 259 is the first half of a
// pair.
CString CutRowText(const CString& text) {
    if (text.GetLength() <= kMaxRowText)
        return text;
    int length = kMaxRowText;
    const char16_t last = text.GetAt(length - 1);
    if (last >= 0xD800 && last <= 0xDBFF)
        --length; // its low half is past the cut: keep the pair out whole
    return text.Left(length);
}

CString FormatRowDuration(const TrackInfo& track) {
    if (track.lengthFrames == 0)
        return CString(u"?");
    // Rounding comes before the split into fields, so 59.6 s shows as "1 : 00" and not as "0 :
    // 60". 3725.6 s becomes 3726, shown as "1 : 02 : 06".
    const long long s = static_cast<long long>(TrackDurationSeconds(track) + 0.5);
    const long long h = s / 3600;
    CString text;
    if (h == 0)
        text.Format(u"%d : %02d", (s % 3600) / 60, s % 60);
    else
        text.Format(u"%d : %02d : %02d", h, (s % 3600) / 60, s % 60);
    return text;
}

int SetupPlaylistView(int x, int y, int width, int height, int widthPlaying, int widthArtist,
                      int widthTitle, int widthDuration) {
    (void)x, (void)y, (void)width, (void)height;
    PlayerContext& context = GetPlayerContext();
    CPlaylistRowStore* rows = context.listCtrl;
    if (!rows)
        return -1;
    rows->DeleteAllItems();
    if (CPlaylistCtrlImpl* model = Model(context))
        model->Clear();
    // The columns left move down after each deletion, so it is column 0 every time.
    for (int n = rows->GetColumnCount(); n > 0; --n)
        rows->DeleteColumn(0);
    // The column order is fixed by InsertPlaylistRow, which writes artist, title and duration to
    // columns 1, 2 and 3.
    rows->InsertColumn(0, Text(25001, u"Playing"), LVCFMT_LEFT, widthPlaying);
    rows->InsertColumn(1, Text(25002, u"Artist"), LVCFMT_LEFT, widthArtist);
    rows->InsertColumn(2, Text(25003, u"Title"), LVCFMT_LEFT, widthTitle);
    rows->InsertColumn(3, Text(25004, u"Duration"), LVCFMT_CENTER, widthDuration);
    if (context.listView) {
        context.listView->SetMinColumnWidth(100);
        context.listView->SetDragMode(1);
        context.listView->EnableFileDrop(true);
    }
    rows->DeleteAllItems();
    return 0;
}

CString BuildOpenFilter(CPluginCtrl* host) {
    // Two strings grow side by side: result collects every pattern for the combined entry, types
    // collects the separate entries. A plug-in listing "DFF, DSF" adds "*.DFF;*.DSF;" to the first
    // and "|DFF, DSF|*.DFF;*.DSF;" to the second.
    CString result = Text(25010, u"All Music File") + u"|";
    CString types;
    struct Kind {
        std::unique_ptr<CMusicData> source;
        bool plugin;
    };
    // These sources are made only to be asked for their file type; none opens a file, and all are
    // freed on return.
    std::vector<Kind> kinds;
    kinds.push_back({std::make_unique<CMusicDataWave>(), false});
    kinds.push_back({std::make_unique<CMusicDataMP3>(), false});
    kinds.push_back({std::make_unique<CMusicDataCue>(host), false});
    const int plugins = host ? host->GetPluginCount() : 0;
    for (int i = 0; i < plugins; ++i)
        kinds.push_back({std::make_unique<CMusicDataPlugin>(host, i), true});
    for (Kind& kind : kinds) {
        const FileTypeInfo* info = kind.source->GetFileTypeInfo();
        if (!info || !info->extensions)
            continue;
        const CString extensions(info->extensions);
        types += u"|";
        // A plug-in is labelled with its extension list even if it has a description; a built-in
        // type only when it has none.
        types += kind.plugin || !info->description ? extensions : CString(info->description);
        types += u"|";
        for (const CString& token : SplitExtensionList(extensions)) {
            const CString pattern = u"*." + token + u";";
            result += pattern;
            types += pattern;
        }
    }
    // The first bar closes the last pattern, the second ends the whole filter.
    types += u"||";
    return result + types;
}

void InsertPlaylistRow(const TrackInfo& track, int row) {
    CPlaylistRowStore* rows = GetPlayerContext().listCtrl;
    if (!rows)
        return;
    // The texts go to the index returned here, not to row, because a row past the end is appended
    // at a lower index.
    const int index = rows->InsertItem(row, CString(), 0);
    if (index < 0)
        return;
    const CString artist = CString(NormalizeToNfc(track.artist.str()));
    CString title = CString(NormalizeToNfc(track.title.str()));
    if (title.IsEmpty())
        title = CString(NormalizeToNfc(track.displayName.str()));
    // The two leading blanks are added after the cut, so a cell can hold up to 262 units. Cutting
    // after normalisation counts the composed characters.
    rows->SetItemText(index, 1, u"  " + CutRowText(artist));
    rows->SetItemText(index, 2, u"  " + CutRowText(title));
    rows->SetItemText(index, 3, FormatRowDuration(track));
}

int ReadFileRecords(const CString& path, CPluginCtrl* host, std::vector<TrackInfo>* out) {
    out->clear();
    std::unique_ptr<CMusicData> source = CreateMusicData(path, host);
    if (!source)
        return 0;
    OpenParams params;
    params.path = path;
    if (source->Open(&params) != 0)
        return 0;
    int count = 0;
    if (source->GetTrackCount(&count) != 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        TrackInfo found;
        // A track that gives no information is left out and the others still count, so the result
        // can be lower than the source's track count.
        if (source->GetTrackInfo(i, &found) != 0)
            continue;
        TrackInfo record;
        // An empty path means the track lies in the opened file itself; a cue sheet's track names
        // its audio file instead.
        record.path = found.path.IsEmpty() ? path : found.path;
        record.displayName = found.displayName.IsEmpty() ? FileNameOf(path) : found.displayName;
        record.sourceType = found.sourceType;
        record.formatText = found.formatText;
        record.dataBytes = found.dataBytes;
        record.format = found.format;
        record.lengthFrames = found.lengthFrames;
        record.startFrame = found.startFrame;
        record.endFrame = found.endFrame;
        record.title = found.title;
        record.artist = found.artist;
        record.unplayable = 0;
        out->push_back(std::move(record));
    }
    return int(out->size());
}

void InsertIntakeRecord(const TrackInfo& record, int row) {
    CPlaylistCtrlImpl* model = Model(GetPlayerContext());
    if (!model)
        return;
    // InsertPlaylistRow does nothing without a row store, and the model still takes the entry.
    InsertPlaylistRow(record, row);
    InsertEntry(model, record, row);
}

// Call it once, after the last insertion. The callback is loaded a single time, so both
// notifications go to the same receiver even if the context's pointer changes in between.
void ReportIntake(bool cdModeBefore) {
    PlayerContext& context = GetPlayerContext();
    IPbCallback* callback = context.callback.load();
    if (callback)
        callback->OnPlaylistChanged(0);
    PostToPlayback(context, WM_APP_PLAYLIST_CHANGED);
    if (callback)
        callback->OnPlaylistChanged(CdModeChangeCode(cdModeBefore, context.cdMode));
    PostToPlayback(context, WM_APP_UPDATE_POSITION);
    // Entries inserted above the playing one shift its index, so the row is read again from the
    // model. -1 means nothing is playing and is kept.
    if (context.playingRow != -1 && context.playlist)
        context.playingRow = context.playlist->GetCurrentEntry();
}

int AddFileAt(const CString& path, int row) {
    PlayerContext& context = GetPlayerContext();
    if (!Model(context))
        return 0;
    std::vector<TrackInfo> records;
    ReadFileRecords(path, context.pluginHost.get(), &records);
    if (row < 0)
        row = 0;
    int added = 0;
    // The offset grows with each record: three tracks added at row 5 land on 5, 6 and 7 in file
    // order.
    for (const TrackInfo& record : records)
        InsertIntakeRecord(record, row + added++);
    return added;
}

int LoadPlaylistFile(const CString& path) {
    PlayerContext& context = GetPlayerContext();
    CPlaylistCtrlImpl* model = Model(context);
    if (!model)
        return 0;
    std::vector<TrackInfo> records;
    // The whole file is read into records first, so a failure returns before a row or an entry is
    // added.
    if (!ReadPlaylistFile(path, &records, SourceMakersFor(context.pluginHost.get())))
        return 0;
    for (const TrackInfo& record : records) {
        InsertPlaylistRow(record, context.listCtrl ? context.listCtrl->GetItemCount() : 0);
        model->Append(record);
    }
    CSingleLock lock(model->Lock(), true);
    // The order is built after the last append so that it covers the new entries. The flag is
    // cleared last, so a freshly loaded list counts as unmodified.
    model->BuildOrder(model->GetShuffle(), -1);
    model->SetModified(0);
    return 1;
}

int AddPaths(const std::vector<CString>& paths, int row) {
    PlayerContext& context = GetPlayerContext();
    CPlaylistCtrlImpl* model = Model(context);
    if (!model)
        return 0;
    // Taken before the loop because LeaveCdMode runs for each audio file and overwrites
    // previousCdMode: after a second file that field holds false, although the command began in CD
    // mode.
    const bool cdModeBefore = context.cdMode;
    const int count = model->GetCount();
    if (row < 0 || row > count)
        row = count;
    IntakeExtensions lists{context.audioExtensions, context.playlistExtensions};
    std::vector<CString> files;
    for (const CString& path : paths)
        CollectPaths(path, 0, lists, &files);
    // Sorting follows the collection of all paths, so files from different folders are ordered
    // together and not by the order of the drop.
    SortPathsNatural(&files);
    const SourceMakers makers = SourceMakersFor(context.pluginHost.get());
    int added = 0;
    for (const CString& file : files) {
        if (GetExtension(file).CompareNoCase(u".ppl") != 0) {
            LeaveCdMode(context);
            // added is also the offset of the next insertion: from row 4, a file with one track
            // takes row 4 and a cue sheet with three takes 5 to 7, giving 4 in all.
            added += AddFileAt(file, row + added);
            continue;
        }
        std::vector<TrackInfo> records;
        // An unreadable playlist file is passed over; the remaining files are still added.
        if (!ReadPlaylistFile(file, &records, makers))
            continue;
        for (const TrackInfo& record : records)
            InsertIntakeRecord(record, row + added++);
    }
    ReportIntake(cdModeBefore);
    return added;
}

void LeaveCdMode(PlayerContext& context) {
    // The old mode must be saved before the next line overwrites it.
    context.previousCdMode = context.cdMode;
    context.cdMode = false;
    if (context.listView) {
        if (context.playingRow == -1)
            context.listView->SetDragMode(1);
        context.listView->EnableFileDrop(true);
    }
}

void EnterCdMode(PlayerContext& context) {
    context.previousCdMode = context.cdMode;
    context.cdMode = true;
    if (context.listView) {
        // While a row is playing the drag mode is left as it was; only the file-drop setting
        // changes at once.
        if (context.playingRow == -1)
            context.listView->SetDragMode(0);
        context.listView->EnableFileDrop(false);
    }
}

int CdModeChangeCode(bool before, bool after) {
    if (before == after)
        return 0;
    return after ? 1 : 2;
}

void ClearPlaylist(PlayerContext& context) {
    if (context.listCtrl)
        context.listCtrl->DeleteAllItems();
    if (CPlaylistCtrlImpl* model = Model(context))
        model->Clear();
}

bool PostToPlayback(PlayerContext& context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Also false when the thread exists but does not accept the message. ReportIntake ignores the
    // result, so an edit completes with or without a playback thread.
    return context.playbackThread &&
           context.playbackThread->PostThreadMessage(message, wParam, lParam);
}
