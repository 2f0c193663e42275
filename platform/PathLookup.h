// Finding a file whose name was written on another system: other separators, other letter case,
// or the other Unicode normalisation form (names stored decomposed).
#pragma once

#include "platform/String.h"

namespace fs_layer {

// The path of an existing regular file that the given absolute path names: the path itself
// when it names one, else the first path whose components each equal the given ones after
// NFC and simple case folding (the folders are searched from the root down). Empty when
// there is none. Never follows anything but the given components, so it ends.
CString FindRegularFileLoosely(const CString& path);

} // namespace fs_layer
