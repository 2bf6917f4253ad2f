#!/usr/bin/python3
"""Prints what openpyxl reads from an xlsx file, sheet by sheet: each cell present with its kind,
its stored value, its formula and its number format, then the column widths. openpyxl never
calculates, so a formula cell shows the result the file stores. With --read-only first, what
its streaming mode reads, which trusts each sheet's dimension: each cell and its value alone."""
import json
import sys

import openpyxl

if sys.argv[1] == "--read-only":
    for sheet in openpyxl.load_workbook(sys.argv[2], read_only=True).worksheets:
        print("==", sheet.title)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print(cell.coordinate, cell.value)
    sys.exit(0)

path = sys.argv[1]
values = openpyxl.load_workbook(path, data_only=True)
formulas = openpyxl.load_workbook(path)
for sheet in values.worksheets:
    print("==", sheet.title)
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = cell.value
            # Texts in JSON, so that control characters show; times as openpyxl makes them.
            shown = json.dumps(value, ensure_ascii=False) if isinstance(value, str) else str(value)
            line = [cell.coordinate, cell.data_type, shown]
            formula = formulas[sheet.title][cell.coordinate].value
            if isinstance(formula, str) and formula.startswith("="):
                line.append(formula)
            if cell.number_format != "General":
                line.append("[" + cell.number_format + "]")
            print(" ".join(line))
    for letter, dimension in sorted(formulas[sheet.title].column_dimensions.items()):
        if dimension.customWidth:
            print("width", letter, dimension.min, dimension.max, dimension.width)
