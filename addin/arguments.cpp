/*
 * Turns worksheet arguments into day records and punch timelines, and numbers into host results.
 * Each reader converts its reference or value into an array held by a local HostOper, then takes
 * cells with toNumber, so a cell that is no number is skipped rather than failing. Shift rows are
 * checked and put in time order across midnight. Punch columns go through appendColumns, which
 * moves each column onto the current day's axis. readDayTimeline tries one three-column conversion
 * and falls back to readPunchColumn for each column.
 */
#include "addin/arguments.h"

#include <algorithm>

namespace punchcalc {

namespace {

// Appends the numbers of every column of `values`, the first moved by firstShift days and each
// further column by one day more.
void appendColumns(PunchTimeline& timeline, const xll::ArrayView& values, std::int64_t firstShift) {
  // Column c is moved by firstShift + c days: with firstShift -1 and three columns, the shifts are
  // -1, 0 and +1.
  for (std::size_t c = 0; c < values.columns; ++c) {
    const double dayShift = static_cast<double>(firstShift + static_cast<std::int64_t>(c));
    for (std::size_t r = 0; r < values.rows; ++r) {
      double t = 0.0;
      // A cell that is no number adds nothing, so the timeline keeps the log's order with the gaps
      // dropped.
      if (xll::toNumber(t, &values.at(r, c))) timeline.push_back(t + dayShift);
    }
  }
}

// At least one row of at least the six slots.
bool holdsDay(const xll::ArrayView& values) {
  return values.rows >= 1 && values.columns >= slotCount;
}

}  // namespace

bool readDayValue(DayRecord& out, const XlOper* argument) {
  xll::HostOper array;
  const auto values = xll::readArray(array, argument);
  if (!values || !holdsDay(*values)) return false;
  // The record is reset only after the checks pass, so on failure out keeps what it held.
  out = DayRecord{};
  for (int k = 0; k < slotCount; ++k) {
    double t = 0.0;
    if (xll::toNumber(t, &values->elements[static_cast<std::size_t>(k)])) out.set(k, t);
  }
  return true;
}

bool readDayRow(DayRecord& out, std::int32_t row, const xll::SheetArea& table) {
  out = DayRecord{};
  // Here out is already reset, so the day without a shift and every failure both leave an empty
  // record.
  if (row < 0) return true;
  const XlArea& area = table.area;
  if (table.width() < slotCount || row < 1 || row > table.height()) return false;
  // Converts the 1-based row to a sheet row: with the area starting at sheet row 4, row 1 reads
  // sheet row 4.
  const int sheetRow = area.firstRow + row - 1;
  const xll::AreaRef cells(sheetRow, sheetRow, area.firstColumn, area.lastColumn, table);
  xll::HostOper array;
  const auto values = xll::readArray(array, cells.get());
  if (!values || !holdsDay(*values)) return false;

  double previous = 0.0;
  for (int k = 0; k < slotCount; ++k) {
    double t = 0.0;
    if (!xll::toNumber(t, &values->elements[static_cast<std::size_t>(k)])) continue;
    // A time below the one before is taken to be after midnight: previous 0.9 and t 0.25 give
    // 1.25. If a day more is still not enough, the row fails.
    if (t < previous) {
      t = t + 1.0;
      if (t < previous) return false;
    }
    // No time may reach two days, whether it was raised or given that way.
    if (t >= 2.0) return false;
    out.set(k, t);
    // Empty slots are skipped and do not reset the reference for ordering.
    previous = t;
  }
  return true;
}

void readPunchColumn(PunchTimeline& timeline, std::int64_t column, std::int64_t dayShift,
                     const xll::SheetArea& log) {
  if (column < 0 || column >= log.width()) return;
  // Columns are 0-based offsets into the area, unlike rows in readDayRow.
  const int sheetColumn = log.area.firstColumn + static_cast<int>(column);
  const xll::AreaRef cells(log.area.firstRow, log.area.lastRow, sheetColumn, sheetColumn,
                           log);
  xll::HostOper array;
  if (const auto values = xll::readArray(array, cells.get()))
    appendColumns(timeline, *values, dayShift);
}

void readDayTimeline(PunchTimeline& timeline, std::int32_t dayColumn, const xll::SheetArea& log) {
  const std::int64_t day = dayColumn;
  const XlArea& area = log.area;
  // The three columns in one conversion; a part that cannot exist is simply not there.
  const std::int64_t first = std::max<std::int64_t>(day - 1, 0);
  // Clamped to the area: dayColumn 0 reads columns 0..1, and the shift passed is first - day, so
  // they move by 0 and +1 days.
  const std::int64_t last = std::min<std::int64_t>(day + 1, log.width() - 1);
  // Only a dayColumn outside the area, for example 7 in a five-column log, leaves first above
  // last.
  if (first > last) return;
  timeline.reserve(
      static_cast<std::size_t>((last - first + 1) * std::max<std::int64_t>(log.height(), 0)));
  const xll::AreaRef cells(area.firstRow, area.lastRow, area.firstColumn + static_cast<int>(first),
                           area.firstColumn + static_cast<int>(last), log);
  xll::HostOper array;
  const auto values = xll::readArray(array, cells.get());
  if (values && values->columns == last - first + 1) {
    appendColumns(timeline, *values, first - day);
    return;
  }
  // The block did not convert as a whole: column by column, each on its own.
  timeline.clear();
  readPunchColumn(timeline, day - 1, -1, log);
  readPunchColumn(timeline, day, 0, log);
  readPunchColumn(timeline, day + 1, 1, log);
}

TimeOffInterval readTimeOff(const XlOper* start, const XlOper* end) {
  return {xll::optionalNumber(start), xll::optionalNumber(end)};
}

XlOper* numberResult(double value) {
  xll::Oper result(value);
  return xll::release(result);
}

XlOper* numberOrError(const std::optional<double>& value) {
  return value ? numberResult(*value) : xll::valueErrorResult();
}

}  // namespace punchcalc
