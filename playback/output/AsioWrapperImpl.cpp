#include "playback/output/AsioWrapperImpl.h"

#include "platform/FileSystem.h"
#include "platform/Utf.h"

#include <climits>
// libstdc++ 12's regex compiler draws a false maybe-uninitialized warning at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace {

constexpr std::u16string_view kRendererPrefix = u"WASAPI: ";

// The two external converters that must keep their stream open between tracks: they lose lock
// and click when the stream restarts. They are the maker's converters 2 and 5 (the ids of the
// device profile table; vendor 0000 is never assigned, so no other device matches).
constexpr std::u16string_view kKeepOpenDevices[] = {u"VID_0000&PID_0002", u"VID_0000&PID_0005"};

template <class Fn> Fn Bind(const CDynamicLibrary& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

} // namespace

CAsioWrapperImpl::CAsioWrapperImpl() {
    const CString folder = fs_layer::GetModuleFolder();
    if (folder.IsEmpty())
        return;
    CString path = folder;
    if (path.GetAt(path.GetLength() - 1) != u'/')
        path += u"/";
    path += kLibraryName;
    // The loader refuses relative paths itself; a path beyond the system's limit is not tried.
    if (path.ToNativePath().size() >= PATH_MAX)
        return;
    if (m_module.Open(path))
        ResolveRendererEntries();
}

CAsioWrapperImpl::~CAsioWrapperImpl() {
    // The library's thread runs code of the library: it must end before the code is unmapped.
    if (RendererInUse() && m_entries.Exit)
        m_entries.Exit();
    m_entries = WasapiRendererEntries{};
    m_module.Close();
}

void CAsioWrapperImpl::ResolveRendererEntries() {
    m_entries.Init = Bind<WasapiInitFn>(m_module, "Init");
    m_entries.Exit = Bind<WasapiExitFn>(m_module, "Exit");
    m_entries.Start = Bind<WasapiStartFn>(m_module, "Start");
    m_entries.Stop = Bind<WasapiStopFn>(m_module, "Stop");
    m_entries.GetChannels = Bind<WasapiGetChannelsFn>(m_module, "GetChannels");
    m_entries.GetLatencies = Bind<WasapiGetLatenciesFn>(m_module, "GetLatencies");
    m_entries.GetBufferSize = Bind<WasapiGetBufferSizeFn>(m_module, "GetBufferSize");
    m_entries.CanSampleRate = Bind<WasapiCanSampleRateFn>(m_module, "CanSampleRate");
    m_entries.GetSampleRate = Bind<WasapiGetSampleRateFn>(m_module, "GetSampleRate");
    m_entries.SetSampleRate = Bind<WasapiSetSampleRateFn>(m_module, "SetSampleRate");
    m_entries.GetClockSources = Bind<WasapiGetClockSourcesFn>(m_module, "GetClockSources");
    m_entries.SetClockSource = Bind<WasapiSetClockSourceFn>(m_module, "SetClockSource");
    m_entries.GetSamplePosition = Bind<WasapiGetSamplePositionFn>(m_module, "GetSamplePosition");
    m_entries.GetChannelInfo = Bind<WasapiGetChannelInfoFn>(m_module, "GetChannelInfo");
    m_entries.CreateBuffers = Bind<WasapiCreateBuffersFn>(m_module, "CreateBuffers");
    m_entries.DisposeBuffers = Bind<WasapiDisposeBuffersFn>(m_module, "DisposeBuffers");
    m_entries.ControlPanel = Bind<WasapiControlPanelFn>(m_module, "ControlPanel");
    m_entries.Future = Bind<WasapiFutureFn>(m_module, "Future");
    m_entries.OutputReady = Bind<WasapiOutputReadyFn>(m_module, "OutputReady");
    m_entries.EnumerateWASAPIDevices =
        Bind<WasapiEnumerateDevicesFn>(m_module, "EnumerateWASAPIDevices");
    m_entries.SelectWASAPIDevice = Bind<WasapiSelectDeviceFn>(m_module, "SelectWASAPIDevice");
    m_entries.GetSelectedFlags = Bind<WasapiGetSelectedFlagsFn>(m_module, "GetSelectedFlags");
}

int32_t CAsioWrapperImpl::SelectionFlagsForDeviceId(const std::u16string& deviceId) {
    // std::regex has no char16_t traits; the id is matched in its UTF-8 form, which keeps every
    // ASCII character of the pattern as it is.
    static const std::regex pattern(R"(^USB\\(VID_[0-9A-F]{4,4}&PID_[0-9A-F]{4,4})&.*$)",
                                    std::regex::ECMAScript);
    const std::string id = utf::Utf16ToUtf8(deviceId);
    std::smatch match;
    if (std::regex_match(id, match, pattern)) {
        const std::u16string pair = utf::Utf8ToUtf16(match[1].str());
        for (std::u16string_view keep : kKeepOpenDevices) {
            if (pair == keep)
                return kWasapiSelected | kWasapiKeepStreamOpen;
        }
    }
    return kWasapiSelected;
}

int EnumerateWasapiDevices(const CAsioWrapperImpl& wrapper, std::vector<WasapiDeviceInfo>& out) {
    out.clear();
    const auto enumerate = wrapper.Entries().EnumerateWASAPIDevices;
    if (!wrapper.IsLoaded() || !enumerate)
        return 0;
    std::vector<WasapiDeviceInfo> rows(kWasapiMaxDevices);
    for (auto& row : rows)
        row = WasapiDeviceInfo{};
    int32_t count = 0;
    if (enumerate(rows.data(), kWasapiMaxDevices, &count) == 0)
        return 0;
    // The library's count is not trusted: negative is none, more than the rows is the rows.
    if (count < 0)
        count = 0;
    if (count > kWasapiMaxDevices)
        count = kWasapiMaxDevices;
    for (int32_t i = 0; i < count; ++i) {
        WasapiDeviceInfo row = rows[static_cast<size_t>(i)];
        row.name[255] = 0;
        row.id[255] = 0;
        out.push_back(row);
    }
    return 1;
}

int SelectWasapiDevice(const CString& displayName, const CAsioWrapperImpl& wrapper) {
    const auto select = wrapper.Entries().SelectWASAPIDevice;
    if (displayName.IsEmpty() || !wrapper.IsLoaded() || !select)
        return 0;
    std::u16string name = displayName.str();
    if (name.starts_with(kRendererPrefix))
        name.erase(0, kRendererPrefix.size());
    std::vector<WasapiDeviceInfo> rows;
    if (!EnumerateWasapiDevices(wrapper, rows))
        return 0;
    std::u16string id;
    for (const auto& row : rows) {
        if (name == std::u16string_view(row.name)) {
            id = row.id;
            break;
        }
    }
    return select(name.c_str(), CAsioWrapperImpl::SelectionFlagsForDeviceId(id));
}
