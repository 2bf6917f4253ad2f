// KRNO_CalcTimeZone and KRNO_UnionTimeZones: the week and the zone table read through the value
// layer, the boundaries computed by the time-zone model.
#include <vector>

#include "addin/arguments.h"
#include "addin/exports.h"
#include "addin/timezone.h"

namespace punchcalc {
namespace {

// The zone in row `day` of the first column: present when start and end both convert.
std::optional<Zone> dayZone(const xll::ArrayView& starts, const xll::ArrayView& ends,
                            std::size_t day) {
  // start may be written even when end then fails; the zone is returned only when both convert.
  Zone zone{};
  if (xll::toNumber(zone.start, &starts.at(day, 0)) && xll::toNumber(zone.end, &ends.at(day, 0)))
    return zone;
  return std::nullopt;
}

XlOper* calcTimeZone(const XlOper* startsArgument, const XlOper* endsArgument, std::int32_t day,
                     std::int32_t mode) {
  // The holders own any converted arrays and must outlive the views taken from them.
  xll::HostOper startsArray;
  xll::HostOper endsArray;
  const auto starts = xll::readArray(startsArray, startsArgument);
  if (!starts) return xll::valueErrorResult();
  const auto ends = xll::readArray(endsArray, endsArgument);
  // Casting to unsigned rejects negative days too: -1 becomes 4294967295, which is above 6. Only
  // the first 7 rows of column 0 are read.
  if (!ends || starts->rows < 7 || ends->rows < 7 || static_cast<std::uint32_t>(day) > 6)
    return xll::valueErrorResult();
  const auto today = static_cast<std::size_t>(day);
  // Day 0's previous day is row 6, so the week wraps around.
  const std::size_t previous = today == 0 ? 6 : today - 1;
  const auto boundary =
      timeZoneBoundary(dayZone(*starts, *ends, previous), dayZone(*starts, *ends, today), mode);
  // An unknown mode gives no boundary, and so #VALUE!.
  if (!boundary) return xll::valueErrorResult();
  return numberResult(*boundary);
}

XlOper* unionTimeZones(const XlOper* table, std::int32_t blockHeight, std::int32_t rowOffset,
                       std::int32_t startColumnOffset, std::int32_t endColumnOffset,
                       const XlOper* zoneNumbers, std::int32_t dayOffset, std::int32_t k) {
  xll::HostOper tableRef;
  const auto reference = xll::readFirstArea(tableRef, table);
  if (!reference) return xll::valueErrorResult();
  const XlArea& area = reference->area;
  // Wide enough that no offset the host can pass overflows; nothing checks the left edge.
  const std::int64_t startColumn = std::int64_t{area.firstColumn} + startColumnOffset;
  const std::int64_t endColumn = std::int64_t{area.firstColumn} + endColumnOffset;
  if (startColumn > area.lastColumn || endColumn > area.lastColumn) return xll::valueErrorResult();

  xll::HostOper numbersArray;
  const auto numbers = xll::readArray(numbersArray, zoneNumbers);
  if (!numbers) return xll::valueErrorResult();
  std::vector<Zone> zones;
  for (const XlOper& element : numbers->elements) {
    std::int16_t m = 0;
    // Numbers that do not convert to an integer, or are not positive, are skipped.
    if (!xll::toShort(m, &element) || m <= 0) continue;
    // Zone number m picks a block of blockHeight rows. With firstRow 10, blockHeight 9, rowOffset
    // 1 and m = 2, the row is 10 + 9 + 1 = 20.
    const std::int64_t row =
        std::int64_t{area.firstRow} + (m - 1) * std::int64_t{blockHeight} + rowOffset;
    // Only the bottom is checked, and with the block's row before the day offset.
    if (row + 7 > area.lastRow) continue;
    const auto read = static_cast<int>(row + dayOffset);
    Zone zone{};
    // Cells are read on the reference's own sheet, through a one-cell AreaRef.
    const xll::AreaRef startCell(read, read, static_cast<int>(startColumn),
                                 static_cast<int>(startColumn), *reference);
    if (!xll::toNumber(zone.start, startCell.get())) continue;
    const xll::AreaRef endCell(read, read, static_cast<int>(endColumn), static_cast<int>(endColumn),
                               *reference);
    if (!xll::toNumber(zone.end, endCell.get())) continue;
    // A zone that runs past midnight gets its end moved into the next day. For 22:00 to 02:00, end
    // 0.0833 becomes 1.0833, so it sorts and compares after the start.
    if (zone.start > zone.end) zone.end += 1.0;
    zones.push_back(zone);
  }
  // Absent zones give 0 from unionBoundary, which also adds dayOffset to the boundary it finds.
  return numberResult(unionBoundary(zones, k, dayOffset));
}

}  // namespace
}  // namespace punchcalc

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcTimeZone(XlOper* starts, XlOper* ends, int day,
                                                    int mode) {
  // Any exception from the value layer becomes #VALUE! here instead of reaching the host.
  return xll::resultBarrier([&] { return punchcalc::calcTimeZone(starts, ends, day, mode); });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_UnionTimeZones(XlOper* table, int blockHeight, int rowOffset,
                                                      int startColumnOffset, int endColumnOffset,
                                                      XlOper* zoneNumbers, int dayOffset, int k) {
  return xll::resultBarrier([&] {
    return punchcalc::unionTimeZones(table, blockHeight, rowOffset, startColumnOffset,
                                     endColumnOffset, zoneNumbers, dayOffset, k);
  });
}
