// The pure day model, built without the host: the pairing walk, the day window and the overtime
// rounding, which the worksheet tests reach only through many cells.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "addin/daycalc.h"
#include "addin/dayrecord.h"
#include "addin/measures.h"

namespace punchcalc {
namespace {

// Times throughout are fractions of a day: hours(12) is 0.5, and hours(30) is 1.25, which is 06:00
// on the next day.
constexpr double hours(double h) {
  return h / 24.0;
}

// Only the listed slots become present, each with its given time; every other slot of the record
// stays absent.
DayRecord slots(std::initializer_list<std::pair<int, double>> items) {
  DayRecord r;
  for (auto [k, t] : items) r.set(k, t);
  return r;
}

// Each listed slot gets its own index as its time, so the times rise in slot order and only which
// slots are present differs between cases.
DayRecord mask(std::initializer_list<int> present) {
  DayRecord r;
  for (int k : present) r.set(k, k);
  return r;
}

// One pairing expectation: the slots present, the slot range first..last that is walked, and the
// (in slot, out slot) pairs expected in order.
struct PairingCase {
  std::initializer_list<int> present;
  int first;
  int last;
  std::vector<std::pair<int, int>> periods;
};

TEST(PairingWalk, PairsSlotsAsTheRegularMeasuresDo) {
  // For example, {0, 1, 2, 3, 4} over 4..5 opens at slot 4 but has no slot 5 to close it, so
  // nothing is paired. {3, 4, 5} over 4..5 leaves slot 3 outside the range and pairs (4, 5).
  const PairingCase cases[] = {
      {{0, 1, 2, 3}, 0, 3, {{0, 1}, {2, 3}}},
      {{0, 3}, 0, 3, {{0, 3}}},
      {{0, 2, 3}, 0, 3, {{2, 3}}},  // a later in slot replaces an unclosed one
      {{1, 2, 3}, 0, 3, {{2, 3}}},  // an out slot with nothing open is ignored
      {{0, 1, 3}, 0, 3, {{0, 1}}},
      {{0, 1, 2, 3, 4, 5}, 0, 3, {{0, 1}, {2, 3}}},
      {{0, 1, 2, 3, 4, 5}, 0, 5, {{0, 1}, {2, 3}, {4, 5}}},
      {{0, 1, 2, 3, 4}, 4, 5, {}},
      {{3, 4, 5}, 4, 5, {{4, 5}}},
      {{}, 0, 5, {}},
  };
  // The periods found are reduced to slot pairs so that a mismatch prints as two vectors, along
  // with the case's slots and range.
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> found;
    for (const Period& p : pairPeriods(mask(c.present), c.first, c.last)) {
      found.emplace_back(p.in, p.out);
    }
    EXPECT_EQ(found, c.periods) << "slots " << ::testing::PrintToString(std::vector<int>(c.present))
                                << " over " << c.first << ".." << c.last;
  }
}

TEST(SlotQueries, MidpointsFallBackWithoutANeighbour) {
  // The record has slot 1 at 08:00, slot 3 at 12:00 and slot 4 at 18:00, while slots 0, 2 and 5
  // stay absent.
  const DayRecord r = slots({{1, hours(8)}, {3, hours(12)}, {4, hours(18)}});
  // Slot 0 is absent, so slot 1 has no earlier neighbour and the fallback comes back unchanged.
  EXPECT_EQ(midpointWithPrevious(r, -7.0, 1), -7.0);
  // Slot 2 is absent, so the neighbour of slot 3 is slot 1: (8 + 12) / 2 = 10:00.
  EXPECT_DOUBLE_EQ(midpointWithPrevious(r, -7.0, 3), hours(10));
  EXPECT_DOUBLE_EQ(midpointWithNext(r, 9.0, 3), hours(15));
  EXPECT_EQ(midpointWithNext(r, 9.0, 4), 9.0);
  // Slot 5 is absent and is also the last slot, so it too returns the fallback.
  EXPECT_EQ(midpointWithNext(r, 9.0, 5), 9.0);
  EXPECT_EQ(firstPresentTime(r), hours(8));
  EXPECT_EQ(lastPresentTime(r), hours(18));
  // An empty record gives 0.0 for both the first and the last time.
  EXPECT_EQ(firstPresentTime(DayRecord{}), 0.0);
  EXPECT_EQ(lastPresentTime(DayRecord{}), 0.0);
}

// The expected bounds are midpoints across midnight. With night neighbours of 22:00-06:00 (30h),
// lo = (30 - 24 + 22) / 2 = 14h and hi = (22 + 24 + 30) / 2 = 38h. A day off between two
// 08:00-17:00 days gives (17 - 24 + 8) / 2 = 0.5h and (8 + 24 + 17) / 2 = 24.5h. A night before a
// day gives lo = (30 - 24 + 8) / 2 = 7h.
TEST(DayWindow, LiesMidwayBetweenNeighbouringShifts) {
  const DayRecord night = slots({{0, hours(22)}, {1, hours(30)}});
  const DayRecord day = slots({{0, hours(8)}, {1, hours(17)}});
  const DayRecord none;
  struct Case {
    DayRecord previous, current, next;
    double lo, hi;
  } const cases[] = {
      {night, night, night, hours(14), hours(38)},
      {none, night, none, hours(14), hours(38)},
      {none, none, none, 0.0, 1.0},
      {day, none, day, hours(0.5), hours(24.5)},
      {night, day, none, hours(7), hours(24.5)},
  };
  for (const auto& c : cases) {
    const DayWindow w = dayWindow(c.previous, c.current, c.next);
    // The tolerance allows for halving sums of fractions such as 30/24, which are not exact in
    // binary.
    EXPECT_NEAR(w.lo, c.lo, 1e-12);
    EXPECT_NEAR(w.hi, c.hi, 1e-12);
  }
}

// Rounding starts at a unit of exactly half the grace; anything smaller, zero and negative units
// included, leaves the duration alone.
TEST(RoundOvertime, SmallestRoundingUnitIsHalfTheGrace) {
  // d is two hours plus a small odd fraction of a day, so it lies between any two rounding steps.
  const double d = hours(2) + 0.123e-3;
  const double halfGrace = 0.5 * roundingGrace;
  // The expectation repeats the same floor formula, so EXPECT_EQ can compare the result exactly.
  EXPECT_EQ(roundOvertime(d, halfGrace), std::floor((d + roundingGrace) / halfGrace) * halfGrace);
  // One representable step below half the grace is already too small a unit, and d comes back
  // unchanged.
  EXPECT_EQ(roundOvertime(d, std::nextafter(halfGrace, 0.0)), d);
  EXPECT_EQ(roundOvertime(d, 0.0), d);
  // Negative zero compares equal to zero but is checked separately, as is a negative unit.
  EXPECT_EQ(roundOvertime(d, -0.0), d);
  EXPECT_EQ(roundOvertime(d, -hours(1)), d);
}

// Every comparison of the measures put exactly on its boundary and one second either side. The
// worksheet tests reach most of them only through whole days, where a `<` written for a `<=`
// goes unseen; here each row moves one time across one comparison and nothing else.
namespace boundary {

// This is the step each row moves a time across its boundary: 1/86400 of a day, about 1.16e-5.
constexpr double second = 1.0 / 86400.0;
constexpr double s = hours(8);  // the scheduled period 08:00-12:00
constexpr double e = hours(12);
// punches and off skip any argument equal to this mark, so the slot or the time-off bound stays
// unset.
constexpr double none = -1.0;  // marks an absent time

// The scheduled period always occupies slots 0 and 1, with 08:00-12:00 unless other times are
// given.
DayRecord shift(double in = s, double out = e) {
  return slots({{0, in}, {1, out}});
}
DayRecord punches(double a, double b) {
  DayRecord r;
  if (a != none) r.set(0, a);
  if (b != none) r.set(1, b);
  return r;
}
TimeOffInterval off(double from, double to) {
  TimeOffInterval t;
  if (from != none) t.start = from;
  if (to != none) t.end = to;
  return t;
}

// In the comparison names, S and E are the scheduled start and end, A and B the punches, F and G
// the time off's start and end. In the lateness rows, X is the scheduled time and Y the punch.
struct Case {
  const char* comparison;
  double (*measure)(double at);  // `at` is the moving time
  double at;                     // where the comparison flips
  double below, on, above;       // the measure at at - 1 s, at and at + 1 s
};

// Both helpers keep the schedule at 08:00-12:00, so a row changes only the punches or the time
// off.
double worked(DayRecord p, TimeOffInterval t) {
  return actualWorkingTime(shift(), p, t);
}
double absent(DayRecord p, TimeOffInterval t) {
  return absentTime(shift(), p, t);
}

// Take the first row: punched 08:00-12:00 with time off from 10:00 to g. While g <= 10:00 the time
// off is apart and all four hours count. At 10:00:01 it covers one second of the period, and
// worked time drops by one second.
const Case cases[] = {
    // Which case the time off makes of the period 08:00-12:00.
    {"apart when G <= F (worked)",
     [](double g) { return worked(punches(s, e), off(hours(10), g)); }, hours(10), hours(4),
     hours(4), hours(4) - second},
    {"apart when G <= F (absent)",
     [](double g) { return absent(punches(none, hours(11)), off(hours(10), g)); }, hours(10),
     hours(3), hours(3), hours(2)},
    {"apart when F >= E", [](double f) { return absent(punches(s, none), off(f, none)); }, e, 0.0,
     hours(4), hours(4)},
    {"apart when G <= S", [](double g) { return absent(punches(none, e), off(none, g)); }, s,
     hours(4), hours(4), 0.0},
    {"whole needs F <= S", [](double f) { return worked(punches(s, e), off(f, e)); }, s, 0.0, 0.0,
     second},
    {"whole needs G >= E", [](double g) { return worked(punches(s, e), off(none, g)); }, e, second,
     0.0, 0.0},
    {"inside when G < E", [](double g) { return absent(punches(s, none), off(hours(10), g)); }, e,
     second, 0.0, 0.0},
    // The amounts of each case.
    {"apart adds B - A when B > A",
     [](double b) { return worked(punches(hours(10), b), off(none, none)); }, hours(10), 0.0, 0.0,
     second},
    {"inside counts up to F when F > A",
     [](double a) { return worked(punches(a, none), off(hours(10), hours(11))); }, hours(10),
     second, 0.0, 0.0},
    {"inside counts from G when B > G",
     [](double b) { return worked(punches(none, b), off(hours(10), hours(11))); }, hours(11), 0.0,
     0.0, second},
    {"tail ends at B when B <= F",
     [](double b) { return worked(punches(s, b), off(hours(10), none)); }, hours(10),
     hours(2) - second, hours(2), hours(2)},
    {"head starts at A when A >= G",
     [](double a) { return worked(punches(a, e), off(none, hours(10))); }, hours(10), hours(2),
     hours(2), hours(2) - second},
    {"absent E - A only when E > A",
     [](double a) { return absent(punches(a, none), off(none, none)); }, e, second, 0.0, 0.0},
    {"absent B - S only when B > S",
     [](double b) { return absent(punches(none, b), off(none, none)); }, s, 0.0, 0.0, second},
    {"absent E - S only when E > S",
     [](double out) { return absentTime(shift(s, out), punches(none, none), off(none, none)); }, s,
     0.0, 0.0, second},
    // Lateness at 08:00 and early leave at 17:00.
    {"lateness counts when X > G",
     [](double g) { return lateOrEarlyOut(s, hours(8.5), 0, off(hours(7), g)); }, s, hours(0.5),
     0.0, 0.0},
    {"lateness stops at F when X <= F",
     [](double f) { return lateOrEarlyOut(s, hours(8.5), 0, off(f, hours(9))); }, s, 0.0, 0.0,
     second},
    {"lateness up to F when Y > F",
     [](double y) { return lateOrEarlyOut(s, y, 0, off(hours(9), hours(12))); }, hours(9),
     hours(1) - second, hours(1), hours(1)},
    {"lateness never negative", [](double y) { return lateOrEarlyOut(s, y, 0, off(none, none)); },
     s, 0.0, 0.0, second},
    {"early leave counts when F > X",
     [](double f) { return lateOrEarlyOut(hours(17), hours(16.5), 1, off(f, hours(18))); },
     hours(17), 0.0, 0.0, hours(0.5)},
    {"early leave from G when G > Y",
     [](double y) { return lateOrEarlyOut(hours(17), y, 1, off(hours(15), hours(16))); }, hours(16),
     hours(1), hours(1), hours(1) - second},
    {"early leave never negative",
     [](double y) { return lateOrEarlyOut(hours(17), y, 3, off(none, none)); }, hours(17), second,
     0.0, 0.0},
    // Time off taken, and the missing record's tolerance.
    {"time off taken from F when F > start",
     [](double f) { return timeOffTaken(shift(), off(f, none)); }, s, hours(4), hours(4),
     hours(4) - second},
    {"time off taken up to G when E > G",
     [](double g) { return timeOffTaken(shift(), off(none, g)); }, e, hours(4) - second, hours(4),
     hours(4)},
    {"missing before the time off when X + h < F",
     [](double f) { return isRecordMissing(s, std::nullopt, off(f, none)) ? 1.0 : 0.0; },
     s + sameTimeTolerance, 0.0, 0.0, 1.0},
    {"missing after the time off when X - h > G",
     [](double g) { return isRecordMissing(s, std::nullopt, off(none, g)) ? 1.0 : 0.0; },
     s - sameTimeTolerance, 1.0, 0.0, 0.0},
    {"an unusable time off excuses nothing when G <= F",
     [](double g) { return isRecordMissing(s, std::nullopt, off(s, g)) ? 1.0 : 0.0; }, s, 1.0, 1.0,
     0.0},
};

}  // namespace boundary

// The 1e-9 tolerance is far below the one-second step, so landing on the wrong side of a
// comparison always fails. SCOPED_TRACE names the rule, and each message names which of the three
// probes failed.
TEST(MeasureBoundaries, EachComparisonOnItsBoundaryAndOneSecondEitherSide) {
  for (const boundary::Case& c : boundary::cases) {
    SCOPED_TRACE(c.comparison);
    EXPECT_NEAR(c.measure(c.at - boundary::second), c.below, 1e-9) << "one second below";
    EXPECT_NEAR(c.measure(c.at), c.on, 1e-9) << "on the boundary";
    EXPECT_NEAR(c.measure(c.at + boundary::second), c.above, 1e-9) << "one second above";
  }
}

}  // namespace
}  // namespace punchcalc
