// Working time, overtime, absence, lateness, early leave, time off and missing records as a
// timesheet meets them: a shift in A1:F1, punches in A2:F2, the time off in H1 (from) and I1 (to),
// and one formula over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/typed_entry.h"
#include "xlcall/xlcall.h"
#include "host/engine/workbook.h"
#include "tests/support/formula_table.h"

namespace {

using support::boolean;
using support::checkFormulas;
using support::valueError;

constexpr double hours(double h) {
  return h / 24.0;
}
constexpr double minutes(double m) {
  return m / 1440.0;
}
constexpr double seconds(double s) {
  return s / 86400.0;
}

// Six cells; fewer given are empty.
std::string cells(const std::vector<std::string>& values) {
  std::string row;
  for (std::size_t k = 0; k < 6; ++k) {
    if (k > 0) row += ',';
    if (k < values.size()) row += values[k];
  }
  return row;
}

std::string day(const std::vector<std::string>& shift, const std::vector<std::string>& punches,
                const std::string& timeOffFrom = "", const std::string& timeOffTo = "") {
  return cells(shift) + ",," + timeOffFrom + "," + timeOffTo + "\n" + cells(punches) + "\n";
}

const std::vector<std::string> splitShift = {"08:00", "12:00", "13:00", "17:00"};
const std::vector<std::string> fullDay = {"08:00", "12:00", "13:00", "17:00"};

// Punches and time off against splitShift.
struct DayCase {
  std::vector<std::string> punches;
  std::string from, to;
  double expected;
};

const char* const worked = "=KRNO_CalcActualWorkingTime(A1:F1,A2:F2,H1,I1)";
const char* const absent = "=KRNO_CalcAbsentTime(A1:F1,A2:F2,H1,I1)";

TEST(MeasuresTest, BaseWorkingTimeWalksTheRegularSlots) {
  const char* const base = "=KRNO_CalcBaseWorkingTime(A1:F1)";
  checkFormulas(day({"08:00", "12:00", "13:00", "17:00", "18:00", "20:00"}, {}),
                {{base, hours(8)},
                 {"=KRNO_CalcBaseWorkingTime(A1:H2)", hours(8)},  // the first row's six cells
                 {"=KRNO_CalcBaseWorkingTime(A1:E1)", valueError},
                 {"=KRNO_CalcBaseWorkingTime(A1)", valueError},
                 {"=KRNO_CalcBaseWorkingTime(A1:A6)", valueError}});
  checkFormulas(day({"08:00", "", "", "17:00"}, {}), {{base, hours(9)}});
  checkFormulas(day({"08:00", "", "13:00", "17:00"}, {}), {{base, hours(4)}});
  checkFormulas(day({"12:00", "08:00", "x", "#N/A"}, {}), {{base, hours(-4)}});
  checkFormulas(day({}, {}), {{base, 0.0}});
}

TEST(MeasuresTest, WorkedTimeIsClippedToTheShift) {
  checkFormulas(day(splitShift, {"07:50", "12:05", "12:58", "17:30"}),
                {{worked, hours(8)},
                 {"=KRNO_CalcActualWorkingTime(A1:F1,A2:F2,,)", hours(8)},
                 {"=KRNO_CalcActualWorkingTime(A1:F1,A2:E2,H1,I1)", valueError},
                 {"=KRNO_CalcActualWorkingTime(A1:E1,A2:F2,H1,I1)", valueError}});
  // Late and early punches count as they are; a missing punch leaves its period out.
  checkFormulas(day(splitShift, {"08:10", "11:30", "13:00"}), {{worked, hours(3) + minutes(20)}});
  // The shift's slots decide the periods: punches the shift does not have count for nothing.
  checkFormulas(day({"08:00", "", "", "17:00"}, {"08:00", "12:00", "13:00", "17:00", "18:00"}),
                {{worked, hours(9)}});
}

TEST(MeasuresTest, WorkedTimeTakesEachTimeOffCase) {
  const DayCase cases[] = {
      {fullDay, "14:00", "15:00", hours(7)},  // inside
      {{"08:00", "12:00", "", "17:00"}, "14:00", "15:00", hours(6)},
      {{"08:00", "12:00", "13:00"}, "15:00", "", hours(6)},  // tail: no clock-out, up to 15:00
      {{"08:00", "12:00", "13:00", "14:00"}, "15:00", "", hours(5)},
      {fullDay, "", "10:00", hours(6)},  // head of the morning
      {{"", "12:00", "13:00", "17:00"}, "", "10:00", hours(6)},
      {{"10:30", "12:00"}, "", "10:00", hours(1.5)},
      {fullDay, "07:00", "18:00", 0.0},       // whole day
      {fullDay, "12:30", "12:45", hours(8)},  // between the periods
      {fullDay, "15:00", "14:00", hours(8)},  // ends before it starts: ignored
      {fullDay, "x", "#N/A", hours(8)},       // bounds that are no numbers are absent
      {fullDay, "x", "15:00", hours(2)},
  };
  for (const DayCase& c : cases) {
    checkFormulas(day(splitShift, c.punches, c.from, c.to), {{worked, c.expected}});
  }
  // Case inside takes its two parts as they stand.
  checkFormulas(day({"08:00", "12:00"}, {"11:30", "12:00"}, "10:00", "11:00"),
                {{worked, hours(1)}});
  checkFormulas(day({"08:00", "12:00"}, {"08:00", "09:00"}, "10:00", "11:00"),
                {{worked, hours(2)}});
}

TEST(MeasuresTest, AbsenceCountsOnlyWhatAMissingPunchLeaves) {
  const DayCase cases[] = {
      {{"08:00", "12:00"}, "", "", hours(4)},
      {{"09:00", "", "13:00", "17:00"}, "", "", hours(3)},
      {{"", "11:00", "13:00", "17:00"}, "", "", hours(3)},
      {{"07:00", "", "13:00", "17:00"}, "", "", hours(4)},  // the early clock-in is lifted
      {{"09:30", "11:00", "14:00", "16:00"}, "", "", 0.0},  // lateness, not absence
      {{}, "", "", hours(8)},
      {{"", "", "13:00", "17:00"}, "10:00", "11:00", hours(3)},  // inside
      {{"08:00", "12:00", "", "17:00"}, "15:00", "", hours(2)},  // tail
      {{"08:00", "12:00", "", ""}, "15:00", "", hours(2)},
      {{"08:00", "", "13:00", "17:00"}, "", "10:00", hours(2)},  // head
      {{"", "12:00", "13:00", "17:00"}, "", "10:00", 0.0},
      {{}, "07:00", "18:00", 0.0},       // whole
      {{}, "18:00", "07:00", hours(8)},  // unusable
  };
  for (const DayCase& c : cases) {
    checkFormulas(day(splitShift, c.punches, c.from, c.to), {{absent, c.expected}});
  }
}

TEST(MeasuresTest, OvertimeAgainstTheShift) {
  const std::vector<std::string> shift = {"08:00", "12:00", "13:00", "17:00", "18:00", "20:00"};
  const auto overtime = [](int flags, const std::string& unit) {
    return "=KRNO_CalcActualOvertime(A1:F1,A2:F2,0," + std::to_string(flags) + "," + unit + ")";
  };
  const std::string quarter = host::formatNumber(minutes(15));
  checkFormulas(day(shift, {"07:55", "12:00", "13:00", "17:00", "17:45", "20:20"}),
                {{overtime(0, "0"), hours(2)},
                 {overtime(1, "0"), hours(2) + minutes(15)},
                 {overtime(2, "0"), hours(2) + minutes(20)},
                 {overtime(3, "0"), hours(2) + minutes(35)},
                 {overtime(7, "0"), hours(2) + minutes(35)},  // other bits are ignored
                 {overtime(3, quarter), hours(2) + minutes(30)},
                 {overtime(3, "-1"), hours(2) + minutes(35)},
                 {overtime(3, host::formatNumber(seconds(14))), hours(2) + minutes(35)},
                 {"=KRNO_CalcActualOvertime(A1:F1,A2:F2,2,0,0)", valueError},
                 {"=KRNO_CalcActualOvertime(A1:F1,A2:F2,-1,0,0)", valueError},
                 {"=KRNO_CalcActualOvertime(A1:E1,A2:F2,0,0,0)", valueError}});
  // The grace of 30 seconds at the unit boundary, and no rounding beyond a whole unit.
  const struct {
    const char* out;
    double expected;
  } graces[] = {
      {"19:59:40", hours(2)}, {"19:59:31", hours(2)}, {"19:59:29", hours(1) + minutes(45)},
      {"20:00:00", hours(2)}, {"18:14:00", 0.0},
  };
  for (const auto& g : graces) {
    checkFormulas(day(shift, {"", "", "", "", "18:00", g.out}),
                  {{overtime(0, quarter), g.expected}});
  }
  // No overtime period in the shift, or a punch of it missing.
  checkFormulas(day({"08:00", "12:00", "", "", "18:00"}, {"", "", "", "", "18:00", "20:00"}),
                {{overtime(3, "0"), 0.0}});
  checkFormulas(day(shift, {"08:00", "12:00", "", "", "", "20:00"}), {{overtime(3, "0"), 0.0}});
  // Worked entirely before the scheduled start: nothing.
  checkFormulas(day(shift, {"", "", "", "", "16:00", "17:30"}), {{overtime(0, "0"), 0.0}});
}

TEST(MeasuresTest, OvertimeOfEveryPunchedPeriod) {
  const std::string hour = host::formatNumber(hours(1));
  checkFormulas(day({}, {"08:00", "12:00", "13:00", "17:10"}),
                {{"=KRNO_CalcActualOvertime(A1:F1,A2:F2,1,0," + hour + ")", hours(8)},
                 {"=KRNO_CalcActualOvertime(A1:F1,A2:F2,1,0,0)", hours(8) + minutes(10)},
                 // The shift is not read.
                 {"=KRNO_CalcActualOvertime(1,A2:F2,1,0," + hour + ")", hours(8)},
                 {"=KRNO_CalcActualOvertime(1,A2:E2,1,0,0)", valueError}});
  // Unclipped: an out before its in is rounded and added as it comes.
  checkFormulas(day({}, {"12:00", "08:00", "", "", "18:00", "20:00"}),
                {{"=KRNO_CalcActualOvertime(A1:F1,A2:F2,1,0,0)", hours(-2)}});
}

TEST(MeasuresTest, LatenessAndEarlyLeaveWithTimeOff) {
  // Scheduled in K1, actual in L1, time off in H1:I1.
  const auto sheet = [](const std::string& x, const std::string& y, const std::string& from,
                        const std::string& to) {
    return ",,,,,,," + from + "," + to + ",," + x + "," + y + "\n";
  };
  const auto late = [](int slot) {
    return "=KRNO_CalcLateOrEarlyOutTime(K1,L1," + std::to_string(slot) + ",H1,I1)";
  };
  struct Case {
    std::string x, y, from, to;
    int slot;
    double expected;
  };
  const Case cases[] = {
      {"08:00", "08:10", "", "", 0, minutes(10)},
      {"08:00", "07:50", "", "", 2, 0.0},
      {"08:00", "10:00", "09:00", "12:00", 4, hours(1)},  // up to the start of the time off
      {"08:00", "08:30", "09:00", "12:00", 0, minutes(30)},
      {"08:00", "10:00", "07:00", "09:00", 0, 0.0},  // scheduled inside the time off
      {"08:00", "10:00", "06:00", "07:00", 0, hours(2)},
      {"08:00", "10:00", "09:00", "08:30", 0, hours(2)},  // unusable
      {"08:00", "09:30", "", "09:00", 0, 0.0},
      {"10:00", "10:20", "", "09:00", 0, minutes(20)},
      {"08:00", "10:00", "09:00", "", 0, hours(1)},
      {"17:00", "16:30", "", "", 1, minutes(30)},
      {"17:00", "17:30", "", "", 3, 0.0},
      {"17:00", "16:30", "16:00", "16:45", 5, minutes(15)},  // from the end of the time off
      {"17:00", "16:50", "16:00", "16:45", 1, minutes(10)},
      {"17:00", "16:30", "16:00", "", 1, 0.0},
      {"17:00", "16:30", "17:30", "18:00", 1, minutes(30)},
      {"17:00", "16:30", "", "16:45", 1, minutes(15)},
      {"17:00", "16:30", "", "17:15", 1, 0.0},
      {"17:00", "16:30", "", "", 7, minutes(30)},  // any other slot is early leave
      {"17:00", "16:30", "", "", -1, minutes(30)},
      {"", "16:30", "", "", 1, 0.0},  // not numbers: nothing
      {"17:00", "x", "", "", 1, 0.0},
  };
  for (const Case& c : cases) {
    checkFormulas(sheet(c.x, c.y, c.from, c.to), {{late(c.slot), c.expected}});
  }
}

TEST(MeasuresTest, TimeOffTakenFromTheRegularPeriods) {
  const char* const timeOff = "=KRNO_CalcTimeoff(A1:F1,H1,I1)";
  struct Case {
    std::vector<std::string> shift;
    std::string from, to;
    double expected;
  };
  const std::vector<std::string> withOvertime = {"08:00", "12:00", "13:00",
                                                 "17:00", "18:00", "20:00"};
  const Case cases[] = {
      {splitShift, "10:00", "15:00", hours(4)},
      {splitShift, "16:00", "", hours(1)},
      {splitShift, "", "09:00", hours(1)},
      {splitShift, "", "", 0.0},
      {splitShift, "15:00", "10:00", 0.0},
      {withOvertime, "18:00", "20:00", 0.0},
      // A second out slot reuses the running start: periods 08:00-12:00 and 08:00-17:00.
      {{"08:00", "12:00", "", "17:00"}, "11:00", "16:00", hours(6)},
      // Before any clock-in the period starts with the time off...
      {{"", "12:00", "13:00", "17:00"}, "10:00", "14:00", hours(3)},
      // ... and without a start of the time off that out slot closes no period.
      {{"", "12:00", "13:00", "17:00"}, "", "14:00", hours(1)},
  };
  for (const Case& c : cases) {
    checkFormulas(day(c.shift, {}, c.from, c.to), {{timeOff, c.expected}});
  }
  checkFormulas(day(splitShift, {}), {{"=KRNO_CalcTimeoff(A1:E1,H1,I1)", valueError}});
}

TEST(MeasuresTest, RecordMissingUnlessTheTimeOffCoversIt) {
  // Scheduled in K1, actual in L1, time off in H1:I1; 08:00 written as the exact double.
  const std::string x = host::formatNumber(1.0 / 3.0);
  const double h = 5.787037037037037e-06;
  const auto at = [&](double t) { return host::formatNumber(t); };
  const auto sheet = [](const std::string& sx, const std::string& sy, const std::string& from,
                        const std::string& to) {
    return ",,,,,,," + from + "," + to + ",," + sx + "," + sy + "\n";
  };
  const char* const missing = "=KRNO_IsRecordMissing(K1,L1,H1,I1)";
  struct Case {
    std::string x, y, from, to;
    bool expected;
  };
  const Case cases[] = {
      {x, "", "", "", true},
      {x, "08:02", "", "", false},
      {"", "", "", "", false},
      {"x", "", "", "", false},
      {x, "x", "", "", true},  // text is no punch
      {x, "", "07:00", "12:00", false},
      {x, "", "12:00", "07:00", true},  // unusable
      {x, "", at(1.0 / 3.0 + seconds(0.25)), "", false},
      {x, "", at(1.0 / 3.0 + seconds(1)), "", true},
      {x, "", at(1.0 / 3.0 + h), "", false},  // exactly h: still covered
      {x, "", "", at(1.0 / 3.0 - seconds(0.25)), false},
      {x, "", "", at(1.0 / 3.0 - seconds(1)), true},
      {x, "", "", at(1.0 / 3.0 - h), false},
      {x, "", "09:00", "", true},
      {x, "", "", "07:00", true},
  };
  for (const Case& c : cases) {
    checkFormulas(sheet(c.x, c.y, c.from, c.to), {{missing, boolean(c.expected)}});
  }
}

// Boundaries a clerk can type: time off that ends where it starts, a clock-in after the scheduled
// end, time off that ends exactly at the scheduled clock-in.
TEST(MeasuresTest, BoundariesTypedIntoCells) {
  const std::vector<std::string> morning = {"08:00", "12:00"};
  checkFormulas(day(morning, {"11:00", "12:00"}, "10:00", "10:00"), {{worked, hours(1)}});
  checkFormulas(day(morning, {"", "11:00"}, "10:00", "10:00"), {{absent, hours(3)}});
  checkFormulas(day(morning, {"13:00"}), {{absent, 0.0}});
  // Time off 07:00-08:00 in H1:I1, scheduled 08:00 in K1, clocked in 08:30 in L1.
  checkFormulas(",,,,,,,07:00,08:00,,08:00,08:30\n",
                {{"=KRNO_CalcLateOrEarlyOutTime(K1,L1,0,H1,I1)", 0.0}});
}

// The measures read what KRNO_Calculate yields: the day's shift (items 0..5) and matched punches
// (items 6..11); a night shift's clock-out comes raised to the next day.
TEST(MeasuresTest, ChainedWithTheDayCalculation) {
  // Log A1:C3, one column a day; shift table H1:M2 (day shift, night shift). Day 0 (day shift)
  // in rows 5 and 6, day 1 (night shift, out at 05:30 the next morning) in rows 7 and 8.
  std::string data =
      "07:55,21:50,05:30,,,,,08:00,12:00,13:00,17:00,,\n"
      "12:02,,,,,,,22:00,06:00,,,,\n"
      "17:40,,\n\n";
  const auto record = [](int dayColumn, int firstItem, const std::string& rows) {
    std::string line;
    for (int k = 0; k < 6; ++k) {
      line += "\"=KRNO_Calculate(" + std::to_string(dayColumn) + "," +
              std::to_string(firstItem + k) + ",A1:C3,H1:M2," + rows + ")\",";
    }
    return line + "\n";
  };
  data +=
      record(0, 0, "1,1,2") + record(0, 6, "1,1,2") + record(1, 0, "2,1,2") + record(1, 6, "2,1,2");
  checkFormulas(data, {
                          {"=KRNO_CalcBaseWorkingTime(A5:F5)", hours(8)},
                          // The afternoon clock-in is missing: half a day worked, half absent.
                          {"=KRNO_CalcActualWorkingTime(A5:F5,A6:F6,,)", hours(4)},
                          {"=KRNO_CalcAbsentTime(A5:F5,A6:F6,,)", hours(4)},
                          {"=KRNO_IsRecordMissing(C5,C6,,)", boolean(true)},
                          {"=KRNO_IsRecordMissing(D5,D6,,)", boolean(false)},
                          {"=KRNO_CalcLateOrEarlyOutTime(A5,A6,0,,)", 0.0},
                          {"=KRNO_CalcBaseWorkingTime(A7:F7)", hours(8)},
                          {"=KRNO_CalcActualWorkingTime(A7:F7,A8:F8,,)", hours(7.5)},
                          {"=KRNO_CalcAbsentTime(A7:F7,A8:F8,,)", 0.0},
                          {"=KRNO_CalcLateOrEarlyOutTime(B7,B8,1,,)", minutes(30)},
                          {"=KRNO_CalcActualOvertime(A7:F7,A8:F8,1,0,0)", hours(7) + minutes(40)},
                      });
}

// Numbers and empty cells reach the measures without a single host call.
TEST(MeasuresTest, NoHostCallForNumbersAndEmptyCells) {
  const std::string data = day({"08:00", "12:00", "13:00", "17:00", "18:00", "20:00"},
                               {"07:55", "12:01", "", "17:05", "18:00", "20:10"}, "14:00", "") +
                           ",,,,,,,,,,08:00,08:05\n";
  const char* const formulas[] = {
      "=KRNO_CalcBaseWorkingTime(A1:F1)",
      "=KRNO_CalcActualWorkingTime(A1:F1,A2:F2,H1,I1)",
      "=KRNO_CalcActualOvertime(A1:F1,A2:F2,0,3,0.01)",
      "=KRNO_CalcAbsentTime(A1:F1,A2:F2,H1,I1)",
      "=KRNO_CalcLateOrEarlyOutTime(K3,L3,0,H1,I1)",
      "=KRNO_CalcTimeoff(A1:F1,H1,I1)",
      "=KRNO_IsRecordMissing(C1,C2,H1,I1)",
  };
  for (const char* formula : formulas) {
    SCOPED_TRACE(formula);
    support::FormulaSheet sheet(data, formula);
    const std::size_t before = sheet.addin().calls(xlCoerce) + sheet.addin().calls(xlFree);
    sheet.value();
    EXPECT_EQ(sheet.addin().calls(xlCoerce) + sheet.addin().calls(xlFree), before);
  }
  // A text bound is one conversion, given back at once.
  support::FormulaSheet text(day(splitShift, {}, "'14:00", ""), "=KRNO_CalcTimeoff(A1:F1,H1,I1)");
  const std::size_t freed = text.addin().calls(xlFree);
  EXPECT_EQ(text.value().number(), hours(3));
  EXPECT_EQ(text.addin().calls(xlCoerce), 1u);
  EXPECT_EQ(text.addin().calls(xlFree) - freed, 1u);
}

}  // namespace
