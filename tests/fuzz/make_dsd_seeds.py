#!/usr/bin/env python3
"""Writes the small seed files of the DSF, DSDIFF and DSD ID3v2 fuzz targets into corpus/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3(version, frames):
    """An ID3v2 tag; frames are (id, encoding, text bytes)."""
    body = b""
    for fid, enc, text in frames:
        payload = bytes([enc]) + text
        if version == 2:
            body += fid[:3] + struct.pack(">I", len(payload))[1:] + payload
        elif version == 3:
            body += fid + struct.pack(">IH", len(payload), 0) + payload
        else:
            body += fid + synchsafe(len(payload)) + b"\0\0" + payload
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(body)) + body


def pattern(n, seed=0x69):
    return bytes(((i * 0x9D + seed) ^ (i >> 3)) & 0xFF for i in range(n))


def dsf(channels=2, block=4096, blocks=1, tag=b"", rate=2822400, ctype=2):
    data = pattern(block * blocks * channels)
    samples = block * blocks * 8
    fmt = b"fmt " + struct.pack("<QIIIIIIQI", 52, 1, 0, ctype, channels, rate, 1, samples, block)
    fmt += b"\0" * 4
    chunk = b"data" + struct.pack("<Q", 12 + len(data)) + data
    total = 28 + len(fmt) + len(chunk) + len(tag)
    meta = 28 + len(fmt) + len(chunk) if tag else 0
    head = b"DSD " + struct.pack("<QQQ", 28, total, meta)
    return head + fmt + chunk + tag


def ck(cid, body):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack(">Q", len(body)) + body + pad


def dff(channels=2, frames=2048, rate=2822400, title=b"", artist=b"", tag=b"", comp=b"DSD "):
    ids = [b"SLFT", b"SRGT", b"MLFT", b"MRGT", b"LS  ", b"RS  "][:channels]
    if channels == 1:
        ids = [b"C   "]
    prop = b"SND " + ck(b"FS  ", struct.pack(">I", rate))
    prop += ck(b"CHNL", struct.pack(">H", channels) + b"".join(ids))
    prop += ck(b"CMPR", comp + bytes([14]) + b"not compressed" + b"\0")
    prop += ck(b"ABSS", struct.pack(">HBBH", 0, 0, 0, 0))
    body = b"DSD " + ck(b"FVER", struct.pack(">I", 0x01050000)) + ck(b"PROP", prop)
    body += ck(b"DSD ", pattern(frames * channels, 0x55))
    if title or artist:
        diin = b""
        if title:
            diin += ck(b"DITI", struct.pack(">I", len(title)) + title)
        if artist:
            diin += ck(b"DIAR", struct.pack(">I", len(artist)) + artist)
        body += ck(b"DIIN", diin)
    if tag:
        body += ck(b"ID3 ", tag)
    return b"FRM8" + struct.pack(">Q", len(body)) + body


v23 = id3(3, [(b"TIT2", 3, b"Sample Tone"), (b"TPE1", 1, b"\xff\xfeV\0e\0l\0"),
              (b"TALB", 0, b"Album"), (b"TRCK", 0, b"4/12")])
v24 = id3(4, [(b"TIT2", 3, b"T\xc3\xaftle"), (b"TPE1", 2, b"\0A\0r")])
v22 = id3(2, [(b"TT2", 0, b"Old"), (b"TP1", 0, b"Artist"), (b"TRK", 0, b"1")])

put("dsf", "stereo-id3v23.dsf", dsf(tag=v23))
put("dsf", "mono-id3v24.dsf", dsf(channels=1, ctype=1, tag=v24))
put("dsf", "two-blocks-5ch-id3v22.dsf", dsf(channels=5, ctype=6, blocks=2, block=512, tag=v22))
put("dsf", "dsd128-no-tag.dsf", dsf(rate=5644800, block=1024))
put("dff", "stereo-texts.dff", dff(title=b"Sample Tone", artist=b"Velmora"))
put("dff", "mono-id3.dff", dff(channels=1, tag=v23))
put("dff", "six-channels.dff", dff(channels=6, frames=512, tag=v24))
put("dff", "dst.dff", dff(comp=b"DST "))
put("dsd_id3", "v23.id3", v23)
put("dsd_id3", "v24.id3", v24)
put("dsd_id3", "v22.id3", v22)
put("dsd_id3", "v24-unsync.id3", b"ID3\x04\x00\x80" + v24[6:])
put("dsd_id3", "v23-extended.id3",
    b"ID3\x03\x00\x40" + synchsafe(len(v23) - 10 + 10) + struct.pack(">IHI", 6, 0, 0) + v23[10:])
