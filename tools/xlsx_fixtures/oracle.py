#!/usr/bin/env python3
"""Independent programs around the spreadsheet exchange tests.

Usage:
  oracle.py zip FOLDER FILE    zips an exported part folder into FILE, "[Content_Types].xml" first.
  oracle.py csv FILE OUT       drops the stored value of every formula cell, so that LibreOffice
                               Calc (headless) must compute it, converts every sheet to CSV in OUT
                               and prints "== <sheet>" followed by each sheet's lines.
  oracle.py read FILE          openpyxl reads FILE and prints, one a line: "sheet <title>",
                               "freeze <title> <cell>", "formula <title>!<cell> <formula>",
                               "array <title>!<cell> <formula>", "value <title>!<cell> <type> <value>
                               <number format>", "numfmt <id> <code>".
"""

import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile


def soffice(args, cwd):
    profile = pathlib.Path(cwd) / "profile"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)


def zip_folder(folder, file):
    folder = pathlib.Path(folder)
    names = sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file())
    names.sort(key=lambda n: n != "[Content_Types].xml")
    with zipfile.ZipFile(file, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in names:
            archive.write(folder / name, name)


def csv(file, out):
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    stripped = out / "recalc.xlsx"
    with zipfile.ZipFile(file) as source, zipfile.ZipFile(stripped, "w", zipfile.ZIP_DEFLATED) as target:
        for entry in source.namelist():
            data = source.read(entry)
            if entry.startswith("xl/worksheets/"):
                text = data.decode("utf-8")
                text = re.sub(r"(</f>)<v>[^<]*</v>", r"\1", text)
                data = text.encode("utf-8")
            target.writestr(entry, data)
    soffice(["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
             "--outdir", str(out), str(stripped)], out)
    import openpyxl  # python3-openpyxl, for the sheet order
    for title in openpyxl.load_workbook(file).sheetnames:
        print("==", title)
        print((out / f"recalc-{title}.csv").read_text(encoding="utf-8"), end="")


def read(file):
    import openpyxl  # python3-openpyxl
    book = openpyxl.load_workbook(file)
    for sheet in book.worksheets:
        print("sheet", sheet.title)
        if sheet.freeze_panes:
            print("freeze", sheet.title, sheet.freeze_panes)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                if cell.data_type == "f":
                    text = cell.value.text if hasattr(cell.value, "text") else cell.value
                    kind = "array" if hasattr(cell.value, "text") else "formula"
                    print(kind, f"{sheet.title}!{cell.coordinate}", str(text).lstrip("="))
                else:
                    print("value", f"{sheet.title}!{cell.coordinate}", cell.data_type, cell.value, cell.number_format)
    with zipfile.ZipFile(file) as archive:
        styles = archive.read("xl/styles.xml").decode("utf-8")
    for number, code in re.findall(r'<numFmt numFmtId="(\d+)" formatCode="([^"]*)"', styles):
        print("numfmt", number, code.replace("&quot;", '"'))


def main():
    command = sys.argv[1]
    if command == "zip":
        zip_folder(sys.argv[2], sys.argv[3])
    elif command == "csv":
        csv(sys.argv[2], sys.argv[3])
    elif command == "read":
        read(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
