/*
 * Implements the shared day queries. The first and last present times are 0.0 for an empty record.
 * The midpoint helpers return their fallback when slot k has no present neighbour on that side.
 * pairPeriods walks the slots in order, and lowerBound is a binary search over the timeline.
 */
#include "addin/dayrecord.h"

#include <algorithm>

namespace punchcalc {

double firstPresentTime(const DayRecord& record) {
  for (int k = 0; k < slotCount; ++k) {
    if (record.has(k)) return record.time(k);
  }
  return 0.0;
}

double lastPresentTime(const DayRecord& record) {
  for (int k = slotCount - 1; k >= 0; --k) {
    if (record.has(k)) return record.time(k);
  }
  return 0.0;
}

double midpointWithPrevious(const DayRecord& record, double fallback, int k) {
  // Slot 0 has nothing below it, so it gets the fallback; midpointWithNext does the same for slot
  // 5.
  if (k <= 0 || k >= slotCount) return fallback;
  for (int j = k - 1; j >= 0; --j) {
    if (record.has(j)) return (record.time(j) + record.time(k)) * 0.5;
  }
  return fallback;
}

double midpointWithNext(const DayRecord& record, double fallback, int k) {
  if (k < 0 || k >= slotCount - 1) return fallback;
  for (int j = k + 1; j < slotCount; ++j) {
    if (record.has(j)) return (record.time(j) + record.time(k)) * 0.5;
  }
  return fallback;
}

Periods pairPeriods(const DayRecord& record, int first, int last) {
  Periods periods;
  int pendingIn = -1;
  for (int k = first; k <= last; ++k) {
    if (!record.has(k)) continue;
    if (isInSlot(k)) {
      pendingIn = k;
    } else if (pendingIn >= 0) {
      // Each period uses one in slot and one out slot and clears pendingIn, so six slots give at
      // most three periods, the size of items.
      periods.items[static_cast<std::size_t>(periods.count++)] = {pendingIn, k};
      pendingIn = -1;
    }
  }
  return periods;
}

std::size_t lowerBound(const PunchTimeline& timeline, double value) {
  std::size_t first = 0;
  std::size_t length = timeline.size();
  while (length > 0) {
    const std::size_t half = length / 2;
    const std::size_t middle = first + half;
    if (timeline[middle] < value) {
      first = middle + 1;
      length -= half + 1;
    } else {
      length = half;
    }
  }
  // Returns size() when every element is below value.
  return first;
}

}  // namespace punchcalc
