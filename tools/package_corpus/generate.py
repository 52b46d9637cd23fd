#!/usr/bin/env python3
"""Writes the hostile seeds of the package_unpack fuzz corpus.

Usage: generate.py fuzz/corpus/package_unpack

Every seed is derived from the corpus's real packages (real-docx, real-xlsx,
written by the program's own packer) or made by the small zip writer below,
which can lie about sizes, methods and counts. Seeds stay a few KiB at most:
shapes that need many entries or many bytes record them instead of holding
them.
"""
import bz2
import lzma
import struct
import sys
import zlib
from pathlib import Path


def entry(name, data, method=8, recorded=None, crc=None, flags=0x800, zip64=False):
    raw = data.encode() if isinstance(data, str) else data
    if method == 8:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = c.compress(raw) + c.flush()
    elif method == 12:
        packed = bz2.compress(raw)
    elif method == 14:
        body = lzma.compress(raw, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1}])
        props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1})
        packed = struct.pack("<BBH", 9, 4, len(props)) + props + body
    else:
        packed = raw
    return {
        "name": name.encode() if isinstance(name, str) else name,
        "packed": packed,
        "method": method,
        "size": len(raw) if recorded is None else recorded,
        "crc": zlib.crc32(raw) if crc is None else crc,
        "flags": flags,
        "zip64": zip64,
    }


def archive(entries, count=None):
    """The bytes of a zip file; `count` overrides the entry count at its end."""
    out, central = bytearray(), bytearray()
    for e in entries:
        offset = len(out)
        size, packed_size, extra = e["size"], len(e["packed"]), b""
        if e["zip64"]:
            extra = struct.pack("<HHQQ", 1, 16, size, packed_size)
            size32 = packed32 = 0xFFFFFFFF
        else:
            size32, packed32 = size, packed_size
        version = 45 if e["zip64"] else 20
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, e["flags"], e["method"], 0, 0x21, e["crc"],
                           packed32, size32, len(e["name"]), len(extra)) + e["name"] + extra + e["packed"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, version, e["flags"], e["method"], 0, 0x21,
                               e["crc"], packed32, size32, len(e["name"]), len(extra), 0, 0, 0, 0o100644 << 16,
                               offset) + e["name"] + extra
    n = len(entries) if count is None else count
    start = len(out)
    out += central
    if any(e["zip64"] for e in entries):
        end64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n & 0xFFFF, n & 0xFFFF, len(central), start, 0)
    return bytes(out)


def main(corpus):
    corpus = Path(corpus)
    docx = (corpus / "real-docx").read_bytes()
    xml = '<?xml version="1.0" encoding="UTF-8"?><w:document/>'
    seeds = {
        # Sizes that lie: over the limit in one entry or in all, under the content (a bomb), or only in one header.
        "forged-over-limit": archive([entry("word/document.xml", xml), entry("word/media/big.png", "y", recorded=209715201)]),
        "forged-at-limit": archive([entry("word/media/a.png", "y", recorded=209715200)]),
        "forged-150-entries-of-100mib": archive(
            [entry("xl/media/i%d.png" % i, "0", recorded=100 << 20) for i in range(150)]),
        "forged-bomb": archive([entry("word/document.xml", b"\0" * (1 << 20), recorded=1000)]),
        "forged-crc": archive([entry("word/document.xml", xml, crc=0x12345678)]),
        # ZIP64: true sizes in the extra field, and one that records a terabyte.
        "zip64": archive([entry("word/document.xml", xml, zip64=True), entry("word/media/a.png", b"\x89PNG", zip64=True)]),
        "zip64-forged-size": archive([entry("word/media/a.png", b"\x89PNG", recorded=1 << 40, zip64=True)]),
        # Counts: an end record that claims 10,001 entries over three, and one past 65,535 through ZIP64.
        "count-claims-10001": archive([entry("a.xml", "<a/>"), entry("b.xml", "<b/>"), entry("c.xml", "<c/>")], count=10001),
        "count-zip64-claims-70000": archive([entry("a.xml", "<a/>", zip64=True)], count=70000),
        # Other methods: stored, bzip2 and LZMA, an unknown one, and an encrypted entry.
        "method-bzip2": archive([entry("word/document.xml", xml, method=12)]),
        "method-lzma": archive([entry("word/document.xml", xml, method=14, flags=0x802)]),
        "method-unknown": archive([entry("word/document.xml", xml, method=99)]),
        "method-encrypted": archive([entry("word/document.xml", xml, method=0, flags=0x801)]),
        # Names: not UTF-8, twice the same, a directory, upper-case ending.
        "names": archive([entry("word/", ""), entry("customXml/item1.XML", "<i/>"), entry("word/media/chart.xml", "<c/>"),
                          entry(b"word/\xff.xml", "<x/>", flags=0)]),
        "names-twice": archive([entry("a.xml", "<a/>"), entry("a.xml", "<b/>")]),
        # Truncations of a real package.
        "truncated-half": docx[: len(docx) // 2],
        "truncated-end-record": docx[:-10],
        "truncated-central": docx[: docx.rfind(b"PK\x01\x02") + 20] + docx[-22:],
        "end-record-only": docx[-22:],
    }
    for name, data in seeds.items():
        (corpus / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1])
