/*
 * Tests CMusicDataAnalyze, which holds one music source and stands between it and the code that
 * plays it. Open has a source made, opens it and accepts or refuses its format; SetRange then
 * picks the frames, and Read hands out blocks that go back through FreeBuffer until
 * ERR_END_OF_DATA. The first tests put in a scripted source whose answers and call records sit in
 * a state object shared with the test, so they can be checked after the source is gone. The later
 * ones read real WAV files, and a FLAC image with a cue sheet through the plug-in host, and
 * compare the bytes.
 */
#include "playback/thread/MusicDataAnalyze.h"
#include "support/RequireTool.h"

#include "fixtures/WavWriter.h"
#include "musicdata/MusicDataCue.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// What a fake source does and what was done to it; it outlives the source.
struct FakeState {
    int openResult = 0;
    TrackInfo track{};
    int isDsd = 0;
    int multiInstance = 1;
    int setRangeResult = 0;
    // One scripted answer of ReadNext. The three values are independent, so a step can claim bytes
    // without a block, or hand out a block along with an error.
    struct Step {
        int result;
        uint32_t bytes; // bytes reported
        bool giveBlock; // whether a block is handed out
    };
    std::deque<Step> reads; // after these, ERR_END_OF_DATA
    OpenParams opened;
    int readCalls = 0;
    // Blocks handed out and not yet freed, counted from the host allocator's figure.
    int64_t blocksAtStart = CMusicData::OutstandingBlocks();
    // The allocator's figure is not tied to one source, so it is compared with its value when this
    // state was built. Build the state before taking the blocks to be counted.
    int64_t BlocksOut() const { return CMusicData::OutstandingBlocks() - blocksAtStart; }
    bool destroyed = false;
};

// Keeps nothing of its own: the holder owns the source and decides when it dies, so whatever a
// test checks later has to be in the shared state.
class FakeSource : public CMusicData {
public:
    explicit FakeSource(std::shared_ptr<FakeState> s) : m_s(std::move(s)) {}
    ~FakeSource() override { m_s->destroyed = true; }
    int Open(const OpenParams* p) override {
        // Copied before the result is returned, so the parameters are recorded for a failing open
        // too.
        m_s->opened = *p;
        return m_s->openResult;
    }
    int GetTrackInfo(int index, TrackInfo* out) override {
        if (index != 0)
            return ERR_PARAMETER;
        *out = m_s->track;
        return 0;
    }
    int SetPlayRange(int, int, int) override { return m_s->setRangeResult; }
    int ReadNext(void** buffer, ReadState* state) override {
        // Counts calls, including those that find the script empty. Two scripted chunks read to
        // the end make three calls.
        ++m_s->readCalls;
        *buffer = nullptr;
        state->bytes = 0;
        if (m_s->reads.empty())
            return ERR_END_OF_DATA;
        // A copy, since pop_front destroys the element and a reference to it would dangle.
        const FakeState::Step step = m_s->reads.front();
        m_s->reads.pop_front();
        // A step with a block but 0 bytes still gets a real 16-byte allocation. The holder must
        // free it, as its caller never sees an empty block.
        if (step.giveBlock) {
            *buffer = AllocBuffer(step.bytes ? step.bytes : 16);
        }
        state->bytes = step.bytes;
        return step.result;
    }
    int IsDsd(int* out) override {
        *out = m_s->isDsd;
        return 0;
    }
    int IsMultiInstance(int* out) override {
        *out = m_s->multiInstance;
        return 0;
    }

private:
    std::shared_ptr<FakeState> m_s;
};

// A track of 750 frames of 2352 bytes, 1764000 bytes in all, with an inclusive last frame of 749.
// The data size and the 16 bits stay the same whatever tag, channels or alignment are passed, so a
// test that needs them to agree sets them itself.
TrackInfo PcmTrack(uint16_t tag = WAVE_FORMAT_PCM, uint16_t channels = 2, uint16_t align = 4) {
    TrackInfo t{};
    t.sourceType = SOURCE_WAV;
    t.format.wFormatTag = tag;
    t.format.nChannels = channels;
    t.format.nSamplesPerSec = 44100;
    t.format.nBlockAlign = align;
    t.format.wBitsPerSample = 16;
    t.format.nAvgBytesPerSec = 44100u * align;
    t.lengthFrames = 750;
    t.dataBytes = 750ull * 2352;
    t.startFrame = 0;
    t.endFrame = 749;
    return t;
}

// A holder wired to a scripted source. The factory lambda captures this, so the object must stay
// where it was built. Set up the state before calling Open, which reads the format and the DSD
// answer from it.
struct Fake {
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    int made = 0;
    std::unique_ptr<CMusicDataAnalyze> holder;

    Fake() {
        holder = std::make_unique<CMusicDataAnalyze>([this](const AnalyzeOpenParams&) {
            ++made;
            return std::make_unique<FakeSource>(state);
        });
    }
    int Open(int type = SOURCE_WAV, int decodeMode = 0) {
        AnalyzeOpenParams p;
        p.sourceType = type;
        // No file is needed here: the fake source records the path and does not open it.
        p.path = u"/music/fake.wav";
        p.decodeMode = decodeMode;
        return holder->Open(p);
    }
};

TEST(MusicDataAnalyze, OpenRefusesWhatTheEngineCannotPlay) {
    struct Case {
        const char* name;
        int type;
        int openResult;
        TrackInfo track;
        int expect;
        bool sourceMade;
    };
    // A source type outside the known ones is refused before a source is made. The other refusals
    // come after the source has been made: its own open error is passed on, while a format without
    // channels or alignment, or with a tag other than PCM or float, becomes ERR_DECODE_FAILED.
    const Case cases[] = {
        {"PCM", SOURCE_WAV, 0, PcmTrack(), 0, true},
        {"IEEE float", SOURCE_WAV, 0, PcmTrack(WAVE_FORMAT_IEEE_FLOAT, 2, 8), 0, true},
        {"each source type", SOURCE_CDDA, 0, PcmTrack(), 0, true},
        {"MP3", SOURCE_MP3, 0, PcmTrack(), 0, true},
        {"plug-in", SOURCE_PLUGIN, 0, PcmTrack(), 0, true},
        {"source type 0", 0, 0, PcmTrack(), ERR_PARAMETER, false},
        {"source type 5", 5, 0, PcmTrack(), ERR_PARAMETER, false},
        {"negative source type", -3, 0, PcmTrack(), ERR_PARAMETER, false},
        {"source open fails", SOURCE_WAV, ERR_CANNOT_OPEN, PcmTrack(), ERR_CANNOT_OPEN, true},
        {"no channels", SOURCE_WAV, 0, PcmTrack(WAVE_FORMAT_PCM, 0, 4), ERR_DECODE_FAILED, true},
        {"no block alignment", SOURCE_WAV, 0, PcmTrack(WAVE_FORMAT_PCM, 2, 0), ERR_DECODE_FAILED,
         true},
        {"A-law", SOURCE_WAV, 0, PcmTrack(6, 1, 1), ERR_DECODE_FAILED, true},
        {"mu-law", SOURCE_WAV, 0, PcmTrack(7, 1, 1), ERR_DECODE_FAILED, true},
        {"ADPCM", SOURCE_WAV, 0, PcmTrack(2, 2, 2048), ERR_DECODE_FAILED, true},
        {"extensible of another kind", SOURCE_WAV, 0, PcmTrack(WAVE_FORMAT_EXTENSIBLE),
         ERR_DECODE_FAILED, true},
        {"tag 0", SOURCE_WAV, 0, PcmTrack(0), ERR_DECODE_FAILED, true},
        {"no record at all", SOURCE_WAV, 0, TrackInfo{}, ERR_DECODE_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.state->openResult = c.openResult;
        f.state->track = c.track;
        // One chunk for the accepted cases to read. In the refused cases it must stay in the
        // queue.
        f.state->reads.push_back({0, 100, true});
        EXPECT_EQ(f.Open(c.type), c.expect);
        EXPECT_EQ(f.made, c.sourceMade ? 1 : 0);
        WAVEFORMATEX w;
        // Filled with junk so the comparison with a zero record shows that a failing GetFormat
        // clears its output and does not leave it as it was.
        std::memset(&w, 0xAB, sizeof w);
        // A non-null start value, for the same reason: a failing Read has to set the pointer to
        // null. It is never dereferenced.
        void* block = reinterpret_cast<void*>(1);
        ReadState st;
        if (c.expect == 0) {
            EXPECT_EQ(f.holder->GetFormat(&w), 0);
            EXPECT_EQ(std::memcmp(&w, &c.track.format, sizeof w), 0);
            EXPECT_EQ(f.holder->Read(&block, &st), 0);
            f.holder->FreeBuffer(block);
            continue;
        }
        // A failed holder hands out no format, reads nothing and takes no range.
        WAVEFORMATEX zero{};
        // Calls after a failed Open report the wrong order of calls, not the error Open gave.
        EXPECT_EQ(f.holder->GetFormat(&w), ERR_ILLEGAL_SEQUENCE);
        EXPECT_EQ(std::memcmp(&w, &zero, sizeof w), 0);
        EXPECT_EQ(f.holder->Read(&block, &st), ERR_ILLEGAL_SEQUENCE);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(f.holder->SetRange(0, 10, 0), ERR_ILLEGAL_SEQUENCE);
        EXPECT_EQ(f.holder->GetRemainingBytes(), 0u);
        EXPECT_EQ(f.holder->IsMultiInstance(), 0);
        EXPECT_EQ(f.holder->IsDsd(), 0);
        EXPECT_EQ(f.state->readCalls, 0);
        // The source, once made, stays with the holder until it ends.
        EXPECT_FALSE(f.state->destroyed);
    }
}

TEST(MusicDataAnalyze, OpenPassesTheParametersAndReplacesAnEarlierSource) {
    auto first = std::make_shared<FakeState>();
    auto second = std::make_shared<FakeState>();
    first->track = second->track = PcmTrack();
    int made = 0;
    CMusicDataAnalyze holder([&](const AnalyzeOpenParams&) -> std::unique_ptr<CMusicData> {
        // The first Open gets the first state and later ones the second, so the test can tell
        // which of the two sources was destroyed.
        return std::make_unique<FakeSource>(made++ == 0 ? first : second);
    });
    AnalyzeOpenParams p;
    p.sourceType = SOURCE_MP3;
    p.path = u"/music/a.mp3";
    p.trimSilence = true;
    p.silenceThresholdDb = -45.0;
    ASSERT_EQ(holder.Open(p), 0);
    EXPECT_EQ(first->opened.path, CString(u"/music/a.mp3"));
    EXPECT_TRUE(first->opened.trimSilence);
    EXPECT_EQ(first->opened.silenceThresholdDb, -45.0);
    ASSERT_EQ(holder.Open(p), 0);
    // Opening again drops the old source without a separate close, and the new one stays alive in
    // the holder.
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(second->destroyed);
}

TEST(MusicDataAnalyze, TheOutputKindIsDecidedAtOpen) {
    struct Case {
        int isDsd;
        int decodeMode;
        TrackOutputKind kind;
    };
    // The decode mode matters for DSD sources alone: mode 0 gives Dop and mode 1 DsdNative, while
    // a PCM source stays Pcm in both.
    const Case cases[] = {
        {0, 0, TrackOutputKind::Pcm},
        {0, 1, TrackOutputKind::Pcm},
        {1, 0, TrackOutputKind::Dop},
        {1, 1, TrackOutputKind::DsdNative},
    };
    for (const Case& c : cases) {
        Fake f;
        // DSD words are labelled PCM: only the source's answer tells them apart.
        f.state->track = PcmTrack(WAVE_FORMAT_PCM, 2, 8);
        f.state->isDsd = c.isDsd;
        ASSERT_EQ(f.Open(SOURCE_PLUGIN, c.decodeMode), 0);
        TrackFormat tf;
        ASSERT_EQ(f.holder->GetTrackFormat(&tf), 0);
        EXPECT_EQ(tf.kind, c.kind) << c.isDsd << " " << c.decodeMode;
        EXPECT_EQ(tf.IsDsd(), c.isDsd == 1);
        EXPECT_EQ(f.holder->IsDsd(), c.isDsd);
        EXPECT_EQ(tf.format.nBlockAlign, 8);
    }
}

TEST(MusicDataAnalyze, ReadEndsOnEveryKindOfEmptyAnswer) {
    struct Case {
        const char* name;
        FakeState::Step step;
        int expect;
        uint32_t bytes;
    };
    // The caller sees either a block with bytes or an error with neither. Success that lacks a
    // block or has 0 bytes turns into ERR_END_OF_DATA, and the 4096 bytes claimed without a block
    // are reported as 0.
    const Case cases[] = {
        {"a chunk", {0, 4096, true}, 0, 4096},
        {"success without a block", {0, 0, false}, ERR_END_OF_DATA, 0},
        {"success with bytes but no block", {0, 4096, false}, ERR_END_OF_DATA, 0},
        {"success with an empty block", {0, 0, true}, ERR_END_OF_DATA, 0},
        {"end of data", {ERR_END_OF_DATA, 0, false}, ERR_END_OF_DATA, 0},
        {"an error", {ERR_READ_FAILED, 0, false}, ERR_READ_FAILED, 0},
        {"an error that still hands out a block",
         {ERR_READ_FAILED, 2048, true},
         ERR_READ_FAILED,
         0},
        {"drive not ready", {ERR_NOT_READY, 0, false}, ERR_NOT_READY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.state->track = PcmTrack();
        f.state->reads.push_back(c.step);
        ASSERT_EQ(f.Open(), 0);
        void* block = reinterpret_cast<void*>(1);
        ReadState st;
        // A leftover value, so the check below shows that Read sets the count on failure as well.
        st.bytes = 77;
        EXPECT_EQ(f.holder->Read(&block, &st), c.expect);
        EXPECT_EQ(st.bytes, c.bytes);
        EXPECT_EQ(block != nullptr, c.expect == 0);
        // Nothing but a handed-out chunk stays allocated.
        EXPECT_EQ(f.state->BlocksOut(), c.expect == 0 ? 1 : 0);
        // In the failing cases the pointer is null here, which FreeBuffer has to accept.
        f.holder->FreeBuffer(block);
        EXPECT_EQ(f.state->BlocksOut(), 0);
    }
}

TEST(MusicDataAnalyze, AReaderOfAnEmptySourceStopsAtOnce) {
    // A source that would answer success with nothing for ever (as the base source and the
    // cue-sheet source do): the reader sees one end and stops, and asking again does not reach
    // the source until a new range is set.
    Fake f;
    f.state->track = PcmTrack();
    // A finite script with the matching limit in the loop below, so a holder that passed these
    // answers on would fail the test and not hang it.
    for (int i = 0; i < 1000; ++i)
        f.state->reads.push_back({0, 0, false});
    ASSERT_EQ(f.Open(), 0);
    int chunks = 0;
    void* block = nullptr;
    ReadState st;
    int result = 0;
    while ((result = f.holder->Read(&block, &st)) == 0 && chunks < 1000) {
        ++chunks;
        f.holder->FreeBuffer(block);
    }
    EXPECT_EQ(result, ERR_END_OF_DATA);
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(f.holder->Read(&block, &st), ERR_END_OF_DATA);
    // Two reads were made but one reached the source: the holder remembers the end and answers the
    // second by itself. SetRange clears that, so the next read takes the second scripted answer
    // and the count becomes 2.
    EXPECT_EQ(f.state->readCalls, 1);
    ASSERT_EQ(f.holder->SetRange(0, 10, 0), 0);
    EXPECT_EQ(f.holder->Read(&block, &st), ERR_END_OF_DATA);
    EXPECT_EQ(f.state->readCalls, 2);
}

TEST(MusicDataAnalyze, NullArgumentsAndAHolderWithoutSource) {
    CMusicDataAnalyze holder;
    ReadState st;
    void* block = nullptr;
    // Null arguments are checked before the missing source, so these give ERR_PARAMETER although
    // the holder has nothing open.
    EXPECT_EQ(holder.Read(nullptr, &st), ERR_PARAMETER);
    EXPECT_EQ(holder.Read(&block, nullptr), ERR_PARAMETER);
    EXPECT_EQ(holder.Read(&block, &st), ERR_ILLEGAL_SEQUENCE);
    EXPECT_EQ(holder.SetRange(0, 1, 0), ERR_ILLEGAL_SEQUENCE);
    EXPECT_EQ(holder.GetFormat(nullptr), ERR_PARAMETER);
    EXPECT_EQ(holder.GetTrackFormat(nullptr), ERR_PARAMETER);
    EXPECT_EQ(holder.GetRemainingBytes(), 0u);
    EXPECT_EQ(holder.IsMultiInstance(), 0);
    TrackFormat tf;
    EXPECT_EQ(holder.GetTrackFormat(&tf), ERR_ILLEGAL_SEQUENCE);
    // Along with the error the record ends up neutral: Pcm with no channels.
    EXPECT_EQ(tf.kind, TrackOutputKind::Pcm);
    EXPECT_EQ(tf.format.nChannels, 0);
    holder.FreeBuffer(nullptr);
    // A block given back with no source still goes back to the host allocator.
    CMusicData base;
    // The block comes from a different object, so giving it back cannot depend on which source
    // allocated it.
    holder.FreeBuffer(base.AllocBuffer(64));
}

TEST(MusicDataAnalyze, RemainingBytesOfTheRange) {
    struct Case {
        const char* name;
        int32_t length;
        uint64_t data;
        uint16_t align;
        int32_t start, end, offset;
        uint64_t expect;
    };
    // The expected value is data * (end - start + 1 - offset) / length, with a length below 1
    // taken as 1, then rounded down to the block alignment and held between 0 and the data size.
    // Frames 150 to 299 of 750 give 1764000 * 150 / 750 = 352800. In the last case the product is
    // 8 * 10^18, so it needs 64 bits, and at 2 bytes per frame, rounding to 8 before multiplying
    // would give 0.
    const Case cases[] = {
        {"whole track", 750, 750ull * 2352, 4, 0, 749, 0, 750ull * 2352},
        {"whole track, rounded to frames", 750, 750ull * 2352 + 3, 4, 0, 749, 0, 750ull * 2352},
        {"half the range skipped", 750, 750ull * 2352, 4, 0, 749, 375, 375ull * 2352},
        {"a cue track in the middle", 750, 750ull * 2352, 4, 150, 299, 0, 150ull * 2352},
        {"its last frame", 750, 750ull * 2352, 4, 150, 299, 149, 2352},
        {"offset at the end", 750, 750ull * 2352, 4, 0, 749, 750, 0},
        {"offset past the end", 750, 750ull * 2352, 4, 0, 749, 5000, 0},
        {"end before start", 750, 750ull * 2352, 4, 300, 100, 0, 0},
        {"range wider than the track", 750, 750ull * 2352, 4, 0, 1499, 0, 750ull * 2352},
        {"length 0 divides by 1", 0, 4096, 4, 0, 0, 0, 4096},
        {"length 1 divides by 1", 1, 4096, 4, 0, 0, 0, 4096},
        {"four gigabytes over long frames", 2000000000, 4000000000ull, 8, 0, 1999999999, 0,
         4000000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.state->track = PcmTrack(WAVE_FORMAT_PCM, 2, c.align);
        f.state->track.lengthFrames = c.length;
        f.state->track.dataBytes = c.data;
        ASSERT_EQ(f.Open(), 0);
        ASSERT_EQ(f.holder->SetRange(c.start, c.end, c.offset), 0);
        EXPECT_EQ(f.holder->GetRemainingBytes(), c.expect);
    }
}

TEST(MusicDataAnalyze, ARefusedRangeKeepsTheOldOne) {
    Fake f;
    f.state->track = PcmTrack();
    ASSERT_EQ(f.Open(), 0);
    // No range has been set yet: after Open the figure covers the whole track.
    EXPECT_EQ(f.holder->GetRemainingBytes(), 750ull * 2352);
    f.state->setRangeResult = ERR_PARAMETER;
    // Had the offset of 375 been taken over, the figure would drop to 882000. The holder must
    // change its own range only once the source has accepted the new one.
    EXPECT_EQ(f.holder->SetRange(0, 749, 375), ERR_PARAMETER);
    EXPECT_EQ(f.holder->GetRemainingBytes(), 750ull * 2352);
}

TEST(MusicDataAnalyze, QueriesNeverWaitBehindARead) {
    // The worker reads while the feeder asks for the format and the playback thread for the
    // remaining bytes: answers stay the same and nothing races.
    Fake f;
    f.state->track = PcmTrack();
    for (int i = 0; i < 2000; ++i)
        f.state->reads.push_back({0, 64, true});
    ASSERT_EQ(f.Open(), 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        void* block = nullptr;
        ReadState st;
        while (f.holder->Read(&block, &st) == 0)
            f.holder->FreeBuffer(block);
        // Set after the last read, so the queries below run for as long as the worker is reading.
        done = true;
    });
    int asked = 0;
    while (!done) {
        WAVEFORMATEX w{};
        ASSERT_EQ(f.holder->GetFormat(&w), 0);
        ASSERT_EQ(w.nBlockAlign, 4);
        ASSERT_EQ(f.holder->IsMultiInstance(), 1);
        // Stays at the full 1764000 while chunks are being read: the figure follows the range that
        // was set, not the progress of Read.
        ASSERT_EQ(f.holder->GetRemainingBytes(), 750ull * 2352);
        ++asked;
    }
    worker.join();
    EXPECT_GT(asked, 0);
    // 2000 chunks and the call that found the end. The counter and the queue are plain variables
    // used by the worker, so look at them only after the join.
    EXPECT_EQ(f.state->readCalls, 2001);
    EXPECT_EQ(f.state->BlocksOut(), 0);
}

// Every chunk of a range, concatenated; fails the test on a read error.
Bytes ReadAllChunks(CMusicDataAnalyze& holder) {
    Bytes out;
    void* block = nullptr;
    ReadState st;
    int result = 0;
    // The limit ends the loop if the source never does; result is then still 0 and the check below
    // fails.
    for (int guard = 0; guard < 100000 && (result = holder.Read(&block, &st)) == 0; ++guard) {
        const auto* p = static_cast<const uint8_t*>(block);
        // The bytes are copied out before the block goes back, as the pointer must not be used
        // after FreeBuffer.
        out.insert(out.end(), p, p + st.bytes);
        holder.FreeBuffer(block);
    }
    EXPECT_EQ(result, ERR_END_OF_DATA);
    return out;
}

// The host is passed on as a raw pointer and stays the caller's. Plain WAV files do without one.
AnalyzeOpenParams ParamsFor(const std::string& path, int type, CPluginCtrl* host = nullptr) {
    AnalyzeOpenParams p;
    p.pluginHost = host;
    p.sourceType = type;
    p.path = CString::FromNativePath(path);
    return p;
}

TEST(MusicDataAnalyzeFiles, WavFilesByFormat) {
    struct Case {
        const char* name;
        fixtures::WavSpec spec;
        int expect;
    };
    auto spec = [](uint16_t tag, uint16_t bits, bool extensible = false, uint8_t sub = 1) {
        fixtures::WavSpec s;
        s.formatTag = tag;
        s.bitsPerSample = bits;
        s.extensible = extensible;
        s.subFormat = sub;
        return s;
    };
    // In the extensible rows the sub-format decides: with the same tag 1, sub-formats 1 and 3 open
    // as PCM and float, and 9 is refused.
    const Case cases[] = {
        {"16-bit PCM", spec(1, 16), 0},
        {"24-bit PCM, extensible", spec(1, 24, true, 1), 0},
        {"32-bit float", spec(3, 32), 0},
        {"32-bit float, extensible", spec(1, 32, true, 3), 0},
        {"mu-law", spec(7, 8), ERR_DECODE_FAILED},
        {"A-law", spec(6, 8), ERR_DECODE_FAILED},
        {"extensible of an unknown kind", spec(1, 16, true, 9), ERR_DECODE_FAILED},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits are rounded up to whole bytes, so 24-bit samples take 3 bytes and a stereo block 6.
        const uint32_t align = c.spec.channels * ((c.spec.bitsPerSample + 7) / 8);
        // At 588 samples per CD frame, 132423 samples are 225 whole frames and 123 samples over.
        // The comparison below expects that tail to be read too.
        const uint32_t frames = 44100 * 3 + 123; // a few chunks and a short last one
        const Bytes pcm = fixtures::PatternPcm(size_t{frames} * align, 3);
        const std::string path =
            dir.Write(std::string(c.name) + ".wav", fixtures::MakeWav(c.spec, pcm));
        CMusicDataAnalyze holder;
        ASSERT_EQ(holder.Open(ParamsFor(path, SOURCE_WAV)), c.expect);
        if (c.expect != 0)
            continue;
        EXPECT_EQ(holder.GetRemainingBytes(), pcm.size() / align * align);
        TrackFormat tf;
        ASSERT_EQ(holder.GetTrackFormat(&tf), 0);
        EXPECT_EQ(tf.kind, TrackOutputKind::Pcm);
        EXPECT_EQ(tf.format.nBlockAlign, align);
        const TrackInfo t = holder.GetTrack();
        // The track's own first and last frame, both included, select the whole file.
        ASSERT_EQ(holder.SetRange(t.startFrame, t.endFrame, 0), 0);
        const Bytes got = ReadAllChunks(holder);
        EXPECT_EQ(got.size(), pcm.size());
        EXPECT_TRUE(got == pcm);
    }
}

TEST(MusicDataAnalyzeFiles, AMissingFileKeepsItsOpenError) {
    TempDir dir;
    CMusicDataAnalyze holder;
    // The source's open error has to come through unchanged and not as ERR_DECODE_FAILED.
    EXPECT_EQ(holder.Open(ParamsFor(dir.path() + "/none.wav", SOURCE_WAV)), ERR_CANNOT_OPEN);
}

// A FLAC image and its cue sheet through the real plug-in and plug-in host: the holder opens
// the audio file each cue record names and reads exactly that track's PCM.
TEST(MusicDataAnalyzeFiles, FlacThroughThePluginHostAndACueRecord) {
    const std::string plugin = std::string(VELMORA_PLUGIN_DIR) + "/FlacDec.ppi";
    if (!std::filesystem::exists(plugin) || !testing_support::HaveProgram("flac"))
        SKIP_WITHOUT_SETUP("needs the FLAC plug-in and the flac tool");
    TempDir dir;
    fixtures::WavSpec spec; // 44100 Hz, 16-bit stereo: 2352 bytes per CD frame
    // 300 CD frames are 705600 bytes, four seconds of sound.
    const Bytes pcm = fixtures::PatternPcm(300 * 2352, 9);
    dir.Write("src.wav", fixtures::MakeWav(spec, pcm));
    const std::string flac = dir.path() + "/image.flac";
    ASSERT_TRUE(
        testing_support::RunCommand("flac -s -o '" + flac + "' '" + dir.path() + "/src.wav'"));
    std::filesystem::create_directories(dir.path() + "/Plugin");
    // The host gets a folder that holds just this plug-in, so others in the build directory cannot
    // take part.
    std::filesystem::copy_file(plugin, dir.path() + "/Plugin/FlacDec.ppi");
    // Declared before the holders and the cue reader that use it, so it is destroyed after them.
    CPluginCtrl host{CString::FromNativePath(dir.path() + "/Plugin")};
    ASSERT_EQ(host.LoadPlugins(), 0);

    {
        CMusicDataAnalyze holder;
        ASSERT_EQ(holder.Open(ParamsFor(flac, SOURCE_PLUGIN, &host)), 0);
        EXPECT_EQ(holder.IsMultiInstance(), 1);
        EXPECT_EQ(holder.IsDsd(), 0);
        EXPECT_EQ(holder.GetRemainingBytes(), pcm.size());
        const TrackInfo t = holder.GetTrack();
        ASSERT_EQ(holder.SetRange(t.startFrame, t.endFrame, 0), 0);
        const Bytes got = ReadAllChunks(holder);
        EXPECT_EQ(got.size(), pcm.size());
        EXPECT_TRUE(got == pcm);
    }

    // Cue times are minutes, seconds and frames at 75 per second, so 00:02:00 puts track 2 at
    // frame 150, byte 352800.
    const std::string sheet = dir.Write("image.cue", std::string_view("FILE \"image.flac\" WAVE\n"
                                                                      "  TRACK 01 AUDIO\n"
                                                                      "    INDEX 01 00:00:00\n"
                                                                      "  TRACK 02 AUDIO\n"
                                                                      "    INDEX 01 00:02:00\n"));
    CMusicDataCue cue(&host);
    OpenParams op;
    op.path = CString::FromNativePath(sheet);
    ASSERT_EQ(cue.Open(&op), 0);
    TrackInfo second{};
    // Track indexes start at 0, so 1 is the second track.
    ASSERT_EQ(cue.GetTrackInfo(1, &second), 0);
    AnalyzeOpenParams p;
    p.pluginHost = &host;
    // Type and path come from the cue record, which names the audio file; opening the sheet itself
    // is not the holder's task here.
    p.sourceType = second.sourceType;
    p.path = second.path;
    CMusicDataAnalyze holder;
    ASSERT_EQ(holder.Open(p), 0);
    ASSERT_EQ(holder.SetRange(second.startFrame, second.endFrame, 0), 0);
    // The last frame is included, hence the + 1: frames 150 to 299 are 150 frames, 352800 bytes.
    EXPECT_EQ(holder.GetRemainingBytes(), (second.endFrame - second.startFrame + 1) * 2352u);
    const Bytes got = ReadAllChunks(holder);
    const Bytes want(pcm.begin() + second.startFrame * 2352, pcm.end());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // A seek into the track: 50 frames in.
    ASSERT_EQ(holder.SetRange(second.startFrame, second.endFrame, 50), 0);
    const Bytes rest = ReadAllChunks(holder);
    EXPECT_TRUE(rest == Bytes(want.begin() + 50 * 2352, want.end()));
}

} // namespace
