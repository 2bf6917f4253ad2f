// The day model behind KRNO_Calculate and KRNO_AutoFill: matching punches to a shift's slots, and
// completing the punches of periods that follow each other without a break.
#pragma once

#include <optional>

#include "addin/dayrecord.h"

namespace punchcalc {

// The part [lo, hi) of the timeline that belongs to the current day: midway between the end of
// one day's shift and the start of the next; a day without a shift borrows its neighbours'.
struct DayWindow {
  double lo;
  double hi;
};
DayWindow dayWindow(const DayRecord& previous, const DayRecord& current, const DayRecord& next);

// The (k+1)-th punch inside the window, for a day read without a shift.
std::optional<double> rawPunch(const PunchTimeline& timeline, DayWindow window, int k);

// The punch that belongs to present shift slot k, if any.
std::optional<double> matchSlot(const PunchTimeline& timeline, const DayRecord& shift,
                                DayWindow window, int k);

// Auto-fill over the slots the shift has: punches holds the day's punches and is completed
// in place.
void fillMergedBlocks(const DayRecord& shift, DayRecord& punches);
void fillBlock(const DayRecord& shift, DayRecord& punches, int first, int last);

struct SlotTime {
  int slot;
  double time;
};
void fillPair(const DayRecord& shift, DayRecord& punches, SlotTime p, SlotTime q, bool isFirstPair,
              bool isLastPair);

}  // namespace punchcalc
