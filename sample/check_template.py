#!/usr/bin/python3
"""The demo's template computes the sample month's figures:

    check_template.py SHEETHOST TEMPLATE.xlsx TIMESHEET.expected

Its Timesheet, computed by sheethost, against the CSV month's results (examples/timesheet.expected),
cell for cell, as the clerk's book shows them: weekday names, blank where the add-in answers
#VALUE! for a punch, durations in days rather than rounded hours, a night shift's morning
punches not taken for a day off worked (auto-fill's answer on a day off follows the blank punches);
its Summary, each employee's figures against the
Timesheet's own.
"""
import csv
import io
import subprocess
import sys

WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
PUNCHES = ["In 1", "Out 1", "In 2", "Out 2", "OT in", "OT out"]
FILLED = ["Filled in 1", "Filled out 1", "Filled in 2", "Filled out 2"]
DURATIONS = ["Scheduled h", "Worked h", "Overtime h", "Absent h", "Time off h"]
NIGHT_SHIFT = "3"
failures = []


def computed(sheethost, book, sheet):
    r = subprocess.run([sheethost, "calc", book, "--sheet", sheet], capture_output=True)
    if r.returncode != 0:
        sys.exit(f"sheethost calc {book} --sheet {sheet}: {r.stderr.decode()}")
    return list(csv.reader(io.StringIO(r.stdout.decode())))


def fail(where, got, want):
    failures.append(f"{where}: got {got!r}, want {want!r}")


def close(a, b, tolerance):
    try:
        return abs(float(a) - float(b)) <= tolerance
    except ValueError:
        return False


def check_timesheet(got, want):
    # The template shows headers of its own over write_month's columns.
    header = want[0][:len(got[0])]
    col = {h: i for i, h in enumerate(header)}
    if "Filled out 2" not in col:
        fail("columns", got[0], want[0])
        return {}, {}
    if len(got) != len(want):
        fail("rows", len(got), len(want))
        return {}, {}
    totals = {}
    for r in range(1, len(got)):
        g = got[r] + [""] * (len(header) - len(got[r]))
        w = want[r] + [""] * (len(header) - len(want[r]))
        day_row = w[col["Weekday"]] != ""
        for h, c in col.items():
            where = f"Timesheet row {r + 1}, {h}"
            if h == "Weekday" and day_row:
                if g[c] != WEEKDAYS[int(w[c])]:
                    fail(where, g[c], WEEKDAYS[int(w[c])])
            elif (h in PUNCHES or (h in FILLED and w[col["Shift"]] == "-1")) and \
                    w[c] == "#VALUE!":
                # Auto-fill's answer on a day off, its punches blank, is blank too.
                if g[c] != "":
                    fail(where, g[c], "")
            elif h in DURATIONS:
                # A day's hours are its duration rounded; a total adds the days' unrounded.
                hours = float(g[c]) * 24
                if not (close(round(hours, 2), w[c], 1e-9) if day_row
                        else close(hours, w[c], 0.005 * 30)):
                    fail(where, g[c], f"{w[c]} hours")
            elif h == "Status" and day_row and g[c] == "off" and \
                    w[c] == "punched on a day off" and got[r - 1][col["Shift"]] == NIGHT_SHIFT:
                pass
            elif h == "Status" and not day_row:
                pass  # its count of days off follows the day rows, checked above
            elif h == "Day" and not day_row:
                worked = sum(1 for row in got[r - 30:r] if int(row[col["Shift"]]) > 0)
                if g[c] != str(worked):
                    fail(where, g[c], worked)
            elif g[c] != w[c]:
                fail(where, g[c], w[c])
        if not day_row:
            totals[g[0].removesuffix(" total")] = g
    return totals, col


def check_summary(summary, totals, col):
    header = summary[3]
    names = {"Days worked": "Day", "Scheduled": "Scheduled h", "Worked": "Worked h",
             "Overtime": "Overtime h", "Absent": "Absent h", "Time off": "Time off h",
             "Late (min)": "Late min", "Early leave (min)": "Early min"}
    rows = [r for r in summary[4:] if r and r[0] in totals]
    if [r[0] for r in rows] != list(totals):
        fail("Summary employees", [r[0] for r in rows], list(totals))
    for row in rows:
        for title, source in names.items():
            got, want = row[header.index(title)], totals[row[0]][col[source]]
            if not close(got, want, 1e-12):
                fail(f"Summary {row[0]}, {title}", got, want)
        hours = row[header.index("Worked (hours)")]
        if not close(hours, round(float(row[header.index("Worked")]) * 24, 2), 1e-9):
            fail(f"Summary {row[0]}, Worked (hours)", hours, row[header.index("Worked")])


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check_template.py SHEETHOST TEMPLATE.xlsx TIMESHEET.expected")
    sheethost, template, expected = sys.argv[1:]
    with open(expected, newline="") as f:
        want = list(csv.reader(f))
    got = computed(sheethost, template, "Timesheet")
    want = [r[:len(got[0])] for r in want]
    totals, col = check_timesheet(got, want)
    if totals:
        check_summary(computed(sheethost, template, "Summary"), totals, col)
    for f in failures[:20]:
        print(f, file=sys.stderr)
    if failures:
        print(f"{len(failures)} cells differ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
