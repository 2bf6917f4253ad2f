#!/bin/sh
# Writes the small workbooks the reader tests compare: one book made by openpyxl, and the same
# book saved by LibreOffice as xlsx and as ods. Run once by hand; the results are committed.
set -eu
cd "$(dirname "$0")"
/usr/bin/python3 - <<'PY'
import openpyxl
wb = openpyxl.Workbook()
ts = wb.active
ts.title = "Timesheet"
punch = wb.create_sheet("Punch log")
shifts = wb.create_sheet("Bob's shifts")
ts["A1"] = "Name"
ts["B1"] = "Hours"
ts["A2"] = "Ann"
ts["B2"] = "='Punch log'!B2-'Punch log'!A2"
ts["B2"].number_format = "[h]:mm"
ts["C2"] = "=SUM('Bob''s shifts'!A1:A2)*2"
ts["A3"] = True
ts["B3"] = 2.5
ts["B3"].number_format = "0.00"
ts["C3"] = "=IF(A3,B3,0)"
ts.column_dimensions["A"].width = 20
punch["A1"] = "In"
punch["B1"] = "Out"
punch["A2"] = 0.375
punch["A2"].number_format = "hh:mm"
punch["B2"] = 0.71875
punch["B2"].number_format = "hh:mm"
shifts["A1"] = 8
shifts["A2"] = 0.5
shifts["A2"].number_format = "0%"
wb.save("openpyxl.xlsx")
PY
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
soffice -env:UserInstallation="file://$profile" --headless --convert-to ods openpyxl.xlsx >/dev/null
mv openpyxl.ods libreoffice.ods
soffice -env:UserInstallation="file://$profile" --headless --convert-to xlsx libreoffice.ods >/dev/null
