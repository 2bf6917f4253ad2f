// The arithmetic of the working-time measures, lateness, time off and missing records, on day
// records already read. All times and durations are in days.
#pragma once

#include <cstdint>
#include <optional>

#include "addin/dayrecord.h"

namespace punchcalc {

// The part of a day taken as time off; an absent bound leaves it open on that side.
struct TimeOffInterval {
  std::optional<double> start;  // F
  std::optional<double> end;    // G
};

// Scheduled regular time: the shift's periods over slots 0..3, unclipped.
double baseWorkingTime(const DayRecord& shift);

// Regular time worked (absent), period by period of the shift, clipped to the schedule and with
// the time off taken out.
double actualWorkingTime(const DayRecord& shift, const DayRecord& punches,
                         const TimeOffInterval& timeOff);
double absentTime(const DayRecord& shift, const DayRecord& punches, const TimeOffInterval& timeOff);

// edgeFlags bit 0: an early overtime clock-in counts from the clock-in; bit 1: a late overtime
// clock-out counts up to the clock-out.
constexpr std::int32_t countEarlyOvertimeIn = 1;
constexpr std::int32_t countLateOvertimeOut = 2;

// Overtime of the shift's overtime period as punched (counting mode 0).
double overtimeAgainstShift(const DayRecord& shift, const DayRecord& punches,
                            std::int32_t edgeFlags, double roundingUnit);
// Every punched period of the day as overtime (counting mode 1).
double overtimeOfPunches(const DayRecord& punches, double roundingUnit);

// Down to whole units, except that a duration short of the next unit by less than the grace
// reaches it. A unit below half the grace leaves the duration as it is.
double roundOvertime(double duration, double roundingUnit);

// Lateness for in slots (0, 2, 4), early leave for any other slot; never negative.
double lateOrEarlyOut(double scheduled, double actual, std::int32_t slot,
                      const TimeOffInterval& timeOff);

// How much of the shift's regular periods the time off covers.
double timeOffTaken(const DayRecord& shift, const TimeOffInterval& timeOff);

// A punch the shift expects, not there and not excused by the time off (widened by
// sameTimeTolerance).
bool isRecordMissing(std::optional<double> scheduled, std::optional<double> actual,
                     const TimeOffInterval& timeOff);

}  // namespace punchcalc
