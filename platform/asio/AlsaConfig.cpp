/*
 * Parses configuration text into a fresh ALSA tree that the returned object owns and its
 * destructor deletes.
 */
#include "platform/asio/AlsaConfig.h"

#include <alsa/asoundlib.h>

std::shared_ptr<const CAlsaConfig> CAlsaConfig::FromText(std::string_view text,
                                                         std::string* error) {
    snd_config_t* top = nullptr;
    int err = snd_config_top(&top);
    if (err < 0) {
        if (error)
            *error = snd_strerror(err);
        return nullptr;
    }
    snd_input_t* in = nullptr;
    err = snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size()));
    if (err >= 0) {
        err = snd_config_load(top, in);
        snd_input_close(in);
    }
    // Reached by a failed open and a failed parse alike; no object owns the tree yet, so it is
    // deleted here.
    if (err < 0) {
        if (error)
            *error = snd_strerror(err);
        snd_config_delete(top);
        return nullptr;
    }
    return std::shared_ptr<const CAlsaConfig>(new CAlsaConfig(top));
}

CAlsaConfig::~CAlsaConfig() {
    snd_config_delete(m_config);
}
