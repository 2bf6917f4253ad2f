/*
 * Applies the sheet's operators to single values. Unary operators and arithmetic first convert
 * operands with choices::toNumber and pass back the first conversion that fails. Concat converts
 * both operands to text and bounds the joined length. Comparisons pass back an error operand,
 * otherwise order the two values with compareValues and test the result for the operator's
 * comparison.
 */
#include "host/engine/operators.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "host/core/compare.h"
#include "host/core/host_choices.h"
#include "host/core/limits.h"
#include "host/core/typed_entry.h"

namespace host {

namespace {

Value arithmetic(Expr::Op op, double a, double b) {
  switch (op) {
    case Expr::Op::Add:
      return numberResult(a + b);
    case Expr::Op::Subtract:
      return numberResult(a - b);
    case Expr::Op::Multiply:
      return numberResult(a * b);
    case Expr::Op::Divide:
      // 1/0 gives #DIV/0! here, before any division is done.
      if (b == 0) return Value::ofError(ErrorValue::Div0);
      return numberResult(a / b);
    case Expr::Op::Power:
      return powerResult(a, b);
    default:
      return Value::ofError(ErrorValue::Value);
  }
}

// Equal ... GreaterEqual as a comparison: the two run in the same order.
Comparison comparisonOf(Expr::Op op) {
  static_assert(static_cast<int>(Expr::Op::GreaterEqual) - static_cast<int>(Expr::Op::Equal) ==
                static_cast<int>(Comparison::GreaterEqual));
  static_assert(static_cast<int>(Expr::Op::Less) - static_cast<int>(Expr::Op::Equal) ==
                static_cast<int>(Comparison::Less));
  // Maps by offset from Equal; the asserts tie the Less and GreaterEqual offsets to the Comparison
  // values.
  return static_cast<Comparison>(static_cast<int>(op) - static_cast<int>(Expr::Op::Equal));
}

}  // namespace

Value applyOperator(Expr::Op op, const Value& left, const Value& right) {
  switch (op) {
    case Expr::Op::Negate:
    case Expr::Op::Percent: {
      const Value n = choices::toNumber(left);
      if (n.kind() != Value::Kind::Number) return n;
      // Percent divides by 100, so 50% gives 0.5.
      return numberResult(op == Expr::Op::Negate ? -n.number() : n.number() / 100);
    }
    case Expr::Op::Plus:
      return left;
    case Expr::Op::Concat: {
      const Value a = choices::toText(left);
      if (a.kind() != Value::Kind::Text) return a;
      const Value b = choices::toText(right);
      if (b.kind() != Value::Kind::Text) return b;
      // Measured before joining, so a result too long for the limit is never built and gives
      // #VALUE!.
      if (a.text().size() + b.text().size() > limits::maxTextLength)
        return Value::ofError(ErrorValue::Value);
      return Value::ofText(a.text() + b.text());
    }
    case Expr::Op::Equal:
    case Expr::Op::NotEqual:
    case Expr::Op::Less:
    case Expr::Op::LessEqual:
    case Expr::Op::Greater:
    case Expr::Op::GreaterEqual:
      // Left is checked first, so when both are errors the left one is returned.
      if (left.kind() == Value::Kind::Error) return left;
      if (right.kind() == Value::Kind::Error) return right;
      return Value::ofBoolean(holds(comparisonOf(op), compareValues(left, right)));
    default: {
      // Left converts first, so its failure is the one passed on.
      const Value a = choices::toNumber(left);
      if (a.kind() != Value::Kind::Number) return a;
      const Value b = choices::toNumber(right);
      if (b.kind() != Value::Kind::Number) return b;
      return arithmetic(op, a.number(), b.number());
    }
  }
}

}  // namespace host
