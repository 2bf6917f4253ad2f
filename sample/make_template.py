#!/usr/bin/python3
"""Makes the demo's template, the sample month as a clerk keeps it, from write_month's clerk book:

    make_template.py WRITE_MONTH OUT.xlsx

The cells and formulas are write_month's (`--clerk 6`); this adds what a clerk's workbook has
around them: a styled, frozen header, formats, exceptions highlighted by conditional formats,
bold totals rows, print settings, and a Summary sheet (each employee's totals by formula over the
Timesheet, with a chart). Columns are found by their headers. The same write_month gives the same
bytes, so the tree's copy (sample/timesheet-template.xlsx) is checked against a fresh one.
Needs Debian's python3-openpyxl.
"""
import datetime
import io
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.chart.label import DataLabelList
from openpyxl.formatting.rule import FormulaRule
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import column_index_from_string, get_column_letter
from openpyxl.worksheet.pagebreak import Break
from openpyxl.worksheet.properties import PageSetupProperties

EMPLOYEES = 6
LATE_LIMIT = 15  # minutes late in a day that the manager wants to see (the totals' flag too)
STAMP = datetime.datetime(2026, 1, 1)

NAVY, BAND, OFF_DAY, RULE = "1F3864", "D9E1F2", "F2F2F2", "8EA9DB"
ALERT_FILL, ALERT_FONT, LATE_FILL = "FFC7CE", "9C0006", "FFEB9C"


def font(size=11, **style):
    """A cell's font: the book's own with a style, where a font without a name would fall back to
    the reader's default."""
    return Font(name="Calibri", size=size, **style)


HEADER_FONT = font(bold=True, color="FFFFFF")
HEADER_FILL = PatternFill("solid", fgColor=NAVY)
HEADER_ALIGN = Alignment(horizontal="center", vertical="center", wrap_text=True)
THIN = Side(style="thin", color=RULE)
MEDIUM = Side(style="medium", color=NAVY)

# Nothing shown for nothing: a day off or an employee without overtime reads as blank (the
# chart's labels follow the cells).
CLOCK, DURATION, MINUTES, HOURS = "hh:mm", "[h]:mm;-[h]:mm;", "0;-0;", "0.00;-0.00;"

# The timesheet's columns as the clerk sees them: shown header, width, format.
TIMESHEET = {
    "Employee": ("Employee", 12, None),
    "Day": ("Day", 5, "0"),
    "Weekday": (None, 5.5, None),  # under the day's header
    "Shift": ("Shift", 5.5, '0;"off"'),
    "In 1": ("In", 6.5, CLOCK),
    "Out 1": ("Out", 6.5, CLOCK),
    "In 2": ("In", 6.5, CLOCK),
    "Out 2": ("Out", 6.5, CLOCK),
    "OT in": ("OT in", 6.5, CLOCK),
    "OT out": ("OT out", 6.5, CLOCK),
    "Off from": ("Off from", 6.5, CLOCK),
    "Off to": ("Off to", 6.5, CLOCK),
    "Scheduled h": ("Sched-\nuled", 7.5, DURATION),
    "Worked h": ("Worked", 7.5, DURATION),
    "Overtime h": ("Over-\ntime", 7.5, DURATION),
    "Absent h": ("Absent", 7.5, DURATION),
    "Late min": ("Late\n(min)", 6, MINUTES),
    "Early min": ("Early\n(min)", 6, MINUTES),
    "Time off h": ("Time\noff", 6.5, DURATION),
    "Status": ("To check", 19, None),
    "Punches": ("Punches as matched", 24, None),
    "Zone": ("Allowed clock windows", 24, None),
}
# Left off the printed page: the matched punches again as text, and one employee's first week.
ON_SCREEN = ["Punches", "Zone"]
HELPERS = ["Filled in 1", "Filled out 1", "Filled in 2", "Filled out 2"]  # auto-fill's, hidden


def one_column_each(ws):
    # openpyxl keeps a run of columns read as one under its first letter, and writes that run
    # again over the widths set for the columns after it: each stands alone here.
    for letter, dim in ws.column_dimensions.items():
        dim.min = dim.max = column_index_from_string(letter)


MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def sheet_parts(z):
    """Each sheet's name and the package part that holds it."""
    targets = {r.get("Id"): r.get("Target") for r in
               ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))}
    for sheet in ElementTree.fromstring(z.read("xl/workbook.xml")).iter(MAIN + "sheet"):
        yield sheet.get("name"), "xl/" + targets[sheet.get(REL_ID)].removeprefix("/xl/")


def stored_numbers(raw):
    """Each sheet's numbers as write_month stored them, by cell."""
    numbers = {}
    with zipfile.ZipFile(raw) as z:
        for name, part in sheet_parts(z):
            numbers[name] = {c.get("r"): c.find(MAIN + "v").text
                             for c in ElementTree.fromstring(z.read(part)).iter(MAIN + "c")
                             if c.get("t") is None and c.find(MAIN + "f") is None
                             and c.find(MAIN + "v") is not None}
    return numbers


CELL = re.compile(rb'(<c r="([A-Z]+[0-9]+)"[^>]*>)<v>([^<]*)</v>')


def restored(part, numbers):
    # openpyxl writes a number to 16 digits, and a time-formatted one by its own arithmetic:
    # both can miss the stored number by a bit, and the punches must stay the clock's.
    def exact(m):
        stored = numbers.get(m.group(2).decode())
        return m.group(0) if stored is None else m.group(1) + b"<v>" + stored.encode() + b"</v>"
    return CELL.sub(exact, part)


def columns_by_header(ws):
    return {c.value: c.column for c in ws[1] if c.value is not None}


def style_header(ws, last_column, height=30, row=1):
    for c in range(1, last_column + 1):
        cell = ws.cell(row, c)
        cell.font, cell.fill, cell.alignment = HEADER_FONT, HEADER_FILL, HEADER_ALIGN
        cell.border = Border(bottom=MEDIUM)
    ws.row_dimensions[row].height = height


def print_setup(ws, *, tall, title=True):
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0 if tall else 1
    ws.page_margins.left = ws.page_margins.right = 0.4
    ws.page_margins.top = ws.page_margins.bottom = 0.75
    ws.page_margins.header = ws.page_margins.footer = 0.3
    if title:
        ws.oddHeader.center.text = "&B&A"
    ws.oddFooter.left.text = "Tallyhand sample month"
    ws.oddFooter.right.text = "Page &P of &N"


def style_timesheet(ws):
    cols = columns_by_header(ws)
    last_row = ws.max_row
    shown = max(cols[h] for h in TIMESHEET)
    L = {h: get_column_letter(c) for h, c in cols.items()}
    style_header(ws, shown)
    for header, (title, width, fmt) in TIMESHEET.items():
        c = cols[header]
        ws.cell(1, c).value = title
        ws.column_dimensions[get_column_letter(c)].width = width
        for r in range(2, last_row + 1):
            cell = ws.cell(r, c)
            if fmt:
                cell.number_format = fmt
            if header in ("Day", "Weekday", "Shift") or fmt in (CLOCK, DURATION, MINUTES):
                cell.alignment = Alignment(horizontal="center")
    ws.merge_cells(start_row=1, start_column=cols["Day"], end_row=1, end_column=cols["Weekday"])
    for header in HELPERS:
        ws.column_dimensions[L[header]].hidden = True

    # A totals row: its label where the employee's name stands, nothing in Weekday.
    totals = [r for r in range(2, last_row + 1)
              if ws.cell(r, cols["Weekday"]).value is None and ws.cell(r, 1).value]
    band = PatternFill("solid", fgColor=BAND)
    for r in totals:
        for c in range(1, shown + 1):
            cell = ws.cell(r, c)
            cell.font = font(bold=True)
            cell.fill = band
            cell.border = Border(top=THIN, bottom=MEDIUM)
        ws.cell(r, cols["Day"]).number_format = '0" days worked"'
        ws.cell(r, cols["Day"]).alignment = Alignment(horizontal="left")
        ws.merge_cells(start_row=r, start_column=cols["Day"], end_row=r, end_column=cols["Shift"])
        ws.cell(r, cols["Punches"]).font = font(bold=True, color=ALERT_FONT)
        ws.cell(r, cols["Status"]).alignment = Alignment(wrap_text=True, vertical="top")
        ws.row_dimensions[r].height = 27
    for r in totals[:-1]:
        ws.row_breaks.append(Break(id=r))

    # Exceptions, on day rows only (a totals row has no weekday).
    day = f'${L["Weekday"]}2<>""'
    status = f'${L["Status"]}2'
    whole = f"A2:{get_column_letter(shown)}{last_row}"
    alert = dict(fill=PatternFill("solid", bgColor=ALERT_FILL), font=Font(color=ALERT_FONT))
    ws.conditional_formatting.add(
        f'{L["In 1"]}2:{L["Out 2"]}{last_row}',
        FormulaRule(formula=[f'AND({day},{L["In 1"]}2="",{status}="missing punch")'],
                    **alert))
    ws.conditional_formatting.add(
        f'{L["Status"]}2:{L["Punches"]}{last_row}',
        FormulaRule(formula=[f'AND({day},{status}<>"",{status}<>"off")'], **alert))
    ws.conditional_formatting.add(
        f'{L["Late min"]}2:{L["Late min"]}{last_row}',
        FormulaRule(formula=[f'AND({day},{L["Late min"]}2>{LATE_LIMIT})'],
                    fill=PatternFill("solid", bgColor=LATE_FILL),
                    font=Font(bold=True, color=ALERT_FONT)))
    ws.conditional_formatting.add(
        whole, FormulaRule(formula=[f'${L["Shift"]}2<0'],
                           fill=PatternFill("solid", bgColor=OFF_DAY), font=Font(color="808080")))
    for r in range(2, last_row + 1):
        if r not in totals:
            for c in range(1, shown + 1):
                ws.cell(r, c).border = Border(bottom=Side(style="hair", color=RULE))

    ws.freeze_panes = ws.cell(2, cols["In 1"])
    ws.print_title_rows = "$1:$1"  # LibreOffice repeats only an absolute row
    printed = min(cols[h] for h in ON_SCREEN) - 1
    ws.print_area = f"A1:{get_column_letter(printed)}{last_row}"
    print_setup(ws, tall=True)
    return cols, totals


def style_log(ws):
    style_header(ws, ws.max_column, height=20)
    ws.freeze_panes = "B2"
    for row in ws.iter_rows(min_row=2, min_col=2):
        for cell in row:
            cell.number_format = CLOCK
    for c in range(2, ws.max_column + 1):
        ws.column_dimensions[get_column_letter(c)].width = 7
    ws.column_dimensions["A"].width = 12
    ws.cell(1, 1).alignment = Alignment(horizontal="left", vertical="center")
    print_setup(ws, tall=True)


def style_shifts(ws):
    style_header(ws, ws.max_column, height=20)
    for row in ws.iter_rows(min_row=2):
        for cell in row:
            if isinstance(cell.value, (int, float, datetime.time, datetime.timedelta)):
                cell.number_format = CLOCK
    print_setup(ws, tall=False)


def add_summary(wb, timesheet, cols, totals):
    L = {h: get_column_letter(c) for h, c in cols.items()}
    ws = wb.create_sheet("Summary", 1)
    last = timesheet.max_row
    names = [timesheet.cell(r - 1, 1).value for r in totals]
    who = f"Timesheet!$A$2:$A${last}"

    def over(header):
        return f"Timesheet!${L[header]}$2:${L[header]}${last}"

    def hours(title):
        return lambda r: f"ROUND({get_column_letter(titles.index(title) + 1)}{r}*24,2)"

    # header, width, format, formula for the employee on row r
    table = [
        ("Employee", 14, None, None),
        ("Days worked", 9, "0", lambda r: f'COUNTIFS({who},$A{r},{over("Shift")},">0")'),
        ("Scheduled", 10, DURATION, lambda r: f'SUMIF({who},$A{r},{over("Scheduled h")})'),
        ("Worked", 10, DURATION, lambda r: f'SUMIF({who},$A{r},{over("Worked h")})'),
        ("Overtime", 10, DURATION, lambda r: f'SUMIF({who},$A{r},{over("Overtime h")})'),
        ("Absent", 10, DURATION, lambda r: f'SUMIF({who},$A{r},{over("Absent h")})'),
        ("Time off", 10, DURATION, lambda r: f'SUMIF({who},$A{r},{over("Time off h")})'),
        ("Late (min)", 9, "0", lambda r: f'SUMIF({who},$A{r},{over("Late min")})'),
        (f"Days late over {LATE_LIMIT} min", 11, "0",
         lambda r: f'COUNTIFS({who},$A{r},{over("Late min")},">{LATE_LIMIT}")'),
        ("Early leave (min)", 11, "0", lambda r: f'SUMIF({who},$A{r},{over("Early min")})'),
        ("Days to check", 9, "0",
         lambda r: f'COUNTIFS({who},$A{r},{over("Status")},"*punch*")'),
        ("Worked (hours)", 10, HOURS, hours("Worked")),
        ("Overtime (hours)", 10, HOURS, hours("Overtime")),
    ]
    titles = [t[0] for t in table]
    ws.cell(1, 1, "Attendance summary").font = font(size=16, bold=True, color=NAVY)
    ws.cell(2, 1, "Each employee's month, added up from the Timesheet sheet; durations in "
            "hours:minutes, and worked time and overtime in hours for payroll.").font = \
        font(italic=True, color="595959")
    head = 4
    for c, (title, width, _, _) in enumerate(table, start=1):
        ws.cell(head, c, title)
        ws.column_dimensions[get_column_letter(c)].width = width
    style_header(ws, len(table), height=45, row=head)
    first = head + 1
    total_row = first + len(names)
    for i, name in enumerate(names):
        r = first + i
        ws.cell(r, 1, name)
        for c, (_, _, fmt, formula) in enumerate(table, start=1):
            cell = ws.cell(r, c)
            if formula:
                cell.value = "=" + formula(r)
                cell.number_format = fmt
                cell.alignment = Alignment(horizontal="center")
            cell.border = Border(bottom=THIN)
    ws.cell(total_row, 1, "All employees")
    band = PatternFill("solid", fgColor=BAND)
    for c, (_, _, fmt, formula) in enumerate(table, start=1):
        cell = ws.cell(total_row, c)
        if formula:
            # Hours from the total duration, as on each employee's row; the rest added up.
            col = get_column_letter(c)
            cell.value = "=" + (formula(total_row) if fmt == HOURS
                                else f"SUM({col}{first}:{col}{total_row - 1})")
            cell.number_format = fmt
            cell.alignment = Alignment(horizontal="center")
        cell.font = font(bold=True)
        cell.fill = band
        cell.border = Border(top=THIN, bottom=MEDIUM)
    counts = [get_column_letter(titles.index(t) + 1)
              for t in (f"Days late over {LATE_LIMIT} min", "Days to check")]
    ws.conditional_formatting.add(
        " ".join(f"{c}{first}:{c}{total_row - 1}" for c in counts),
        FormulaRule(formula=[f"{counts[0]}{first}>0"], fill=PatternFill("solid", bgColor=ALERT_FILL),
                    font=Font(bold=True, color=ALERT_FONT)))

    chart = BarChart()
    chart.type = "col"
    chart.grouping = "clustered"
    chart.title = "Hours worked and overtime per employee"
    chart.y_axis.title = "Hours"
    chart.y_axis.numFmt = "0"
    chart.x_axis.title = None
    hours = Reference(ws, min_col=titles.index("Worked (hours)") + 1,
                      max_col=titles.index("Overtime (hours)") + 1, min_row=head,
                      max_row=total_row - 1)
    chart.add_data(hours, titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=first, max_row=total_row - 1))
    worked, overtime = chart.series
    worked.graphicalProperties.solidFill = NAVY
    overtime.graphicalProperties.solidFill = "ED7D31"
    for s in chart.series:
        s.dLbls = DataLabelList()
        s.dLbls.showVal = True
        for flag in ("showSerName", "showCatName", "showLegendKey", "showPercent"):
            setattr(s.dLbls, flag, False)
    chart.legend.position = "b"
    chart.gapWidth = 60
    chart.width, chart.height = 30, 11  # centimetres, about the table's width
    ws.add_chart(chart, f"A{total_row + 3}")
    ws.print_area = f"A1:{get_column_letter(len(table))}{total_row + 26}"
    print_setup(ws, tall=False, title=False)


def finished(data, numbers):
    """The package with write_month's numbers and fixed dates, so the same month gives the same
    bytes."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, \
            zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        parts = {part: name for name, part in sheet_parts(src)}
        for info in src.infolist():
            content = src.read(info.filename)
            if info.filename in parts and parts[info.filename] in numbers:
                content = restored(content, numbers[parts[info.filename]])
            entry = zipfile.ZipInfo(info.filename, date_time=(1980, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            dst.writestr(entry, content)
    return out.getvalue()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_template.py WRITE_MONTH OUT.xlsx")
    write_month, target = sys.argv[1:]
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "clerk.xlsx")
        subprocess.run([write_month, "--clerk", str(EMPLOYEES), raw], check=True,
                       stderr=subprocess.DEVNULL)
        wb = openpyxl.load_workbook(raw)
        numbers = stored_numbers(raw)
    for ws in wb.worksheets:
        one_column_each(ws)
    timesheet = wb["Timesheet"]
    cols, totals = style_timesheet(timesheet)
    style_log(wb["Punch log"])
    style_shifts(wb["Shifts"])
    add_summary(wb, timesheet, cols, totals)
    wb.active = 0
    # sheethost stores every result: a spreadsheet opening the filled book shows them as stored.
    wb.calculation.fullCalcOnLoad = False
    wb.properties.creator = "Tallyhand"
    wb.properties.created = wb.properties.modified = STAMP
    buffer = io.BytesIO()
    wb.save(buffer)
    # Written whole under a temporary name, so a failed run leaves no half a template.
    partial = target + ".part"
    with open(partial, "wb") as f:
        f.write(finished(buffer.getvalue(), numbers))
    os.replace(partial, target)


if __name__ == "__main__":
    main()
