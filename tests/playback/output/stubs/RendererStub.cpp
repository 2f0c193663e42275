// A scripted renderer library for the binding's tests. Built three ways:
//   full     all 22 exports plus Stub* controls the tests reach by dlsym
//   partial  STUB_PARTIAL: only a subset of the exports (the rest must bind as null)
//   decoy    STUB_DECOY: a library that must never be loaded; loading it leaves a marker file
#include "platform/wasapirenderer/WasapiRendererApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// C linkage keeps each name unmangled so dlsym can find it by its plain text, and default
// visibility exports it even when the build hides symbols.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(STUB_DECOY)

// Runs as the file is mapped: the test looks for the marker afterwards.
__attribute__((constructor)) static void MarkLoaded() {
    // Being a constructor, this fires during the load itself, so a load that calls no export still
    // leaves its trace. Without the variable nothing is written.
    if (const char* marker = std::getenv("VELMORA_DECOY_MARKER")) {
        if (FILE* f = std::fopen(marker, "w"))
            std::fclose(f);
    }
}
STUB_EXPORT int32_t Init(AsioDriverInfo*) {
    return 0;
}
STUB_EXPORT int32_t EnumerateWASAPIDevices(WasapiDeviceInfo*, int32_t, int32_t* count) {
    *count = 0;
    return 1;
}
STUB_EXPORT int32_t SelectWASAPIDevice(const char16_t*, int32_t) {
    return 1;
}

#else

namespace {
// This state belongs to the loaded library and carries over from call to call until StubReset
// clears it.
std::vector<WasapiDeviceInfo> g_rows;
bool g_countGiven = false; // else the count is the rows filled
int32_t g_reportedCount = 0;
int32_t g_enumerateAnswer = 1;
std::u16string g_selectedName;
int32_t g_selectedFlags = 0;
int32_t g_selectCalls = 0;
int32_t g_exitCalls = 0;
int32_t g_startCalls = 0;
} // namespace

// Controls for the tests.
STUB_EXPORT void StubReset() {
    g_rows.clear();
    // Clearing the flag is enough to retire g_reportedCount, which is read only while the flag is
    // set.
    g_countGiven = false;
    g_enumerateAnswer = 1;
    g_selectedName.clear();
    g_selectedFlags = 0;
    g_selectCalls = g_exitCalls = g_startCalls = 0;
}
STUB_EXPORT void StubAddDevice(const char16_t* name, const char16_t* id) {
    WasapiDeviceInfo row{};
    std::u16string n(name), i(id);
    // The cap of 255 leaves the last unit at the zero that row{} put there, so a name of 300 units
    // is cut to 255 and still ends in a terminator.
    std::copy_n(n.begin(), std::min<size_t>(n.size(), 255), row.name);
    std::copy_n(i.begin(), std::min<size_t>(i.size(), 255), row.id);
    g_rows.push_back(row);
}
// A row whose texts fill all 256 units with no terminator.
STUB_EXPORT void StubAddUnterminatedDevice(char16_t fill) {
    WasapiDeviceInfo row;
    std::fill(std::begin(row.name), std::end(row.name), fill);
    std::fill(std::begin(row.id), std::end(row.id), fill);
    g_rows.push_back(row);
}
STUB_EXPORT void StubSetReportedCount(int32_t count) {
    // A separate flag lets a test report any count, 0 or a negative one included, as an override.
    g_countGiven = true;
    g_reportedCount = count;
}
STUB_EXPORT void StubSetEnumerateAnswer(int32_t answer) {
    g_enumerateAnswer = answer;
}
STUB_EXPORT const char16_t* StubSelectedName() {
    // The pointer looks into g_selectedName, so a later successful select or a StubReset can
    // invalidate it.
    return g_selectedName.c_str();
}
STUB_EXPORT int32_t StubSelectedFlags() {
    return g_selectedFlags;
}
STUB_EXPORT int32_t StubSelectCalls() {
    return g_selectCalls;
}
STUB_EXPORT int32_t StubExitCalls() {
    return g_exitCalls;
}
STUB_EXPORT int32_t StubStartCalls() {
    return g_startCalls;
}

// The renderer's exports.
STUB_EXPORT int32_t Init(AsioDriverInfo* info) {
    std::strcpy(info->name, "stub renderer");
    return 0;
}
STUB_EXPORT int32_t Exit() {
    ++g_exitCalls;
    return 0;
}
STUB_EXPORT int32_t GetChannels(int32_t* inputs, int32_t* outputs) {
    *inputs = 0;
    *outputs = 2;
    return 0;
}
STUB_EXPORT int32_t EnumerateWASAPIDevices(WasapiDeviceInfo* rows, int32_t capacity,
                                           int32_t* count) {
    // Rows are clipped to the caller's capacity, and so is the default count: 3 rows with capacity
    // 2 copy 2 and report 2. After StubSetReportedCount(5) the same call still copies 2 but
    // reports 5.
    const size_t n = std::min(g_rows.size(), static_cast<size_t>(capacity));
    std::copy_n(g_rows.begin(), n, rows);
    *count = g_countGiven ? g_reportedCount : static_cast<int32_t>(n);
    return g_enumerateAnswer;
}
STUB_EXPORT int32_t SelectWASAPIDevice(const char16_t* name, int32_t flags) {
    // Counted before the search, so a select that finds no device counts too.
    ++g_selectCalls;
    for (const auto& row : g_rows) {
        if (std::u16string(name) == std::u16string(row.name, std::u16string(row.name).size())) {
            // Only a match stores name and flags; a failed select keeps those of the last success.
            // With duplicate names the first row ends the search.
            g_selectedName = name;
            g_selectedFlags = flags;
            return 1;
        }
    }
    return 0;
}

#if !defined(STUB_PARTIAL)
STUB_EXPORT int32_t Start() {
    // The partial build has no Start, so there StubStartCalls stays at 0.
    ++g_startCalls;
    return 0;
}
STUB_EXPORT int32_t Stop() {
    return 0;
}
STUB_EXPORT int32_t GetLatencies(int32_t* input, int32_t* output) {
    *input = 0;
    *output = 512;
    return 0;
}
STUB_EXPORT int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                  int32_t* granularity) {
    *minSize = 64;
    *maxSize = 4096;
    *preferred = 512;
    *granularity = -1;
    return 0;
}
STUB_EXPORT int32_t CanSampleRate(double rate) {
    return rate == 44100.0 || rate == 48000.0 ? 0 : ASE_NoClock;
}
STUB_EXPORT int32_t GetSampleRate(double* rate) {
    *rate = 44100.0;
    return 0;
}
STUB_EXPORT int32_t SetSampleRate(double rate) {
    // The rate is judged but not stored: GetSampleRate answers 44100 even after 48000 was
    // accepted.
    return rate == 44100.0 || rate == 48000.0 ? 0 : ASE_NoClock;
}
STUB_EXPORT int32_t GetClockSources(void*, int32_t* count) {
    *count = 0;
    return 0;
}
STUB_EXPORT int32_t SetClockSource(int32_t) {
    return 0;
}
STUB_EXPORT int32_t GetSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) {
    *position = AsioSamplesFromU64(4096);
    *stamp = AsioSamplesFromU64(1);
    return 0;
}
STUB_EXPORT int32_t GetChannelInfo(AsioChannelInfo* info) {
    // The same answer goes to every channel, and the 32-bit type matches the int32_t buffers
    // CreateBuffers hands out.
    info->type = ASIOSTInt32LSB;
    info->channelGroup = 0;
    std::strcpy(info->name, "stub");
    return 0;
}
STUB_EXPORT int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t,
                                  const AsioCallbacks*) {
    // Static storage keeps the halves valid after the call, and 4096 samples each cover the
    // largest size GetBufferSize offers. With a count of 10, entries 8 and 9 are left as they
    // came.
    static int32_t halves[8][2][4096];
    for (int32_t i = 0; i < count && i < 8; ++i) {
        infos[i].buffers[0] = halves[i][0];
        infos[i].buffers[1] = halves[i][1];
    }
    return 0;
}
STUB_EXPORT int32_t DisposeBuffers() {
    return 0;
}
STUB_EXPORT int32_t ControlPanel() {
    return 0;
}
STUB_EXPORT int32_t Future(int32_t selector, void*) {
    // Future reports success as ASE_SUCCESS, a different value from the 0 the other calls return.
    return selector == kAsioCanDoIoFormat || selector == kAsioSetIoFormat ? ASE_SUCCESS
                                                                          : ASE_NotPresent;
}
STUB_EXPORT int32_t OutputReady() {
    return ASE_NotPresent;
}
STUB_EXPORT int32_t GetSelectedFlags() {
    return g_selectedFlags;
}
#endif

#endif
