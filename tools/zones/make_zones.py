#!/usr/bin/env python3
"""Writes the engine's zone document from the compiled IANA zone files.

Reads every TZif file below the zone directory (Debian's tzdata), takes the
64-bit data block and the footer's POSIX rule, and writes one zone per
distinct file: files with the same bytes (links) become one zone with all
their names. The output is the canonical CBOR form of

    {"zones": {"zones": [{"names": [...], "types": [[offset, dst, abbr]...],
                          "transitions": [[unix second, type index]...],
                          "rule": "POSIX TZ string or empty"}...]}}

Usage: make_zones.py OUTPUT [ZONEINFO_DIR]
"""
import hashlib
import os
import struct
import sys

SKIP_DIRS = {"posix", "right"}


def read_tzif(data):
    if data[:4] != b"TZif":
        return None
    version = data[4:5]

    def counts(at):
        return struct.unpack(">6l", data[at + 20:at + 44])

    isut, isstd, leap, timecnt, typecnt, charcnt = counts(0)
    if version == b"\0":
        raise ValueError("version 1 files carry no 64-bit data")
    skip = 44 + timecnt * 5 + typecnt * 6 + charcnt + leap * 8 + isstd + isut
    isut, isstd, leap, timecnt, typecnt, charcnt = counts(skip)
    at = skip + 44
    times = struct.unpack(">%dq" % timecnt, data[at:at + 8 * timecnt])
    at += 8 * timecnt
    indexes = list(data[at:at + timecnt])
    at += timecnt
    raw_types = [struct.unpack(">lBB", data[at + 6 * i:at + 6 * i + 6]) for i in range(typecnt)]
    at += 6 * typecnt
    chars = data[at:at + charcnt]
    at += charcnt + leap * 12 + isstd + isut
    footer = data[at:].split(b"\n")
    rule = footer[1].decode("ascii") if len(footer) > 2 else ""
    types = []
    for offset, dst, abbr_at in raw_types:
        abbr = chars[abbr_at:chars.index(b"\0", abbr_at)].decode("ascii")
        types.append([offset, bool(dst), abbr])
    return {"types": types, "transitions": [[t, i] for t, i in zip(times, indexes)], "rule": rule}


def head(major, n):
    if n < 24:
        return bytes([major << 5 | n])
    for info, size in ((24, 1), (25, 2), (26, 4), (27, 8)):
        if n < 1 << (8 * size):
            return bytes([major << 5 | info]) + n.to_bytes(size, "big")
    raise ValueError("integer beyond 64 bits")


def cbor(v):
    if v is True:
        return b"\xf5"
    if v is False:
        return b"\xf4"
    if isinstance(v, int):
        return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, str):
        b = v.encode("utf-8")
        return head(3, len(b)) + b
    if isinstance(v, list):
        return head(4, len(v)) + b"".join(cbor(x) for x in v)
    if isinstance(v, dict):
        pairs = sorted((cbor(k), cbor(x)) for k, x in v.items())
        return head(5, len(pairs)) + b"".join(k + x for k, x in pairs)
    raise TypeError(type(v))


def zones(root):
    by_content = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not (folder == root and d in SKIP_DIRS))
        for f in sorted(files):
            path = os.path.join(folder, f)
            name = os.path.relpath(path, root)
            if name == "posixrules" or os.path.islink(path) and not os.path.exists(path):
                continue
            with open(path, "rb") as fh:
                data = fh.read()
            if data[:4] != b"TZif":
                continue
            key = hashlib.sha256(data).hexdigest()
            if key not in by_content:
                by_content[key] = dict(read_tzif(data), names=[])
            by_content[key]["names"].append(name)
    out = list(by_content.values())
    for z in out:
        z["names"].sort()
    out.sort(key=lambda z: z["names"][0])
    return out


def main():
    output = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/zoneinfo"
    doc = {"zones": {"zones": zones(root)}}
    tmp = output + ".tmp"
    with open(tmp, "wb") as fh:
        fh.write(cbor(doc))
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
