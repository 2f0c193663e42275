// Pause, resume and seek while paused through the real playback thread, decode workers, track
// holders, output engine and feeder, with a file-writing driver that the test steps one buffer
// switch at a time: what reached the driver is compared word for word with the track. The
// sources are the program's own; one read of a track can be held at a gate, so a request lands
// while the track is still loading.

#include "e2e/EndToEndFixture.h"
#include "fixtures/DsdFixture.h"
#include "fixtures/WavWriter.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/asio/AsioDriverFile.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"
#include "playback/output/WaveDataPlay.h"
#include "playback/thread/MusicDataAnalyze.h"
#include "support/ForwardingEngine.h"
#include "support/SharedFileDriver.h"
#include "support/TestGate.h"

#include <atomic>
#include <thread>

namespace {

using Gate = testing_support::TestGate;

using namespace e2e;
using namespace std::chrono_literals;

constexpr const char* kDevice = "Step output";
constexpr auto kLimit = 10s;

// Waits (bounded) until pred holds, looking every millisecond: only for what nothing signals
// (the thread taking a message off its queue).
template <typename Pred> bool Eventually(Pred pred, std::chrono::milliseconds limit = kLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The program's source for a track, with its second read held at the gate when one is set.
class GatedSource final : public CMusicData {
public:
    GatedSource(std::unique_ptr<CMusicData> real, std::shared_ptr<Gate> gate)
        : m_real(std::move(real)), m_gate(std::move(gate)) {}
    const FileTypeInfo* GetFileTypeInfo() override { return m_real->GetFileTypeInfo(); }
    int Open(const OpenParams* params) override { return m_real->Open(params); }
    int GetTrackCount(int* count) override { return m_real->GetTrackCount(count); }
    int GetTrackInfo(int index, TrackInfo* out) override {
        return m_real->GetTrackInfo(index, out);
    }
    int SetPlayRange(int start, int end, int offset) override {
        return m_real->SetPlayRange(start, end, offset);
    }
    int ReadNext(void** buffer, ReadState* state) override {
        if (m_gate && ++m_reads == 2)
            m_gate->Pass();
        return m_real->ReadNext(buffer, state);
    }
    int ReadAll(void** buffer, ReadState* state) override { return m_real->ReadAll(buffer, state); }
    int IsDsd(int* out) override { return m_real->IsDsd(out); }
    int SetDsdMode(int mode) override { return m_real->SetDsdMode(mode); }
    int IsMultiInstance(int* out) override { return m_real->IsMultiInstance(out); }

private:
    std::unique_ptr<CMusicData> m_real;
    std::shared_ptr<Gate> m_gate;
    int m_reads = 0;
};

// The program's engine, with a count of two calls, so the test knows when the thread has got
// that far: StartOutput (counted once it returned) and the position request, which the thread
// answers only after every request posted before it.
class CountingEngine final : public testing_support::ForwardingEngine {
public:
    explicit CountingEngine(IAudioPlaySlots& slots) : ForwardingEngine(CreateWaveDataPlay(slots)) {}
    int StartOutput(const TrackInfo* track, uint16_t bits, bool paused, double rate) override {
        const int r = ForwardingEngine::StartOutput(track, bits, paused, rate);
        ++(paused ? pausedStarts : starts);
        return r;
    }
    void NotifyPosition() override {
        ForwardingEngine::NotifyPosition();
        {
            std::lock_guard<std::mutex> lock(pingLock);
            ++pings;
        }
        pinged.notify_all();
    }

    static inline std::atomic<int> starts{0}, pausedStarts{0}, pings{0};
    static inline std::mutex pingLock; // with pinged: each answered position request
    static inline std::condition_variable pinged;
};

class Reports final : public IAppErrorManager {
public:
    bool ReportError(const char16_t* text) override {
        std::lock_guard<std::mutex> lock(m);
        texts.push_back(CString(text).ToUtf8());
        return true;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m);
        return texts;
    }
    std::mutex m;
    std::vector<std::string> texts; // guarded by m
};

// A track as the device should get it: per channel, its words; the silence and the bits that
// carry music (DoP keeps its markers in the top byte).
struct Track {
    Bytes file;
    std::string extension;
    double rate = 0; // the device rate
    std::array<std::vector<uint32_t>, 2> words;
    uint32_t silence = 0, mask = 0xFFFFFFFF;
    bool dop = false;
    size_t align = 1; // device frames: the grid a range of the source starts on
};

Track PcmTrack(size_t frames, uint32_t seed) {
    const Bytes pcm = NonZeroPcm16(frames, seed);
    Track t;
    t.file = fixtures::MakeWav(fixtures::WavSpec{}, pcm);
    t.extension = "wav";
    t.rate = 44100.0;
    const std::vector<uint32_t> all = Pcm16Words(pcm);
    for (size_t i = 0; i < all.size(); ++i)
        t.words[i % 2].push_back(all[i]);
    return t;
}

Track DopTrack(uint64_t bytesPerChannel, uint32_t seed) {
    dsdfix::DsdStream stream = dsdfix::PatternStream(2, 2822400, bytesPerChannel);
    for (auto& channel : stream.channels)
        for (auto& b : channel)
            b = uint8_t(b + seed * 13);
    Track t;
    t.file = dsdfix::WriteDsf(stream);
    t.extension = "dsf";
    t.rate = 176400.0;
    t.silence = 0x969600;
    t.mask = 0xFFFFFF;
    t.dop = true;
    t.align = 2048; // a DSF block of 4096 bytes a channel

    for (int c = 0; c < 2; ++c)
        for (uint64_t k = 0; k + 1 < bytesPerChannel; k += 2)
            t.words[c].push_back(uint32_t(stream.channels[c][k]) << 16 |
                                 uint32_t(stream.channels[c][k + 1]) << 8);
    return t;
}

// Channel c of one start: `leadIn` frames of silence, exactly `words`, then silence only (all of
// it when `whole`; else the start may end anywhere in the words, but not before them).
void ExpectChannel(const std::vector<uint32_t>& got, const Track& t, size_t leadIn,
                   const std::vector<uint32_t>& words, bool whole) {
    ASSERT_GE(got.size(), leadIn + (whole ? words.size() : 1)) << "the music was cut short";
    for (size_t i = 0; i < leadIn; ++i)
        ASSERT_EQ(got[i] & t.mask, t.silence) << "lead-in frame " << i;
    const size_t music = std::min(words.size(), got.size() - leadIn);
    for (size_t i = 0; i < music; ++i)
        ASSERT_EQ(got[leadIn + i] & t.mask, words[i] & t.mask)
            << "frame " << i << " of " << words.size();
    for (size_t i = leadIn + music; i < got.size(); ++i)
        ASSERT_EQ(got[i] & t.mask, t.silence) << "after the music, frame " << i;
    for (size_t i = 0; t.dop && i < got.size(); ++i)
        ASSERT_EQ(got[i] >> 24, i % 2 == 0 ? 0x05u : 0xFAu) << "DoP marker of frame " << i;
}

class PauseEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = m_dir.path() + "/program";
        std::filesystem::create_directories(program + "/Plugin");
        for (const char* module : {"DsfDec.ppi"})
            std::filesystem::copy_file(std::string(VELMORA_PLUGIN_DIR) + "/" + module,
                                       program + "/Plugin/" + module);
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(program));
        SetErrorManager(&m_reports);
        m_plugins->LoadPlugins();
    }
    void TearDown() override {
        if (m_thread) {
            if (m_gate)
                m_gate->Open();
            m_thread->PostThreadMessage(WM_APP_STOP, 0, 1);
            m_thread->PostQuitMessage(0);
            EXPECT_TRUE(m_thread->WaitForEnd(10000));
            m_thread.reset();
        }
        AsioExit();
        AsioReleaseDriverList();
        AsioSetDriverListFactory(nullptr);
        SetAsioWrapper(nullptr);
        m_plugins->UnloadAll();
        SetErrorManager(nullptr);
        SetEngineSettings(EngineSettings());
        fs_layer::SetModuleFolderForTests(u"");
    }

    // The device (halves of a hundredth of a second at rate) and the thread, with these
    // settings; the list holds the files.
    void Start(double rate, const std::vector<Track>& tracks, int decodeMode = 0, bool dsd = true,
               int ramMode = 0) {
        AsioFileDriverOptions o;
        o.pace = AsioFilePace::Step;
        o.keepInMemory = true;
        o.folder = m_dir.path() + "/out";
        o.bufferFrames = int32_t(rate / 100);
        o.dsd = dsd;
        m_driver = std::make_shared<CAsioDriverFile>(kDevice, o);
        auto driver = m_driver;
        AsioSetDriverListFactory([driver] {
            return std::make_unique<testing_support::SharedFileDriverList>(kDevice, driver);
        });
        AsioReleaseDriverList();
        SetAsioWrapper(std::make_shared<CAsioWrapperImpl>());
        EngineSettings s;
        s.deviceName = CString(utf::Utf8ToUtf16(kDevice));
        s.decodeMode = decodeMode;
        s.ramMode = ramMode;
        SetEngineSettings(s);
        for (const Track& t : tracks)
            Append(m_music.Write(std::to_string(m_model->GetCount()) + "." + t.extension, t.file));

        CThrAudioPlay::Options options;
        CountingEngine::starts = 0;
        CountingEngine::pausedStarts = 0;
        CountingEngine::pings = 0;
        options.engineFactory = [](IAudioPlaySlots& slots) {
            return std::unique_ptr<IWaveDataPlay>(std::make_unique<CountingEngine>(slots));
        };
        options.holderFactory = [this] {
            return std::make_shared<CMusicDataAnalyze>([this](const AnalyzeOpenParams& p) {
                return std::unique_ptr<CMusicData>(
                    std::make_unique<GatedSource>(CMusicDataAnalyze::MakeSourceForType(p), m_gate));
            });
        };
        options.events = [this](int kind, const PlayerEventArg&) {
            {
                std::lock_guard<std::mutex> lock(m_eventLock);
                m_events.push_back(kind);
            }
            m_eventAdded.notify_all();
        };
        options.playRequested = [] {};
        options.timeUpdate = [](int, int) {};
        options.trackSkipped = [this](const CString&, bool) { ++m_skipped; };
        options.filterWait = [](uint32_t) {};
        m_thread = std::make_unique<CThrAudioPlay>(m_playlist, m_plugins, options);
        ASSERT_TRUE(m_thread->CreateThread());
        Post(WM_APP_SETTINGS_CHANGED);
    }
    void Append(const std::string& path) {
        const CString name(utf::Utf8ToUtf16(path));
        std::unique_ptr<CMusicData> source = CreateMusicData(name, m_plugins.get());
        ASSERT_TRUE(source);
        OpenParams params;
        params.path = name;
        ASSERT_EQ(source->Open(&params), 0) << path;
        TrackInfo record;
        ASSERT_EQ(source->GetTrackInfo(0, &record), 0);
        if (record.path.IsEmpty())
            record.path = name;
        m_model->Append(record);
    }
    void Post(uint32_t message, WPARAM w = 0, LPARAM l = 0) {
        ASSERT_TRUE(m_thread->PostThreadMessage(message, w, l));
    }
    int Events(int kind) {
        std::lock_guard<std::mutex> lock(m_eventLock);
        return int(std::count(m_events.begin(), m_events.end(), kind));
    }
    bool WaitEvents(int kind, int count) {
        std::unique_lock<std::mutex> lock(m_eventLock);
        return m_eventAdded.wait_for(lock, kLimit, [&] {
            return std::count(m_events.begin(), m_events.end(), kind) >= count;
        });
    }
    // Waits until the thread has handled everything posted before this call.
    bool Settle() {
        const int target = CountingEngine::pings.load() + 1;
        Post(WM_APP_UPDATE_POSITION);
        std::unique_lock<std::mutex> lock(CountingEngine::pingLock);
        return CountingEngine::pinged.wait_for(
            lock, kLimit, [&] { return CountingEngine::pings.load() >= target; });
    }
    // The thread sets its state while it handles a request: once it has handled all posted so
    // far, the state is the one they left.
    bool WaitState(int state) { return Settle() && m_thread->GetPlayState() == state; }
    // The first switch of a start: the driver runs once the output has started.
    bool StepStarted() {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (!m_driver->Step(50ms))
            if (std::chrono::steady_clock::now() > end)
                return false;
        return true;
    }
    bool StepTimes(int n) {
        for (int i = 0; i < n; ++i)
            if (!m_driver->Step())
                return false;
        return true;
    }
    // Steps until the output stops by itself (the track ran out); false past `limit` switches.
    bool StepToTheEnd(int limit) {
        for (int i = 0; i < limit; ++i)
            if (!m_driver->Step())
                return WaitEvents(PLAYER_EVENT_STOPPED, 1);
        return false;
    }
    // Channel c of start s (0 for the first), as 32-bit words.
    std::vector<uint32_t> Channel(size_t s, int c) {
        const auto record = m_driver->Record();
        return s < record.size() ? WordsOf(record[s].data[size_t(c)]) : std::vector<uint32_t>{};
    }
    size_t Starts() { return m_driver->Record().size(); }

    TempDir m_dir, m_music;
    Reports m_reports;
    std::shared_ptr<CPluginCtrl> m_plugins = std::make_shared<CPluginCtrl>();
    std::shared_ptr<CPlaylistCtrlImpl> m_model = std::make_shared<CPlaylistCtrlImpl>();
    std::shared_ptr<CPlaylistCtrl> m_playlist = std::make_shared<CPlaylistCtrl>(m_model);
    std::shared_ptr<CAsioDriverFile> m_driver;
    std::shared_ptr<Gate> m_gate; // set before Start to hold the second read
    std::unique_ptr<CThrAudioPlay> m_thread;
    std::mutex m_eventLock;
    std::vector<int> m_events; // guarded by m_eventLock
    std::condition_variable m_eventAdded;
    std::atomic<int> m_skipped{0};
};

// What the user does while a track plays, and what the device then gets: the output after the
// resume starts anew (a lead-in, then the track from a whole second) or goes on where it paused.
enum class Action { PauseResume, PauseSeekResume, PauseWhileLoading };

struct PauseCase {
    const char* name;
    bool dop;
    Action action;
    int seekTo;        // PauseSeekResume: the second sought while paused
    int restartSecond; // the second the resumed start begins at; -1: the first start goes on
    size_t starts;     // output starts in all
    int ramMode = 0;   // the setting: 0 streaming, 1 whole-track mode
};

class PauseTable : public PauseEndToEnd, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTable, TheResumedOutputPlaysFromWhereItShould) {
    const PauseCase& p = GetParam();
    const Track t = p.dop ? DopTrack(4096 * 200, 3) : PcmTrack(44100 * 5 / 2, 4);
    const size_t leadIn = size_t(t.rate / 10);
    const size_t half = size_t(t.rate / 100);
    if (p.action == Action::PauseWhileLoading)
        m_gate = std::make_shared<Gate>();
    ASSERT_NO_FATAL_FAILURE(Start(t.rate, {t}, 0, true, p.ramMode));
    Post(WM_APP_PLAY, 0, 1);

    size_t played = 0; // device frames of the first start, the lead-in included
    if (p.action == Action::PauseWhileLoading) {
        ASSERT_TRUE(m_gate->WaitEntered());
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 1)); // the thread waits for data
        Post(WM_APP_PAUSE, 1);
        ThreadMessage pending;
        ASSERT_TRUE(Eventually([&] {
            return !m_thread->PeekMessage(pending, WM_APP_PAUSE, WM_APP_PAUSE, PM_NOREMOVE);
        })) << "the waiting thread never took the pause";
        m_gate->Open();
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_PAUSED, 1));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_thread->GetPlayState(), 2);
        EXPECT_EQ(CountingEngine::pausedStarts.load(), 1);
        EXPECT_FALSE(m_driver->Step(20ms)) << "a paused start started the driver";
        EXPECT_EQ(Starts(), 0u);
    } else {
        ASSERT_TRUE(StepStarted());
        // A little over a second and a quarter of the start: the paused second is 1.
        ASSERT_TRUE(StepTimes(129));
        played = 130 * half;
        Post(WM_APP_PAUSE, 1);
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_PAUSED, 1));
        ASSERT_TRUE(WaitState(2));
        EXPECT_FALSE(m_driver->Step(20ms)) << "the paused driver still runs";
        if (p.action == Action::PauseSeekResume) {
            Post(WM_APP_SEEK, WPARAM(p.seekTo));
            ASSERT_TRUE(Settle());
            EXPECT_EQ(CountingEngine::pausedStarts.load(), 1);
            EXPECT_FALSE(m_driver->Step(20ms)) << "the seek while paused started the driver";
            EXPECT_EQ(m_thread->GetPlayState(), 2);
        }
    }
    ASSERT_EQ(Events(PLAYER_EVENT_RESUMED), 0);

    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_RESUMED, 1));
    EXPECT_EQ(m_thread->GetPlayState(), 1);
    ASSERT_TRUE(StepStarted()) << "nothing plays after the resume";
    ASSERT_TRUE(StepToTheEnd(1000));
    EXPECT_EQ(Events(PLAYER_EVENT_PAUSED), 1) << "the resume paused again";
    EXPECT_EQ(Events(PLAYER_EVENT_STOPPED), 1);
    EXPECT_TRUE(m_reports.Texts().empty()) << m_reports.Texts().front();

    ASSERT_EQ(Starts(), p.starts);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const std::vector<uint32_t>& all = t.words[size_t(c)];
        if (p.restartSecond < 0) {
            // One stream across the starts: the lead-in, the whole track, silence.
            std::vector<uint32_t> joined;
            for (size_t s = 0; s < Starts(); ++s) {
                const std::vector<uint32_t> part = Channel(s, c);
                joined.insert(joined.end(), part.begin(), part.end());
            }
            ASSERT_NO_FATAL_FAILURE(ExpectChannel(joined, t, leadIn, all, true));
            if (played > 0) {
                EXPECT_EQ(Channel(0, c).size(), played) << "the pause lost or added frames";
            }
            continue;
        }
        const std::vector<uint32_t> first = Channel(0, c);
        EXPECT_EQ(first.size(), played);
        ASSERT_NO_FATAL_FAILURE(ExpectChannel(first, t, leadIn, all, false));
        // The source starts a range on its own frame grid: at the sought second or just before.
        const size_t from = size_t(p.restartSecond * t.rate) / t.align * t.align;
        const std::vector<uint32_t> rest(all.begin() + ptrdiff_t(from), all.end());
        ASSERT_NO_FATAL_FAILURE(ExpectChannel(Channel(1, c), t, leadIn, rest, true));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseTable,
    ::testing::Values(
        // PCM goes on where it stopped: the two starts join exactly.
        PauseCase{"PcmPauseResume", false, Action::PauseResume, 0, -1, 2},
        // DoP starts anew at the paused whole second, with its lead-in.
        PauseCase{"DopPauseResume", true, Action::PauseResume, 0, 1, 2},
        PauseCase{"PcmSeekWhilePaused", false, Action::PauseSeekResume, 2, 2, 2},
        PauseCase{"DopSeekWhilePaused", true, Action::PauseSeekResume, 2, 2, 2},
        // Paused before the output ever started: the resume starts it from the beginning.
        PauseCase{"PcmPauseWhileLoading", false, Action::PauseWhileLoading, 0, -1, 1},
        PauseCase{"DopPauseWhileLoading", true, Action::PauseWhileLoading, 0, -1, 1},
        PauseCase{"PcmPauseWhileLoadingTheWholeTrack", false, Action::PauseWhileLoading, 0, -1, 1,
                  1},
        PauseCase{"DopPauseWhileLoadingTheWholeTrack", true, Action::PauseWhileLoading, 0, -1, 1,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// The device goes while the output is paused (the driver's folder is taken away): a device
// notice stops the player, and so does a resume that cannot start the driver; either way with
// one message and one stop, and no resume reported.
struct GoneCase {
    const char* name;
    bool dop;
    bool deviceNotice; // else the user resumes
};

class DeviceGoneWhilePaused : public PauseEndToEnd,
                              public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGoneWhilePaused, StopsWithOneMessage) {
    const GoneCase& p = GetParam();
    const Track t = p.dop ? DopTrack(4096 * 100, 5) : PcmTrack(44100 * 2, 6);
    ASSERT_NO_FATAL_FAILURE(Start(t.rate, {t}));
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(StepStarted());
    ASSERT_TRUE(StepTimes(20));
    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(WaitState(2));

    Post(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED); // the device is still there: nothing happens
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_thread->GetPlayState(), 2);
    std::filesystem::rename(m_dir.path() + "/out", m_dir.path() + "/unplugged");
    m_dir.Write("out", "the device has gone");

    Post(p.deviceNotice ? WM_DEVICECHANGE : WM_APP_PAUSE,
         p.deviceNotice ? WPARAM(DBT_DEVNODES_CHANGED) : WPARAM(1));
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_STOPPED, 1));
    ASSERT_TRUE(WaitState(0));
    // Whatever was posted on the way is handled too before the counts are read.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Events(PLAYER_EVENT_STOPPED), 1);
    EXPECT_EQ(Events(PLAYER_EVENT_RESUMED), 0);
    const std::vector<std::string> texts = m_reports.Texts();
    ASSERT_EQ(texts.size(), 1u);
    if (p.deviceNotice) {
        EXPECT_EQ(texts[0], GetNoDeviceText().ToUtf8());
    }
    EXPECT_EQ(Starts(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceGoneWhilePaused,
                         ::testing::Values(GoneCase{"PcmDeviceNotice", false, true},
                                           GoneCase{"DopDeviceNotice", true, true},
                                           GoneCase{"PcmResume", false, false},
                                           GoneCase{"DopResume", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Native DSD chosen on a driver without DSD: the DSF track is refused as not playable once and
// skipped, and the WAV after it plays; no DSD word reaches the driver as a PCM sample.
TEST_F(PauseEndToEnd, NativeDsdOnADriverWithoutDsdIsSkipped) {
    const Track dsd = DopTrack(4096 * 20, 7);
    const Track pcm = PcmTrack(4410, 8);
    ASSERT_NO_FATAL_FAILURE(Start(44100, {dsd, pcm}, /*decodeMode=*/1, /*dsd=*/false));
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(StepStarted());
    ASSERT_TRUE(StepToTheEnd(1000));
    EXPECT_EQ(m_skipped.load(), 1);
    EXPECT_EQ(Events(PLAYER_EVENT_TRACK_STARTED), 2);
    const std::vector<std::string> texts = m_reports.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("2822400"), std::string::npos) << texts[0];
    const auto record = m_driver->Record();
    ASSERT_EQ(record.size(), 1u) << "the DSD track reached the driver";
    EXPECT_EQ(record[0].ioFormat, kASIOPCMFormat);
    EXPECT_EQ(record[0].rate, 44100.0);
    for (int c = 0; c < 2; ++c)
        ASSERT_NO_FATAL_FAILURE(
            ExpectChannel(Channel(0, c), pcm, 4410, pcm.words[size_t(c)], true));
}

} // namespace
