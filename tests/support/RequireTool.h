// Tests that need an outside program (flac, ffmpeg, lame, mpg123, sox) skip without it on a
// developer's machine; under CI (CI=true, or VELMORA_REQUIRE_TOOLS=1 as scripts/test.sh sets) a
// missing program fails the test, since CTest counts a skip as a pass. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

inline bool ToolsRequired() {
    const char* ci = std::getenv("CI");
    const char* require = std::getenv("VELMORA_REQUIRE_TOOLS");
    return (ci && std::strcmp(ci, "true") == 0) || (require && std::strcmp(require, "1") == 0);
}

} // namespace testing_support

// Skips, or fails where tools are required, and returns from the calling function (a test body
// or SetUp). The message names what is missing.
// Anything else the setup gives every CI machine (the built plug-ins, locked pages for root) is
// required the same way.
#define SKIP_WITHOUT_SETUP(message) SKIP_WITHOUT_TOOL(message)

#define SKIP_WITHOUT_TOOL(message)                                                                 \
    do {                                                                                           \
        if (::testing_support::ToolsRequired())                                                    \
            GTEST_FAIL() << message << " (required: CI or VELMORA_REQUIRE_TOOLS)";                 \
        else                                                                                       \
            GTEST_SKIP() << message;                                                               \
    } while (0)
