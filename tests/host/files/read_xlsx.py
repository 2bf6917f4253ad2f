#!/usr/bin/python3
"""Prints what openpyxl reads from an xlsx file, sheet by sheet: each cell present with its kind,
its stored value, its formula and its number format, then the column widths. openpyxl never
calculates, so a formula cell shows the result the file stores.

    read_xlsx.py BOOK
    read_xlsx.py --read-only BOOK
    read_xlsx.py --exact BOOK...

--read-only shows what openpyxl's streaming mode reads, which trusts each sheet's dimension: each
cell and its value alone.

--exact, for the round-trip test, reads many books in one run, each after a line "book PATH",
and shows what was stored exactly: numbers as stored (openpyxl would make those in date formats
into times rounded to the millisecond), texts as the hex of their UTF-8 with the format's _xHHHH_
escape undone by openpyxl's own function (it undoes it in shared strings only, and the books we
write hold none; sheet names alike), formulas and sheet names in hex, and a built-in format's id."""
import json
import sys

import openpyxl
import openpyxl.worksheet._reader
from openpyxl.utils.escape import unescape

if sys.argv[1] == "--read-only":
    for sheet in openpyxl.load_workbook(sys.argv[2], read_only=True).worksheets:
        print("==", sheet.title)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print(cell.coordinate, cell.value)
    sys.exit(0)

exact = sys.argv[1] == "--exact"
paths = sys.argv[2:] if exact else sys.argv[1:2]
if exact:
    openpyxl.worksheet._reader.from_excel = lambda value, *args, **kwargs: value


def hexed(text):
    return text.encode("utf-8", "surrogatepass").hex() or "-"


def shown(value):
    if exact:
        return hexed(unescape(value)) if isinstance(value, str) else repr(value)
    # Texts in JSON, so that control characters show; times as openpyxl makes them.
    return json.dumps(value, ensure_ascii=False) if isinstance(value, str) else str(value)


for path in paths:
    if exact:
        print("book", path)
    values = openpyxl.load_workbook(path, data_only=True)
    formulas = openpyxl.load_workbook(path)
    for sheet in values.worksheets:
        print("==", hexed(unescape(sheet.title)) if exact else sheet.title)
        # The cells present alone: iter_rows() would visit every place up to IV65536.
        for cell in (sheet._cells[place] for place in sorted(sheet._cells)):
            if cell.value is None:
                continue
            line = [cell.coordinate, cell.data_type, shown(cell.value)]
            # A text that starts with "=" is no formula: the cell's kind tells.
            formula = formulas[sheet.title][cell.coordinate]
            is_formula = formula.data_type == "f"
            formula = formula.value
            if exact:
                line.append(hexed(formula[1:]) if is_formula else "-")
                code = cell.number_format
                # A built-in format's id (openpyxl gives one to a written code that is the text
                # of its own built-in too).
                builtin = cell._style.numFmtId < 164
                line += [hexed(code), str(cell._style.numFmtId) if builtin else "-"]
            else:
                if is_formula:
                    line.append(formula)
                if cell.number_format != "General":
                    line.append("[" + cell.number_format + "]")
            print(" ".join(line))
        for letter, dimension in sorted(formulas[sheet.title].column_dimensions.items()):
            if dimension.customWidth:
                shown_width = repr(dimension.width) if exact else dimension.width
                print("width", letter, dimension.min, dimension.max, shown_width)
