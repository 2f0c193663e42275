#pragma once
// The renderer library's endpoints: the sound cards ALSA lists that can play, read from procfs.
//
// <root>/cards          " N [id   ]: driver - card name" lines, then a second line per card
// <root>/cardN/id       the card's id (used for the shared device "default:CARD=<id>")
// <root>/cardN/usbid    "vvvv:pppp" for a USB card
// <root>/cardN/pcmMp    one folder per playback device
// root is /proc/asound on a running system; tests hand in a folder of their own.

#include <string>
#include <vector>

struct RendererEndpoint {
    int card = -1;
    std::string name;    // the card's name, UTF-8
    std::string id;      // "USB\VID_VVVV&PID_PPPP&CARD_<id>" or "ALSA\CARD_<id>"
    std::string pcmName; // the shared playback device, "default:CARD=<id>"
};

class CRendererEndpoints {
public:
    static constexpr const char* kSystemRoot = "/proc/asound";

    // Every card with a playback device, in card order. Unreadable entries are skipped.
    static std::vector<RendererEndpoint> List(const std::string& root = kSystemRoot);
};
