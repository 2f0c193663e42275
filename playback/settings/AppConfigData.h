// All persistent settings of the program: sixteen items in three sections, in the order in
// which they are loaded and saved. Users read and assign the values directly; each user checks
// the values it relies on, except DecodeMode, which the loader keeps to 0 or 1.
//
// Threads: the user-interface thread only.
#pragma once

#include "platform/String.h"
#include "playback/settings/AppConfigDataBase.h"
#include "playback/settings/AppConfigDataItem.h"

class CAppConfigData : public CAppConfigDataBase {
public:
    // Keys and defaults as below, every value its default, no backend.
    CAppConfigData();
    CAppConfigData(const CAppConfigData& other);
    // Shares the other record's backend (both then save to the same place) and copies every
    // value; keys and defaults stay.
    CAppConfigData& operator=(const CAppConfigData& other);

    void ResetToDefaults() override;

    // [Window]
    CAppConfigDataItem<int> windowX{u"X", 0};
    CAppConfigDataItem<int> windowY{u"Y", 0};
    CAppConfigDataItem<int> windowWidth{u"Width", 0};
    CAppConfigDataItem<int> windowHeight{u"Height", 0};
    // [Config]
    // An ASIO driver's name, or "WASAPI: " and an audio endpoint's name; empty for none.
    CAppConfigDataItem<CString> device{u"Device", CString()};
    CAppConfigDataItem<bool> mp3Gapless{u"Mp3Gapless", false};
    CAppConfigDataItem<int> thrGapless{u"ThrGapless", -45}; // dB
    CAppConfigDataItem<int> decodeMode{u"DecodeMode", 0};   // 0 DSD over PCM, 1 native DSD
    CAppConfigDataItem<int> ramMode{u"RamMode", 0};         // 0 streaming, 1 whole track
    CAppConfigDataItem<int> repeatMode{u"RepeatMode", 0};   // 0 default, 1 title, 2 playlist
    CAppConfigDataItem<int> shuffleMode{u"ShuffleMode", 0}; // 1 on
    // [Playlist]
    CAppConfigDataItem<CString> playlistFile{u"File", CString()}; // last loaded or saved
    CAppConfigDataItem<int> widthPlaying{u"WidthPlaying", 0};     // 0: the view computes it
    CAppConfigDataItem<int> widthArtist{u"WidthArtist", 0};
    CAppConfigDataItem<int> widthTitle{u"WidthTitle", 0};
    CAppConfigDataItem<int> widthDuration{u"WidthDuration", 0};
};
