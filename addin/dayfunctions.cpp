// KRNO_Calculate and KRNO_AutoFill: the shift table and punch log read through the value layer,
// matched and filled by the day model.
#include <initializer_list>

#include "addin/arguments.h"
#include "addin/daycalc.h"
#include "addin/exports.h"

namespace punchcalc {
namespace {

// A shift-table row already read, so readNeighbourRow can hand its record back.
struct KnownRow {
  std::int32_t row;
  const DayRecord* record;
};

// A neighbour on a row already read is that record again: no second read of the same cells.
bool readNeighbourRow(DayRecord& out, std::int32_t row, std::initializer_list<KnownRow> known,
                      const xll::SheetArea& table) {
  for (const KnownRow& k : known) {
    if (k.row == row) {
      out = *k.record;
      return true;
    }
  }
  // Otherwise the row is read like any other, and a negative row gives an empty record.
  return readDayRow(out, row, table);
}

// The day's punches for the slots the shift has, from the first six cells of the row, read as
// values in one conversion: an empty cell is no punch.
void readPunchRow(DayRecord& punches, const DayRecord& shift, const xll::SheetArea& row) {
  const XlArea& area = row.area;
  // Reads the first row and its first six columns; autoFill checks that the area is at least six
  // wide before calling this.
  const xll::AreaRef cells(area.firstRow, area.firstRow, area.firstColumn,
                           area.firstColumn + slotCount - 1, row);
  xll::HostOper array;
  const auto values = xll::readArray(array, cells.get());
  if (!values || values->elements.size() < slotCount) return;
  for (int k = 0; k < slotCount; ++k) {
    double t = 0.0;
    // Slots the shift lacks take no punch, so auto-fill never sees them.
    if (shift.has(k) && xll::toNumber(t, &values->elements[static_cast<std::size_t>(k)])) {
      punches.set(k, t);
    }
  }
}

// item 0..5 returns the scheduled time of that slot, and item 6..11 the punch matched to slot item
// - 6. Any failed read or missing value gives #VALUE!.
XlOper* calculate(std::int32_t dayColumn, std::int32_t item, const XlOper* punchLog,
                  const XlOper* shiftTable, std::int32_t shiftRow, std::int32_t previousShiftRow,
                  std::int32_t nextShiftRow) {
  xll::HostOper tableRef;
  const auto table = xll::readFirstArea(tableRef, shiftTable);
  if (!table) return xll::valueErrorResult();
  DayRecord current;
  // A negative shiftRow leaves current empty rather than failing.
  if (!readDayRow(current, shiftRow, *table)) return xll::valueErrorResult();
  if (item < 0 || item >= 2 * slotCount) return xll::valueErrorResult();
  if (item < slotCount) {
    if (!current.has(item)) return xll::valueErrorResult();
    return numberResult(current.time(item));
  }
  const int k = item - slotCount;

  DayRecord previous;
  DayRecord next;
  // The next row may repeat the current or the previous row, both of which are already read.
  if (!readNeighbourRow(previous, previousShiftRow, {{shiftRow, &current}}, *table) ||
      !readNeighbourRow(next, nextShiftRow, {{shiftRow, &current}, {previousShiftRow, &previous}},
                        *table)) {
    return xll::valueErrorResult();
  }
  // The window needs all three rows, and they are read before the punch log, so a bad table fails
  // first.
  const DayWindow window = dayWindow(previous, current, next);

  xll::HostOper logRef;
  const auto log = xll::readFirstArea(logRef, punchLog);
  if (!log) return xll::valueErrorResult();
  PunchTimeline timeline;
  // Each column of the log is a day; the columns to either side supply the punches around
  // midnight.
  readDayTimeline(timeline, dayColumn, *log);

  // Only row -1 counts punches by position. Any other negative row leaves current empty, so the
  // check below returns #VALUE!.
  if (shiftRow == -1) return numberOrError(rawPunch(timeline, window, k));
  if (!current.has(k)) return xll::valueErrorResult();
  return numberOrError(matchSlot(timeline, current, window, k));
}

XlOper* autoFill(std::int32_t slot, const XlOper* punchRow, const XlOper* shiftTable,
                 std::int32_t shiftRow) {
  // slot selects one of the six cells of the punch row.
  if (slot < 0 || slot >= slotCount) return xll::valueErrorResult();
  xll::HostOper tableRef;
  const auto table = xll::readFirstArea(tableRef, shiftTable);
  DayRecord shift;
  if (!table || !readDayRow(shift, shiftRow, *table)) return xll::valueErrorResult();

  xll::HostOper rowRef;
  const auto row = xll::readFirstArea(rowRef, punchRow);
  if (!row || row->width() < slotCount) return xll::valueErrorResult();
  const XlArea& area = row->area;

  // With no shift, nothing is filled in: the result is a reference to the cell at column slot in
  // the punch row's first row.
  if (shift.empty()) {
    // The cell itself: the host shows whatever it holds.
    const auto column = static_cast<std::uint8_t>(area.firstColumn + slot);
    xll::Oper reference(XlArea{area.firstRow, area.firstRow, column, column});
    return xll::release(reference);
  }

  DayRecord punches;
  // The punches read for the shift's slots are completed where periods join, then the requested
  // slot is read back.
  readPunchRow(punches, shift, *row);
  fillMergedBlocks(shift, punches);
  if (!punches.has(slot)) return xll::valueErrorResult();
  return numberResult(punches.time(slot));
}

}  // namespace
}  // namespace punchcalc

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_Calculate(int dayColumn, int item, XlOper* punchLog,
                                                 XlOper* shiftTable, int shiftRow,
                                                 int previousShiftRow, int nextShiftRow) {
  // The whole evaluation runs inside resultBarrier, as it does for every exported function here.
  return xll::resultBarrier([&] {
    return punchcalc::calculate(dayColumn, item, punchLog, shiftTable, shiftRow, previousShiftRow,
                                nextShiftRow);
  });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_AutoFill(int slot, XlOper* punchRow, XlOper* shiftTable,
                                                int shiftRow) {
  return xll::resultBarrier(
      [&] { return punchcalc::autoFill(slot, punchRow, shiftTable, shiftRow); });
}
