#pragma once
// Driver declarations: the files asio-drivers.d/*.conf that add drivers to the driver list.
//
// One file declares one driver, one "key=value" a line; blank lines and lines starting with '#'
// are skipped; keys are case-insensitive, values are trimmed UTF-8. Keys: "name" (the driver's
// name, in full), "type" ("alsa" or "file": the built-in driver to use), then the type's own:
// "pcm" for alsa (the ALSA PCM to open); for file the keys of AsioFileDriverOptions.h, of which
// "folder" is required. A driver
// is always one of the built-in types: nothing in a declaration names code to load.

#include "platform/asio/AsioDriver.h"

#include <string>
#include <string_view>
#include <vector>

namespace asio_driver_conf {

// Files larger than this are not declarations.
inline constexpr size_t kMaxFileBytes = 64 * 1024;

// Reads one declaration. False with the reason for a malformed one (a line without '=', an
// empty, repeated or unknown key, a name that is empty or not UTF-8, an unknown type, a value
// the type refuses).
bool Parse(std::string_view text, AsioDriverEntry* entry, std::string* error);

// The declarations in folder (*.conf, not hidden, regular files, in byte order of their names).
// Each malformed file is left out and its path and reason added to problems. A missing folder
// gives nothing.
std::vector<AsioDriverEntry> ReadFolder(const std::string& folder,
                                        std::vector<std::string>* problems);

} // namespace asio_driver_conf
