// Arithmetic functions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <random>

#include "host/core/compare.h"
#include "host/core/host_choices.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"
#include "host/functions/text_format.h"

namespace host::categories {

namespace {

// Places are truncated towards zero; beyond a double's range nothing changes or all is lost.
int places(double n) {
  // The value is clamped to ±400 before truncating, so the int cast cannot overflow: 2.7 gives 2,
  // -1.9 gives -1 and 1e9 gives 400.
  return static_cast<int>(std::trunc(std::max(-400.0, std::min(400.0, n))));
}

template <Rounding mode>
Value roundFunction(const Arguments& a, FunctionContext&) {
  // ROUND, ROUNDUP and ROUNDDOWN share this body and differ only in the rounding mode the table
  // fixes.
  return numberResult(roundDecimal(a.number(0), places(a.number(1)), mode));
}

Value truncFunction(const Arguments& a, FunctionContext&) {
  // Without a second argument TRUNC cuts to a whole number.
  const int digits = a.count() > 1 ? places(a.number(1)) : 0;
  return numberResult(roundDecimal(a.number(0), digits, Rounding::TowardZero));
}

template <double (*f)(double)>
Value unary(const Arguments& a, FunctionContext&) {
  return numberResult(f(a.number(0)));
}

// Functions defined on part of the line: outside it #NUM!.
template <double (*f)(double), bool (*defined)(double)>
Value partial(const Arguments& a, FunctionContext&) {
  // The domain check comes first, so SQRT(-1), LN(0) and ASIN(2) give #NUM! instead of a NaN.
  if (!defined(a.number(0))) return error(ErrorValue::Num);
  return numberResult(f(a.number(0)));
}

double absolute(double x) { return std::fabs(x); }
double integer(double x) { return std::floor(x); }
double sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
double squareRoot(double x) { return std::sqrt(x); }
double exponential(double x) { return std::exp(x); }
double natural(double x) { return std::log(x); }
double decimalLog(double x) { return std::log10(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double arcSine(double x) { return std::asin(x); }
double arcCosine(double x) { return std::acos(x); }
double arcTangent(double x) { return std::atan(x); }
double radians(double x) { return x * (std::numbers::pi / 180); }
double degrees(double x) { return x * (180 / std::numbers::pi); }
bool nonNegative(double x) { return x >= 0; }
bool positive(double x) { return x > 0; }
bool unitRange(double x) { return x >= -1 && x <= 1; }

// Away from zero to the next even or odd integer.
template <bool odd>
Value evenOdd(const Arguments& a, FunctionContext&) {
  const double x = a.number(0);
  // The work is done on the magnitude and the sign is restored at the end, which moves negative
  // numbers away from zero too.
  const double m = std::fabs(keptValue(x));
  double r = std::ceil(m / 2) * 2;
  // With m at 2.5, EVEN gives ceil(1.25)*2 = 4 and ODD gives ceil(1.75)*2-1 = 3; with m at 0, EVEN
  // gives 0 and ODD gives 1.
  if (odd) r = std::ceil((m + 1) / 2) * 2 - 1;
  return numberResult(x < 0 ? -r : r);
}

// n - d * INT(n / d), as the spreadsheet defines it (MOD(6, 0.99) is 0.0600000000000005).
Value modFunction(const Arguments& a, FunctionContext&) {
  const double n = a.number(0);
  const double d = a.number(1);
  if (d == 0) return error(ErrorValue::Div0);
  // The result takes the divisor's sign: MOD(-7, 3) is -7 - 3*floor(-2.33) = -7 + 9 = 2.
  return numberResult(n - d * std::floor(n / d));
}

Value quotient(const Arguments& a, FunctionContext&) {
  if (a.number(1) == 0) return error(ErrorValue::Div0);
  // This truncates toward zero where MOD floors: -7 / 2 = -3.5 gives -3.
  return numberResult(std::trunc(keptValue(a.number(0) / a.number(1))));
}

Value power(const Arguments& a, FunctionContext&) {
  return powerResult(a.number(0), a.number(1));
}

Value logFunction(const Arguments& a, FunctionContext&) {
  const double x = a.number(0);
  const double base = a.count() > 1 ? a.number(1) : 10;
  // Non-positive input is checked before base 1, so LOG(0, 1) is #NUM! and not #DIV/0!.
  if (x <= 0 || base <= 0) return error(ErrorValue::Num);
  if (base == 1) return error(ErrorValue::Div0);
  return numberResult(std::log(x) / std::log(base));
}

Value pi(const Arguments&, FunctionContext&) {
  return Value::ofNumber(std::numbers::pi);
}

Value atan2Function(const Arguments& a, FunctionContext&) {
  const double x = a.number(0);
  const double y = a.number(1);
  // Argument 0 is x, but std::atan2 takes y first, hence the swapped order; the origin has no
  // angle and gives #DIV/0!.
  if (x == 0 && y == 0) return error(ErrorValue::Div0);
  return numberResult(std::atan2(y, x));
}

// A multiple of `step` on the 15 digits a cell keeps: `toward` picks floor or ceiling.
double multiple(double x, double step, bool up) {
  const double q = keptValue(x / step);
  // With step 2, 7 gives q 3.5, so 8 up and 6 down; -7 gives q -3.5, so -6 up and -8 down; with
  // step -2, -7 gives q 3.5, and up yields -8.
  return (up ? std::ceil(q) : std::floor(q)) * step;
}

Value mround(const Arguments& a, FunctionContext&) {
  const double x = a.number(0);
  const double m = a.number(1);
  // A zero argument returns 0 before the sign test, so MROUND(0, -3) and MROUND(5, 0) are 0, not
  // #NUM!.
  if (m == 0 || x == 0) return Value::ofNumber(0);
  if ((x < 0) != (m < 0)) return error(ErrorValue::Num);
  return numberResult(roundDecimal(x / m, 0) * m);
}

// CEILING and FLOOR: a positive number with a negative step is #NUM!; a negative number with a
// positive step goes toward +infinity (CEILING) or -infinity (FLOOR), with a negative step away
// from zero (CEILING) or toward it (FLOOR).
template <bool ceiling>
Value ceilingFloor(const Arguments& a, FunctionContext&) {
  const double x = a.number(0);
  const double step = a.number(1);
  if (step == 0) return ceiling ? Value::ofNumber(0) : error(ErrorValue::Div0);
  if (x > 0 && step < 0) return error(ErrorValue::Num);
  // CEILING(-7, 2) is -6 and FLOOR(-7, 2) is -8; CEILING(-7, -2) is -8 and FLOOR(-7, -2) is -6.
  return numberResult(multiple(x, step, ceiling));
}

// CEILING.MATH and FLOOR.MATH: the step's sign is ignored; a mode other than 0 turns a negative
// number's direction (away from zero for CEILING.MATH, toward it for FLOOR.MATH).
template <bool ceiling>
Value ceilingFloorMath(const Arguments& a, FunctionContext&) {
  const double x = a.number(0);
  // A missing or empty step counts as 1.
  const double step = a.count() > 1 && a.value(1).kind() != Value::Kind::Empty
                          ? std::fabs(a.number(1))
                          : 1;
  // The mode is read only when it is given, and it matters only for a negative number.
  const bool turned = a.count() > 2 && a.number(2) != 0 && x < 0;
  // A zero step gives 0 for both functions, whatever the mode.
  if (step == 0) return Value::ofNumber(0);
  // The magnitude is rounded and then negated: for -7 with step 2, CEILING.MATH gives -8 and
  // FLOOR.MATH gives -6, where unturned they give -6 and -8.
  if (turned) return numberResult(-multiple(-x, step, ceiling));
  return numberResult(multiple(x, step, ceiling));
}

Value product(const Arguments& a, FunctionContext& context) {
  double total = 1;
  bool any = false;
  if (auto failure = ranges::forEachNumber(a.all(), context, false, [&](double n) {
        total *= n;
        any = true;
      })) {
    return *failure;
  }
  // With no number at all the result is 0, not the empty product 1; a failure reported by the walk
  // is returned as it is.
  return numberResult(any ? total : 0);
}

Value sumsq(const Arguments& a, FunctionContext& context) {
  double total = 0;
  if (auto failure =
          ranges::forEachNumber(a.all(), context, false, [&](double n) { total += n * n; })) {
    return *failure;
  }
  return numberResult(total);
}

// Every argument a block of the same shape; elements that are not numbers count as 0, the first
// error met is the result.
Value sumproduct(const Arguments& a, FunctionContext& context) {
  // Every argument multiplies into one running product per cell position, so {1,2} and {3,4} give
  // {3,8}, for a total of 11.
  std::vector<double> products;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::optional<Value> failure;
  for (std::size_t i = 0; i < a.count(); ++i) {
    const Value& v = a.value(i);
    // A single number counts as a 1×1 block.
    std::int32_t r = 1;
    std::int32_t c = 1;
    if (v.kind() == Value::Kind::Reference) {
      r = v.area().lastRow - v.area().firstRow + 1;
      c = v.area().lastColumn - v.area().firstColumn + 1;
    } else if (v.kind() == Value::Kind::Array) {
      r = v.rows();
      c = v.columns();
    } else if (v.kind() == Value::Kind::Error) {
      // An error given directly returns at once, while errors inside blocks are only remembered,
      // so a later shape mismatch or text argument still yields #VALUE! ahead of them.
      return v;
    } else if (v.kind() != Value::Kind::Number) {
      return error(ErrorValue::Value);
    }
    if (i == 0) {
      rows = r;
      columns = c;
      // The first argument fixes the shape and seeds every product with 1.
      products.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 1.0);
    } else if (r != rows || c != columns) {
      return error(ErrorValue::Value);
    }
    std::size_t k = 0;
    // k pairs the nth element of this argument with the nth slot of products.
    ranges::forEachElement({v}, context, [&](const Value& e, bool) {
      if (e.kind() == Value::Kind::Error) {
        // Only the first error is kept; the walk continues by returning true, so k still steps
        // over the whole block.
        if (!failure) failure = e;
      } else {
        products[k] *= e.kind() == Value::Kind::Number ? e.number() : 0;
      }
      ++k;
      return true;
    });
  }
  if (failure) return *failure;
  double total = 0;
  for (double p : products) total += p;
  return numberResult(total);
}

Value fact(const Arguments& a, FunctionContext&) {
  // The argument is truncated first, so FACT(5.9) is 5! = 120; 0 and 1 skip the loop and give 1.
  const double n = std::trunc(a.number(0));
  if (n < 0) return error(ErrorValue::Num);
  // 171! exceeds the largest double, so 170 is the last factorial that fits.
  if (n > 170) return error(ErrorValue::Num);
  double r = 1;
  for (int i = 2; i <= static_cast<int>(n); ++i) r *= i;
  return Value::ofNumber(r);
}

// GCD and LCM: whole numbers (truncated) from 0 to 2^53, an empty cell 0; a negative one is
// #NUM!; anything but a number (text, a truth value, in ranges too) is #VALUE!.
template <bool lcm>
Value gcdLcm(const Arguments& a, FunctionContext& context) {
  std::optional<Value> failure;
  double result = lcm ? 1 : 0;
  ranges::forEachElement(a.all(), context, [&](const Value& v, bool direct) {
    Value x = v;
    // Only text given directly as an argument is converted; whatever toNumber yields then passes
    // the same checks as any other element.
    if (direct && v.kind() == Value::Kind::Text) x = choices::toNumber(v);
    if (x.kind() == Value::Kind::Empty) x = Value::ofNumber(0);
    if (x.kind() == Value::Kind::Error) {
      failure = x;
      // Returning false stops the walk at the first bad element.
      return false;
    }
    if (x.kind() != Value::Kind::Number) {
      failure = error(ErrorValue::Value);
      return false;
    }
    const double n = std::trunc(x.number());
    // 2^53 bounds the whole numbers a double holds exactly, which keeps the fmod steps below
    // exact.
    if (n < 0 || n > 9007199254740992.0) {
      failure = error(ErrorValue::Num);
      return false;
    }
    double p = lcm ? result : n;
    double q = lcm ? n : result;
    // Euclid's algorithm by fmod: gcd(4, 6) runs (4,6)→(6,4)→(4,2)→(2,0), leaving 2 in p; GCD
    // starts from 0 because gcd(n, 0) is n.
    while (q != 0) {
      p = std::fmod(p, q);
      std::swap(p, q);
    }
    if (lcm)
      result = n == 0 || result == 0 ? 0 : result / p * n;
    else
      result = p;
    return true;
  });
  if (failure) return *failure;
  return numberResult(result);
}

Value rand(const Arguments&, FunctionContext&) {
  // The draw is uniform in [0, 1) from the sheet's shared generator.
  return Value::ofNumber(std::uniform_real_distribution<double>(0, 1)(sheetRandom()));
}

Value randBetween(const Arguments& a, FunctionContext&) {
  // Both bounds move inward to whole numbers: RANDBETWEEN(1.2, 3.8) draws from 2 and 3, while
  // (2.5, 2.7) leaves low 3 above high 2 and gives #NUM!.
  const double low = std::ceil(a.number(0));
  const double high = std::floor(a.number(1));
  if (low > high) return error(ErrorValue::Num);
  const double span = high - low + 1;
  const double pick = std::floor(std::uniform_real_distribution<double>(0, 1)(sheetRandom()) * span);
  // min keeps pick below span in case the scaled draw rounds up to span itself.
  return numberResult(low + std::min(pick, span - 1));
}

// Each row holds the sheet name, the least and most argument counts, an argument type string, two
// further fields and the handler; only RAND and RANDBETWEEN carry Volatile.
constexpr SheetFunction rows[] = {
    {"ROUND", 2, 2, "nn", 0, 0, &roundFunction<Rounding::HalfAway>},
    {"ROUNDUP", 2, 2, "nn", 0, 0, &roundFunction<Rounding::Away>},
    {"ROUNDDOWN", 2, 2, "nn", 0, 0, &roundFunction<Rounding::TowardZero>},
    {"TRUNC", 1, 2, "nn", 0, 0, &truncFunction},
    {"ABS", 1, 1, "n", 0, 0, &unary<&absolute>},
    {"INT", 1, 1, "n", 0, 0, &unary<&integer>},
    {"SIGN", 1, 1, "n", 0, 0, &unary<&sign>},
    {"MOD", 2, 2, "nn", 0, 0, &modFunction},
    {"QUOTIENT", 2, 2, "nn", 0, 0, &quotient},
    {"MROUND", 2, 2, "nn", 0, 0, &mround},
    {"CEILING", 2, 2, "nn", 0, 0, &ceilingFloor<true>},
    {"FLOOR", 2, 2, "nn", 0, 0, &ceilingFloor<false>},
    {"CEILING.MATH", 1, 3, "nnn", 0, 0, &ceilingFloorMath<true>},
    {"FLOOR.MATH", 1, 3, "nnn", 0, 0, &ceilingFloorMath<false>},
    {"EVEN", 1, 1, "n", 0, 0, &evenOdd<false>},
    {"ODD", 1, 1, "n", 0, 0, &evenOdd<true>},
    {"SQRT", 1, 1, "n", 0, 0, &partial<&squareRoot, &nonNegative>},
    {"POWER", 2, 2, "nn", 0, 0, &power},
    {"EXP", 1, 1, "n", 0, 0, &unary<&exponential>},
    {"LN", 1, 1, "n", 0, 0, &partial<&natural, &positive>},
    {"LOG", 1, 2, "nn", 0, 0, &logFunction},
    {"LOG10", 1, 1, "n", 0, 0, &partial<&decimalLog, &positive>},
    {"PI", 0, 0, "", 0, 0, &pi},
    {"PRODUCT", 1, 255, "r", 1, 0, &product},
    {"SUMPRODUCT", 1, 255, "r", 1, 0, &sumproduct},
    {"SUMSQ", 1, 255, "r", 1, 0, &sumsq},
    {"FACT", 1, 1, "n", 0, 0, &fact},
    {"GCD", 1, 255, "r", 1, 0, &gcdLcm<false>},
    {"LCM", 1, 255, "r", 1, 0, &gcdLcm<true>},
    {"RAND", 0, 0, "", 0, Volatile, &rand},
    {"RANDBETWEEN", 2, 2, "nn", 0, Volatile, &randBetween},
    {"SIN", 1, 1, "n", 0, 0, &unary<&sine>},
    {"COS", 1, 1, "n", 0, 0, &unary<&cosine>},
    {"TAN", 1, 1, "n", 0, 0, &unary<&tangent>},
    {"ASIN", 1, 1, "n", 0, 0, &partial<&arcSine, &unitRange>},
    {"ACOS", 1, 1, "n", 0, 0, &partial<&arcCosine, &unitRange>},
    {"ATAN", 1, 1, "n", 0, 0, &unary<&arcTangent>},
    {"ATAN2", 2, 2, "nn", 0, 0, &atan2Function},
    {"RADIANS", 1, 1, "n", 0, 0, &unary<&radians>},
    {"DEGREES", 1, 1, "n", 0, 0, &unary<&degrees>},
};

}  // namespace

std::span<const SheetFunction> math() {
  // The table has static storage, so the returned span stays valid for the whole run.
  return rows;
}

}  // namespace host::categories
