/*
 * Walks ALSA's control interface card by card and keeps, for a card that opens and has a playback
 * device, its number, id, name and first such device. HardwarePcmName turns such an entry into a
 * PCM name built on the id.
 */
#include "platform/asio/AlsaCards.h"

#include <alsa/asoundlib.h>

namespace alsa_cards {

std::vector<AlsaCardInfo> Enumerate() {
    std::vector<AlsaCardInfo> cards;
    snd_ctl_card_info_t* info = nullptr;
    snd_pcm_info_t* pcm = nullptr;
    if (snd_ctl_card_info_malloc(&info) < 0)
        return cards;
    if (snd_pcm_info_malloc(&pcm) < 0) {
        snd_ctl_card_info_free(info);
        return cards;
    }
    // -1 asks snd_card_next for the first card, and it hands back -1 after the last.
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        std::string hw = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0)
            continue;
        if (snd_ctl_card_info(ctl, info) >= 0) {
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
                snd_pcm_info_set_device(pcm, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcm, 0);
                snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_PLAYBACK);
                // Fails for a device without a playback stream, such as a capture-only one, so the
                // search moves on to the next.
                if (snd_ctl_pcm_info(ctl, pcm) >= 0) {
                    AlsaCardInfo c;
                    c.index = card;
                    c.id = snd_ctl_card_info_get_id(info);
                    c.name = snd_ctl_card_info_get_name(info);
                    c.device = device;
                    cards.push_back(std::move(c));
                    break;
                }
            }
        }
        snd_ctl_close(ctl);
    }
    snd_pcm_info_free(pcm);
    snd_ctl_card_info_free(info);
    return cards;
}

std::string HardwarePcmName(const AlsaCardInfo& card) {
    return "hw:CARD=" + card.id + ",DEV=" + std::to_string(card.device);
}

} // namespace alsa_cards
