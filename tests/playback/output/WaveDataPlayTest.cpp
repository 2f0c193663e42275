/*
 * Plays tracks through the output engine into a file-writing driver that keeps its output in
 * memory, and compares what arrived with the words or bytes the track should give. A test builds
 * driver and engine, loads the fake slots, prepares them and starts the output. The engine's
 * feeder thread then empties the slots' stores into block queues, while the test moves the driver
 * on by hand, one buffer switch at a time. The slots are shared by both threads under one lock,
 * and waits on its condition variable keep the tests in step. Two tests near the end exercise the
 * block queues and the message callback without an engine.
 */
#include "playback/output/WaveDataPlay.h"
#include "support/RequireTool.h"
#include "support/SharedFileDriver.h"

#include "fixtures/DsdFixture.h"
#include "fixtures/WavWriter.h"
#include "musicdata/TrackInfo.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/FileSystem.h"
#include "platform/asio/AsioDriverFile.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/control/PlayerQueries.h"
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"
#include "playback/stores/CreateDecodedData.h"
#include "playback/thread/MusicDataAnalyze.h"
#include "plugin/AlacDec/AlacTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr const char16_t* kDeviceName = u"Engine Test Out";
constexpr uint32_t kLeadInFrames44k = 4410; // 0.1 s, the lead-in of a device without a profile

// Forwards to one file-writing driver the test keeps, so its record spans every open of the
// device. A channel can be made to report a sample type without a converter.
class SharedDriver final : public testing_support::SharedFileDriver {
public:
    SharedDriver(std::shared_ptr<CAsioDriverFile> driver, int oddChannel)
        : SharedFileDriver(std::move(driver)), m_oddChannel(oddChannel) {}
    AsioError getChannelInfo(AsioChannelInfo* info) override {
        AsioError r = SharedFileDriver::getChannelInfo(info);
        // The type is replaced only after the shared driver has answered, so a failed query keeps
        // its own error. With m_oddChannel at -1, MakeDriver's default, no real channel number
        // matches and the driver's own sample types go through.
        if (r == ASE_OK && info->channel == m_oddChannel)
            info->type = 99; // no converter takes it
        return r;
    }

private:
    int m_oddChannel;
};

// The playback thread's side: two slots with real stores the test fills, and a record of what
// the engine posted and signalled.
class FakeSlots final : public IAudioPlaySlots {
public:
    // The state is 1 while the decode worker still writes, 2 when the store holds the whole track,
    // and 0 when nothing is left to feed. The tests set 1 and 2 through the load methods; 0 comes
    // from the engine through SetSlotState. The store exists from the start, so that a load only
    // has to allocate inside it.
    struct Slot {
        TrackFormat format;
        bool opened = false;
        int state = 0;
        std::shared_ptr<IDecodedData> store = CreateDecodedDataStore(BUFFERING_STREAMING);
    };

    int GetSlotTrackFormat(TrackFormat* format, int slot) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // A slot that was not loaded stays unopened and gives 0, which is how the single-track
        // tests present slot 1 as having no next track.
        if (!format || slot < 0 || slot > 1 || !m_slots[slot].opened) {
            return 0;
        }
        *format = m_slots[slot].format;
        return 1;
    }
    int GetSlotState(int slot) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot < 0 || slot > 1)
            return 0;
        // Counts the feeder's polls. While a slot's state is 1 and its store is empty the feeder
        // keeps asking, so a growing count shows that it is alive and waiting for data;
        // WaitStateAsks depends on this. Asks for a slot outside 0 and 1 return before they are
        // counted.
        ++m_stateAsks[slot];
        m_changed.notify_all();
        return m_slots[slot].state;
    }
    void SetSlotState(int slot, int state) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_slots[slot].state = state;
        // State 0 means that the feeder has queued the slot's whole track. It is counted rather
        // than left to be read from the state, because a later Load puts the state back to 2 and a
        // test must still be able to tell a second feed from the first.
        if (state == 0)
            ++m_fed[slot];
        m_changed.notify_all();
    }
    std::shared_ptr<IDecodedData> GetSlotStore(int slot) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // The lock covers just the pointer. The engine reads the store after the lock is released,
        // so a feeder's read and the write in Finish can meet inside the store itself.
        return slot >= 0 && slot <= 1 ? m_slots[slot].store : nullptr;
    }
    int GetBufferingMode() override { return BUFFERING_STREAMING; }
    int GetReadyFlag() override { return 1; }
    int GetDopFlag() override { return 0; }
    // A fixed answer. Tests that check which slot is playing ask the engine's own GetPlayingSlot,
    // not this one.
    int GetPlayingSlot() override { return 0; }
    EngineSettings GetEngineSettings() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_settings;
    }
    int GetElapsedBeforeCurrent() override { return 0; }
    int GetPlayingTrackSeconds() override { return 0; }
    void PostTrackEnd(int restart, int ranOut) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // The tests meet three pairs of restart and ranOut: (1, 1) when a track runs out and
        // nothing follows at once, (0, 1) when the next track joined without a gap, and (1, 0)
        // when a track could not be started.
        m_trackEnds.emplace_back(restart, ranOut);
        m_changed.notify_all();
    }
    void PostStop() override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_stops;
        m_changed.notify_all();
    }

    // The slot's store from now on (Load and LoadPartial fill it).
    void SetStore(int slot, std::shared_ptr<IDecodedData> store) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_slots[slot].store = std::move(store);
    }
    // Loads a slot: its format, and every frame in its store; the decode worker has finished.
    void Load(int slot, const TrackFormat& format, const std::vector<uint8_t>& data) {
        std::lock_guard<std::mutex> guard(m_lock);
        Slot& s = m_slots[slot];
        s.format = format;
        s.opened = true;
        const uint32_t unit = format.format.nBlockAlign;
        const auto units = static_cast<uint32_t>(data.size() / unit);
        // One unit more than the data is asked for, so an empty track still allocates a store of
        // one unit instead of zero. The write is skipped in that case, and the state of 2 then
        // means a finished track without frames.
        s.store->Allocate(unit, units + 1);
        if (units > 0) {
            EXPECT_EQ(s.store->Write(data.data(), units), DD_WRITE_TAKEN);
        }
        s.state = 2;
    }
    // A slot whose decode worker is still running: room for capacity frames, data stored.
    void LoadPartial(int slot, const TrackFormat& format, const std::vector<uint8_t>& data,
                     uint32_t capacity) {
        std::lock_guard<std::mutex> guard(m_lock);
        Slot& s = m_slots[slot];
        s.format = format;
        s.opened = true;
        // The capacity must also cover what Finish adds later, because Finish writes behind the
        // stored frames and does not allocate again. For example, 10000 frames go into room for
        // 30001, and 20000 more follow.
        s.store->Allocate(format.format.nBlockAlign, capacity);
        EXPECT_EQ(s.store->Write(data.data(),
                                 static_cast<uint32_t>(data.size() / format.format.nBlockAlign)),
                  DD_WRITE_TAKEN);
        s.state = 1;
    }
    void Finish(int slot, const std::vector<uint8_t>& data) {
        std::lock_guard<std::mutex> guard(m_lock);
        Slot& s = m_slots[slot];
        // The data goes in before the state becomes 2, and both happen under the lock. A feeder
        // that is told 2 can therefore rely on the rest being in the store; told earlier, it could
        // find the store empty and take the track as ended.
        EXPECT_EQ(s.store->Write(data.data(),
                                 static_cast<uint32_t>(data.size() / s.format.format.nBlockAlign)),
                  DD_WRITE_TAKEN);
        s.state = 2;
    }
    // Waits until the feeder has asked for the slot's state `more` times after now.
    bool WaitStateAsks(int slot, int more) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The target is fixed under the same lock that the wait uses, so polls made before the
        // call do not count. With 7 asks so far and more = 2, the wait ends at 9, or gives false
        // after ten seconds.
        const uint64_t target = m_stateAsks[slot] + more;
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_stateAsks[slot] >= target; });
    }
    void SetDevice(const CString& name, int decodeMode) {
        // The decode mode is 1 in the tests that send native DSD and 0 in the rest, DoP included.
        // MakeDriver sets the device with mode 0, so a test that needs another name or mode has to
        // call this after MakeDriver.
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings.deviceName = name;
        m_settings.decodeMode = decodeMode;
    }
    // Waits (at most 10 s) for pred, which runs under the lock and reads the members directly.
    bool WaitFor(const std::function<bool()>& pred) {
        // One condition variable serves the polls, feeds, track ends and stops, so a wake-up may
        // belong to another counter. The predicate is evaluated again on each wake-up, and its
        // last value is returned when the time is up.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), pred);
    }
    int Fed(int slot) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fed[slot];
    }
    bool WaitFed(int slot, int times = 1) {
        // The predicate reads m_fed itself. Calling Fed here would lock m_lock a second time on
        // the same thread, which std::mutex does not allow.
        return WaitFor([&] { return m_fed[slot] >= times; });
    }
    bool WaitStops(int count) {
        return WaitFor([&] { return m_stops >= count; });
    }
    std::vector<std::pair<int, int>> TrackEnds() {
        std::lock_guard<std::mutex> guard(m_lock);
        // Returns a copy, so a test can index the list while the engine's threads go on posting.
        return m_trackEnds;
    }
    size_t TrackEndCount() { return TrackEnds().size(); }
    int Stops() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_stops;
    }

private:
    std::mutex m_lock; // guards everything below
    std::condition_variable m_changed;
    Slot m_slots[2];
    int m_fed[2] = {0, 0};
    uint64_t m_stateAsks[2] = {0, 0};
    EngineSettings m_settings;
    std::vector<std::pair<int, int>> m_trackEnds;
    int m_stops = 0;
};

// Fills the fields as a WAV header would: tag 1 is integer PCM and tag 3 is float. The block size
// covers one sample of each channel, so 2 channels of 16 bits give 4 bytes per frame and, at 44100
// Hz, 176400 bytes per second.
TrackFormat PcmFormat(uint16_t channels, uint16_t bits, uint32_t rate, bool isFloat = false) {
    TrackFormat f;
    f.format.wFormatTag = isFloat ? 3 : 1;
    f.format.nChannels = channels;
    f.format.nSamplesPerSec = rate;
    f.format.wBitsPerSample = bits;
    f.format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.format.nAvgBytesPerSec = rate * f.format.nBlockAlign;
    f.kind = TrackOutputKind::Pcm;
    return f;
}

// DSD travels as 32-bit words per channel, and the rate counts those words, not bits: 88200 words
// per second are 88200 * 32 = 2822400 bits per second. With two channels a unit is 8 bytes. The
// kind tells DoP and native DSD apart, since their formats are equal.
TrackFormat DsdFormat(uint16_t channels, uint32_t wordRate, TrackOutputKind kind) {
    TrackFormat f = PcmFormat(channels, 32, wordRate);
    f.kind = kind;
    return f;
}

// Frames of 16-bit PCM whose every sample differs from its neighbours and from silence.
std::vector<uint8_t> Pcm16(uint32_t frames, uint16_t channels, int seed) {
    std::vector<uint8_t> data(frames * channels * 2);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channels; ++c) {
            // The result lies between 1 and 65000, so no sample equals the zero of the lead-in,
            // and a lost or shifted frame shows up in the comparison. With seed 1, frame 0 is 978
            // on channel 0 and 1109 on channel 1, and frame 1 starts with 985. Different seeds
            // keep joined tracks distinguishable.
            const auto v = static_cast<uint16_t>(1 + (f * 7 + c * 131 + seed * 977) % 65000);
            std::memcpy(&data[(f * channels + c) * 2], &v, 2);
        }
    return data;
}

// The output words per channel of 16-bit PCM: left-justified.
std::vector<uint32_t> Pcm16Words(const std::vector<uint8_t>& data, uint16_t channels, int c) {
    std::vector<uint32_t> words;
    // Starts at the channel's first sample and steps over whole frames, so for stereo channel 1
    // the offsets are 2, 6, 10. A sample of 978, 0x03D2, becomes the word 0x03D20000. The test on
    // at + 1 stops before a sample that is cut off.
    for (size_t at = c * 2; at + 1 < data.size(); at += channels * 2) {
        uint16_t v;
        std::memcpy(&v, &data[at], 2);
        words.push_back(static_cast<uint32_t>(v) << 16);
    }
    return words;
}

std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& bytes) {
    // Up to three bytes at the end that do not fill a word are dropped. The copy takes the bytes
    // in memory order and needs no alignment of the source.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// A real store that notes the most units the feeder asked for at once, or throws from its reads.
class WatchedStore final : public IDecodedData {
public:
    explicit WatchedStore(bool throwing) : m_throwing(throwing) {}
    int Allocate(uint32_t unitBytes, uint64_t units) override {
        return m_real->Allocate(unitBytes, units);
    }
    void Release() override { m_real->Release(); }
    void Reset() override { m_real->Reset(); }
    int Write(const void* source, uint32_t units) override { return m_real->Write(source, units); }
    uint32_t Read(void* destination, uint32_t units) override {
        // Stands for an allocation failure inside a read, raised on the thread that feeds the
        // output. Allocating and writing still work, so Load can fill the store first.
        if (m_throwing)
            throw std::bad_alloc();
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends as
        // soon as the stored value is at least units. What is noted is the request and not the
        // amount returned, so a short read cannot hide a request that was too large.
        uint32_t seen = m_mostAsked.load();
        while (units > seen && !m_mostAsked.compare_exchange_weak(seen, units)) {
        }
        return m_real->Read(destination, units);
    }
    int Seek(uint64_t unitPosition) override { return m_real->Seek(unitPosition); }
    int IsWholeTrack() override { return m_real->IsWholeTrack(); }
    uint64_t GetStoredUnits() override { return m_real->GetStoredUnits(); }
    uint64_t GetCapacityUnits() override { return m_real->GetCapacityUnits(); }
    uint32_t MostAsked() const { return m_mostAsked.load(); }

private:
    const bool m_throwing;
    std::shared_ptr<IDecodedData> m_real = CreateDecodedDataStore(BUFFERING_STREAMING);
    std::atomic<uint32_t> m_mostAsked{0};
};

// Collects what the engine reports while it lives.
class ErrorLog final : public IAppErrorManager {
public:
    // Registers itself for the whole process, so one log may live at a time. Being a local of the
    // test, it is gone before TearDown runs, and the destructor takes the pointer back so that
    // reports made during TearDown do not reach a dead object.
    ErrorLog() { SetErrorManager(this); }
    ~ErrorLog() override { SetErrorManager(nullptr); }
    bool ReportError(const char16_t* text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_texts.push_back(CString(text).ToUtf8());
        return true;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_texts.size();
    }
    std::string Text(size_t i) {
        std::lock_guard<std::mutex> guard(m_lock);
        // An index past the end gives an empty string, so a check on a report that did not come
        // fails as a comparison and not as a bad access.
        return i < m_texts.size() ? m_texts[i] : std::string();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

class WaveDataPlayTest : public ::testing::Test {
protected:
    // Must run before anything else uses m_engine or m_driver. The driver is set to move only on
    // Step and to keep its output in memory, which makes the recorded stream independent of real
    // time. The factory, the module folder and the wrapper are in place before the engine is
    // built.
    void MakeDriver(AsioFileDriverOptions options, int oddChannel = -1) {
        options.pace = AsioFilePace::Step;
        options.keepInMemory = true;
        m_driver = std::make_shared<CAsioDriverFile>("Engine Test Out", options);
        // The factory captures this copy of the pointer, not the fixture, so each list it makes
        // hands out the same driver object even when the engine closes and opens the device again.
        auto driver = m_driver;
        AsioSetDriverListFactory([driver, oddChannel] {
            return std::make_unique<testing_support::SharedFileDriverList>(
                "Engine Test Out", driver, [oddChannel](std::shared_ptr<CAsioDriverFile> d) {
                    return std::make_unique<SharedDriver>(std::move(d), oddChannel);
                });
        });
        // No renderer library in the module folder: only the installed driver exists.
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(m_emptyDir.path()));
        SetAsioWrapper(std::make_shared<CAsioWrapperImpl>());
        m_slots.SetDevice(kDeviceName, 0);
        m_engine = std::make_unique<CWaveDataPlay>(m_slots);
    }
    void TearDown() override {
        // The engine may be missing here: a test can be skipped before MakeDriver, and one test
        // calls TearDown itself after each of its cases, after which the test framework calls it
        // once more. The engine ends first, because the driver list, the factory and the wrapper
        // it plays through are removed next.
        if (m_engine)
            m_engine->OnPlaybackThreadEnd();
        m_engine.reset();
        AsioSetEngineOpen(false);
        AsioExit();
        AsioReleaseDriverList();
        AsioSetDriverListFactory(nullptr);
        SetAsioWrapper(nullptr);
        fs_layer::SetModuleFolderForTests(u"");
    }
    static AsioFileDriverOptions Options(int32_t frames, int32_t channels = 2) {
        AsioFileDriverOptions o;
        o.bufferFrames = frames;
        o.channels = channels;
        return o;
    }
    // Gives 0 when the output is ready, -1 when this track cannot be played or the driver does not
    // start, which posts a track end of (1, 0), and -2 when the device cannot be opened, which
    // posts a stop. The path matters only for the error text.
    int Start(const TrackFormat& f, bool paused = false) {
        TrackInfo track;
        track.path = u"/music/track";
        return m_engine->StartOutput(&track, f.format.wBitsPerSample, paused,
                                     f.format.nSamplesPerSec);
    }
    // Steps the driver until `ends` track ends were posted, then `after` more switches.
    void StepUntilEnds(size_t ends, int after = 2, int limit = 5000) {
        int steps = 0;
        // Track ends are posted as a result of buffer switches, so the driver has to be stepped to
        // get them. The limit turns an end that does not come into a failed test instead of an
        // endless loop. A failed assertion leaves just this helper, so callers that must not go on
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        while (m_slots.TrackEndCount() < ends && steps < limit) {
            ASSERT_TRUE(m_driver->Step());
            ++steps;
        }
        ASSERT_GE(m_slots.TrackEndCount(), ends) << "no track end after " << steps << " switches";
        // The extra switches record what follows the last track, so that the stream checks also
        // see the silence behind the data.
        for (int i = 0; i < after; ++i)
            ASSERT_TRUE(m_driver->Step());
    }
    // Every start's data of one channel, one after the other.
    std::vector<uint8_t> Stream(int channelIndex) {
        // A pause and resume leave two starts in the record. Joining them makes a lost or repeated
        // half at the pause visible as a wrong word. A start without this channel adds nothing.
        std::vector<uint8_t> all;
        for (const auto& start : m_driver->Record())
            if (channelIndex < static_cast<int>(start.data.size()))
                all.insert(all.end(), start.data[channelIndex].begin(),
                           start.data[channelIndex].end());
        return all;
    }
    // Checks a 32-bit PCM channel stream: lead-in zeros, the expected words, then zeros only.
    void ExpectPcmStream(int channelIndex, uint32_t leadIn, const std::vector<uint32_t>& words) {
        // Three ranges are compared one after the other, and the last one runs to the end of the
        // recording, so stray data behind the track fails as well. The size is checked first
        // because the loops index without further tests. An empty word list leaves a check for
        // pure silence.
        const std::vector<uint32_t> got = WordsOf(Stream(channelIndex));
        ASSERT_GE(got.size(), leadIn + words.size()) << "channel " << channelIndex;
        for (uint32_t i = 0; i < leadIn; ++i)
            ASSERT_EQ(got[i], 0u) << "lead-in word " << i;
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(got[leadIn + i], words[i]) << "channel " << channelIndex << " word " << i;
        for (size_t i = leadIn + words.size(); i < got.size(); ++i)
            ASSERT_EQ(got[i], 0u) << "after the data, word " << i;
    }

    // Serves as the module folder, and tests also write their fixtures here, so nothing stored in
    // it may pass for a renderer library.
    testing_support::TempDir m_emptyDir;
    // Declared before m_engine and therefore destroyed after it, since the engine calls back into
    // the slots as long as it lives.
    FakeSlots m_slots;
    std::shared_ptr<CAsioDriverFile> m_driver;
    std::unique_ptr<CWaveDataPlay> m_engine;
};

TEST_F(WaveDataPlayTest, PcmTrackPlaysBitExactBetweenLeadInAndSilence) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto data = Pcm16(12000, 2, 1);
    m_slots.Load(0, f, data);
    // The arguments are the channels, the bytes per frame, whether the source allows several
    // instances at once, whether this is the slot after the playing one, the rate and the kind.
    // They have to match the format given to Load.
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    // Waiting here puts the whole track into the queues before the first switch asks for it.
    // Stepping earlier would let the driver race the feeder thread, and the recorded stream would
    // depend on timing.
    ASSERT_TRUE(m_slots.WaitFed(0));
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(1, /*after=*/0));
    EXPECT_EQ(m_slots.TrackEnds()[0], std::make_pair(1, 1));
    // The last data went out in the switch of its half; the end that lets the thread stop the
    // output comes only once that half has been played.
    const uint64_t lastDataSwitch = (kLeadInFrames44k + 12000 + 440) / 441;
    EXPECT_GT(m_driver->SwitchCount(), lastDataSwitch + 1);
    m_engine->StopOutput(false);
    for (int c = 0; c < 2; ++c)
        ExpectPcmStream(c, kLeadInFrames44k, Pcm16Words(data, 2, c));
}

TEST_F(WaveDataPlayTest, MonoTrackFeedsBothChannels) {
    MakeDriver(Options(512));
    const TrackFormat f = PcmFormat(1, 16, 44100);
    const auto data = Pcm16(3000, 1, 2);
    m_slots.Load(0, f, data);
    // One channel of 16 bits makes a frame of 2 bytes. Both device channels are later compared
    // with channel 0 of the data, as the track has no other.
    m_engine->PrepareOutputSlot(1, 2, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    for (int c = 0; c < 2; ++c)
        ExpectPcmStream(c, kLeadInFrames44k, Pcm16Words(data, 1, 0));
}

// Two tracks of one rate and kind join with nothing between them, wherever the join falls.
struct JoinCase {
    const char* name;
    int32_t bufferFrames;
    // The place of the join within a half follows from the lead-in plus this length, and is
    // computed for the cases below.
    uint32_t firstFrames;
    uint32_t secondFrames;
};

class WaveDataPlayJoin : public WaveDataPlayTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(WaveDataPlayJoin, SecondTrackFollowsWithoutAGap) {
    const JoinCase& p = GetParam();
    MakeDriver(Options(p.bufferFrames));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto a = Pcm16(p.firstFrames, 2, 3);
    const auto b = Pcm16(p.secondFrames, 2, 4);
    m_slots.Load(0, f, a);
    m_slots.Load(1, f, b);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    // Preparing the next slot and allowing seamless play are both needed for a join, and both come
    // before the start here, so the feeder can go straight on from slot 0 to slot 1.
    m_engine->PrepareOutputSlot(2, 4, 1, true, 44100, TrackOutputKind::Pcm);
    m_engine->SetSeamlessAllowed(true);
    ASSERT_EQ(Start(f), 0);
    // Slot 1 being fed means that both tracks are queued, because the feeder comes to it after
    // slot 0.
    ASSERT_TRUE(m_slots.WaitFed(1));
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(2));
    const auto ends = m_slots.TrackEnds();
    EXPECT_EQ(ends[0], std::make_pair(0, 1)) << "the hand-over is seamless";
    EXPECT_EQ(ends[1], std::make_pair(1, 1)) << "the second track runs out";
    EXPECT_EQ(m_engine->GetPlayingSlot(), 1);
    m_engine->StopOutput(false);
    for (int c = 0; c < 2; ++c) {
        auto words = Pcm16Words(a, 2, c);
        const auto second = Pcm16Words(b, 2, c);
        words.insert(words.end(), second.begin(), second.end());
        ExpectPcmStream(c, kLeadInFrames44k, words);
    }
}

// With a lead-in of 4410 frames, MidHalf joins after 14410 frames, 298 into a half of 441.
// AtHalfBoundary joins after 13230, exactly 30 halves. AtBlockBoundary joins after 20480, twice
// 10240, while the half of 500 is 480 frames in. In the last case the join is 146 frames into a
// half of 1024, so the second track's 300 frames begin and end inside one half.
INSTANTIATE_TEST_SUITE_P(
    Joins, WaveDataPlayJoin,
    ::testing::Values(JoinCase{"MidHalf", 441, 10000, 9000},
                      JoinCase{"AtHalfBoundary", 441, 441 * 30 - kLeadInFrames44k, 5000},
                      JoinCase{"AtBlockBoundary", 500, 10240 * 2 - kLeadInFrames44k, 5000},
                      JoinCase{"SecondShorterThanAHalf", 1024, 7000, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// Cases where the next track starts anew (with a lead-in) instead of following at once.
struct NoJoinCase {
    const char* name;
    TrackFormat first, second;
    // The rate passed to PrepareOutputSlot for the second track. For DoP it is the word rate,
    // 88200, and not the 176400 Hz at which the device runs.
    double secondRate;
    int multiInstance;
    bool allowed; // the playback thread's part of the test
    bool seek;
};

class WaveDataPlayNoJoin : public WaveDataPlayTest,
                           public ::testing::WithParamInterface<NoJoinCase> {};

TEST_P(WaveDataPlayNoJoin, FirstTrackRunsOut) {
    const NoJoinCase& p = GetParam();
    MakeDriver(Options(441));
    const TrackFormat& f = p.first;
    m_slots.Load(0, f, std::vector<uint8_t>(5000 * f.format.nBlockAlign, 0x21));
    m_slots.Load(1, p.second, std::vector<uint8_t>(5000 * p.second.format.nBlockAlign, 0x22));
    m_engine->PrepareOutputSlot(2, f.format.nBlockAlign, 1, false, f.format.nSamplesPerSec, f.kind);
    m_engine->PrepareOutputSlot(2, p.second.format.nBlockAlign, p.multiInstance, true, p.secondRate,
                                p.second.kind);
    m_engine->SetSeamlessAllowed(p.allowed);
    // Makes the start below one that follows a seek. The paused start opens the device, the stop
    // keeps it open, and the seek to 0 needs the slot's data again, since the feeder may already
    // have read it from the store.
    if (p.seek) {
        ASSERT_EQ(Start(f, /*paused=*/true), 0);
        m_engine->StopOutput(true);
        ASSERT_EQ(m_engine->SeekOutput(0), 0);
        m_slots.Load(0, f, std::vector<uint8_t>(5000 * f.format.nBlockAlign, 0x21)); // refilled
    }
    // Read after the possible paused start, which may have fed slot 0 already. Waiting for one
    // more than this count makes sure that it is the new start's feed that is seen.
    const int fed = m_slots.Fed(0);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0, fed + 1));
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(1));
    EXPECT_EQ(m_slots.TrackEnds().back(), std::make_pair(1, 1));
    // The two switches after the end must not have moved the output on to slot 1, although that
    // slot is loaded and prepared.
    EXPECT_EQ(m_engine->GetPlayingSlot(), 0);
}

// Each case gives one reason against a join. The pair (1, 1) is expected in all of them: the track
// ran out, and the playback thread has to start the next one anew.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveDataPlayNoJoin,
    ::testing::Values(NoJoinCase{"RateChange", PcmFormat(2, 16, 44100), PcmFormat(2, 16, 48000),
                                 48000, 1, true, false},
                      // 176400 Hz PCM and DoP of DSD64 share the device rate, not the kind.
                      NoJoinCase{"KindChange", PcmFormat(2, 16, 176400),
                                 DsdFormat(2, 88200, TrackOutputKind::Dop), 88200, 1, true, false},
                      NoJoinCase{"LastEntry", PcmFormat(2, 16, 44100), PcmFormat(2, 16, 44100),
                                 44100, 1, false, false},
                      NoJoinCase{"SingleInstanceSource", PcmFormat(2, 16, 44100),
                                 PcmFormat(2, 16, 44100), 44100, 0, true, false},
                      NoJoinCase{"AfterASeek", PcmFormat(2, 16, 44100), PcmFormat(2, 16, 44100),
                                 44100, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveDataPlayTest, DopStreamCarriesAlternatingMarkersThroughout) {
    MakeDriver(Options(512));
    const uint32_t wordRate = 88200; // DSD64
    const TrackFormat f = DsdFormat(2, wordRate, TrackOutputKind::Dop);
    const uint32_t words = 5000;
    std::vector<uint8_t> data(words * 8);
    // The step of 37 makes neighbouring bytes differ, so bytes that are swapped or shifted within
    // a word are noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x11 + i * 37);
    m_slots.Load(0, f, data);
    m_engine->PrepareOutputSlot(2, 8, 1, false, wordRate, TrackOutputKind::Dop);
    ASSERT_EQ(Start(f), 0);
    EXPECT_EQ(m_engine->GetDeviceSampleRate(), 176400.0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    // The lead-in lasts 8820 words, and a 32-bit word gives two DoP frames of 16 data bits each,
    // hence 17640 frames at 176400 Hz. The number is even, so the track's first frame carries the
    // same marker as frame 0.
    const uint32_t leadIn = 2 * 8820; // 0.1 s of DoP frames
    for (int c = 0; c < 2; ++c) {
        const auto got = WordsOf(Stream(c));
        ASSERT_GE(got.size(), leadIn + 2 * words);
        // The marker sits in the top byte and follows the frame number over the whole recording,
        // silence included. A receiver recognises DoP by this alternation, so a marker repeated at
        // the edge between silence and data would break the stream.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i] >> 24, (i % 2 == 0) ? 0x05u : 0xFAu) << "frame " << i;
        for (size_t i = 0; i < got.size(); ++i) {
            uint32_t payload = 0x969600; // silence before and after the track
            if (i >= leadIn && i < leadIn + 2 * words) {
                // w is the 32-bit word and h its half. The third frame after the first data frame,
                // i - leadIn = 3, has w = 1 and h = 1, so channel 1 takes bytes 8 + 4 + 2 = 14 and
                // 15. The first byte goes into the upper data bits, and the lowest byte stays 0.
                const size_t w = (i - leadIn) / 2, h = (i - leadIn) % 2;
                const uint8_t* p = &data[w * 8 + c * 4 + h * 2];
                payload = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8);
            }
            ASSERT_EQ(got[i] & 0xFFFFFF, payload) << "channel " << c << " frame " << i;
        }
    }
}

TEST_F(WaveDataPlayTest, DopTracksJoinMidHalfWithTheMarkersKeptAlternating) {
    MakeDriver(Options(512));
    const uint32_t wordRate = 88200;
    const TrackFormat f = DsdFormat(2, wordRate, TrackOutputKind::Dop);
    // After the lead-in the first track ends 90 frames into a half.
    std::vector<uint8_t> a(3001 * 8), b(2500 * 8);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(0x31 + i * 13);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(0x77 + i * 5);
    m_slots.Load(0, f, a);
    m_slots.Load(1, f, b);
    m_engine->PrepareOutputSlot(2, 8, 1, false, wordRate, TrackOutputKind::Dop);
    m_engine->PrepareOutputSlot(2, 8, 1, true, wordRate, TrackOutputKind::Dop);
    m_engine->SetSeamlessAllowed(true);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(1));
    StepUntilEnds(2);
    EXPECT_EQ(m_slots.TrackEnds()[0], std::make_pair(0, 1));
    m_engine->StopOutput(false);
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    // The two tracks are compared as one run of words, so a gap, a new lead-in or a lost word at
    // the join shifts the rest of the comparison and fails it.
    const size_t words = both.size() / 8;
    const uint32_t leadIn = 2 * 8820;
    for (int c = 0; c < 2; ++c) {
        const auto got = WordsOf(Stream(c));
        ASSERT_GE(got.size(), leadIn + 2 * words);
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i] >> 24, (i % 2 == 0) ? 0x05u : 0xFAu) << "frame " << i;
            uint32_t payload = 0x969600;
            if (i >= leadIn && i < leadIn + 2 * words) {
                const size_t w = (i - leadIn) / 2, h = (i - leadIn) % 2;
                const uint8_t* p = &both[w * 8 + c * 4 + h * 2];
                payload = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8);
            }
            ASSERT_EQ(got[i] & 0xFFFFFF, payload) << "channel " << c << " frame " << i;
        }
    }
}

TEST_F(WaveDataPlayTest, NativeDsdWordsReachTheDeviceUnchanged) {
    AsioFileDriverOptions o = Options(2048);
    o.dsd = true;
    o.dsdSampleType = ASIOSTDSDInt8MSB1;
    MakeDriver(o);
    // Comes after MakeDriver, which sets decode mode 0. The driver option and this mode are both
    // needed for the device to take the native bit stream.
    m_slots.SetDevice(kDeviceName, 1);
    const uint32_t wordRate = 88200;
    const TrackFormat f = DsdFormat(2, wordRate, TrackOutputKind::DsdNative);
    const uint32_t words = 3000;
    std::vector<uint8_t> data(words * 8);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x01 + i * 29);
    m_slots.Load(0, f, data);
    m_engine->PrepareOutputSlot(2, 8, 1, false, wordRate, TrackOutputKind::DsdNative);
    ASSERT_EQ(Start(f), 0);
    EXPECT_EQ(m_engine->GetDeviceSampleRate(), 2822400.0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    const auto record = m_driver->Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().ioFormat, kASIODSDFormat);
    // At one bit per sample, 8820 words of 4 bytes are 282240 bits, a tenth of the 2822400 per
    // second. The stream is compared in bytes here, because a driver byte holds eight samples of
    // one channel.
    const size_t leadIn = 8820 * 4; // bytes of 0.1 s
    for (int c = 0; c < 2; ++c) {
        const auto got = Stream(c);
        ASSERT_GE(got.size(), leadIn + words * 4);
        for (size_t i = 0; i < got.size(); ++i) {
            uint8_t expected = 0x96;
            if (i >= leadIn && i < leadIn + words * 4) {
                // w is the word and b the byte inside it, both for one channel. With i - leadIn =
                // 6, w is 1 and b is 2, so channel 1 expects data byte 8 + 4 + 2 = 14. The byte
                // order within the word must stay as it was stored.
                const size_t w = (i - leadIn) / 4, b = (i - leadIn) % 4;
                expected = data[w * 8 + c * 4 + b];
            }
            ASSERT_EQ(got[i], expected) << "channel " << c << " byte " << i;
        }
    }
}

TEST_F(WaveDataPlayTest, ChannelWithoutConverterPlaysSilenceAndDoesNotStall) {
    MakeDriver(Options(441), /*oddChannel=*/1);
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto data = Pcm16(6000, 2, 7);
    m_slots.Load(0, f, data);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    // Blocks queued for channel 1 would stay there, as nothing takes them out, and a feeder that
    // waits for its queues to drain could then stop for good. The track end reached above shows
    // that channel 0 alone carries the output on.
    EXPECT_EQ(m_engine->QueuedBlocks(0, 1), 0u) << "no blocks for a channel nothing drains";
    m_engine->StopOutput(false);
    ExpectPcmStream(0, kLeadInFrames44k, Pcm16Words(data, 2, 0));
}

TEST_F(WaveDataPlayTest, PauseAndResumeLoseNothing) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto data = Pcm16(20000, 2, 8);
    m_slots.Load(0, f, data);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    // Fifteen switches cover 6615 frames: the lead-in of 4410 and the first 2205 frames of the
    // track. The pause therefore falls among real data, where a lost or repeated half can be seen.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(m_driver->Step());
    // The toggle answers with the new state: 2 for paused, 1 for running again. An answer of 0,
    // seen where the device has gone, means that the resume failed.
    EXPECT_EQ(m_engine->TogglePauseOutput(), 2);
    EXPECT_FALSE(m_engine->IsOutputRunning());
    EXPECT_EQ(m_engine->TogglePauseOutput(), 1);
    EXPECT_EQ(m_engine->Watchdog(), CWaveDataPlay::kWatchdogStart);
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    // The driver was stopped and started once more, so there are two records. The stream check
    // below joins them and allows no second lead-in after the resume.
    EXPECT_EQ(m_driver->Record().size(), 2u);
    for (int c = 0; c < 2; ++c)
        ExpectPcmStream(c, kLeadInFrames44k, Pcm16Words(data, 2, c));
}

// A feeder that had nothing to queue when the output paused (the decoder behind) sleeps through
// the pause; the resume wakes it, and what was decoded meanwhile plays whole.
TEST_F(WaveDataPlayTest, ResumeWakesAFeederThatRanDryBeforeThePause) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto data = Pcm16(12000, 2, 11);
    const std::vector<uint8_t> first(data.begin(), data.begin() + 3000 * 4);
    const std::vector<uint8_t> rest(data.begin() + 3000 * 4, data.end());
    // The first 3000 frames are stored and the state is 1, so the feeder runs dry and keeps
    // polling. The room for 12000 takes the other 9000 frames later.
    m_slots.LoadPartial(0, f, first, 12000);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitStateAsks(0, 3)) << "the feeder waits for more data";
    ASSERT_EQ(m_engine->TogglePauseOutput(), 2);
    // The rest may be added only after the feeder has looked once while paused. Added sooner, it
    // could be queued before the feeder goes to sleep, and the resume would have nothing to wake.
    ASSERT_TRUE(m_slots.WaitStateAsks(0, 1)) << "the feeder has looked once more, paused";
    m_slots.Finish(0, rest);
    ASSERT_EQ(m_engine->TogglePauseOutput(), 1);
    ASSERT_TRUE(m_slots.WaitFed(0)) << "the resumed feeder queues the rest";
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(1));
    m_engine->StopOutput(false);
    for (int c = 0; c < 2; ++c)
        ExpectPcmStream(c, kLeadInFrames44k, Pcm16Words(data, 2, c));
}

TEST_F(WaveDataPlayTest, SeekRestartsAtTheNewPositionWithALeadIn) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto data = Pcm16(50000, 2, 9);
    m_slots.Load(0, f, data);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    // Five switches give 2205 frames, half of the lead-in, so the seek arrives before any of the
    // track has been heard.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_driver->Step());
    // The playback thread's seek: stop keeping the device, move, refill, start again.
    m_engine->StopOutput(true);
    // The position is in seconds, so 1 becomes 44100 played samples at this rate. The count is set
    // by the seek itself, before any new data plays.
    ASSERT_EQ(m_engine->SeekOutput(1), 0);
    EXPECT_EQ(m_engine->GetSamplesPlayed(), 44100u);
    // The store must be refilled from the new position: 44100 frames of 4 bytes are skipped, and
    // 5900 of the 50000 frames remain.
    const std::vector<uint8_t> rest(data.begin() + 44100 * 4, data.end());
    m_slots.Load(0, f, rest);
    const int fed = m_slots.Fed(0);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0, fed + 1));
    StepUntilEnds(1);
    EXPECT_GT(m_engine->GetSamplesPlayed(), 44100u);
    m_engine->StopOutput(false);
    const auto record = m_driver->Record();
    ASSERT_EQ(record.size(), 2u);
    // The second record belongs to the start after the seek. It is checked alone, because the
    // first one holds just the cut-off start of the old playback.
    const auto got = WordsOf(record[1].data[0]);
    const auto words = Pcm16Words(rest, 2, 0);
    ASSERT_GE(got.size(), kLeadInFrames44k + words.size());
    for (uint32_t i = 0; i < kLeadInFrames44k; ++i)
        ASSERT_EQ(got[i], 0u);
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(got[kLeadInFrames44k + i], words[i]) << "word " << i;
}

TEST_F(WaveDataPlayTest, StalledDriverGivesExactlyOneStop) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    m_slots.Load(0, f, Pcm16(44100, 2, 10));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    m_driver->Stall();
    // No switch comes from a stalled driver, so the stop can come only from the engine's own
    // watching of the output. The test sends no timer ticks before this point.
    ASSERT_TRUE(m_slots.WaitStops(1));
    // Ticks after the stop find the watchdog at 0.
    for (uint32_t t = 1; t <= 20; ++t)
        m_engine->OutputTimerProc(1000000 + t * 50);
    // The result of -1 shows that a watchdog that has run out is not counted down to a second
    // expiry. Together with the extra ticks this guards the single stop checked at the end.
    EXPECT_EQ(m_engine->DecrementWatchdog(), -1);
    m_engine->StopOutput(false);
    EXPECT_EQ(m_slots.Stops(), 1);
}

// A paused start: everything is ready, but the driver is not started, the output does not
// count as running and no watchdog runs until the resume.
TEST_F(WaveDataPlayTest, DeviceProbeAnswersForTheOpenDeviceWithoutClosingIt) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    m_slots.Load(0, f, Pcm16(30000, 2, 11));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    // The paused start opens the device and stops short of starting the driver, so the probes
    // below meet an open device. Closing it for a probe would make the later resume fail.
    ASSERT_EQ(Start(f, /*paused=*/true), 0);
    EXPECT_FALSE(m_engine->IsOutputRunning());
    EXPECT_EQ(m_engine->Watchdog(), 0);
    EXPECT_TRUE(m_driver->Record().empty()) << "the driver was started";
    EXPECT_TRUE(m_engine->IsDeviceUsable(kDeviceName));
    EXPECT_TRUE(m_engine->CheckOutputDevice());
    EXPECT_TRUE(m_engine->IsDeviceOpen());
    // An empty name and an unknown one are refused even though a device is open, so the answer
    // depends on the name asked for and not just on the open state.
    EXPECT_FALSE(m_engine->IsDeviceUsable(u""));
    EXPECT_FALSE(m_engine->IsDeviceUsable(u"No Such Device"));
    EXPECT_TRUE(m_engine->IsDeviceOpen());
    EXPECT_EQ(m_engine->TogglePauseOutput(), 1);
    EXPECT_TRUE(m_engine->IsOutputRunning());
    EXPECT_EQ(m_engine->Watchdog(), CWaveDataPlay::kWatchdogStart);
    EXPECT_TRUE(m_driver->Step());
    EXPECT_EQ(m_driver->Record().size(), 1u);
    EXPECT_EQ(m_slots.Stops(), 0);
}

// The paused output's device goes (the driver's folder is taken away): the probe asks the open
// driver instead of trusting the open state, and the resume does not pretend to play.
TEST_F(WaveDataPlayTest, PausedDeviceThatHasGoneIsNoticedAndDoesNotResume) {
    testing_support::TempDir records;
    AsioFileDriverOptions o = Options(441);
    o.folder = records.path() + "/out";
    MakeDriver(o);
    ErrorLog errors;
    const TrackFormat f = PcmFormat(2, 16, 44100);
    m_slots.Load(0, f, Pcm16(30000, 2, 18));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_driver->Step());
    ASSERT_EQ(m_engine->TogglePauseOutput(), 2);
    EXPECT_TRUE(m_engine->IsDeviceUsable(kDeviceName));
    // Moving the folder away is not enough, since the driver could create it again. The plain file
    // written next takes the name, so the attempt must fail.
    std::filesystem::rename(o.folder, records.path() + "/taken");
    records.Write("out", "not a folder"); // the driver cannot make its folder again
    EXPECT_FALSE(m_engine->IsDeviceUsable(kDeviceName));
    EXPECT_FALSE(IsDeviceUsable(kDeviceName)) << "the player's own query";
    EXPECT_TRUE(m_engine->IsDeviceOpen()) << "the probe closed the engine's device";
    // The failed resume reports one error and returns 0. It posts no stop, because the caller that
    // pressed the button gets the answer directly and has to stop the output itself.
    EXPECT_EQ(m_engine->TogglePauseOutput(), 0);
    EXPECT_FALSE(m_engine->IsOutputRunning());
    EXPECT_EQ(errors.Count(), 1u);
    EXPECT_EQ(m_slots.Stops(), 0) << "the caller stops; nothing is posted";
}

// Native DSD on a driver that offers PCM only: the track cannot be played; it is not sent as
// PCM samples at the DSD bit rate.
TEST_F(WaveDataPlayTest, NativeDsdOnAPcmOnlyDriverIsRefusedOnce) {
    AsioFileDriverOptions o = Options(441);
    o.dsd = false;
    MakeDriver(o);
    m_slots.SetDevice(kDeviceName, 1);
    ErrorLog errors;
    const TrackFormat f = DsdFormat(2, 88200, TrackOutputKind::DsdNative);
    m_slots.Load(0, f, std::vector<uint8_t>(8 * 8820, 0x69));
    m_engine->PrepareOutputSlot(2, 8, 1, false, 88200, TrackOutputKind::DsdNative);
    EXPECT_EQ(Start(f), -1);
    EXPECT_EQ(m_slots.TrackEnds(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(m_slots.Stops(), 0);
    EXPECT_TRUE(m_driver->Record().empty()) << "the driver was started";
    ASSERT_EQ(errors.Count(), 1u);
    // The text names the track with the DSD bit rate, 88200 * 32 = 2822400, and not with the word
    // rate that the format holds.
    EXPECT_EQ(errors.Text(0), GetNotPlayableText(u"/music/track", true, 2822400).ToUtf8());
    // A pause pressed before the track end is handled finds no output: nothing happens.
    EXPECT_EQ(m_engine->TogglePauseOutput(), 2);
    // Still one message: the toggle that found no output must not report the refused track a
    // second time.
    EXPECT_EQ(errors.Count(), 1u);
    // A PCM track after it plays on the same driver.
    const TrackFormat pcm = PcmFormat(2, 16, 44100);
    // The refusal belongs to the track and not to the device, so the same engine and driver have
    // to take a PCM track straight afterwards, in PCM format and at its own rate.
    m_slots.Load(0, pcm, Pcm16(2000, 2, 19));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(pcm), 0);
    ASSERT_TRUE(m_driver->Step());
    ASSERT_EQ(m_driver->Record().size(), 1u);
    EXPECT_EQ(m_driver->Record()[0].ioFormat, kASIOPCMFormat);
    EXPECT_EQ(m_driver->Record()[0].rate, 44100.0);
}

TEST_F(WaveDataPlayTest, UnplayableTracksPostATrackEnd) {
    MakeDriver(Options(441));
    // Four bits per sample on two channels give a block of 2 * 4 / 8 = 1 byte, so the 400 bytes
    // load as 400 units. The format is consistent in itself and is refused for its sample size.
    const TrackFormat f = PcmFormat(2, 4, 44100);
    m_slots.Load(0, f, std::vector<uint8_t>(400, 1));
    m_engine->PrepareOutputSlot(2, 1, 1, false, 44100, TrackOutputKind::Pcm);
    EXPECT_EQ(Start(f), -1);
    EXPECT_EQ(m_slots.TrackEnds(), (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(WaveDataPlayTest, MissingDeviceStops) {
    MakeDriver(Options(441));
    m_slots.SetDevice(u"No Such Device", 0);
    const TrackFormat f = PcmFormat(2, 16, 44100);
    m_slots.Load(0, f, Pcm16(100, 2, 12));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    // The result -2 goes with a stop instead of a track end. With a track end the playback thread
    // would move on to the next track, which would find the device missing as well.
    EXPECT_EQ(Start(f), -2);
    EXPECT_EQ(m_slots.Stops(), 1);
    EXPECT_TRUE(m_slots.TrackEnds().empty());
}

// A device that cannot be opened is reported in the driver's words, naming the device and
// the reason; only a device that is not there at all reads as none selected.
TEST_F(WaveDataPlayTest, ADeviceThatCannotOpenSaysWhy) {
    struct Sink final : IAppErrorManager {
        std::vector<std::string> texts;
        bool ReportError(const char16_t* text) override {
            texts.push_back(CString(text).ToUtf8());
            return true;
        }
    };
    // A plain file used as a parent folder: a folder below it cannot be created, whoever runs the
    // test.
    const std::string blocker = m_emptyDir.Write("not-a-folder", std::string_view("x"));
    struct Case {
        const char* name;
        std::string folder;
        bool failInit;
        const char16_t* device;
        std::vector<std::string> said; // each is in the one text reported
    };
    const Case cases[] = {
        {"folder under a file",
         blocker + "/out",
         false,
         kDeviceName,
         {"Engine Test Out", "cannot write to the output folder (Not a directory): ",
          (blocker + "/out").substr(0, 20)}},
        {"device that refuses to open", "", true, kDeviceName, {"Engine Test Out", "failinit"}},
        {"no such device", "", false, u"No Such Device", {"No output device has been selected."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsioFileDriverOptions o = Options(441);
        o.folder = c.folder;
        o.failInit = c.failInit;
        MakeDriver(o);
        m_slots.SetDevice(c.device, 0);
        Sink sink;
        SetErrorManager(&sink);
        const TrackFormat f = PcmFormat(2, 16, 44100);
        m_slots.Load(0, f, Pcm16(100, 2, 12));
        m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
        EXPECT_EQ(Start(f), -2);
        // The sink is taken out before the first assertion that can leave the test, so an early
        // return does not leave the error manager pointing at a destroyed local.
        SetErrorManager(nullptr);
        ASSERT_EQ(sink.texts.size(), 1u);
        for (const std::string& part : c.said)
            EXPECT_NE(sink.texts[0].find(part), std::string::npos) << sink.texts[0];
        // Each case needs its own driver options, and so its own driver and engine. TearDown
        // removes the old ones completely, and the next turn builds them again with MakeDriver.
        TearDown();
    }
}

TEST_F(WaveDataPlayTest, FlushOfTheNextSlotKeepsFeedingThePlayingTrack) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto data = Pcm16(30000, 2, 13);
    const std::vector<uint8_t> head(data.begin(), data.begin() + 10000 * 4);
    const std::vector<uint8_t> tail(data.begin() + 10000 * 4, data.end());
    m_slots.LoadPartial(0, f, head, 30001);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    // The feeder waits for more of the playing track when the next slot is flushed.
    ASSERT_TRUE(m_slots.WaitStateAsks(0, 2));
    // Slot 1 was not loaded, so this flush has nothing to discard. What matters is that it does
    // not pull the feeder away from slot 0; the two further polls awaited next show that it still
    // looks there.
    m_engine->RequestSlotFlush(1);
    ASSERT_TRUE(m_slots.WaitStateAsks(0, 2));
    // The remaining 20000 frames come after the flush. If the feeder had left slot 0, WaitFed
    // would time out, or the stream would break off after the first 10000 frames.
    m_slots.Finish(0, tail);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    for (int c = 0; c < 2; ++c)
        ExpectPcmStream(c, kLeadInFrames44k, Pcm16Words(data, 2, c));
}

// The playlist changes after the feeder has queued all of the next track and moved on: the
// next slot is fed again with its new track, which follows the playing one without a gap.
TEST_F(WaveDataPlayTest, FlushOfAFullyQueuedNextSlotFeedsItsNewTrack) {
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto a = Pcm16(30000, 2, 15), b = Pcm16(8000, 2, 16), c = Pcm16(9000, 2, 17);
    m_slots.Load(0, f, a);
    m_slots.Load(1, f, b);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    m_engine->PrepareOutputSlot(2, 4, 1, true, 44100, TrackOutputKind::Pcm);
    m_engine->SetSeamlessAllowed(true);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(1)); // all of b is queued; the feeder waits on slot 0
    // The playback thread's part: b's data discarded, c loaded and prepared in its place.
    m_engine->RequestSlotFlush(1);
    // The load comes after the flush and fills the same slot with c. The expected stream is a
    // followed by c, so a single frame left over from b fails the check.
    m_slots.Load(1, f, c);
    m_engine->PrepareOutputSlot(2, 4, 1, true, 44100, TrackOutputKind::Pcm);
    // The count must reach 2, one feed for b and one for c. Waiting for 1 would pass at once on
    // the feed of b.
    ASSERT_TRUE(m_slots.WaitFed(1, 2)) << "the new track was never queued";
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(2));
    EXPECT_EQ(m_slots.TrackEnds()[0], std::make_pair(0, 1));
    m_engine->StopOutput(false);
    for (int ch = 0; ch < 2; ++ch) {
        auto words = Pcm16Words(a, 2, ch);
        const auto next = Pcm16Words(c, 2, ch);
        words.insert(words.end(), next.begin(), next.end());
        ExpectPcmStream(ch, kLeadInFrames44k, words);
    }
}

// The playback thread holds the next slot while it loads it again: the output never goes on
// into a held slot, goes on once it is prepared again, and never lets the slot it plays be held.
struct HoldCase {
    const char* name;
    bool hold;
    bool prepareAgain;
    bool joins;
};

class WaveDataPlayHold : public WaveDataPlayTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(WaveDataPlayHold, HeldNextSlotIsNotJoinedUntilPreparedAgain) {
    const HoldCase& c = GetParam();
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    const auto a = Pcm16(6000, 2, 21), b = Pcm16(5000, 2, 22);
    m_slots.Load(0, f, a);
    m_slots.Load(1, f, b);
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    m_engine->PrepareOutputSlot(2, 4, 1, true, 44100, TrackOutputKind::Pcm);
    m_engine->SetSeamlessAllowed(true);
    // The output has not been started yet, but slot 0 already counts as the playing one, so it
    // cannot be held.
    EXPECT_FALSE(m_engine->HoldNextSlot(0)) << "the playing slot";
    if (c.hold) {
        EXPECT_TRUE(m_engine->HoldNextSlot(1));
    }
    // Preparing the slot again is what releases the hold; there is no separate call for it in this
    // test.
    if (c.prepareAgain)
        m_engine->PrepareOutputSlot(2, 4, 1, true, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    // The feeder queues slot 1 even when it is held. A hold keeps the output from going on into
    // the slot, not the feeder from filling it.
    ASSERT_TRUE(m_slots.WaitFed(1));
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(1));
    // Held, the first track ends with (1, 1) and slot 0 stays the playing one. Prepared again, it
    // ends with (0, 1) and slot 1 plays, and after that slot 1 in turn can no longer be held.
    EXPECT_EQ(m_slots.TrackEnds()[0], std::make_pair(c.joins ? 0 : 1, 1));
    EXPECT_EQ(m_engine->GetPlayingSlot(), c.joins ? 1 : 0);
    if (c.joins) {
        EXPECT_FALSE(m_engine->HoldNextSlot(1)) << "joined: slot 1 plays";
        ASSERT_NO_FATAL_FAILURE(StepUntilEnds(2));
    }
    m_engine->StopOutput(false);
    for (int ch = 0; ch < 2; ++ch) {
        auto words = Pcm16Words(a, 2, ch);
        // For a held slot the expected words are those of the first track alone, so what the
        // feeder had queued from b must not reach the driver.
        if (c.joins) {
            const auto next = Pcm16Words(b, 2, ch);
            words.insert(words.end(), next.begin(), next.end());
        }
        ExpectPcmStream(ch, kLeadInFrames44k, words);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveDataPlayHold,
                         ::testing::Values(HoldCase{"Held", true, false, false},
                                           HoldCase{"HeldThenPreparedAgain", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A header may declare any rate and the file driver takes any: the feeder still reads its store
// in bounded pieces (not a second of 20 MHz frames, 80 MB, at once), and the track plays whole.
TEST_F(WaveDataPlayTest, AHugeRateIsFedInBoundedPieces) {
    AsioFileDriverOptions o = Options(65536);
    MakeDriver(o);
    constexpr uint32_t kRate = 20000000;
    const TrackFormat f = PcmFormat(2, 16, kRate);
    auto store = std::make_shared<WatchedStore>(false);
    // Has to come before Load, which allocates and fills whatever store the slot has at that
    // moment.
    m_slots.SetStore(0, store);
    const auto data = Pcm16(600000, 2, 21);
    m_slots.Load(0, f, data);
    m_engine->PrepareOutputSlot(2, 4, 1, false, kRate, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    EXPECT_GT(store->MostAsked(), 0u);
    // The limit is 1 MiB, or 262144 frames of 4 bytes, so the 600000 frames need at least three
    // reads. Multiplying by 4ull keeps the product in 64 bits, where a very large request could
    // not wrap round to a small one.
    EXPECT_LE(store->MostAsked() * 4ull, 1ull << 20) << "units asked at once";
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    // A tenth of a second at this rate is 2000000 frames of lead-in. With the track that is
    // 2600000 frames, or 40 switches of 65536, far below the step limit.
    ExpectPcmStream(0, kRate / 10, Pcm16Words(data, 2, 0));
}

// A store read that throws ends the feeder, not the process: one stop, with the memory text.
TEST_F(WaveDataPlayTest, AFeederThatRunsOutOfMemoryAsksForOneStop) {
    MakeDriver(Options(441));
    ErrorLog errors;
    const TrackFormat f = PcmFormat(2, 16, 44100);
    m_slots.SetStore(0, std::make_shared<WatchedStore>(true));
    m_slots.Load(0, f, Pcm16(4410, 2, 22));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    // The result is left open: the reads fail on the feeder's thread, and the stop posted for that
    // is what the test waits for.
    Start(f);
    ASSERT_TRUE(m_slots.WaitStops(1));
    m_engine->StopOutput(false);
    EXPECT_EQ(m_slots.Stops(), 1);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Text(0), "Not enough memory");
}

TEST_F(WaveDataPlayTest, DriverThatDoesNotStartEndsTheTrackAndTheFeeder) {
    AsioFileDriverOptions o = Options(441);
    o.failStarts = -1;
    MakeDriver(o);
    const TrackFormat f = PcmFormat(2, 16, 44100);
    m_slots.Load(0, f, Pcm16(5000, 2, 14));
    m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
    // A driver that refuses to start ends the track with -1 and not with the -2 of a device that
    // cannot be opened. By then the feeder may already have queued blocks, which is why the queue
    // is checked for being empty afterwards.
    EXPECT_EQ(Start(f), -1);
    EXPECT_EQ(m_slots.TrackEnds(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_FALSE(m_engine->IsOutputRunning());
    EXPECT_EQ(m_engine->QueuedBlocks(0, 0), 0u) << "the feeder was stopped and its data freed";
}

// WAV files decoded by the real source play as the output words of their samples.
struct WavCase {
    const char* name;
    uint16_t bits;
    uint16_t channels;
    bool isFloat;
};

class WaveDataPlayWav : public WaveDataPlayTest, public ::testing::WithParamInterface<WavCase> {};

TEST_P(WaveDataPlayWav, FilePlaysAsItsOutputWords) {
    const WavCase& p = GetParam();
    MakeDriver(Options(441));
    fixtures::WavSpec spec;
    // The sample rate stays at the fixture's default, which the rest of the test takes to be 44100
    // for the slot and for the lead-in.
    spec.formatTag = p.isFloat ? 3 : 1;
    spec.channels = p.channels;
    spec.bitsPerSample = p.bits;
    const uint32_t frames = 9000;
    const uint32_t align = p.channels * p.bits / 8;
    auto pcm = fixtures::PatternPcm(frames * align, 5);
    // Arbitrary pattern bytes read as floats could be huge or not numbers at all, so float cases
    // get a ramp instead: i = 0 gives -1.0, i = 1000 gives 0.0 and i = 2000 gives 1.0. For integer
    // files the loop does not run and the pattern stays.
    for (uint32_t i = 0; p.isFloat && i < frames * p.channels; ++i) { // within [-1, 1]
        const float v = static_cast<float>(static_cast<int>(i % 2001) - 1000) / 1000.0f;
        std::memcpy(&pcm[i * 4], &v, 4);
    }
    const std::string path = m_emptyDir.Write("track.wav", fixtures::MakeWav(spec, pcm));

    CMusicDataAnalyze holder;
    AnalyzeOpenParams params;
    params.sourceType = 2;
    params.path = CString::FromNativePath(path);
    ASSERT_EQ(holder.Open(params), 0);
    TrackFormat f;
    ASSERT_EQ(holder.GetTrackFormat(&f), 0);
    std::vector<uint8_t> decoded;
    void* block = nullptr;
    ReadState state;
    // A result other than 0 ends the reading, whether at the end or on an error; the comparison
    // with pcm afterwards catches a track that broke off. Each block belongs to the holder and
    // goes back through FreeBuffer once its bytes are copied.
    while (holder.Read(&block, &state) == 0) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        decoded.insert(decoded.end(), bytes, bytes + state.bytes);
        holder.FreeBuffer(block);
    }
    ASSERT_EQ(decoded, pcm);

    m_slots.Load(0, f, decoded);
    m_engine->PrepareOutputSlot(p.channels, align, 1, false, 44100, TrackOutputKind::Pcm);
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    SampleCursor cursor;
    // The cursor only points into pcm, which must therefore live and stay unchanged until the last
    // word has been fetched.
    cursor.data = pcm.data();
    cursor.frameCount = frames;
    cursor.format = f.format;
    for (int c = 0; c < 2; ++c) {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < frames; ++i) {
            cursor.frameIndex = i;
            // The expected words come from the program's own conversion, so this compares the
            // engine's stream with that function. The check below ties the function to an
            // independent calculation for one format.
            words.push_back(FetchSample32(static_cast<uint32_t>(c), cursor));
        }
        if (!p.isFloat && p.bits == 16 && p.channels == 2) { // the rule spelled out once
            ASSERT_EQ(words, Pcm16Words(pcm, 2, c));
        }
        ExpectPcmStream(c, kLeadInFrames44k, words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveDataPlayWav,
    ::testing::Values(WavCase{"Pcm16Stereo", 16, 2, false}, WavCase{"Pcm16Mono", 16, 1, false},
                      WavCase{"Pcm24Stereo", 24, 2, false}, WavCase{"Pcm32Stereo", 32, 2, false},
                      WavCase{"Float32Stereo", 32, 2, true}, WavCase{"Pcm8Mono", 8, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Files decoded by the real plug-ins: each module is copied into a folder of its own and loaded
// by the host; the track is read through its holder over the track's range, as a decode worker
// reads it, and loaded into slot 0.
class WaveDataPlayPlugin : public WaveDataPlayTest {
protected:
    // False when the module was not built or does not load.
    bool LoadPlugin(const std::string& module) {
        const std::string plugin = std::string(VELMORA_PLUGIN_DIR) + "/" + module;
        if (!std::filesystem::exists(plugin))
            return false;
        // The host gets a folder with this one module in it, so the file can be opened by no other
        // decoder. copy_file fails if the target exists, so this may be called once per test for a
        // module.
        std::filesystem::create_directories(m_emptyDir.path() + "/Plugin");
        std::filesystem::copy_file(plugin, m_emptyDir.path() + "/Plugin/" + module);
        m_host =
            std::make_unique<CPluginCtrl>(CString::FromNativePath(m_emptyDir.path() + "/Plugin"));
        return m_host->LoadPlugins() == 0;
    }
    // Decodes the whole file into slot 0 and prepares the slot as the playback thread does.
    void LoadSlot0(const std::string& path, int decodeMode, TrackFormat* f) {
        // Needs MakeDriver and a successful LoadPlugin first, because it uses both the engine and
        // the host. The holder is a local and is gone on return, so playback runs from the copied
        // data and not from the plug-in. Its assertions leave just this helper, so callers wrap
        // the call.
        CMusicDataAnalyze holder;
        AnalyzeOpenParams params;
        params.pluginHost = m_host.get();
        params.sourceType = SOURCE_PLUGIN;
        params.path = CString::FromNativePath(path);
        params.decodeMode = decodeMode;
        ASSERT_EQ(holder.Open(params), 0);
        const TrackInfo t = holder.GetTrack();
        // The range is set before the first read, from the start and end that the holder itself
        // reports for the track.
        ASSERT_EQ(holder.SetRange(t.startFrame, t.endFrame, 0), 0);
        ASSERT_EQ(holder.GetTrackFormat(f), 0);
        std::vector<uint8_t> decoded;
        void* block = nullptr;
        ReadState state;
        while (holder.Read(&block, &state) == 0) {
            const auto* bytes = static_cast<const uint8_t*>(block);
            decoded.insert(decoded.end(), bytes, bytes + state.bytes);
            holder.FreeBuffer(block);
        }
        // Kept so that a test can compare the decode with its source. A wrong decoder is then told
        // apart from a wrong output.
        m_decoded = decoded;
        m_slots.Load(0, *f, decoded);
        m_engine->PrepareOutputSlot(f->format.nChannels, f->format.nBlockAlign,
                                    holder.IsMultiInstance(), false, f->format.nSamplesPerSec,
                                    f->kind);
    }

    std::unique_ptr<CPluginCtrl> m_host;
    std::vector<uint8_t> m_decoded;
};

// A FLAC or ALAC file plays as its source PCM's output words, left-justified.
struct PcmCodecCase {
    const char* name;
    const char* module;
    const char* tool;
    // Encodes 16- or 24-bit stereo PCM into a file of the codec in dir; its path, "" on failure.
    std::string (*encode)(const testing_support::TempDir& dir, const fixtures::Bytes& pcm,
                          uint32_t rate, uint16_t bits);
    uint32_t rate;
    uint16_t bits;
    uint32_t frames; // not a whole number of the codec's frames, so the short last one plays
};

std::string EncodeFlac(const testing_support::TempDir& dir, const fixtures::Bytes& pcm,
                       uint32_t rate, uint16_t bits) {
    fixtures::WavSpec spec;
    spec.sampleRate = rate;
    spec.bitsPerSample = bits;
    spec.extensible = bits > 16; // as flac wants a WAV of more than 16 bits
    const std::string wav = dir.Write("src.wav", fixtures::MakeWav(spec, pcm));
    const std::string out = dir.path() + "/track.flac";
    // The quotes keep a path with spaces in one piece. An empty result stands for a failed
    // encoder, which the test turns into a failure before anything is decoded.
    return testing_support::RunCommand("flac -s -o '" + out + "' '" + wav + "'") ? out : "";
}

// The ALAC plug-in tests' own way: ffmpeg's encoder from a WAV of ours.
std::string EncodeAlac(const testing_support::TempDir& dir, const fixtures::Bytes& pcm,
                       uint32_t rate, uint16_t bits) {
    return alactest::EncodeM4a(dir, "track", pcm, 2, rate, bits, "");
}

class WaveDataPlayPcmCodec : public WaveDataPlayPlugin,
                             public ::testing::WithParamInterface<PcmCodecCase> {};

TEST_P(WaveDataPlayPcmCodec, FilePlaysAsItsSourcePcm) {
    const PcmCodecCase& p = GetParam();
    // The tool is looked for before the driver and engine are made, so a skipped test reaches
    // TearDown without an engine.
    if (!testing_support::HaveProgram(p.tool))
        SKIP_WITHOUT_TOOL(p.tool << " makes the fixture");
    // One half is a hundredth of a second: 960 frames at 96000 Hz and 441 at 44100 Hz.
    MakeDriver(Options(static_cast<int32_t>(p.rate / 100)));
    if (!LoadPlugin(p.module))
        SKIP_WITHOUT_SETUP("needs the built " << p.module);
    const uint32_t bytes = p.bits / 8;
    const auto pcm = alactest::MakePcm(p.frames, 2, p.bits, alactest::Signal::Music, p.rate);
    const std::string file = p.encode(m_emptyDir, pcm, p.rate, p.bits);
    ASSERT_FALSE(file.empty()) << p.tool << " failed";
    TrackFormat f;
    ASSERT_NO_FATAL_FAILURE(LoadSlot0(file, 0, &f));
    ASSERT_EQ(f.format.wBitsPerSample, p.bits);
    ASSERT_EQ(f.format.nSamplesPerSec, p.rate);
    ASSERT_EQ(m_decoded, pcm) << "the plug-in's decode";
    ASSERT_EQ(Start(f), 0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    ASSERT_NO_FATAL_FAILURE(StepUntilEnds(1));
    m_engine->StopOutput(false);
    for (int c = 0; c < 2; ++c) {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < p.frames; ++i) {
            uint32_t w = 0;
            for (uint32_t b = 0; b < bytes; ++b)
                w |= uint32_t(pcm[(i * 2 + c) * bytes + b]) << (32 - 8 * bytes + 8 * b);
            words.push_back(w);
        }
        ExpectPcmStream(c, p.rate / 10, words);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WaveDataPlayPcmCodec,
                         ::testing::Values(PcmCodecCase{"Flac24Bit96k", "FlacDec.ppi", "flac",
                                                        EncodeFlac, 96000, 24, 20000},
                                           PcmCodecCase{"Alac16Bit44k", "AlacDec.ppi", "ffmpeg",
                                                        EncodeAlac, 44100, 16, 20000},
                                           PcmCodecCase{"Alac24Bit96k", "AlacDec.ppi", "ffmpeg",
                                                        EncodeAlac, 96000, 24, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A DSF or DSDIFF file: native DSD gives the stream's bytes unchanged, DoP carries them two
// bytes a frame behind alternating markers.
struct DsdFileCase {
    const char* name;
    const char* module;
    dsdfix::Bytes (*write)(const dsdfix::DsdStream& stream);
    const char* extension;
    int decodeMode;
};

// Has exactly the type of DsdFileCase::write, as does WriteDffFile, so that one test body can make
// either kind of file.
dsdfix::Bytes WriteDsfFile(const dsdfix::DsdStream& stream) {
    return dsdfix::WriteDsf(stream);
}

dsdfix::Bytes WriteDffFile(const dsdfix::DsdStream& stream) {
    return dsdfix::WriteDff(stream);
}

class WaveDataPlayDsd : public WaveDataPlayPlugin,
                        public ::testing::WithParamInterface<DsdFileCase> {};

TEST_P(WaveDataPlayDsd, FilePlaysAsItsBitStream) {
    const DsdFileCase& p = GetParam();
    const bool native = p.decodeMode == 1;
    AsioFileDriverOptions o = Options(native ? 2048 : 512);
    o.dsd = true;
    o.dsdSampleType = ASIOSTDSDInt8MSB1;
    MakeDriver(o);
    if (!LoadPlugin(p.module))
        SKIP_WITHOUT_SETUP("needs the built " << p.module);
    // Set after MakeDriver, which puts the mode back to 0. The same mode is given to the decoder
    // in LoadSlot0; the two have to agree, or the track's kind would not fit the way the device is
    // opened.
    m_slots.SetDevice(kDeviceName, p.decodeMode);
    const dsdfix::DsdStream stream = dsdfix::PatternStream(2, 2822400, 4096 * 3);
    const std::string path = m_emptyDir.Write(std::string("track.") + p.extension, p.write(stream));
    TrackFormat f;
    ASSERT_NO_FATAL_FAILURE(LoadSlot0(path, p.decodeMode, &f));
    ASSERT_EQ(f.kind, native ? TrackOutputKind::DsdNative : TrackOutputKind::Dop);
    ASSERT_EQ(Start(f), 0);
    EXPECT_EQ(m_engine->GetDeviceSampleRate(), native ? 2822400.0 : 176400.0);
    ASSERT_TRUE(m_slots.WaitFed(0));
    StepUntilEnds(1);
    m_engine->StopOutput(false);
    const auto record = m_driver->Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().ioFormat, native ? kASIODSDFormat : kASIOPCMFormat);
    const size_t bytes = stream.BytesPerChannel();
    for (int c = 0; c < 2; ++c) {
        const std::vector<uint8_t>& bits = stream.channels[c];
        if (native) {
            const auto got = Stream(c);
            const size_t leadIn = 8820 * 4;
            ASSERT_GE(got.size(), leadIn + bytes);
            for (size_t i = 0; i < got.size(); ++i) {
                // The source stream is kept per channel, so the position behind the lead-in is
                // directly the byte index, with no step over the other channel as in interleaved
                // data.
                const uint8_t expected =
                    i >= leadIn && i < leadIn + bytes ? bits[i - leadIn] : 0x96;
                ASSERT_EQ(got[i], expected) << "channel " << c << " byte " << i;
            }
        } else {
            const auto got = WordsOf(Stream(c));
            const size_t leadIn = 2 * 8820;
            ASSERT_GE(got.size(), leadIn + bytes / 2);
            for (size_t i = 0; i < got.size(); ++i) {
                uint32_t expected = 0x969600;
                if (i >= leadIn && i < leadIn + bytes / 2) {
                    // A DoP frame takes two bytes of the channel's stream, so the frame at leadIn
                    // + 3 carries bytes 6 and 7, the earlier one in the upper position.
                    const size_t k = 2 * (i - leadIn);
                    expected = (uint32_t(bits[k]) << 16) | (uint32_t(bits[k + 1]) << 8);
                }
                ASSERT_EQ(got[i] & 0xFFFFFF, expected) << "channel " << c << " frame " << i;
                ASSERT_EQ(got[i] >> 24, i % 2 == 0 ? 0x05u : 0xFAu) << "frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveDataPlayDsd,
    ::testing::Values(DsdFileCase{"DsfNative", "DsfDec.ppi", WriteDsfFile, "dsf", 1},
                      DsdFileCase{"DsfDop", "DsfDec.ppi", WriteDsfFile, "dsf", 0},
                      DsdFileCase{"DffNative", "DffDec.ppi", WriteDffFile, "dff", 1},
                      DsdFileCase{"DffDop", "DffDec.ppi", WriteDffFile, "dff", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputBlockQueues, RowsStayTogetherAndRangesAreChecked) {
    COutputBlockQueues queues;
    std::array<OutputBlock, COutputBlockQueues::kChannels> row{};
    // A row holds one block for each channel in the mask, and channel 1 is left out on purpose. A
    // row counts as queued only when each channel asked for has a block, which is why the wider
    // mask 0b111 gives 0 below.
    const uint32_t mask = 0b101; // channels 0 and 2
    for (int c : {0, 2})
        row[c] = OutputBlock{COutputBlockQueues::NewBlock(7), COutputBlockQueues::kBlockBytes};
    EXPECT_EQ(queues.AppendRow(1, row.data(), mask), 1u);
    EXPECT_EQ(queues.RowsQueued(1, mask), 1u);
    EXPECT_EQ(queues.RowsQueued(1, 0b111), 0u) << "channel 1 has nothing";
    EXPECT_EQ(queues.RowsQueued(0, mask), 0u);
    OutputBlock taken;
    // Popping from an empty channel, from slot 2 and from channel 8 all give false and leave the
    // queue alone. The valid ranges are slots 0 and 1 and channels 0 to 7.
    EXPECT_FALSE(queues.Pop(1, 1, &taken));
    EXPECT_FALSE(queues.Pop(2, 0, &taken));
    EXPECT_FALSE(queues.Pop(1, 8, &taken));
    EXPECT_FALSE(queues.IsShort(-1, 0));
    EXPECT_TRUE(queues.IsShort(1, 0));
    ASSERT_TRUE(queues.Pop(1, 0, &taken));
    // The last word of a block of 10240, which shows that NewBlock fills the block to its end.
    EXPECT_EQ(taken.words[10239], 7u);
    // A popped block belongs to the taker, who has to release it. The block of channel 2 is still
    // in the queue and is freed there by FreeSlot.
    COutputBlockQueues::ReleaseBlock(taken.words);
    row = {};
    // A row without words marks the end of a track. It is counted like a block, so channel 2 now
    // has a length of 2: its first block and the mark.
    queues.AppendRow(1, row.data(), mask); // end marks
    EXPECT_EQ(queues.Length(1, 2), 2u);
    queues.FreeSlot(1);
    EXPECT_EQ(queues.Length(1, 2), 0u);
    // A slot out of range takes nothing and reports 0 rows, so with real blocks in the row the
    // caller would still own them.
    EXPECT_EQ(queues.AppendRow(5, row.data(), mask), 0u);
}

TEST(WaveDataPlayMessages, AnswersTheDriversQuestions) {
    struct Case {
        int32_t selector, value, answer;
    };
    // Selector 1 asks whether the selector given in value is supported, so its answers have to fit
    // the others: {1, 2} gives 1 and selector 2 answers, while {1, 4} and selector 4 both give 0.
    // An unknown selector such as 99 gives 0 as well. The function is static and is called here
    // with no engine in place.
    const Case cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {1, 10, 1}, {1, 12, 0}, {2, 0, 2},
                          {4, 0, 0}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1},  {8, 0, 0},  {99, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CWaveDataPlay::AsioMessage(c.selector, c.value, nullptr, nullptr), c.answer)
            << c.selector << "/" << c.value;
}

// The same questions asked by the driver of a playing output: only the reset request (the
// device cannot go on) acts, with one stop and one device message however often it is asked.
TEST_F(WaveDataPlayTest, DriverQuestionsWhilePlaying) {
    struct Case {
        int32_t selector, value, answer;
        // How often the same question is put. The reset request, selector 3, is asked three times
        // and may still cause just one stop and one message.
        int asked;
        int stops;
        size_t messages;
    };
    const Case cases[] = {{1, 3, 1, 1, 0, 0}, {2, 0, 2, 1, 0, 0}, {4, 0, 0, 1, 0, 0},
                          {5, 0, 1, 1, 0, 0}, {6, 0, 1, 1, 0, 0}, {3, 0, 1, 3, 1, 1}};
    MakeDriver(Options(441));
    const TrackFormat f = PcmFormat(2, 16, 44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selector) + "/" + std::to_string(c.value));
        // A new log for each case, so the message count starts at 0. The slots live through the
        // whole test, which is why their stops are measured as a difference.
        ErrorLog errors;
        const int stopsBefore = m_slots.Stops();
        m_slots.Load(0, f, Pcm16(44100, 2, 20));
        m_engine->PrepareOutputSlot(2, 4, 1, false, 44100, TrackOutputKind::Pcm);
        ASSERT_EQ(Start(f), 0);
        ASSERT_TRUE(m_driver->Step());
        for (int i = 0; i < c.asked; ++i)
            EXPECT_EQ(CWaveDataPlay::AsioMessage(c.selector, c.value, nullptr, nullptr), c.answer);
        // The counts are read without waiting, so the stop and the message have to be made within
        // the call itself and not on a later timer tick.
        EXPECT_EQ(m_slots.Stops() - stopsBefore, c.stops);
        EXPECT_EQ(errors.Count(), c.messages);
        if (c.messages == 1) {
            EXPECT_EQ(errors.Text(0), GetNoDeviceText().ToUtf8());
        }
        m_engine->StopOutput(false);
    }
}

} // namespace
