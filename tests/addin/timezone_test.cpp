// KRNO_CalcTimeZone and KRNO_UnionTimeZones as a sheet meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine/workbook.h"
#include "tests/support/formula_table.h"

namespace {

using support::checkFormulas;
using support::valueError;

double hm(int h, int m) {
  return static_cast<double>(h * 3600 + m * 60) / 86400.0;
}

// A week of zones: starts in A1:A7, ends in B1:B7, C the day's name; a week across A9:G9.
const std::string week =
    "08:00,17:00,day 0\n"
    "22:00,06:00,day 1: past midnight\n"
    "09:00,09:00,day 2: start equals end\n"
    ",10:00,day 3: no start\n"
    "22:00,abc,day 4: end no number\n"
    "07:00,15:00,day 5\n"
    "23:00,07:00,day 6: past midnight\n"
    "\n"
    "1,2,3,4,5,6,7\n";

TEST(CalcTimeZoneTest, BoundsOfTheZonesOnADay) {
  const auto zone = [](const std::string& day, const std::string& mode) {
    return "=KRNO_CalcTimeZone(A1:A7,B1:B7," + day + "," + mode + ")";
  };
  checkFormulas(week, {
                          {zone("1", "3"), 0.999988426},
                          {zone("1", "2"), hm(22, 0)},
                          {zone("2", "1"), hm(6, 0)},
                          {zone("0", "1"), hm(7, 0)},  // day 0 follows day 6
                          {zone("0", "2"), hm(8, 0)},
                          {zone("0", "3"), hm(17, 0)},
                          {zone("2", "3"), hm(9, 0)},  // equal start and end: not past midnight
                          {zone("3", "1"), 0.0},
                          {zone("3", "2"), 0.0},
                          {zone("4", "3"), 0.0},
                          {zone("5", "1"), 0.0},
                          {zone("1", "0"), 0.0},
                          {zone("3", "0"), 0.0},
                          {zone("7", "0"), valueError},
                          {zone("-1", "0"), valueError},
                          {zone("1", "4"), valueError},
                          {zone("1", "-1"), valueError},
                          {"=KRNO_CalcTimeZone(A1:A6,B1:B6,1,3)", valueError},
                          {"=KRNO_CalcTimeZone(A9:G9,A9:G9,1,3)", valueError},
                          {"=KRNO_CalcTimeZone(0.5,B1:B7,1,3)", valueError},
                          {"=KRNO_CalcTimeZone(A1:A7,,1,3)", valueError},
                          // Further columns are ignored: the starts' second column is the ends.
                          {"=KRNO_CalcTimeZone(A1:C7,B1:C7,1,3)", 0.999988426},
                          {"=KRNO_CalcTimeZone(A1:A8,B1:B8,0,1)", hm(7, 0)},
                      });
}

// The zone table E1:G30: zone m in row m, start in F, end in G. Zone numbers in I1:N1 and I2:J3.
std::string zoneTable() {
  std::vector<std::string> rows(30, ",,,,");
  rows[0] = ",,,,zone 1,08:00,12:00,,1,2";
  rows[1] = ",,,,zone 2,07:00,09:00,,0,-1,x,4,5,1";
  rows[2] = ",,,,zone 3,22:00,06:00,,1,1";
  rows[3] = ",,,,zone 4,abc,10:00";
  rows[4] = ",,,,zone 5,10:00,-";
  rows[22] = ",,,,zone 23,05:00,06:00";
  rows[23] = ",,,,zone 24,04:00,06:00";
  std::string csv;
  for (const std::string& row : rows) csv += row + "\n";
  return csv;
}

TEST(UnionTimeZonesTest, BoundariesInStartOrder) {
  const auto join = [](const std::string& numbers, int day, int k) {
    return "=KRNO_UnionTimeZones($E$1:$G$30,1,0,1,2," + numbers + "," + std::to_string(day) + "," +
           std::to_string(k) + ")";
  };
  checkFormulas(
      zoneTable(),
      {
          // 08:00-12:00 and 07:00-09:00, not merged.
          {join("I1:J1", 0, 0), hm(7, 0)},
          {join("I1:J1", 0, 1), hm(9, 0)},
          {join("I1:J1", 0, 2), hm(8, 0)},
          {join("I1:J1", 0, 3), hm(12, 0)},
          {join("I1:J1", 0, 4), 0.0},
          {join("I1:J1", 0, -1), hm(9, 0)},  // h = 0, odd
          {join("I1:J1", 0, -2), 0.0},
          // Past midnight: the end moves to the next day.
          {join("3", 0, 1), 1.25},
          // Day offset 1 reads the next row and adds a day.
          {join("2", 1, 0), 1 + hm(22, 0)},
          {join("2", 1, 1), 1 + 1.25},
          // The same zone twice counts twice.
          {join("I3:J3", 0, 3), hm(12, 0)},
          // Not a positive number, or a zone that does not read: skipped.
          {join("I2:N2", 0, 0), hm(8, 0)},
          {join("I2:N2", 0, 2), 0.0},
          {join("2.6", 0, 0), hm(22, 0)},  // rounds to zone 3
                                           // Only the bottom is checked: r + 7 > last row skips.
          {join("23", 0, 0), hm(5, 0)},
          {join("24", 0, 0), 0.0},
          // Blocks of two rows: the second row of the first block.
          {"=KRNO_UnionTimeZones($E$1:$G$30,2,1,1,2,1,0,0)", hm(7, 0)},
          {"=KRNO_UnionTimeZones($E$1:$G$30,1,0,1,3,1,0,0)", valueError},
          {"=KRNO_UnionTimeZones($E$1:$G$30,1,0,3,2,1,0,0)", valueError},
          {"=KRNO_UnionTimeZones(5,1,-1,1,2,1,0,0)", valueError},
          {"=KRNO_UnionTimeZones($E$1:$G$30,1,0,1,2,,0,0)", valueError},
          {"=KRNO_UnionTimeZones($E$1:$G$30,1,0,1,2,\"x\",0,0)", 0.0},
      });
}

}  // namespace
