#pragma once
// A home of its own for the whole application under test: settings, runtime folder (the instance
// lock and socket) and music in temporary folders, a declared file-writing driver as the device,
// and what the running instance's playlist holds.

#include "fixtures/WavWriter.h"
#include "musicdata/TrackInfo.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "platform/SingleLock.h"
#include "playback/PlayerContext.h"
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigDataAppProfileBackend.h"
#include "playback/settings/AppConfigDataIniFileBackend.h"
#include "support/TestFiles.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/controls/UiText.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

class AppTestEnv {
public:
    AppTestEnv() {
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        out = home.path() + "/out";
        home.Write("Ostrand Corporation/Velmora Audio Player/asio-drivers.d/test.conf",
                   "name = Test output\ntype = file\nfolder = " + out + "\npace = realtime\n");
    }
    ~AppTestEnv() {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    AppTestEnv(const AppTestEnv&) = delete;
    AppTestEnv& operator=(const AppTestEnv&) = delete;

    // Stores settings as a previous run would have left them (the test output is the device).
    void StoreSettings(const std::function<void(CAppConfigData&)>& change = {}) const {
        CAppConfigData config;
        config.SetBackend(
            std::make_shared<CAppConfigDataIniFileBackend<CAppConfigDataAppProfileBackend>>(
                DefaultConfigIniPath()));
        config.ResetToDefaults();
        config.Load();
        config.device.value = CString(u"Test output");
        if (change)
            change(config);
        config.Save();
    }
    // A WAV file of the given seconds of 16-bit stereo at 44.1 kHz, made in the music folder.
    QString Wav(const std::string& name, int seconds = 1) const {
        return QString::fromStdString(music.Write(
            name, fixtures::MakeWav(fixtures::WavSpec{},
                                    fixtures::PatternPcm(size_t(seconds) * 44100 * 4, 7))));
    }
    QString Runtime() const { return QString::fromStdString(runtime.path()); }
    QString Music() const { return QString::fromStdString(music.path()); }
    // Whether some process holds the instance lock now.
    bool LockHeld() const {
        CInstanceLock probe;
        return !probe.TryAcquire(InstanceLockPath(Runtime()));
    }

    // A list as one line per element, for readable comparisons.
    static std::string Lines(const QStringList& list) {
        return list.join(QLatin1Char('\n')).toStdString();
    }
    // Serves events until every path that reached app is in its playlist (at most a minute);
    // false when the intake did not end.
    static bool IntakeEnds(const CVelmoraPlayerApp& app) {
        return QTest::qWaitFor([&] { return !app.IsTakingIn(); }, 60000);
    }
    // The paths in this process's playlist, in order.
    static QStringList PlaylistPaths() {
        QStringList paths;
        PlayerContext& context = GetPlayerContext();
        if (!context.playlist)
            return paths;
        const std::shared_ptr<CPlaylistCtrlImpl> impl = context.playlist->GetImpl();
        CSingleLock lock(impl->Lock(), true);
        for (int i = 0; i < impl->GetCount(); ++i) {
            TrackInfo entry;
            if (impl->GetEntry(i, &entry) == 0)
                paths << ToQString(entry.path);
        }
        return paths;
    }

    testing_support::TempDir home, runtime, music;
    std::string out; // where the test output writes what it plays
};
