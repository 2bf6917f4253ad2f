// The spreadsheet's TEXT and VALUE in the substitute host: facts of the real host's time, date and
// number formats, and what VALUE reads.
#include <gtest/gtest.h>

#include <string>

#include "host/core/typed_entry.h"
#include "host/cli/books.h"
#include "host/engine/workbook.h"
#include "tests/support/host_values.h"

namespace {

using host::Value;
using host::Workbook;

double hms(int h, int m, double s) {
  return (h * 3600 + m * 60 + s) / 86400.0;
}

using support::quoted;

std::string shown(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      return v.text();
    case Value::Kind::Number:
      return "num " + host::formatNumber(v.number());
    case Value::Kind::Error:
      return "err " + std::to_string(static_cast<int>(v.error()));
    default:
      return "?";
  }
}

Value evaluate(const std::string& formula) {
  Workbook book = host::csvBook("", "empty.csv");
  return book.evaluateText(formula);
}

const std::string valueError = "err 15";

struct TextCase {
  double value;
  const char* format;
  std::string text;
};

const TextCase textCases[] = {
    // Times; m is a minute next to h or s.
    {0.75, "hh:mm", "18:00"},
    {0.25, "h:mm", "6:00"},
    {hms(7, 5, 9), "h:m:s", "7:5:9"},
    {hms(7, 5, 9), "hh:mm:ss", "07:05:09"},
    {hms(1, 2, 3), "mm:ss", "02:03"},
    {hms(0, 0, 0), "HH:MM", "00:00"},
    // Minutes are not rounded; fractions of a second round half up to the unit shown.
    {hms(10, 29, 45), "h:mm", "10:29"},
    {hms(10, 29, 59.5), "h:mm:ss", "10:30:00"},
    {hms(10, 29, 59.4), "h:mm:ss", "10:29:59"},
    {hms(12, 34, 56.789), "hh:mm:ss.00", "12:34:56.79"},
    {hms(12, 34, 56.789), "hh:mm:ss.0", "12:34:56.8"},
    {hms(12, 34, 56.789), "h:mm:ss.000", "12:34:56.789"},
    {hms(12, 34, 59.96), "h:mm:ss.0", "12:35:00.0"},
    // Midnight reached by rounding: 00:00 on the clock, 24:00 elapsed.
    {hms(23, 59, 59.5), "hh:mm", "00:00"},
    {hms(23, 59, 59.5), "[h]:mm", "24:00"},
    {hms(23, 59, 59.4), "hh:mm:ss", "23:59:59"},
    {1.0, "hh:mm", "00:00"},
    {1.0, "[h]:mm", "24:00"},
    // Elapsed totals.
    {1.25, "[h]:mm:ss", "30:00:00"},
    {1.25, "hh:mm", "06:00"},
    {0.4375, "[m]:ss", "630:00"},
    {0.5, "[s]", "43200"},
    {2.5, "[hh]", "60"},
    // The 12-hour clock.
    {0.0, "h:mm AM/PM", "12:00 AM"},
    {0.5, "h:mm AM/PM", "12:00 PM"},
    {0.75, "hh:mm am/pm", "06:00 pm"},
    {hms(13, 5, 0), "h:mm A/P", "1:05 P"},
    {hms(9, 5, 0), "h a/p", "9 a"},
    // Literals: quoted, escaped and the characters that print as themselves.
    {0.5, "h \"h\" mm", "12 h 00"},
    {0.5, "h\\hmm", "12h00"},
    {0.5, "(hh-mm) $+/", "(12-00) $+/"},
    {0.5, "hh.mm", "12.00"},
    {0.5, "\\\"h\\\"", "\"12\""},
    // Dates in the 1900 calendar, with its day 0 and its February 29.
    {45000.5, "yyyy-mm-dd hh:mm", "2023-03-15 12:00"},
    {45000, "dddd, mmmm d, yyyy", "Wednesday, March 15, 2023"},
    {45000, "ddd d mmm yy", "Wed 15 Mar 23"},
    {45000, "mmmmm", "M"},
    {45000, "m/d/yyyy", "3/15/2023"},
    {1, "m/d/yyyy", "1/1/1900"},
    {0, "yyyy-mm-dd dddd", "1900-01-00 Saturday"},
    {60, "d mmm yyyy", "29 Feb 1900"},
    {61, "d mmm yyyy", "1 Mar 1900"},
    {2958465, "yyyy-mm-dd", "9999-12-31"},
    {45000 + hms(23, 59, 59.7), "yyyy-mm-dd hh:mm:ss", "2023-03-16 00:00:00"},
    // Plain numbers: rounding half away from zero on the digits the sheet keeps.
    {2.5, "0", "3"},
    {-2.5, "0", "-3"},
    {2.675, "0.00", "2.68"},
    {0.5, "0.00", "0.50"},
    {0.5, "#.##", ".5"},
    {5, "#.##", "5."},
    {0, "#", ""},
    {1234567.5, "#,##0", "1,234,568"},
    {-1234.5, "#,##0.00", "-1,234.50"},
    {123, "#,##0", "123"},
    {0.255, "0%", "26%"},
    {7, "\"Total: \"0", "Total: 7"},
    {-0.001, "0.00", "-0.00"},
    {1e20, "0", "100000000000000000000"},
    // General as a cell shows it: eleven characters.
    {0.333333333333333, "General", "0.333333333"},
    {0.666666666666667, "General", "0.666666667"},
    {123456.789012345, "General", "123456.789"},
    {12345678901, "General", "12345678901"},
    {123456789012, "General", "1.23457E+11"},
    {0.0001, "General", "0.0001"},
    {0.00001, "General", "1E-05"},
    {-1.5, "general", "-1.5"},
    {999999.9999999, "General", "1000000"},
    {0, "General", "0"},
    // Only literals, or nothing.
    {5, "", ""},
    {5, "\"x\"", "x"},
    // What this host does not show: #VALUE!, never a wrong text.
    {-0.25, "hh:mm", valueError},
    {2958466, "yyyy", valueError},
    {1e300, "hh:mm", valueError},
    {5, "0;-0", valueError},
    {5, "[Red]0", valueError},
    {5, "@", valueError},
    {5, "0.0E+00", valueError},
    {5, "# ?/?", valueError},
    {5, "#,##0,", valueError},
    {5, "0-0", valueError},
    {0.5, "hh:mm x", valueError},
    {0.5, "hh:mm 0", valueError},
    {0.5, "\"open", valueError},
    {0.5, "hh\\", valueError},
    {0.5, "General h", valueError},
    {0.5, "hh:mm:ss.0000", valueError},
};

TEST(TextTest, FormatsAsTheSpreadsheetShows) {
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(std::string(c.format) + " of " + host::formatNumber(c.value));
    EXPECT_EQ(
        shown(evaluate("=TEXT(" + host::formatNumber(c.value) + "," + quoted(c.format) + ")")),
        c.text);
  }
}

// A1 0.75, B1 text "0.75", C1 empty, D1 TRUE, E1 #N/A, F1 the format.
TEST(TextTest, ArgumentsFromCells) {
  struct Case {
    const char* formula;
    std::string shown;
  };
  const Case cases[] = {
      {"TEXT(A1,F1)", "18:00"},
      {"text(B1,\"hh:mm\")", "18:00"},  // text that reads as a number is that number
      {"TEXT(\"abc\",F1)", "abc"},      // other text stays itself
      {"TEXT(C1,F1)", "00:00"},
      {"TEXT(D1,F1)", "TRUE"},
      {"TEXT(E1,F1)", "err 42"},
      {"TEXT(A1,E1)", "err 42"},
      {"TEXT(A1,0)", "1"},
      {"TEXT(A1:B1,F1)", valueError},
      {"TEXT(A1)", valueError},
      {"TEXT(A1,F1,F1)", valueError},
      {"VALUE(TEXT(A1,F1))", "num 0.75"},
  };
  Workbook book = host::csvBook("0.75,'0.75,,TRUE,#N/A,hh:mm\n", "cells.csv");
  for (const Case& c : cases) EXPECT_EQ(shown(book.evaluateText(c.formula)), c.shown) << c.formula;
}

TEST(ValueTest, ReadsWhatACellAccepts) {
  struct Case {
    std::string formula;
    std::string value;
  };
  const auto num = [](double d) { return "num " + host::formatNumber(d); };
  const Case cases[] = {
      {"VALUE(\"06:00\")", num(0.25)},
      {"VALUE(\"6:00 PM\")", num(0.75)},
      {"VALUE(\"16:48:00\")", num(0.7)},
      {"VALUE(\"1.00E+10\")", num(1e10)},
      {"VALUE(\"25:00\")", num(25.0 / 24)},
      {"VALUE(\"  06:00  \")", num(0.25)},
      {"VALUE(\"12:00 AM\")", num(0)},
      {"VALUE(\"12:30 pm\")", num(hms(12, 30, 0))},
      {"VALUE(\"6 PM\")", num(0.75)},
      {"VALUE(\"6:15:30.25\")", num(hms(6, 15, 30.25))},
      {"VALUE(\"-1.5\")", num(-1.5)},
      {"VALUE(\"50%\")", num(0.5)},
      {"VALUE(5)", num(5)},
      {"VALUE(A1)", num(0)},
      {"VALUE(#N/A)", "err 42"},
      {"VALUE(\"abc\")", valueError},
      {"VALUE(\"\")", valueError},
      {"VALUE(\"   \")", valueError},
      {"VALUE(\"TRUE\")", valueError},
      {"VALUE(TRUE)", valueError},
      {"VALUE(\"#N/A\")", valueError},
      {"VALUE(\"13:00 PM\")", valueError},
      {"VALUE(\"6:60\")", valueError},
      {"VALUE(\"\t06:00\")", valueError},
      {"VALUE(\"06:00 (+)\")", valueError},
      {"VALUE(\"'5\")", valueError},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(evaluate(c.formula)), c.value) << c.formula;
}

// What TEXT shows, VALUE reads back, for every minute of two days.
TEST(TextValueTest, MinutesRoundTrip) {
  Workbook book = host::csvBook("", "empty.csv");
  for (int minute = 0; minute < 2 * 1440; ++minute) {
    const double t = minute / 1440.0;
    const Value v = book.evaluateText("VALUE(TEXT(" + host::formatNumber(t) + ",\"[h]:mm\"))");
    ASSERT_EQ(v.kind(), Value::Kind::Number) << minute;
    EXPECT_NEAR(v.number(), t, 1e-12) << minute;
  }
}

}  // namespace
