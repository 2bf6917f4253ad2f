// Text functions.
#include <array>
#include <string_view>
#include <utility>

#include "host/core/host_choices.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/text_format.h"

namespace host::categories {

namespace {

Value textFunction(const Arguments& a, FunctionContext&) {
  const Value& value = a.value(0);
  Value number = value;
  if (value.kind() == Value::Kind::Text) {
    number = typedValue(value.text());
    if (number.kind() != Value::Kind::Number) return value;
  }
  if (value.kind() == Value::Kind::Boolean) return choices::toText(value);
  number = choices::toNumber(number);
  if (number.kind() != Value::Kind::Number) return number;
  auto shown = formatValue(number.number(), a.text(1));
  if (!shown) return Value::ofError(ErrorValue::Value);
  return Value::ofText(std::move(*shown));
}

Value valueFunction(const Arguments& a, FunctionContext&) {
  const Value& v = a.value(0);
  switch (v.kind()) {
    case Value::Kind::Number:
      return v;
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Text: {
      std::string_view t = v.text();
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (t.empty() || t.front() == '\'') return Value::ofError(ErrorValue::Value);
      Value n = typedValue(t);
      if (n.kind() == Value::Kind::Number) return n;
      return Value::ofError(ErrorValue::Value);
    }
    default:
      return Value::ofError(ErrorValue::Value);
  }
}

constexpr std::array<SheetFunction, 2> rows{{
    {"TEXT", 2, 2, "vt", 0, 0, &textFunction},
    {"VALUE", 1, 1, "v", 0, 0, &valueFunction},
}};

}  // namespace

std::span<const SheetFunction> text() {
  return rows;
}

}  // namespace host::categories
