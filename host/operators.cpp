/*
 * Applies the sheet's operators to single values and orders two values as the sheet does.
 * applyOperator dispatches on the operator. Negate, Percent and arithmetic coerce each operand
 * with choices::toNumber and return the first failure unchanged. arithmetic then computes, and
 * numberResult turns any non-finite result into #NUM!. Concat coerces both sides to text and caps
 * the length. Comparisons pass an operand's error through, rank the values with compareValues, and
 * test that order with holds.
 */
#include "host/operators.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "host/host_choices.h"
#include "host/typed_entry.h"

namespace host {

namespace {

// The spreadsheet's longest cell text.
constexpr std::size_t maxTextLength = 32767;

// Division by zero and the 0^0 and 0^negative cases are caught before computing. Anything else
// goes through numberResult, so (-8)^0.5, a NaN, becomes #NUM!. An operator with no case here
// gives #VALUE!.
Value arithmetic(Expr::Op op, double a, double b) {
  switch (op) {
    case Expr::Op::Add:
      return numberResult(a + b);
    case Expr::Op::Subtract:
      return numberResult(a - b);
    case Expr::Op::Multiply:
      return numberResult(a * b);
    case Expr::Op::Divide:
      if (b == 0) return Value::ofError(ErrorValue::Div0);
      return numberResult(a / b);
    case Expr::Op::Power:
      if (a == 0 && b == 0) return Value::ofError(ErrorValue::Num);
      if (a == 0 && b < 0) return Value::ofError(ErrorValue::Div0);
      return numberResult(std::pow(a, b));
    default:
      return Value::ofError(ErrorValue::Value);
  }
}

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

// Compares byte by byte after upperAscii, as unsigned so bytes above 127 sort after ASCII. A
// prefix sorts first: "ab" against "ABC" gives -1.
int compareTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(upperAscii(a[i]));
    const auto y = static_cast<unsigned char>(upperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

Value numberResult(double n) {
  // Adding 0.0 turns -0 into +0, so a result like 0 * -1 is stored as 0.
  return std::isfinite(n) ? Value::ofNumber(n + 0.0) : Value::ofError(ErrorValue::Num);
}

int compareValues(const Value& a, const Value& b) {
  const bool aEmpty = a.kind() == Value::Kind::Empty;
  const bool bEmpty = b.kind() == Value::Kind::Empty;
  if (aEmpty && bEmpty) return 0;
  // The kind comes from the non-empty side, and the empty side then reads as 0, "" or FALSE.
  // Example: empty against -1 compares 0 with -1 and gives 1.
  const Value::Kind kind = aEmpty ? b.kind() : a.kind();
  // Values of different kinds are ordered by kind alone: 5 against "1" gives -1, and TRUE against
  // "z" gives 1.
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

bool holds(Expr::Op op, int order) {
  switch (op) {
    case Expr::Op::Equal:
      return order == 0;
    case Expr::Op::NotEqual:
      return order != 0;
    case Expr::Op::Less:
      return order < 0;
    case Expr::Op::LessEqual:
      return order <= 0;
    case Expr::Op::Greater:
      return order > 0;
    // GreaterEqual, and any other operator, lands here.
    default:
      return order >= 0;
  }
}

Value applyOperator(Expr::Op op, const Value& left, const Value& right) {
  switch (op) {
    case Expr::Op::Negate:
    case Expr::Op::Percent: {
      const Value n = choices::toNumber(left);
      if (n.kind() != Value::Kind::Number) return n;
      // Percent divides by 100: 50% gives 0.5.
      return numberResult(op == Expr::Op::Negate ? -n.number() : n.number() / 100);
    }
    case Expr::Op::Plus:
      // The left operand comes back as it is, without any coercion, so text and errors pass
      // through.
      return left;
    case Expr::Op::Concat: {
      const Value a = choices::toText(left);
      if (a.kind() != Value::Kind::Text) return a;
      const Value b = choices::toText(right);
      if (b.kind() != Value::Kind::Text) return b;
      // Checked before joining, so a result longer than the longest cell text is never built.
      if (a.text().size() + b.text().size() > maxTextLength)
        return Value::ofError(ErrorValue::Value);
      return Value::ofText(a.text() + b.text());
    }
    case Expr::Op::Equal:
    case Expr::Op::NotEqual:
    case Expr::Op::Less:
    case Expr::Op::LessEqual:
    case Expr::Op::Greater:
    case Expr::Op::GreaterEqual:
      // When both sides are errors, the left one wins.
      if (left.kind() == Value::Kind::Error) return left;
      if (right.kind() == Value::Kind::Error) return right;
      return Value::ofBoolean(holds(op, compareValues(left, right)));
    // Every remaining operator is arithmetic. A left operand that is no number is returned before
    // the right one is looked at.
    default: {
      const Value a = choices::toNumber(left);
      if (a.kind() != Value::Kind::Number) return a;
      const Value b = choices::toNumber(right);
      if (b.kind() != Value::Kind::Number) return b;
      return arithmetic(op, a.number(), b.number());
    }
  }
}

}  // namespace host
