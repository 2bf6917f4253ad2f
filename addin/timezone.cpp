/*
 * Computes boundaries of daily clock-time zones, where an end before the start means the zone runs
 * past midnight.
 */
#include "addin/timezone.h"

#include <algorithm>

namespace punchcalc {

std::optional<double> timeZoneBoundary(const std::optional<Zone>& previous,
                                       const std::optional<Zone>& today, std::int32_t mode) {
  switch (mode) {
    case 0:
      return 0.0;
    case 1:
      // Only a zone that crosses midnight spills into today. For 22:00 to 06:00, end 0.25 is less
      // than start 0.9167, so 0.25 is returned.
      return previous && previous->end < previous->start ? previous->end : 0.0;
    case 2:
      return today ? today->start : 0.0;
    case 3:
      if (!today) return 0.0;
      // A zone crossing midnight is cut at the end of its own day.
      return today->end >= today->start ? today->end : lastSecondOfDay;
    default:
      return std::nullopt;
  }
}

double unionBoundary(std::vector<Zone>& zones, std::int32_t k, std::int32_t dayOffset) {
  // k = 5 gives h = 2; 5 is odd, so the result is the end of the third zone by start.
  const std::int32_t h = k / 2;
  if (h < 0 || static_cast<std::size_t>(h) >= zones.size()) return 0.0;
  // Zones with equal starts keep no particular order.
  std::sort(zones.begin(), zones.end(),
            [](const Zone& a, const Zone& b) { return a.start < b.start; });
  const Zone& zone = zones[static_cast<std::size_t>(h)];
  return dayOffset + (k % 2 == 0 ? zone.start : zone.end);
}

}  // namespace punchcalc
