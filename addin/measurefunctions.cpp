// The working-time measures, lateness, time off and missing records: arguments read through the
// value layer, the arithmetic done by the day model.
#include "addin/arguments.h"
#include "addin/exports.h"
#include "addin/measures.h"

namespace punchcalc {
namespace {

// Sums the shift's regular periods; the argument needs at least six cells in its first row.
XlOper* baseWorkingTimeOf(const XlOper* shiftArg) {
  DayRecord shift;
  if (!readDayValue(shift, shiftArg)) return xll::valueErrorResult();
  return numberResult(baseWorkingTime(shift));
}

using PeriodMeasure = double (*)(const DayRecord&, const DayRecord&, const TimeOffInterval&);

// Shared by actual working time and absent time: both records are read as values, and the measure
// passed in decides the sum.
XlOper* periodMeasureOf(PeriodMeasure measure, const XlOper* shiftArg, const XlOper* punchArg,
                        const XlOper* start, const XlOper* end) {
  DayRecord shift;
  DayRecord punches;
  if (!readDayValue(shift, shiftArg) || !readDayValue(punches, punchArg)) {
    return xll::valueErrorResult();
  }
  return numberResult(measure(shift, punches, readTimeOff(start, end)));
}

// Mode 0 measures the shift's overtime period against its schedule, with edgeFlags choosing
// whether early clock-ins and late clock-outs count. Mode 1 rounds every punched period.
XlOper* actualOvertimeOf(const XlOper* shiftArg, const XlOper* punchArg, std::int32_t mode,
                         std::int32_t edgeFlags, double roundingUnit) {
  DayRecord punches;
  if (mode == 0) {
    DayRecord shift;
    if (!readDayValue(shift, shiftArg) || !readDayValue(punches, punchArg)) {
      return xll::valueErrorResult();
    }
    return numberResult(overtimeAgainstShift(shift, punches, edgeFlags, roundingUnit));
  }
  // Counting every punched period needs no shift.
  if (mode != 1 || !readDayValue(punches, punchArg)) return xll::valueErrorResult();
  return numberResult(overtimeOfPunches(punches, roundingUnit));
}

XlOper* lateOrEarlyOutOf(const XlOper* scheduledArg, const XlOper* actualArg, std::int32_t slot,
                         const XlOper* start, const XlOper* end) {
  double scheduled = 0.0;
  double actual = 0.0;
  // Here an argument that is no number yields 0, not #VALUE!, unlike the other measures.
  if (!xll::toNumber(scheduled, scheduledArg) || !xll::toNumber(actual, actualArg)) {
    return numberResult(0.0);
  }
  return numberResult(lateOrEarlyOut(scheduled, actual, slot, readTimeOff(start, end)));
}

XlOper* timeOffOf(const XlOper* shiftArg, const XlOper* start, const XlOper* end) {
  DayRecord shift;
  if (!readDayValue(shift, shiftArg)) return xll::valueErrorResult();
  return numberResult(timeOffTaken(shift, readTimeOff(start, end)));
}

// True only when a scheduled time exists, no actual punch does, and the time off does not cover
// the scheduled time.
bool recordMissingOf(const XlOper* scheduledArg, const XlOper* actualArg, const XlOper* start,
                     const XlOper* end) {
  const std::optional<double> scheduled = xll::optionalNumber(scheduledArg);
  // These checks repeat the first test in isRecordMissing, so they only end early.
  if (!scheduled) return false;
  const std::optional<double> actual = xll::optionalNumber(actualArg);
  if (actual) return false;
  // Example: scheduled 0.375 with time off starting at 0.5 lies before the start, so the record
  // counts as missing.
  return isRecordMissing(scheduled, actual, readTimeOff(start, end));
}

}  // namespace
}  // namespace punchcalc

// Each export hands its arguments straight to the matching function above, inside a barrier that
// produces the returned value.
XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcBaseWorkingTime(XlOper* shift) {
  return xll::resultBarrier([&] { return punchcalc::baseWorkingTimeOf(shift); });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcActualWorkingTime(XlOper* shift, XlOper* punches,
                                                             XlOper* timeOffStart,
                                                             XlOper* timeOffEnd) {
  return xll::resultBarrier([&] {
    // The measure is chosen by passing its function; KRNO_CalcAbsentTime passes absentTime the
    // same way.
    return punchcalc::periodMeasureOf(punchcalc::actualWorkingTime, shift, punches, timeOffStart,
                                      timeOffEnd);
  });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcActualOvertime(XlOper* shift, XlOper* punches,
                                                          int countingMode, int edgeFlags,
                                                          double roundingUnit) {
  return xll::resultBarrier([&] {
    // countingMode and edgeFlags go unchanged to actualOvertimeOf, which accepts only modes 0 and
    // 1.
    return punchcalc::actualOvertimeOf(shift, punches, countingMode, edgeFlags, roundingUnit);
  });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcAbsentTime(XlOper* shift, XlOper* punches,
                                                      XlOper* timeOffStart, XlOper* timeOffEnd) {
  return xll::resultBarrier([&] {
    return punchcalc::periodMeasureOf(punchcalc::absentTime, shift, punches, timeOffStart,
                                      timeOffEnd);
  });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcLateOrEarlyOutTime(XlOper* scheduled, XlOper* actual,
                                                              int slot, XlOper* timeOffStart,
                                                              XlOper* timeOffEnd) {
  return xll::resultBarrier([&] {
    return punchcalc::lateOrEarlyOutOf(scheduled, actual, slot, timeOffStart, timeOffEnd);
  });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_CalcTimeoff(XlOper* shift, XlOper* timeOffStart,
                                                   XlOper* timeOffEnd) {
  return xll::resultBarrier([&] { return punchcalc::timeOffOf(shift, timeOffStart, timeOffEnd); });
}

XLL_EXPORT short XLCALL_STDCALL KRNO_IsRecordMissing(XlOper* scheduled, XlOper* actual,
                                                     XlOper* timeOffStart, XlOper* timeOffEnd) {
  // Returns a short through booleanBarrier, where the other exports return an XlOper.
  return xll::booleanBarrier(
      [&] { return punchcalc::recordMissingOf(scheduled, actual, timeOffStart, timeOffEnd); });
}
