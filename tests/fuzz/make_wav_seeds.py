#!/usr/bin/env python3
"""Writes the small seed files of the WAV fuzz target into corpus/wav/."""
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "wav")
os.makedirs(out, exist_ok=True)


def chunk(cid, data):
    pad = b"\0" if len(data) & 1 else b""
    return cid + struct.pack("<I", len(data)) + data + pad


def fmt(tag=1, ch=2, rate=8000, bits=16, ext=False, sub=1):
    align = ch * bits // 8
    base = struct.pack("<HHIIHH", 0xFFFE if ext else tag, ch, rate, rate * align, align, bits)
    if ext:
        guid = struct.pack("<IHH", sub, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
        base += struct.pack("<HHI", 22, bits, 3) + guid
    return chunk(b"fmt ", base)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def id3(frames):
    fb = b"".join(fid + struct.pack(">IH", len(t) + 1, 0) + bytes([enc]) + t for fid, enc, t in frames)
    size = len(fb)
    ss = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return chunk(b"id3 ", b"ID3\x03\x00\x00" + ss + fb)


pcm = bytes((i * 37) & 0xFF for i in range(320 * 4))
seeds = {
    "plain.wav": riff(fmt(), chunk(b"data", pcm)),
    "mono8.wav": riff(fmt(ch=1, bits=8), chunk(b"data", pcm[:200])),
    "extensible.wav": riff(fmt(ext=True, bits=24, ch=2), chunk(b"data", pcm[:600])),
    "float.wav": riff(fmt(ext=True, bits=32, sub=3), chunk(b"data", pcm)),
    "list.wav": riff(chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Title\0") + chunk(b"IART", b"Artist\0")),
                     fmt(), chunk(b"data", pcm)),
    "odd.wav": riff(fmt(), chunk(b"junk", b"abc"), chunk(b"data", pcm[:101])),
}
seeds["id3.wav"] = riff(id3([(b"TIT2", 3, b"T\xc3\xa9"), (b"TPE1", 1, b"\xff\xfeA\0")]), fmt(),
                        chunk(b"data", pcm))
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print("wrote", len(seeds), "seeds to", out, file=sys.stderr)
