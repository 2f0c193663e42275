#pragma once
// A private ALSA configuration: PCM definitions read from text, used in place of the system's
// configuration when a driver opens its PCM (tests, and PCMs that exist only for one program).
// Immutable after construction; may be shared between drivers and threads.

#include <memory>
#include <string>
#include <string_view>

typedef struct _snd_config snd_config_t;

class CAlsaConfig {
public:
    // Null with the reason in error when ALSA cannot parse the text.
    static std::shared_ptr<const CAlsaConfig> FromText(std::string_view text, std::string* error);
    ~CAlsaConfig();
    CAlsaConfig(const CAlsaConfig&) = delete;
    CAlsaConfig& operator=(const CAlsaConfig&) = delete;

    snd_config_t* Get() const { return m_config; }

private:
    explicit CAlsaConfig(snd_config_t* config) : m_config(config) {}
    snd_config_t* m_config; // owned
};
