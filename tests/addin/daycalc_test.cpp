// KRNO_Calculate and KRNO_AutoFill as a timesheet meets them: a punch log (one column per day),
// a shift table, and formulas over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlcall/xlcall.h"
#include "host/addins/addin_host.h"
#include "tests/support/formula_table.h"

namespace {

// Hours and minutes on the current day's axis, as the sheet stores a typed time.
double hm(int h, int m) {
  return (h * 3600 + m * 60) / 86400.0;
}

// Shift table H1:M6.
const std::vector<std::string> shiftRows = {
    "08:00,12:00,13:00,17:00,,",            // 1: day shift with a lunch break
    "22:00,06:00,,,,",                      // 2: night shift
    "08:00,17:00,,,,",                      // 3: one period
    "08:00,12:00,12:00,17:00,17:00,20:00",  // 4: three joined periods
    "08:00,12:00,12:00,17:00,,",            // 5: two joined periods
    "01:00,09:00,,,,",                      // 6: early shift
};

// Punch log in columns A..C (one column a day), the shift table, and a row of six punch cells
// in O1:T1 for the auto-fill.
std::string sheet(const std::vector<std::vector<std::string>>& log,
                  const std::vector<std::string>& punchRow = {}) {
  std::size_t rows = shiftRows.size();
  for (const auto& column : log) rows = std::max(rows, column.size());
  std::string csv;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (c < log.size() && r < log[c].size()) csv += log[c][r];
      csv += ',';
    }
    csv += ",,,,";
    csv += r < shiftRows.size() ? shiftRows[r] : ",,,,,";
    if (r == 0) {
      csv += ",";
      for (std::size_t k = 0; k < 6; ++k) {
        csv += ',';
        if (k < punchRow.size()) csv += punchRow[k];
      }
    }
    csv += '\n';
  }
  return csv;
}

using support::checkFormulas;
using support::evaluate;
using support::FormulaSheet;
const host::Value none = support::valueError;

TEST(DayCalcTest, OrdinaryDayGivesScheduleAndMatchedPunches) {
  const std::string data = sheet({{"07:55", "12:02", "12:58", "17:05"}});
  const std::string args = ",A1:A10,H1:M6,1,1,1)";
  checkFormulas(data, {
                          {"=KRNO_Calculate(0,0" + args, hm(8, 0)},
                          {"=KRNO_Calculate(0,1" + args, hm(12, 0)},
                          {"=KRNO_Calculate(0,2" + args, hm(13, 0)},
                          {"=KRNO_Calculate(0,3" + args, hm(17, 0)},
                          {"=KRNO_Calculate(0,4" + args, none},
                          {"=KRNO_Calculate(0,5" + args, none},
                          {"=KRNO_Calculate(0,6" + args, hm(7, 55)},
                          {"=KRNO_Calculate(0,7" + args, hm(12, 2)},
                          {"=KRNO_Calculate(0,8" + args, hm(12, 58)},
                          {"=KRNO_Calculate(0,9" + args, hm(17, 5)},
                          {"=KRNO_Calculate(0,10" + args, none},
                          {"=KRNO_Calculate(0,11" + args, none},
                          {"=KRNO_Calculate(0,12" + args, none},
                          {"=KRNO_Calculate(0,-1" + args, none},
                      });
}

TEST(DayCalcTest, EarlyDoublePunchTakesTheLastBeforeTheStart) {
  checkFormulas(sheet({{"07:50", "07:55"}}),
                {
                    {"=KRNO_Calculate(0,6,A1:A10,H1:M6,1,1,1)", hm(7, 55)},
                    {"=KRNO_Calculate(0,7,A1:A10,H1:M6,1,1,1)", none},
                });
}

TEST(DayCalcTest, NightShiftTakesItsClockOutFromTheNextColumn) {
  const std::string data = sheet({{"06:10", "21:48"}, {"06:10", "21:50"}, {"06:10", "21:52"}});
  checkFormulas(data, {
                          {"=KRNO_Calculate(1,0,A1:C10,H1:M6,2,2,2)", hm(22, 0)},
                          {"=KRNO_Calculate(1,1,A1:C10,H1:M6,2,2,2)", hm(30, 0)},
                          {"=KRNO_Calculate(1,6,A1:C10,H1:M6,2,2,2)", hm(21, 50)},
                          {"=KRNO_Calculate(1,7,A1:C10,H1:M6,2,2,2)", hm(30, 10)},
                          // The previous day's clock-out at 06:10 lies before today's window.
                          {"=KRNO_Calculate(0,7,A1:C10,H1:M6,2,2,2)", hm(30, 10)},
                          // Without the next column the clock-out is missing.
                          {"=KRNO_Calculate(1,7,A1:B10,H1:M6,2,2,2)", none},
                          // The last day of the log: nothing beyond the area is read.
                          {"=KRNO_Calculate(2,7,A1:C10,H1:M6,2,2,2)", none},
                          {"=KRNO_Calculate(2,6,A1:C10,H1:M6,2,2,2)", hm(21, 52)},
                      });
}

TEST(DayCalcTest, FirstDayColumnHasNoPreviousDay) {
  // Shift 01:00-09:00: today's window starts at 19:00 of the day before.
  const std::string data = sheet({{"23:30"}, {"01:05", "09:00"}});
  checkFormulas(data, {
                          {"=KRNO_Calculate(1,6,A1:B10,H1:M6,6,6,6)", hm(-0, -30)},
                          {"=KRNO_Calculate(0,6,B1:B10,H1:M6,6,6,6)", hm(1, 5)},
                          {"=KRNO_Calculate(0,7,B1:B10,H1:M6,6,6,6)", hm(9, 0)},
                      });
}

TEST(DayCalcTest, LateArrivalAndEarlyLeaveThroughTheExtraRules) {
  const std::string f = "A1:A10,H1:M6,3,3,3)";
  checkFormulas(sheet({{"12:45", "17:00"}}), {{"=KRNO_Calculate(0,6," + f, hm(12, 45)},
                                              {"=KRNO_Calculate(0,7," + f, hm(17, 0)}});
  checkFormulas(sheet({{"08:00", "11:00"}}),
                {{"=KRNO_Calculate(0,6," + f, hm(8, 0)}, {"=KRNO_Calculate(0,7," + f, hm(11, 0)}});
  checkFormulas(sheet({{"12:45"}}),
                {{"=KRNO_Calculate(0,6," + f, none}, {"=KRNO_Calculate(0,7," + f, hm(12, 45)}});
  // The late clock-in needs its clock-out before the end of the clock-out's window.
  checkFormulas(sheet({{"12:45"}, {"00:40"}}), {{"=KRNO_Calculate(0,6,A1:B10,H1:M6,3,3,3)", none}});
  // The early clock-out needs its clock-in inside the clock-in's window (from 00:30).
  checkFormulas(sheet({{"09:00", "11:00"}, {"00:20", "11:00"}}),
                {{"=KRNO_Calculate(0,7,A1:A10,H1:M6,3,3,3)", hm(11, 0)},
                 {"=KRNO_Calculate(0,7,B1:B10,H1:M6,3,3,3)", none}});
}

TEST(DayCalcTest, RawModeListsTheDaysPunchesInOrder) {
  const std::string data = sheet({{"23:00"}, {"00:00", "08:00", "23:59"}, {"00:10"}});
  const std::string log = ",A1:C10,H1:M6,";
  checkFormulas(data, {
                          {"=KRNO_Calculate(1,6" + log + "-1,-1,-1)", hm(0, 0)},
                          {"=KRNO_Calculate(1,7" + log + "-1,-1,-1)", hm(8, 0)},
                          {"=KRNO_Calculate(1,8" + log + "-1,-1,-1)", hm(23, 59)},
                          {"=KRNO_Calculate(1,9" + log + "-1,-1,-1)", none},
                          {"=KRNO_Calculate(1,0" + log + "-1,-1,-1)", none},
                          // The window comes from the neighbours' night shifts: 14:00 to 38:00.
                          {"=KRNO_Calculate(1,6" + log + "-1,2,2)", hm(23, 59)},
                          {"=KRNO_Calculate(1,7" + log + "-1,2,2)", hm(24, 10)},
                          {"=KRNO_Calculate(1,8" + log + "-1,2,2)", none},
                          // Any other negative row is a day without a shift and without raw mode.
                          {"=KRNO_Calculate(1,6" + log + "-2,-1,-1)", none},
                          {"=KRNO_Calculate(1,11" + log + "-2,-1,-1)", none},
                      });
}

TEST(DayCalcTest, RowsThatCannotBeReadGiveValueErrors) {
  const std::string data = sheet({{"07:55", "12:02"}});
  checkFormulas(data,
                {
                    {"=KRNO_Calculate(0,0,A1:A10,H1:M6,0,1,1)", none},
                    {"=KRNO_Calculate(0,6,A1:A10,H1:M6,0,1,1)", none},
                    {"=KRNO_Calculate(0,0,A1:A10,H1:M6,7,1,1)", none},
                    {"=KRNO_Calculate(0,0,A1:A10,H1:L6,1,1,1)", none},  // five columns
                    // Items 0..5 never read the neighbours or the log.
                    {"=KRNO_Calculate(0,0,A1:A10,H1:M6,1,0,7)", hm(8, 0)},
                    {"=KRNO_Calculate(0,0,1,H1:M6,1,1,1)", hm(8, 0)},
                    {"=KRNO_Calculate(0,6,A1:A10,H1:M6,1,0,1)", none},
                    {"=KRNO_Calculate(0,6,A1:A10,H1:M6,1,1,7)", none},
                    {"=KRNO_Calculate(0,6,1,H1:M6,1,1,1)", none},  // a log that is no reference
                    {"=KRNO_Calculate(0,0,A1:A10,1,1,1,1)", none},
                });
}

TEST(DayCalcTest, IntegerExtremesNeverOverflow) {
  const std::string data = sheet({{"07:55"}, {"12:02"}});
  checkFormulas(data, {
                          {"=KRNO_Calculate(2147483647,6,A1:B10,H1:M6,1,1,1)", none},
                          {"=KRNO_Calculate(-2147483648,6,A1:B10,H1:M6,1,1,1)", none},
                          {"=KRNO_Calculate(-2147483648,6,A1:B10,H1:M6,-1,-1,-1)", none},
                          {"=KRNO_Calculate(-1,7,A1:B10,H1:M6,2,2,2)", hm(31, 55)},
                          {"=KRNO_Calculate(0,2147483647,A1:B10,H1:M6,1,1,1)", none},
                          {"=KRNO_Calculate(0,-2147483648,A1:B10,H1:M6,1,1,1)", none},
                          {"=KRNO_Calculate(0,0,A1:B10,H1:M6,2147483647,1,1)", none},
                          {"=KRNO_Calculate(0,6,A1:B10,H1:M6,-2147483648,-1,-1)", none},
                          {"=KRNO_Calculate(0,6,A1:B10,H1:M6,1,-2147483648,2147483647)", none},
                          {"=KRNO_AutoFill(2147483647,O1:T1,H1:M6,5)", none},
                          {"=KRNO_AutoFill(0,O1:T1,H1:M6,2147483647)", none},
                      });
}

TEST(DayCalcTest, AutoFillCompletesJoinedPeriods) {
  const auto fill = [](int slot, int row) {
    return "=KRNO_AutoFill(" + std::to_string(slot) + ",O1:T1,H1:M6," + std::to_string(row) + ")";
  };
  checkFormulas(sheet({}, {"07:58", "", "", "17:03"}), {
                                                           {fill(0, 5), hm(7, 58)},
                                                           {fill(1, 5), hm(12, 0)},
                                                           {fill(2, 5), hm(12, 0)},
                                                           {fill(3, 5), hm(17, 3)},
                                                           {fill(4, 5), none},
                                                           // A break between the periods: no fill.
                                                           {fill(0, 1), hm(7, 58)},
                                                           {fill(1, 1), none},
                                                           {fill(6, 5), none},
                                                           {fill(-1, 5), none},
                                                       });
  checkFormulas(sheet({}, {"", "12:01", "12:58", ""}), {
                                                           {fill(0, 5), hm(12, 1)},
                                                           {fill(1, 5), hm(12, 0)},
                                                           {fill(2, 5), hm(12, 0)},
                                                           {fill(3, 5), hm(12, 58)},
                                                       });
  checkFormulas(sheet({}, {"07:50", "", "", "", "", "20:30"}), {
                                                                   {fill(0, 4), hm(7, 50)},
                                                                   {fill(1, 4), hm(12, 0)},
                                                                   {fill(2, 4), hm(12, 0)},
                                                                   {fill(3, 4), hm(17, 0)},
                                                                   {fill(4, 4), hm(17, 0)},
                                                                   {fill(5, 4), hm(20, 30)},
                                                               });
  // A pair already inside the block stays as it is.
  checkFormulas(sheet({}, {"07:58", "12:03", "", "17:03"}), {
                                                                {fill(1, 5), hm(12, 3)},
                                                                {fill(2, 5), none},
                                                                {fill(3, 5), hm(17, 3)},
                                                            });
  // A slot the shift does not have is empty whatever its cell holds.
  checkFormulas(sheet({}, {"07:58", "16:00", "13:00", "17:03"}), {{fill(2, 3), none}});
}

TEST(DayCalcTest, AutoFillWithoutAShiftShowsThePunchCellItself) {
  const std::string data = sheet({}, {"07:58", "x", "#N/A"});
  const host::Value number = evaluate(data, "=KRNO_AutoFill(0,O1:T1,H1:M6,-1)");
  ASSERT_EQ(number.kind(), host::Value::Kind::Number);
  EXPECT_DOUBLE_EQ(number.number(), hm(7, 58));
  const host::Value text = evaluate(data, "=KRNO_AutoFill(1,O1:T1,H1:M6,-1)");
  ASSERT_EQ(text.kind(), host::Value::Kind::Text);
  EXPECT_EQ(text.text(), "x");
  checkFormulas(data, {
                          {"=KRNO_AutoFill(2,O1:T1,H1:M6,-3)", support::error("#N/A")},
                          {"=KRNO_AutoFill(6,O1:T1,H1:M6,-1)", none},
                          {"=KRNO_AutoFill(0,O1:S1,H1:M6,-1)", none},  // five punch cells
                          {"=KRNO_AutoFill(0,1,H1:M6,-1)", none},
                      });
}

// Host calls of one KRNO_Calculate cell do not grow with the punches: each reference is
// converted once, numbers need no conversion, and a neighbour on the same row is not read again.
TEST(DayCalcTest, HostCallsPerCellDoNotDependOnThePunches) {
  struct Count {
    std::size_t coerce, free;
  };
  const auto measure = [&](const std::string& data, const std::string& formula) {
    FormulaSheet s(data, formula);
    const std::size_t coerce = s.addin().calls(xlCoerce);
    const std::size_t freed = s.addin().calls(xlFree);
    s.value();
    return Count{s.addin().calls(xlCoerce) - coerce, s.addin().calls(xlFree) - freed};
  };
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i)
    many.push_back(std::to_string(7 + i / 4) + ":" + std::to_string(10 + i));
  const std::string four = sheet({{"07:00"}, {"07:55", "12:02", "12:58", "17:05"}, {"08:00"}});
  const std::string forty = sheet({many, many, many});
  for (const std::string& data : {four, forty}) {
    const Count same = measure(data, "=KRNO_Calculate(1,6,A1:C40,H1:M6,1,1,1)");
    // The references are read as they came: the day's row and the three log columns converted.
    EXPECT_EQ(same.coerce, 2u);
    EXPECT_EQ(same.free, 2u);
    const Count distinct = measure(data, "=KRNO_Calculate(1,6,A1:C40,H1:M6,1,3,5)");
    EXPECT_EQ(distinct.coerce, 4u);
    EXPECT_EQ(distinct.free, 4u);
    const Count schedule = measure(data, "=KRNO_Calculate(1,0,A1:C40,H1:M6,1,3,5)");
    EXPECT_EQ(schedule.coerce, 1u);
    EXPECT_EQ(schedule.free, 1u);
  }
}

}  // namespace
