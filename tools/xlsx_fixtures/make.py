#!/usr/bin/env python3
"""Writes the spreadsheet fixtures of the exchange tests from our own inputs.

Usage: make.py [output folder]   (default tests/document/exchange/fixtures)

Each fixture is an xlsx that a black-box program wrote from a workbook
described here, unzipped into <output>/<name>/ as the host hands it over
(every ".xml" and ".rels" entry as a file):
  xlsx-openpyxl       openpyxl (Debian python3-openpyxl) writes the workbook;
                      it stores formulas without their values
  xlsx-openpyxl-1904  the same writer, a workbook in the 1904 date system
  xlsx-libreoffice    LibreOffice Calc (headless) converts the openpyxl
                      workbook to xlsx: it recalculates and stores values
  xlsx-openpyxl-losses, xlsx-libreoffice-losses
                      a workbook of what the import leaves out (a comment,
                      a chart on a sheet, a chart sheet, dates with times of
                      day), as openpyxl writes it and as LibreOffice converts it
Rerun this after changing the workbook.
"""

import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent.parent / "docx_fixtures"))
from make import unzip  # noqa: E402


def workbook(path, epoch1904=False):
    import openpyxl  # python3-openpyxl
    from openpyxl.worksheet.table import Table, TableColumn

    book = openpyxl.Workbook()
    sales = book.active
    sales.title = "Sales"
    sales["A1"] = "Quarterly sales"
    rows = [("Qty", "Price", "Total"), (3, 2.5), (4, 1.25), (10, 0.5)]
    for r, row in enumerate(rows, start=3):
        for c, value in enumerate(row, start=1):
            sales.cell(row=r, column=c, value=value)
    for r in range(4, 7):
        sales.cell(row=r, column=3, value="=Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]")
    sales["A7"] = "Total"
    sales["C7"] = "=SUBTOTAL(109,Sales[Total])"
    table = Table(displayName="Sales", ref="A3:C7", totalsRowCount=1)
    table.tableColumns = [TableColumn(id=1, name="Qty", totalsRowLabel="Total"), TableColumn(id=2, name="Price"),
                          TableColumn(id=3, name="Total", totalsRowFunction="sum")]
    table._initialise_columns = lambda: None
    sales.add_table(table)

    dates = book.create_sheet("Dates")
    dates["A1"] = "When"
    dates["B1"] = "Serial"
    for r, (serial, other) in enumerate([(45292, 60), (45293, 61)], start=2):
        dates.cell(row=r, column=1, value=serial).number_format = "mm-dd-yy"  # built-in format 14
        dates.cell(row=r, column=2, value=other).number_format = "mm-dd-yy"

    numbers = book.create_sheet("Numbers")
    numbers["A1"] = "Amount"
    numbers["A2"] = 12345678901234567
    numbers["A3"] = 0.30000000000000004
    numbers["A4"] = 2
    numbers["C1"] = "Formulas"
    for r, formula in enumerate(["=TODAY()", "=XLOOKUP(1,A2:A4,A2:A4)", "=SUM({1,2})", "=[1]Sheet1!A1",
                                 "=SUM(1:3)", "=0.1+0.2"], start=2):
        numbers.cell(row=r, column=4, value=formula)
        numbers.cell(row=r, column=3, value="f%d" % (r - 1))
    if epoch1904:
        from openpyxl.utils.datetime import CALENDAR_MAC_1904
        book.epoch = CALENDAR_MAC_1904
        book.remove(sales)
        book.remove(numbers)
        dates["A2"] = 0
        dates["A2"].number_format = "mm-dd-yy"
    book.save(path)


def losses(path):
    import datetime

    import openpyxl
    from openpyxl.chart import BarChart, Reference
    from openpyxl.comments import Comment

    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    data.append(["Name", "Qty", "When"])
    for i in range(5):
        data.append(["n%d" % i, i + 1, datetime.datetime(2024, 1, i + 1, 10, 30)])
    data["A2"].comment = Comment("checked", "Ann")
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=6), titles_from_data=True)
    data.add_chart(chart, "E2")
    plan = book.create_sheet("Q1 plan")
    plan["A3"] = "Start"
    plan["B3"] = datetime.datetime(2024, 3, 1, 9, 0)
    plan["A4"] = "Day"
    plan["B4"] = datetime.datetime(2024, 3, 2)
    sheet = book.create_chartsheet("Chart")
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=6), titles_from_data=True)
    sheet.add_chart(chart)
    book.save(path)


def soffice(args, cwd):
    profile = pathlib.Path(cwd) / "profile"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "tests/document/exchange/fixtures")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        workbook(work / "book.xlsx")
        workbook(work / "book1904.xlsx", epoch1904=True)
        losses(work / "losses.xlsx")
        unzip(work / "book.xlsx", out / "xlsx-openpyxl")
        unzip(work / "book1904.xlsx", out / "xlsx-openpyxl-1904")
        unzip(work / "losses.xlsx", out / "xlsx-openpyxl-losses")
        (work / "lo").mkdir()
        for name in ("book.xlsx", "losses.xlsx"):
            soffice(["--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", str(work / "lo"), str(work / name)],
                    work)
        unzip(work / "lo" / "book.xlsx", out / "xlsx-libreoffice")
        unzip(work / "lo" / "losses.xlsx", out / "xlsx-libreoffice-losses")
    for name in ("xlsx-openpyxl", "xlsx-openpyxl-1904", "xlsx-libreoffice", "xlsx-openpyxl-losses",
                 "xlsx-libreoffice-losses"):
        print("wrote", out / name)


if __name__ == "__main__":
    main()
