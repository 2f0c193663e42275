#pragma once
// The ASIO host layer: free functions through which the output engine and the device probe drive
// the one selected output device. Behind them stands either an installed driver from the driver
// list (IAsioDriverList) or the renderer library (CAsioWrapperImpl), chosen by AsioLoadDriver.
//
// Results: ASE_OK (0); ASE_NotPresent (-1000) no driver loaded, or the renderer lacks the entry;
// ASE_InvalidMode (-997) no renderer wrapper exists (before player start-up, after shut-down);
// otherwise whatever the driver or the renderer answers.
//
// Threads. The playback thread (the engine), the driver's callback thread
// (AsioGetSamplePosition, AsioOutputReady) and the device probe (UI thread, or the playback
// thread's device check) may call at the same time. Every call works on a shared snapshot of
// the current driver and of the wrapper, so neither is freed while a call uses it; the layer's
// lock guards only its own state and is never held while a driver or the renderer runs, so a
// driver's stop may wait for its callback thread, which itself calls into this layer. A driver is
// stopped before the layer lets go of it, so it is never destroyed on its own callback thread.
//
// The engine's device is protected from the probe: between AsioSetEngineOpen(true) and
// AsioSetEngineOpen(false) the thread that set it owns the device. Another thread's calls then
// never close or replace it: its AsioExit leaves the device alone, its AsioLoadDriver of the open
// device's name shares the open device (AsioInit asks the initialised driver whether its device
// is still there; only that and the queries reach it, everything else answers ASE_InvalidMode),
// and its AsioLoadDriver of another
// installed driver opens a private instance for that thread only, released by its next AsioExit.
// A renderer endpoint other than the open one cannot be probed then (the renderer serves one
// endpoint at a time): false. Threads that never loaded (the callback thread) use the open device.

#include "platform/String.h"
#include "platform/asio/AsioDriver.h"

#include <functional>
#include <memory>
#include <string>

class CAsioWrapperImpl;

// --- Set-up (player start-up and shut-down) ---

// Makes the installed driver list; the layer builds the list with it at the first load by name
// and again after AsioReleaseDriverList, so drivers installed meanwhile appear. Without a
// factory no installed driver exists. Not while other calls run.
using AsioDriverListFactory = std::function<std::unique_ptr<IAsioDriverList>()>;
void AsioSetDriverListFactory(AsioDriverListFactory factory);

// The single wrapper (player start-up stores it, shut-down stores null). The layer keeps this
// reference; calls in flight keep their own copy.
void SetAsioWrapper(std::shared_ptr<CAsioWrapperImpl> wrapper);
// A copy of the wrapper reference; empty when none exists.
std::shared_ptr<CAsioWrapperImpl> GetAsioWrapper();

// The host callbacks handed to the driver by AsioCreateBuffers (kept by the layer; the engine
// sets them before it creates buffers, while no driver calls back).
void AsioSetHostCallbacks(const AsioCallbacks& callbacks);

// The engine's claim on the device: true from its thread before it loads its device, false
// after the AsioExit that closes it. The engine's own calls behave as without the claim (its
// device check may close and reopen its device); see the header comment for everyone else's.
void AsioSetEngineOpen(bool open);

// Releases every driver object the list holds (each stopped first) and the list itself; the
// next load by name builds it again. While another thread holds the engine's claim, the list
// and the engine's current driver stay and only the other drivers' objects go.
void AsioReleaseDriverList();

// --- The host calls ---

// Loads the device by its full name (UTF-8 compared in full with the installed drivers' names):
// an installed driver of that name, else the renderer endpoint of that name. false when neither.
bool AsioLoadDriver(const CString& deviceName);
int AsioInit(AsioDriverInfo* info);
int AsioExit();
int AsioStart();
int AsioStop();
int AsioGetChannels(int32_t* inputs, int32_t* outputs);
int AsioGetLatencies(int32_t* input, int32_t* output);
int AsioGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity);
int AsioCanSampleRate(double rate);
int AsioSetSampleRate(double rate);
int AsioGetSamplePosition(AsioSamples* position, AsioTimeStamp* stamp);
int AsioGetChannelInfo(AsioChannelInfo* info);
int AsioCreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize);
int AsioDisposeBuffers();
int AsioFuture(int32_t selector, void* param);
int AsioOutputReady();
// The renderer's selection flags while it serves the device, else 0.
int AsioGetSelectedFlags();
// 1 while the renderer serves the loaded device, else 0.
int AsioIsRenderer();

// --- Internal steps, exposed for the layer's tests ---

bool LoadAsioDriverByName(const CString& deviceName);
// The installed driver whose name equals utf8Name in full becomes the current driver; when it
// cannot be made, the previously current driver is restored.
bool OpenListedAsioDriver(const std::string& utf8Name);
void ReleaseCurrentAsioDriver();
int AsioInitComDriver(AsioDriverInfo* info);
