/*
 * Collects the selectable drivers once, at construction, and later turns a chosen entry into a
 * driver object. Cards and declarations both become entries holding a name, a type and key/value
 * options, and Add gives each a unique name before storing it. Create reads the type and options
 * only when a driver is asked for, so being listed does not guarantee that an entry yields a
 * driver.
 */
#include "platform/asio/AsioDriverList.h"

#include "platform/FileSystem.h"
#include "platform/Utf.h"
#include "platform/asio/AsioDriverConf.h"
#include "platform/asio/AsioDriverFile.h"
#include "platform/asio/AsioFileDriverOptions.h"

#include <algorithm>
#include <cstdio>

AsioDriverListSources AsioDriverListSources::System() {
    AsioDriverListSources s;
    s.confFolders.push_back(CAsioDriverList::kSystemFolder);
    // An empty path here leaves the system folder as the only source of declarations.
    std::string settings = fs_layer::GetSettingsFolder(false).ToNativePath();
    if (!settings.empty())
        s.confFolders.push_back(settings + "/asio-drivers.d");
    s.cards = alsa_cards::Enumerate;
    return s;
}

CAsioDriverList::CAsioDriverList() : CAsioDriverList(AsioDriverListSources::System()) {}

CAsioDriverList::CAsioDriverList(AsioDriverListSources sources) : m_alsa(sources.alsa) {
    if (sources.cards) {
        for (const AlsaCardInfo& card : sources.cards()) {
            AsioDriverEntry e;
            // Shown and stored as text, so a name ALSA gives in another encoding is mended.
            e.name = utf::Utf16ToUtf8(utf::Utf8ToUtf16(card.name));
            // Falls back from name to id to index: a card with neither name nor id at index 1 is
            // listed as "ALSA card 1".
            if (e.name.empty())
                e.name = card.id.empty() ? "ALSA card " + std::to_string(card.index) : card.id;
            e.type = "alsa";
            e.options.emplace_back("pcm", alsa_cards::HardwarePcmName(card));
            Add(std::move(e));
        }
    }
    // Runs after the cards, so on a name clash the card keeps the plain name and the declared
    // driver gets the suffix.
    for (const std::string& folder : sources.confFolders) {
        std::vector<std::string> problems;
        for (AsioDriverEntry& e : asio_driver_conf::ReadFolder(folder, &problems)) {
            e.declared = true;
            Add(std::move(e));
        }
        for (const std::string& p : problems) {
            std::string line = "Velmora: driver declaration skipped: " + p;
            if (sources.report)
                sources.report(line);
            else
                std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
}

void CAsioDriverList::Add(AsioDriverEntry entry) {
    auto taken = [this](const std::string& name) {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [&](const AsioDriverEntry& e) { return e.name == name; });
    };
    if (taken(entry.name)) {
        std::string base = entry.name;
        // Each candidate is built from the untouched base, so suffixes don't pile up. With "X" and
        // "X (2)" listed, another "X" tries "X (2)", finds it taken and becomes "X (3)".
        for (int n = 2;; ++n) {
            std::string candidate = base + " (" + std::to_string(n) + ")";
            if (!taken(candidate)) {
                entry.name = std::move(candidate);
                break;
            }
        }
    }
    m_entries.push_back(std::move(entry));
}

int CAsioDriverList::Count() const {
    return static_cast<int>(m_entries.size());
}

const AsioDriverEntry* CAsioDriverList::Entry(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    // Points into m_entries, which is not changed after construction, so the pointer holds as long
    // as the list does.
    return &m_entries[static_cast<size_t>(index)];
}

std::unique_ptr<IAsioDriver> CAsioDriverList::Create(int index) {
    const AsioDriverEntry* e = Entry(index);
    if (!e)
        return nullptr;
    if (e->type == "alsa") {
        for (const auto& [key, value] : e->options)
            if (key == "pcm")
                return std::make_unique<CAsioDriverAlsa>(e->name, value, m_alsa);
        return nullptr;
    }
    if (e->type == "file") {
        AsioFileDriverOptions options;
        // The null error argument drops the reason; the caller sees only a null driver.
        if (!ParseAsioFileDriverOptions(e->options, &options, nullptr))
            return nullptr;
        return std::make_unique<CAsioDriverFile>(e->name, std::move(options));
    }
    return nullptr;
}
