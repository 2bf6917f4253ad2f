// KRNO_TimeToDisplayFormat and KRNO_DisplayFormatToTime through the host's TEXT and VALUE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/typed_entry.h"
#include "xlcall/xlcall.h"
#include "host/cli/books.h"
#include "host/engine/workbook.h"
#include "tests/support/formula_table.h"

namespace {

using support::checkFormulas;
using support::text;
using support::valueError;

// A1 18:00 typed, B1 text, C1 empty, D1 #N/A, E1 hh:mm, F1 a format the host does not know.
const std::string data = "18:00,'abc,,#N/A,hh:mm,@\n";

TEST(TimeToDisplayFormatTest, ShowsTimeOfDayAndDayMarker) {
  const std::string dddd28 = [] {
    std::string f;
    for (int i = 0; i < 28; ++i) f += "dddd ";
    return f;
  }();
  const std::string saturdays = [] {
    std::string t;
    for (int i = 0; i < 28; ++i) t += "Saturday ";
    return t;
  }();
  checkFormulas(
      data, {
                {"=KRNO_TimeToDisplayFormat(0.75,\"hh:mm\")", text("18:00")},
                {"=KRNO_TimeToDisplayFormat(-0.25,\"hh:mm\")", text("18:00 (-)")},
                {"=KRNO_TimeToDisplayFormat(1.25,\"hh:mm\")", text("06:00 (+)")},
                {"=KRNO_TimeToDisplayFormat(0.5,\"hh:mm\")", text("12:00")},
                {"=KRNO_TimeToDisplayFormat(0,\"hh:mm\")", text("00:00")},
                {"=KRNO_TimeToDisplayFormat(2,\"hh:mm\")", text("00:00 (+)")},
                {"=KRNO_TimeToDisplayFormat(-1,\"hh:mm\")", text("00:00 (-)")},
                {"=KRNO_TimeToDisplayFormat(0.999,\"hh:mm\")", text("23:58")},
                {"=KRNO_TimeToDisplayFormat(2.0001,\"hh:mm\")", valueError},
                {"=KRNO_TimeToDisplayFormat(-1.0001,\"hh:mm\")", valueError},
                // Six significant digits: 0.354166666 is written 0.354167, 08:30:00.03.
                {"=KRNO_TimeToDisplayFormat(0.354166666,\"hh:mm:ss\")", text("08:30:00")},
                // 1e-07 reaches the host in exponent form and reads as a number.
                {"=KRNO_TimeToDisplayFormat(0.0000001,\"[s].000\")", text("0.009")},
                // -1e-9 is 0.999999999 on the previous day, written 1.
                {"=KRNO_TimeToDisplayFormat(-0.000000001,\"hh:mm\")", text("00:00 (-)")},
                {"=KRNO_TimeToDisplayFormat(1.75,\"h:mm AM/PM\")", text("6:00 PM (+)")},
                // Quotes in the format reach the host doubled, so it reads the same format.
                {"=KRNO_TimeToDisplayFormat(0.5,\"h\"\"h\"\"mm\")", text("12h00")},
                {"=KRNO_TimeToDisplayFormat(A1,E1)", text("18:00")},
                {"=KRNO_TimeToDisplayFormat(\"06:00\",E1)", text("06:00")},
                {"=KRNO_TimeToDisplayFormat(0.75,0)", text("1")},
                {"=KRNO_TimeToDisplayFormat(B1,E1)", valueError},
                {"=KRNO_TimeToDisplayFormat(C1,E1)", valueError},
                {"=KRNO_TimeToDisplayFormat(D1,E1)", valueError},
                {"=KRNO_TimeToDisplayFormat(,E1)", valueError},
                {"=KRNO_TimeToDisplayFormat(0.5,D1)", valueError},
                {"=KRNO_TimeToDisplayFormat(0.5,F1)", valueError},
                {"=KRNO_TimeToDisplayFormat(0.5,\"" + std::string(250, 'h') + "\")", valueError},
                // 252 characters are shown; with a marker they would be 256.
                {"=KRNO_TimeToDisplayFormat(0.25,\"" + dddd28 + "\")", text(saturdays)},
                {"=KRNO_TimeToDisplayFormat(1.25,\"" + dddd28 + "\")", valueError},
            });
}

TEST(DisplayFormatToTimeTest, ReadsTimeAndDayMarker) {
  checkFormulas(data,
                {
                    {"=KRNO_DisplayFormatToTime(\"18:00\")", 0.75},
                    {"=KRNO_DisplayFormatToTime(\"18:00 (-)\")", 0.75 - 1.0},
                    {"=KRNO_DisplayFormatToTime(\"06:00 (+)  \")", 0.25 + 1.0},
                    {"=KRNO_DisplayFormatToTime(\"06:00(+)\")", 0.25 + 1.0},
                    {"=KRNO_DisplayFormatToTime(\"6:00 PM (+)\")", 0.75 + 1.0},
                    {"=KRNO_DisplayFormatToTime(\"  06:00\")", 0.25},
                    {"=KRNO_DisplayFormatToTime(\"06:00 ( + )\")", valueError},
                    {"=KRNO_DisplayFormatToTime(\"06:00 (x)\")", valueError},
                    {"=KRNO_DisplayFormatToTime(\"(+)\")", valueError},
                    {"=KRNO_DisplayFormatToTime(\" (+)\")", valueError},
                    {"=KRNO_DisplayFormatToTime(\"   \")", valueError},
                    {"=KRNO_DisplayFormatToTime(\"\")", valueError},
                    {"=KRNO_DisplayFormatToTime(C1)", valueError},
                    {"=KRNO_DisplayFormatToTime()", valueError},
                    {"=KRNO_DisplayFormatToTime(D1)", valueError},
                    {"=KRNO_DisplayFormatToTime(B1)", valueError},
                    {"=KRNO_DisplayFormatToTime(\"\t06:00\")", valueError},
                    {"=KRNO_DisplayFormatToTime(\"6\"\"00\")", valueError},
                    {"=KRNO_DisplayFormatToTime(0.5)", 0.5},
                    {"=KRNO_DisplayFormatToTime(A1)", 0.75},
                    {"=KRNO_DisplayFormatToTime(\"" + std::string(250, '1') + "\")", valueError},
                });
}

// Per cell, the host's TEXT or VALUE is the one host call; a number and a text need no coercion.
TEST(DisplayHostCallsTest, OneEvaluationPerCell) {
  for (const char* formula :
       {"=KRNO_TimeToDisplayFormat(1.25,\"hh:mm\")", "=KRNO_DisplayFormatToTime(\"06:00 (+)\")"}) {
    support::FormulaSheet sheet("", formula);
    EXPECT_NE(sheet.value().kind(), host::Value::Kind::Error) << formula;
    EXPECT_EQ(sheet.addin().calls(xlfEvaluate), 1u) << formula;
    EXPECT_EQ(sheet.addin().calls(xlCoerce), 0u) << formula;
  }
}

// Every minute of the previous, current and next day, shown and read back, on one sheet: column
// A the times, column B the formulas.
TEST(DisplayRoundTripTest, MinuteGridReadsBack) {
  for (const char* format : {"hh:mm", "h:mm AM/PM", "[h]:mm:ss"}) {
    SCOPED_TRACE(format);
    std::string csv;
    for (int minute = -1440, row = 1; minute < 2880; ++minute, ++row) {
      csv += host::formatNumber(minute / 1440.0) +
             ",\"=KRNO_DisplayFormatToTime(KRNO_TimeToDisplayFormat(A" + std::to_string(row) +
             ",\"\"" + format + "\"\"))\"\n";
    }
    host::Workbook book = host::csvBook(csv, "roundtrip.csv");
    host::AddinHost addin(book);
    ASSERT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
    book.setFunctions(&addin);
    for (int row = 0; row < book.rows(); ++row) {
      const host::Value& back = book.cellValue(row, 1);
      ASSERT_EQ(back.kind(), host::Value::Kind::Number) << row;
      ASSERT_NEAR(back.number(), book.cellValue(row, 0).number(), 1e-9) << row;
    }
    EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{});
  }
}

}  // namespace
