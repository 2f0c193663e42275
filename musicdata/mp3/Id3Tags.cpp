/*
 * Reads title, artist, album and track number from an ID3v2 tag at a given offset and an ID3v1 tag
 * at the end of the audio, then merges them. ReadId3v2Tag checks the ten-byte header, loads the
 * whole tag and passes its body to the frame walker for its version, which sends known text frames
 * to DecodeTagText. ReadId3v1Tag takes fixed fields from the last 128 bytes. Both may enlarge the
 * caller's reader window and move its request, so a pointer from Data serves only until the next
 * Request.
 */
#include "musicdata/mp3/Id3Tags.h"

#include "platform/ByteOrder.h"

#include "musicdata/TagText.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Title and artist sit at the front of a tag; a tag larger than cover art can sensibly make it
// is skipped rather than read whole into memory (a sparse file may declare 256 MiB).
constexpr uint64_t kMaxTagBytes = 16u << 20;

// Seven bits count in each byte, so 00 00 02 01 is 2 * 128 + 1 = 257. The result stays below 2^28,
// which leaves room to add the header's ten bytes in 32 bits.
uint32_t Synchsafe(const uint8_t* p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
           (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}

// wcstol in base 10: leading blanks, a sign, digits; 0 without digits; clamped to int32.
int32_t ParseTrackNumber(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t v = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Capping at each digit keeps v * 10 from overflowing however long the number is. The cap
        // is one above INT32_MAX so that a negated value can still reach INT32_MIN. Parsing stops
        // at the first non-digit: "7/12" gives 7.
        v = std::min<int64_t>(v * 10 + (text[i] - u'0'), int64_t(INT32_MAX) + 1);
        ++i;
    }
    if (negative)
        v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The first byte names the encoding and the rest is text. An empty frame leaves *out as it was; a
// frame with the encoding byte alone sets it to an empty text.
void ReadTextFrame(const uint8_t* data, size_t size, std::u16string* out) {
    if (size == 0)
        return;
    *out = DecodeTagText(data + 1, size - 1, data[0]);
}

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "COM" with encoding 0: language, description, 0, text. Only the iTunSMPB comment is read:
// its second, third and fourth hexadecimal numbers are delay, padding and sample count.
void ReadItunSmpb(const uint8_t* data, size_t size, Id3v2Tag* tag) {
    if (size < 4 || data[0] != 0)
        return;
    // Skips the encoding byte and the three language bytes; the size check above guarantees they
    // exist.
    const uint8_t* p = data + 4;
    const uint8_t* end = data + size;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
    const uint8_t* descEnd = zero ? zero : end;
    static const char kName[] = "iTunSMPB";
    // The length is compared first, so memcmp never reads beyond the description.
    if (size_t(descEnd - p) != sizeof(kName) - 1 || std::memcmp(p, kName, sizeof(kName) - 1) != 0)
        return;
    if (!zero)
        return;
    p = zero + 1;
    uint64_t numbers[4] = {};
    int count = 0;
    // Stops at the first thing that is neither blank nor a hexadecimal digit, keeping the numbers
    // already read. For "00000000 00000210 00000A2C" count is 3: the delay becomes 528, the
    // padding 2604, and sampleCount is left alone.
    while (count < 4) {
        while (p < end && IsBlank(*p))
            ++p;
        if (p >= end || HexDigit(*p) < 0)
            break;
        uint64_t v = 0;
        while (p < end && HexDigit(*p) >= 0)
            v = (v << 4) | uint64_t(HexDigit(*p++));
        numbers[count++] = v;
    }
    if (count >= 2)
        tag->encoderDelay = uint32_t(numbers[1]);
    if (count >= 3)
        tag->padding = uint32_t(numbers[2]);
    if (count >= 4)
        tag->sampleCount = numbers[3];
}

// With ignoreCase only the tag's bytes are raised to capitals, so name must be given in capitals.
// The caller guarantees n readable bytes at id.
bool IdEquals(const uint8_t* id, const char* name, bool ignoreCase, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = id[i];
        uint8_t b = uint8_t(name[i]);
        if (ignoreCase) {
            if (a >= 'a' && a <= 'z')
                a = uint8_t(a - 'a' + 'A');
        }
        if (a != b)
            return false;
    }
    return true;
}

// The field is 30 bytes wide and need not be terminated. Spaces are trimmed from the field's end
// first, then the text is cut at the first zero, so spaces standing before a zero are kept.
std::u16string Id3v1Text(const uint8_t* field) {
    size_t n = 30;
    while (n > 0 && field[n - 1] == ' ')
        --n;
    const void* zero = std::memchr(field, 0, n);
    if (zero)
        n = size_t(static_cast<const uint8_t*>(zero) - field);
    return textcodec::MultiByteToWide(textcodec::CP_THREAD_ACP,
                                      std::string_view(reinterpret_cast<const char*>(field), n));
}

} // namespace

void ReadId3v22TextFrame(const uint8_t* data, size_t size, std::u16string* out) {
    ReadTextFrame(data, size, out);
}

void ReadId3v23TextFrame(const uint8_t* data, size_t size, std::u16string* out) {
    ReadTextFrame(data, size, out);
}

bool ParseId3v22Frames(Id3v2Tag* tag, const uint8_t* frames, size_t length) {
    size_t pos = 0;
    // pos never exceeds length, because a frame's size is checked before pos moves past it; the
    // unsigned subtraction therefore cannot wrap. Fewer than six bytes left over end the walk
    // successfully.
    while (length - pos >= 6) {
        const uint8_t* h = frames + pos;
        const size_t size = byteorder::ReadBE24(h + 3);
        if (size > length - pos - 6)
            return false;
        const uint8_t* data = h + 6;
        if (IdEquals(h, "TAL", false, 3))
            ReadId3v22TextFrame(data, size, &tag->album);
        else if (IdEquals(h, "TP1", false, 3))
            ReadId3v22TextFrame(data, size, &tag->artist);
        else if (IdEquals(h, "TT2", false, 3))
            ReadId3v22TextFrame(data, size, &tag->title);
        else if (IdEquals(h, "TRK", false, 3)) {
            std::u16string text;
            ReadId3v22TextFrame(data, size, &text);
            // An empty frame must not reset a number found earlier to 0.
            if (size)
                tag->trackNumber = ParseTrackNumber(text);
        } else if (IdEquals(h, "COM", false, 3))
            ReadItunSmpb(data, size, tag);
        // Zero padding needs no special case here: six zero bytes pass as an unknown frame of size
        // 0.
        pos += 6 + size;
    }
    return true;
}

bool ParseId3v23Frames(const uint8_t* frames, Id3v2Tag* tag, size_t length, uint16_t versionWord) {
    size_t pos = 0;
    while (length - pos >= 10) {
        const uint8_t* h = frames + pos;
        size_t size;
        // The same four bytes mean different sizes by version: 00 00 01 00 is 256 in 2.3, but 128
        // in 2.4, where sizes are synchsafe. The word holds major version and revision, so another
        // revision is refused as well.
        if (versionWord == 0x0300)
            size = byteorder::ReadBE32(h + 4);
        else if (versionWord == 0x0400)
            size = Synchsafe(h + 4);
        else
            return false;
        if (size > length - pos)
            return false;
        if (h[0] == 0)
            return true; // padding
        // The frame's own header also has to fit; the loop condition keeps this subtraction from
        // wrapping.
        if (size > length - pos - 10)
            return false;
        const uint8_t* data = h + 10;
        if (IdEquals(h, "TIT2", true, 4))
            ReadId3v23TextFrame(data, size, &tag->title);
        else if (IdEquals(h, "TPE1", true, 4))
            ReadId3v23TextFrame(data, size, &tag->artist);
        else if (IdEquals(h, "TALB", true, 4))
            ReadId3v23TextFrame(data, size, &tag->album);
        else if (IdEquals(h, "TRCK", true, 4)) {
            std::u16string text;
            ReadId3v23TextFrame(data, size, &text);
            if (size)
                tag->trackNumber = ParseTrackNumber(text);
        }
        pos += 10 + size;
    }
    return true;
}

bool ReadId3v2Tag(CSmartFileReader& reader, Id3v2Tag* out, uint64_t offset, uint64_t fileLength) {
    *out = Id3v2Tag{};
    // A larger window is kept as it is. The first request asks for the full window, but only the
    // ten header bytes are required, so a short file can still pass.
    if (reader.WindowSize() < 10 && !reader.SetWindowSize(10))
        return false;
    if (!reader.Request(offset, reader.WindowSize()) || reader.Fill() < 10)
        return false;
    const uint8_t* p = reader.Data();
    if (std::memcmp(p, "ID3", 3) != 0)
        return false;
    const uint16_t versionWord = byteorder::ReadBE16(p + 3);
    const uint32_t size = Synchsafe(p + 6);
    // The size in the header does not count the header itself.
    const uint64_t total = uint64_t(size) + 10;
    if (fileLength < total)
        return false;
    // Set before the remaining checks, so a caller still learns the tag's span when it is too
    // large or its frames are broken; present stays false in those cases.
    out->headerSpan = uint32_t(total);
    if (total > kMaxTagBytes)
        return false;
    if (reader.WindowSize() < total && !reader.SetWindowSize(uint32_t(total)))
        return false;
    if (!reader.Request(offset, uint32_t(total)) || reader.Fill() < total)
        return false;
    // Fetched again, since the pointer from the header read belongs to the earlier request.
    p = reader.Data();
    const bool walked = versionWord == 0x0200 ? ParseId3v22Frames(out, p + 10, size)
                                              : ParseId3v23Frames(p + 10, out, size, versionWord);
    // Texts read before the broken frame stay in *out, so present has to be checked before they
    // are used.
    if (!walked)
        return false;
    out->present = true;
    out->tagOffset = offset;
    out->tagSize = uint32_t(total);
    return true;
}

bool ReadId3v1Tag(Id3v1Tag* out, CSmartFileReader& reader, uint64_t audioStart,
                  uint64_t audioLength) {
    *out = Id3v1Tag{};
    // 355 bytes cover the 227-byte extended block and the 128-byte tag after it.
    if (reader.WindowSize() < 355 && !reader.SetWindowSize(355))
        return false;
    if (audioLength < 128)
        return false;
    const uint64_t tagAt = audioStart + audioLength - 128;
    if (!reader.Request(tagAt, 128) || reader.Fill() < 128)
        return false;
    const uint8_t* p = reader.Data();
    if (std::memcmp(p, "TAG", 3) != 0)
        return false;
    // The three texts are copied out before the request for the extended block replaces the
    // reader's data.
    out->title = Id3v1Text(p + 3);
    out->artist = Id3v1Text(p + 33);
    out->album = Id3v1Text(p + 63);
    out->tagOffset = tagAt;
    out->tagSize = 128;
    // The extended block only widens the reported tag range; its own texts are not read. If it is
    // absent or unreadable, the plain 128-byte tag still counts.
    if (audioLength >= 355) {
        const uint64_t extAt = audioStart + audioLength - 355;
        if (reader.Request(extAt, 227) && reader.Fill() >= 227 &&
            std::memcmp(reader.Data(), "TAG+", 4) == 0) {
            out->tagOffset = extAt;
            out->tagSize = 355;
        }
    }
    out->present = true;
    return true;
}

bool MergeMp3Tags(Mp3Tags* out, const Id3v1Tag* v1, const Id3v2Tag* v2) {
    *out = Mp3Tags{};
    if (v1) {
        out->title = v1->title;
        out->album = v1->album;
        out->artist = v1->artist;
    }
    // A given ID3v2 tag replaces the three texts as a whole, even where its own are empty. Either
    // pointer may be null, and the present flags are not looked at here, so the caller decides
    // which tags take part.
    if (v2) {
        out->title = v2->title;
        out->album = v2->album;
        out->artist = v2->artist;
        out->trackNumber = v2->trackNumber;
    }
    return true;
}
