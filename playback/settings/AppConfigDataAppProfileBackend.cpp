/*
 * Moves the settings between a CAppConfigData and a profile. One list of items in Exchange serves
 * both directions, with the save flag choosing whether each helper writes or reads, so sections,
 * keys and order cannot differ between loading and saving. Integers pass through ParseInt on the
 * way in and become decimal text on the way out. The profile pointer must be set before Exchange
 * is called.
 */
#include "playback/settings/AppConfigDataAppProfileBackend.h"

#include "playback/settings/AppConfigData.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A decimal whole number in the int range, blanks around it allowed; false for anything else.
bool ParseInt(const CString& text, int* out) {
    // Trimming is done on a copy because the caller's text is const.
    std::string s = CString(text).Trim().ToUtf8();
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // The end pointer must reach the end of the text, so "12abc" fails. "3000000000" fits a long
    // long but exceeds INT_MAX, so it fails too. The output is left unwritten on failure.
    if (errno != 0 || end != s.c_str() + s.size() || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

} // namespace

int CAppConfigDataAppProfileBackend::GetProfileInt(const char16_t* section, const char16_t* key,
                                                   int defaultValue) const {
    CString text;
    int value = defaultValue;
    // A missing profile, a missing key and unusable text all end in the same default.
    if (!m_profile || !m_profile->GetString(section, key, &text) || !ParseInt(text, &value))
        return defaultValue;
    return value;
}

CString CAppConfigDataAppProfileBackend::GetProfileString(const char16_t* section,
                                                          const char16_t* key,
                                                          const CString& defaultValue) const {
    CString text;
    if (!m_profile || !m_profile->GetString(section, key, &text))
        return defaultValue;
    return text;
}

void CAppConfigDataAppProfileBackend::WriteProfileInt(const char16_t* section, const char16_t* key,
                                                      int value) {
    CString text;
    text.Format(u"%d", value);
    WriteProfileString(section, key, text);
}

void CAppConfigDataAppProfileBackend::WriteProfileString(const char16_t* section,
                                                         const char16_t* key,
                                                         const char16_t* value) {
    if (!m_profile)
        return;
    if (value)
        m_profile->WriteString(section, key, value);
    else
        m_profile->RemoveKey(section, key);
}

bool CAppConfigDataAppProfileBackend::Exchange(CAppConfigDataBase* config, bool save) {
    // The cast gives access to the concrete items; both checks come before the first item, so a
    // refused call leaves record and profile unchanged.
    auto* data = dynamic_cast<CAppConfigData*>(config);
    if (!data || !m_profile)
        return false;
    auto intItem = [&](const char16_t* section, CAppConfigDataItem<int>& item) {
        if (save)
            WriteProfileInt(section, item.key, item.value);
        else
            item.value = GetProfileInt(section, item.key, item.defaultValue);
    };
    auto textItem = [&](const char16_t* section, CAppConfigDataItem<CString>& item) {
        if (save)
            WriteProfileString(section, item.key, item.value);
        else
            item.value = GetProfileString(section, item.key, item.defaultValue);
    };
    // The default is passed as text, so a missing key goes through the same comparison as a stored
    // one. The comparison is exact: "True" or "1" loads as false.
    auto boolItem = [&](const char16_t* section, CAppConfigDataItem<bool>& item) {
        if (save)
            WriteProfileString(section, item.key, item.value ? u"true" : u"false");
        else
            item.value = GetProfileString(section, item.key,
                                          item.defaultValue ? u"true" : u"false") == u"true";
    };
    intItem(u"Window", data->windowX);
    intItem(u"Window", data->windowY);
    intItem(u"Window", data->windowWidth);
    intItem(u"Window", data->windowHeight);
    textItem(u"Config", data->device);
    boolItem(u"Config", data->mp3Gapless);
    intItem(u"Config", data->thrGapless);
    intItem(u"Config", data->decodeMode);
    // Checked after the integer has loaded, since a number such as 7 parses well but is no mode;
    // it becomes 0. Saving writes the value as it stands.
    if (!save && data->decodeMode.value != 0 && data->decodeMode.value != 1)
        data->decodeMode.value = data->decodeMode.defaultValue;
    intItem(u"Config", data->ramMode);
    intItem(u"Config", data->repeatMode);
    intItem(u"Config", data->shuffleMode);
    textItem(u"Playlist", data->playlistFile);
    intItem(u"Playlist", data->widthPlaying);
    intItem(u"Playlist", data->widthArtist);
    intItem(u"Playlist", data->widthTitle);
    intItem(u"Playlist", data->widthDuration);
    if (save) {
        // A null value takes the RemoveKey branch.
        WriteProfileString(u"Config", u"VenderId", nullptr);
        WriteProfileString(u"Config", u"ProductId", nullptr);
    }
    return true;
}
