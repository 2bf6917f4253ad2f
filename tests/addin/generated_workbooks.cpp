#include "host/core/typed_entry.h"
#include "tests/addin/generated_workbooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "host/addins/addin_host.h"
#include "host/formula/formula.h"
#include "host/core/host_choices.h"
#include "host/engine/workbook.h"

namespace daymodel {

using host::Area;

// ---- the model ---------------------------------------------------------------------------------
// Written from the description of the two functions, sharing no code with the add-in: the day
// calculation step by step, the auto-fill by another route than its walk (below).
namespace model {


// A reference argument: either one area of the sheet or something that is no reference.
struct Ref {
  bool isReference = false;
  Area area;
  std::int64_t rows() const { return std::int64_t{area.lastRow} - area.firstRow + 1; }
  std::int64_t columns() const { return std::int64_t{area.lastColumn} - area.firstColumn + 1; }
};

// A cell that converts to a number. Empty cells never reach the host; the rest converts as the
// host's documented coercion says.
std::optional<double> toNumber(const Value& cell) {
  if (cell.kind() == Value::Kind::Empty) return std::nullopt;
  const Value n = host::choices::toNumber(cell);
  if (n.kind() != Value::Kind::Number) return std::nullopt;
  return n.number();
}

struct Record {
  unsigned mask = 0;
  double times[6] = {};
  bool has(int k) const { return k >= 0 && k < 6 && ((mask >> k) & 1u) != 0; }
  void set(int k, double t) {
    times[k] = t;
    mask |= 1u << k;
  }
  bool empty() const { return mask == 0; }
};

const double sameTimeTolerance = 5.787037037037037e-06;

bool isInSlot(int k) {
  return k == 0 || k == 2 || k == 4;
}

double firstPresentTime(const Record& r) {
  for (int k = 0; k < 6; ++k)
    if (r.has(k)) return r.times[k];
  return 0.0;
}

double lastPresentTime(const Record& r) {
  for (int k = 5; k >= 0; --k)
    if (r.has(k)) return r.times[k];
  return 0.0;
}

double midpointWithPrevious(const Record& r, double fallback, int k) {
  if (k == 0) return fallback;
  for (int j = k - 1; j >= 0; --j)
    if (r.has(j)) return (r.times[j] + r.times[k]) * 0.5;
  return fallback;
}

double midpointWithNext(const Record& r, double fallback, int k) {
  if (k >= 5) return fallback;
  for (int j = k + 1; j <= 5; ++j)
    if (r.has(j)) return (r.times[j] + r.times[k]) * 0.5;
  return fallback;
}

// readDayRow: nullopt when the read fails.
std::optional<Record> readDayRow(const Grid& grid, std::int32_t row, const Ref& table) {
  Record r;
  if (row < 0) return r;
  if (table.columns() < 6) return std::nullopt;
  if (row < 1 || row > table.rows()) return std::nullopt;
  const std::int64_t sheetRow = std::int64_t{table.area.firstRow} + row - 1;
  double previous = 0.0;
  for (int k = 0; k < 6; ++k) {
    const std::optional<double> n = toNumber(grid.at(sheetRow, table.area.firstColumn + k));
    if (!n) continue;
    double t = *n;
    if (t < previous) {
      t = t + 1.0;
      if (t < previous) return std::nullopt;
    }
    if (t >= 2.0) return std::nullopt;
    r.set(k, t);
    previous = t;
  }
  return r;
}

void readPunchColumn(const Grid& grid, std::vector<double>& timeline, std::int64_t column,
                     double dayShift, const Ref& log) {
  if (column < 0 || column >= log.columns()) return;
  for (std::int64_t row = log.area.firstRow; row <= log.area.lastRow; ++row) {
    const std::optional<double> n = toNumber(grid.at(row, log.area.firstColumn + column));
    if (n) timeline.push_back(*n + dayShift);
  }
}

// The first position whose element is not less than value, by halving (the timeline may be
// unsorted, so the probe sequence matters).
std::int64_t lowerBound(const std::vector<double>& timeline, double value) {
  std::int64_t first = 0;
  std::int64_t count = static_cast<std::int64_t>(timeline.size());
  while (count > 0) {
    const std::int64_t step = count / 2;
    const std::int64_t probe = first + step;
    if (timeline[static_cast<std::size_t>(probe)] < value) {
      first = probe + 1;
      count -= step + 1;
    } else {
      count = step;
    }
  }
  return first;
}

Result number(double n) {
  return {Result::Kind::Number, n, 0, 0};
}
const Result valueError{};

Result matchSlot(const std::vector<double>& tl, const Record& shift, double lo, double hi, int k) {
  const double s = shift.times[k];
  const double wlo = midpointWithPrevious(shift, lo, k);
  const double whi = midpointWithNext(shift, hi, k);
  const std::int64_t size = static_cast<std::int64_t>(tl.size());
  auto at = [&](std::int64_t i) { return tl[static_cast<std::size_t>(i)]; };
  const std::int64_t p = lowerBound(tl, s);
  const bool afterValid = p != size && at(p) < whi;
  const bool beforeValid = p != 0 && at(p - 1) >= wlo;
  if (isInSlot(k)) {
    if (beforeValid) return number(at(p - 1));
    if (afterValid) return number(at(p));
    int j = -1;
    for (int i = k + 1; i <= 5 && j < 0; ++i)
      if (shift.has(i)) j = i;
    if (j >= 0 && !isInSlot(j) && p < size && p + 1 < size && at(p) < shift.times[j] &&
        at(p + 1) < midpointWithNext(shift, hi, j))
      return number(at(p));
    return valueError;
  }
  if (afterValid) return number(at(p));
  if (beforeValid) return number(at(p - 1));
  int j = -1;
  for (int i = k - 1; i >= 0 && j < 0; --i)
    if (shift.has(i)) j = i;
  if (j >= 0 && isInSlot(j) && p - 1 >= 0 && p - 2 >= 0 && at(p - 1) >= shift.times[j] &&
      at(p - 2) >= midpointWithPrevious(shift, lo, j))
    return number(at(p - 1));
  return valueError;
}

Result calculate(const Grid& grid, std::int32_t dayColumn, std::int32_t item, const Ref& log,
                 const Ref& table, std::int32_t shiftRow, std::int32_t previousShiftRow,
                 std::int32_t nextShiftRow) {
  if (!table.isReference) return valueError;
  const std::optional<Record> current = readDayRow(grid, shiftRow, table);
  if (!current) return valueError;
  if (item < 0 || item >= 12) return valueError;
  if (item < 6) return current->has(item) ? number(current->times[item]) : valueError;
  const int k = item - 6;
  const std::optional<Record> previous = readDayRow(grid, previousShiftRow, table);
  const std::optional<Record> next = readDayRow(grid, nextShiftRow, table);
  if (!previous || !next) return valueError;

  double lo = 0;
  double hi = 0;
  if (!current->empty()) {
    lo = !previous->empty() ? (lastPresentTime(*previous) - 1 + firstPresentTime(*current)) * 0.5
                            : (lastPresentTime(*current) - 1 + firstPresentTime(*current)) * 0.5;
    hi = !next->empty() ? (firstPresentTime(*next) + 1 + lastPresentTime(*current)) * 0.5
                        : (lastPresentTime(*current) + firstPresentTime(*current) + 1) * 0.5;
  } else {
    lo = !previous->empty() ? (lastPresentTime(*previous) - 1 + firstPresentTime(*previous)) * 0.5
                            : 0.0;
    hi = !next->empty() ? (firstPresentTime(*next) + 1 + lastPresentTime(*next)) * 0.5 : 1.0;
  }

  if (!log.isReference) return valueError;
  std::vector<double> timeline;
  readPunchColumn(grid, timeline, std::int64_t{dayColumn} - 1, -1.0, log);
  readPunchColumn(grid, timeline, dayColumn, 0.0, log);
  readPunchColumn(grid, timeline, std::int64_t{dayColumn} + 1, +1.0, log);

  if (shiftRow == -1) {
    const std::int64_t l = lowerBound(timeline, lo);
    const std::int64_t h = lowerBound(timeline, hi);
    if (k < h - l) return number(timeline[static_cast<std::size_t>(l + k)]);
    return valueError;
  }
  if (!current->has(k)) return valueError;
  return matchSlot(timeline, *current, lo, hi, k);
}

// Auto-fill, found by another route than a walk over the slots, so that a slip in a walk cannot
// hide in both: first the joined blocks are cut out of the shift whole, then every span of
// periods in a block is tried and kept when the rules take the two punches it holds as its
// clock-in and clock-out. Auto-fill punches are six optional times; the same record shape serves.

// The shift's present slots as runs that the rules read as joined: a run goes on from an in slot
// to the out slot after it, and from an out slot to an in slot starting at the same time (within
// half a second). It is cut at an in slot after an in slot, at an out slot after an out slot (that
// out slot joins nothing), and where an in slot starts at another time. A run that opens with an
// out slot has no clock-in: it is never filled. An in slot closing a run begins no period. What is
// left is a block, in and out slots in turn; only a block of two periods or more is filled.
std::vector<std::vector<int>> joinedBlocks(const Record& shift) {
  std::vector<std::vector<int>> runs;
  int last = -1;  // the slot the open run ends with; -1 when none can go on
  for (int k = 0; k < 6; ++k) {
    if (!shift.has(k)) continue;
    const bool goesOn =
        last >= 0 &&
        (isInSlot(last)
             ? !isInSlot(k)
             : isInSlot(k) && std::fabs(shift.times[k] - shift.times[last]) < sameTimeTolerance);
    if (!goesOn) runs.emplace_back();
    runs.back().push_back(k);
    const bool outAfterOut = last >= 0 && !isInSlot(last) && !isInSlot(k);
    last = outAfterOut ? -1 : k;
  }
  std::vector<std::vector<int>> blocks;
  for (std::vector<int>& run : runs) {
    if (!isInSlot(run.front())) continue;
    if (isInSlot(run.back())) run.pop_back();
    if (run.size() >= 4) blocks.push_back(run);
  }
  return blocks;
}

// Periods i..j of a block (in slot of i to out slot of j) take the punches read inside them when
// there are exactly two: the first is the clock-in when it sits in that in slot, or when it is the
// block's first punch and sits in the out slot of period i; the second is the clock-out when it
// sits in that out slot, or when it is the block's last punch and sits in the in slot of period j.
// The slots between take their scheduled times. Only the punches as read decide, so the spans
// taken do not depend on each other.
void fillBlock(const Record& shift, const std::vector<int>& block, Record& punches) {
  const Record read = punches;
  std::vector<int> punched;
  for (const int s : block)
    if (read.has(s)) punched.push_back(s);
  if (punched.size() < 2) return;
  const std::size_t periods = block.size() / 2;
  for (std::size_t i = 0; i < periods; ++i) {
    for (std::size_t j = i; j < periods; ++j) {
      const int in = block[2 * i];
      const int out = block[2 * j + 1];
      std::vector<int> inside;
      for (const int s : punched)
        if (s >= in && s <= out) inside.push_back(s);
      if (inside.size() != 2) continue;
      const int first = inside[0];
      const int second = inside[1];
      const bool clockIn = first == in || (first == block[2 * i + 1] && first == punched.front());
      const bool clockOut = second == out || (second == block[2 * j] && second == punched.back());
      if (!clockIn || !clockOut) continue;
      punches.set(in, read.times[first]);
      punches.set(out, read.times[second]);
      for (const int s : block)
        if (s > in && s < out) punches.set(s, shift.times[s]);
    }
  }
}

Result autoFill(const Grid& grid, std::int32_t slot, const Ref& punchRow, const Ref& table,
                std::int32_t shiftRow) {
  if (slot < 0 || slot > 5) return valueError;
  if (!table.isReference) return valueError;
  const std::optional<Record> shift = readDayRow(grid, shiftRow, table);
  if (!shift) return valueError;
  if (!punchRow.isReference || punchRow.columns() < 6) return valueError;
  const std::int64_t row = punchRow.area.firstRow;
  const std::int64_t column = punchRow.area.firstColumn;
  if (shift->empty()) return {Result::Kind::CellOf, 0, row, column + slot};
  Record punches;
  for (int k = 0; k < 6; ++k) {
    if (!shift->has(k)) continue;
    if (const std::optional<double> n = toNumber(grid.at(row, column + k))) punches.set(k, *n);
  }
  for (const std::vector<int>& block : joinedBlocks(*shift)) fillBlock(*shift, block, punches);
  return punches.has(slot) ? number(punches.times[slot]) : valueError;
}

}  // namespace model

// ---- the generator -----------------------------------------------------------------------------

namespace {

constexpr int secondsPerDay = 86400;

std::string areaText(const Area& a) {
  return host::cellName(a.firstRow, a.firstColumn) + ":" + host::cellName(a.lastRow, a.lastColumn);
}

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  // 0..n-1; the engine's raw output keeps the sequence the same on every standard library.
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }

  // A time of day in seconds, written as a person types it, or as a decimal when it lies
  // outside one day or is not a whole second.
  static std::string timeText(double seconds) {
    if (seconds >= 0 && seconds < secondsPerDay && seconds == std::floor(seconds)) {
      const int s = static_cast<int>(seconds);
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      return buffer;
    }
    return host::formatNumber(seconds / secondsPerDay);
  }

  std::string oddCell() {
    static const char* const odd[] = {"x",    "'08:00", "#N/A", "TRUE", "",        "2", "45000.5",
                                      "-0.1", "-1.5",   "1.5",  "'abc", "#DIV/0!", "0"};
    return odd[below(static_cast<int>(std::size(odd)))];
  }

  // One shift row as seconds per slot (absent slots empty).
  std::vector<std::optional<double>> shiftSeconds() {
    std::vector<std::optional<double>> s(6);
    const int hour = 3600;
    const int start = between(5 * 4, 10 * 4) * 900;
    switch (below(10)) {
      case 0:  // one period
        s[0] = start;
        s[1] = start + between(4, 10) * hour;
        break;
      case 1:  // split shift with a break
        s[0] = start;
        s[1] = start + 4 * hour;
        s[2] = *s[1] + between(1, 4) * 1800;
        s[3] = *s[2] + between(3, 5) * hour;
        break;
      case 2:  // two joined periods, sometimes only nearly joined
        s[0] = start;
        s[1] = start + 4 * hour;
        s[2] = *s[1] + (chance(70) ? 0.0 : (chance(50) ? 0.4 : 0.6));
        s[3] = *s[2] + between(3, 5) * hour;
        break;
      case 3:  // three joined periods
        s[0] = start;
        s[1] = start + 4 * hour;
        s[2] = *s[1];
        s[3] = *s[2] + 4 * hour;
        s[4] = chance(80) ? *s[3] : *s[3] + 1800;
        s[5] = *s[4] + between(1, 3) * hour;
        break;
      case 4:  // night shift
        s[0] = between(20 * 4, 23 * 4) * 900;
        s[1] = between(4 * 4, 8 * 4) * 900;
        if (chance(30)) {
          s[2] = *s[1];
          s[3] = *s[2] + hour;
        }
        break;
      case 5:  // day with overtime
        s[0] = start;
        s[1] = start + 8 * hour;
        s[4] = *s[1] + (chance(50) ? 0 : 1800);
        s[5] = *s[4] + between(1, 4) * hour;
        break;
      case 6:  // late shift ending at or after midnight
        s[0] = between(14 * 4, 17 * 4) * 900;
        s[1] = chance(30) ? 0.0 : between(22 * 4, 26 * 4) * 900 % secondsPerDay;
        break;
      case 7: {  // random slots, mostly in order
        std::vector<double> times;
        for (int k = 0; k < 6; ++k) times.push_back(below(secondsPerDay / 900) * 900);
        if (chance(70)) std::sort(times.begin(), times.end());
        for (int k = 0; k < 6; ++k)
          if (chance(50)) s[k] = times[static_cast<std::size_t>(k)];
        break;
      }
      case 8:  // nearly two days long, or over soon after midnight: windows turn inside out
        if (chance(50)) {
          s[0] = between(20 * 4, 23 * 4) * 900;
          s[1] = *s[0] - between(1, 8) * 900;
        } else {
          s[0] = between(0, 4) * 900;
          s[1] = *s[0] + between(1, 8) * 900;
        }
        break;
      default:  // no slots at all
        break;
    }
    return s;
  }

  // A shift made for the auto-fill: periods that mostly join, some only within half a second or
  // just beyond it, late ones running past midnight, a slot missing now and then (a run opening
  // with a clock-out, an in slot without its out, two outs in a row).
  std::vector<std::optional<double>> joinedShiftSeconds() {
    std::vector<std::optional<double>> s(6);
    double t = between(4 * 4, 22 * 4) * 900;
    for (int k = 0; k < 6; ++k) {
      if (k % 2 == 1) {
        t += between(1, 16) * 900;
      } else if (k > 0) {
        switch (below(10)) {
          case 0:
            t += between(1, 8) * 900;  // a break
            break;
          case 1:
            t += 0.4;
            break;
          case 2:
            t += 0.5;
            break;
          case 3:
            t += 0.6;
            break;
          default:
            break;
        }
      }
      if (!chance(12)) s[static_cast<std::size_t>(k)] = std::fmod(t, secondsPerDay);
    }
    return s;
  }

  std::mt19937 random_;
};


// A J argument: mostly what a timesheet passes, sometimes the edges of 32 bits.
std::int32_t extreme(Generator& g) {
  static const std::int32_t values[] = {
      std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
      std::numeric_limits<std::int32_t>::min() + 1, std::numeric_limits<std::int32_t>::max() - 1};
  return values[g.below(4)];
}

}  // namespace

Workbook generate(std::uint32_t seed) {
  Generator g(seed);
  Workbook book;
  const int days = g.between(2, 5);
  const int shiftRows = g.between(3, 7);

  // Shift table, with the seconds of every slot kept for placing punches.
  std::vector<std::vector<std::optional<double>>> shifts;
  for (int r = 0; r < shiftRows; ++r) {
    shifts.push_back(g.shiftSeconds());
    for (int k = 0; k < 6; ++k) {
      std::string& cell = book.field(r, tableColumn + k);
      if (shifts.back()[k]) cell = Generator::timeText(*shifts.back()[k]);
      if (g.chance(4)) cell = g.oddCell();
    }
    if (g.chance(30)) book.field(r, tableColumn + 6) = Generator::timeText(g.below(secondsPerDay));
  }

  // Each day's shift row (1-based; -1 for a day off), and punches around its slots.
  std::vector<int> dayShift(static_cast<std::size_t>(days));
  std::vector<std::vector<double>> columns(static_cast<std::size_t>(days));
  auto place = [&](double seconds) {  // on the axis of day d, given as absolute seconds
    const int column = static_cast<int>(std::floor(seconds / secondsPerDay));
    if (column < 0 || column >= days) return;
    columns[static_cast<std::size_t>(column)].push_back(seconds - static_cast<double>(column) *
                                                                      secondsPerDay);
  };
  for (int d = 0; d < days; ++d) {
    const int row = g.chance(15) ? -1 : g.between(1, shiftRows);
    dayShift[static_cast<std::size_t>(d)] = row;
    const double midnight = static_cast<double>(d) * secondsPerDay;
    if (row > 0) {
      const auto& s = shifts[static_cast<std::size_t>(row - 1)];
      double previous = 0;
      for (int k = 0; k < 6; ++k) {
        if (!s[k]) continue;
        double t = *s[k];
        if (t < previous) t += secondsPerDay;  // after midnight
        previous = t;
        if (g.chance(15)) continue;                         // missing punch
        const int spread = g.chance(20) ? 4 * 3600 : 1200;  // now and then far off
        place(midnight + t + g.between(-spread, spread));
        if (g.chance(10)) place(midnight + t + g.between(-600, 600));  // double punch
        if (g.chance(5)) place(midnight + t);                          // exactly on time
      }
    }
    for (int extra = g.below(3); extra > 0; --extra) {
      switch (g.below(3)) {
        case 0:  // near midnight
          place(midnight + g.between(-900, 900));
          break;
        case 1:  // near a window edge: midway between two shifts' ends and starts
          if (row > 0 && d > 0 && dayShift[static_cast<std::size_t>(d - 1)] > 0) {
            const auto& prev =
                shifts[static_cast<std::size_t>(dayShift[static_cast<std::size_t>(d - 1)] - 1)];
            const auto& cur = shifts[static_cast<std::size_t>(row - 1)];
            std::optional<double> last;
            std::optional<double> first;
            for (const auto& t : prev)
              if (t) last = t;
            for (const auto& t : cur)
              if (t && !first) first = t;
            if (last && first)
              place(midnight + (*last - secondsPerDay + *first) / 2 + g.between(-1, 1));
          }
          break;
        default:
          place(midnight + g.below(secondsPerDay));
      }
    }
  }
  int logRows = 1;
  for (int d = 0; d < days; ++d) {
    auto& col = columns[static_cast<std::size_t>(d)];
    if (g.chance(85)) std::sort(col.begin(), col.end());
    std::vector<std::string> cells;
    for (double t : col) {
      if (g.chance(5)) cells.push_back(g.oddCell());
      cells.push_back(Generator::timeText(t));
    }
    if (g.chance(5)) cells.push_back(g.oddCell());
    for (std::size_t r = 0; r < cells.size(); ++r)
      book.field(static_cast<int>(r), logColumn + d) = cells[r];
    logRows = std::max(logRows, static_cast<int>(cells.size()));
  }

  // Auto-fill punch rows: the punches of a shift row's slots, some missing, some odd.
  const int fillRows = g.between(2, 4);
  std::vector<int> fillShift;
  for (int r = 0; r < fillRows; ++r) {
    const int row = g.between(1, shiftRows);
    fillShift.push_back(row);
    const auto& s = shifts[static_cast<std::size_t>(row - 1)];
    for (int k = 0; k < 6; ++k) {
      std::string& cell = book.field(r, fillColumn + k);
      if (s[k] && g.chance(45)) cell = Generator::timeText(*s[k] + g.between(-900, 900));
      if (g.chance(8)) cell = Generator::timeText(g.below(secondsPerDay));
      if (g.chance(4)) cell = g.oddCell();
    }
    if (g.chance(30)) book.field(r, fillColumn + 6) = "9:00";
  }

  // Areas the formulas use.
  const Area log{0, logRows - 1, logColumn, logColumn + days - 1};
  const Area table{0, shiftRows - 1, tableColumn, tableColumn + 5};
  auto logRef = [&]() -> std::pair<std::string, model::Ref> {
    switch (g.below(12)) {
      case 0:  // the log without its first day: columns shift by one
        if (days > 2) {
          const Area a{log.firstRow, log.lastRow + 1, log.firstColumn + 1, log.lastColumn};
          return {areaText(a), {true, a}};
        }
        break;
      case 1: {  // a single cell
        const Area a{0, 0, 0, 0};
        return {areaText(a), {true, a}};
      }
      case 2:
        return {"1", {}};
      default:
        break;
    }
    return {areaText(log), {true, log}};
  };
  auto tableRef = [&]() -> std::pair<std::string, model::Ref> {
    switch (g.below(16)) {
      case 0: {  // seven columns wide
        const Area a{table.firstRow, table.lastRow, table.firstColumn, table.lastColumn + 1};
        return {areaText(a), {true, a}};
      }
      case 1: {  // five columns: no shift can be read
        const Area a{table.firstRow, table.lastRow, table.firstColumn, table.lastColumn - 1};
        return {areaText(a), {true, a}};
      }
      case 2: {  // starting at the second row: rows count from there
        const Area a{table.firstRow + 1, table.lastRow, table.firstColumn, table.lastColumn};
        return {areaText(a), {true, a}};
      }
      case 3:
        return {"2", {}};
      default:
        break;
    }
    return {areaText(table), {true, table}};
  };
  auto rowArg = [&](int usual) -> std::int32_t {
    switch (g.below(60)) {
      case 0:
        return -1;
      case 1:
        return -2;
      case 2:
        return 0;
      case 3:
        return shiftRows + 1;
      case 4:
        return extreme(g);
      case 5:
        return g.between(1, shiftRows);
      default:
        return usual;
    }
  };

  // An auto-fill cell's expectation, counted when the fill, not the cell itself, gave its number.
  auto expectAutoFill = [&book](const model::Grid& cells, std::int32_t slot,
                                const model::Ref& punches, const model::Ref& shiftTable,
                                std::int32_t shiftRow) {
    const model::Result result = model::autoFill(cells, slot, punches, shiftTable, shiftRow);
    if (result.kind == model::Result::Kind::Number) {
      const std::optional<double> own =
          model::toNumber(cells.at(punches.area.firstRow, punches.area.firstColumn + slot));
      if (!own || *own != result.number) ++book.filledCells;
    }
    book.expected.push_back(result);
  };

  const model::Grid grid = book.grid();
  for (int d = 0; d < days; ++d) {
    const int current = dayShift[static_cast<std::size_t>(d)];
    const int previous = d > 0 ? dayShift[static_cast<std::size_t>(d - 1)] : current;
    const int next = d + 1 < days ? dayShift[static_cast<std::size_t>(d + 1)] : current;
    for (int item = 0; item < 12; ++item) {
      std::int32_t dayColumn = d;
      std::int32_t i = item;
      if (g.chance(3)) dayColumn = g.chance(50) ? extreme(g) : (g.chance(50) ? -1 : days);
      if (g.chance(3)) i = g.chance(50) ? extreme(g) : (g.chance(50) ? -1 : 12);
      const auto [logText, logModel] = logRef();
      const auto [tableText, tableModel] = tableRef();
      const std::int32_t shiftRow = rowArg(current);
      const std::int32_t previousRow = rowArg(previous);
      const std::int32_t nextRow = rowArg(next);
      book.formulas.push_back("=KRNO_Calculate(" + std::to_string(dayColumn) + "," +
                              std::to_string(i) + "," + logText + "," + tableText + "," +
                              std::to_string(shiftRow) + "," + std::to_string(previousRow) + "," +
                              std::to_string(nextRow) + ")");
      book.expected.push_back(model::calculate(grid, dayColumn, i, logModel, tableModel, shiftRow,
                                               previousRow, nextRow));
    }
  }
  // Days without a shift between any two neighbours: raw mode over every kind of window, the
  // last ones between the latest and the earliest shift, where the window may turn inside out.
  std::int32_t latest = -1;
  std::int32_t earliest = -1;
  double latestMiddle = -9;
  double earliestMiddle = 9;
  for (std::int32_t r = 1; r <= shiftRows; ++r) {
    const std::optional<model::Record> s = model::readDayRow(grid, r, {true, table});
    if (!s || s->empty()) continue;
    const double middle = model::firstPresentTime(*s) + model::lastPresentTime(*s);
    if (middle > latestMiddle) {
      latestMiddle = middle;
      latest = r;
    }
    if (middle < earliestMiddle) {
      earliestMiddle = middle;
      earliest = r;
    }
  }
  for (int n = 0; n < 10; ++n) {
    const std::int32_t dayColumn = g.below(days);
    const std::int32_t item = g.between(6, 11);
    std::int32_t previousRow = g.chance(20) ? -1 : g.between(1, shiftRows);
    std::int32_t nextRow = g.chance(20) ? -1 : g.between(1, shiftRows);
    if (n >= 7) {
      previousRow = latest;
      nextRow = earliest;
    }
    book.formulas.push_back("=KRNO_Calculate(" + std::to_string(dayColumn) + "," +
                            std::to_string(item) + "," + areaText(log) + "," + areaText(table) +
                            ",-1," + std::to_string(previousRow) + "," + std::to_string(nextRow) +
                            ")");
    book.expected.push_back(model::calculate(grid, dayColumn, item, {true, log}, {true, table}, -1,
                                             previousRow, nextRow));
  }
  for (int r = 0; r < fillRows; ++r) {
    for (int slot = 0; slot < 6; ++slot) {
      std::int32_t s = slot;
      if (g.chance(3)) s = g.chance(50) ? extreme(g) : (g.chance(50) ? -1 : 6);
      Area a{r, r, fillColumn, fillColumn + 5};
      if (g.chance(10)) a.lastColumn += 1;
      if (g.chance(5)) a.lastColumn -= 1;
      if (g.chance(10)) a.lastRow += 1;
      model::Ref punchRef{true, a};
      std::string punchText = areaText(a);
      if (g.chance(3)) {
        punchRef = {};
        punchText = "3";
      }
      const auto [tableText, tableModel] = tableRef();
      const std::int32_t shiftRow = rowArg(fillShift[static_cast<std::size_t>(r)]);
      book.formulas.push_back("=KRNO_AutoFill(" + std::to_string(s) + "," + punchText + "," +
                              tableText + "," + std::to_string(shiftRow) + ")");
      expectAutoFill(grid, s, punchRef, tableModel, shiftRow);
    }
  }

  // Below everything the formulas above read: shifts made for the auto-fill and a punch row for
  // each, every slot asked for.
  const int joinedTop = std::max(shiftRows, fillRows) + 1;
  const int joinedRows = 4;
  for (int r = 0; r < joinedRows; ++r) {
    const std::vector<std::optional<double>> s = g.joinedShiftSeconds();
    const bool everySlot = g.chance(15);
    for (int k = 0; k < 6; ++k) {
      if (s[static_cast<std::size_t>(k)])
        book.field(joinedTop + r, tableColumn + k) =
            Generator::timeText(*s[static_cast<std::size_t>(k)]);
      std::string& cell = book.field(joinedTop + r, fillColumn + k);
      if (s[static_cast<std::size_t>(k)] && (everySlot || g.chance(55))) {
        cell = Generator::timeText(
            std::fmod(*s[static_cast<std::size_t>(k)] + g.between(-1200, 1200) + secondsPerDay,
                      secondsPerDay));
      }
      if (g.chance(6)) cell = Generator::timeText(g.below(secondsPerDay));
      if (g.chance(3)) cell = g.oddCell();
    }
  }
  const Area joinedTable{joinedTop, joinedTop + joinedRows - 1, tableColumn, tableColumn + 5};
  const model::Grid joinedGrid = book.grid();
  for (int r = 0; r < joinedRows; ++r) {
    const Area punches{joinedTop + r, joinedTop + r, fillColumn, fillColumn + 5};
    for (std::int32_t slot = 0; slot < 6; ++slot) {
      book.formulas.push_back("=KRNO_AutoFill(" + std::to_string(slot) + "," + areaText(punches) +
                              "," + areaText(joinedTable) + "," + std::to_string(r + 1) + ")");
      expectAutoFill(joinedGrid, slot, {true, punches}, {true, joinedTable}, r + 1);
    }
  }
  return book;
}

}  // namespace daymodel
