#!/usr/bin/python3
"""Makes the books the in-place tests write over, into DIR: openpyxl.xlsx (a styled sheet with a
chart, a comment, a defined name, a data validation, a conditional format, a merged header, print
settings and formulas of every result kind, one calling the add-in) and macro.xlsm (the same with
a macro project and a calculation chain added as the spreadsheet stores them); plain.xlsx is openpyxl.xlsx without
its add-in call."""
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation

out = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Budget"
ws["A1"] = "Household budget"
ws.merge_cells("A1:C1")
ws["A1"].font = Font(bold=True, size=14, color="1F4E79")
ws.row_dimensions[1].height = 24
for col, head in zip("ABCDEF", ["Item", "Cost", "Twice", "High", "Ratio", "Shown"]):
    ws[col + "2"] = head
    ws[col + "2"].fill = PatternFill("solid", fgColor="DDEBF7")
    ws[col + "2"].border = Border(bottom=Side(style="thin"))
for row, (item, cost) in enumerate([("Rent", 800), ("Food", 300.5), ("Fun", 120)], start=3):
    ws.cell(row, 1, item)
    ws.cell(row, 2, cost).number_format = "#,##0.00"
    ws.cell(row, 3, "=B%d*2" % row)
ws["A6"] = "Total"
ws["A6"].font = Font(bold=True)
ws["B6"] = "=SUM(B3:B5)"
ws["C6"] = '=IF(B6>1000,"high","low")'
ws["D6"] = "=B6>1000"
ws["E6"] = "=B6/0"
ws["F5"] = 8.5 / 24
ws["F5"].number_format = "h:mm"
ws["F6"] = "=KRNO_TimeToDisplayFormat(F5)"
ws["A3"].comment = Comment("Paid on the first", "Clerk")
ws.column_dimensions["A"].width = 18
ws.freeze_panes = "A3"
ws.page_setup.orientation = "landscape"
ws.conditional_formatting.add("B3:B5", CellIsRule(operator="greaterThan", formula=["500"],
                                                  fill=PatternFill("solid", fgColor="FFC7CE")))
dv = DataValidation(type="decimal", operator="between", formula1="0", formula2="10000")
ws.add_data_validation(dv)
dv.add("B3:B5")
wb.defined_names.append(DefinedName("Costs", attr_text="Budget!$B$3:$B$5"))
chart = BarChart()
chart.title = "Costs"
chart.add_data(Reference(ws, min_col=2, min_row=2, max_row=5), titles_from_data=True)
chart.set_categories(Reference(ws, min_col=1, min_row=3, max_row=5))
ws.add_chart(chart, "H2")
notes = wb.create_sheet("Notes")
notes["A1"] = "Total twice"
notes["B1"] = "=Budget!B6*2"
wb.save(out + "/openpyxl.xlsx")
# Without the add-in, for a spreadsheet that computes every result as we do.
ws["F6"] = None
wb.save(out + "/plain.xlsx")

# The macro workbook: the same package with a macro project (opaque bytes, carried as they are)
# and a calculation chain, its content types and relationships as the spreadsheet writes them.
macro_type = "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
plain_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
chain = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         '<c r="C3" i="1"/><c r="C4"/><c r="C5"/><c r="B6"/><c r="C6"/><c r="D6"/><c r="E6"/>'
         '<c r="F6"/><c r="B1" i="2"/></calcChain>')
with zipfile.ZipFile(out + "/openpyxl.xlsx") as src, \
        zipfile.ZipFile(out + "/macro.xlsm", "w", zipfile.ZIP_DEFLATED) as dst:
    for info in src.infolist():
        data = src.read(info.filename)
        if info.filename == "[Content_Types].xml":
            data = data.decode().replace(plain_type, macro_type).replace(
                "</Types>",
                '<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>'
                '<Override PartName="/xl/calcChain.xml" ContentType="application/'
                'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>').encode()
        elif info.filename == "xl/_rels/workbook.xml.rels":
            data = data.decode().replace(
                "</Relationships>",
                '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/'
                'relationships/vbaProject" Target="vbaProject.bin"/>'
                '<Relationship Id="rIdChain" Type="http://schemas.openxmlformats.org/'
                'officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>'
                "</Relationships>").encode()
        dst.writestr(info, data)
    dst.writestr("xl/vbaProject.bin", bytes(range(256)) * 40)
    dst.writestr("xl/calcChain.xml", chain)
