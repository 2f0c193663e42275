/*
 * Turns a folder of small text files into driver entries. ReadFolder collects and sorts the file
 * names, reads each file with a size limit and hands its text to Parse, which checks it line by
 * line and then as a whole for its type. A file that fails at either step costs only its own
 * entry: the reason goes to the problem list and the loop goes on with the next name.
 */
#include "platform/asio/AsioDriverConf.h"

#include "platform/RegularFile.h"
#include "platform/Utf.h"
#include "platform/asio/AsioFileDriverOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asio_driver_conf {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Control characters are refused first, so a tab inside a value fails although Trim accepts one at
// either end.
bool ValidText(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    // Only valid UTF-8 comes back unchanged: a bad byte returns as U+FFFD.
    return utf::Utf16ToUtf8(utf::Utf8ToUtf16(s, utf::Invalid::Replace)) == s;
}

bool ReadSmallFile(const std::string& path, std::string* text, std::string* error) {
    const RegularFileRead read = ReadRegularFile(path.c_str(), kMaxFileBytes, text);
    if (read == RegularFileRead::Read)
        return true;
    if (read == RegularFileRead::TooLarge)
        *error = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
    else if (read == RegularFileRead::Failed)
        *error = std::strerror(errno);
    else
        *error = DescribeRegularFileRead(read);
    return false;
}

} // namespace

bool Parse(std::string_view text, AsioDriverEntry* entry, std::string* error) {
    AsioDriverEntry e;
    bool haveName = false, haveType = false;
    std::vector<std::string> seen;
    int lineNo = 0;
    // Prefixes the reason with the line number while lines are being read; error may be null.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = lineNo > 0 ? "line " + std::to_string(lineNo) + ": " + why : why;
        return false;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = Trim(text.substr(pos, end - pos));
        // Steps over the newline. For a last line without one, pos becomes size + 1, which also
        // ends the loop.
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line.front() == '#')
            continue;
        // The first '=' splits the line, so a value may hold more of them: "pcm=hw:CARD=0,DEV=1"
        // gives the key "pcm" and the value "hw:CARD=0,DEV=1".
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail("no '=' in \"" + std::string(line) + "\"");
        std::string key(Trim(line.substr(0, eq)));
        std::string value(Trim(line.substr(eq + 1)));
        if (key.empty())
            return fail("a value without a key");
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return fail("bad key \"" + key + "\"");
        }
        // The key is in lower case by now, so "Name" and "name" count as the same key given twice.
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return fail("key \"" + key + "\" given twice");
        seen.push_back(key);
        if (!ValidText(value))
            return fail("the value of \"" + key + "\" is not UTF-8 text");
        if (key == "name") {
            if (value.empty())
                return fail("an empty name");
            e.name = value;
            haveName = true;
        } else if (key == "type") {
            e.type = value;
            haveType = true;
        } else {
            // Keys are not judged here, since the type may come on a later line; the checks after
            // the loop refuse those the type does not take.
            e.options.emplace_back(key, value);
        }
    }
    // What follows concerns the whole file, so fail must leave out the line number.
    lineNo = 0;
    if (!haveName)
        return fail("no name");
    if (!haveType)
        return fail("no type");
    if (e.type == "alsa") {
        if (e.options.size() != 1 || e.options[0].first != "pcm" || e.options[0].second.empty())
            return fail("an alsa driver takes one key besides name and type: pcm");
    } else if (e.type == "file") {
        // Parsed only to check them: the entry keeps the key and value pairs, and these options
        // are dropped. The caller's entry is written after every check has passed, so a failure
        // leaves it untouched.
        AsioFileDriverOptions options;
        std::string why;
        if (!ParseAsioFileDriverOptions(e.options, &options, &why))
            return fail(why);
        // Declared for a user to look at its output, so it must say where that goes.
        if (options.folder.empty())
            return fail("a file driver needs a folder");
    } else {
        return fail("unknown type \"" + e.type + "\" (alsa or file)");
    }
    *entry = std::move(e);
    return true;
}

std::vector<AsioDriverEntry> ReadFolder(const std::string& folder,
                                        std::vector<std::string>* problems) {
    std::vector<AsioDriverEntry> entries;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* d = ::readdir(dir)) {
            std::string n = d->d_name;
            if (n.size() > 5 && n.front() != '.' && n.compare(n.size() - 5, 5, ".conf") == 0)
                names.push_back(std::move(n));
        }
        ::closedir(dir);
    }
    // readdir gives names in no fixed order; sorting makes the driver list the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string path = folder + "/" + n;
        std::string text, why;
        AsioDriverEntry e;
        // The second call runs only when the file was read, so why holds the reason of the step
        // that failed.
        if (!ReadSmallFile(path, &text, &why) || !Parse(text, &e, &why)) {
            if (problems)
                problems->push_back(path + ": " + why);
            continue;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace asio_driver_conf
