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

constexpr double hours(double h) {
  return h / 24.0;
}

DayRecord slots(std::initializer_list<std::pair<int, double>> items) {
  DayRecord r;
  for (auto [k, t] : items) r.set(k, t);
  return r;
}

DayRecord mask(std::initializer_list<int> present) {
  DayRecord r;
  for (int k : present) r.set(k, k);
  return r;
}

struct PairingCase {
  std::initializer_list<int> present;
  int first;
  int last;
  std::vector<std::pair<int, int>> periods;
};

TEST(PairingWalk, PairsSlotsAsTheRegularMeasuresDo) {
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
  const DayRecord r = slots({{1, hours(8)}, {3, hours(12)}, {4, hours(18)}});
  EXPECT_EQ(midpointWithPrevious(r, -7.0, 1), -7.0);
  EXPECT_DOUBLE_EQ(midpointWithPrevious(r, -7.0, 3), hours(10));
  EXPECT_DOUBLE_EQ(midpointWithNext(r, 9.0, 3), hours(15));
  EXPECT_EQ(midpointWithNext(r, 9.0, 4), 9.0);
  EXPECT_EQ(midpointWithNext(r, 9.0, 5), 9.0);
  EXPECT_EQ(firstPresentTime(r), hours(8));
  EXPECT_EQ(lastPresentTime(r), hours(18));
  EXPECT_EQ(firstPresentTime(DayRecord{}), 0.0);
  EXPECT_EQ(lastPresentTime(DayRecord{}), 0.0);
}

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
    EXPECT_NEAR(w.lo, c.lo, 1e-12);
    EXPECT_NEAR(w.hi, c.hi, 1e-12);
  }
}

// Rounding starts at a unit of exactly half the grace; anything smaller, zero and negative units
// included, leaves the duration alone.
TEST(RoundOvertime, SmallestRoundingUnitIsHalfTheGrace) {
  const double d = hours(2) + 0.123e-3;
  const double halfGrace = 0.5 * roundingGrace;
  EXPECT_EQ(roundOvertime(d, halfGrace), std::floor((d + roundingGrace) / halfGrace) * halfGrace);
  EXPECT_EQ(roundOvertime(d, std::nextafter(halfGrace, 0.0)), d);
  EXPECT_EQ(roundOvertime(d, 0.0), d);
  EXPECT_EQ(roundOvertime(d, -0.0), d);
  EXPECT_EQ(roundOvertime(d, -hours(1)), d);
}

}  // namespace
}  // namespace punchcalc
