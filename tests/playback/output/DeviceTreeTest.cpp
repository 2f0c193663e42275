#include "playback/output/DeviceTree.h"
#include "playback/output/RenderEndpoints.h"
#include "playback/output/UsbIds.h"

#include "support/FifoRead.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testing_support::TempDir;

namespace {

// Cuts each UTF-16 unit to one char, which is enough for trace text made of ASCII; the compared
// values stay in UTF-16.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

TEST(UsbIds, ParseVidPidReadsTheIdsOfAPath) {
    struct Case {
        std::u16string path;
        bool ok;
        uint16_t vid, pid;
    };
    // An id needs exactly four hex digits and the two need an & between them, while letter case
    // does not matter: vid_262a gives 0x262A, but VID_12 and VID_12345 both fail.
    const Case cases[] = {
        {u"USB\\VID_0A12&PID_1243\\5&2d3f", true, 0x0A12, 0x1243},
        {u"\\\\?\\usb#vid_262a&pid_10dd#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true, 0x262A,
         0x10DD},
        {u"usb\\Vid_ffff&Pid_0000", true, 0xFFFF, 0x0000},
        {u"VID_0000&PID_0001", true, 0x0000, 0x0001},
        {u"USB\\VID_1111&PID_2222\\VID_3333&PID_4444", true, 0x3333, 0x4444}, // the last pair
        {u"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256", false, 0, 0},
        {u"USB\\VID_12&PID_1234", false, 0, 0},
        {u"USB\\VID_12345&PID_1234", false, 0, 0},
        {u"USB\\VID_GGGG&PID_1234", false, 0, 0},
        {u"USB\\VID_1234PID_1234", false, 0, 0},
        {u"", false, 0, 0},
        {u"USB\\VID_1234&PID_5678" + std::u16string(1000, u'x'), true, 0x1234, 0x5678},
        {u"USB\\VID_1234&PID_5678" + std::u16string(5000, u'x'), false, 0, 0}, // too long to try
    };
    for (const auto& c : cases) {
        // Cutting to 60 units keeps the 1000 and 5000 unit tails out of the failure text, so those
        // two cases print the same trace.
        SCOPED_TRACE(Narrow(c.path.substr(0, 60)));
        // No case expects 0xBEEF, so a call that returns true without writing an id is caught.
        // After a failure the two values are not looked at.
        uint16_t vid = 0xBEEF, pid = 0xBEEF;
        EXPECT_EQ(ParseVidPid(c.path, &vid, &pid), c.ok);
        if (c.ok) {
            EXPECT_EQ(vid, c.vid);
            EXPECT_EQ(pid, c.pid);
        }
    }
    // The ids are written in upper-case hex and padded to four digits, so 0x0a12 becomes 0A12.
    EXPECT_EQ(MakeUsbInstancePath(0x0a12, 0xbeef, u"1-2"), u"USB\\VID_0A12&PID_BEEF\\1-2");
}

class DeviceTreeTest : public ::testing::Test {
protected:
    // Writes the text as given, so a caller decides whether the file ends in a newline as in
    // sysfs.
    void Usb(const std::string& name, const std::string& vendor, const std::string& product) {
        m_dir.Write("sys/bus/usb/devices/" + name + "/idVendor", vendor);
        m_dir.Write("sys/bus/usb/devices/" + name + "/idProduct", product);
    }
    // With an empty usbid no such file is written, which stands for a card that is not on USB.
    void Card(int index, const std::string& id, const std::string& usbid = "") {
        const std::string dir = "proc/asound/card" + std::to_string(index) + "/";
        m_dir.Write(dir + "id", id);
        if (!usbid.empty())
            m_dir.Write(dir + "usbid", usbid);
    }
    TempDir m_dir;
};

TEST_F(DeviceTreeTest, UsbDevicePathsOfPluggedInDevicesOnly) {
    // 3-1 is written first but expected last, so the order of the result must not depend on the
    // order of writing. The vendor of 1-1.4 has no newline, which must read just as well.
    Usb("3-1", "262a\n", "10dd\n");
    Usb("1-1.4", "0000", "0001\n");
    Usb("usb1", "1d6b\n", "0002\n");    // root hub
    Usb("1-1:1.0", "0000\n", "0001\n"); // an interface
    // An unreadable id drops the whole device. It can't be reported as zero, because 0000 is a
    // valid vendor id here.
    Usb("2-1", "zzzz\n", "0001\n");
    Usb("2-2", "12345\n", "0001\n");
    m_dir.Write("sys/bus/usb/devices/2-3/idVendor", "0bda\n"); // no product id
    const CDeviceTree tree(m_dir.path());
    const std::vector<std::u16string> expected = {u"USB\\VID_0000&PID_0001\\1-1.4",
                                                  u"USB\\VID_262A&PID_10DD\\3-1"};
    EXPECT_EQ(tree.EnumUsbDevicePaths(), expected);
    EXPECT_TRUE(CDeviceTree(m_dir.path() + "/nothing").EnumUsbDevicePaths().empty());
}

TEST_F(DeviceTreeTest, EndpointInstancePaths) {
    Card(0, "PCH\n");
    Card(1, "D10\n", "262a:10dd\n");
    Card(2, "Bad\n", "262a-10dd\n");
    // Card 10 sits beside card 1 so that a number matched only by its first digit would give the
    // wrong path.
    Card(10, "Ten\n", "0000:0006\n");
    const CDeviceTree tree(m_dir.path());
    struct Case {
        std::u16string id;
        bool ok;
        std::u16string path;
    };
    const Case cases[] = {
        {u"default:CARD=D10", true, u"USB\\VID_262A&PID_10DD\\card1"},
        {u"hw:CARD=D10,DEV=0", true, u"USB\\VID_262A&PID_10DD\\card1"},
        {u"USB\\VID_1234&PID_5678&CARD=PCH", true, u"USB\\VID_1234&PID_5678&CARD=PCH"},
        {u"hw:CARD=10", true, u"USB\\VID_0000&PID_0006\\card10"},
        {u"hw:CARD=1", true, u"USB\\VID_262A&PID_10DD\\card1"},
        {u"default:CARD=PCH", false, u""}, // onboard: no USB ids
        {u"default:CARD=Bad", false, u""},
        {u"default:CARD=d10", false, u""}, // card ids are case-sensitive
        {u"default:CARD=", false, u""},
        {u"default:CARD=Gone", false, u""},
        {u"{0.0.0.00000000}.{guid}", false, u""},
        {u"", false, u""},
        {u"USB\\" + std::u16string(252, u'x'), false, u""}, // longer than 255
        {u"USB\\" + std::u16string(251, u'x'), true, u"USB\\" + std::u16string(251, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.id.substr(0, 40)));
        char16_t out[256];
        // The array starts uninitialised, so a wrong result must end the test before the
        // comparison reads it.
        ASSERT_EQ(GetEndpointInstancePath(tree, c.id, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::u16string(out), c.path);
        }
    }
}

TEST_F(DeviceTreeTest, CopyRenderEndpointsKeepsOrderAndSkipsTheUnidentified) {
    Card(0, "PCH");
    Card(1, "D10", "262a:10dd");
    const CDeviceTree tree(m_dir.path());
    const RenderEndpointProvider provider = [] {
        return std::vector<RenderEndpoint>{{u"Onboard", u"default:CARD=PCH", {}},
                                           {u"DAC", u"default:CARD=D10", {}},
                                           {u"Other", u"USB\\VID_0001&PID_0002&X", {}}};
    };
    std::vector<EndpointRecord> rows(kMaxRenderEndpointRows);
    int count = -1;
    ASSERT_TRUE(CopyRenderEndpoints(provider, tree, rows.data(), &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(rows[0].name), u"DAC");
    EXPECT_EQ(std::u16string(rows[0].instancePath), u"USB\\VID_262A&PID_10DD\\card1");
    EXPECT_EQ(std::u16string(rows[1].id), u"USB\\VID_0001&PID_0002&X");
    // The skipped endpoint leaves no gap: the DAC, second in the provider's list, takes row 0, and
    // the row after the last one used has an empty name.
    EXPECT_EQ(rows[2].name[0], 0);

    // Starting from -1 shows that the failing call itself sets the count to 0.
    count = -1;
    EXPECT_FALSE(CopyRenderEndpoints(provider, tree, nullptr, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(CopyRenderEndpoints(provider, tree, rows.data(), nullptr));
    // A default-constructed provider counts as one without endpoints: the call succeeds with no
    // rows.
    ASSERT_TRUE(CopyRenderEndpoints(RenderEndpointProvider(), tree, rows.data(), &count));
    EXPECT_EQ(count, 0);
}

} // namespace

// A FIFO where an attribute should be is an unreadable attribute, not a hang.
TEST_F(DeviceTreeTest, AFifoInPlaceOfAnAttributeIsSkipped) {
    Usb("1-1", "0000\n", "0001\n");
    std::filesystem::create_directories(m_dir.path() + "/sys/bus/usb/devices/1-2");
    const std::string fifo = m_dir.path() + "/sys/bus/usb/devices/1-2/idVendor";
    m_dir.Write("sys/bus/usb/devices/1-2/idProduct", "0002\n");
    std::vector<std::u16string> paths;
    ASSERT_TRUE(testing_support::ReturnsBesideFifo(
        fifo, [&] { paths = CDeviceTree(m_dir.path()).EnumUsbDevicePaths(); }));
    EXPECT_EQ(paths, std::vector<std::u16string>{u"USB\\VID_0000&PID_0001\\1-1"});
}
