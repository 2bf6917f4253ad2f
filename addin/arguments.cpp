#include "addin/arguments.h"

#include <algorithm>

namespace punchcalc {

namespace {

constexpr std::int64_t areaWidth(const XlArea& area) {
  return std::int64_t{area.lastColumn} - area.firstColumn + 1;
}

constexpr std::int64_t areaHeight(const XlArea& area) {
  return std::int64_t{area.lastRow} - area.firstRow + 1;
}

// Appends the numbers of every column of `values`, the first moved by firstShift days and each
// further column by one day more.
void appendColumns(PunchTimeline& timeline, const xll::ArrayView& values, std::int64_t firstShift) {
  for (std::size_t c = 0; c < values.columns; ++c) {
    const double dayShift = static_cast<double>(firstShift + static_cast<std::int64_t>(c));
    for (std::size_t r = 0; r < values.rows; ++r) {
      double t = 0.0;
      if (xll::toNumber(t, &values.at(r, c))) timeline.push_back(t + dayShift);
    }
  }
}

bool wellFormed(const xll::ArrayView& values) {
  return values.elements.size() == std::size_t{values.rows} * values.columns;
}

}  // namespace

bool readDayValue(DayRecord& out, const XlOper* argument) {
  // A range arrives as an array already: converting it again would only cost a host call.
  xll::HostOper array;
  const bool isArray = argument != nullptr && xlKindOf(*argument) == xltypeMulti;
  if (!isArray && !xll::coerceTo(array, xltypeMulti, argument)) return false;
  const xll::ArrayView values = xll::OperView(isArray ? *argument : array.value()).asArray();
  if (values.rows < 1 || values.columns < slotCount || !wellFormed(values)) return false;
  out = DayRecord{};
  for (int k = 0; k < slotCount; ++k) {
    double t = 0.0;
    if (xll::toNumber(t, &values.elements[static_cast<std::size_t>(k)])) out.set(k, t);
  }
  return true;
}

bool readDayRow(DayRecord& out, std::int32_t row, const xll::ReferenceView& table) {
  out = DayRecord{};
  if (row < 0) return true;
  if (table.areas.empty()) return false;
  const XlArea& area = table.areas.front();
  if (areaWidth(area) < slotCount || row < 1 || row > areaHeight(area)) return false;
  const int sheetRow = area.firstRow + row - 1;
  const xll::AreaRef cells(sheetRow, sheetRow, area.firstColumn, area.lastColumn, table.sheet);
  xll::HostOper array;
  if (!xll::coerceTo(array, xltypeMulti, cells.get())) return false;
  const xll::ArrayView values = array.view().asArray();
  if (values.rows < 1 || values.columns < slotCount || !wellFormed(values)) return false;

  double previous = 0.0;
  for (int k = 0; k < slotCount; ++k) {
    double t = 0.0;
    if (!xll::toNumber(t, &values.elements[static_cast<std::size_t>(k)])) continue;
    if (t < previous) {
      t = t + 1.0;
      if (t < previous) return false;
    }
    if (t >= 2.0) return false;
    out.set(k, t);
    previous = t;
  }
  return true;
}

void readPunchColumn(PunchTimeline& timeline, std::int64_t column, std::int64_t dayShift,
                     const xll::ReferenceView& log) {
  if (log.areas.empty() || column < 0) return;
  const XlArea& area = log.areas.front();
  if (column >= areaWidth(area)) return;
  const int sheetColumn = area.firstColumn + static_cast<int>(column);
  const xll::AreaRef cells(area.firstRow, area.lastRow, sheetColumn, sheetColumn, log.sheet);
  xll::HostOper array;
  if (!xll::coerceTo(array, xltypeMulti, cells.get())) return;
  const xll::ArrayView values = array.view().asArray();
  if (wellFormed(values)) appendColumns(timeline, values, dayShift);
}

void readDayTimeline(PunchTimeline& timeline, std::int32_t dayColumn,
                     const xll::ReferenceView& log) {
  const std::int64_t day = dayColumn;
  if (log.areas.empty()) return;
  const XlArea& area = log.areas.front();
  // The three columns in one conversion; a part that cannot exist is simply not there.
  const std::int64_t first = std::max<std::int64_t>(day - 1, 0);
  const std::int64_t last = std::min<std::int64_t>(day + 1, areaWidth(area) - 1);
  if (first > last) return;
  timeline.reserve(
      static_cast<std::size_t>((last - first + 1) * std::max<std::int64_t>(areaHeight(area), 0)));
  const xll::AreaRef cells(area.firstRow, area.lastRow, area.firstColumn + static_cast<int>(first),
                           area.firstColumn + static_cast<int>(last), log.sheet);
  xll::HostOper array;
  if (xll::coerceTo(array, xltypeMulti, cells.get())) {
    const xll::ArrayView values = array.view().asArray();
    if (wellFormed(values) && values.columns == last - first + 1) {
      appendColumns(timeline, values, first - day);
      return;
    }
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
