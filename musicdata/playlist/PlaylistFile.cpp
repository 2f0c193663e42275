#include "musicdata/playlist/PlaylistFile.h"

#include "musicdata/FileTyping.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "platform/FileSystem.h"
#include "platform/PlatformFile.h"
#include "platform/SingleLock.h"
#include "platform/Utf.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int kFieldCount = 7;
constexpr int kMaxFieldsStarted = 8;
// A line longer than this is damaged beyond use; it is skipped without being held whole.
constexpr size_t kMaxLineBytes = 1 << 20;
constexpr size_t kReadChunk = 1 << 16;

void AppendQuoted(std::string* line, const CString& text) {
    CString safe = QuoteForPlaylist(text);
    safe.Replace(u'\r', u' ');
    safe.Replace(u'\n', u' ');
    // Escaped bytes of a name that was not UTF-8 go back out as those bytes, so the path
    // still names the same file when read back.
    line->push_back('"');
    line->append(utf::Utf16ToUtf8(safe.str(), utf::Invalid::Escape));
    line->push_back('"');
}

void AppendNumber(std::string* line, int32_t value) {
    line->push_back(',');
    line->append(std::to_string(value));
}

struct FieldSpan {
    size_t begin;
    size_t end;
};

// The splitting rules of the format: commas between fields, quoted texts may hold commas,
// a stray quote breaks the field and ends the splitting.
std::vector<FieldSpan> SplitFields(std::u16string_view line) {
    enum class State { Between, Plain, Quoted, AfterQuote };
    std::vector<FieldSpan> fields;
    State state = State::Between;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        char16_t c = line[i];
        if (state == State::Between) {
            if (c == u',')
                continue;
            if (fields.size() == kMaxFieldsStarted)
                return fields;
            fields.push_back({i, line.size()});
            state = c == u'"' ? State::Quoted : State::Plain;
        } else if (state == State::Plain) {
            if (c == u',') {
                fields.back().end = i;
                state = State::Between;
            } else if (c == u'"') {
                return fields; // broken: the field runs to the end of the line
            }
        } else if (state == State::Quoted) {
            if (c == u'"')
                state = State::AfterQuote;
        } else {
            if (c == u',') {
                fields.back().end = i;
                state = State::Between;
            } else if (c == u'"') {
                state = State::Quoted;
            } else {
                return fields;
            }
        }
    }
    return fields;
}

std::u16string Unquote(std::u16string_view field) {
    std::u16string out;
    if (!field.empty() && field[0] == u'"') {
        // The enclosing quotes go, each doubled quote inside leaves one; whatever follows the
        // closing quote (only in a broken last field) is not text.
        for (size_t i = 1; i < field.size(); ++i) {
            if (field[i] != u'"') {
                out.push_back(field[i]);
            } else if (i + 1 < field.size() && field[i + 1] == u'"') {
                out.push_back(u'"');
                ++i;
            } else {
                break;
            }
        }
        return out;
    }
    for (char16_t c : field)
        if (c != u'"')
            out.push_back(c);
    return out;
}

// Optional blanks and sign, then decimal digits up to the first other character; no digits
// gives 0; beyond the 32-bit range the value is held at its limit.
int32_t ParseNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{INT_MAX} + 1)
            value = int64_t{INT_MAX} + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int32_t>(value);
}

// Display texts show an escaped byte as the replacement character; only the path keeps it.
CString DisplayText(std::u16string text) {
    for (char16_t& c : text)
        if (c >= 0xDC80 && c <= 0xDCFF)
            c = u'\uFFFD';
    return CString(std::move(text));
}

// Lines of the file one at a time, in its encoding, without holding more than one line.
class LineReader {
public:
    explicit LineReader(CPlatformFile* file) : m_file(file) {}

    bool Start() {
        if (!Fill())
            return false;
        if (m_buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            m_pos = 3;
        } else if (m_buffer.compare(0, 2, "\xFF\xFE") == 0) {
            m_pos = 2;
            m_utf16 = true;
        }
        return true;
    }

    // The next line without its LF; false at the end of the file. tooLong marks a line
    // that was skipped for its length.
    bool Next(std::u16string* line, bool* tooLong) {
        std::string bytes;
        *tooLong = false;
        const size_t unit = m_utf16 ? 2 : 1;
        for (;;) {
            if (m_pos + unit > m_buffer.size()) {
                if (!Fill()) {
                    if (bytes.empty() && !*tooLong)
                        return false;
                    break;
                }
                continue;
            }
            bool lf = m_utf16 ? (m_buffer[m_pos] == '\n' && m_buffer[m_pos + 1] == '\0')
                              : m_buffer[m_pos] == '\n';
            if (lf) {
                m_pos += unit;
                break;
            }
            if (bytes.size() < kMaxLineBytes)
                bytes.append(m_buffer, m_pos, unit);
            else
                *tooLong = true;
            m_pos += unit;
        }
        if (m_utf16) {
            line->clear();
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                line->push_back(
                    static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        } else {
            *line = utf::Utf8ToUtf16(bytes, utf::Invalid::Escape);
        }
        return true;
    }

private:
    // Appends the next piece of the file to what is left; false at the end or on an error.
    bool Fill() {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
        size_t have = m_buffer.size();
        m_buffer.resize(have + kReadChunk);
        int64_t got = m_file->Read(m_buffer.data() + have, kReadChunk);
        m_buffer.resize(have + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got > 0)
            m_read += got;
        return got > 0;
    }

public:
    // Bytes of the file taken out of the buffer so far.
    int64_t Consumed() const { return m_read - int64_t(m_buffer.size() - m_pos); }

private:
    CPlatformFile* m_file;
    std::string m_buffer;
    size_t m_pos = 0;
    int64_t m_read = 0;
    bool m_utf16 = false;
};

} // namespace

CString QuoteForPlaylist(const CString& text) {
    CString out = text;
    out.Replace(u"\"", u"\"\"");
    return out;
}

int WritePlaylistEntries(const CString& path, const std::vector<TrackInfo>& entries) {
    std::string text = "\xEF\xBB\xBF";
    for (const TrackInfo& t : entries) {
        AppendQuoted(&text, t.path);
        AppendNumber(&text, t.sourceType);
        text.push_back(',');
        AppendQuoted(&text, t.title);
        text.push_back(',');
        AppendQuoted(&text, t.artist);
        AppendNumber(&text, t.lengthFrames);
        AppendNumber(&text, t.startFrame);
        AppendNumber(&text, t.endFrame);
        text.append("\r\n");
    }
    return fs_layer::WriteFileAtomically(path, text) ? 1 : 0;
}

int WritePlaylistFile(const CString& path, CPlaylistCtrlImpl* playlist) {
    if (!playlist)
        return 0;
    std::vector<TrackInfo> entries;
    {
        // One snapshot under one hold, so an edit on another thread cannot shift the entries
        // between the count and the copies; the file is written without the lock.
        CSingleLock hold(playlist->Lock(), true);
        const int count = playlist->GetCount();
        entries.resize(static_cast<size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i)
            playlist->GetEntry(i, &entries[static_cast<size_t>(i)]);
    }
    if (!WritePlaylistEntries(path, entries))
        return 0; // still modified: nothing was saved
    CSingleLock hold(playlist->Lock(), true);
    playlist->SetModified(0);
    return 1;
}

bool ParsePlaylistLine(std::u16string_view line, TrackInfo* out) {
    while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n'))
        line.remove_suffix(1);
    std::vector<FieldSpan> spans = SplitFields(line);
    if (spans.size() != kFieldCount)
        return false;
    std::u16string f[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i)
        f[i] = Unquote(line.substr(spans[i].begin, spans[i].end - spans[i].begin));
    out->path = CString(f[0]);
    out->sourceType = ParseNumber(f[1]);
    out->title = DisplayText(f[2]);
    out->artist = DisplayText(f[3]);
    out->lengthFrames = ParseNumber(f[4]);
    out->startFrame = ParseNumber(f[5]);
    out->endFrame = ParseNumber(f[6]);
    out->unplayable = 0;
    out->displayName = out->path.Mid(out->path.ReverseFind(u'/') + 1);
    if (out->path.IsEmpty() || out->sourceType < SOURCE_CDDA || out->sourceType > SOURCE_PLUGIN)
        return false;
    if (out->lengthFrames < 0 || out->startFrame < 0 || out->endFrame < out->startFrame)
        return false;
    return true;
}

int ReadPlaylistFileEach(const CString& path, const SourceMakers& makers,
                         const PlaylistEntrySink& take) {
    CPlatformFile file;
    if (!file.Open(path))
        return 0;
    const int64_t size = file.Size();
    LineReader reader(&file);
    if (!reader.Start())
        return 1; // empty
    std::u16string line;
    bool tooLong = false;
    while (reader.Next(&line, &tooLong)) {
        TrackInfo record;
        if (tooLong || !ParsePlaylistLine(line, &record))
            continue;
        // Only a regular file is opened: a FIFO or device under an audio name would block.
        if (!fs_layer::IsRegularFile(record.path))
            continue;
        std::unique_ptr<CMusicData> probe;
        if (FileTypeByExtension(record.path) == SOURCE_MP3)
            probe = makers.mp3 ? makers.mp3(true) : nullptr;
        else
            probe = CreateMusicData(record.path, makers);
        if (!probe)
            continue;
        OpenParams params;
        params.path = record.path;
        if (probe->Open(&params) != 0)
            continue;
        TrackInfo info;
        info.sourceType = record.sourceType;
        if (probe->GetTrackInfo(0, &info) == 0) {
            record.formatText = info.formatText;
            record.format = info.format;
        }
        probe.reset();
        const double share =
            size > 0 ? std::min(1.0, double(reader.Consumed()) / double(size)) : 1.0;
        if (take && !take(std::move(record), share))
            break;
    }
    return 1;
}

int ReadPlaylistFile(const CString& path, std::vector<TrackInfo>* out, const SourceMakers& makers) {
    if (!out)
        return 0;
    out->clear();
    return ReadPlaylistFileEach(path, makers, [out](TrackInfo&& record, double) {
        out->push_back(std::move(record));
        return true;
    });
}
