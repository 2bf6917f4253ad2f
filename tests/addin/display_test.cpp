// KRNO_TimeToDisplayFormat and KRNO_DisplayFormatToTime through the host's TEXT and VALUE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/xlcall.h"
#include "host/workbook.h"
#include "tests/addin/formula_sheet.h"

namespace {

using testing_support::checkFormulas;
using testing_support::FormulaSheet;

std::string num(double d) {
  return host::formatNumber(d);
}

// A1 18:00 typed, B1 text, C1 empty, D1 #N/A, E1 hh:mm, F1 a format the host does not know.
const std::vector<std::string> data = {"18:00,'abc,,#N/A,hh:mm,@"};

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
  checkFormulas(data,
                {
                    {"=KRNO_TimeToDisplayFormat(0.75,\"hh:mm\")", "18:00"},
                    {"=KRNO_TimeToDisplayFormat(-0.25,\"hh:mm\")", "18:00 (-)"},
                    {"=KRNO_TimeToDisplayFormat(1.25,\"hh:mm\")", "06:00 (+)"},
                    {"=KRNO_TimeToDisplayFormat(0.5,\"hh:mm\")", "12:00"},
                    {"=KRNO_TimeToDisplayFormat(0,\"hh:mm\")", "00:00"},
                    {"=KRNO_TimeToDisplayFormat(2,\"hh:mm\")", "00:00 (+)"},
                    {"=KRNO_TimeToDisplayFormat(-1,\"hh:mm\")", "00:00 (-)"},
                    {"=KRNO_TimeToDisplayFormat(0.999,\"hh:mm\")", "23:58"},
                    {"=KRNO_TimeToDisplayFormat(2.0001,\"hh:mm\")", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(-1.0001,\"hh:mm\")", "#VALUE!"},
                    // Six significant digits: 0.354166666 is written 0.354167, 08:30:00.03.
                    {"=KRNO_TimeToDisplayFormat(0.354166666,\"hh:mm:ss\")", "08:30:00"},
                    // 1e-07 reaches the host in exponent form and reads as a number.
                    {"=KRNO_TimeToDisplayFormat(0.0000001,\"[s].000\")", "0.009"},
                    // -1e-9 is 0.999999999 on the previous day, written 1.
                    {"=KRNO_TimeToDisplayFormat(-0.000000001,\"hh:mm\")", "00:00 (-)"},
                    {"=KRNO_TimeToDisplayFormat(1.75,\"h:mm AM/PM\")", "6:00 PM (+)"},
                    // Quotes in the format reach the host doubled, so it reads the same format.
                    {"=KRNO_TimeToDisplayFormat(0.5,\"h\"\"h\"\"mm\")", "12h00"},
                    {"=KRNO_TimeToDisplayFormat(A1,E1)", "18:00"},
                    {"=KRNO_TimeToDisplayFormat(\"06:00\",E1)", "06:00"},
                    {"=KRNO_TimeToDisplayFormat(0.75,0)", "1"},
                    {"=KRNO_TimeToDisplayFormat(B1,E1)", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(C1,E1)", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(D1,E1)", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(,E1)", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(0.5,D1)", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(0.5,F1)", "#VALUE!"},
                    {"=KRNO_TimeToDisplayFormat(0.5,\"" + std::string(250, 'h') + "\")", "#VALUE!"},
                    // 252 characters are shown; with a marker they would be 256.
                    {"=KRNO_TimeToDisplayFormat(0.25,\"" + dddd28 + "\")", saturdays},
                    {"=KRNO_TimeToDisplayFormat(1.25,\"" + dddd28 + "\")", "#VALUE!"},
                });
}

TEST(DisplayFormatToTimeTest, ReadsTimeAndDayMarker) {
  checkFormulas(data,
                {
                    {"=KRNO_DisplayFormatToTime(\"18:00\")", num(0.75)},
                    {"=KRNO_DisplayFormatToTime(\"18:00 (-)\")", num(0.75 - 1.0)},
                    {"=KRNO_DisplayFormatToTime(\"06:00 (+)  \")", num(0.25 + 1.0)},
                    {"=KRNO_DisplayFormatToTime(\"06:00(+)\")", num(0.25 + 1.0)},
                    {"=KRNO_DisplayFormatToTime(\"6:00 PM (+)\")", num(0.75 + 1.0)},
                    {"=KRNO_DisplayFormatToTime(\"  06:00\")", num(0.25)},
                    {"=KRNO_DisplayFormatToTime(\"06:00 ( + )\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\"06:00 (x)\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\"(+)\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\" (+)\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\"   \")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\"\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(C1)", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime()", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(D1)", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(B1)", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\"\t06:00\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(\"6\"\"00\")", "#VALUE!"},
                    {"=KRNO_DisplayFormatToTime(0.5)", num(0.5)},
                    {"=KRNO_DisplayFormatToTime(A1)", num(0.75)},
                    {"=KRNO_DisplayFormatToTime(\"" + std::string(250, '1') + "\")", "#VALUE!"},
                });
}

// Per cell, the host's TEXT or VALUE is the one host call; a number and a text need no coercion.
TEST(DisplayHostCallsTest, OneEvaluationPerCell) {
  FormulaSheet sheet({}, {"=KRNO_TimeToDisplayFormat(1.25,\"hh:mm\")",
                          "=KRNO_DisplayFormatToTime(\"06:00 (+)\")"});
  EXPECT_EQ(sheet.shown(0), "06:00 (+)");
  EXPECT_EQ(sheet.shown(1), num(1.25));
  EXPECT_EQ(sheet.addin().calls(xlfEvaluate), 2u);
  EXPECT_EQ(sheet.addin().calls(xlCoerce), 0u);
}

// Every minute of the previous, current and next day, shown and read back.
TEST(DisplayRoundTripTest, MinuteGridReadsBack) {
  for (const char* format : {"hh:mm", "h:mm AM/PM", "[h]:mm:ss"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> rows;
    std::vector<std::string> formulas;
    for (int minute = -1440; minute < 2880; ++minute) {
      rows.push_back(num(minute / 1440.0));
      formulas.push_back("=KRNO_DisplayFormatToTime(KRNO_TimeToDisplayFormat(A" +
                         std::to_string(rows.size()) + ",\"" + format + "\"))");
    }
    FormulaSheet sheet(rows, formulas);
    for (int minute = -1440; minute < 2880; ++minute) {
      const std::string shown = sheet.shown(static_cast<std::size_t>(minute + 1440));
      double back = 0;
      ASSERT_NO_THROW(back = std::stod(shown)) << minute << " shows " << shown;
      ASSERT_NEAR(back, minute / 1440.0, 1e-9) << minute;
    }
  }
}

}  // namespace
