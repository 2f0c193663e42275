/*
 * Reads USB vendor and product ids out of a device path and builds the matching path from such
 * ids. Parsing lets the regular expression find the digits, then converts them by hand; building
 * pads to four digits, so its paths parse back to the same ids.
 */
#include "playback/output/UsbIds.h"

#include "playback/output/TextPattern.h"

#include <string>
#include <vector>

namespace {

bool ReadHex16(const std::wstring& digits, uint16_t* out) {
    uint32_t v = 0;
    for (wchar_t c : digits) {
        uint32_t d;
        if (c >= L'0' && c <= L'9')
            d = static_cast<uint32_t>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            d = static_cast<uint32_t>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            d = static_cast<uint32_t>(c - L'A' + 10);
        else
            return false;
        v = v * 16 + d;
    }
    // Stored before the length check, so the value counts only when the result is true.
    if (out)
        *out = static_cast<uint16_t>(v);
    return digits.size() == 4;
}

} // namespace

bool ParseVidPid(std::u16string_view path, uint16_t* vendorId, uint16_t* productId) {
    // Compiled once, on the first call. The greedy leading .* makes the last pair win.
    static const CTextPattern pattern(L"^.*VID_([0-9a-f]{4})&PID_([0-9a-f]{4}).*$", true);
    std::vector<std::wstring> groups;
    if (!pattern.Matches(path, &groups) || groups.size() != 3)
        return false;
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (!ReadHex16(groups[1], &vid) || !ReadHex16(groups[2], &pid))
        return false;
    // Both ids are known good by now, so a failed parse leaves the caller's variables untouched.
    if (vendorId)
        *vendorId = vid;
    if (productId)
        *productId = pid;
    return true;
}

std::u16string MakeUsbInstancePath(uint16_t vendorId, uint16_t productId,
                                   std::u16string_view where) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    auto hex4 = [](uint16_t v) {
        std::u16string s(4, u'0');
        // Fills from the right, keeping leading zeros: 0x00AB gives "00AB".
        for (int i = 3; i >= 0; --i, v = static_cast<uint16_t>(v >> 4))
            s[static_cast<size_t>(i)] = kHex[v & 0xF];
        return s;
    };
    std::u16string path = u"USB\\VID_" + hex4(vendorId) + u"&PID_" + hex4(productId) + u"\\";
    path += where;
    return path;
}
