#!/usr/bin/env python3
"""Our workbook files against real clients: LibreOffice Calc (headless) and openpyxl.

    clients.py CHECK --sheethost PATH --write-month PATH --source DIR --work DIR

Checks:
  lo-reads-csv    the sample timesheet saved by LibreOffice as xlsx and as ods computes exactly
                  what the CSV gives
  three-sheets    the sample as a three-sheet book (ours, re-saved by LibreOffice as xlsx and ods,
                  re-saved by openpyxl) computes, on its Timesheet, what the one-sheet CSV gives
  lo-opens-ours   what --out writes, converted by LibreOffice to CSV, shows our values on every
                  sheet; read back by us, the same book. LibreOffice 7.4 keeps a formula's stored
                  number, but recomputes a stored truth value or error, and a stored text unless
                  the file names Excel or LibreOffice as its maker: where that formula calls the
                  add-in it shows #NAME? there. With --values every value shows exactly.
  bad-input       each damaged or wrong input: one message naming the file, a non-zero exit,
                  nothing written
"""
import argparse
import csv
import datetime
import io
import math
import os
import re
import shutil
import subprocess
import sys
import zipfile

# The sample's timesheet columns A..AB on the one-sheet CSV; the punch log and tables lie right.
TIMESHEET_COLUMNS = 28
SHEETS = ["Timesheet", "Punch log", "Shifts"]


class Failure(Exception):
    pass


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


class Clients:
    def __init__(self, opts):
        self.sheethost = opts.sheethost
        self.write_month = opts.write_month
        self.source = opts.source
        self.work = opts.work
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.profile = "file://" + os.path.join(self.work, "lo-profile")

    def path(self, name):
        return os.path.join(self.work, name)

    def calc(self, book, *options):
        r = run([self.sheethost, "calc", book, *options])
        if r.returncode != 0:
            raise Failure(f"sheethost calc {book} {' '.join(options)} failed: {r.stderr.decode()}")
        return r.stdout.decode()

    def soffice(self, *args):
        r = run(["soffice", f"-env:UserInstallation={self.profile}", "--headless", *args],
                timeout=300)
        if r.returncode != 0:
            raise Failure(f"soffice {' '.join(args)} failed: {r.stderr.decode()}")

    def convert(self, book, to, outdir, infilter=None):
        """LibreOffice's own conversion of `book`; the files it wrote."""
        os.makedirs(outdir, exist_ok=True)
        before = set(os.listdir(outdir))
        args = ["--convert-to", to, "--outdir", outdir, book]
        if infilter:
            args.insert(0, f"--infilter={infilter}")
        self.soffice(*args)
        written = sorted(set(os.listdir(outdir)) - before)
        if not written:
            raise Failure(f"LibreOffice wrote nothing converting {book} to {to}")
        return [os.path.join(outdir, f) for f in written]

    def three_sheet_book(self):
        book = self.path("timesheet-book.xlsx")
        if not os.path.exists(book):
            r = run([self.write_month, "--sheets", "6", book])
            if r.returncode != 0:
                raise Failure(f"write_month --sheets failed: {r.stderr.decode()}")
        return book


def rows_of(text):
    return list(csv.reader(io.StringIO(text)))


def equal_cells(got, want, where, digits15=False):
    """Cell for cell, trailing empty cells and rows aside. With digits15, numbers need agree only
    to the 15 significant digits LibreOffice stores in an xlsx file (the CSV's typed numbers keep
    all 17), so what is computed from them may differ in the last places too."""
    def trimmed(rows):
        out = [list(r) for r in rows]
        for r in out:
            while r and r[-1] == "":
                r.pop()
        while out and not out[-1]:
            out.pop()
        return out
    got, want = trimmed(got), trimmed(want)
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else []
        w = want[i] if i < len(want) else []
        same = g == w or (digits15 and len(g) == len(w) and
                          all(a == b or numbers_agree(a, b, 1e-13) for a, b in zip(g, w)))
        if not same:
            raise Failure(f"{where}: row {i + 1} differs:\n  got  {g}\n  want {w}")


def check_lo_reads_csv(c):
    sample = os.path.join(c.source, "examples", "timesheet.csv")
    with open(os.path.join(c.source, "examples", "timesheet.expected")) as f:
        expected = rows_of(f.read())
    # The CSV as LibreOffice opens it: formulas evaluated, times recognised.
    infilter = "CSV:44,34,76,1,,0,false,true,false,false,false,-1,true"
    for kind in ("xlsx", "ods"):
        (book,) = c.convert(sample, kind, c.path("lo-" + kind), infilter)
        equal_cells(rows_of(c.calc(book)), expected, f"{book} (saved by LibreOffice)",
                    digits15=kind == "xlsx")


def check_three_sheets(c):
    book = c.three_sheet_book()
    with open(os.path.join(c.source, "examples", "timesheet.expected")) as f:
        expected = [r[:TIMESHEET_COLUMNS] for r in rows_of(f.read())]
    books = [(book, False)]
    for kind in ("xlsx", "ods"):
        books += [(b, kind == "xlsx") for b in c.convert(book, kind, c.path("lo-sheets-" + kind))]
    import openpyxl  # Debian's python3-openpyxl
    resaved = c.path("openpyxl.xlsx")
    openpyxl.load_workbook(book).save(resaved)
    books.append((resaved, True))  # openpyxl takes times in time formats to the microsecond
    for b, digits15 in books:
        equal_cells(rows_of(c.calc(b)), expected, f"{b}, sheet Timesheet", digits15)


def numbers_agree(a, b, tolerance=1e-14):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    return x == y or math.isclose(x, y, rel_tol=tolerance, abs_tol=1e-300)


def check_lo_opens_ours(c):
    book = c.three_sheet_book()
    ours = {name: rows_of(c.calc(book, "--sheet", name)) for name in SHEETS}
    for options in ([], ["--values"]):
        out = c.path("ours" + "".join(options).replace("-", "_") + ".xlsx")
        c.calc(book, "--out", out, *options)
        with zipfile.ZipFile(out) as z:
            sheet = z.read("xl/worksheets/sheet1.xml").decode()
            if ("<f>" in sheet) == bool(options):
                raise Failure(f"{out}: formulas {'kept' if options else 'missing'}")
        # Every sheet to its own CSV, values as stored (no recalculation, not as shown).
        outdir = c.path("lo-csv" + "".join(options).replace("-", "_"))
        files = c.convert(out, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                          "false,false,-1", outdir)
        for name in SHEETS:
            stem = os.path.splitext(os.path.basename(out))[0]
            wanted = os.path.join(outdir, f"{stem}-{name}.csv")
            if wanted not in files:
                raise Failure(f"LibreOffice wrote {files}, no {wanted}")
            with open(wanted, newline="") as f:
                shown = rows_of(f.read())
            compare_shown(shown, ours[name], f"{out}, sheet {name} as LibreOffice shows it",
                          recomputed=not options)
        # Read back by us: the same book.
        for name in SHEETS:
            equal_cells(rows_of(c.calc(out, "--sheet", name)), ours[name], f"{out} read back, {name}")


def shown_time(text):
    """LibreOffice's CSV gives a cell in a time format as a time (a date and time past a day, or
    hours past 24 in [h]:mm) even when not asked for cells as shown: its serial number, to the
    second; else None."""
    m = re.fullmatch(r"(?:(\d{2})/(\d{2})/(\d{4}) )?(\d+):(\d{2}):(\d{2})(?: (AM|PM))?", text)
    if not m:
        return None
    month, day, year, h, mi, sec, half = m.groups()
    days = 0
    if year:
        days = (datetime.date(int(year), int(month), int(day)) - datetime.date(1899, 12, 30)).days
    hours = int(h) % 12 + (12 if half == "PM" else 0) if half else int(h)
    return days + (hours * 3600 + int(mi) * 60 + int(sec)) / 86400


def compare_shown(shown, ours, where, recomputed):
    """LibreOffice writes numbers with at most 15 significant digits: those compare by value;
    texts, truth values and errors (each of its kind) exactly, or, where LibreOffice recomputed a
    formula's text, truth value or error, as the #NAME? of a function it lacks."""
    for i in range(max(len(shown), len(ours))):
        s = shown[i] if i < len(shown) else []
        o = ours[i] if i < len(ours) else []
        for k in range(max(len(s), len(o))):
            a = s[k] if k < len(s) else ""
            b = o[k] if k < len(o) else ""
            if recomputed and a == "#NAME?" and not numbers_agree(b, b):
                continue
            t = shown_time(a)
            if t is not None and numbers_agree(b, b) and abs(t - float(b)) < 0.5 / 86400:
                continue
            if a != b and not numbers_agree(a, b):
                raise Failure(f"{where}: {column_name(k)}{i + 1}: LibreOffice shows {a!r}, we "
                              f"computed {b!r}")


def column_name(k):
    name = ""
    k += 1
    while k:
        k, r = divmod(k - 1, 26)
        name = chr(65 + r) + name
    return name


def check_bad_input(c):
    good = c.three_sheet_book()
    with open(good, "rb") as f:
        data = f.read()
    damaged = {
        "text.xlsx": b"Employee,Day\nAlice,1\n",
        "truncated.xlsx": data[: len(data) // 2],
        "corrupt.xlsx": data[:200] + bytes(b ^ 0x55 for b in data[200:400]) + data[400:],
        "encrypted.xlsx": bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504),
        "empty.ods": b"",
        "book.xls": data,
    }
    for name, content in damaged.items():
        book = c.path(name)
        with open(book, "wb") as f:
            f.write(content)
        expect_refusal(c, [book, "--out", c.path(name + ".out.xlsx")], book)
    expect_refusal(c, [good, "--sheet", "Payroll", "--out", c.path("nosheet.out.xlsx")], good)


def expect_refusal(c, args, book):
    r = run([c.sheethost, "calc", *args])
    err = r.stderr.decode()
    out = args[args.index("--out") + 1]
    if r.returncode == 0 or r.stdout or book not in err or err.count("\n") != 1:
        raise Failure(f"calc {' '.join(args)}: exit {r.returncode}, {len(r.stdout)} bytes out, "
                      f"stderr {err!r}")
    if os.path.exists(out) or any(f.startswith(os.path.basename(out)) for f in os.listdir(c.work)):
        raise Failure(f"calc {' '.join(args)} left {out} behind")


CHECKS = {
    "lo-reads-csv": check_lo_reads_csv,
    "three-sheets": check_three_sheets,
    "lo-opens-ours": check_lo_opens_ours,
    "bad-input": check_bad_input,
}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("check", choices=sorted(CHECKS))
    p.add_argument("--sheethost", required=True)
    p.add_argument("--write-month", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    opts = p.parse_args()
    try:
        CHECKS[opts.check](Clients(opts))
    except Failure as e:
        print(f"{opts.check}: {e}", file=sys.stderr)
        return 1
    print(f"{opts.check}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
