#!/usr/bin/env bash
# Sets up, builds and starts the player. Arguments are handed to the player (files, folders).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${VELMORA_BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to open the player's window on. On a machine without one, start it under a"
  echo "virtual display:"
  echo "    xvfb-run -a bash scripts/run.sh [files and folders]"
  exit 1
fi
exec "$BUILD/bin/VelmoraAudioPlayer" "$@"
