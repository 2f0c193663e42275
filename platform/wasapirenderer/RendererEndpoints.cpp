/*
 * Builds the list of playable sound cards from the text files and folders ALSA keeps under one
 * root. List walks the card folders, drops those without a usable id or a playback device, and
 * derives the device name and endpoint id from what remains. Display names come from a separate
 * file, read once beforehand and matched by card number. Nothing is kept between calls, so each
 * one shows the cards present at that moment.
 */
#include "platform/wasapirenderer/RendererEndpoints.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <map>
#include <sstream>

namespace {

constexpr size_t kMaxSystemFileBytes = 1u << 20;

std::string ReadFirstLine(const std::string& path) {
    std::string line;
    if (ReadRegularFile(path.c_str(), kMaxSystemFileBytes, &line) != RegularFileRead::Read)
        return {};
    // Without a newline find returns npos, the largest size, and min keeps the whole text.
    line.resize(std::min(line.find('\n'), line.size()));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool ParseCardNumber(const std::string& text, size_t from, int* number) {
    // Three digits at most keep the value far from overflow. With from at 4, card12 gives 12,
    // while card and cards are refused.
    if (from >= text.size() || text.size() - from > 3)
        return false;
    int value = 0;
    for (size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    *number = value;
    return true;
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    // The names include . and .. and come in no set order, so callers filter by prefix and List
    // sorts its result.
    while (const dirent* e = ::readdir(dir))
        names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

// "cards" gives each card's name after " - " on its first line.
std::map<int, std::string> CardNames(const std::string& root) {
    std::map<int, std::string> names;
    std::string text;
    ReadRegularFile((root + "/cards").c_str(), kMaxSystemFileBytes, &text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int card = -1;
        // Each card's second line normally fails here, having no leading number or no bracket.
        if (!(fields >> card) || line.find('[') == std::string::npos)
            continue;
        // The search starts after the bracketed id, so a dash inside the id cannot match. A line
        // such as 1 [Demo]: USB-Audio - Demo DAC yields Demo DAC for card 1.
        const size_t dash = line.find(" - ", line.find("]:"));
        if (dash == std::string::npos)
            continue;
        std::string name = line.substr(dash + 3);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty())
            names[card] = name;
    }
    return names;
}

bool IsHex4(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::string Upper(std::string text) {
    // The cast matters because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool HasPlayback(const std::string& cardFolder) {
    for (const std::string& name : FolderNames(cardFolder)) {
        // The last letter gives the direction: pcm0p is playback and passes, pcm0c is capture and
        // does not. The length test requires something between prefix and letter.
        if (name.size() > 4 && name.compare(0, 3, "pcm") == 0 && name.back() == 'p')
            return true;
    }
    return false;
}

} // namespace

std::vector<RendererEndpoint> CRendererEndpoints::List(const std::string& root) {
    std::vector<RendererEndpoint> endpoints;
    const std::map<int, std::string> names = CardNames(root);
    for (const std::string& entry : FolderNames(root)) {
        int card = -1;
        if (entry.compare(0, 4, "card") != 0 || !ParseCardNumber(entry, 4, &card))
            continue;
        const std::string folder = root + "/" + entry;
        const std::string id = ReadFirstLine(folder + "/id");
        // The id is part of a device name ALSA parses: only its own characters are accepted.
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
            }))
            continue;
        if (!HasPlayback(folder))
            continue;
        RendererEndpoint endpoint;
        endpoint.card = card;
        const auto named = names.find(card);
        // A card missing from the names file is still listed, under its id.
        endpoint.name = named != names.end() ? named->second : id;
        endpoint.pcmName = "default:CARD=" + id;
        const std::string usbid = ReadFirstLine(folder + "/usbid");
        const size_t colon = usbid.find(':');
        // For a card with id Demo, 12ab:00cd becomes USB\VID_12AB&PID_00CD&CARD_Demo. Anything but
        // four hexadecimal digits on each side of the first colon, including no file at all, falls
        // back to the ALSA form.
        if (colon != std::string::npos && IsHex4(usbid.substr(0, colon)) &&
            IsHex4(usbid.substr(colon + 1)))
            endpoint.id = "USB\\VID_" + Upper(usbid.substr(0, colon)) + "&PID_" +
                          Upper(usbid.substr(colon + 1)) + "&CARD_" + id;
        else
            endpoint.id = "ALSA\\CARD_" + id;
        endpoints.push_back(std::move(endpoint));
    }
    // Sorting by number puts card 2 before card 10 and makes the order independent of the folder
    // scan.
    std::sort(endpoints.begin(), endpoints.end(),
              [](const RendererEndpoint& a, const RendererEndpoint& b) { return a.card < b.card; });
    return endpoints;
}
