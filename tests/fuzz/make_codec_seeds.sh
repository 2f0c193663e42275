#!/usr/bin/env bash
# Writes the small seed files of the MP3, FLAC, MP4/ALAC and ALAC-packet fuzz targets into
# corpus/<target>/ with Debian's encoders (sox, lame, flac, ffmpeg). Each seed is a few KB:
# fractions of a second at low rates, with tags, so the parsers see every part of a real file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
c="$here/corpus"
mkdir -p "$c/mp3" "$c/flac" "$c/mp4" "$c/alac"

tone() { # tone <out.wav> <rate> <channels> <bits> <seconds>
  sox -n -r "$2" -c "$3" -b "$4" "$1" synth "$5" sine 440 sine 660 gain -3
}
tone "$tmp/s8k.wav" 8000 2 16 0.2
tone "$tmp/m8k.wav" 8000 1 16 0.2
tone "$tmp/s24.wav" 8000 2 24 0.1
tone "$tmp/m8.wav" 8000 1 8 0.1

# MP3: CBR with both tag kinds, VBR with a Xing/LAME header, ID3v2.4 only, mono 8 kHz.
lame --quiet -b 32 --tt "Title" --ta "Artist" --tl "Album" --tn 3 --add-id3v2 "$tmp/s8k.wav" \
  "$c/mp3/cbr-tags.mp3"
lame --quiet -V 5 "$tmp/s8k.wav" "$c/mp3/vbr-xing.mp3"
lame --quiet -b 16 -m m --id3v1-only --tt "Only v1" "$tmp/m8k.wav" "$c/mp3/mono-v1.mp3"
ffmpeg -v error -y -i "$tmp/s8k.wav" -c:a libmp3lame -b:a 32k -id3v2_version 4 \
  -metadata title="Tïtle" -metadata artist="Ärtist" "$c/mp3/id3v24.mp3"
ffmpeg -v error -y -i "$tmp/m8k.wav" -c:a libmp3lame -b:a 24k -id3v2_version 3 \
  -write_xing 0 -metadata title="T" "$c/mp3/no-xing.mp3"

# FLAC: 16-bit stereo with tags, 24-bit, mono 8-bit, small blocks, verbatim/fixed subframes.
flac --silent -f -T TITLE=Title -T ARTIST=Artist --no-padding -o "$c/flac/tags16.flac" \
  "$tmp/s8k.wav"
flac --silent -f --no-padding -o "$c/flac/s24.flac" "$tmp/s24.wav"
flac --silent -f --no-padding -o "$c/flac/m8.flac" "$tmp/m8.wav"
flac --silent -f --no-padding -b 192 -l 0 -o "$c/flac/fixed-small-blocks.flac" "$tmp/m8k.wav"
flac --silent -f --no-padding --no-seektable -0 -o "$c/flac/level0.flac" "$tmp/s8k.wav"

# MP4 with ALAC: 16-bit stereo with tags, 24-bit stereo, mono.
ffmpeg -v error -y -i "$tmp/s8k.wav" -c:a alac -metadata title="Title" -metadata artist="Artist" \
  -metadata album="Album" -metadata track="2/9" "$c/mp4/s16-tags.m4a"
ffmpeg -v error -y -i "$tmp/s24.wav" -c:a alac "$c/mp4/s24.m4a"
ffmpeg -v error -y -i "$tmp/m8k.wav" -c:a alac -frame_size 1024 "$c/mp4/mono-small-frames.m4a"

# ALAC packets: the length of the configuration, the configuration, the file's first packet.
for f in "$c"/mp4/*.m4a; do
  python3 "$here/alac_packet_seed.py" "$f" "$c/alac/$(basename "${f%.m4a}").pkt"
done
echo "wrote seeds to $c" >&2
