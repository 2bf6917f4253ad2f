#include "addin/measures.h"

#include <cmath>

namespace punchcalc {

namespace {

// How a usable time off lies against one scheduled period [S, E].
enum class TimeOffCase { apart, whole, inside, tail, head };

TimeOffCase timeOffCase(double s, double e, const TimeOffInterval& off) {
  const std::optional<double>& f = off.start;
  const std::optional<double>& g = off.end;
  if ((!f && !g) || (f && g && *g <= *f) || (f && *f >= e) || (g && *g <= s)) {
    return TimeOffCase::apart;
  }
  if ((!f || *f <= s) && (!g || *g >= e)) return TimeOffCase::whole;
  if (f && *f > s) return g && *g < e ? TimeOffCase::inside : TimeOffCase::tail;
  return TimeOffCase::head;
}

// One regular period of the shift with its punches, clipped to the schedule: an early clock-in
// counts from the start, a late clock-out up to the end.
struct ClippedPeriod {
  double s;
  double e;
  std::optional<double> a;
  std::optional<double> b;
};

ClippedPeriod clippedPeriod(const DayRecord& shift, const DayRecord& punches, Period p) {
  ClippedPeriod c{shift.time(p.in), shift.time(p.out), std::nullopt, std::nullopt};
  if (punches.has(p.in)) c.a = punches.time(p.in);
  if (punches.has(p.out)) c.b = punches.time(p.out);
  if (c.a && *c.a < c.s) c.a = c.s;
  if (c.b && *c.b > c.e) c.b = c.e;
  return c;
}

// Each amount goes to the total on its own, in order, so the sums are the same on every build.
void accumulateWorked(double& total, const ClippedPeriod& p, const TimeOffInterval& off) {
  const std::optional<double>& a = p.a;
  const std::optional<double>& b = p.b;
  switch (timeOffCase(p.s, p.e, off)) {
    case TimeOffCase::apart:
      if (a && b && *b > *a) total += *b - *a;
      break;
    case TimeOffCase::whole:
      break;
    case TimeOffCase::inside:
      if (a && *off.start > *a) total += *off.start - *a;
      if (b && *b > *off.end) total += *b - *off.end;
      break;
    case TimeOffCase::tail: {
      // A missing clock-out is taken as the start of the time off.
      const double end = b && *b <= *off.start ? *b : *off.start;
      if (a && end > *a) total += end - *a;
      break;
    }
    case TimeOffCase::head: {
      const double start = a && *a >= *off.end ? *a : *off.end;
      if (b && *b > start) total += *b - start;
      break;
    }
  }
}

// Only what a missing punch leaves unaccounted; lateness and early leave are measured elsewhere.
void accumulateAbsent(double& total, const ClippedPeriod& p, const TimeOffInterval& off) {
  const std::optional<double>& a = p.a;
  const std::optional<double>& b = p.b;
  switch (timeOffCase(p.s, p.e, off)) {
    case TimeOffCase::apart:
      if (a && !b) {
        if (p.e > *a) total += p.e - *a;
      } else if (!a && b) {
        if (*b > p.s) total += *b - p.s;
      } else if (!a && !b) {
        if (p.e > p.s) total += p.e - p.s;
      }
      break;
    case TimeOffCase::whole:
      break;
    case TimeOffCase::inside:
      if (!a) total += *off.start - p.s;
      if (!b && p.e > *off.end) total += p.e - *off.end;
      break;
    case TimeOffCase::tail:
      if (!a) total += *off.start - p.s;
      break;
    case TimeOffCase::head:
      if (!b && p.e > *off.end) total += p.e - *off.end;
      break;
  }
}

// The shift's regular periods decide; the punches only fill them in.
using Accumulate = void (*)(double&, const ClippedPeriod&, const TimeOffInterval&);
double periodLoop(const DayRecord& shift, const DayRecord& punches, const TimeOffInterval& off,
                  Accumulate accumulate) {
  double total = 0.0;
  for (const Period& p : pairPeriods(shift, 0, 3)) {
    accumulate(total, clippedPeriod(shift, punches, p), off);
  }
  return total;
}

bool usable(const TimeOffInterval& off) {
  if (!off.start && !off.end) return false;
  return !(off.start && off.end && *off.end <= *off.start);
}

}  // namespace

double baseWorkingTime(const DayRecord& shift) {
  double total = 0.0;
  for (const Period& p : pairPeriods(shift, 0, 3)) total += shift.time(p.out) - shift.time(p.in);
  return total;
}

double actualWorkingTime(const DayRecord& shift, const DayRecord& punches,
                         const TimeOffInterval& timeOff) {
  return periodLoop(shift, punches, timeOff, accumulateWorked);
}

double absentTime(const DayRecord& shift, const DayRecord& punches,
                  const TimeOffInterval& timeOff) {
  return periodLoop(shift, punches, timeOff, accumulateAbsent);
}

double roundOvertime(double duration, double roundingUnit) {
  // Also keeps a zero or negative unit from ever dividing.
  if (0.5 * roundingGrace > roundingUnit) return duration;
  return std::floor((duration + roundingGrace) / roundingUnit) * roundingUnit;
}

double overtimeAgainstShift(const DayRecord& shift, const DayRecord& punches,
                            std::int32_t edgeFlags, double roundingUnit) {
  double total = 0.0;
  for (const Period& p : pairPeriods(shift, 4, 5)) {
    if (!punches.has(p.in) || !punches.has(p.out)) continue;
    double a = punches.time(p.in);
    double b = punches.time(p.out);
    if ((edgeFlags & countEarlyOvertimeIn) == 0 && a < shift.time(p.in)) a = shift.time(p.in);
    if ((edgeFlags & countLateOvertimeOut) == 0 && b > shift.time(p.out)) b = shift.time(p.out);
    if (b > a) total += roundOvertime(b - a, roundingUnit);
  }
  return total;
}

double overtimeOfPunches(const DayRecord& punches, double roundingUnit) {
  double total = 0.0;
  for (const Period& p : pairPeriods(punches, 0, 5)) {
    total += roundOvertime(punches.time(p.out) - punches.time(p.in), roundingUnit);
  }
  return total;
}

double lateOrEarlyOut(double scheduled, double actual, std::int32_t slot,
                      const TimeOffInterval& timeOff) {
  const double x = scheduled;
  const double y = actual;
  const std::optional<double>& f = timeOff.start;
  const std::optional<double>& g = timeOff.end;
  double r = 0.0;
  if (isInSlot(slot)) {
    if (!usable(timeOff) || (g && x > *g)) {
      r = y - x;
    } else if (!f || x > *f) {
      r = 0.0;  // the scheduled clock-in lies in the time off
    } else {
      r = y > *f ? *f - x : y - x;
    }
  } else {
    if (!usable(timeOff) || (f && *f > x)) {
      r = x - y;
    } else if (!g || *g > x) {
      r = 0.0;  // the scheduled clock-out lies in the time off
    } else {
      r = *g > y ? x - *g : x - y;
    }
  }
  return r < 0.0 ? 0.0 : r;
}

double timeOffTaken(const DayRecord& shift, const TimeOffInterval& timeOff) {
  const std::optional<double>& f = timeOff.start;
  const std::optional<double>& g = timeOff.end;
  if (!f && !g) return 0.0;
  double total = 0.0;
  // Until the first clock-in the period starts where the time off starts; with no start at all
  // an out slot closes no period, as in the pairing walk.
  std::optional<double> start;
  for (int k = 0; k <= 3; ++k) {
    if (!shift.has(k)) continue;
    if (isInSlot(k)) {
      start = shift.time(k);
      continue;
    }
    if (!start && !f) continue;
    double lo = start ? *start : *f;
    if (f && *f > lo) lo = *f;
    double hi = shift.time(k);
    if (g && hi > *g) hi = *g;
    if (hi > lo) total += hi - lo;
  }
  return total;
}

bool isRecordMissing(std::optional<double> scheduled, std::optional<double> actual,
                     const TimeOffInterval& timeOff) {
  if (!scheduled || actual) return false;
  const double x = *scheduled;
  const std::optional<double>& f = timeOff.start;
  const std::optional<double>& g = timeOff.end;
  if (!f && !g) return true;
  if (f && g && *g <= *f) return true;  // an unusable interval excuses nothing
  if (f && x + sameTimeTolerance < *f) return true;
  if (g && x - sameTimeTolerance > *g) return true;
  return false;
}

}  // namespace punchcalc
