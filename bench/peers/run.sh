#!/usr/bin/env bash
# The player side by side with MPD (see peer_bench.py for what is measured). Installs what is
# missing from Debian, builds the Release tree and runs the comparison under a virtual display.
# MPD runs as this user's process with its own config in a temporary folder, reached through a
# unix socket there; it is never started as a service.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
for tool in mpd:mpd xdotool:xdotool xvfb-run:xvfb sox:sox flac:flac lame:lame cmake:cmake \
    ninja:ninja-build; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${need[@]}"
fi
bash scripts/setup.sh

BUILD=${PEER_BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${BUILD_JOBS:-6}"
PEER_BUILD="$PWD/$BUILD" exec xvfb-run -a -s "-screen 0 1700x1300x24" \
  python3 bench/peers/peer_bench.py "$@"
