#!/usr/bin/env python3
"""Independent programs around the word-processing exchange tests.

Usage:
  oracle.py libreoffice FOLDER     LibreOffice Writer (headless) writes a docx from an
                                   HTML page written here; unzipped into FOLDER as the
                                   host hands packages over ("report.docx" beside it).
  oracle.py zip FOLDER FILE        zips an exported part folder into FILE (media as bytes).
  oracle.py pdf FILE OUT           LibreOffice converts FILE to PDF in OUT; prints
                                   pdftotext's text.
  oracle.py read FILE              python-docx reads FILE back and prints what it finds.
  oracle.py outline FILE|FOLDER    pandoc's JSON syntax tree of a docx (or of an unzipped
                                   one): the heading levels and texts, "level<TAB>text" lines.
"""

import base64
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from make import tiny_png, unzip  # noqa: E402

HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Writer report</title></head><body>
<h1 id="overview"><a name="overview"></a>Overview</h1>
<p>Opening text with <b>bold</b>, <i>italic</i> and an <a href="https://example.test/page">outside link</a>.<a class="sdfootnoteanc" name="sdfootnote1anc" href="#sdfootnote1sym"><sup>1</sup></a></p>
<h2>Lists</h2>
<ul><li><p>apple</p></li><li><p>pear</p><p>still the pear</p></li><li><p>plum</p></li></ul>
<ol><li><p>first</p></li><li><p>second</p></li></ol>
<h3>Table</h3>
<table border="1">
<tr><td colspan="2">wide</td><td rowspan="3">tall</td></tr>
<tr><td>a</td><td>b</td></tr>
<tr><td>c</td><td>d</td></tr>
</table>
<p><img src="data:image/png;base64,{png}" alt="A red square" width="40" height="20"></p>
<p>See <a href="#overview">the overview</a>.</p>
<div id="sdfootnote1"><p><a class="sdfootnotesym" name="sdfootnote1sym" href="#sdfootnote1anc">1</a>A note from Writer.</p></div>
</body></html>
"""


def soffice(args, cwd):
    profile = pathlib.Path(cwd) / "profile"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)


def libreoffice(folder):
    folder = pathlib.Path(folder)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "square.png").write_bytes(tiny_png())
        (work / "report.html").write_text(HTML.replace("{png}", base64.b64encode(tiny_png()).decode()))
        soffice(["--infilter=HTML (StarWriter)", "--convert-to", "docx:MS Word 2007 XML", "report.html"], work)
        unzip(work / "report.docx", folder)
        shutil.copy(work / "report.docx", folder.parent / (folder.name + ".docx"))


def zip_folder(folder, file):
    folder = pathlib.Path(folder)
    order = [line for line in (folder / ".order").read_text().splitlines() if line]
    with zipfile.ZipFile(file, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in order:
            archive.write(folder / name, name)


def pdf(file, out):
    soffice(["--convert-to", "pdf", "--outdir", out, file], out)
    target = pathlib.Path(out) / (pathlib.Path(file).stem + ".pdf")
    print(subprocess.run(["pdftotext", "-layout", str(target), "-"], check=True, capture_output=True, text=True).stdout)


def read(file):
    import docx  # python3-docx
    document = docx.Document(file)
    for p in document.paragraphs:
        print("paragraph", p.style.name, "|", p.text)
    for t in document.tables:
        print("table", len(t.rows), len(t.columns))
        for row in t.rows:
            print("row", "|".join(c.text for c in row.cells))
    print("pictures", len(document.inline_shapes))
    with zipfile.ZipFile(file) as archive:
        if "word/footnotes.xml" in archive.namelist():
            xml = archive.read("word/footnotes.xml").decode()
            print("footnotes", xml.count("<w:footnote ") - 2)


def as_docx(path, work):
    path = pathlib.Path(path)
    if not path.is_dir():
        return str(path)
    target = pathlib.Path(work) / "package.docx"
    with zipfile.ZipFile(target, "w") as archive:
        for entry in sorted(path.rglob("*")):
            if entry.is_file():
                archive.write(entry, entry.relative_to(path).as_posix())
    return str(target)


def outline(file):
    with tempfile.TemporaryDirectory() as work:
        docx_file = as_docx(file, work)
        tree = json.loads(subprocess.run(["pandoc", "-t", "json", docx_file], check=True, capture_output=True).stdout)

    def text(inlines):
        out = []
        for i in inlines:
            if i["t"] == "Str":
                out.append(i["c"])
            elif i["t"] == "Space":
                out.append(" ")
            elif i["t"] in ("Emph", "Strong", "Underline", "Strikeout", "SmallCaps"):
                out.append(text(i["c"]))
            elif i["t"] in ("Link", "Span"):
                out.append(text(i["c"][1]))
        return "".join(out)

    for block in tree["blocks"]:
        if block["t"] == "Header":
            print(f"{block['c'][0]}\t{text(block['c'][2])}")


def main():
    command = sys.argv[1]
    if command == "libreoffice":
        libreoffice(sys.argv[2])
    elif command == "zip":
        zip_folder(sys.argv[2], sys.argv[3])
    elif command == "pdf":
        pdf(sys.argv[2], sys.argv[3])
    elif command == "read":
        read(sys.argv[2])
    elif command == "outline":
        outline(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
