// Functions that count or pick cells by a criterion ("<>5", "ab*", a number, ...).
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>
#include <string_view>
#include <utility>

#include "host/core/compare.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

// Matching runs left to right with one backtrack point: the most recent '*'. On a mismatch, the
// star swallows one more character and matching resumes after it. Example: "a*c" against "abbc"
// retries the star over "b", then "bb", and matches.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      // A '~' that ends the pattern escapes nothing and is compared as a literal '~'.
      const bool escaped = pattern[p] == '~' && p + 1 < pattern.size();
      const char want = escaped ? pattern[p + 1] : pattern[p];
      if ((!escaped && want == '?') || upperAscii(want) == upperAscii(text[t])) {
        p += escaped ? 2 : 1;
        ++t;
        continue;
      }
    }
    // With no star to fall back on, a mismatch is final.
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

struct Criterion {
  Comparison comparison = Comparison::Equal;
  Value operand;         // Empty: "=" or "" (empty cells), "<>" (anything not empty)
  bool pattern = false;  // text operand of = or <> holding wildcards
};

// Anything that is not text, such as a number, an error or a truth value, is an equality test
// against that value.
Criterion readCriterion(const Value& c) {
  Criterion criterion;
  if (c.kind() != Value::Kind::Text) {
    // An empty cell or an argument left empty asks for 0.
    criterion.operand = c.kind() == Value::Kind::Empty ? Value::ofNumber(0) : c;
    return criterion;
  }
  std::string_view t = c.text();
  // Two-character operators come first, so "<=5" is not read as "<" followed by "=5".
  static constexpr std::array<std::pair<std::string_view, Comparison>, 6> prefixes{{
      {"<>", Comparison::NotEqual},
      {"<=", Comparison::LessEqual},
      {">=", Comparison::GreaterEqual},
      {"<", Comparison::Less},
      {">", Comparison::Greater},
      {"=", Comparison::Equal},
  }};
  for (const auto& [prefix, comparison] : prefixes) {
    if (t.substr(0, prefix.size()) == prefix) {
      criterion.comparison = comparison;
      t.remove_prefix(prefix.size());
      break;
    }
  }
  // Only an operator, or nothing at all, leaves the operand Empty: "=" and "" then ask for empty
  // cells, and "<>" for any cell that is not empty.
  if (t.empty()) return criterion;
  criterion.operand = typedValue(t);
  // Only text can be a pattern, and only under = or <>. "<a*" therefore compares as plain text.
  if (criterion.operand.kind() == Value::Kind::Text) {
    criterion.pattern = (criterion.comparison == Comparison::Equal ||
                         criterion.comparison == Comparison::NotEqual) &&
                        t.find_first_of("*?~") != std::string_view::npos;
  }
  return criterion;
}

bool matches(const Criterion& c, const Value& cell) {
  const bool equality = c.comparison == Comparison::Equal || c.comparison == Comparison::NotEqual;
  bool equal = false;
  if (c.operand.kind() == Value::Kind::Empty) {
    // An ordering against an empty operand never matches.
    if (!equality) return false;
    equal = cell.kind() == Value::Kind::Empty;
  } else if (cell.kind() != c.operand.kind()) {
    // Only "<>" counts a cell of another kind.
    return c.comparison == Comparison::NotEqual;
  } else if (cell.kind() == Value::Kind::Error) {
    if (!equality) return false;
    equal = cell.error() == c.operand.error();
  } else if (c.pattern) {
    equal = wildcardMatch(c.operand.text(), cell.text());
  } else {
    return holds(c.comparison, compareValues(cell, c.operand));
  }
  return c.comparison == Comparison::Equal ? equal : !equal;
}

// The cells of a criteria function's ranges, read by their place in the first range's shape.
struct Block {
  Area area;
  std::int32_t rows() const { return area.lastRow - area.firstRow + 1; }
  std::int32_t columns() const { return area.lastColumn - area.firstColumn + 1; }
  bool sameShape(const Block& o) const { return rows() == o.rows() && columns() == o.columns(); }
  Value at(FunctionContext& context, std::int32_t r, std::int32_t c) const {
    return context.cell(area.sheet, area.firstRow + r, area.firstColumn + c);
  }
};

// What a criteria function does with the values of its target range whose places match.
enum class Fold { Count, Sum, Average, Max, Min };

// Arguments firstPair to endPairs are (range, criterion) pairs; `target` is the range folded (or -1 for a
// count). `resize`: the target takes the first range's shape from its top-left cell (SUMIF,
// AVERAGEIF); else every range must have the first one's shape.
Value criteriaFold(const Arguments& a, FunctionContext& context, std::size_t firstPair,
                   std::size_t endPairs, int target, bool resize, Fold fold) {
  // The pair arguments must come in twos; an odd count is #VALUE!.
  if ((endPairs - firstPair) % 2 != 0) return Value::ofError(ErrorValue::Value);
  std::vector<std::pair<Block, Criterion>> tests;
  for (std::size_t i = firstPair; i + 1 < endPairs; i += 2) {
    if (a.value(i).kind() != Value::Kind::Reference) return Value::ofError(ErrorValue::Value);
    tests.push_back({Block{a.value(i).area()}, readCriterion(context.single(a.value(i + 1), Span::TopLeft))});
  }
  // The first criteria range fixes the shape, and every other criteria range must match it
  // exactly.
  const Block& shape = tests.front().first;
  for (const auto& t : tests)
    if (!t.first.sameShape(shape)) return Value::ofError(ErrorValue::Value);
  Block values = shape;
  if (target >= 0) {
    const Value& v = a.value(static_cast<std::size_t>(target));
    if (v.kind() != Value::Kind::Reference) return Value::ofError(ErrorValue::Value);
    values.area = v.area();
    // Example: SUMIF(A1:A10, ">0", B5) folds B5:B14, since the target takes only its top-left cell
    // from what was written.
    if (resize) {
      values.area.lastRow = values.area.firstRow + shape.rows() - 1;
      values.area.lastColumn = values.area.firstColumn + shape.columns() - 1;
    } else if (!values.sameShape(shape)) {
      return Value::ofError(ErrorValue::Value);
    }
  }
  // Past every block's sheet extent all places are empty: they are read once, not one by one (a
  // criterion over whole columns).
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  // `rows` and `columns` become the largest reach of any block's sheet extent into the shape,
  // clamped to it. Only that rectangle, from place 0,0, is scanned cell by cell.
  const auto reach = [&](const Block& b) {
    const Area e = context.extent(b.area.sheet);
    rows = std::max(rows, std::clamp(e.lastRow - b.area.firstRow, 0, shape.rows()));
    columns = std::max(columns, std::clamp(e.lastColumn - b.area.firstColumn, 0, shape.columns()));
  };
  for (const auto& t : tests) reach(t.first);
  // Count reads no target values, so the target's extent does not widen the scan.
  if (fold != Fold::Count) reach(values);
  // And the places, within the first range's shape, of the few cells far beyond.
  std::vector<std::pair<std::int32_t, std::int32_t>> outliers;
  // Outliers come back as sheet coordinates and are made relative to their block, so they become
  // places in the shared shape.
  const auto outside = [&](const Block& b) {
    const std::size_t from = outliers.size();
    context.outliers(b.area, outliers);
    for (std::size_t i = from; i < outliers.size(); ++i) {
      outliers[i].first -= b.area.firstRow;
      outliers[i].second -= b.area.firstColumn;
    }
  };
  for (const auto& t : tests) outside(t.first);
  if (fold != Fold::Count) outside(values);
  // Places already inside the scanned rectangle, or beyond the shape, are dropped. Sorting and
  // removing duplicates then leaves each remaining place to be taken once, even when several
  // blocks report it.
  std::erase_if(outliers, [&](const auto& p) {
    return (p.first < rows && p.second < columns) || p.first >= shape.rows() ||
           p.second >= shape.columns();
  });
  std::sort(outliers.begin(), outliers.end());
  outliers.erase(std::unique(outliers.begin(), outliers.end()), outliers.end());
  double total = 0;
  double n = 0;
  std::optional<double> best;
  // Example: a 1000×1 shape, a scan reaching 10 rows and 2 outliers leave 988 places that are
  // empty in every range.
  const std::int64_t emptyPlaces = std::int64_t{shape.rows()} * shape.columns() -
                                   std::int64_t{rows} * columns -
                                   static_cast<std::int64_t>(outliers.size());
  // Only Count gains from these places: an empty target cell is not a number, so Sum, Average, Max
  // and Min would take nothing from them. They are counted in one step when every criterion
  // matches an empty cell.
  if (emptyPlaces > 0 && fold == Fold::Count &&
      std::all_of(tests.begin(), tests.end(), [](const auto& t) { return matches(t.second, Value{}); }))
    n += static_cast<double>(emptyPlaces);
  // The place r, c of every range: an error of the folded values stops the fold.
  const auto take = [&](std::int32_t r, std::int32_t c) -> std::optional<Value> {
    // Every criterion must match at the same place. An error in the target is returned only when
    // all criteria matched.
    for (const auto& [block, criterion] : tests) {
      if (!matches(criterion, block.at(context, r, c))) return std::nullopt;
    }
    if (fold == Fold::Count) {
      ++n;
      return std::nullopt;
    }
    const Value v = values.at(context, r, c);
    if (v.kind() == Value::Kind::Error) return v;
    if (v.kind() != Value::Kind::Number) return std::nullopt;
    const double x = v.number();
    total += x;
    ++n;
    // `best` follows the larger value for Max and the smaller for everything else; only Max and
    // Min read it.
    if (!best || (fold == Fold::Max ? x > *best : x < *best)) best = x;
    return std::nullopt;
  };
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < columns; ++c) {
      if (auto failed = take(r, c)) return *failed;
    }
  }
  // The outliers are taken after the rectangle, in sorted order.
  for (const auto& [r, c] : outliers) {
    if (auto failed = take(r, c)) return *failed;
  }
  switch (fold) {
    case Fold::Count:
      return Value::ofNumber(n);
    case Fold::Sum:
      return numberResult(total);
    case Fold::Average:
      if (n == 0) return Value::ofError(ErrorValue::Div0);
      return numberResult(total / n);
    // Max and Min with no matching number give 0, not an error.
    default:
      return Value::ofNumber(best.value_or(0));
  }
}

Value countIf(const Arguments& a, FunctionContext& context) {
  // COUNTIF and COUNTIFS share one body, since every argument is part of a (range, criterion)
  // pair.
  return criteriaFold(a, context, 0, a.count(), -1, false, Fold::Count);
}

template <Fold fold>
Value oneCriterion(const Arguments& a, FunctionContext& context) {
  // Without a third argument, the criteria range itself (argument 0) is what gets folded.
  return criteriaFold(a, context, 0, 2, a.count() > 2 ? 2 : 0, true, fold);
}

template <Fold fold>
Value manyCriteria(const Arguments& a, FunctionContext& context) {
  // The target comes first and the pairs follow. The target must have the first range's shape, as
  // it is not resized.
  return criteriaFold(a, context, 1, a.count(), 0, false, fold);
}

constexpr SheetFunction rows[] = {
    {"COUNTIF", 2, 2, "rr", 0, 0, &countIf},
    {"COUNTIFS", 2, 254, "rr", 2, 0, &countIf},
    {"SUMIF", 2, 3, "rrr", 0, 0, &oneCriterion<Fold::Sum>},
    {"AVERAGEIF", 2, 3, "rrr", 0, 0, &oneCriterion<Fold::Average>},
    {"SUMIFS", 3, 255, "rrr", 2, 0, &manyCriteria<Fold::Sum>},
    {"AVERAGEIFS", 3, 255, "rrr", 2, 0, &manyCriteria<Fold::Average>},
    {"MAXIFS", 3, 255, "rrr", 2, 0, &manyCriteria<Fold::Max>},
    {"MINIFS", 3, 255, "rrr", 2, 0, &manyCriteria<Fold::Min>},
};

}  // namespace

std::span<const SheetFunction> criteria() {
  return rows;
}

}  // namespace host::categories
