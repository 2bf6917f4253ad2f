// The value layer's side of the day model: worksheet arguments read into day records and punch
// timelines, and numbers made into results. Every host value a reader asks for is given back
// before it returns.
#pragma once

#include <cstdint>
#include <optional>

#include "addin/dayrecord.h"
#include "addin/measures.h"
#include "addin/oper.h"

namespace punchcalc {

// Six cells of an argument passed as values: the first six of its first row, taken as they are.
bool readDayValue(DayRecord& out, const XlOper* argument);

// Row `row` (1-based) of the first area of a shift table, with times after midnight raised by a
// day. A negative row is the day without a shift; row 0, a row beyond the area, an area narrower
// than six columns, or times that cannot be put in order within two days fail.
bool readDayRow(DayRecord& out, std::int32_t row, const xll::SheetArea& table);

// Appends the numbers of one column of the punch log's first area, moved by dayShift whole days. A
// column outside the area adds nothing.
void readPunchColumn(PunchTimeline& timeline, std::int64_t column, std::int64_t dayShift,
                     const xll::SheetArea& log);

// The timeline of day `dayColumn`: the previous column minus a day, the column itself, the next
// column plus a day.
void readDayTimeline(PunchTimeline& timeline, std::int32_t dayColumn, const xll::SheetArea& log);

// The two bounds of a time off; a bound that is no number is absent.
TimeOffInterval readTimeOff(const XlOper* start, const XlOper* end);

// A number the host frees through xlAutoFree.
XlOper* numberResult(double value);
// The number, or #VALUE! when there is none.
XlOper* numberOrError(const std::optional<double>& value);

}  // namespace punchcalc
