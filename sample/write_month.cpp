// Writes a month timesheet of N employees as CSV, the layout of examples/timesheet.csv:
//
//     write_month [--lookups] N [SEED] > month.csv    (the number of formulas on stderr)
//     write_month --sheets N [SEED] OUT.xlsx
//
// --sheets writes the same month as a clerk keeps it, in three sheets: the timesheet (the day
// rows, columns A to AB as above), the punch log exported from the clock ('Punch log', each
// employee's block on the rows of their first days) and the company's tables (Shifts), times
// shown as times.
// With --lookups the day rows hold what a clerk without the add-in would write instead (INDEX,
// MATCH and arithmetic over the same punch log): the peer a spreadsheet recalculates.
// Each employee has 30 day rows and a totals row. A day row matches the punches of the day to
// its shift (KRNO_Calculate), measures the day, flags missing and odd punches and shows the
// matched punches as text. The employee's punch log (one column per calendar day, the previous
// and next month's edge days included) lies to the right of the first day rows; the company's
// shift table and time-zone table lie further right at the top. Employees cycle through six
// kinds of work: day, split, night, overtime, a continuous shift completed by auto-fill, and a
// day shift whose first week is checked against time zones.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "host/book_data.h"
#include "host/book_files.h"
#include "host/workbook.h"

namespace {

// Columns of a day row (zero-based).
constexpr int colEmployee = 0, colDay = 1, colWeekday = 2, colShift = 3, colIn1 = 4;  // E..J
constexpr int colOffFrom = 10, colOffTo = 11, colScheduled = 12, colWorked = 13, colOvertime = 14,
              colAbsent = 15, colLate = 16, colEarly = 17, colTimeOff = 18, colStatus = 19,
              colPunches = 20, colZone = 21, colFilled = 22;  // W..AB
constexpr int logDays = 32;
constexpr int logRows = 8;
constexpr int daysInMonth = 30;

// Where the punch log and the company's tables lie: right of the day rows on one sheet, or on
// sheets of their own. `logSheet` and `tableSheet` are what a reference to them starts with.
struct Layout {
  std::string logSheet;
  std::string tableSheet;
  int colLog;         // the previous month's column, then the days
  int colShiftTable;  // six slot columns, the shift's name after them
  int colZoneTable;   // start, end, zone numbers
};
const Layout oneSheet{"", "", 29, 29 + logDays + 1, 29 + logDays + 1 + 8};  // AD, BK, BS
const Layout threeSheets{"'Punch log'!", "Shifts!", 1, 0, 8};                // B, A, I
constexpr int width = 29 + logDays + 1 + 8 + 3;
constexpr int firstRow = 2;  // sheet row of the first employee's day 1

std::string columnName(int c) {
  std::string s;
  for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}
std::string cell(int column, int row) {
  return columnName(column) + std::to_string(row);
}
std::string fixedCell(int column, int row) {
  return "$" + columnName(column) + "$" + std::to_string(row);
}
std::string range(int c0, int r0, int c1, int r1) {
  return cell(c0, r0) + ":" + cell(c1, r1);
}
std::string fixedRange(int c0, int r0, int c1, int r1) {
  return fixedCell(c0, r0) + ":" + fixedCell(c1, r1);
}

// Times as typed into a cell: h:mm, hours past 23 for the next day.
std::string typedTime(int minutes) {
  std::string m = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + ":" + (m.size() < 2 ? "0" : "") + m;
}

struct Shift {
  const char* name;
  std::array<int, 6> slots;  // minutes from the day's midnight; -1 absent
};
// Rows of the shift table, 1-based; row 7 is left empty: the shift record of a day off.
const std::array<Shift, 6> shifts{{
    {"Day", {480, 720, 780, 1020, -1, -1}},
    {"Split", {420, 660, 960, 1200, -1, -1}},
    {"Night", {1320, 1560, 1620, 1800, -1, -1}},
    {"Day and overtime", {480, 720, 780, 1020, 1080, 1200}},
    {"Continuous", {480, 720, 720, 1020, -1, -1}},
    {"Flexible", {600, 840, 900, 1140, -1, -1}},
}};
constexpr int offShiftRow = 7;

// Zone 1 a week of allowed clock windows (Sunday's runs past midnight), zone 2 an early window.
const std::array<std::array<int, 2>, 7> zone1{
    {{450, 1080}, {450, 1080}, {450, 1080}, {450, 1080}, {450, 1080}, {540, 780}, {1320, 360}}};
const std::array<std::array<int, 2>, 7> zone2{
    {{390, 600}, {390, 600}, {390, 600}, {390, 600}, {390, 600}, {480, 600}, {480, 600}}};

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  int below(int n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

const char* const names[] = {"Alice", "Bruno", "Chen", "Dana", "Erin", "Farid"};

class Sheet {
 public:
  explicit Sheet(int rows) : cells_(static_cast<std::size_t>(rows) * width) {}
  std::string& at(int column, int row) {
    return cells_[static_cast<std::size_t>(row - 1) * width + static_cast<std::size_t>(column)];
  }
  // Each cell's text as typed, row by row (zero-based row and column).
  template <class F>
  void forEachCell(const F& f) const {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (!cells_[i].empty()) f(static_cast<int>(i / width), static_cast<int>(i % width), cells_[i]);
    }
  }
  // Returns the number of formulas written.
  std::size_t write(std::FILE* out) const {
    std::string line;
    std::size_t formulas = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const std::string& f = cells_[i];
      if (!f.empty() && f[0] == '=') ++formulas;
      if (f.find_first_of(",\"") != std::string::npos) {
        line += '"';
        for (char c : f) {
          line += c;
          if (c == '"') line += '"';
        }
        line += '"';
      } else {
        line += f;
      }
      if ((i + 1) % width == 0) {
        while (!line.empty() && line.back() == ',') line.pop_back();
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
        line.clear();
      } else {
        line += ',';
      }
    }
    return formulas;
  }

 private:
  std::vector<std::string> cells_;
};

void writeCompanyTables(Sheet& sheet, const Layout& layout) {
  const int colShiftTable = layout.colShiftTable;
  const int colZoneTable = layout.colZoneTable;
  if (colShiftTable > 0) sheet.at(colShiftTable - 1, 1) = "Shifts";
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    const int row = firstRow + static_cast<int>(i);
    for (int s = 0; s < 6; ++s) {
      if (shifts[i].slots[s] >= 0) sheet.at(colShiftTable + s, row) = typedTime(shifts[i].slots[s]);
    }
    sheet.at(colShiftTable + 6, row) = shifts[i].name;
  }
  sheet.at(colShiftTable + 6, firstRow + offShiftRow - 1) = "Off";
  sheet.at(colZoneTable, 1) = "Zone start";
  sheet.at(colZoneTable + 1, 1) = "Zone end";
  sheet.at(colZoneTable + 2, 1) = "Zones";
  for (int d = 0; d < 7; ++d) {
    sheet.at(colZoneTable, firstRow + d) = typedTime(zone1[d][0]);
    sheet.at(colZoneTable + 1, firstRow + d) = typedTime(zone1[d][1]);
    sheet.at(colZoneTable, firstRow + 7 + d) = typedTime(zone2[d][0]);
    sheet.at(colZoneTable + 1, firstRow + 7 + d) = typedTime(zone2[d][1]);
  }
  sheet.at(colZoneTable + 2, firstRow) = "1";
  sheet.at(colZoneTable + 2, firstRow + 1) = "2";
}

void writeLogHeader(Sheet& sheet, const Layout& layout) {
  sheet.at(layout.colLog, 1) = "Log: previous month";
  for (int d = 1; d <= daysInMonth; ++d) sheet.at(layout.colLog + d, 1) = "Day " + std::to_string(d);
  sheet.at(layout.colLog + daysInMonth + 1, 1) = "Next month";
}

void writeTableHeader(Sheet& sheet) {
  const char* headers[] = {"In 1", "Out 1", "In 2", "Out 2", "OT in", "OT out", "Shift"};
  for (int c = 0; c < 7; ++c) sheet.at(threeSheets.colShiftTable + c, 1) = headers[c];
}

void writeHeader(Sheet& sheet) {
  const char* headers[] = {"Employee", "Day",      "Weekday",     "Shift",      "In 1",
                           "Out 1",    "In 2",     "Out 2",       "OT in",      "OT out",
                           "Off from", "Off to",   "Scheduled h", "Worked h",   "Overtime h",
                           "Absent h", "Late min", "Early min",   "Time off h", "Status",
                           "Punches",  "Zone"};
  for (int c = 0; c < static_cast<int>(std::size(headers)); ++c) sheet.at(c, 1) = headers[c];
  const char* filled[] = {"Filled in 1", "Filled out 1", "Filled in 2", "Filled out 2"};
  for (int c = 0; c < 4; ++c) sheet.at(colFilled + c, 1) = filled[c];
}

struct Employee {
  std::string name;
  int kind;
  std::array<int, daysInMonth + 2> shiftRow;  // calendar days 0..31; -1 off
};

// A day row's typed cells; gives the day's shift row.
int writeDayStart(Sheet& sheet, const Employee& e, int row, int day) {
  const int shiftRow = e.shiftRow[static_cast<std::size_t>(day)];
  sheet.at(colEmployee, row) = e.name;
  sheet.at(colDay, row) = std::to_string(day);
  sheet.at(colWeekday, row) = std::to_string((day - 1) % 7);
  sheet.at(colShift, row) = std::to_string(shiftRow);
  return shiftRow;
}

// The employee's punch log beside the first day rows.
void writeLog(Sheet& sheet, const Layout& layout, const Employee& e, int top, Random& random) {
  const int colLog = layout.colLog;
  if (!layout.logSheet.empty()) sheet.at(0, top) = e.name;  // whose block this is
  // Punches: jitter around each present slot, now and then one missing or one extra.
  std::array<std::vector<int>, logDays> log;
  for (int d = 0; d < logDays; ++d) {
    if (e.shiftRow[d] < 0) continue;
    const Shift& s = shifts[static_cast<std::size_t>(e.shiftRow[d] - 1)];
    const int roll = random.below(20);
    for (int k = 0; k < 6; ++k) {
      if (s.slots[k] < 0) continue;
      // The continuous shift is mostly punched at its ends only; auto-fill supplies the rest.
      if (e.kind == 4 && (k == 1 || k == 2) && roll < 15) continue;
      if (roll == 0 && k == 2) continue;                 // a forgotten clock-in after the break
      if (e.kind == 3 && k >= 4 && roll > 12) continue;  // no overtime worked today
      const bool in = k % 2 == 0;
      int t = s.slots[k] + (in ? random.below(16) - 10 : random.below(20) - 4);
      if (roll == 1 && k == 0) t += 25;  // late
      if (roll == 2 && k == 3) t -= 40;  // early leave
      const int column = d + t / 1440;
      if (column < logDays) log[static_cast<std::size_t>(column)].push_back(t % 1440);
      if (roll == 3 && k == 0 && column < logDays) {
        log[static_cast<std::size_t>(column)].push_back(t % 1440 + 1);  // badge read twice
      }
    }
  }
  for (int d = 0; d < logDays; ++d) {
    auto& punches = log[static_cast<std::size_t>(d)];
    std::sort(punches.begin(), punches.end());
    for (std::size_t i = 0; i < punches.size() && i < logRows; ++i) {
      sheet.at(colLog + d, top + static_cast<int>(i)) = typedTime(punches[i]);
    }
  }
}

void writeEmployee(Sheet& sheet, Sheet& logSheet, const Layout& layout, const Employee& e, int top,
                   Random& random) {
  writeLog(logSheet, layout, e, top, random);
  const int colLog = layout.colLog;
  const int colShiftTable = layout.colShiftTable;
  const int colZoneTable = layout.colZoneTable;
  const std::string& log = layout.logSheet;
  const std::string& tables = layout.tableSheet;
  const std::string logRef = log + fixedRange(colLog, top, colLog + logDays - 1, top + logRows - 1);
  const std::string shiftRef =
      tables + fixedRange(colShiftTable, firstRow, colShiftTable + 5, firstRow + offShiftRow - 1);
  const std::string zoneStarts =
      tables + fixedRange(colZoneTable, firstRow, colZoneTable, firstRow + 6);
  const std::string zoneEnds =
      tables + fixedRange(colZoneTable + 1, firstRow, colZoneTable + 1, firstRow + 6);
  const std::string zoneTable =
      tables + fixedRange(colZoneTable, firstRow, colZoneTable + 1, firstRow + 20);
  const std::string zoneNumbers =
      tables + fixedRange(colZoneTable + 2, firstRow, colZoneTable + 2, firstRow + 1);
  const std::string rounding = "0.010416666666666666";  // the company counts quarter hours
  const int last = top + daysInMonth - 1;

  for (int day = 1; day <= daysInMonth; ++day) {
    const int row = top + day - 1;
    auto set = [&](int column, std::string text) { sheet.at(column, row) = std::move(text); };
    const int shiftRow = writeDayStart(sheet, e, row, day);
    const std::string previous = day == 1 ? std::to_string(e.shiftRow[0]) : cell(colShift, row - 1);
    const std::string next =
        day == daysInMonth ? std::to_string(e.shiftRow[daysInMonth + 1]) : cell(colShift, row + 1);
    for (int item = 0; item < 6; ++item) {
      set(colIn1 + item, "=KRNO_Calculate(" + std::to_string(day) + "," + std::to_string(item + 6) +
                             "," + logRef + "," + shiftRef + "," + cell(colShift, row) + "," +
                             previous + "," + next + ")");
    }
    // A few afternoons off, entered as the clerk types them.
    if (shiftRow > 0 && random.below(25) == 0) {
      set(colOffFrom, "=KRNO_DisplayFormatToTime(\"14:00\")");
      set(colOffTo, "=KRNO_DisplayFormatToTime(\"16:00\")");
    }
    const int shiftSheetRow = firstRow + (shiftRow > 0 ? shiftRow : offShiftRow) - 1;
    const std::string shift =
        tables + fixedRange(colShiftTable, shiftSheetRow, colShiftTable + 5, shiftSheetRow);
    auto scheduled = [&](int slot) {
      return tables + fixedCell(colShiftTable + slot, shiftSheetRow);
    };
    // The continuous shift's punches are completed by auto-fill and measured from there.
    int punchColumn = colIn1;
    if (e.kind == 4) {
      punchColumn = colFilled;
      for (int slot = 0; slot < 4; ++slot) {
        set(colFilled + slot, "=KRNO_AutoFill(" + std::to_string(slot) + "," +
                                  range(colIn1, row, colIn1 + 5, row) + "," + shiftRef + "," +
                                  cell(colShift, row) + ")");
      }
    }
    const std::string punches = range(punchColumn, row, punchColumn + 5, row);
    auto punch = [&](int slot) { return cell(punchColumn + slot, row); };
    const std::string off = cell(colOffFrom, row) + "," + cell(colOffTo, row);
    auto hours = [](const std::string& f) { return "=ROUND(" + f + "*24,2)"; };
    set(colScheduled, hours("KRNO_CalcBaseWorkingTime(" + shift + ")"));
    set(colWorked, hours("KRNO_CalcActualWorkingTime(" + shift + "," + punches + "," + off + ")"));
    set(colOvertime,
        hours("KRNO_CalcActualOvertime(" + shift + "," + punches + ",0,0," + rounding + ")"));
    set(colAbsent, hours("KRNO_CalcAbsentTime(" + shift + "," + punches + "," + off + ")"));
    auto lateOrEarly = [&](int a, int b) {
      auto one = [&](int slot) {
        return "KRNO_CalcLateOrEarlyOutTime(" + scheduled(slot) + "," + punch(slot) + "," +
               std::to_string(slot) + "," + off + ")";
      };
      return "=ROUND((" + one(a) + "+" + one(b) + ")*1440,0)";
    };
    set(colLate, lateOrEarly(0, 2));
    set(colEarly, lateOrEarly(1, 3));
    set(colTimeOff, hours("KRNO_CalcTimeoff(" + shift + "," + off + ")"));
    const std::string logColumn = log + range(colLog + day, top, colLog + day, top + logRows - 1);
    auto missing = [&](int slot) {
      return "KRNO_IsRecordMissing(" + scheduled(slot) + "," + punch(slot) + "," + off + ")";
    };
    // A badge read twice shows as more punches in the day's log column than were matched; a night
    // shift's column also holds the previous night's, so it is left out of that check.
    const std::string matched = "COUNT(" + punches + ")";
    const std::string extra =
        e.kind == 2 ? "\"\"" : "IF(COUNT(" + logColumn + ")>" + matched + ",\"extra punch\",\"\")";
    set(colStatus, "=IF(" + cell(colShift, row) + "<0,IF(COUNT(" + logColumn +
                       ")=0,\"off\",\"punched on a day off\"),IF(OR(" + missing(0) + "," +
                       missing(1) + "," + missing(2) + "," + missing(3) +
                       "),\"missing punch\",IF(KRNO_IsOdd(" + matched + "),\"odd punch count\"," +
                       extra + ")))");
    auto display = [&](int slot) {
      return "KRNO_IfError(KRNO_TimeToDisplayFormat(" + punch(slot) + ",\"hh:mm\"),\"??:??\")";
    };
    auto period = [&](int in) { return display(in) + "&\"-\"&" + display(in + 1); };
    const std::string shown = "=IF(" + cell(colShift, row) + "<0,\"\"," + period(0) + "&\"  \"&" +
                              period(2) + "&IF(COUNT(" +
                              range(punchColumn + 4, row, punchColumn + 5, row) + ")>0,\"  OT \"&" +
                              period(4) + ",\"\"))";
    set(colPunches, shown);
    // The first week of the zone-checked employee: the allowed window of the day (zones 1 and 2
    // joined) and whether the first punch lies before the day's own zone.
    if (e.kind == 5 && day <= 7) {
      auto bound = [&](int k) {
        return "KRNO_TimeToDisplayFormat(KRNO_UnionTimeZones(" + zoneTable + ",7," +
               cell(colWeekday, row) + ",0,1," + zoneNumbers + ",0," + std::to_string(k) +
               "),\"hh:mm\")";
      };
      set(colZone, "=" + bound(0) + "&\"-\"&" + bound(1) + "&\" \"&" + bound(2) + "&\"-\"&" +
                       bound(3) + "&IF(IFERROR(" + punch(0) + "<KRNO_CalcTimeZone(" + zoneStarts +
                       "," + zoneEnds + "," + cell(colWeekday, row) +
                       ",2),FALSE),\" early\",\"\")&IF(KRNO_CalcTimeZone(" + zoneStarts + "," +
                       zoneEnds + "," + cell(colWeekday, row) +
                       ",1)>0,\" after night zone\",\"\")");
    }
  }
  // Totals in hours and minutes, and the days that need the clerk.
  const int row = last + 1;
  sheet.at(colEmployee, row) = e.name + " total";
  for (int c : {colScheduled, colWorked, colOvertime, colAbsent, colLate, colEarly, colTimeOff}) {
    sheet.at(c, row) = "=ROUND(SUM(" + range(c, top, c, last) + "),2)";
  }
  const std::string status = range(colStatus, top, colStatus, last);
  sheet.at(colStatus, row) = "=COUNTIF(" + status + ",\"missing*\")&\" missing, \"&COUNTIF(" +
                             status + ",\"extra*\")&\" extra, \"&COUNTIF(" + status +
                             ",\"off\")&\" off\"&IF(KRNO_IsEven(COUNT(" + log +
                             range(colLog + 1, top, colLog + daysInMonth, top + logRows - 1) +
                             ")),\"\",\", odd punch total\")";
  sheet.at(colPunches, row) =
      "=IF(MAX(" + range(colLate, top, colLate, last) + ")>15,\"late over 15 min\",\"\")";
}

// The same month as a clerk without the add-in builds it: punches found with INDEX and MATCH in
// the day's log column, figures from plain arithmetic; as many formulas a day row.
void writeLookupEmployee(Sheet& sheet, const Employee& e, int top, Random& random) {
  writeLog(sheet, oneSheet, e, top, random);
  const int colLog = oneSheet.colLog;
  const int colShiftTable = oneSheet.colShiftTable;
  const int last = top + daysInMonth - 1;
  for (int day = 1; day <= daysInMonth; ++day) {
    const int row = top + day - 1;
    auto set = [&](int column, std::string text) { sheet.at(column, row) = std::move(text); };
    const int shiftRow = writeDayStart(sheet, e, row, day);
    const int shiftSheetRow = firstRow + (shiftRow > 0 ? shiftRow : offShiftRow) - 1;
    auto scheduled = [&](int slot) { return fixedCell(colShiftTable + slot, shiftSheetRow); };
    auto p = [&](int slot) { return cell(colIn1 + slot, row); };
    const std::string logColumn = fixedRange(colLog + day, top, colLog + day, top + logRows - 1);
    for (int slot = 0; slot < 6; ++slot) {
      // The last punch up to half an hour past the scheduled time.
      set(colIn1 + slot, "=IFERROR(INDEX(" + logColumn + ",MATCH(" + scheduled(slot) + "+1/48," +
                             logColumn + ",1)),\"\")");
    }
    set(colScheduled, "=ROUND((" + scheduled(1) + "-" + scheduled(0) + "+" + scheduled(3) + "-" +
                          scheduled(2) + ")*24,2)");
    set(colWorked, "=ROUND((MIN(" + p(1) + "," + scheduled(1) + ")-MAX(" + p(0) + "," +
                       scheduled(0) + ")+MIN(" + p(3) + "," + scheduled(3) + ")-MAX(" + p(2) + "," +
                       scheduled(2) + "))*24,2)");
    set(colOvertime, "=ROUND(MAX(0,N(" + p(5) + ")-N(" + p(4) + "))*96,0)/4");
    set(colAbsent, "=ROUND((IF(" + p(0) + "=\"\"," + scheduled(1) + "-" + scheduled(0) + ",0)+IF(" +
                       p(2) + "=\"\"," + scheduled(3) + "-" + scheduled(2) + ",0))*24,2)");
    set(colLate, "=ROUND((MAX(0," + p(0) + "-" + scheduled(0) + ")+MAX(0," + p(2) + "-" +
                     scheduled(2) + "))*1440,0)");
    set(colEarly, "=ROUND((MAX(0," + scheduled(1) + "-" + p(1) + ")+MAX(0," + scheduled(3) + "-" +
                      p(3) + "))*1440,0)");
    set(colTimeOff,
        "=ROUND(MAX(0," + cell(colOffTo, row) + "-" + cell(colOffFrom, row) + ")*24,2)");
    set(colStatus, "=IF(COUNT(" + range(colIn1, row, colIn1 + 3, row) +
                       ")<4,\"missing punch\",IF(COUNT(" + logColumn +
                       ")>4,\"extra punch\",\"\"))");
    set(colPunches, "=TEXT(" + p(0) + ",\"hh:mm\")&\"-\"&TEXT(" + p(1) +
                        ",\"hh:mm\")&\"  \"&TEXT(" + p(2) + ",\"hh:mm\")&\"-\"&TEXT(" + p(3) +
                        ",\"hh:mm\")");
  }
  const int row = last + 1;
  sheet.at(colEmployee, row) = e.name + " total";
  for (int c : {colScheduled, colWorked, colOvertime, colAbsent, colLate, colEarly, colTimeOff}) {
    sheet.at(c, row) = "=ROUND(SUM(" + range(c, top, c, last) + "),2)";
  }
}

Employee makeEmployee(int index, Random& random) {
  Employee e;
  e.kind = index % 6;
  e.name = names[e.kind];
  if (index >= 6) e.name += " " + std::to_string(index + 1);
  const int shiftRows[] = {1, 2, 3, 4, 5, 6};
  for (int d = 0; d < daysInMonth + 2; ++d) {
    const int weekday = (d + 6) % 7;  // day 1 is a Monday; day 0 the Sunday before
    bool working = weekday < 5;
    if (e.kind == 1 && random.below(10) == 0) working = !working;  // swapped a day
    e.shiftRow[static_cast<std::size_t>(d)] = working ? shiftRows[e.kind] : -1;
  }
  return e;
}

// A sheet as the workbook file holds it: times typed as times shown as times (hours past 24
// too), formulas in `timeColumns` likewise; the rest in the general format.
host::SheetData sheetData(const Sheet& sheet, std::string name, const std::vector<int>& timeColumns,
                          std::vector<host::ColumnWidth> widths) {
  constexpr std::uint16_t timeFormat = 1;
  host::SheetData out;
  out.name = std::move(name);
  out.widths = std::move(widths);
  sheet.forEachCell([&](int row, int column, const std::string& text) {
    host::CellData& c = out.cells.emplace_back();
    c.row = row;
    c.column = column;
    c.isFormula = text[0] == '=';
    if (c.isFormula) {
      c.formula = text.substr(1);
      if (std::find(timeColumns.begin(), timeColumns.end(), column) != timeColumns.end())
        c.format = timeFormat;
    } else {
      c.value = host::typedValue(text);
      if (text.find(':') != std::string::npos) c.format = timeFormat;
    }
  });
  return out;
}

// The month in three sheets, as a clerk's workbook; gives the number of formulas.
std::size_t writeThreeSheets(int employees, int seed, const std::string& path) {
  const int rows = 1 + employees * (daysInMonth + 1);
  Sheet timesheet(rows);
  Sheet log(rows);
  Sheet tables(firstRow + 21);
  writeHeader(timesheet);
  writeLogHeader(log, threeSheets);
  log.at(0, 1) = "Employee";
  writeTableHeader(tables);
  writeCompanyTables(tables, threeSheets);
  for (int i = 0; i < employees; ++i) {
    Random random(static_cast<std::uint64_t>(seed) * 100003u + static_cast<std::uint64_t>(i));
    writeEmployee(timesheet, log, threeSheets, makeEmployee(i, random),
                  firstRow + i * (daysInMonth + 1), random);
  }
  std::size_t formulas = 0;
  timesheet.forEachCell([&](int, int, const std::string& text) { formulas += text[0] == '='; });
  std::vector<int> timeColumns;
  for (int c = colIn1; c <= colOffTo; ++c) timeColumns.push_back(c);
  for (int c = colFilled; c < colFilled + 4; ++c) timeColumns.push_back(c);
  std::vector<host::SheetData> sheets;
  sheets.push_back(sheetData(timesheet, "Timesheet", timeColumns,
                             {{0, 0, 14}, {colStatus, colStatus, 20}, {colPunches, colZone, 34}}));
  sheets.push_back(sheetData(log, "Punch log", {}, {{0, 0, 14}}));
  sheets.push_back(sheetData(tables, "Shifts", {}, {{6, 6, 18}}));
  host::writeXlsx(path, sheets.size(), {"General", "[h]:mm"},
                  [&](std::size_t i) { return std::move(sheets[i]); }, false);
  return formulas;
}

}  // namespace

int main(int argc, char** argv) {
  const bool lookups = argc >= 2 && std::string(argv[1]) == "--lookups";
  const bool three = argc >= 2 && std::string(argv[1]) == "--sheets";
  if (lookups || three) {
    --argc;
    ++argv;
  }
  std::string out;
  if (three && argc >= 3) out = argv[--argc];
  if (argc < 2 || argc > 3 || (three && out.empty())) {
    std::fprintf(stderr,
                 "usage: write_month [--lookups] EMPLOYEES [SEED] > month.csv\n"
                 "       write_month --sheets EMPLOYEES [SEED] OUT.xlsx\n");
    return 2;
  }
  const int employees = std::atoi(argv[1]);
  const int seed = argc == 3 ? std::atoi(argv[2]) : 1;
  if (employees < 1 || employees > 2000) {
    std::fprintf(stderr, "write_month: 1 to 2000 employees\n");
    return 2;
  }
  if (three) {
    try {
      std::fprintf(stderr, "%zu\n", writeThreeSheets(employees, seed, out));
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "write_month: %s\n", e.what());
      return 1;
    }
  }
  const int rows = 1 + employees * (daysInMonth + 1);
  Sheet sheet(std::max(rows, firstRow + 21));
  writeHeader(sheet);
  writeLogHeader(sheet, oneSheet);
  writeCompanyTables(sheet, oneSheet);
  for (int i = 0; i < employees; ++i) {
    Random random(static_cast<std::uint64_t>(seed) * 100003u + static_cast<std::uint64_t>(i));
    const Employee e = makeEmployee(i, random);
    const int top = firstRow + i * (daysInMonth + 1);
    if (lookups) {
      writeLookupEmployee(sheet, e, top, random);
    } else {
      writeEmployee(sheet, sheet, oneSheet, e, top, random);
    }
  }
  const std::size_t formulas = sheet.write(stdout);
  std::fprintf(stderr, "%zu\n", formulas);
  return 0;
}
