#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${VELMORA_TEST_BUILD:-build-asan}
JOBS=${VELMORA_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
  -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# A test that lacks flac, ffmpeg, lame, mpg123 or sox fails here rather than skip.
export VELMORA_REQUIRE_TOOLS=1

# First the whole suite under ThreadSanitizer; a test that cannot run there carries the CTest
# label no-tsan (see tests/CMakeLists.txt).
TSAN_BUILD=${VELMORA_TSAN_BUILD:-build-tsan}
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON \
  -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF
cmake --build "$TSAN_BUILD" -j "$JOBS"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
(cd "$TSAN_BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600 -LE no-tsan)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; its summary closes the run.
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)
