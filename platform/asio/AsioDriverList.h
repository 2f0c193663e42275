#pragma once
// The installed drivers, in place of the system's driver registry:
// 1. one ALSA driver per ALSA card that can play, named as ALSA names the card and opening the
//    card's hardware PCM;
// 2. the drivers declared in the system folder /etc/velmora/asio-drivers.d/*.conf;
// 3. the drivers declared in the settings folder's asio-drivers.d/*.conf
//    ($XDG_CONFIG_HOME/Ostrand Corporation/Velmora Audio Player/asio-drivers.d).
// A name met a second time gets " (2)", " (3)", ... so every name selects one driver. Names are
// UTF-8 and kept in full. A malformed declaration is left out with a message on stderr.
//
// Threads: built on the calling thread; immutable afterwards, so it may be read from any
// thread. Create makes a new driver object each time; the caller owns it.

#include "platform/asio/AlsaCards.h"
#include "platform/asio/AsioDriver.h"
#include "platform/asio/AsioDriverAlsa.h"

#include <functional>
#include <string>
#include <vector>

struct AsioDriverListSources {
    std::vector<std::string> confFolders;             // asio-drivers.d folders, in order
    std::function<std::vector<AlsaCardInfo>()> cards; // null: no cards
    CAsioDriverAlsa::Setup alsa;                      // for the ALSA drivers made
    std::function<void(const std::string&)> report;   // null: a line on stderr

    // The machine's: the system and the settings folder, the cards ALSA lists.
    static AsioDriverListSources System();
};

class CAsioDriverList final : public IAsioDriverList {
public:
    // The machine's drivers.
    CAsioDriverList();
    explicit CAsioDriverList(AsioDriverListSources sources);

    int Count() const override;
    const AsioDriverEntry* Entry(int index) const override;
    std::unique_ptr<IAsioDriver> Create(int index) override;

    // The system folder of declarations.
    static constexpr const char* kSystemFolder = "/etc/velmora/asio-drivers.d";

private:
    void Add(AsioDriverEntry entry);

    CAsioDriverAlsa::Setup m_alsa;
    std::vector<AsioDriverEntry> m_entries;
};
