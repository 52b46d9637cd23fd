#!/usr/bin/env python3
"""Writes the word-processing fixtures of the exchange tests from our own inputs.

Usage: make.py [output folder]   (default tests/document/exchange/fixtures)

Each fixture is a docx that a black-box program wrote from a Markdown text
written here, unzipped into <output>/<name>/ as the host would hand it over:
every ".xml" and ".rels" entry as a file, every "/media/" entry as its bytes.
pandoc (Debian `pandoc`) writes "pandoc"; rerun this after changing the input.
"""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib


def tiny_png(width=4, height=2):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes([200, 40, 40]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


MARKDOWN = """---
title: Field report
author: Ann Example
keywords: [alpha, beta]
---

# Findings

Plain text with *italic*, **bold** and a [link](https://example.test/?a=1&b=2) and a
note.[^1] See [the methods](#methods).

## Details

- first point
- second point

  continued paragraph
- third point

1. one
2. two

### Methods

| Name | Value |
|------|-------|
| a    | 1     |
| b    | 2     |

![A red square](square.png)

[^1]: The note's text, with [a link](https://example.test/?a=1&b=2).
"""


def unzip(docx, folder):
    if folder.exists():
        shutil.rmtree(folder)
    with zipfile.ZipFile(docx) as archive:
        for entry in archive.namelist():
            if not (entry.endswith(".xml") or entry.endswith(".rels") or "/media/" in entry):
                continue
            target = folder / entry
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(archive.read(entry))


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "tests/document/exchange/fixtures")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "square.png").write_bytes(tiny_png())
        (work / "report.md").write_text(MARKDOWN)
        subprocess.run(["pandoc", "--toc", "report.md", "-o", "report.docx"], cwd=work, check=True)
        unzip(work / "report.docx", out / "pandoc")
    print("wrote", out / "pandoc")


if __name__ == "__main__":
    main()
