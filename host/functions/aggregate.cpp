// Functions over ranges of numbers: sums, counts and the statistics of a sample.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "host/core/compare.h"
#include "host/core/host_choices.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

namespace {

// The numbers SUM takes (ranges::forEachNumber), gathered; the first error instead.
std::optional<Value> gather(const std::vector<Value>& args, FunctionContext& context,
                            std::vector<double>& out) {
  // Errors stop the walk: the optional holds the first error met, and callers return it in place
  // of a result, so the numbers already pushed to `out` go unused.
  return ranges::forEachNumber(args, context, false, [&](double n) { out.push_back(n); });
}

double total(const std::vector<double>& xs) {
  double t = 0;
  for (double x : xs) t += x;
  return t;
}

// The statistics SUBTOTAL chooses from, by its function number (1 to 11), over gathered numbers.
enum class Statistic { Average = 1, Count, CountA, Max, Min, Product, Stdev, StdevP, Sum, Var, VarP };

// `n` is taken as a double once so that every division below needs no cast. With no numbers, Max,
// Min and Product give 0, while Average and the variances give #DIV/0!.
Value statistic(Statistic s, const std::vector<double>& xs) {
  const double n = static_cast<double>(xs.size());
  switch (s) {
    case Statistic::Average:
      if (xs.empty()) return error(ErrorValue::Div0);
      return numberResult(total(xs) / n);
    // Both give the count of what was gathered. Under CountA, SUBTOTAL gathers a 0 for each
    // non-empty cell, so only the size matters here, not the values.
    case Statistic::Count:
    case Statistic::CountA:
      return Value::ofNumber(n);
    case Statistic::Max:
      return Value::ofNumber(xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end()));
    case Statistic::Min:
      return Value::ofNumber(xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end()));
    case Statistic::Product: {
      double p = 1;
      for (double x : xs) p *= x;
      return numberResult(xs.empty() ? 0 : p);
    }
    case Statistic::Sum:
      return numberResult(total(xs));
    default: {
      // A sample (STDEV, VAR) divides by n - 1, so it needs at least two numbers; a population
      // (STDEVP, VARP) divides by n and needs one. Example {2, 4}: the mean is 3 and the squares
      // sum to 2, so VAR = 2/1 = 2, VARP = 2/2 = 1 and STDEV = sqrt(2).
      const bool sample = s == Statistic::Stdev || s == Statistic::Var;
      if (xs.size() < (sample ? 2u : 1u)) return error(ErrorValue::Div0);
      const double mean = total(xs) / n;
      double squares = 0;
      for (double x : xs) squares += (x - mean) * (x - mean);
      const double variance = squares / (sample ? n - 1 : n);
      const bool root = s == Statistic::Stdev || s == Statistic::StdevP;
      return numberResult(root ? std::sqrt(variance) : variance);
    }
  }
}

// SUM adds as it walks instead of gathering the numbers into a vector first. The first error met
// is returned in place of the total.
Value sum(const Arguments& a, FunctionContext& context) {
  double t = 0;
  if (auto failure = ranges::forEachNumber(a.all(), context, false, [&](double n) { t += n; })) {
    return *failure;
  }
  return numberResult(t);
}

// One body serves MIN, MAX, AVERAGE, STDEV, STDEVP, VAR and VARP. It gathers the numbers, then
// hands them to statistic with the Statistic fixed at compile time.
template <Statistic s>
Value ofNumbers(const Arguments& a, FunctionContext& context) {
  std::vector<double> xs;
  if (auto failure = gather(a.all(), context, xs)) return *failure;
  return statistic(s, xs);
}

Value count(const Arguments& a, FunctionContext& context) {
  double n = 0;
  // The optional that forEachNumber returns is never looked at, so COUNT always answers with a
  // number and never with an error.
  ranges::forEachNumber(a.all(), context, true, [&](double) { ++n; });
  return Value::ofNumber(n);
}

// Every value but an empty cell, errors included; an argument written directly always counts.
Value countA(const Arguments& a, FunctionContext& context) {
  double n = 0;
  // Returning true keeps the walk going, so every element is visited.
  ranges::forEachElement(a.all(), context, [&](const Value& v, bool direct) {
    if (direct || v.kind() != Value::Kind::Empty) ++n;
    return true;
  });
  return Value::ofNumber(n);
}

Value countBlank(const Arguments& a, FunctionContext& context) {
  // Only a reference is accepted; anything else is #VALUE!. A text cell of length zero counts as
  // blank, just as an empty cell does.
  if (a.value(0).kind() != Value::Kind::Reference) return error(ErrorValue::Value);
  double n = 0;
  context.forEachCell(a.value(0).area(), [&](const Value& v) {
    if (v.kind() == Value::Kind::Empty || (v.kind() == Value::Kind::Text && v.text().empty())) ++n;
    return true;
  });
  return Value::ofNumber(n);
}

// AVERAGEA: in ranges a truth value is 1 or 0 and text 0; written directly as AVERAGE takes it.
Value averageA(const Arguments& a, FunctionContext& context) {
  std::optional<Value> failure;
  double t = 0;
  double n = 0;
  ranges::forEachElement(a.all(), context, [&](const Value& v, bool direct) {
    // Empty cells inside ranges are skipped without counting. An empty argument written directly
    // counts, converted by choices::toNumber like any other direct value.
    if (v.kind() == Value::Kind::Empty && !direct) return true;
    Value x = v.kind() == Value::Kind::Text && !direct ? Value::ofNumber(0) : choices::toNumber(v);
    if (x.kind() == Value::Kind::Error) {
      failure = x;
      // Returning false ends the walk at the first error, which is then returned below.
      return false;
    }
    t += x.number();
    ++n;
    return true;
  });
  if (failure) return *failure;
  // Nothing counted, for instance ranges of empty cells only, gives #DIV/0!.
  if (n == 0) return error(ErrorValue::Div0);
  return numberResult(t / n);
}

Value median(const Arguments& a, FunctionContext& context) {
  std::vector<double> xs;
  if (auto failure = gather(a.all(), context, xs)) return *failure;
  if (xs.empty()) return error(ErrorValue::Num);
  // For an even count, nth_element puts the upper middle at `mid` and only smaller-or-equal values
  // before it, so the lower middle is the largest of those. Example {4,1,3,2}: mid = 2, upper = 3,
  // lower = 2, and the result is 2 + 0.5 = 2.5.
  const std::size_t mid = xs.size() / 2;
  std::nth_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(mid), xs.end());
  const double upper = xs[mid];
  if (xs.size() % 2 == 1) return Value::ofNumber(upper);
  const double lower = *std::max_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(mid));
  return numberResult(lower + (upper - lower) / 2);
}

// The value met most often, the first met among equals; none repeated is #N/A.
Value mode(const Arguments& a, FunctionContext& context) {
  std::vector<double> xs;
  if (auto failure = gather(a.all(), context, xs)) return *failure;
  // bestCount starts at 1, so a value must occur at least twice to be chosen.
  std::size_t bestCount = 1;
  std::optional<double> best;
  // Counting only from i onward gives a value's first occurrence its full count and each later
  // occurrence less. Since only a strictly greater count replaces `best`, ties go to the value met
  // first. Example {3,5,5,3}: i=0 counts 2 and picks 3; i=1 also counts 2, which does not replace
  // it, so the result is 3.
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto n = static_cast<std::size_t>(std::count(xs.begin() + static_cast<std::ptrdiff_t>(i),
                                                       xs.end(), xs[i]));
    if (n > bestCount) {
      bestCount = n;
      best = xs[i];
    }
  }
  if (!best) return error(ErrorValue::NA);
  return Value::ofNumber(*best);
}

// LARGE and SMALL: the k-th (truncated) of the numbers of the first argument, which is no text.
template <bool largest>
Value kth(const Arguments& a, FunctionContext& context) {
  if (a.value(0).kind() == Value::Kind::Text) return error(ErrorValue::Value);
  std::vector<double> xs;
  if (auto failure = gather({a.value(0)}, context, xs)) return *failure;
  const Value k = choices::toNumber(context.single(a.value(1)));
  if (k.kind() == Value::Kind::Error) return k;
  // Example: LARGE({5,9,7}, 2.9) truncates to rank 2, so at = 1. Sorting by greater puts 7 there.
  // A rank of 0, or a rank above the count of numbers, is #NUM!.
  const double rank = std::trunc(k.number());
  if (rank < 1 || rank > static_cast<double>(xs.size())) return error(ErrorValue::Num);
  const auto at = static_cast<std::ptrdiff_t>(rank) - 1;
  if (largest) {
    std::nth_element(xs.begin(), xs.begin() + at, xs.end(), std::greater<double>());
  } else {
    std::nth_element(xs.begin(), xs.begin() + at, xs.end());
  }
  return Value::ofNumber(xs[static_cast<std::size_t>(at)]);
}

Value rank(const Arguments& a, FunctionContext& context) {
  if (a.value(1).kind() != Value::Kind::Reference) return error(ErrorValue::Value);
  std::vector<double> xs;
  if (auto failure = gather({a.value(1)}, context, xs)) return *failure;
  const double x = a.number(0);
  // The third argument is read only when given, and any non-zero value means ascending order.
  const bool ascending = a.count() > 2 && a.number(2) != 0;
  // The number must occur among the range's numbers, else the result is #N/A.
  if (std::find(xs.begin(), xs.end(), x) == xs.end()) return error(ErrorValue::NA);
  // The rank is one more than the count of numbers strictly ahead of x, so equal values share a
  // rank. Example {10,20,20,30}, x = 20, descending: only 30 is ahead, so both 20s are ranked 2.
  const auto before = std::count_if(xs.begin(), xs.end(),
                                    [&](double y) { return ascending ? y < x : y > x; });
  return Value::ofNumber(static_cast<double>(before) + 1);
}

// SUBTOTAL(1..11 or 101..111, references...): cells whose formulas call SUBTOTAL are left out, so
// subtotals inside a range are not counted twice. The host hides no rows, so 101..111 are 1..11.
Value subtotal(const Arguments& a, FunctionContext& context) {
  // Example: a code of 109.7 truncates to 109, and base 9 selects Sum. The negated test also
  // rejects NaN.
  const double code = std::trunc(a.number(0));
  const double base = code > 100 ? code - 100 : code;
  if (!(base >= 1 && base <= 11)) return error(ErrorValue::Value);
  const auto s = static_cast<Statistic>(static_cast<int>(base));
  // Looked up once, on the first call, and then shared by every later call.
  static const int self = sheetFunctionIndex("SUBTOTAL");
  std::vector<double> xs;
  for (std::size_t i = 1; i < a.count(); ++i) {
    const Value& v = a.value(i);
    if (v.kind() == Value::Kind::Empty) continue;  // left empty
    if (v.kind() == Value::Kind::Error) return v;
    if (v.kind() != Value::Kind::Reference) return error(ErrorValue::Value);
    const Area area = v.area();
    for (std::int32_t row = area.firstRow; row <= area.lastRow; ++row) {
      for (std::int32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
        // Skipping cells whose formulas call SUBTOTAL is what keeps nested subtotals out of the
        // total.
        if (context.formulaCalls(area.sheet, row, column, self)) continue;
        const Value cell = context.cell(area.sheet, row, column);
        // CountA needs only the count of non-empty cells, so a 0 stands in for each one. An error
        // cell ends the subtotal, except under Count, which passes over it.
        if (s == Statistic::CountA) {
          if (cell.kind() != Value::Kind::Empty) xs.push_back(0);
        } else if (cell.kind() == Value::Kind::Number) {
          xs.push_back(cell.number());
        } else if (cell.kind() == Value::Kind::Error && s != Statistic::Count) {
          return cell;
        }
      }
    }
  }
  return statistic(s, xs);
}

constexpr SheetFunction rows[] = {
    {"SUM", 1, 255, "r", 1, 0, &sum},
    {"MIN", 1, 255, "r", 1, 0, &ofNumbers<Statistic::Min>},
    {"MAX", 1, 255, "r", 1, 0, &ofNumbers<Statistic::Max>},
    {"COUNT", 1, 255, "r", 1, 0, &count},
    {"COUNTA", 1, 255, "r", 1, 0, &countA},
    {"COUNTBLANK", 1, 1, "r", 0, 0, &countBlank},
    {"AVERAGE", 1, 255, "r", 1, 0, &ofNumbers<Statistic::Average>},
    {"AVERAGEA", 1, 255, "r", 1, 0, &averageA},
    {"MEDIAN", 1, 255, "r", 1, 0, &median},
    {"MODE", 1, 255, "r", 1, 0, &mode},
    {"LARGE", 2, 2, "rr", 0, 0, &kth<true>},
    {"SMALL", 2, 2, "rr", 0, 0, &kth<false>},
    {"RANK", 2, 3, "nrn", 0, 0, &rank},
    {"STDEV", 1, 255, "r", 1, 0, &ofNumbers<Statistic::Stdev>},
    {"STDEVP", 1, 255, "r", 1, 0, &ofNumbers<Statistic::StdevP>},
    {"VAR", 1, 255, "r", 1, 0, &ofNumbers<Statistic::Var>},
    {"VARP", 1, 255, "r", 1, 0, &ofNumbers<Statistic::VarP>},
    {"SUBTOTAL", 2, 255, "nr", 1, 0, &subtotal},
};

}  // namespace

std::span<const SheetFunction> aggregate() {
  return rows;
}

}  // namespace host::categories
