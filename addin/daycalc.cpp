/*
 * Places the day's punches against its shift. dayWindow splits the three-day timeline between
 * neighbouring days. rawPunch picks punches by position inside that window, and matchSlot picks
 * the punch nearest a scheduled slot, within the midpoints to the neighbouring slots.
 * fillMergedBlocks finds runs of periods where one period's out time equals the next one's in
 * time. fillBlock and fillPair then give the punched ends of such a run to its outer slots and the
 * scheduled times to the slots between.
 */
#include "addin/daycalc.h"

#include <cmath>

namespace punchcalc {

DayWindow dayWindow(const DayRecord& previous, const DayRecord& current, const DayRecord& next) {
  DayWindow window{};
  if (!current.empty()) {
    const double first = firstPresentTime(current);
    const double last = lastPresentTime(current);
    // Midway between the previous day's last time, moved back a day, and today's first time:
    // previous last 0.75 and first 0.375 give (0.75 - 1 + 0.375) / 2 = 0.0625. Without a previous
    // shift, today's own last time stands in.
    window.lo = previous.empty() ? (last - 1.0 + first) * 0.5
                                 : (lastPresentTime(previous) - 1.0 + first) * 0.5;
    window.hi =
        next.empty() ? (last + first + 1.0) * 0.5 : (firstPresentTime(next) + 1.0 + last) * 0.5;
  } else {
    // Without a shift of its own, the day ends where the neighbours' shifts have their middles,
    // and is [0, 1) when neither neighbour has one.
    window.lo = previous.empty()
                    ? 0.0
                    : (lastPresentTime(previous) - 1.0 + firstPresentTime(previous)) * 0.5;
    window.hi = next.empty() ? 1.0 : (firstPresentTime(next) + 1.0 + lastPresentTime(next)) * 0.5;
  }
  return window;
}

std::optional<double> rawPunch(const PunchTimeline& timeline, DayWindow window, int k) {
  const std::size_t low = lowerBound(timeline, window.lo);
  const std::size_t high = lowerBound(timeline, window.hi);
  // An inverted window (hi below lo) holds nothing.
  if (k < 0 || high <= low || static_cast<std::size_t>(k) >= high - low) return std::nullopt;
  return timeline[low + static_cast<std::size_t>(k)];
}

namespace {

int nearestPresentAbove(const DayRecord& record, int k) {
  for (int j = k + 1; j < slotCount; ++j) {
    if (record.has(j)) return j;
  }
  return -1;
}

int nearestPresentBelow(const DayRecord& record, int k) {
  for (int j = k - 1; j >= 0; --j) {
    if (record.has(j)) return j;
  }
  return -1;
}

}  // namespace

std::optional<double> matchSlot(const PunchTimeline& timeline, const DayRecord& shift,
                                DayWindow window, int k) {
  const double scheduled = shift.time(k);
  const double windowLo = midpointWithPrevious(shift, window.lo, k);
  const double windowHi = midpointWithNext(shift, window.hi, k);
  const std::size_t n = timeline.size();
  // p is the first punch not before the scheduled time: timeline[p] is the candidate at or after
  // it, and timeline[p - 1] the one before.
  const std::size_t p = lowerBound(timeline, scheduled);

  const bool afterValid = p < n && timeline[p] < windowHi;
  const bool beforeValid = p > 0 && timeline[p - 1] >= windowLo;
  // A clock-in prefers the punch before its time (an early arrival); a clock-out prefers the one
  // after (a late leave).
  if (isInSlot(k)) {
    if (beforeValid) return timeline[p - 1];
    if (afterValid) return timeline[p];
    // A very late arrival still counts when a further punch follows inside the clock-out's
    // window.
    const int j = nearestPresentAbove(shift, k);
    // Example: in 0.375, out 0.75, and the in slot's window ends at 0.5625. Punches 0.6 and 0.76
    // give no match within that window, but 0.6 lies before the out time and 0.76 lies within the
    // out slot's window, so 0.6 is returned.
    if (j >= 0 && !isInSlot(j) && p + 1 < n && timeline[p] < shift.time(j) &&
        timeline[p + 1] < midpointWithNext(shift, window.hi, j)) {
      return timeline[p];
    }
    return std::nullopt;
  }
  if (afterValid) return timeline[p];
  if (beforeValid) return timeline[p - 1];
  // A very early leave still counts when a clock-in precedes it inside the clock-in's window.
  const int j = nearestPresentBelow(shift, k);
  if (j >= 0 && isInSlot(j) && p >= 2 && timeline[p - 1] >= shift.time(j) &&
      timeline[p - 2] >= midpointWithPrevious(shift, window.lo, j)) {
    return timeline[p - 1];
  }
  return std::nullopt;
}

void fillPair(const DayRecord& shift, DayRecord& punches, SlotTime p, SlotTime q, bool isFirstPair,
              bool isLastPair) {
  // Inside a block, only pairs from an in slot to an out slot are filled. Only the first pair may
  // start on an out slot, and only the last may end on an in slot.
  if (!isFirstPair && !isInSlot(p.slot)) return;
  if (!isLastPair && isInSlot(q.slot)) return;
  int inSlot = p.slot;
  // An out slot at the start is moved back two slots at a time to a present in slot: a pair
  // starting on slot 3 is given slot 2 or slot 0.
  if (!isInSlot(inSlot)) {
    inSlot = -1;
    for (int j = p.slot - 1; j >= 0; j -= 2) {
      if (shift.has(j)) {
        inSlot = j;
        break;
      }
    }
  }
  int outSlot = q.slot;
  if (isInSlot(outSlot)) {
    outSlot = -1;
    for (int j = q.slot + 1; j < slotCount; j += 2) {
      if (shift.has(j)) {
        outSlot = j;
        break;
      }
    }
  }
  // Both searches end inside the block, whose first slot is an in slot and last an out slot.
  if (inSlot < 0 || outSlot < 0) return;
  punches.set(inSlot, p.time);
  punches.set(outSlot, q.time);
  // The slots between the outer ends, the joined boundaries, take the shift's own times.
  for (int j = inSlot + 1; j < outSlot; ++j) {
    if (shift.has(j)) punches.set(j, shift.time(j));
  }
}

void fillBlock(const DayRecord& shift, DayRecord& punches, int first, int last) {
  if (first < 0 || last < 0) return;
  // held slides over the punched slots: punches at 0, 1, 2 and 3 give pairs (0,1) as first, (1,2),
  // and (2,3) as last. fillPair skips (1,2).
  SlotTime held[2]{};
  int count = 0;
  bool isFirstPair = true;
  for (int k = first; k <= last && k < slotCount; ++k) {
    if (!punches.has(k)) continue;
    if (count == 2) {
      fillPair(shift, punches, held[0], held[1], isFirstPair, false);
      isFirstPair = false;
      held[0] = held[1];
      count = 1;
    }
    held[count++] = {k, punches.time(k)};
  }
  if (count == 2) fillPair(shift, punches, held[0], held[1], isFirstPair, true);
}

void fillMergedBlocks(const DayRecord& shift, DayRecord& punches) {
  int blockStart = -1;
  int lastOut = -1;
  int joins = 0;
  bool outPending = false;
  double pendingOut = 0.0;
  for (int k = 0; k < slotCount; ++k) {
    if (!shift.has(k)) continue;
    const double t = shift.time(k);
    if (isInSlot(k)) {
      // An in slot at the same time as the pending out joins the two periods: 9:00-12:00 then
      // 12:00-18:00 give one block from slot 0 to slot 3.
      if (outPending && std::fabs(t - pendingOut) < sameTimeTolerance) {
        ++joins;
        outPending = false;
        continue;
      }
      // An in slot that does not join ends the block, which is filled only if it joined at least
      // once.
      if (joins > 0) fillBlock(shift, punches, blockStart, lastOut);
      blockStart = k;
      joins = 0;
      lastOut = -1;
      outPending = false;
    } else if (!outPending) {
      lastOut = k;
      outPending = true;
      pendingOut = t;
    } else {
      // Two out slots with no in slot between them end the block.
      if (joins > 0) fillBlock(shift, punches, blockStart, lastOut);
      blockStart = -1;
      joins = 0;
      lastOut = -1;
      outPending = false;
    }
  }
  // The last block, if it is still open and has a join, is filled here.
  if (joins > 0) fillBlock(shift, punches, blockStart, lastOut);
}

}  // namespace punchcalc
