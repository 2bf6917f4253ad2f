// KRNO_CalcTimeZone and KRNO_UnionTimeZones: stretches of clock time, given by a start and an end,
// that run past midnight when the end lies before the start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace punchcalc {

struct Zone {
  double start;
  double end;
};

// 23:59:59, the end of a day's own part of a zone that runs past midnight.
inline constexpr double lastSecondOfDay = 0.999988426;

// One boundary of the zones on a day: mode 0 and 1 bound the part of the previous day's zone after
// midnight, [0, end]; mode 2 and 3 the day's own zone up to midnight. Nothing for another mode.
std::optional<double> timeZoneBoundary(const std::optional<Zone>& previous,
                                       const std::optional<Zone>& today, std::int32_t mode);

// Boundary k of the zones ordered by start: 2h is the start of the h-th, 2h + 1 its end, plus the
// day offset; 0 when there is no such zone. Sorts `zones` in place.
double unionBoundary(std::vector<Zone>& zones, std::int32_t k, std::int32_t dayOffset);

}  // namespace punchcalc
