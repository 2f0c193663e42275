#pragma once
// The sound cards ALSA knows that can play: what the driver list offers one ALSA driver for.

#include <string>
#include <vector>

struct AlsaCardInfo {
    int index = 0;    // ALSA's card number
    std::string id;   // ALSA's card id ("DAC", "PCH"), stable across re-plugging
    std::string name; // ALSA's card name ("USB Audio DAC"), the driver's name
    int device = 0;   // the card's first playback device
};

namespace alsa_cards {

// Every card with at least one playback device, in card-number order. Empty without cards.
std::vector<AlsaCardInfo> Enumerate();

// The hardware PCM of a card: "hw:CARD=<id>,DEV=<device>".
std::string HardwarePcmName(const AlsaCardInfo& card);

} // namespace alsa_cards
