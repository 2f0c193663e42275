/*
 * Builds failure messages by looking up a string-table text and filling in a code, rate or path,
 * and keeps the process's error sink in an atomic pointer. The text functions share no changing
 * state of their own, and the pointer is swapped without a lock.
 */
#include "playback/ErrorText.h"

#include "musicdata/HostErrors.h"
#include "platform/StringTable.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The codes with a text of their own, and whether the path follows.
struct CodeText {
    int code;
    uint32_t id;
    bool withPath;
};
constexpr CodeText kCodeTexts[] = {
    {ERR_PARAMETER, 25016, false},     {ERR_ILLEGAL_SEQUENCE, 25017, false},
    {ERR_CANNOT_OPEN, 25018, true},    {ERR_DECODE_FAILED, 25019, true},
    {ERR_NO_MEMORY, 25020, true},      {ERR_READ_FAILED, 25021, true},
    {ERR_FILE_TOO_LARGE, 25022, true},
};
constexpr uint32_t kIdUnknown = 25023;
constexpr uint32_t kIdNoDevice = 25024;
constexpr uint32_t kIdNotPlayable = 25025;

std::atomic<IAppErrorManager*> g_errorManager{nullptr};

CString WithPath(CString text, const CString& path) {
    // The path is an argument, not part of the format, so a percent sign in it is harmless.
    text.AppendFormat(u"\r\n%s", path);
    return text;
}

int32_t TruncatedRate(double rate) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(rate))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined. In range, the fraction is dropped: 44100.9 gives 44100.
    if (rate >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rate <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rate);
}

} // namespace

CString GetErrorText(int code, const CString& path) {
    if (code == ERR_OK || code == ERR_END_OF_DATA)
        return CString();
    for (const CodeText& t : kCodeTexts) {
        if (t.code == code)
            return t.withPath ? WithPath(strings::Load(t.id), path) : strings::Load(t.id);
    }
    CString text;
    // The unsigned cast lets a negative code print as its bit pattern, so -1 becomes ffffffff.
    text.Format(strings::Load(kIdUnknown), static_cast<uint32_t>(code));
    return text;
}

CString GetNoDeviceText() {
    return strings::Load(kIdNoDevice);
}

CString GetNotPlayableText(const CString& path, bool isDsd, double sampleRate) {
    CString text;
    text.Format(strings::Load(kIdNotPlayable), isDsd ? u"DSD" : u"PCM", TruncatedRate(sampleRate));
    return WithPath(text, path);
}

IAppErrorManager* GetErrorManager() {
    return g_errorManager.load();
}

void SetErrorManager(IAppErrorManager* manager) {
    g_errorManager.store(manager);
}
