#!/usr/bin/env bash
# Sets up, builds and starts the player. Arguments are handed to the player (files, folders).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${VELMORA_BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

if [ -x "$BUILD/bin/VelmoraAudioPlayer" ]; then
  exec "$BUILD/bin/VelmoraAudioPlayer" "$@"
fi
echo "Built the music sources and the decoder plug-ins (in $BUILD/bin/Plugin)."
echo "The player's window is not there yet: the playback engine and the user interface come next."
