#!/usr/bin/python3
"""Makes tables.xlsx in DIR: a table Shifts (B2:G7 of Log: a header row, four data rows and a
totals row; a column name with a space and two with characters a structured reference escapes),
formulas naming it in every form the language reads, inside the table, beside it and on another
sheet (Uses: a formula's text in A, the formula in B), and a second table Pay there whose formulas
name its columns without its name; then missing.xlsx, the same book with formulas naming a table
and columns that are not there."""
import sys

import openpyxl
from openpyxl.worksheet.table import Table, TableColumn, TableStyleInfo

out = sys.argv[1]
COLUMNS = ["Name", "Hours", "Rate", "Hours worked", "Cost [EUR]", "Share #"]


def book(missing):
    wb = openpyxl.Workbook()
    log = wb.active
    log.title = "Log"
    log["A1"] = "Shifts of the week"
    for k, name in enumerate(COLUMNS):
        log.cell(2, 2 + k, name)
    for r, (name, hours, rate) in enumerate(
            [("Ann", 8, 12.5), ("Bob", 6.5, 14), ("Cy", 9, 11), ("Ann", 4, 12.5)], start=3):
        log.cell(r, 2, name)
        log.cell(r, 3, hours)
        log.cell(r, 4, rate)
        # The forms the spreadsheet writes in its files, and those a person types.
        # The form the spreadsheet writes in its files.
        log.cell(r, 5, "=Shifts[[#This Row],[Hours]]-0.5")
        log.cell(r, 6, "=Shifts[[#This Row],[Hours]]*Shifts[[#This Row],[Rate]]")
        log.cell(r, 7, "=Shifts[[#This Row],[Cost '[EUR']]]/SUM(Shifts[Cost '[EUR']])")
    log["B7"] = "Total"
    log["C7"] = "=SUBTOTAL(109,Shifts[Hours])"
    log["D7"] = "=AVERAGE(Shifts[Rate])"
    log["E7"] = "=SUM(Shifts[[#Data],[Hours worked]])"
    log["F7"] = "=SUM(Shifts[Cost '[EUR']])"
    log["G7"] = "=SUM(Shifts[Share '#])"
    table = Table(displayName="Shifts", ref="B2:G7", totalsRowCount=1,
                  tableStyleInfo=TableStyleInfo(name="TableStyleMedium9", showRowStripes=True))
    table.tableColumns = [TableColumn(id=k + 1, name=name) for k, name in enumerate(COLUMNS)]
    table.autoFilter = None
    log.add_table(table)
    # Beside the table, on its rows and past them: this row outside the table is #VALUE!.
    for r in range(1, 9):
        log.cell(r, 9, "=Shifts[[#This Row],[Hours]]")
    log["J1"] = "=Shifts[@[Hours worked]]*2"
    log["J3"] = "=Shifts[@[Hours worked]]*2"
    uses = wb.create_sheet("Uses")
    formulas = [
        "SUM(Shifts[Hours])",
        "SUM(Shifts[[#Data],[Hours]:[Rate]])",
        "SUM(Shifts[[Rate]:[Hours]])",
        "COUNTA(Shifts[[#Headers]])",
        "COUNTA(Shifts[[#All]])",
        "SUM(Shifts[[#Totals]])",
        "ROWS(Shifts[[#Data]])",
        "ROWS(Shifts[])",
        "COLUMNS(Shifts)",
        "COUNTA(Shifts[[#Headers],[#Data],[Name]])",
        "SUM(Shifts[[#Data],[#Totals],[Hours]])",
        "ROWS(Shifts[[#All],[Name]:[Rate]])",
        "SUM(Shifts[Hours worked])",
        "SUM(Shifts[[#Data],[Cost '[EUR']]])",
        "INDEX(Shifts[Name],2)",
        "VLOOKUP(\"Cy\",Shifts,3,FALSE)",
        "SUMIF(Shifts[Name],\"Ann\",Shifts[Hours])",
        "MATCH(\"Bob\",Shifts[Name],0)",
        "INDEX(Shifts[[#Headers]],1,4)",
        "SUM(shifts[HOURS])",
        "MAX(Shifts[Hours])*2",
        "SUM(INDIRECT(\"Shifts[Rate]\"))",
        "Shifts[[#Totals],[Name]:[Share '#]] Shifts[[#All],[Hours]]",
        # Forms the spreadsheet reads and LibreOffice does not, or reads otherwise.
        "ROWS(Shifts)",
        "ROWS(Shifts[#Data])",
        "COUNTA(Shifts[#Headers])",
        "SUM(Shifts[ [#Data] , [Cost '[EUR'] ] ])",
    ]
    if missing:
        formulas += ["SUM(Nowhere[Hours])", "SUM(Shifts[Minutes])", "Shifts[[Hours]:[Pay]]"]
    for r, formula in enumerate(formulas, start=1):
        uses.cell(r, 1, formula)
        uses.cell(r, 2, "=" + formula)
    # This row of another sheet's table: the row's number alone counts.
    for r in range(1, 9):
        uses.cell(r, 3, "=Shifts[[#This Row],[Name]]")
    uses["D3"] = "=Shifts[@Hours]+1"
    uses["D8"] = "=Shifts[@Hours]+1"
    # A second table, without totals: the forms a person types inside it name its own columns.
    for k, name in enumerate(["Who", "Hours", "Share"]):
        uses.cell(1, 6 + k, name)
    for r, (who, hours) in enumerate([("Ann", 1), ("Bob", 2), ("Cy", 5)], start=2):
        uses.cell(r, 6, who)
        uses.cell(r, 7, hours)
        uses.cell(r, 8, "=[@Hours]/SUM([Hours])")
    pay = Table(displayName="Pay", ref="F1:H4")
    pay.tableColumns = [TableColumn(id=k + 1, name=n) for k, n in enumerate(["Who", "Hours", "Share"])]
    pay.autoFilter = None
    uses.add_table(pay)
    return wb


book(False).save(out + "/tables.xlsx")
book(True).save(out + "/missing.xlsx")
