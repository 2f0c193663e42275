// The two seams between the playback thread and the output engine: what the thread asks of the
// engine (IWaveDataPlay), and what the engine, its buffer switch, its timer and its feeder ask
// of the thread (IAudioPlaySlots). Either side can so be replaced by a fake in tests.
#pragma once

#include "musicdata/TrackInfo.h"
#include "platform/String.h"
#include "playback/TrackFormat.h"
#include "playback/stores/IDecodedData.h"

#include <cstdint>
#include <functional>
#include <memory>

// The engine settings, as one consistent copy. The view writes them on its thread and then
// posts WM_APP_SETTINGS_CHANGED; readers take a snapshot and never see half an update.
struct EngineSettings {
    CString deviceName; // the selected output device; empty = none
    int mp3Gapless = 0; // 1: trim the silence between MP3 tracks
    int thrGapless = 0; // dB, the silence threshold of that trimming
    int decodeMode = 0; // 0 DSD over PCM (DoP), 1 native DSD
    int ramMode = 0;    // 0 streaming, anything else whole-track mode
};

// The output engine as the playback thread drives it. Unless a member says otherwise, only the
// playback thread calls it, one call at a time; a call may block for the device (open, start,
// stop join the engine's own threads) but never waits for the playback thread itself, so
// nothing here may be called back into the thread synchronously except through
// IAudioPlaySlots' non-blocking members.
class IWaveDataPlay {
public:
    virtual ~IWaveDataPlay() = default;

    // The playback thread's first act (before any other call, on that thread) and its last
    // (after which no call is made): End stops the output, closes the driver and lets the host
    // layer know the engine is closed. The engine object is then destroyed, on any thread.
    virtual void OnPlaybackThreadStart() = 0;
    virtual void OnPlaybackThreadEnd() = 0;

    // Closes and reopens the named device: ioFormat 1 DSD, 0 PCM, -1 keep the current one.
    // 0 opened; -1 the device refused the rate; -2 it cannot be opened or set up.
    virtual int OpenOutputDevice(int ioFormat, const CString& deviceName) = 0;
    // Prepares the playing slot (next false) or the other slot (next true) for a track of this
    // shape; rate is the track's sample rate (its word rate for DSD), kind how its words play.
    // multiInstance 1 lets the output continue into this slot without a gap. 0.
    virtual int PrepareOutputSlot(int channels, int blockAlign, int multiInstance, bool next,
                                  double rate, TrackOutputKind kind) = 0;
    // Starts the output of the playing slot. 0 started; -1 the track cannot be played and a
    // track end (1, 0) has been posted through IAudioPlaySlots::PostTrackEnd; any other
    // negative value: no device, a stop has been posted through IAudioPlaySlots::PostStop.
    // startPaused: everything is ready but the driver is not started; the output counts as
    // paused (IsOutputRunning false) and TogglePauseOutput resumes it (a seek while paused).
    virtual int StartOutput(const TrackInfo* track, uint16_t bitsPerSample, bool startPaused,
                            double rate) = 0;
    // Stops the driver, the timer and the feeder and frees the queued blocks. After it returns
    // no engine thread posts or calls into IAudioPlaySlots any more until the next StartOutput
    // or TogglePauseOutput resume. keepDevice: leave the device open (a seek); otherwise it is
    // closed and the engine's playing slot becomes 0. 0.
    virtual int StopOutput(bool keepDevice) = 0;
    // Pauses a running output (2) or resumes a paused one (1). 0: the driver did not start
    // again (the device has gone); the error has been reported, the output stays stopped and
    // the caller stops playback. Without any output (none started, or the track was refused)
    // nothing happens: 2.
    virtual int TogglePauseOutput() = 0;
    // Moves the played-sample count of the stopped output to seconds and discards the playing
    // slot's queued blocks; clears both slots' multi-instance flags. 0, -1 without a device rate.
    virtual int SeekOutput(int seconds) = 0;
    // Whether the selected device is usable now; when not, the engine reports it and posts a
    // stop through IAudioPlaySlots::PostStop.
    virtual bool CheckOutputDevice() = 0;
    // Whether the named device can be opened now, without reporting (a device-removal probe).
    // The engine's own open device, paused included, is asked whether it is still there; it
    // stays open.
    virtual bool IsDeviceUsable(const CString& deviceName) = 0;
    // Discards the output blocks already queued for the slot.
    virtual void FreeSlotBlocks(int slot) = 0;
    // Asks the feeder to discard the slot's queued blocks and feed it afresh (the next slot was
    // re-prepared). Never blocks.
    virtual void RequestSlotFlush(int slot) = 0;
    // The slot the output plays now. At a seamless join it moves to the other slot before the
    // join's track end (0, 1) reaches the thread; any other change is the thread's own call.
    virtual int GetPlayingSlot() = 0;
    // Keeps the output from going on into the slot (the one after the playing slot) until
    // PrepareOutputSlot prepares it again, so the thread may load it afresh: true; false when
    // the output plays that slot already (a join the thread has not taken yet).
    virtual bool HoldNextSlot(int slot) = 0;
    // Pushes the elapsed time of the running output to the view (WM_APP_UPDATE_POSITION).
    virtual void NotifyPosition() = 0;
    // Whether the driver runs (started and neither stopped nor paused).
    virtual bool IsOutputRunning() = 0;
    // Device samples played in the playing slot's track, and the device rate they count at
    // (0 when no device is open): a paused DoP stream is re-sought to their quotient.
    virtual uint64_t GetSamplesPlayed() = 0;
    virtual double GetDeviceSampleRate() = 0;
    // The playback thread's part of the seamless test, published whenever it may have changed:
    // true when the track after the playing one keeps kind and rate and the list does not end
    // there (or a repeat mode is on). The buffer switch reads the published value only, so it
    // never takes the playlist lock. Any thread may read it; never blocks.
    virtual void SetSeamlessAllowed(bool allowed) = 0;
};

// What the engine reads of the playback thread. Every member may be called on any engine
// thread (the buffer switch, the timer, the feeder) or the playback thread, never blocks for
// long (at most the slot lock, which the playback thread holds only while it opens a slot's
// holder) and never calls into the engine.
class IAudioPlaySlots {
public:
    virtual ~IAudioPlaySlots() = default;

    // The slot's track format and output kind, under the slot lock: 1 when the slot holds an
    // opened track, 0 otherwise (also for a null pointer or a slot above 1).
    virtual int GetSlotTrackFormat(TrackFormat* format, int slot) = 0;
    // Slot states: 0 idle, 1 decoding, 2 finished (all of the range is in the store, or the
    // worker ended). The feeder sets a streamed slot back to 0 once its end is queued.
    virtual int GetSlotState(int slot) = 0;
    virtual void SetSlotState(int slot, int state) = 0;
    // The slot's store (null for a slot above 1); the copy keeps it alive while it is read.
    virtual std::shared_ptr<IDecodedData> GetSlotStore(int slot) = 0;
    // BUFFERING_STREAMING (8) or BUFFERING_WHOLE_TRACK (0).
    virtual int GetBufferingMode() = 0;
    // 1 when the loading slot's store is full or its worker has finished.
    virtual int GetReadyFlag() = 0;
    // 1 when the last worker started found a DSD source while DecodeMode is 0.
    virtual int GetDopFlag() = 0;
    // The slot the playback thread counts as playing.
    virtual int GetPlayingSlot() = 0;
    // A copy of the engine settings.
    virtual EngineSettings GetEngineSettings() = 0;
    // Seconds of the play order before the current entry, and the playing track's length in
    // seconds (0 unknown), as last published by the playback thread: for the time shown.
    virtual int GetElapsedBeforeCurrent() = 0;
    virtual int GetPlayingTrackSeconds() = 0;

    // Post WM_APP_TRACK_END (restart, ranOut) and WM_APP_STOP (0, 0) to the playback thread,
    // tagged with the output's current generation: after a play, a step or a seek the thread
    // drops what the earlier output posted. Never block.
    virtual void PostTrackEnd(int restart, int ranOut) = 0;
    virtual void PostStop() = 0;
};

// Makes the output engine for a playback thread; called on that thread by its start. The
// engine keeps the reference; the thread outlives the engine.
using WaveDataPlayFactory = std::function<std::unique_ptr<IWaveDataPlay>(IAudioPlaySlots& slots)>;
