// The whole player as the program starts it: start-up, the playlist intake, the real playback
// thread, decode workers, output engine and feeder, and a declared file-writing driver as the
// device ("Test output", real-time pace). Each output start leaves out-NNNN.raw and .txt in
// m_outDir; the helpers read them back as the words the host wrote.
#pragma once

#include "musicdata/playlist/PlaylistCtrl.h"
#include "platform/FileSystem.h"
#include "platform/Utf.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlayerStartup.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

using testing_support::Bytes;
using testing_support::TempDir;

// The UI thread's queue: the relay's work lands here and the test thread runs it.
class OwnerQueue {
public:
    void Post(std::function<void()> f) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(std::move(f));
        m_ready.notify_one();
    }
    // Runs what arrives until done() holds or the time is up; false on time-out.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock<std::mutex> hold(m_lock);
            if (!m_ready.wait_until(hold, end, [this] { return !m_queue.empty(); }))
                return false;
            auto f = std::move(m_queue.front());
            m_queue.pop_front();
            hold.unlock();
            f();
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

// The view's side; called on the test thread only (through the owner queue).
class EventLog : public IPbCallback {
public:
    void OnPlayRequested() override {}
    int OnPlayerEvent(int code, const PlayerEventArg&) override {
        if (code == PB_EVENT_TRACK_STARTED)
            ++started;
        if (code == PB_EVENT_STOPPED)
            ++stopped;
        return 0;
    }
    void OnTimeUpdate(int, int) override {}
    void OnPlaylistChanged(int) override {}
    void OnRelayEvent10(bool) override {}
    void OnRelayEvent11() override {}
    void OnTrackSkipped(const CString&, bool) override { ++skipped; }
    int started = 0, stopped = 0, skipped = 0;
};

inline Bytes ReadAll(const std::string& path) {
    return testing_support::ReadFileBytes(path);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Little-endian 32-bit words, as the driver's Int32LSB channels hold them.
inline std::vector<uint32_t> WordsOf(const Bytes& raw) {
    std::vector<uint32_t> words(raw.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                   uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;
    return words;
}

// The words of interleaved 16-bit little-endian PCM, left-justified.
inline std::vector<uint32_t> Pcm16Words(const Bytes& pcm) {
    std::vector<uint32_t> words(pcm.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8)) << 16;
    return words;
}

// 16-bit stereo PCM in which no sample is zero, so the lead-in and the tail of silence are told
// apart from the music; seed makes different tracks differ.
inline Bytes NonZeroPcm16(size_t frames, uint32_t seed = 0) {
    Bytes pcm(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
        const size_t k = i + size_t{seed} * 7919;
        const int16_t v = int16_t(((k * 2654435761u) >> 17) % 30000 + 1) * ((i & 1) ? -1 : 1);
        pcm[2 * i] = uint8_t(v & 0xFF);
        pcm[2 * i + 1] = uint8_t((uint16_t(v) >> 8) & 0xFF);
    }
    return pcm;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string settings = m_config.path() + "/Ostrand Corporation/Velmora Audio Player";
        m_outDir = m_config.path() + "/out";
        m_config.Write("Ostrand Corporation/Velmora Audio Player/asio-drivers.d/test.conf",
                       "name = Test output\ntype = file\nfolder = " + m_outDir +
                           "\npace = realtime\ndsd = yes\n");
        ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        // The program's folder: the built plug-ins in its "Plugin" folder, no renderer library.
        const std::string program = m_config.path() + "/program";
        std::filesystem::create_directories(program + "/Plugin");
        for (const char* module : {"FlacDec.ppi", "AlacDec.ppi", "DffDec.ppi", "DsfDec.ppi"}) {
            const std::string built = std::string(VELMORA_PLUGIN_DIR) + "/" + module;
            if (std::filesystem::exists(built))
                std::filesystem::copy_file(built, program + "/Plugin/" + module);
        }
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(program));
        PlayerContext& context = GetPlayerContext();
        context.postToOwner.Set([this](COwnerPost::Closure c) { m_owner.Post(std::move(c)); });
        context.callback = &m_events;
        context.listCtrl = &m_rows;
        context.listView = &m_rows;
        EngineSettings engine;
        engine.deviceName = CString(u"Test output");
        SetEngineSettings(engine);
        ASSERT_EQ(InitializePlayer(), 0);
    }
    void TearDown() override {
        GetPlayerContext().callback = nullptr;
        EXPECT_TRUE(ShutdownPlayer());
        GetPlayerContext().postToOwner.Clear();
        fs_layer::SetModuleFolderForTests(u"");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void Post(uint32_t message, WPARAM w = 0, LPARAM l = 0) {
        ASSERT_TRUE(GetPlayerContext().playbackThread->PostThreadMessage(message, w, l));
    }
    // Adds the files (as dropped; `tracks` rows), applies the settings and plays from the first
    // row until the list has run out: `tracks` starts and the stop.
    void PlayToTheEnd(const std::vector<std::string>& files, int tracks) {
        std::vector<CString> paths;
        for (const std::string& f : files)
            paths.push_back(CString(utf::Utf8ToUtf16(f)));
        AddPaths(paths, -1);
        ASSERT_EQ(m_rows.GetItemCount(), tracks) << "rows added";
        Post(WM_APP_SETTINGS_CHANGED);
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(
            m_owner.RunUntil([&] { return m_events.started == tracks && m_events.stopped >= 1; },
                             std::chrono::seconds(60)))
            << "started " << m_events.started << " stopped " << m_events.stopped;
        EXPECT_EQ(m_events.started, tracks);
        EXPECT_EQ(m_events.skipped, 0);
    }
    std::string StartFile(int start, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "/out-%04d.%s", start, extension);
        return m_outDir + name;
    }
    // The words of output start number `start` (1 for the first), channels interleaved.
    std::vector<uint32_t> StartWords(int start) const {
        return WordsOf(ReadAll(StartFile(start, "raw")));
    }
    // Its bytes one by one, as a DSD start holds them (channels interleaved byte by byte).
    std::vector<uint32_t> StartBytes(int start) const {
        const Bytes raw = ReadAll(StartFile(start, "raw"));
        return std::vector<uint32_t>(raw.begin(), raw.end());
    }
    std::string StartText(int start) const { return ReadText(StartFile(start, "txt")); }

    TempDir m_config;
    std::string m_outDir;
    OwnerQueue m_owner;
    EventLog m_events;
    CPlaylistRowStore m_rows;
};

} // namespace e2e
