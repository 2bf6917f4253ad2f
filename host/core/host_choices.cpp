/*
 * Converts one value to a requested kind as chosen in host_choices.h. Each converter passes an
 * error through unchanged and gives #VALUE! for kinds it cannot take. Text becomes a number or
 * truth value only when typedValue reads it as that kind. The argument helpers start from
 * toNumber, keep its error, then round, range-check or reduce to 0 or 1.
 */
#include "host/core/host_choices.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "host/core/typed_entry.h"

namespace host::choices {

namespace {
Value valueError() {
  return Value::ofError(ErrorValue::Value);
}
}  // namespace

Value toNumber(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number:
    case Value::Kind::Error:
      return v;
    case Value::Kind::Boolean:
      return Value::ofNumber(v.boolean() ? 1 : 0);
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Text: {
      Value typed = typedValue(v.text());
      // Text counts only when typedValue gives a number ("08:00" its serial); any other kind it
      // gives is #VALUE!.
      if (typed.kind() == Value::Kind::Number) return typed;
      return valueError();
    }
    default:
      return valueError();
  }
}

Value toText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
    case Value::Kind::Error:
      return v;
    case Value::Kind::Number:
      return Value::ofText(generalFormat(v.number()));
    case Value::Kind::Boolean:
      return Value::ofText(v.boolean() ? "TRUE" : "FALSE");
    case Value::Kind::Empty:
      return Value::ofText("");
    default:
      return valueError();
  }
}

Value toBoolean(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Boolean:
    case Value::Kind::Error:
      return v;
    case Value::Kind::Number:
      return Value::ofBoolean(v.number() != 0);
    case Value::Kind::Empty:
      return Value::ofBoolean(false);
    case Value::Kind::Text: {
      Value typed = typedValue(v.text());
      if (typed.kind() == Value::Kind::Boolean) return typed;
      return valueError();
    }
    default:
      return valueError();
  }
}

Value toShortNumber(const Value& v) {
  Value n = toNumber(v);
  if (n.kind() != Value::Kind::Number) return n;
  const double rounded = std::round(n.number());
  // The negated test also rejects NaN; 32767.5 rounds to 32768 and fails, while -32768.4 rounds to
  // -32768 and passes.
  if (!(rounded >= -32768 && rounded <= 32767)) return valueError();
  return Value::ofNumber(rounded);
}

Value truthArgument(const Value& v) {
  Value n = toNumber(v);
  if (n.kind() != Value::Kind::Number) return n;
  // Any nonzero number, 0.2 or -3 included, becomes 1.
  return Value::ofNumber(n.number() != 0 ? 1 : 0);
}

Value integerArgument(const Value& v) {
  Value n = toNumber(v);
  if (n.kind() != Value::Kind::Number) return n;
  const double rounded = std::round(n.number());
  // Outside the 32-bit range, NaN included, the error is #NUM!, unlike the 16-bit conversion's
  // #VALUE!.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max()))
    return Value::ofError(ErrorValue::Num);
  return Value::ofNumber(rounded);
}

std::string generalFormat(double number) {
  if (!std::isfinite(number)) return "#NUM!";
  std::array<char, 64> buffer{};
  // Precision 15 in general form keeps at most 15 significant digits and drops trailing zeros:
  // 0.1+0.2 prints 0.3, and 1e20 prints 1e+20.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                 std::chars_format::general, 15);
  if (ec != std::errc()) return "#NUM!";
  std::string text(buffer.data(), end);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

}  // namespace host::choices
