#!/usr/bin/python3
"""The month of lookups (what a clerk without the add-in writes) computes as LibreOffice computes it:

    check_lookups.py WRITE_MONTH SHEETHOST EMPLOYEES SCRATCH

Every formula cell of `write_month --lookups EMPLOYEES`, computed by sheethost and by LibreOffice
Calc headless from the same CSV: text alike, numbers alike to the 15 significant digits
LibreOffice's CSV writes. Exits 77 without soffice.
"""
import csv
import io
import os
import shutil
import subprocess
import sys


def rows(text):
    return list(csv.reader(io.StringIO(text)))


def cell(table, r, c):
    return table[r][c] if r < len(table) and c < len(table[r]) else ""


def alike(ours, theirs):
    if ours == theirs:
        return True
    try:
        a, b = float(ours), float(theirs)
    except ValueError:
        return False
    return abs(a - b) <= 1e-14 * max(1.0, abs(a))


def main():
    write_month, sheethost, employees, scratch = sys.argv[1:5]
    if shutil.which("soffice") is None:
        print("soffice is not installed: LibreOffice Calc is the month's reference")
        return 77
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    book = os.path.join(scratch, "lookups.csv")
    with open(book, "wb") as f:
        subprocess.run([write_month, "--lookups", employees], stdout=f, stderr=subprocess.DEVNULL,
                       check=True)
    ours = subprocess.run([sheethost, "calc", book], capture_output=True, check=True)
    # Comma, quote, UTF-8, from line 1; special numbers (times) detected, formulas evaluated.
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.abspath(scratch) + "/profile",
                    "--headless", "--infilter=CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false",
                    "--outdir", os.path.join(scratch, "out"), book],
                   check=True, capture_output=True)
    with open(book, encoding="utf-8") as f:
        given = rows(f.read())
    with open(os.path.join(scratch, "out", "lookups.csv"), encoding="utf-8") as f:
        theirs = rows(f.read())
    mine = rows(ours.stdout.decode())
    formulas = 0
    differ = []
    for r, row in enumerate(given):
        for c, text in enumerate(row):
            if not text.startswith("="):
                continue
            formulas += 1
            if not alike(cell(mine, r, c), cell(theirs, r, c)):
                differ.append(f"row {r + 1} column {c + 1} {text}: ours {cell(mine, r, c)!r}, "
                              f"LibreOffice {cell(theirs, r, c)!r}")
    for line in differ[:20]:
        print(line)
    print(f"{formulas} formulas, {len(differ)} differ")
    return 1 if differ or formulas == 0 else 0


sys.exit(main())
