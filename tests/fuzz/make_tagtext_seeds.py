#!/usr/bin/env python3
"""Writes the seed files of the tag-text fuzz target into corpus/tagtext/: an encoding byte
(its top bits choose the system code page) followed by the text."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "tagtext")
os.makedirs(out, exist_ok=True)
seeds = {
    "cp1252.txt": bytes([0x00]) + "Café Olé".encode("cp1252"),
    "sjis.txt": bytes([0x40]) + "さくら 桜".encode("shift_jis"),
    "utf16-bom-le.txt": bytes([0x01]) + "\ufeffTïtle\0".encode("utf-16-le"),
    "utf16-bom-be.txt": bytes([0x01]) + "\ufeffArtist".encode("utf-16-be") + b"\0",
    "utf16be.txt": bytes([0x02]) + "ガ\u3099か\u3099".encode("utf-16-be"),
    "utf8-nfd.txt": bytes([0x03]) + "e\u0301te\u0301\0rest".encode("utf-8"),
    "euc-kr.txt": bytes([0xc0]) + "한국어".encode("euc-kr"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
