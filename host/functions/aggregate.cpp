// Functions over ranges of numbers.
#include <array>
#include <optional>

#include "host/core/compare.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

namespace {

Value sum(const Arguments& a, FunctionContext& context) {
  double total = 0;
  if (auto failure =
          ranges::forEachNumber(a.all(), context, false, [&](double n) { total += n; })) {
    return *failure;
  }
  return numberResult(total);
}

template <bool wantMax>
Value extreme(const Arguments& a, FunctionContext& context) {
  std::optional<double> best;
  if (auto failure = ranges::forEachNumber(a.all(), context, false, [&](double n) {
        if (!best || (wantMax ? n > *best : n < *best)) best = n;
      })) {
    return *failure;
  }
  return Value::ofNumber(best.value_or(0));
}

Value count(const Arguments& a, FunctionContext& context) {
  double n = 0;
  ranges::forEachNumber(a.all(), context, true, [&](double) { ++n; });
  return Value::ofNumber(n);
}

constexpr std::array<SheetFunction, 4> rows{{
    {"SUM", 1, 255, "r", 1, 0, &sum},
    {"MIN", 1, 255, "r", 1, 0, &extreme<false>},
    {"MAX", 1, 255, "r", 1, 0, &extreme<true>},
    {"COUNT", 1, 255, "r", 1, 0, &count},
}};

}  // namespace

std::span<const SheetFunction> aggregate() {
  return rows;
}

}  // namespace host::categories
