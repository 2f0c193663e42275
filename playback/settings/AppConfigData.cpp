/*
 * Copies and resets the sixteen settings by touching just their value members. Keys and defaults
 * are const inside each item, so items cannot be assigned whole. Both functions list the items by
 * hand, as the profile exchange does: a new item has to be added to all three, and the compiler
 * does not notice one left out.
 */
#include "playback/settings/AppConfigData.h"

CAppConfigData::CAppConfigData() = default;

// The in-class initialisers first build every key and default; the assignment then brings over the
// backend and the values.
CAppConfigData::CAppConfigData(const CAppConfigData& other) : CAppConfigDataBase() {
    *this = other;
}

CAppConfigData& CAppConfigData::operator=(const CAppConfigData& other) {
    if (this == &other)
        return *this;
    m_backend = other.m_backend;
    windowX.value = other.windowX.value;
    windowY.value = other.windowY.value;
    windowWidth.value = other.windowWidth.value;
    windowHeight.value = other.windowHeight.value;
    device.value = other.device.value;
    mp3Gapless.value = other.mp3Gapless.value;
    thrGapless.value = other.thrGapless.value;
    decodeMode.value = other.decodeMode.value;
    ramMode.value = other.ramMode.value;
    repeatMode.value = other.repeatMode.value;
    shuffleMode.value = other.shuffleMode.value;
    playlistFile.value = other.playlistFile.value;
    widthPlaying.value = other.widthPlaying.value;
    widthArtist.value = other.widthArtist.value;
    widthTitle.value = other.widthTitle.value;
    widthDuration.value = other.widthDuration.value;
    return *this;
}

// Changes memory only: the backend stays attached and nothing is stored until Save. ThrGapless,
// for example, returns to -45.
void CAppConfigData::ResetToDefaults() {
    windowX.value = windowX.defaultValue;
    windowY.value = windowY.defaultValue;
    windowWidth.value = windowWidth.defaultValue;
    windowHeight.value = windowHeight.defaultValue;
    device.value = device.defaultValue;
    mp3Gapless.value = mp3Gapless.defaultValue;
    thrGapless.value = thrGapless.defaultValue;
    decodeMode.value = decodeMode.defaultValue;
    ramMode.value = ramMode.defaultValue;
    repeatMode.value = repeatMode.defaultValue;
    shuffleMode.value = shuffleMode.defaultValue;
    playlistFile.value = playlistFile.defaultValue;
    widthPlaying.value = widthPlaying.defaultValue;
    widthArtist.value = widthArtist.defaultValue;
    widthTitle.value = widthTitle.defaultValue;
    widthDuration.value = widthDuration.defaultValue;
}
