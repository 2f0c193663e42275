/*
 * Writes WAV files into a temporary directory, opens them with the WAV source and compares the
 * error code, the track record and the PCM read back with the bytes that went in. Positions are CD
 * frames, 75 to a second, and the end of a range is inclusive. OpenFile and ReadRange carry most
 * of the traffic: a range is set, blocks are read and given back until the source reports the end
 * of data. The range is state of the source, so a test can set one after another on the same open
 * file. Many files are patched or cut byte by byte after MakeWav built them, which ties those
 * tests to the header layout.
 */
#include "musicdata/MusicDataWave.h"
#include "fixtures/WavWriter.h"
#include "platform/TextCodec.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

using fixtures::Bytes;
using fixtures::WavSpec;
using testing_support::TempDir;

struct Opened {
    CMusicDataWave wave;
    int result = 0;
    TrackInfo info;
};

// Returns the code of Open unchanged, so that the same helper serves files that must open and
// files that must be refused.
int OpenFile(CMusicDataWave& wave, const std::string& path) {
    OpenParams p;
    p.path = CString::FromNativePath(path);
    return wave.Open(&p);
}

// Reads the range the way the engine does and returns what came out.
Bytes ReadRange(CMusicData& src, int start, int end, int offset,
                std::vector<uint32_t>* sizes = nullptr) {
    // The offset counts CD frames from the start, so (75, 149, 10) begins at frame 85. The result
    // is not checked here: a range with nothing to play shows up as an empty return value.
    src.SetPlayRange(start, end, offset);
    Bytes out;
    // The bound turns a source that never reports its end into a failed comparison instead of a
    // test that hangs.
    for (int guard = 0; guard < 100000; ++guard) {
        void* block = nullptr;
        ReadState st;
        int r = src.ReadNext(&block, &st);
        // The end comes as a call of its own, after the last block with data, and must hand out no
        // block. It is the one nonzero result that is not a failure.
        if (r == ERR_END_OF_DATA) {
            EXPECT_EQ(nullptr, block);
            break;
        }
        EXPECT_EQ(0, r);
        // EXPECT_EQ records a failure but carries on, so the loop has to be left here before a
        // block that was not delivered is copied from.
        if (r != 0)
            break;
        auto* b = static_cast<uint8_t*>(block);
        out.insert(out.end(), b, b + st.bytes);
        // Sizes are appended and the vector is not cleared, so a caller wanting the blocks of one
        // range passes a fresh vector.
        if (sizes)
            sizes->push_back(st.bytes);
        // The bytes have been copied by now; the block goes back to the source that delivered it.
        src.FreeBuffer(block);
    }
    return out;
}

TEST(MusicDataWave, OneSecondChunksIdenticalToTheDataChunk) {
    TempDir dir;
    // A CD frame is 176400 / 75 = 2352 bytes here. The 376324 bytes are 160 CD frames and one
    // sample frame of 4 bytes, which is enough to round the length up to 161 and make 160 the last
    // frame.
    const Bytes pcm = fixtures::PatternPcm(176400 * 2 + 2352 * 10 + 4); // 2.13 s and a bit
    std::string path = dir.Write("a.wav", fixtures::MakeWav(WavSpec{}, pcm));
    CMusicDataWave wave;
    ASSERT_EQ(0, OpenFile(wave, path));
    int count = 0;
    EXPECT_EQ(0, wave.GetTrackCount(&count));
    EXPECT_EQ(1, count);
    TrackInfo t;
    ASSERT_EQ(0, wave.GetTrackInfo(0, &t));
    // The only track has index 0. The checks below read the record after this refused call, so
    // they also need it to leave the earlier contents in place.
    EXPECT_EQ(ERR_PARAMETER, wave.GetTrackInfo(1, &t));
    EXPECT_EQ(SOURCE_WAV, t.sourceType);
    EXPECT_EQ(CString(u"WAV"), t.formatText);
    EXPECT_EQ(2, t.format.nChannels);
    EXPECT_EQ(44100u, t.format.nSamplesPerSec);
    EXPECT_EQ(0, t.format.cbSize);
    EXPECT_EQ(161, t.lengthFrames); // ceil(75 * bytes / 176400)
    EXPECT_EQ(160, t.endFrame);
    EXPECT_TRUE(t.displayName.IsEmpty());

    std::vector<uint32_t> sizes;
    EXPECT_EQ(pcm, ReadRange(wave, 0, t.endFrame, 0, &sizes));
    // Two full seconds and a rest of 376324 - 352800 = 23524 bytes.
    ASSERT_EQ(3u, sizes.size());
    EXPECT_EQ(176400u, sizes[0]);
    EXPECT_EQ(176400u, sizes[1]);

    // A range of frames [75, 149] is exactly the second second.
    Bytes second = ReadRange(wave, 75, 149, 0);
    // Frame 75 starts at byte 75 * 2352 = 176400, and the inclusive end 149 stops before byte 150
    // * 2352 = 352800.
    EXPECT_EQ(Bytes(pcm.begin() + 176400, pcm.begin() + 352800), second);
    // A seek: offset 10 frames into a range starting at 75.
    Bytes seeked = ReadRange(wave, 75, 149, 10);
    // Ten frames of 2352 bytes are the 23520 bytes skipped; the end of the range does not move
    // with the offset.
    EXPECT_EQ(Bytes(pcm.begin() + 176400 + 23520, pcm.begin() + 352800), seeked);
    // Adjacent ranges join without a gap or an overlap.
    Bytes a = ReadRange(wave, 0, 74, 0), b = ReadRange(wave, 75, t.endFrame, 0);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(pcm, a);
    // Start beyond the end: nothing to read.
    EXPECT_TRUE(ReadRange(wave, 10, 20, 50).empty());
}

TEST(MusicDataWave, ExactSecondAndFormats) {
    TempDir dir;
    // The spec describes the file to write; tag, bits and cbSize are what the track record must
    // show for it.
    struct Case {
        const char* name;
        WavSpec spec;
        uint16_t tag;
        uint16_t bits;
        uint16_t cbSize;
    };
    WavSpec ext24;
    ext24.extensible = true;
    ext24.bitsPerSample = 24;
    ext24.sampleRate = 96000;
    WavSpec extFloat = ext24;
    extFloat.bitsPerSample = 32;
    // An extensible header with sub-format 1 or 3 is reported under that plain tag, while cbSize
    // stays 22.
    extFloat.subFormat = 3;
    WavSpec extOther = ext24;
    // A sub-format that is neither PCM nor float keeps the extensible tag 0xFFFE in the record,
    // and the file still opens.
    extOther.subFormat = 9;
    WavSpec big;
    // The expected cbSize is what follows the 18 bytes of the basic structure: 50 - 18 = 32, and 0
    // for the chunk of 18 bytes.
    big.fmtSize = 50;
    WavSpec eighteen;
    eighteen.fmtSize = 18;
    const Case cases[] = {
        {"extensible pcm", ext24, 1, 24, 22},           {"extensible float", extFloat, 3, 32, 22},
        {"extensible other", extOther, 0xFFFE, 24, 22}, {"fmt of 50 bytes", big, 1, 16, 32},
        {"fmt of 18 bytes", eighteen, 1, 16, 0},
    };
    for (const auto& c : cases) {
        // Exactly one second of audio, so the length must be 75 with no rounding up to 76.
        const uint32_t second = c.spec.sampleRate * c.spec.channels * (c.spec.bitsPerSample / 8);
        Bytes pcm = fixtures::PatternPcm(second);
        std::string path = dir.Write(std::string(c.name) + ".wav", fixtures::MakeWav(c.spec, pcm));
        CMusicDataWave wave;
        ASSERT_EQ(0, OpenFile(wave, path)) << c.name;
        TrackInfo t;
        wave.GetTrackInfo(0, &t);
        EXPECT_EQ(c.tag, t.format.wFormatTag) << c.name;
        EXPECT_EQ(c.bits, t.format.wBitsPerSample) << c.name;
        EXPECT_EQ(c.cbSize, t.format.cbSize) << c.name;
        EXPECT_EQ(75, t.lengthFrames) << c.name;
        EXPECT_EQ(74, t.endFrame) << c.name;
        EXPECT_EQ(pcm, ReadRange(wave, 0, 74, 0)) << c.name;
    }
}

// Checks which tag wins, how the text encodings are read, and that a missing text gives an empty
// string.
TEST(MusicDataWave, TitleAndArtistFromId3AndList) {
    TempDir dir;
    // Has to stay alive while the files are opened: ID3 texts of encoding 0 are read in the system
    // code page, and the Shift-JIS bytes below only make sense in 932.
    const auto japanese = testing_support::ScopedCodePage(932);
    using fixtures::Utf8;
    // The texts are stored with their terminating zero, which must not turn up in the title or
    // artist.
    auto listWith = [](const std::string& title, const std::string& artist) {
        return fixtures::MakeListInfo({{"INAM", Utf8(title + std::string(1, '\0'))},
                                       {"IART", Utf8(artist + std::string(1, '\0'))}});
    };
    struct Case {
        const char* name;
        std::vector<fixtures::WavChunk> chunks;
        const char16_t* title;
        const char16_t* artist;
    };
    // FF FE is the byte order mark for little endian, so E5 65 is U+65E5; the last two bytes are
    // the terminator.
    const Bytes utf16le = {0xFF, 0xFE, 0xE5, 0x65, 0x2C, 0x67, 0x00, 0x00}; // 日本
    const Bytes sjis = {0x93, 0xFA, 0x96, 0x7B, 0x00};                      // 日本
    // An ID3 text takes precedence over the same LIST entry, field by field: with only TIT2 in the
    // ID3 chunk, the artist still comes from IART. Encoding 2 is big-endian UTF-16 without a mark,
    // so 00 41 00 42 reads as AB.
    const Case cases[] = {
        {"list only", {listWith("Song", "Singer")}, u"Song", u"Singer"},
        {"list utf8", {listWith("Caf\xc3\xa9", "\xe6\x97\xa5")}, u"Café", u"日"},
        {"id3 wins, list fills the rest",
         {fixtures::MakeId3Chunk({{"TIT2", 3, Utf8("Id3 Title")}}), listWith("Song", "Singer")},
         u"Id3 Title",
         u"Singer"},
        {"id3 utf16 and system code page",
         {fixtures::MakeId3Chunk({{"TIT2", 1, utf16le}, {"TPE1", 0, sjis}})},
         u"日本",
         u"日本"},
        {"id3 v2.4 read with plain sizes, lower-case ids",
         {fixtures::MakeId3Chunk({{"tpe1", 2, {0x00, 0x41, 0x00, 0x42}}}, 4)},
         u"",
         u"AB"},
        {"no texts", {}, u"", u""},
    };
    for (const auto& c : cases) {
        WavSpec spec;
        // The tags stand before fmt, so they have to be collected before the format is known.
        spec.beforeFmt = c.chunks;
        std::string path = dir.Write(std::string(c.name) + ".wav",
                                     fixtures::MakeWav(spec, fixtures::PatternPcm(17640)));
        CMusicDataWave wave;
        ASSERT_EQ(0, OpenFile(wave, path)) << c.name;
        TrackInfo t;
        wave.GetTrackInfo(0, &t);
        EXPECT_EQ(CString(c.title), t.title) << c.name;
        EXPECT_EQ(CString(c.artist), t.artist) << c.name;
    }
}

TEST(MusicDataWave, ChunksBetweenAndOddSizes) {
    TempDir dir;
    WavSpec spec;
    // RIFF pads a chunk of odd size to an even one. If the walk did not step over the pad byte
    // after the 7 bytes of junk, it would read the following chunk header one byte off. The empty
    // chunk checks that a size of 0 still moves the walk on.
    spec.betweenFmtAndData = {{"junk", Bytes(7, 0xAA)}, {"fact", Bytes(4, 1)}, {"zero", {}}};
    // Must not be taken for audio: reading stops at the stated end of the data chunk.
    spec.afterData = {{"tail", Bytes(3, 0x55)}};
    Bytes pcm = fixtures::PatternPcm(2352 * 3);
    std::string path = dir.Write("odd.wav", fixtures::MakeWav(spec, pcm));
    CMusicDataWave wave;
    ASSERT_EQ(0, OpenFile(wave, path));
    TrackInfo t;
    wave.GetTrackInfo(0, &t);
    EXPECT_EQ(3, t.lengthFrames);
    EXPECT_EQ(pcm, ReadRange(wave, 0, 2, 0));
}

TEST(MusicDataWave, DataPastTheEndOfTheFileIsReadUntilTheFileEnds) {
    TempDir dir;
    WavSpec spec;
    // The header promises four seconds; the file holds one second and 1001 bytes.
    spec.statedDataSize = 176400 * 4;
    Bytes pcm = fixtures::PatternPcm(176400 + 1001); // cut inside a sample frame
    std::string path = dir.Write("cut.wav", fixtures::MakeWav(spec, pcm));
    CMusicDataWave wave;
    ASSERT_EQ(0, OpenFile(wave, path));
    TrackInfo t;
    wave.GetTrackInfo(0, &t);
    // The length is what the file holds, not what the header claims.
    EXPECT_EQ(76, t.lengthFrames); // ceil(75 * 177401 / 176400)
    Bytes got = ReadRange(wave, 0, t.endFrame, 0);
    // The 1001 bytes are 250 sample frames of 4 bytes and one stray byte, which is dropped.
    EXPECT_EQ(Bytes(pcm.begin(), pcm.begin() + 176400 + 1000), got); // whole frames only
}

TEST(MusicDataWave, TheLengthShownIsWhatTheFileHolds) {
    struct Case {
        const char* name;
        uint32_t stated;
        size_t held;
        int32_t lengthFrames;
    };
    // The smaller of the stated and the held size counts. One sample frame short of two seconds is
    // 352796 bytes, or 149.998 CD frames, and still rounds up to 150.
    const Case cases[] = {
        {"size never filled in", 0xFFFFFFFFu, 176400 * 2, 150},
        {"one sample frame short", 176400 * 2, 176400 * 2 - 4, 150},
        {"stated exactly", 176400, 176400, 75},
        {"stated less than held", 176400, 176400 * 2, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, since the file name is the same in all of them.
        TempDir dir;
        WavSpec spec;
        spec.statedDataSize = c.stated;
        const Bytes pcm = fixtures::PatternPcm(c.held);
        std::string path = dir.Write("a.wav", fixtures::MakeWav(spec, pcm));
        CMusicDataWave wave;
        ASSERT_EQ(0, OpenFile(wave, path));
        TrackInfo t;
        ASSERT_EQ(0, wave.GetTrackInfo(0, &t));
        EXPECT_EQ(c.lengthFrames, t.lengthFrames);
        EXPECT_EQ(std::min<uint64_t>(c.stated, c.held), t.dataBytes);
        // With less stated than held, the second half of the file is not audio and must stay out.
        EXPECT_EQ(Bytes(pcm.begin(), pcm.begin() + std::min<size_t>(c.stated, c.held)),
                  ReadRange(wave, 0, t.endFrame, 0));
    }
}

TEST(MusicDataWave, AHeaderClaimingAHugeRateReadsOnlyWhatTheFileHolds) {
    TempDir dir;
    Bytes pcm = fixtures::PatternPcm(4000);
    Bytes file = fixtures::MakeWav(WavSpec{}, pcm);
    // nAvgBytesPerSec (byte 28) and the data size (byte 40) claim gigabytes.
    for (int i = 0; i < 4; ++i)
        file[28 + i] = file[40 + i] = 0xF0;
    std::string path = dir.Write("huge.wav", file);
    CMusicDataWave wave;
    ASSERT_EQ(0, OpenFile(wave, path));
    void* block = nullptr;
    ReadState st;
    // The range is far longer than the file. A block sized from the claimed rate would take
    // 0xF0F0F0F0 bytes, about 4 GB; the first read must instead return the 4000 bytes there are,
    // and the second the end.
    wave.SetPlayRange(0, 1000000, 0);
    ASSERT_EQ(0, wave.ReadNext(&block, &st));
    EXPECT_EQ(pcm.size(), st.bytes);
    wave.FreeBuffer(block);
    EXPECT_EQ(ERR_END_OF_DATA, wave.ReadNext(&block, &st));
}

TEST(MusicDataWave, BadFilesGiveErrorCodes) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    Bytes good = fixtures::MakeWav(WavSpec{}, fixtures::PatternPcm(2352));
    WavSpec noFmt;
    noFmt.omitFmt = true;
    WavSpec noData;
    noData.omitData = true;
    WavSpec notWave;
    notWave.formType = "AVI ";
    WavSpec zeroChannels;
    zeroChannels.channels = 0;
    Bytes anyHeader = good;
    // Overwrites the RIFF mark and the size after it. The file must still open, so the source can
    // rely on neither; the form type at byte 8 does count, as the "not WAVE" case shows.
    std::memcpy(anyHeader.data(), "XXXXYYYY", 8);
    Bytes hugeChunk = fixtures::MakeWav(WavSpec{}, fixtures::PatternPcm(2352));
    // A chunk of 0xFFFFFFF0 bytes before fmt: the walk must stop at the end of the file.
    Bytes hostile(hugeChunk.begin(), hugeChunk.begin() + 12);
    testing_support::PutText(hostile, "junk");
    // The intact fmt and data chunks follow, but inside the claimed size, so they must not be
    // found. Added up in 32 bits, 20 + 0xFFFFFFF0 would wrap to 4 and send the walk back into the
    // header.
    testing_support::PutLe32(hostile, 0xFFFFFFF0u);
    hostile.insert(hostile.end(), hugeChunk.begin() + 12, hugeChunk.end());
    Bytes hugeId3(hugeChunk.begin(), hugeChunk.begin() + 12);
    testing_support::PutText(hugeId3, "id3 ");
    // Claims nearly 2 GB while the file ends after three bytes of tag. With no fmt or data chunk
    // behind it, the file is refused.
    testing_support::PutLe32(hugeId3, 0x7FFFFFFFu);
    testing_support::PutText(hugeId3, "ID3");
    // Cutting after 30 bytes leaves 12 of file header, 8 of chunk header and 10 of the 16 bytes of
    // fmt.
    const Case cases[] = {
        {"any first eight bytes", anyHeader, 0},
        {"shorter than 12 bytes", Bytes(good.begin(), good.begin() + 11), ERR_DECODE_FAILED},
        {"empty", {}, ERR_DECODE_FAILED},
        {"not WAVE", fixtures::MakeWav(notWave, fixtures::PatternPcm(100)), ERR_DECODE_FAILED},
        {"no fmt", fixtures::MakeWav(noFmt, fixtures::PatternPcm(100)), ERR_DECODE_FAILED},
        {"no data", fixtures::MakeWav(noData, {}), ERR_DECODE_FAILED},
        {"zero channels", fixtures::MakeWav(zeroChannels, fixtures::PatternPcm(100)),
         ERR_DECODE_FAILED},
        {"empty data", fixtures::MakeWav(WavSpec{}, {}), ERR_DECODE_FAILED},
        {"truncated fmt", Bytes(good.begin(), good.begin() + 30), ERR_DECODE_FAILED},
        {"huge chunk size", hostile, ERR_DECODE_FAILED},
        {"huge id3 chunk", hugeId3, ERR_DECODE_FAILED},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write(std::string(c.name) + ".wav", c.bytes);
        CMusicDataWave wave;
        EXPECT_EQ(c.expected, OpenFile(wave, path)) << c.name;
    }
    CMusicDataWave wave;
    // A path that cannot be read as a file, be it missing or a directory, has its own code, apart
    // from the one for bad contents.
    EXPECT_EQ(ERR_CANNOT_OPEN, OpenFile(wave, dir.path() + "/missing.wav"));
    EXPECT_EQ(ERR_CANNOT_OPEN, OpenFile(wave, dir.path()));
    void* block = nullptr;
    ReadState st;
    // After failed opens the source has no data, and a read answers with the end instead of
    // touching a file.
    EXPECT_EQ(ERR_END_OF_DATA, wave.ReadNext(&block, &st));
}

// Ranges are cut on whole sample frames at every rate, also where a CD frame is not a whole
// number of bytes (8, 11.025, 16, 22.05, 32, 64 kHz ...): consecutive ranges join without a gap
// or an overlap, and a range starting on a second starts exactly on that second's sample.
TEST(MusicDataWave, RangesJoinOnWholeSampleFrames) {
    struct Case {
        uint32_t rate;
        uint16_t bits;
        uint16_t channels;
        uint16_t tag;
    } const cases[] = {
        {8000, 16, 2, 1},   {8000, 8, 1, 1},    {11025, 16, 2, 1},  {16000, 24, 2, 1},
        {22050, 8, 3, 1},   {32000, 16, 2, 1},  {32000, 24, 6, 1},  {44100, 16, 2, 1},
        {48000, 32, 8, 1},  {64000, 16, 2, 1},  {64000, 64, 1, 3},  {88200, 24, 2, 1},
        {96000, 32, 2, 3},  {176400, 24, 2, 1}, {192000, 32, 2, 1}, {352800, 32, 2, 3},
        {384000, 24, 1, 1}, {705600, 32, 1, 1}, {768000, 16, 2, 1},
    };
    // Lengths of consecutive ranges in CD frames: 1.4 s in all, one boundary on the second.
    const int pieces[] = {11, 1, 63, 15, 15};
    TempDir dir;
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.rate) + "-" + std::to_string(c.bits) + "-" +
                                 std::to_string(c.channels);
        SCOPED_TRACE(name);
        WavSpec spec;
        spec.formatTag = c.tag;
        spec.sampleRate = c.rate;
        spec.bitsPerSample = c.bits;
        spec.channels = c.channels;
        const uint32_t block = c.channels * (c.bits / 8u);
        // 1.4 s is 105 CD frames. Multiplying by 7 before dividing by 5 keeps the integer division
        // exact, and the result is a whole number of sample frames, as each rate in the table is
        // divisible by 5.
        const Bytes pcm = fixtures::PatternPcm(size_t{c.rate} * block * 7 / 5, c.rate);
        CMusicDataWave wave;
        ASSERT_EQ(0, OpenFile(wave, dir.Write(name + ".wav", fixtures::MakeWav(spec, pcm))));
        TrackInfo t;
        wave.GetTrackInfo(0, &t);
        ASSERT_EQ(105, t.lengthFrames);

        Bytes joined;
        int start = 0;
        for (int length : pieces) {
            std::vector<uint32_t> sizes;
            // At 8000 Hz a CD frame is 106.67 sample frames, so frame 11 falls at 1173.33 and has
            // to be rounded. The end of one range and the start of the next must round to the same
            // sample frame, or the joined bytes would lose or repeat one.
            Bytes got = ReadRange(wave, start, start + length - 1, 0, &sizes);
            for (uint32_t size : sizes)
                EXPECT_EQ(0u, size % block) << "a block of the range from " << start;
            EXPECT_EQ(0u, got.size() % block) << "range from " << start;
            // Everything read before frame 75 must add up to one second exactly, with no rounding
            // left over from the earlier pieces.
            if (start == 75) {
                EXPECT_EQ(size_t{c.rate} * block, joined.size()) << "the second starts late";
            }
            joined.insert(joined.end(), got.begin(), got.end());
            start += length;
        }
        EXPECT_EQ(pcm.size(), joined.size());
        EXPECT_TRUE(pcm == joined);
        // A seek lands where the range starting there would begin.
        Bytes seeked = ReadRange(wave, 12, 74, 63);
        Bytes fromSecond = ReadRange(wave, 75, 104, 0);
        EXPECT_TRUE(seeked.empty());
        EXPECT_TRUE(ReadRange(wave, 12, 104, 63) == fromSecond);
        EXPECT_TRUE(ReadRange(wave, 0, 104, 75) == fromSecond);
    }
}

// Only formats an output can be given open; every format real files use still does, and the
// redundant average byte rate is made to agree with the block and the rate.
TEST(MusicDataWave, FormatsNoOutputCanPlayAreRefused) {
    // The members up to extensible describe the header; those with -1 leave the field as MakeWav
    // wrote it. Rows without a result expect the file to open.
    struct Case {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        bool extensible = false;
        int align = -1;     // written over the block alignment when set
        int validBits = -1; // written over the extensible valid bits when set
        int64_t avg = -1;   // written over the average byte rate when set
        int result = 0;
    } const cases[] = {
        {"8-bit mono 8 kHz", 1, 1, 8000, 8},
        {"16-bit stereo 44.1 kHz", 1, 2, 44100, 16},
        {"24-bit 5.1 96 kHz", 1, 6, 96000, 24},
        {"32-bit 7.1 192 kHz", 1, 8, 192000, 32},
        {"32-bit float stereo 48 kHz", 3, 2, 48000, 32},
        {"64-bit float mono 768 kHz", 3, 1, 768000, 64},
        {"extensible 24 valid bits in 32", 1, 2, 96000, 32, true, -1, 24},
        {"extensible 20 valid bits in 24", 1, 2, 48000, 24, true, -1, 20},
        {"extensible float 7.1", 3, 8, 384000, 32, true},
        {"16 channels", 1, 16, 48000, 24},
        {"a-law mono", 6, 1, 8000, 8},
        {"wrong average rate", 1, 2, 44100, 16, false, -1, -1, 12345},
        {"0 channels", 1, 0, 44100, 16, false, 4, -1, -1, ERR_DECODE_FAILED},
        {"65535 channels", 1, 65535, 44100, 16, false, -1, -1, -1, ERR_DECODE_FAILED},
        {"65 channels", 1, 65, 44100, 16, false, -1, -1, -1, ERR_DECODE_FAILED},
        {"65535 bits", 1, 2, 44100, 65535, false, 4, -1, -1, ERR_DECODE_FAILED},
        {"12-bit integer", 1, 2, 44100, 12, false, 4, -1, -1, ERR_DECODE_FAILED},
        {"16-bit float", 3, 2, 44100, 16, false, -1, -1, -1, ERR_DECODE_FAILED},
        {"extensible of 65535 bits", 1, 2, 44100, 65535, true, 4, -1, -1, ERR_DECODE_FAILED},
        {"4-bit ADPCM", 2, 2, 44100, 4, false, 2048, -1, -1, ERR_DECODE_FAILED},
        {"rate 0", 1, 2, 0, 16, false, -1, -1, 176400, ERR_DECODE_FAILED},
        {"rate 999", 1, 2, 999, 16, false, -1, -1, -1, ERR_DECODE_FAILED},
        {"rate 0xFFFFFFFF", 1, 2, 0xFFFFFFFFu, 16, false, -1, -1, -1, ERR_DECODE_FAILED},
        {"block one byte too long", 1, 2, 44100, 16, false, 5, -1, -1, ERR_DECODE_FAILED},
        {"block of two frames", 1, 2, 44100, 16, false, 8, -1, -1, ERR_DECODE_FAILED},
        {"block 0", 1, 2, 44100, 16, false, 0, -1, -1, ERR_DECODE_FAILED},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WavSpec spec;
        spec.formatTag = c.tag;
        // Counts for the extensible rows, where the record must report the sub-format as the tag.
        spec.subFormat = static_cast<uint8_t>(c.tag);
        spec.extensible = c.extensible;
        spec.channels = c.channels;
        spec.sampleRate = c.rate;
        spec.bitsPerSample = c.bits;
        // Bits are rounded up to whole bytes: 12 bits in two channels give 2 * (19 / 8) = 4.
        const uint32_t block = c.channels * ((c.bits + 7u) / 8u);
        // Refused rows get a fixed 4000 bytes. With 0 channels the block is 0 and the file would
        // have no audio, which is refused for a different reason; with 65535 channels 2000 blocks
        // would take 262 MB.
        const Bytes pcm = fixtures::PatternPcm(c.result == 0 ? block * 2000 : 4000);
        Bytes file = fixtures::MakeWav(spec, pcm);
        // Overwrites a field in little-endian order: 12345 is 0x3039 and goes in as 39 30 00 00.
        auto put = [&file](size_t at, uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        };
        // The fmt chunk's data starts at byte 20.
        if (c.avg >= 0)
            put(28, static_cast<uint64_t>(c.avg), 4);
        // Byte 32 is offset 12 of the fmt data, the block alignment.
        if (c.align >= 0)
            put(32, static_cast<uint64_t>(c.align), 2);
        // Offset 18 of the fmt data exists only in the extensible form. In a plain 16-byte fmt,
        // byte 38 already belongs to the header of the data chunk, so only extensible rows may set
        // this.
        if (c.validBits >= 0)
            put(38, static_cast<uint64_t>(c.validBits), 2);
        CMusicDataWave wave;
        ASSERT_EQ(c.result, OpenFile(wave, dir.Write(std::to_string(n++) + ".wav", file)));
        if (c.result != 0)
            continue;
        TrackInfo t;
        ASSERT_EQ(0, wave.GetTrackInfo(0, &t));
        EXPECT_EQ(c.tag, t.format.wFormatTag);
        EXPECT_EQ(c.channels, t.format.nChannels);
        EXPECT_EQ(c.rate, t.format.nSamplesPerSec);
        // The size of the container, not the valid bits: 24 valid bits in 32 are reported as 32.
        EXPECT_EQ(c.bits, t.format.wBitsPerSample);
        EXPECT_EQ(block, t.format.nBlockAlign);
        // Computed, not copied from the file: the row that writes 12345 must still show 44100 * 4
        // = 176400.
        EXPECT_EQ(c.rate * block, t.format.nAvgBytesPerSec);
        EXPECT_TRUE(pcm == ReadRange(wave, 0, t.endFrame, 0));
    }
}

// An "id3 " chunk is read whole only up to what a tag can sensibly hold: a larger one (here in
// sparse files, up to one declaring nearly 4 GB) is skipped, and the audio still plays.
TEST(MusicDataWave, TagChunksBeyondWhatATagCanHoldAreSkipped) {
    // An empty title means the chunk was skipped. The cases lie at 12 MiB, two bytes above 16 MiB,
    // and close to the top of a 32-bit size.
    struct Case {
        const char* name;
        uint32_t chunkSize;
        const char16_t* title;
    } const cases[] = {
        {"a tag with a large picture", 12u << 20, u"Kept"},
        {"just beyond the bound", (16u << 20) + 2, u""},
        {"0xEE000000 bytes", 0xEE000000u, u""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pcm = fixtures::PatternPcm(2352 * 10);
        Bytes file = fixtures::MakeWav(WavSpec{}, pcm);
        testing_support::PutText(file, "id3 ");
        testing_support::PutLe32(file, c.chunkSize);
        // Taken after the chunk header, since the chunk size counts from here; the truncate below
        // needs it to find the end of the file.
        const size_t chunkData = file.size();
        // A tag filling the chunk (as far as a synchsafe size reaches), then TIT2 "Kept"; the
        // zeros after it are padding.
        const uint32_t tagSize = std::min<uint32_t>(c.chunkSize - 10, 0x0FFFFFFF);
        testing_support::PutText(file, "ID3");
        file.insert(file.end(), {3, 0, 0});
        // Synchsafe form, 7 bits to a byte with the highest first: 12 MiB less 10 is 12582902 and
        // becomes 05 7F 7F 76.
        for (int shift : {21, 14, 7, 0})
            file.push_back(static_cast<uint8_t>((tagSize >> shift) & 0x7F));
        testing_support::PutText(file, "TIT2");
        // The frame size counts the encoding byte and the four letters. Version 2.3 stores it as a
        // plain big-endian number, unlike the size of the tag.
        testing_support::PutBe32(file, 5);
        testing_support::PutBe16(file, 0);
        file.push_back(3);
        testing_support::PutText(file, "Kept");
        std::string path = dir.Write(std::string(c.name) + ".wav", file);
        // Lengthens the file to the end of the chunk without writing the bytes between. They read
        // as zeros, and on a file system with sparse files they take no space.
        ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(chunkData + c.chunkSize)));
        CMusicDataWave wave;
        ASSERT_EQ(0, OpenFile(wave, path));
        TrackInfo t;
        ASSERT_EQ(0, wave.GetTrackInfo(0, &t));
        EXPECT_EQ(CString(c.title), t.title);
        EXPECT_TRUE(pcm == ReadRange(wave, 0, t.endFrame, 0));
    }
}

TEST(MusicDataWave, FileTypeInfo) {
    // No file is opened: the type information has to be available from a source that was only
    // constructed.
    CMusicDataWave wave;
    const FileTypeInfo* info = wave.GetFileTypeInfo();
    // Ends the test on a null pointer, because the next lines dereference it.
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(CString(u"wav"), CString(info->extensions));
    EXPECT_FALSE(CString(info->description).IsEmpty());
}

} // namespace
