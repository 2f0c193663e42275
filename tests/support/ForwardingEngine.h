// An engine that passes every call on to another (the real one), so a test overrides only the
// calls it counts or holds. Header-only.
#pragma once

#include "playback/thread/AudioPlaySeams.h"

#include <memory>
#include <utility>

namespace testing_support {

// Wraps an owned engine and hands each call to it with the arguments and result unchanged. It
// holds no state beyond that engine and takes no lock, so a call runs on the caller's thread. A
// subclass that overrides a call and still wants the real effect calls the ForwardingEngine
// version from its override. Calls the real engine makes on itself do not pass through here, so an
// override sees only those made through the wrapper.
class ForwardingEngine : public IWaveDataPlay {
public:
    // The engine must not be null, since the calls use it unchecked. It is destroyed with the
    // wrapper, so a raw pointer a test keeps to it is valid only that long.
    explicit ForwardingEngine(std::unique_ptr<IWaveDataPlay> real) : m_real(std::move(real)) {}

    // The thread hooks are forwarded too, so the real engine gets them on the very thread that
    // entered the wrapper.
    void OnPlaybackThreadStart() override { m_real->OnPlaybackThreadStart(); }
    void OnPlaybackThreadEnd() override { m_real->OnPlaybackThreadEnd(); }
    int OpenOutputDevice(int ioFormat, const CString& name) override {
        return m_real->OpenOutputDevice(ioFormat, name);
    }
    int PrepareOutputSlot(int channels, int blockAlign, int multiInstance, bool next, double rate,
                          TrackOutputKind kind) override {
        return m_real->PrepareOutputSlot(channels, blockAlign, multiInstance, next, rate, kind);
    }
    int StartOutput(const TrackInfo* track, uint16_t bits, bool paused, double rate) override {
        return m_real->StartOutput(track, bits, paused, rate);
    }
    int StopOutput(bool keepDevice) override { return m_real->StopOutput(keepDevice); }
    int TogglePauseOutput() override { return m_real->TogglePauseOutput(); }
    int SeekOutput(int seconds) override { return m_real->SeekOutput(seconds); }
    bool CheckOutputDevice() override { return m_real->CheckOutputDevice(); }
    bool IsDeviceUsable(const CString& name) override { return m_real->IsDeviceUsable(name); }
    void FreeSlotBlocks(int slot) override { m_real->FreeSlotBlocks(slot); }
    void RequestSlotFlush(int slot) override { m_real->RequestSlotFlush(slot); }
    void NotifyPosition() override { m_real->NotifyPosition(); }
    bool IsOutputRunning() override { return m_real->IsOutputRunning(); }
    uint64_t GetSamplesPlayed() override { return m_real->GetSamplesPlayed(); }
    double GetDeviceSampleRate() override { return m_real->GetDeviceSampleRate(); }
    void SetSeamlessAllowed(bool allowed) override { m_real->SetSeamlessAllowed(allowed); }
    int GetPlayingSlot() override { return m_real->GetPlayingSlot(); }
    bool HoldNextSlot(int slot) override { return m_real->HoldNextSlot(slot); }

private:
    std::unique_ptr<IWaveDataPlay> m_real;
};

} // namespace testing_support
