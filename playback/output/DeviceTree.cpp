/*
 * Reads USB ids out of sysfs and procfs text files and turns them into device paths through
 * MakeUsbInstancePath. Both lookups list a folder in sorted order, read small attribute files
 * below each entry and accept an id only as four hexadecimal digits. An unreadable entry is
 * skipped in the USB listing, while in the card lookup the first matching card decides the result.
 * The object holds just the root, so each call sees the machine as it is then.
 */
#include "playback/output/DeviceTree.h"

#include "platform/RegularFile.h"
#include "platform/Utf.h"
#include "playback/output/UsbIds.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The first line of a small attribute file, without surrounding white space.
std::optional<std::string> ReadAttribute(const fs::path& file) {
    std::string text;
    if (ReadRegularFile(file.c_str(), 1u << 16, &text) != RegularFileRead::Read)
        return std::nullopt;
    const size_t eol = text.find('\n');
    if (eol != std::string::npos)
        text.resize(eol);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

// Exactly four digits in either case, with no prefix or sign: "01aF" runs through 0, 1, 26 and
// 431, which is 0x01AF.
std::optional<uint16_t> ParseHex4(std::string_view s) {
    if (s.size() != 4)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return static_cast<uint16_t>(v);
}

// Errors go to ec instead of being thrown: a missing folder gives an empty list, a failure midway
// the names read so far. The order is by text, so card10 comes before card2.
std::vector<std::string> SortedEntryNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

CDeviceTree::CDeviceTree(std::string root)
    : m_root(root.empty() ? std::string("/") : std::move(root)) {}

std::vector<std::u16string> CDeviceTree::EnumUsbDevicePaths() const {
    std::vector<std::u16string> paths;
    // The part appended must stay relative, since a leading slash would make the path drop m_root.
    const fs::path dir = fs::path(m_root) / "sys/bus/usb/devices";
    for (const std::string& name : SortedEntryNames(dir)) {
        // In sysfs a colon marks an interface: "1-2" is kept, "1-2:1.0" is not.
        if (name.rfind("usb", 0) == 0 || name.find(':') != std::string::npos)
            continue;
        const auto vendor = ReadAttribute(dir / name / "idVendor");
        const auto product = ReadAttribute(dir / name / "idProduct");
        if (!vendor || !product)
            continue;
        const auto vid = ParseHex4(*vendor);
        const auto pid = ParseHex4(*product);
        if (!vid || !pid)
            continue;
        paths.push_back(MakeUsbInstancePath(*vid, *pid, utf::Utf8ToUtf16(name)));
    }
    return paths;
}

bool CDeviceTree::CardInstancePath(std::u16string_view card, std::u16string* path) const {
    if (card.empty())
        return false;
    const std::string wanted = utf::Utf16ToUtf8(card);
    const fs::path asound = fs::path(m_root) / "proc/asound";
    for (const std::string& name : SortedEntryNames(asound)) {
        // The prefix test runs first, so substr(4) stays in range; the digit test drops names such
        // as "cards".
        if (name.rfind("card", 0) != 0 || !AllDigits(std::string_view(name).substr(4)))
            continue;
        const std::string index = name.substr(4);
        const auto id = ReadAttribute(asound / name / "id");
        // An all-digit request is compared with the index as text, never with an id, so "01" does
        // not find card1.
        if (!(AllDigits(wanted) ? index == wanted : (id && *id == wanted)))
            continue;
        const auto usbid = ReadAttribute(asound / name / "usbid");
        if (!usbid || usbid->size() != 9 || (*usbid)[4] != ':')
            return false;
        const auto vid = ParseHex4(std::string_view(*usbid).substr(0, 4));
        const auto pid = ParseHex4(std::string_view(*usbid).substr(5, 4));
        if (!vid || !pid)
            return false;
        if (path)
            *path = MakeUsbInstancePath(*vid, *pid, utf::Utf8ToUtf16(name));
        return true;
    }
    return false;
}
