#!/usr/bin/env python3
"""Shrinks a fuzz corpus to the few files that keep its code coverage.

    minimize_corpus.py <fuzz program> <target corpus folder> <source folder> [source folder ...]

libFuzzer's -merge=1 keeps every input that adds a feature (edge hit counts included), which
leaves hundreds of files. This runs the same merge only to learn which edges each input covers,
then picks inputs greedily until every edge is covered, preferring small inputs. Named inputs
(the generators' seeds and the reproducers of mended faults, "regress-*") are always kept; only
libFuzzer's own (named by their SHA-1) compete, and no more than MAX_FILES are kept in all, the
inputs that add least coming last. Files over 64 KiB are left out.
The target folder is emptied first; the sources may include it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MAX_BYTES = 64 * 1024
MAX_FILES = 60


def main():
    program, target, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    with tempfile.TemporaryDirectory() as tmp:
        pool = os.path.join(tmp, "pool")
        os.makedirs(pool)
        # Copy first: the target folder may be one of the sources.
        for src in sources:
            for name in sorted(os.listdir(src)):
                path = os.path.join(src, name)
                if os.path.isfile(path) and os.path.getsize(path) <= MAX_BYTES:
                    dest = os.path.join(pool, name)
                    if not os.path.exists(dest):
                        shutil.copyfile(path, dest)
        control = os.path.join(tmp, "control")
        empty = os.path.join(tmp, "empty")
        os.makedirs(empty)
        subprocess.run([program, "-merge=1", "-merge_control_file=" + control,
                        "-rss_limit_mb=2048", "-timeout=10", empty, pool],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        with open(control) as f:
            lines = f.read().splitlines()
        count = int(lines[0])
        files = lines[2:2 + count]
        cover = {}
        for line in lines[2 + count:]:
            parts = line.split()
            if parts and parts[0] == "COV":
                cover[int(parts[1])] = set(parts[2:])

        keep = [i for i, p in enumerate(files)
                if not re.fullmatch(r"[0-9a-f]{40}", os.path.basename(p))]
        covered = set()
        for i in keep:
            covered |= cover.get(i, set())
        left = {i: c - covered for i, c in cover.items() if i not in keep}
        while len(keep) < MAX_FILES:
            best = max(left, default=None,
                       key=lambda i: (len(left[i]), -os.path.getsize(files[i])))
            if best is None or not left[best]:
                break
            keep.append(best)
            gained = left.pop(best)
            covered |= gained
            for i in left:
                left[i] -= gained

        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        for i in keep:
            shutil.copyfile(files[i], os.path.join(target, os.path.basename(files[i])))
        total = sum(os.path.getsize(files[i]) for i in keep)
        every = set().union(*cover.values()) if cover else set()
        print(f"{target}: {len(keep)} files, {total} bytes, {len(covered)} of {len(every)} edges")


if __name__ == "__main__":
    main()
