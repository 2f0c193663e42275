/*
 * Builds the device list by joining three inputs: the driver names, the renderer endpoints and the
 * USB ids found in the device tree. A candidate becomes an entry when a profile row accepts both
 * its name and a USB id pair, and the entry takes that row's values. The process-wide sources are
 * copied out under a lock, so a build runs on its own copy without holding it. Build runs once, in
 * the constructor; the query methods afterwards only read the finished vector by index.
 */
#include "playback/output/DevNameInfo.h"

#include "playback/output/DeviceProfileTable.h"
#include "playback/output/TextPattern.h"
#include "playback/output/UsbIds.h"

#include <array>
#include <mutex>

namespace {

std::mutex g_sourcesLock; // guards g_sources
DeviceListSources g_sources;

struct UsbIds {
    uint16_t vendorId;
    uint16_t productId;
};

// Vendor and product are tested separately, so a row may fix one id and leave the other open.
bool IdsMatch(const DeviceProfile& row, const UsbIds& ids) {
    return (row.vendorId == kAnyUsbId || row.vendorId == ids.vendorId) &&
           (row.productId == kAnyUsbId || row.productId == ids.productId);
}

bool IsExcludedDriver(const CString& name) {
    for (const char16_t* excluded : ExcludedAsioDrivers)
        if (name == excluded)
            return true;
    return false;
}

} // namespace

void SetDeviceListSources(DeviceListSources sources) {
    std::lock_guard<std::mutex> lock(g_sourcesLock);
    g_sources = std::move(sources);
}

DeviceListSources GetDeviceListSources() {
    std::lock_guard<std::mutex> lock(g_sourcesLock);
    return g_sources;
}

class CDevNameInfo::Impl {
public:
    Impl() {
        // Patterns are made once, in table order, because FindProfileRow uses one index for both
        // the pattern and its table row.
        m_patterns.reserve(DeviceProfileTable.size());
        for (const DeviceProfile& row : DeviceProfileTable)
            m_patterns.emplace_back(row.namePattern);
    }

    void Build(const DeviceListSources& sources) {
        m_entries.clear();
        // Both passes search the same tree object. Drivers are appended first, so their indexes
        // come before those of the endpoints.
        const CDeviceTree tree(sources.deviceRoot);
        AddAsioDevices(sources, tree);
        AddWasapiDevices(sources, tree);
    }

    std::vector<DeviceEntry> m_entries; // written by Build on the building thread, then read-only

private:
    // The first row whose pattern matches the whole name and whose ids one of the given
    // devices has; -1 for none.
    int FindProfileRow(const CString& name, const std::vector<UsbIds>& devices) const {
        // Table order decides between overlapping patterns, so specific rows must precede general
        // ones. A row whose name matches but whose ids are absent does not end the search. With no
        // devices the inner loop never runs, so even a row open to any ids gives -1.
        for (size_t i = 0; i < DeviceProfileTable.size(); ++i) {
            if (!m_patterns[i].Matches(name.str()))
                continue;
            for (const UsbIds& ids : devices)
                if (IdsMatch(DeviceProfileTable[i], ids))
                    return static_cast<int>(i);
        }
        return -1;
    }

    void Append(int kind, const CString& name, int row) {
        // The row must be a valid index: -1 would turn into a huge size_t here, which is why
        // callers check it first.
        const DeviceProfile& p = DeviceProfileTable[static_cast<size_t>(row)];
        DeviceEntry e;
        e.kind = kind;
        e.name = name;
        e.leadInPcm = p.leadInPcm;
        e.leadInDop = p.leadInDop;
        e.pcmRateMask = p.pcmRateMask;
        e.dopRateMask = p.dopRateMask;
        e.flags = static_cast<uint8_t>(p.flags);
        // These are the row's ids, not those of the device found, so an open id stays open in the
        // entry.
        e.vendorId = p.vendorId;
        e.productId = p.productId;
        m_entries.push_back(std::move(e));
    }

    void AddAsioDevices(const DeviceListSources& sources, const CDeviceTree& tree) {
        // An empty std::function throws when called, hence the test before the call.
        std::unique_ptr<IAsioDriverList> drivers =
            sources.driverList ? sources.driverList() : nullptr;
        if (!drivers)
            return;
        // Collected once for all drivers: a driver's name is not tied to a particular device, so
        // any present device can satisfy its row.
        std::vector<UsbIds> present;
        for (const std::u16string& path : tree.EnumUsbDevicePaths()) {
            UsbIds ids{};
            if (ParseVidPid(path, &ids.vendorId, &ids.productId))
                present.push_back(ids);
        }
        const int count = drivers->Count();
        for (int i = 0; i < count; ++i) {
            const AsioDriverEntry* driver = drivers->Entry(i);
            // Names are taken in full, as the host layer matches them; an empty one names no
            // device the setting could keep.
            if (!driver || driver->name.empty())
                continue;
            const CString name = CString::FromUtf8(driver->name);
            if (IsExcludedDriver(name))
                continue;
            // The fallback below picks the last row by position, so the general profile must stay
            // at the end of the table.
            int row = FindProfileRow(name, present);
            // A driver the user declared is offered with or without a USB device: it names its
            // own device (a file-writing driver has none at all). It takes the general profile.
            if (row < 0 && driver->declared)
                row = static_cast<int>(DeviceProfileTable.size()) - 1;
            if (row >= 0)
                Append(kDeviceKindAsio, name, row);
        }
    }

    void AddWasapiDevices(const DeviceListSources& sources, const CDeviceTree& tree) {
        std::array<EndpointRecord, kMaxRenderEndpointRows> rows;
        int count = 0;
        if (!CopyRenderEndpoints(sources.renderEndpoints, tree, rows.data(), &count))
            return;
        for (int i = 0; i < count; ++i) {
            const EndpointRecord& r = rows[static_cast<size_t>(i)];
            const CString name = CString(u"WASAPI: ") + CString(r.name);
            UsbIds ids{};
            if (!ParseVidPid(r.instancePath, &ids.vendorId, &ids.productId))
                continue;
            // Only the endpoint's own ids are offered, so another connected device cannot make it
            // match. The pattern sees the name with its prefix.
            const int row = FindProfileRow(name, {ids});
            if (row >= 0)
                Append(kDeviceKindRenderer, name, row);
        }
    }

    std::vector<CTextPattern> m_patterns; // one per profile row, in table order
};

CDevNameInfo::CDevNameInfo() : CDevNameInfo(GetDeviceListSources()) {}

CDevNameInfo::CDevNameInfo(const DeviceListSources& sources) : m_impl(std::make_shared<Impl>()) {
    m_impl->Build(sources);
}

CDevNameInfo::~CDevNameInfo() = default;

int CDevNameInfo::GetCount() const {
    return m_impl ? static_cast<int>(m_impl->m_entries.size()) : 0;
}

// The pointer refers into the list's own vector, so it must not outlive the list.
const DeviceEntry* CDevNameInfo::GetEntry(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &m_impl->m_entries[static_cast<size_t>(index)];
}

CString CDevNameInfo::GetName(int index) const {
    const DeviceEntry* e = GetEntry(index);
    return e ? e->name : CString();
}

int CDevNameInfo::IsRateSupported(double rate, bool dsd, bool native, int index) const {
    const DeviceEntry* e = GetEntry(index);
    if (!e)
        return 0;
    if (dsd && native)
        return 1;
    // A set bit forbids its rate: with mask 5, a rate whose bit is 4 gives 4 and answers 0, while
    // bit 2 gives 0 and answers 1. A mask of 0 therefore forbids nothing.
    const int32_t mask = dsd ? e->dopRateMask : e->pcmRateMask;
    return (RateMaskBit(rate) & mask) != 0 ? 0 : 1;
}

void DeleteSharedHolder(CDevNameInfo* holder) {
    delete holder;
}
