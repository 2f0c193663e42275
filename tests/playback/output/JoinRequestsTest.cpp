// Requests that meet a gapless join, through the real playback thread, the real output engine
// and its feeder, real WAV sources and a file-writing driver stepped by the test. The thread is
// held while the output joins into the next track, so each request waits behind the join's
// track end as it would in the playback thread's queue under load; what reached the driver
// shows whether anything was heard twice or out of order.
#include "playback/thread/ThrAudioPlay.h"
#include "support/ForwardingEngine.h"
#include "support/SharedFileDriver.h"
#include "support/TestFiles.h"
#include "support/TestGate.h"

#include "fixtures/WavWriter.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "platform/FileSystem.h"
#include "platform/asio/AsioDriverFile.h"
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"
#include "playback/output/WaveDataPlay.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/thread/AudioPlayMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Gate = testing_support::TestGate;

using namespace std::chrono_literals;
constexpr auto kTimeout = 10s;
constexpr const char16_t* kDeviceName = u"Join Test Out";
constexpr size_t kLeadIn = 4410; // 0.1 s at 44.1 kHz: a device without a profile
constexpr int32_t kHalfFrames = 441;

template <typename Pred> bool WaitUntil(std::mutex& m, std::condition_variable& cv, Pred pred) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, kTimeout, pred);
}

// The real engine, passed every call; its position request is where the test holds the thread
// and learns that the thread has nothing more queued.
class HeldEngine final : public testing_support::ForwardingEngine {
public:
    HeldEngine(std::unique_ptr<IWaveDataPlay> real, CThrAudioPlay& thread)
        : ForwardingEngine(std::move(real)), m_thread(thread) {}

    std::mutex m;
    std::condition_variable cv;
    int pings = 0;                  // guarded by m
    bool idleAtPing = false;        // guarded by m
    std::shared_ptr<Gate> pingGate; // guarded by m

    void NotifyPosition() override {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard<std::mutex> lock(m);
            gate = std::move(pingGate);
        }
        if (gate)
            gate->Pass();
        ForwardingEngine::NotifyPosition();
        const bool idle = !m_thread.HasPendingMessages();
        std::lock_guard<std::mutex> lock(m);
        idleAtPing = idle;
        ++pings;
        cv.notify_all();
    }

private:
    CThrAudioPlay& m_thread;
};

// 16-bit stereo PCM without a zero sample, different for every seed.
testing_support::Bytes NonZeroPcm16(size_t frames, uint32_t seed) {
    testing_support::Bytes pcm(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
        const size_t k = i + size_t{seed} * 7919;
        const auto v = static_cast<int16_t>(
            static_cast<int>(((k * 2654435761u) >> 17) % 30000 + 1) * ((i & 1) ? -1 : 1));
        pcm[2 * i] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
    }
    return pcm;
}

// One channel of 16-bit stereo PCM as the driver's 32-bit words hold it: left-justified.
std::vector<uint32_t> ChannelWords(const testing_support::Bytes& pcm, int channel) {
    std::vector<uint32_t> words;
    for (size_t at = 2 * channel; at + 1 < pcm.size(); at += 4)
        words.push_back(static_cast<uint32_t>(pcm[at] | pcm[at + 1] << 8) << 16);
    return words;
}

std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// What a stretch of the output must be: lead-in silence, a whole track, or the start of one
// (at least one frame of it).
struct Piece {
    enum Kind { LeadIn, Whole, Start } kind;
    int track = -1;
};
constexpr Piece kLead{Piece::LeadIn};
Piece Whole(int track) {
    return {Piece::Whole, track};
}
Piece StartOf(int track) {
    return {Piece::Start, track};
}

// Track lengths in whole CD frames (588 samples), so the play range is the whole file.
constexpr size_t kFrames[] = {588 * 25, 588 * 20, 588 * 15, 588 * 12};
const char* const kNames[] = {"A", "B", "C", "D"};

class JoinRequestsTest : public testing::Test {
protected:
    void SetUp() override {
        AsioFileDriverOptions options;
        options.pace = AsioFilePace::Step;
        options.keepInMemory = true;
        options.bufferFrames = kHalfFrames;
        m_driver = std::make_shared<CAsioDriverFile>("Join Test Out", options);
        auto driver = m_driver;
        AsioSetDriverListFactory([driver] {
            return std::make_unique<testing_support::SharedFileDriverList>("Join Test Out", driver);
        });
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(m_emptyDir.path()));
        SetAsioWrapper(std::make_shared<CAsioWrapperImpl>());
        EngineSettings settings;
        settings.deviceName = CString(kDeviceName);
        SetEngineSettings(settings);
        for (int t = 0; t < 4; ++t) {
            m_pcm[t] = NonZeroPcm16(kFrames[t], static_cast<uint32_t>(t + 1));
            m_paths[t] =
                m_files.Write(std::string(kNames[t]) + ".wav", fixtures::MakeWav({}, m_pcm[t]));
        }
    }
    void TearDown() override {
        if (m_thread) {
            m_thread->PostThreadMessage(WM_APP_STOP, 0, 1);
            m_thread->PostQuitMessage(0);
            EXPECT_TRUE(m_thread->WaitForEnd(10000));
            m_thread.reset();
        }
        AsioSetEngineOpen(false);
        AsioExit();
        AsioReleaseDriverList();
        AsioSetDriverListFactory(nullptr);
        SetAsioWrapper(nullptr);
        fs_layer::SetModuleFolderForTests(u"");
        SetEngineSettings(EngineSettings());
    }

    TrackInfo Record(int track) {
        const CString path = CString::FromNativePath(m_paths[track]);
        std::unique_ptr<CMusicData> source = CreateMusicData(path, nullptr);
        EXPECT_TRUE(source);
        TrackInfo record;
        if (!source)
            return record;
        OpenParams params;
        params.path = path;
        EXPECT_EQ(source->Open(&params), 0);
        EXPECT_EQ(source->GetTrackInfo(0, &record), 0);
        record.path = path;
        return record;
    }
    void Append(int track) { m_model->Append(Record(track)); }

    void Start() {
        CThrAudioPlay::Options o;
        o.engineFactory = [this](IAudioPlaySlots& slots) {
            auto e = std::make_unique<HeldEngine>(CreateWaveDataPlay(slots), *m_thread);
            std::lock_guard<std::mutex> lock(m_lock);
            m_engine = e.get();
            m_changed.notify_all();
            return std::unique_ptr<IWaveDataPlay>(std::move(e));
        };
        o.events = [this](int kind, const PlayerEventArg&) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back(kind);
        };
        o.playRequested = [] {};
        o.timeUpdate = [](int, int) {};
        o.trackSkipped = [](const CString&, bool) {};
        o.filterWait = [](uint32_t) {};
        m_thread = std::make_unique<CThrAudioPlay>(m_playlist, nullptr, o);
        ASSERT_TRUE(m_thread->CreateThread());
        ASSERT_TRUE(WaitUntil(m_lock, m_changed, [this] { return m_engine != nullptr; }));
        Post(WM_APP_SETTINGS_CHANGED);
    }
    void Post(uint32_t msg, WPARAM w = 0, LPARAM l = 0) {
        ASSERT_TRUE(m_thread->PostThreadMessage(msg, w, l));
    }
    // Pings the thread until it has nothing more queued.
    bool Settle() {
        for (int i = 0; i < 200; ++i) {
            m_thread->PostThreadMessage(WM_APP_UPDATE_POSITION, 0, 0);
            const int posted = ++m_pingsPosted;
            if (!WaitUntil(m_engine->m, m_engine->cv, [&] { return m_engine->pings >= posted; }))
                return false;
            std::lock_guard<std::mutex> lock(m_engine->m);
            if (m_engine->idleAtPing)
                return true;
        }
        return false;
    }
    // Settled, and the feeder has queued all of every loaded track (they are short), so a
    // step never plays the silence of a late feeder. Nothing signals a slot's state, so it is
    // looked at every millisecond, within the limit.
    bool Ready() {
        if (!Settle())
            return false;
        const auto end = std::chrono::steady_clock::now() + kTimeout;
        while (m_thread->GetSlotState(0) != 0 || m_thread->GetSlotState(1) != 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Holds the thread in its next ping until the gate opens.
    std::shared_ptr<Gate> Hold() {
        auto gate = std::make_shared<Gate>();
        {
            std::lock_guard<std::mutex> lock(m_engine->m);
            m_engine->pingGate = gate;
        }
        m_thread->PostThreadMessage(WM_APP_UPDATE_POSITION, 0, 0);
        ++m_pingsPosted;
        EXPECT_TRUE(gate->WaitEntered());
        return gate;
    }
    // Steps the driver until the output has joined into the other slot, then `after` more.
    void StepThroughJoin(int after) {
        const int slot = m_engine->GetPlayingSlot();
        int steps = 0;
        while (m_engine->GetPlayingSlot() == slot && steps < 2000) {
            ASSERT_TRUE(m_driver->Step());
            ++steps;
        }
        ASSERT_NE(m_engine->GetPlayingSlot(), slot) << "no join after " << steps << " steps";
        for (int i = 0; i < after; ++i)
            ASSERT_TRUE(m_driver->Step());
    }
    // Steps, the thread settled and the feeder ahead before each, until the list has stopped
    // or `limit` steps were made.
    void StepToTheEnd(int limit) {
        for (int steps = 0; steps < limit; ++steps) {
            ASSERT_TRUE(Ready());
            if (m_thread->GetPlayState() == 0)
                return;
            if (!m_driver->Step()) {
                // The output was stopped at the end of the list.
                ASSERT_TRUE(Settle());
                ASSERT_EQ(m_thread->GetPlayState(), 0) << "the driver stopped, the thread plays";
                return;
            }
        }
    }
    int Events(int kind) {
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        for (int k : m_events)
            n += k == kind;
        return n;
    }

    // Checks one channel of a word stream against the pieces; trailing silence is allowed.
    void ExpectPieces(const std::vector<uint32_t>& got, const std::vector<Piece>& pieces,
                      int channel, bool openEnded, const std::string& where) {
        size_t at = 0;
        for (size_t p = 0; p < pieces.size(); ++p) {
            const Piece& piece = pieces[p];
            const std::string what =
                where + ", piece " + std::to_string(p) +
                (piece.track >= 0 ? std::string(" (") + kNames[piece.track] + ")"
                                  : std::string(" (lead-in)"));
            if (piece.kind == Piece::LeadIn) {
                ASSERT_GE(got.size(), at + kLeadIn) << what;
                for (size_t i = 0; i < kLeadIn; ++i) {
                    ASSERT_EQ(got[at + i], 0u) << what << " word " << i;
                }
                at += kLeadIn;
                continue;
            }
            const auto words = ChannelWords(m_pcm[piece.track], channel);
            size_t n = 0;
            while (n < words.size() && at + n < got.size() && got[at + n] == words[n])
                ++n;
            if (piece.kind == Piece::Whole) {
                ASSERT_EQ(n, words.size()) << what << ": differs at word " << at + n;
            } else {
                ASSERT_GT(n, 0u) << what << ": not there at word " << at;
            }
            at += n;
        }
        if (openEnded)
            return;
        for (size_t i = at; i < got.size(); ++i) {
            ASSERT_EQ(got[i], 0u) << where << ": after the last piece, word " << i;
        }
    }
    // One list of pieces per output start; a single list is matched against all starts one
    // after the other (a pause and resume make two starts of one stream).
    void ExpectOutput(const std::vector<std::vector<Piece>>& starts, bool openEnded) {
        const auto record = m_driver->Record();
        if (starts.size() > 1) {
            ASSERT_EQ(record.size(), starts.size()) << "output starts";
        }
        for (int c = 0; c < 2; ++c) {
            if (starts.size() == 1) {
                std::vector<uint32_t> all;
                for (const auto& start : record) {
                    const auto words = WordsOf(start.data[c]);
                    all.insert(all.end(), words.begin(), words.end());
                }
                ExpectPieces(all, starts[0], c, openEnded, "channel " + std::to_string(c));
                continue;
            }
            for (size_t s = 0; s < starts.size(); ++s)
                ExpectPieces(WordsOf(record[s].data[c]), starts[s], c, openEnded,
                             "channel " + std::to_string(c) + ", start " + std::to_string(s + 1));
        }
    }

    testing_support::TempDir m_emptyDir;
    testing_support::TempDir m_files;
    std::string m_paths[4];
    testing_support::Bytes m_pcm[4];
    std::shared_ptr<CAsioDriverFile> m_driver;
    std::shared_ptr<CPlaylistCtrlImpl> m_model = std::make_shared<CPlaylistCtrlImpl>();
    std::shared_ptr<CPlaylistCtrl> m_playlist = std::make_shared<CPlaylistCtrl>(m_model);
    std::unique_ptr<CThrAudioPlay> m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    HeldEngine* m_engine = nullptr; // guarded by m_lock until set; owned by the thread
    std::vector<int> m_events;      // guarded by m_lock
    int m_pingsPosted = 0;
};

// Tracks A, B, C play in a row; the request is queued behind the thread while the output joins
// A into B, and the thread meets it before the join's track end.
TEST_F(JoinRequestsTest, RequestsQueuedAcrossAJoinActOnTheTrackPlaying) {
    struct Case {
        const char* name;
        std::function<void()> request; // queues it while the thread is held; may edit the list
        bool editBefore = false;       // an edit taken before the join, as a first of two
        int playState = 1;             // once the request is taken
        bool shuffled = false;         // the tracks after B follow the new order
        std::vector<std::vector<Piece>> output = {};
        bool openEnded = false; // the list never ends: the output is checked as far as it goes
    };
    const Case cases[] = {
        {.name = "an entry inserted after the joined track",
         .request =
             [this] {
                 m_model->Insert(Record(3), 2);
                 Post(WM_APP_PLAYLIST_CHANGED);
             },
         .output = {{kLead, Whole(0), Whole(1), Whole(3), Whole(2)}}},
        {.name = "two edits, one before the join and one across it",
         .request = [this] { Post(WM_APP_PLAYLIST_CHANGED); },
         .editBefore = true,
         .output = {{kLead, Whole(0), Whole(1), Whole(2)}}},
        {.name = "a seek to the start",
         .request = [this] { Post(WM_APP_SEEK, 0); },
         .output = {{kLead, Whole(0), StartOf(1)}, {kLead, Whole(1), Whole(2)}}},
        {.name = "a pause",
         .request = [this] { Post(WM_APP_PAUSE, 1); },
         .playState = 2,
         .output = {{kLead, Whole(0), Whole(1), Whole(2)}}},
        {.name = "shuffle switched on",
         .request = [this] { Post(WM_APP_SHUFFLE, 1); },
         .shuffled = true},
        {.name = "repeat title switched on",
         .request = [this] { Post(WM_APP_REPEAT, 1); },
         .output = {{kLead, Whole(0), Whole(1), Whole(1)}},
         .openEnded = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_model = std::make_shared<CPlaylistCtrlImpl>();
        m_playlist = std::make_shared<CPlaylistCtrl>(m_model);
        m_events.clear();
        m_engine = nullptr;
        m_pingsPosted = 0;
        SetUp();
        m_model->SetSeedSource([] { return 12345u; });
        for (int t = 0; t < 3; ++t)
            Append(t);
        ASSERT_NO_FATAL_FAILURE(Start());
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(Ready());
        if (c.editBefore) {
            Post(WM_APP_PLAYLIST_CHANGED);
            ASSERT_TRUE(Ready());
        }
        auto gate = Hold();
        c.request();
        ASSERT_NO_FATAL_FAILURE(StepThroughJoin(3));
        gate->Open();
        ASSERT_TRUE(Ready());
        EXPECT_EQ(m_thread->GetCurrentEntryIndex(), 1) << "the track playing is B";
        EXPECT_EQ(m_thread->GetPlayState(), c.playState);
        EXPECT_EQ(m_thread->GetPlayingSlot(), m_engine->GetPlayingSlot());
        std::vector<std::vector<Piece>> output = c.output;
        if (c.shuffled) {
            // The new order starts with the track playing; the others follow in its order.
            const std::vector<int> order = m_model->GetOrder();
            ASSERT_EQ(order.size(), 3u);
            EXPECT_EQ(order[0], 1);
            output = {{kLead, Whole(0), Whole(1), Whole(order[1]), Whole(order[2])}};
        }
        if (c.playState == 2) {
            EXPECT_FALSE(m_engine->IsOutputRunning());
            EXPECT_EQ(Events(PLAYER_EVENT_PAUSED), 1);
            // Nothing plays while paused; the next press resumes.
            ASSERT_TRUE(Settle());
            EXPECT_EQ(m_thread->GetPlayState(), 2);
            Post(WM_APP_PAUSE, 1);
            ASSERT_TRUE(Ready());
            EXPECT_EQ(m_thread->GetPlayState(), 1);
            EXPECT_EQ(Events(PLAYER_EVENT_RESUMED), 1);
        }
        ASSERT_NO_FATAL_FAILURE(StepToTheEnd(c.openEnded ? 160 : 400));
        if (!c.openEnded) {
            EXPECT_EQ(m_thread->GetPlayState(), 0) << "the list played to its end";
        }
        Post(WM_APP_STOP, 1);
        ASSERT_TRUE(Settle());
        ASSERT_NO_FATAL_FAILURE(ExpectOutput(output, c.openEnded));
    }
}

} // namespace
