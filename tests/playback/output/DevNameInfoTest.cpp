/*
 * Builds device lists from simulated machines and checks which devices are listed, in what order
 * and with which profile. SimulatedMachine writes small USB and sound card files into a temporary
 * folder and packs that folder, a fake driver list and renderer endpoints into DeviceListSources.
 * CDevNameInfo reads these sources, and ExpectRow compares its entries with rows of
 * DeviceProfileTable. Tests that replace the process-wide sources save the old ones and put them
 * back while the machine's folder still exists.
 */
#include "playback/output/DevNameInfo.h"
#include "playback/output/DeviceProfileTable.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using testing_support::TempDir;

namespace {

// Supplies names only, as building the list needs no driver object. An empty optional stands for a
// driver whose name cannot be read: it still counts and keeps its index, but Entry gives null for
// it.
class FakeDriverList : public IAsioDriverList {
public:
    explicit FakeDriverList(std::vector<std::optional<std::string>> names) {
        for (auto& n : names) {
            if (n)
                m_entries.push_back(AsioDriverEntry{*n, "alsa", {}});
            else
                m_entries.push_back(std::nullopt);
        }
    }
    int Count() const override { return static_cast<int>(m_entries.size()); }
    const AsioDriverEntry* Entry(int index) const override {
        if (index < 0 || index >= Count() || !m_entries[static_cast<size_t>(index)])
            return nullptr;
        return &*m_entries[static_cast<size_t>(index)];
    }
    std::unique_ptr<IAsioDriver> Create(int) override { return nullptr; }
    // The index must be in range and its name present, since the optional is dereferenced
    // unchecked.
    void MarkDeclared(int index) { m_entries[static_cast<size_t>(index)]->declared = true; }

private:
    std::vector<std::optional<AsioDriverEntry>> m_entries;
};

struct UsbDevice {
    std::string name; // sysfs entry
    uint16_t vendorId;
    uint16_t productId;
};

// Pads to four lower-case digits, as the kernel writes these ids: 0x46d becomes "046d". Four
// digits and the terminator fit the buffer for every 16-bit value.
std::string Hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

// A machine's sysfs and procfs as the device list reads them.
class SimulatedMachine {
public:
    void AddUsbDevice(const UsbDevice& d) {
        m_dir.Write("sys/bus/usb/devices/" + d.name + "/idVendor", Hex4(d.vendorId) + "\n");
        m_dir.Write("sys/bus/usb/devices/" + d.name + "/idProduct", Hex4(d.productId) + "\n");
    }
    // A card without a usbid file is an onboard one, so nullopt writes no file at all instead of
    // an empty one.
    void AddCard(int index, const std::string& id, std::optional<std::string> usbid) {
        const std::string dir = "proc/asound/card" + std::to_string(index) + "/";
        m_dir.Write(dir + "id", id + "\n");
        if (usbid)
            m_dir.Write(dir + "usbid", *usbid + "\n");
    }
    void Write(const std::string& name, const std::string& text) { m_dir.Write(name, text); }

    // The lambdas own copies of the names and endpoints, but deviceRoot is only a path. The
    // machine must therefore outlive each list built from its sources, because its folder holds
    // the files.
    DeviceListSources Sources(std::vector<std::optional<std::string>> drivers,
                              std::vector<RenderEndpoint> endpoints = {}) const {
        DeviceListSources s;
        s.driverList = [drivers]() { return std::make_unique<FakeDriverList>(drivers); };
        s.renderEndpoints = [endpoints]() { return endpoints; };
        s.deviceRoot = m_dir.path();
        return s;
    }
    const std::string& root() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

const std::string kMakerDriver = "Velmora ASIO USB Driver";

// Counts from 1 to 6 like the table rows, so MakerDevice(3) takes product id [2] and sits at
// "1-3".
UsbDevice MakerDevice(int n) {
    return {"1-" + std::to_string(n), static_cast<uint16_t>(kMakerUsbVendorId),
            static_cast<uint16_t>(kMakerUsbProductIds[static_cast<size_t>(n - 1)])};
}

// Rows count from 1, so row 8 is table index 7. The lead-ins are compared exactly because the
// entry should carry the table's own values, not computed ones.
void ExpectRow(const DeviceEntry& e, int row) {
    const DeviceProfile& p = DeviceProfileTable[static_cast<size_t>(row - 1)];
    EXPECT_EQ(e.leadInPcm, p.leadInPcm) << "row " << row;
    EXPECT_EQ(e.leadInDop, p.leadInDop) << "row " << row;
    EXPECT_EQ(e.pcmRateMask, p.pcmRateMask) << "row " << row;
    EXPECT_EQ(e.dopRateMask, p.dopRateMask) << "row " << row;
    EXPECT_EQ(e.flags, p.flags) << "row " << row;
    EXPECT_EQ(e.vendorId, p.vendorId) << "row " << row;
    EXPECT_EQ(e.productId, p.productId) << "row " << row;
}

std::vector<std::u16string> Names(const CDevNameInfo& list) {
    std::vector<std::u16string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetName(i).str());
    return names;
}

TEST(DeviceProfileTable, RowsHoldTheProfileValues) {
    struct Row {
        double leadInPcm, leadInDop;
        uint32_t pcmMask, dopMask;
        int32_t flags;
    };
    const Row rows[] = {
        {0.8, 0.8, 0x200, 0xFFFFFD5F, 3},
        {0.8, 0.75, 0x200, 0xFFFFFD5F, 3},
        {0.8, 0.75, 0, 0xFFFFFF5F, 3},
        {0.8, 0.8, 0x80, 0xFFFFFF5F, 3},
        {0.8, 0.8, 0x80, 0xFFFFFF5F, 3},
        {0.8, 0.75, 0x80, 0xFFFFFF5F, 3},
        {0.1, 0.1, 0, 0, 0},
        {0.1, 0.1, 0, 0, 3},
    };
    for (size_t i = 0; i < DeviceProfileTable.size(); ++i) {
        const DeviceProfile& p = DeviceProfileTable[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(p.leadInPcm, rows[i].leadInPcm);
        EXPECT_EQ(p.leadInDop, rows[i].leadInDop);
        // The masks are compared as unsigned values, as most of the DoP ones have the top bit set.
        EXPECT_EQ(static_cast<uint32_t>(p.pcmRateMask), rows[i].pcmMask);
        EXPECT_EQ(static_cast<uint32_t>(p.dopRateMask), rows[i].dopMask);
        EXPECT_EQ(p.flags, rows[i].flags);
        // The first six rows are tied to one product each. The last two accept any vendor and
        // product, so only their name patterns and position decide.
        if (i < 6) {
            EXPECT_EQ(std::wstring(p.namePattern), L"Velmora ASIO USB Driver");
            EXPECT_EQ(p.vendorId, kMakerUsbVendorId);
            EXPECT_EQ(p.productId, kMakerUsbProductIds[i]);
        } else {
            EXPECT_EQ(p.vendorId, kAnyUsbId);
            EXPECT_EQ(p.productId, kAnyUsbId);
        }
    }
    EXPECT_EQ(std::wstring(DeviceProfileTable[kRendererProfileRow].namePattern), L"^WASAPI: .*");
}

// The driver has the same name in each case, so only the plugged-in converter can select the row.
// Table order decides between two converters: with 6 added before 3 the result is still row 3. If
// no converter fits, any other USB device leads to the catch-all row 8.
TEST(DevNameInfo, TheMakersDriverTakesTheRowOfTheConnectedConverter) {
    struct Case {
        const char* what;
        std::vector<UsbDevice> usb;
        int row; // 0: the driver is not listed
    };
    const UsbDevice mouse{"2-1", 0x046d, 0xc52b};
    const UsbDevice unknownMaker{"1-7", static_cast<uint16_t>(kMakerUsbVendorId), 0x0042};
    const Case cases[] = {
        {"converter 1", {MakerDevice(1)}, 1},
        {"converter 2", {MakerDevice(2)}, 2},
        {"converter 3", {MakerDevice(3)}, 3},
        {"converter 4", {MakerDevice(4)}, 4},
        {"converter 5", {MakerDevice(5)}, 5},
        {"converter 6", {MakerDevice(6)}, 6},
        {"the first row wins", {mouse, MakerDevice(6), MakerDevice(3)}, 3},
        {"a converter of the maker in no row", {unknownMaker}, 8},
        {"another vendor's device", {mouse}, 8},
        {"no USB device", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMachine m;
        for (const auto& d : c.usb)
            m.AddUsbDevice(d);
        const CDevNameInfo list(m.Sources({kMakerDriver}));
        if (c.row == 0) {
            EXPECT_EQ(list.GetCount(), 0);
            continue;
        }
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list.GetEntry(0)->kind, kDeviceKindAsio);
        EXPECT_EQ(list.GetName(0).str(), u"Velmora ASIO USB Driver");
        ExpectRow(*list.GetEntry(0), c.row);
    }
}

// Checks the filters together. Drivers come first in their own order, then renderer endpoints with
// the "WASAPI: " prefix. The driver list loses its generic, transcoder, unreadable and empty
// names.
TEST(DevNameInfo, BuildsTheListOfASimulatedMachine) {
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(2));
    m.AddUsbDevice({"3-1", 0x262a, 0x10dd}); // an unknown USB DAC
    // Root hubs and interfaces are not plugged-in devices.
    m.AddUsbDevice({"usb1", 0x1d6b, 0x0002});
    m.Write("sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "01\n");
    m.AddCard(0, "PCH", std::nullopt);    // onboard codec
    m.AddCard(1, "D10", "262a:10dd");     // the USB DAC
    m.AddCard(2, "Velmora", "0000:0002"); // the maker's converter 2

    const std::vector<std::optional<std::string>> drivers = {
        "Generic Low Latency ASIO Driver",
        kMakerDriver,
        "Realtek ASIO",
        std::nullopt, // a driver whose name cannot be read
        "HDA Intel PCH",
        "DSD Transcoder (DoP/Native)",
        "",
        "D10",
    };
    // An endpoint is kept if its id leads to USB: through a card name or number whose card has a
    // usbid, or through vendor and product ids in the text. Card 0 has no usbid, "Gone" is no
    // card, and the fifth id names neither, so three of the six remain.
    const std::vector<RenderEndpoint> endpoints = {
        {u"Speakers (Onboard)", u"default:CARD=PCH", {}},
        {u"D10 USB Audio", u"default:CARD=D10", {}},
        {u"Velmora Converter", u"USB\\VID_0000&PID_0002&MI_00", {}},
        {u"Card gone", u"default:CARD=Gone", {}},
        {u"No card at all", u"{0.0.0.00000000}.{1234}", {}},
        {u"By index", u"hw:CARD=1,DEV=0", {}},
    };
    const CDevNameInfo list(m.Sources(drivers, endpoints));

    const std::vector<std::u16string> expected = {
        u"Velmora ASIO USB Driver",   u"HDA Intel PCH",   u"D10", u"WASAPI: D10 USB Audio",
        u"WASAPI: Velmora Converter", u"WASAPI: By index"};
    ASSERT_EQ(Names(list), expected);
    // Row 2 follows from the converter plugged in above; the other two drivers match no specific
    // row and get row 8.
    ExpectRow(*list.GetEntry(0), 2);
    ExpectRow(*list.GetEntry(1), 8);
    ExpectRow(*list.GetEntry(2), 8);
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(list.GetEntry(i)->kind, kDeviceKindRenderer);
        ExpectRow(*list.GetEntry(i), 7); // no DSD modes, no masks, 0.1 s lead-in
    }
}

// The root hub does not count as a device, so both drivers are dropped. The endpoint goes for its
// own reason: its card has no usbid.
TEST(DevNameInfo, WithoutAnyUsbDeviceNoDriverIsListed) {
    SimulatedMachine m;
    m.AddUsbDevice({"usb1", 0x1d6b, 0x0003}); // a root hub alone
    m.AddCard(0, "PCH", std::nullopt);
    const CDevNameInfo list(
        m.Sources({kMakerDriver, "HDA Intel PCH"}, {{u"Speakers", u"default:CARD=PCH", {}}}));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(DevNameInfo, ADeclaredDriverIsListedWithoutAUsbDevice) {
    SimulatedMachine m;
    m.AddCard(0, "PCH", std::nullopt);
    DeviceListSources sources = m.Sources({});
    sources.driverList = [] {
        auto list = std::make_unique<FakeDriverList>(std::vector<std::optional<std::string>>{
            std::string("HDA Intel PCH"), std::string("File output")});
        return list;
    };
    // The fake list marks nothing declared: the card alone is not offered, as before.
    EXPECT_EQ(CDevNameInfo(sources).GetCount(), 0);
    sources.driverList = [] {
        auto list = std::make_unique<FakeDriverList>(std::vector<std::optional<std::string>>{
            std::string("HDA Intel PCH"), std::string("File output")});
        // Index 1 is "File output". The card driver at index 0 stays unmarked and is still left
        // out.
        list->MarkDeclared(1);
        return list;
    };
    const CDevNameInfo list(sources);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetName(0), CString(u"File output"));
    EXPECT_DOUBLE_EQ(list.GetEntry(0)->leadInPcm, 0.1); // the general profile
}

// When a card's driver, a declared driver and a USB card's renderer endpoint are offered: a card
// needs some USB device that is not a host controller's root hub (any device will do, an external
// hub too); a declared driver needs none; the endpoint needs its card to be a USB card.
TEST(DevNameInfo, WhatIsListedForWhichUsbDevices) {
    struct Case {
        const char* name;
        std::vector<UsbDevice> usb;
        bool interfaceOnly; // an interface entry of a device, without the device
        bool usbCard;       // the card has a usbid
        std::vector<std::u16string> listed;
    } cases[] = {
        {"nothing plugged in", {}, false, false, {u"File output"}},
        {"root hubs only",
         {{"usb1", 0x1d6b, 0x0002}, {"usb2", 0x1d6b, 0x0003}},
         false,
         false,
         {u"File output"}},
        {"an interface alone", {}, true, false, {u"File output"}},
        {"an external hub",
         {{"1-1", 0x05e3, 0x0610}},
         false,
         false,
         {u"HDA Intel PCH", u"File output"}},
        {"a keyboard", {{"1-2", 0x046d, 0xc31c}}, false, false, {u"HDA Intel PCH", u"File output"}},
        {"the card is a USB card",
         {{"3-1", 0x262a, 0x10dd}},
         false,
         true,
         {u"HDA Intel PCH", u"File output", u"WASAPI: D10 USB Audio"}},
    };
    // The drivers and the endpoint are the same for each row; only the USB entries and the card's
    // usbid change. The keyboard row shows that a USB device brings in the card's driver but not
    // the endpoint, which needs the usbid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedMachine m;
        for (const UsbDevice& d : c.usb)
            m.AddUsbDevice(d);
        if (c.interfaceOnly) {
            // The interface gets both id files, so it cannot be ruled out for lack of ids; the
            // colon form of its name has to tell it from a device.
            m.Write("sys/bus/usb/devices/1-1:1.0/idVendor", "046d\n");
            m.Write("sys/bus/usb/devices/1-1:1.0/idProduct", "c31c\n");
        }
        m.AddCard(0, "D10", c.usbCard ? std::optional<std::string>("262a:10dd") : std::nullopt);
        DeviceListSources sources = m.Sources({}, {{u"D10 USB Audio", u"default:CARD=D10", {}}});
        sources.driverList = [] {
            auto list = std::make_unique<FakeDriverList>(std::vector<std::optional<std::string>>{
                std::string("HDA Intel PCH"), std::string("File output")});
            list->MarkDeclared(1);
            return list;
        };
        EXPECT_EQ(Names(CDevNameInfo(sources)), c.listed);
    }
}

// The machine has a converter plugged in, so the first two empty lists come from the driver
// source: an unset function, then one that returns null. In the last case the driver is there, but
// the unreadable root yields no USB device.
TEST(DevNameInfo, MissingSourcesGiveAnEmptyList) {
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(1));
    DeviceListSources none;
    none.deviceRoot = m.root();
    EXPECT_EQ(CDevNameInfo(none).GetCount(), 0);

    DeviceListSources nullList = none;
    nullList.driverList = [] { return std::unique_ptr<IAsioDriverList>(); };
    EXPECT_EQ(CDevNameInfo(nullList).GetCount(), 0);

    DeviceListSources nowhere = m.Sources({kMakerDriver});
    nowhere.deviceRoot = m.root() + "/does-not-exist";
    EXPECT_EQ(CDevNameInfo(nowhere).GetCount(), 0);
}

// A name of 128 characters is skipped and one of 127 kept. The second id has 22 characters before
// its padding, 128 in all, and is skipped, as is the third with 272.
TEST(DevNameInfo, RendererRowsAreLimitedAndTooLongTextsSkipped) {
    SimulatedMachine m;
    std::vector<RenderEndpoint> endpoints;
    endpoints.push_back({std::u16string(128, u'n'), u"USB\\VID_1111&PID_0001", {}});
    endpoints.push_back({u"long id", u"USB\\VID_1111&PID_0002&" + std::u16string(106, u'x'), {}});
    endpoints.push_back({u"long path", u"USB\\VID_1111&PID_0003&" + std::u16string(250, u'x'), {}});
    endpoints.push_back({std::u16string(127, u'n'), u"USB\\VID_1111&PID_0004", {}});
    for (int i = 0; i < 70; ++i)
        endpoints.push_back({u"DAC " + std::u16string(1, static_cast<char16_t>(u'A' + i)),
                             u"USB\\VID_2222&PID_0001",
                             {}});
    const CDevNameInfo list(m.Sources({}, endpoints));
    // The 127-character name takes the first place, which leaves 63 for the DAC rows. The last one
    // is therefore 'A' + 62, and the remaining 7 of the 70 are dropped. Their shared id does not
    // merge them.
    ASSERT_EQ(list.GetCount(), 64);
    EXPECT_EQ(list.GetName(0).str(), u"WASAPI: " + std::u16string(127, u'n'));
    EXPECT_EQ(list.GetName(1).str(), u"WASAPI: DAC A");
    EXPECT_EQ(list.GetName(63).str(),
              u"WASAPI: DAC " + std::u16string(1, static_cast<char16_t>(u'A' + 62)));
}

TEST(DevNameInfo, OddDriverNamesNeverBreakTheBuild) {
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(1));
    // The invalid byte becomes the replacement character instead of ending the name. The trailing
    // space and the lower case keep the last two from being filtered, as the driver name filter
    // compares exactly.
    const CDevNameInfo list(m.Sources({std::string(100000, 'a'), "Caf\xC3\xA9 DAC", "bad \xFF utf",
                                       "Realtek ASIO ", "realtek asio"}));
    // The over-long name matches no profile row; the others fall to the catch-all row.
    const std::vector<std::u16string> expected = {u"Caf\u00E9 DAC", u"bad \uFFFD utf",
                                                  u"Realtek ASIO ", u"realtek asio"};
    EXPECT_EQ(Names(list), expected);
}

TEST(DevNameInfo, RateSupportFollowsTheMasks) {
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(1));
    // Converters 1 and 3 are both plugged into `m`, and row 1 still wins as the earlier one.
    m.AddUsbDevice({"1-9", static_cast<uint16_t>(kMakerUsbVendorId),
                    static_cast<uint16_t>(kMakerUsbProductIds[2])});
    // Lists built with each converter alone give the maker's driver rows 1 and 3.
    SimulatedMachine m3;
    m3.AddUsbDevice({"1-9", static_cast<uint16_t>(kMakerUsbVendorId),
                     static_cast<uint16_t>(kMakerUsbProductIds[2])});
    const CDevNameInfo row1(m.Sources({kMakerDriver}));
    const CDevNameInfo row3(m3.Sources({kMakerDriver}));
    ASSERT_EQ(row1.GetCount(), 1);
    ASSERT_EQ(row3.GetCount(), 1);
    ExpectRow(*row1.GetEntry(0), 1);
    ExpectRow(*row3.GetEntry(0), 3);

    struct Case {
        const CDevNameInfo* list;
        double rate;
        bool dsd, native;
        int expected;
    };
    // A set mask bit refuses a rate. Bit 9 is 705600: row 1 has 0x200 for PCM and refuses it
    // there, but its DoP mask 0xFFFFFD5F has that bit clear and allows it. Row 3 is the reverse,
    // with PCM mask 0 and DoP mask 0xFFFFFF5F. Native DSD passes whatever the masks say, and so
    // does a rate that is not listed, such as 22050.
    const Case cases[] = {
        {&row1, 705600, true, false, 1},  {&row3, 705600, true, false, 0},
        {&row1, 176400, true, false, 1},  {&row1, 352800, true, false, 1},
        {&row1, 192000, true, false, 0},  {&row1, 44100, true, false, 0},
        {&row1, 705600, false, false, 0}, {&row3, 705600, false, false, 1},
        {&row1, 44100, false, false, 1},  {&row1, 2822400, true, true, 1},
        {&row1, 705600, true, true, 1},   {&row3, 44100, true, true, 1},
        {&row1, 705599, false, false, 1}, // only the listed rates are masked, compared exactly
        {&row1, 22050, true, false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.list->IsRateSupported(c.rate, c.dsd, c.native, 0), c.expected)
            << "rate " << c.rate << " dsd " << c.dsd << " native " << c.native;
    // The list has one entry, so 1 and -1 are both out of range, and the answer is 0 for a rate
    // that entry 0 accepts.
    EXPECT_EQ(row1.IsRateSupported(44100, false, false, 1), 0);
    EXPECT_EQ(row1.IsRateSupported(44100, false, false, -1), 0);
}

TEST(DevNameInfo, NamesOutsideTheListAreEmpty) {
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(1));
    const CDevNameInfo list(m.Sources({kMakerDriver}));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.GetName(-1).IsEmpty());
    EXPECT_TRUE(list.GetName(1).IsEmpty());
    // GetEntry gives null past the end, so callers must test it; GetName gives an empty string
    // instead.
    EXPECT_EQ(list.GetEntry(1), nullptr);
}

TEST(DevNameInfo, TheDefaultConstructorUsesTheProcessSources) {
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(4));
    // The sources belong to the process. They are restored before `m` goes out of scope, or later
    // default-built lists would read a deleted folder.
    const DeviceListSources saved = GetDeviceListSources();
    SetDeviceListSources(m.Sources({kMakerDriver}));
    auto* holder = new CDevNameInfo();
    ASSERT_EQ(holder->GetCount(), 1);
    ExpectRow(*holder->GetEntry(0), 4);
    DeleteSharedHolder(holder);
    SetDeviceListSources(saved);
}

// One thread sets the sources again and again while four others build lists. Each builder writes
// only its own slot of `counts`, and the slots are read after the joins, so they need no lock. The
// start value -1 would expose a slot that was not written.
TEST(DevNameInfo, ListsAreBuiltOnSeveralThreadsAtOnce) {
    // The Preferences dialog, an output start and the feeder's lead-in may each build a list
    // while start-up sets the sources.
    SimulatedMachine m;
    m.AddUsbDevice(MakerDevice(5));
    m.AddCard(1, "D10", "262a:10dd");
    const DeviceListSources sources =
        m.Sources({kMakerDriver, "HDA Intel PCH"}, {{u"D10", u"default:CARD=D10", {}}});
    const DeviceListSources saved = GetDeviceListSources();
    std::vector<std::thread> threads;
    std::vector<int> counts(4, -1);
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i)
            SetDeviceListSources(sources);
    });
    for (size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Built from its own sources, so its count is fixed at 3: the two drivers, allowed
                // by the plugged-in converter, and the endpoint of USB card D10. The list below
                // may see the saved sources or the new ones, so its count is not checked.
                const CDevNameInfo mine(sources);
                counts[t] = mine.GetCount();
                const CDevNameInfo shared; // whichever sources are set at the moment
                (void)shared.GetCount();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int c : counts)
        EXPECT_EQ(c, 3);
    SetDeviceListSources(saved);
}

} // namespace
