#!/usr/bin/env python3
"""alac_packet_seed.py <file.m4a> <out>: one seed of the ALAC packet target from an MP4 file:
a byte with the length of the 24-byte configuration, the configuration, the first packet."""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def boxes(data, start, end):
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        if size < 8 or start + size > end:
            return
        yield kind, start + 8, start + size
        start += size


def walk(data, start, end, found):
    for kind, body, stop in boxes(data, start, end):
        if kind in CONTAINERS:
            walk(data, body, stop, found)
        elif kind == b"stsd":
            # version/flags, count, then the sound sample entry (36 bytes) and its "alac" box.
            entry = body + 8
            alac = entry + 36
            found["config"] = data[alac + 12:alac + 36]
        elif kind == b"stsz":
            fixed, = struct.unpack(">I", data[body + 4:body + 8])
            found["size"] = fixed or struct.unpack(">I", data[body + 12:body + 16])[0]
        elif kind == b"stco":
            found["offset"] = struct.unpack(">I", data[body + 8:body + 12])[0]


data = open(sys.argv[1], "rb").read()
found = {}
walk(data, 0, len(data), found)
packet = data[found["offset"]:found["offset"] + found["size"]]
with open(sys.argv[2], "wb") as f:
    f.write(bytes([len(found["config"])]) + found["config"] + packet)
