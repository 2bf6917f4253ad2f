#include "host/sheet_functions.h"

#include "host/host_choices.h"
#include "host/text_format.h"

namespace host {

namespace {

Value text(const Value& value, const Value& format) {
  if (value.kind == Value::Kind::Error) return value;
  if (format.kind == Value::Kind::Error) return format;
  const Value code = choices::toText(format);
  if (code.kind != Value::Kind::Text) return code;
  Value number = value;
  if (value.kind == Value::Kind::Text) {
    number = typedValue(value.text);
    if (number.kind != Value::Kind::Number) return value;
  }
  if (value.kind == Value::Kind::Boolean) return choices::toText(value);
  number = choices::toNumber(number);
  if (number.kind != Value::Kind::Number) return number;
  auto shown = formatValue(number.number, code.text);
  if (!shown) return Value::ofError(ErrorValue::Value);
  return Value::ofText(std::move(*shown));
}

Value value(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Number:
    case Value::Kind::Error:
      return v;
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Text: {
      std::string_view t = v.text;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (t.empty() || t.front() == '\'') return Value::ofError(ErrorValue::Value);
      Value n = typedValue(t);
      if (n.kind == Value::Kind::Number) return n;
      return Value::ofError(ErrorValue::Value);
    }
    default:
      return Value::ofError(ErrorValue::Value);
  }
}

}  // namespace

bool isSheetFunction(std::string_view name) {
  return equalsIgnoringCase(name, "TEXT") || equalsIgnoringCase(name, "VALUE");
}

Value callSheetFunction(std::string_view name, const std::vector<Value>& args) {
  if (equalsIgnoringCase(name, "TEXT") && args.size() == 2) return text(args[0], args[1]);
  if (equalsIgnoringCase(name, "VALUE") && args.size() == 1) return value(args[0]);
  return Value::ofError(ErrorValue::Value);
}

}  // namespace host
