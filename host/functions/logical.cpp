// Truth values and the functions that choose what to evaluate.
#include <array>
#include <optional>

#include "host/core/host_choices.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

namespace {

// AND and OR: truth values and numbers count; in ranges text and empty cells are skipped, written
// directly text must read as TRUE or FALSE. Nothing that counts at all is #VALUE!.
template <bool all>
Value allOrAny(const Arguments& a, FunctionContext& context) {
  std::optional<Value> failure;
  bool any = false;
  bool result = all;
  ranges::forEachElement(a.all(), context, [&](const Value& v, bool direct) {
    if (v.kind() == Value::Kind::Error) {
      failure = v;
      return false;
    }
    if (!direct && v.kind() != Value::Kind::Number && v.kind() != Value::Kind::Boolean) return true;
    const Value b = choices::toBoolean(v);
    if (b.kind() != Value::Kind::Boolean) {
      failure = b;
      return false;
    }
    any = true;
    result = all ? (result && b.boolean()) : (result || b.boolean());
    return true;
  });
  if (failure) return *failure;
  if (!any) return Value::ofError(ErrorValue::Value);
  return Value::ofBoolean(result);
}

Value notFunction(const Arguments& a, FunctionContext&) {
  return Value::ofBoolean(!a.truth(0));
}

// The two functions that evaluate only the arguments their result needs.
Value ifFunction(const Arguments&, FunctionContext& context) {
  const Value condition = choices::toBoolean(context.single(context.evaluate(0)));
  if (condition.kind() != Value::Kind::Boolean) return condition;
  const std::size_t branch = condition.boolean() ? 1 : 2;
  if (branch >= context.count()) return Value::ofBoolean(false);
  return context.evaluate(branch);
}

Value ifError(const Arguments&, FunctionContext& context) {
  Value first = context.evaluate(0);
  // A range passes whole (SUM(IFERROR(A1:D1,0))); only a single value can be an error.
  const Area a = first.area();
  const bool range = first.kind() == Value::Kind::Reference &&
                     (a.firstRow != a.lastRow || a.firstColumn != a.lastColumn);
  if (!range && context.single(first).kind() == Value::Kind::Error) return context.evaluate(1);
  return first;
}

template <bool value>
Value constant(const Arguments&, FunctionContext&) {
  return Value::ofBoolean(value);
}

// TRUE() and FALSE() are how a spreadsheet may write a typed truth value in a file's formula.
constexpr std::array<SheetFunction, 7> rows{{
    {"IF", 2, 3, "l", 1, 0, &ifFunction},
    {"IFERROR", 2, 2, "l", 1, TakesErrors, &ifError},
    {"AND", 1, 255, "r", 1, 0, &allOrAny<true>},
    {"OR", 1, 255, "r", 1, 0, &allOrAny<false>},
    {"NOT", 1, 1, "b", 0, 0, &notFunction},
    {"TRUE", 0, 0, "", 0, 0, &constant<true>},
    {"FALSE", 0, 0, "", 0, 0, &constant<false>},
}};

}  // namespace

std::span<const SheetFunction> logical() {
  return rows;
}

}  // namespace host::categories
