// One employee-day as six slots, the punch timeline around it, and the small queries that every
// attendance function shares. Pure: nothing here knows the host (the readers live in
// addin/arguments.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace punchcalc {

constexpr int slotCount = 6;

// Two times closer than this are the same time (half a second).
constexpr double sameTimeTolerance = 5.787037037037037e-06;
// Added to a duration before overtime rounding: the double just below 30 seconds.
constexpr double roundingGrace = 0.0003472222222222222;

// Slots 0/1 and 2/3 are the regular periods, 4/5 the overtime period; even slots are clock-ins.
// A slot's time means something only while its bit is set.
struct DayRecord {
  std::uint32_t presentMask = 0;
  std::array<double, slotCount> times{};

  bool has(int k) const { return k >= 0 && k < slotCount && ((presentMask >> k) & 1u) != 0; }
  bool empty() const { return presentMask == 0; }
  void set(int k, double t) {
    times[static_cast<std::size_t>(k)] = t;
    presentMask |= 1u << k;
  }
  double time(int k) const { return times[static_cast<std::size_t>(k)]; }
};

// Punches of the previous, current and next day on one axis (0.0 = the current day's midnight),
// in the order the log holds them; searched, never sorted.
using PunchTimeline = std::vector<double>;

inline bool isInSlot(int k) {
  return k == 0 || k == 2 || k == 4;
}

double firstPresentTime(const DayRecord& record);
double lastPresentTime(const DayRecord& record);
// The midpoint between slot k and its nearest present neighbour below (above), or fallback.
double midpointWithPrevious(const DayRecord& record, double fallback, int k);
double midpointWithNext(const DayRecord& record, double fallback, int k);

// Periods of the pairing walk over slots first..last: a later in slot replaces an unclosed
// earlier one, an out slot without a pending in slot is ignored.
struct Period {
  int in;
  int out;
};
struct Periods {
  int count = 0;
  std::array<Period, slotCount / 2> items{};

  const Period* begin() const { return items.data(); }
  const Period* end() const { return items.data() + count; }
};
Periods pairPeriods(const DayRecord& record, int first, int last);

// First position whose element is not less than value (the classic halving search).
std::size_t lowerBound(const PunchTimeline& timeline, double value);

}  // namespace punchcalc
