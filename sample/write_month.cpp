// Writes the sample month: a timesheet of N employees as CSV, the layout of
// examples/timesheet.csv (which is its six employees):
//
//     write_month [--lookups] N [SEED] > month.csv    (the number of formulas on stderr)
//     write_month --sheets N [SEED] OUT.xlsx
//     write_month --clerk N [SEED] OUT.xlsx
//
// --sheets writes the same month as a clerk keeps it, in three sheets: the timesheet (the day
// rows), the punch log exported from the clock ('Punch log', each employee's block on the rows of
// their first days) and the company's tables (Shifts), times shown as times; its timesheet
// computes what the CSV month computes, cell for cell.
// --clerk writes those three sheets as a clerk reads them (sample/make_template.py styles them
// into the demo's template): weekday names, a punch cell blank where none was matched, durations
// as times rather than hours, the days worked on the totals row. The add-in's figures are the
// same.
// With --lookups the day rows hold what a clerk without the add-in would write instead (INDEX,
// MATCH and arithmetic over the same punch log): the peer a spreadsheet recalculates.
// Each employee has 30 day rows and a totals row. A day row matches the punches of the day to
// its shift (KRNO_Calculate), measures the day, flags missing and odd punches and shows the
// matched punches as text. The employee's punch log (one column per calendar day, the previous
// and next month's edge days included) lies to the right of the first day rows; the company's
// shift table and time-zone table lie further right at the top. Employees cycle through six
// kinds of work: day, split, night, overtime, a continuous shift completed by auto-fill, and a
// day shift whose first week is checked against time zones.
//
// The day rows' columns are one table, `columns` below: a column is its row there.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/book_data.h"
#include "host/core/errors.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"

namespace {

constexpr int logDays = 32;
constexpr int logRows = 8;
constexpr int daysInMonth = 30;
constexpr int firstRow = 2;  // sheet row of the first employee's day 1

// Where the punch log and the company's tables lie: right of the day rows on one sheet, or on
// sheets of their own. `logSheet` and `tableSheet` are what a reference to them starts with.
struct Layout {
  std::string logSheet;
  std::string tableSheet;
  int colLog;         // the previous month's column, then the days
  int colShiftTable;  // six slot columns, the shift's name after them
  int colZoneTable;   // start, end, zone numbers
};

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

// The kinds of work, in the order employees cycle through them; each works the shift of the
// same number (its row of the shift table, 1-based).
enum Kind { dayWork, splitWork, nightWork, overtimeWork, continuousWork, zoneCheckedWork };
const char* const names[] = {"Alice", "Bruno", "Chen", "Dana", "Erin", "Farid"};

struct Employee {
  std::string name;
  int kind;
  std::array<int, daysInMonth + 2> shiftRow;  // calendar days 0..31; -1 off
};

// An employee's block of rows: where it starts and where its punch log and the tables lie.
struct Block {
  const Employee& employee;
  const Layout& layout;
  int top;  // the row of day 1
  int last() const { return top + daysInMonth - 1; }
};

// One day row of a block.
struct Day {
  const Block& block;
  int day;
  int row;
  int shiftRow;       // the day's row of the shift table; -1 off
  bool afternoonOff;  // 14:00 to 16:00 taken off
};

// What a column holds on a day row and on the totals row, given its own column; an empty text
// leaves the cell empty.
using DayMaker = std::string (*)(const Day&, int column);
using TotalMaker = std::string (*)(const Block&, int column);
struct Makers {
  DayMaker day = nullptr;
  TotalMaker total = nullptr;
};

// One column of the day rows.
struct Column {
  const char* header;
  Makers withAddin;     // the sample month
  Makers lookups;       // the same month without the add-in (--lookups)
  bool asTime = false;  // xlsx: its formulas' results shown as times
  double width = 0;     // xlsx: its width in characters, 0 the default
  Makers clerk = {};    // --clerk, where it differs from the sample month's
  bool clerkTime = false;  // --clerk: shown as a time (a duration kept in days)
};

enum class Month { sample, lookups, clerk };

constexpr int columnOf(std::string_view header);

// The cell of the column `header` in the day's row, `offset` columns further right.
std::string here(const Day& d, std::string_view header, int offset = 0) {
  return cell(columnOf(header) + offset, d.row);
}
// The day's six punch cells from the column `header` on.
std::string sixFrom(const Day& d, std::string_view header) {
  const int c = columnOf(header);
  return range(c, d.row, c + 5, d.row);
}
// The column's cells of the block's day rows.
std::string dayRows(const Block& b, int column) {
  return range(column, b.top, column, b.last());
}

// The company's tables, as the day's formulas reach them.
std::string shiftTable(const Layout& l) {
  return l.tableSheet +
         fixedRange(l.colShiftTable, firstRow, l.colShiftTable + 5, firstRow + offShiftRow - 1);
}
int shiftSheetRow(const Day& d) {
  return firstRow + (d.shiftRow > 0 ? d.shiftRow : offShiftRow) - 1;
}
// The day's shift record, and one scheduled time of it.
std::string dayShift(const Day& d) {
  const Layout& l = d.block.layout;
  return l.tableSheet +
         fixedRange(l.colShiftTable, shiftSheetRow(d), l.colShiftTable + 5, shiftSheetRow(d));
}
std::string scheduled(const Day& d, int slot) {
  const Layout& l = d.block.layout;
  return l.tableSheet + fixedCell(l.colShiftTable + slot, shiftSheetRow(d));
}

// The typed cells that start a day row, alike in both months.
std::string name(const Day& d, int) {
  return d.block.employee.name;
}
std::string dayNumber(const Day& d, int) {
  return std::to_string(d.day);
}
std::string weekday(const Day& d, int) {
  return std::to_string((d.day - 1) % 7);
}
std::string shiftNumber(const Day& d, int) {
  return std::to_string(d.shiftRow);
}

// ---- the month with the add-in

// The continuous shift's punches are completed by auto-fill and measured from there; the six
// cells from "Filled in 1" take in the two blank columns after its four as the (absent)
// overtime punches.
const char* measuredFrom(const Day& d) {
  return d.block.employee.kind == continuousWork ? "Filled in 1" : "In 1";
}
std::string punch(const Day& d, int slot) {
  return here(d, measuredFrom(d), slot);
}
std::string punches(const Day& d) {
  return sixFrom(d, measuredFrom(d));
}
std::string off(const Day& d) {
  return here(d, "Off from") + "," + here(d, "Off to");
}
std::string hours(const std::string& f) {
  return "=ROUND(" + f + "*24,2)";
}
const std::string rounding = "0.010416666666666666";  // the company counts quarter hours

// The punch of its slot (In 1 to OT out) matched to the day's shift, the neighbouring days'
// shifts given.
std::string matchedPunch(const Day& d, int column) {
  const Block& b = d.block;
  const Employee& e = b.employee;
  const int shift = columnOf("Shift");
  const std::string previous = d.day == 1 ? std::to_string(e.shiftRow[0]) : cell(shift, d.row - 1);
  const std::string next =
      d.day == daysInMonth ? std::to_string(e.shiftRow[daysInMonth + 1]) : cell(shift, d.row + 1);
  const Layout& l = b.layout;
  const std::string logRef =
      l.logSheet + fixedRange(l.colLog, b.top, l.colLog + logDays - 1, b.top + logRows - 1);
  return "=KRNO_Calculate(" + std::to_string(d.day) + "," +
         std::to_string(column - columnOf("In 1") + 6) + "," + logRef + "," + shiftTable(l) + "," +
         cell(shift, d.row) + "," + previous + "," + next + ")";
}
std::string offFrom(const Day& d, int) {
  return d.afternoonOff ? "=KRNO_DisplayFormatToTime(\"14:00\")" : "";
}
std::string offTo(const Day& d, int) {
  return d.afternoonOff ? "=KRNO_DisplayFormatToTime(\"16:00\")" : "";
}
// The day's durations, in days as the add-in gives them.
std::string scheduledTime(const Day& d) {
  return "KRNO_CalcBaseWorkingTime(" + dayShift(d) + ")";
}
std::string workedTime(const Day& d) {
  return "KRNO_CalcActualWorkingTime(" + dayShift(d) + "," + punches(d) + "," + off(d) + ")";
}
std::string overtimeTime(const Day& d) {
  return "KRNO_CalcActualOvertime(" + dayShift(d) + "," + punches(d) + ",0,0," + rounding + ")";
}
std::string absentTime(const Day& d) {
  return "KRNO_CalcAbsentTime(" + dayShift(d) + "," + punches(d) + "," + off(d) + ")";
}
std::string timeOffTime(const Day& d) {
  return "KRNO_CalcTimeoff(" + dayShift(d) + "," + off(d) + ")";
}
// A duration in hours (the sample month), or kept in days to be shown as a time (--clerk).
template <std::string (*duration)(const Day&)>
std::string inHours(const Day& d, int) {
  return hours(duration(d));
}
template <std::string (*duration)(const Day&)>
std::string inDays(const Day& d, int) {
  return "=" + duration(d);
}
std::string lateOrEarly(const Day& d, int a, int b) {
  auto one = [&](int slot) {
    return "KRNO_CalcLateOrEarlyOutTime(" + scheduled(d, slot) + "," + punch(d, slot) + "," +
           std::to_string(slot) + "," + off(d) + ")";
  };
  return "=ROUND((" + one(a) + "+" + one(b) + ")*1440,0)";
}
std::string lateMinutes(const Day& d, int) {
  return lateOrEarly(d, 0, 2);
}
std::string earlyMinutes(const Day& d, int) {
  return lateOrEarly(d, 1, 3);
}
// The day's column of the employee's punch log.
std::string dayLog(const Day& d) {
  const Block& b = d.block;
  const Layout& l = b.layout;
  return l.logSheet + range(l.colLog + d.day, b.top, l.colLog + d.day, b.top + logRows - 1);
}
// What needs the clerk on the day; `punchedOff` counts the punches that make a day off one
// worked.
std::string statusWith(const Day& d, const std::string& punchedOff) {
  const Block& b = d.block;
  const std::string logColumn = dayLog(d);
  auto missing = [&](int slot) {
    return "KRNO_IsRecordMissing(" + scheduled(d, slot) + "," + punch(d, slot) + "," + off(d) + ")";
  };
  // A badge read twice shows as more punches in the day's log column than were matched; a night
  // shift's column also holds the previous night's, so it is left out of that check.
  const std::string matched = "COUNT(" + punches(d) + ")";
  const std::string extra = b.employee.kind == nightWork ? "\"\""
                                                         : "IF(COUNT(" + logColumn + ")>" +
                                                               matched + ",\"extra punch\",\"\")";
  return "=IF(" + here(d, "Shift") + "<0,IF(" + punchedOff +
         "=0,\"off\",\"punched on a day off\"),IF(OR(" + missing(0) + "," + missing(1) + "," +
         missing(2) + "," + missing(3) + "),\"missing punch\",IF(KRNO_IsOdd(" + matched +
         "),\"odd punch count\"," + extra + ")))";
}
std::string status(const Day& d, int) {
  return statusWith(d, "COUNT(" + dayLog(d) + ")");
}
std::string shownPunches(const Day& d, int) {
  auto display = [&](int slot) {
    return "KRNO_IfError(KRNO_TimeToDisplayFormat(" + punch(d, slot) + ",\"hh:mm\"),\"??:??\")";
  };
  auto period = [&](int in) { return display(in) + "&\"-\"&" + display(in + 1); };
  const int from = columnOf(measuredFrom(d));
  return "=IF(" + here(d, "Shift") + "<0,\"\"," + period(0) + "&\"  \"&" + period(2) +
         "&IF(COUNT(" + range(from + 4, d.row, from + 5, d.row) + ")>0,\"  OT \"&" + period(4) +
         ",\"\"))";
}
// The first week of the zone-checked employee: the allowed window of the day (zones 1 and 2
// joined) and whether the first punch lies before the day's own zone.
std::string zoneWith(const Day& d, const std::string& weekday) {
  if (d.block.employee.kind != zoneCheckedWork || d.day > 7) return "";
  const Layout& l = d.block.layout;
  const int c = l.colZoneTable;
  const std::string zoneStarts = l.tableSheet + fixedRange(c, firstRow, c, firstRow + 6);
  const std::string zoneEnds = l.tableSheet + fixedRange(c + 1, firstRow, c + 1, firstRow + 6);
  const std::string zoneTable = l.tableSheet + fixedRange(c, firstRow, c + 1, firstRow + 20);
  const std::string zoneNumbers = l.tableSheet + fixedRange(c + 2, firstRow, c + 2, firstRow + 1);
  auto bound = [&](int k) {
    return "KRNO_TimeToDisplayFormat(KRNO_UnionTimeZones(" + zoneTable + ",7," + weekday + ",0,1," +
           zoneNumbers + ",0," + std::to_string(k) + "),\"hh:mm\")";
  };
  return "=" + bound(0) + "&\"-\"&" + bound(1) + "&\" \"&" + bound(2) + "&\"-\"&" + bound(3) +
         "&IF(IFERROR(" + punch(d, 0) + "<KRNO_CalcTimeZone(" + zoneStarts + "," + zoneEnds + "," +
         weekday + ",2),FALSE),\" early\",\"\")&IF(KRNO_CalcTimeZone(" + zoneStarts + "," +
         zoneEnds + "," + weekday + ",1)>0,\" after night zone\",\"\")";
}
std::string zone(const Day& d, int) {
  return zoneWith(d, here(d, "Weekday"));
}
// Auto-fill's punch of its slot (Filled in 1 to Filled out 2), for the continuous shift.
std::string filledPunch(const Day& d, int column) {
  if (d.block.employee.kind != continuousWork) return "";
  return "=KRNO_AutoFill(" + std::to_string(column - columnOf("Filled in 1")) + "," +
         sixFrom(d, "In 1") + "," + shiftTable(d.block.layout) + "," + here(d, "Shift") + ")";
}

// Totals in hours and minutes, and the days that need the clerk.
std::string totalLabel(const Block& b, int) {
  return b.employee.name + " total";
}
std::string sum(const Block& b, int column) {
  return "=ROUND(SUM(" + dayRows(b, column) + "),2)";
}
std::string statusTotal(const Block& b, int column) {
  const std::string days = dayRows(b, column);
  const Layout& l = b.layout;
  return "=COUNTIF(" + days + ",\"missing*\")&\" missing, \"&COUNTIF(" + days +
         ",\"extra*\")&\" extra, \"&COUNTIF(" + days + ",\"off\")&\" off\"&IF(KRNO_IsEven(COUNT(" +
         l.logSheet + range(l.colLog + 1, b.top, l.colLog + daysInMonth, b.top + logRows - 1) +
         ")),\"\",\", odd punch total\")";
}
std::string lateTotal(const Block& b, int) {
  return "=IF(MAX(" + dayRows(b, columnOf("Late min")) + ")>15,\"late over 15 min\",\"\")";
}

// ---- the clerk's book (--clerk): the same figures as a clerk reads them

std::string weekdayName(const Day& d, int) {
  static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return weekdays[(d.day - 1) % 7];
}
// The weekday's number from the day, as the add-in counts it (0 Monday): the weekday cell
// shows a name.
std::string clerkZone(const Day& d, int) {
  return zoneWith(d, "MOD(" + here(d, "Day") + "-1,7)");
}
// Blank where no punch was matched (a day off, overtime not worked, a punch missing), where
// the add-in's answer is #VALUE!: the status column tells which.
std::string duePunch(const Day& d, int column) {
  return "=IFERROR(" + matchedPunch(d, column).substr(1) + ",\"\")";
}
// A night shift's morning punches lie in the next day's column of the log: on a day off after
// a night worked only punches from noon on are a day off worked.
std::string clerkStatus(const Day& d, int) {
  return statusWith(d, d.block.employee.kind == nightWork ? "COUNTIF(" + dayLog(d) + ",\">=0.5\")"
                                                          : "COUNT(" + dayLog(d) + ")");
}
std::string sumTimes(const Block& b, int column) {
  return "=SUM(" + dayRows(b, column) + ")";
}
std::string daysWorked(const Block& b, int) {
  return "=COUNTIF(" + dayRows(b, columnOf("Shift")) + ",\">0\")";
}

// ---- the same month as a clerk without the add-in builds it: punches found with INDEX and
// MATCH in the day's log column, figures from plain arithmetic (the log and tables beside the
// day rows, as in the one-sheet month)

std::string logColumn(const Day& d) {
  const int c = d.block.layout.colLog + d.day;
  return fixedRange(c, d.block.top, c, d.block.top + logRows - 1);
}
std::string typed(const Day& d, int slot) {
  return here(d, "In 1", slot);
}

// The last punch up to half an hour past the scheduled time. Punches are whole minutes; the half
// minute more keeps one at exactly half an hour past from resting on the last bit of a sum (a
// lookup compares numbers exactly, as the spreadsheet does; LibreOffice would find it anyway).
std::string lookedUpPunch(const Day& d, int column) {
  const std::string log = logColumn(d);
  return "=IFERROR(INDEX(" + log + ",MATCH(" + scheduled(d, column - columnOf("In 1")) + "+61/2880," +
         log + ",1)),\"\")";
}
std::string lookupScheduledHours(const Day& d, int) {
  return "=ROUND((" + scheduled(d, 1) + "-" + scheduled(d, 0) + "+" + scheduled(d, 3) + "-" +
         scheduled(d, 2) + ")*24,2)";
}
std::string lookupWorkedHours(const Day& d, int) {
  return "=ROUND((MIN(" + typed(d, 1) + "," + scheduled(d, 1) + ")-MAX(" + typed(d, 0) + "," +
         scheduled(d, 0) + ")+MIN(" + typed(d, 3) + "," + scheduled(d, 3) + ")-MAX(" + typed(d, 2) +
         "," + scheduled(d, 2) + "))*24,2)";
}
std::string lookupOvertimeHours(const Day& d, int) {
  return "=ROUND(MAX(0,N(" + typed(d, 5) + ")-N(" + typed(d, 4) + "))*96,0)/4";
}
std::string lookupAbsentHours(const Day& d, int) {
  return "=ROUND((IF(" + typed(d, 0) + "=\"\"," + scheduled(d, 1) + "-" + scheduled(d, 0) +
         ",0)+IF(" + typed(d, 2) + "=\"\"," + scheduled(d, 3) + "-" + scheduled(d, 2) +
         ",0))*24,2)";
}
std::string lookupLateMinutes(const Day& d, int) {
  return "=ROUND((MAX(0," + typed(d, 0) + "-" + scheduled(d, 0) + ")+MAX(0," + typed(d, 2) + "-" +
         scheduled(d, 2) + "))*1440,0)";
}
std::string lookupEarlyMinutes(const Day& d, int) {
  return "=ROUND((MAX(0," + scheduled(d, 1) + "-" + typed(d, 1) + ")+MAX(0," + scheduled(d, 3) +
         "-" + typed(d, 3) + "))*1440,0)";
}
std::string lookupTimeOffHours(const Day& d, int) {
  return "=ROUND(MAX(0," + here(d, "Off to") + "-" + here(d, "Off from") + ")*24,2)";
}
std::string lookupStatus(const Day& d, int) {
  const int in1 = columnOf("In 1");
  return "=IF(COUNT(" + range(in1, d.row, in1 + 3, d.row) + ")<4,\"missing punch\",IF(COUNT(" +
         logColumn(d) + ")>4,\"extra punch\",\"\"))";
}
std::string lookupShownPunches(const Day& d, int) {
  return "=TEXT(" + typed(d, 0) + ",\"hh:mm\")&\"-\"&TEXT(" + typed(d, 1) +
         ",\"hh:mm\")&\"  \"&TEXT(" + typed(d, 2) + ",\"hh:mm\")&\"-\"&TEXT(" + typed(d, 3) +
         ",\"hh:mm\")";
}

// The day rows' columns, A onwards.
constexpr Column columns[] = {
    // header, {day row, totals} with the add-in, {day row, totals} without it, as time, width,
    // {day row, totals} in the clerk's book where they differ, as time there
    {"Employee", {name, totalLabel}, {name, totalLabel}, false, 14},
    {"Day", {dayNumber}, {dayNumber}, false, 0, {nullptr, daysWorked}},
    {"Weekday", {weekday}, {weekday}, false, 0, {weekdayName}},
    {"Shift", {shiftNumber}, {shiftNumber}},
    {"In 1", {matchedPunch}, {lookedUpPunch}, true, 0, {duePunch}},
    {"Out 1", {matchedPunch}, {lookedUpPunch}, true, 0, {duePunch}},
    {"In 2", {matchedPunch}, {lookedUpPunch}, true, 0, {duePunch}},
    {"Out 2", {matchedPunch}, {lookedUpPunch}, true, 0, {duePunch}},
    {"OT in", {matchedPunch}, {lookedUpPunch}, true, 0, {duePunch}},
    {"OT out", {matchedPunch}, {lookedUpPunch}, true, 0, {duePunch}},
    {"Off from", {offFrom}, {}, true},
    {"Off to", {offTo}, {}, true},
    {"Scheduled h", {inHours<scheduledTime>, sum}, {lookupScheduledHours, sum}, false, 0,
     {inDays<scheduledTime>, sumTimes}, true},
    {"Worked h", {inHours<workedTime>, sum}, {lookupWorkedHours, sum}, false, 0,
     {inDays<workedTime>, sumTimes}, true},
    {"Overtime h", {inHours<overtimeTime>, sum}, {lookupOvertimeHours, sum}, false, 0,
     {inDays<overtimeTime>, sumTimes}, true},
    {"Absent h", {inHours<absentTime>, sum}, {lookupAbsentHours, sum}, false, 0,
     {inDays<absentTime>, sumTimes}, true},
    {"Late min", {lateMinutes, sum}, {lookupLateMinutes, sum}},
    {"Early min", {earlyMinutes, sum}, {lookupEarlyMinutes, sum}},
    {"Time off h", {inHours<timeOffTime>, sum}, {lookupTimeOffHours, sum}, false, 0,
     {inDays<timeOffTime>, sumTimes}, true},
    {"Status", {status, statusTotal}, {lookupStatus}, false, 20, {clerkStatus}},
    {"Punches", {shownPunches, lateTotal}, {lookupShownPunches}, false, 34},
    {"Zone", {zone}, {}, false, 34, {clerkZone}},
    {"Filled in 1", {filledPunch}, {}, true},
    {"Filled out 1", {filledPunch}, {}, true},
    {"Filled in 2", {filledPunch}, {}, true},
    {"Filled out 2", {filledPunch}, {}, true},
};
constexpr int dayColumns = static_cast<int>(std::size(columns));

constexpr int columnOf(std::string_view header) {
  for (int c = 0; c < dayColumns; ++c) {
    if (columns[c].header == header) return c;
  }
  throw std::logic_error("no column " + std::string(header));
}

// Blank columns between the day rows and the punch log beside them (the continuous shift's six
// punches from "Filled in 1" reach into them).
constexpr int blankColumns = 3;
static_assert(columnOf("Filled in 1") + 6 <= dayColumns + blankColumns);
static_assert(columnOf("Out 1") == columnOf("In 1") + 1 &&
                  columnOf("OT out") == columnOf("In 1") + 5,
              "a day's six punches are one range");

constexpr int colLogBeside = dayColumns + blankColumns;
const Layout oneSheet{"", "", colLogBeside, colLogBeside + logDays + 1,
                      colLogBeside + logDays + 1 + 8};         // AD, BK, BS
const Layout threeSheets{"'Punch log'!", "Shifts!", 1, 0, 8};  // B, A, I
constexpr int width = colLogBeside + logDays + 1 + 8 + 3;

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
      if (!cells_[i].empty())
        f(static_cast<int>(i / width), static_cast<int>(i % width), cells_[i]);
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
  for (int d = 1; d <= daysInMonth; ++d)
    sheet.at(layout.colLog + d, 1) = "Day " + std::to_string(d);
  sheet.at(layout.colLog + daysInMonth + 1, 1) = "Next month";
}

void writeTableHeader(Sheet& sheet) {
  const char* headers[] = {"In 1", "Out 1", "In 2", "Out 2", "OT in", "OT out", "Shift"};
  for (int c = 0; c < 7; ++c) sheet.at(threeSheets.colShiftTable + c, 1) = headers[c];
}

void writeHeader(Sheet& sheet) {
  for (int c = 0; c < dayColumns; ++c) sheet.at(c, 1) = columns[c].header;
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
      if (e.kind == continuousWork && (k == 1 || k == 2) && roll < 15) continue;
      if (roll == 0 && k == 2) continue;  // a forgotten clock-in after the break
      if (e.kind == overtimeWork && k >= 4 && roll > 12) continue;  // no overtime worked today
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

// The makers of a column's day row and totals row in the month.
DayMaker dayMaker(const Column& c, Month month) {
  if (month == Month::lookups) return c.lookups.day;
  return month == Month::clerk && c.clerk.day ? c.clerk.day : c.withAddin.day;
}
TotalMaker totalMaker(const Column& c, Month month) {
  if (month == Month::lookups) return c.lookups.total;
  return month == Month::clerk && c.clerk.total ? c.clerk.total : c.withAddin.total;
}

// An employee's punch log, day rows and totals row.
void writeEmployee(Sheet& sheet, Sheet& logSheet, const Layout& layout, const Employee& e, int top,
                   Random& random, Month month) {
  writeLog(logSheet, layout, e, top, random);
  auto put = [&](int column, int row, std::string text) {
    if (!text.empty()) sheet.at(column, row) = std::move(text);
  };
  const Block block{e, layout, top};
  for (int day = 1; day <= daysInMonth; ++day) {
    const int shiftRow = e.shiftRow[static_cast<std::size_t>(day)];
    // A few afternoons off, entered as the clerk types them; the month of lookups has none.
    const bool afternoonOff = month != Month::lookups && shiftRow > 0 && random.below(25) == 0;
    const Day d{block, day, top + day - 1, shiftRow, afternoonOff};
    for (int c = 0; c < dayColumns; ++c) {
      const DayMaker make = dayMaker(columns[c], month);
      if (make) put(c, d.row, make(d, c));
    }
  }
  for (int c = 0; c < dayColumns; ++c) {
    const TotalMaker make = totalMaker(columns[c], month);
    if (make) put(c, block.last() + 1, make(block, c));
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
    if (e.kind == splitWork && random.below(10) == 0) working = !working;  // swapped a day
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
std::size_t writeThreeSheets(int employees, int seed, const std::string& path, Month month) {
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
                  firstRow + i * (daysInMonth + 1), random, month);
  }
  std::size_t formulas = 0;
  timesheet.forEachCell([&](int, int, const std::string& text) { formulas += text[0] == '='; });
  // The timesheet's formats and widths from its columns, a run of equal widths as one.
  std::vector<int> timeColumns;
  std::vector<host::ColumnWidth> widths;
  for (int c = 0; c < dayColumns; ++c) {
    if (columns[c].asTime || (month == Month::clerk && columns[c].clerkTime))
      timeColumns.push_back(c);
    if (columns[c].width == 0) continue;
    if (!widths.empty() && widths.back().lastColumn == c - 1 &&
        widths.back().width == columns[c].width) {
      widths.back().lastColumn = c;
    } else {
      widths.push_back({c, c, columns[c].width});
    }
  }
  std::vector<host::SheetData> sheets;
  sheets.push_back(sheetData(timesheet, "Timesheet", timeColumns, std::move(widths)));
  sheets.push_back(sheetData(log, "Punch log", {}, {{0, 0, 14}}));
  sheets.push_back(sheetData(tables, "Shifts", {}, {{6, 6, 18}}));
  host::writeXlsx(
      path, sheets.size(), {"General", "[h]:mm"},
      [&](std::size_t i) { return std::move(sheets[i]); }, false);
  return formulas;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const bool lookups = mode == "--lookups";
  const bool three = mode == "--sheets" || mode == "--clerk";
  if (lookups || three) {
    --argc;
    ++argv;
  }
  std::string out;
  if (three && argc >= 3) out = argv[--argc];
  if (argc < 2 || argc > 3 || (three && out.empty())) {
    std::fprintf(stderr,
                 "usage: write_month [--lookups] EMPLOYEES [SEED] > month.csv\n"
                 "       write_month --sheets|--clerk EMPLOYEES [SEED] OUT.xlsx\n");
    return 2;
  }
  const int employees = std::atoi(argv[1]);
  const int seed = argc == 3 ? std::atoi(argv[2]) : 1;
  if (employees < 1 || employees > 2000) {
    std::fprintf(stderr, "write_month: 1 to 2000 employees\n");
    return 2;
  }
  try {
    if (three) {
      const Month month = mode == "--clerk" ? Month::clerk : Month::sample;
      std::fprintf(stderr, "%zu\n", writeThreeSheets(employees, seed, out, month));
      return 0;
    }
    const int rows = 1 + employees * (daysInMonth + 1);
    Sheet sheet(std::max(rows, firstRow + 21));
    writeHeader(sheet);
    writeLogHeader(sheet, oneSheet);
    writeCompanyTables(sheet, oneSheet);
    for (int i = 0; i < employees; ++i) {
      Random random(static_cast<std::uint64_t>(seed) * 100003u + static_cast<std::uint64_t>(i));
      writeEmployee(sheet, sheet, oneSheet, makeEmployee(i, random),
                    firstRow + i * (daysInMonth + 1), random,
                    lookups ? Month::lookups : Month::sample);
    }
    const std::size_t formulas = sheet.write(stdout);
    // A month cut short by a full disk or a closed pipe must not pass for the whole one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      throw std::runtime_error("the month could not be written to stdout");
    }
    std::fprintf(stderr, "%zu\n", formulas);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_month: %s\n", e.what());
    return 1;
  }
}
