/*
 * Orders two single values as the sheet does and turns doubles into cell results. compareValues
 * ranks differing kinds as number below text below any other kind. An empty side borrows the
 * other's kind and counts as 0, empty text or FALSE. Texts compare byte by byte through
 * upperAscii. holds reads the resulting -1, 0 or 1 as a comparison's verdict.
 */
#include "host/core/compare.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "host/core/typed_entry.h"

namespace host {

namespace {

// Sheet order of kinds: numbers, then texts, then truth values; empty takes the other side's kind.
int kindRank(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Number:
      return 0;
    case Value::Kind::Text:
      return 1;
    default:
      return 2;
  }
}

int compareTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(upperAscii(a[i]));
    const auto y = static_cast<unsigned char>(upperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // A prefix orders first: "ab" against "ABC" matches two bytes, then 2 < 3 gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

Value numberResult(double n) {
  // Adding 0.0 turns -0 into +0.
  return std::isfinite(n) ? Value::ofNumber(n + 0.0) : Value::ofError(ErrorValue::Num);
}

Value powerResult(double a, double b) {
  // Checked before pow, which gives 1 for 0^0 and infinity for 0 to a negative power.
  if (a == 0 && b == 0) return Value::ofError(ErrorValue::Num);
  if (a == 0 && b < 0) return Value::ofError(ErrorValue::Div0);
  // A negative base to a fractional power is NaN here, and numberResult makes it #NUM!.
  return numberResult(std::pow(a, b));
}

int compareValues(const Value& a, const Value& b) {
  const bool aEmpty = a.kind() == Value::Kind::Empty;
  const bool bEmpty = b.kind() == Value::Kind::Empty;
  if (aEmpty && bEmpty) return 0;
  const Value::Kind kind = aEmpty ? b.kind() : a.kind();
  // Two non-empty values of different kinds order by kind alone, so 5 sorts before "1".
  if (!aEmpty && !bEmpty && a.kind() != b.kind()) {
    return kindRank(a.kind()) < kindRank(b.kind()) ? -1 : 1;
  }
  switch (kind) {
    case Value::Kind::Number: {
      const double x = aEmpty ? 0 : a.number();
      const double y = bEmpty ? 0 : b.number();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Value::Kind::Text:
      return compareTexts(aEmpty ? std::string_view() : a.text(),
                          bEmpty ? std::string_view() : b.text());
    default: {
      const bool x = !aEmpty && a.boolean();
      const bool y = !bEmpty && b.boolean();
      return x == y ? 0 : (x ? 1 : -1);
    }
  }
}

bool holds(Comparison comparison, int order) {
  switch (comparison) {
    case Comparison::Equal:
      return order == 0;
    case Comparison::NotEqual:
      return order != 0;
    case Comparison::Less:
      return order < 0;
    case Comparison::LessEqual:
      return order <= 0;
    case Comparison::Greater:
      return order > 0;
    default:
      return order >= 0;
  }
}

}  // namespace host
