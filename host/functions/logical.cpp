// Truth values and the functions that choose what to evaluate.
#include <optional>

#include "host/core/compare.h"
#include "host/core/host_choices.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

namespace {

enum class Join { All, Any, Odd };

// AND, OR and XOR: truth values and numbers count; in ranges text and empty cells are skipped,
// written directly text must read as TRUE or FALSE. Nothing that counts at all is #VALUE!.
template <Join join>
Value allOrAny(const Arguments& a, FunctionContext& context) {
  std::optional<Value> failure;
  bool any = false;
  bool result = join == Join::All;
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
    switch (join) {
      case Join::All:
        result = result && b.boolean();
        break;
      case Join::Any:
        result = result || b.boolean();
        break;
      case Join::Odd:
        result = result != b.boolean();
        break;
    }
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
// In an array formula, a range or array of conditions chooses element by element between the
// branches, both evaluated whole.
Value ifPerElement(Value conditions, FunctionContext& context) {
  ArraySize size;
  Value branches[2] = {context.arrayOf(context.evaluate(1)),
                       context.count() > 2 ? context.arrayOf(context.evaluate(2))
                                           : Value::ofBoolean(false)};
  for (const Value* v : {&conditions, &branches[0], &branches[1]}) size.take(*v);
  return arrayFrom(size, [&](std::int32_t row, std::int32_t column) {
    const Value condition = choices::toBoolean(elementAt(conditions, row, column));
    if (condition.kind() != Value::Kind::Boolean) return condition;
    const Value chosen = elementAt(branches[condition.boolean() ? 0 : 1], row, column);
    return chosen.kind() == Value::Kind::Empty ? Value::ofNumber(0) : chosen;
  });
}

Value ifFunction(const Arguments&, FunctionContext& context) {
  Value first = context.evaluate(0);
  if (context.inArray() && isMany(first))
    return ifPerElement(context.arrayOf(std::move(first)), context);
  const Value condition = choices::toBoolean(context.single(std::move(first)));
  if (condition.kind() != Value::Kind::Boolean) return condition;
  const std::size_t branch = condition.boolean() ? 1 : 2;
  if (branch >= context.count()) return Value::ofBoolean(false);
  return context.evaluate(branch);
}

// IFERROR and IFNA: the second argument where the first is an error (IFNA: #N/A only).
template <bool naOnly>
Value ifError(const Arguments&, FunctionContext& context) {
  Value first = context.evaluate(0);
  // An array (in an array formula a range too) is looked at element by element.
  if (first.kind() == Value::Kind::Array || (context.inArray() && isMany(first))) {
    const Value values = context.arrayOf(std::move(first));
    if (values.kind() != Value::Kind::Array) return values;
    const Value fallback =
        context.inArray() ? context.arrayOf(context.evaluate(1)) : context.single(context.evaluate(1));
    ArraySize size;
    size.take(values);
    size.take(fallback);
    return arrayFrom(size, [&](std::int32_t row, std::int32_t column) {
      const Value v = elementAt(values, row, column);
      const bool replaced = v.kind() == Value::Kind::Error && (!naOnly || v.error() == ErrorValue::NA);
      const Value chosen = replaced ? elementAt(fallback, row, column) : v;
      return chosen.kind() == Value::Kind::Empty ? Value::ofNumber(0) : chosen;
    });
  }
  // A range passes whole (SUM(IFERROR(A1:D1,0))); only a single value can be an error.
  const Area a = first.area();
  const bool range = first.kind() == Value::Kind::Reference &&
                     (a.firstRow != a.lastRow || a.firstColumn != a.lastColumn);
  if (range) return first;
  const Value v = context.single(first);
  if (v.kind() == Value::Kind::Error && (!naOnly || v.error() == ErrorValue::NA))
    return context.evaluate(1);
  return first;
}

// IFS(condition, value, ...): the value of the first true condition; none is #N/A.
Value ifs(const Arguments&, FunctionContext& context) {
  if (context.count() % 2 != 0) return Value::ofError(ErrorValue::Value);
  for (std::size_t i = 0; i < context.count(); i += 2) {
    const Value condition = choices::toBoolean(context.single(context.evaluate(i)));
    if (condition.kind() != Value::Kind::Boolean) return condition;
    if (condition.boolean()) return context.evaluate(i + 1);
  }
  return Value::ofError(ErrorValue::NA);
}

// SWITCH(value, case, result, ..., [default]): the result of the first case equal to the value.
Value switchFunction(const Arguments&, FunctionContext& context) {
  const Value v = context.single(context.evaluate(0));
  if (v.kind() == Value::Kind::Error) return v;
  const std::size_t n = context.count();
  std::size_t i = 1;
  for (; i + 1 < n; i += 2) {
    // A case that is an error matches nothing.
    const Value c = context.single(context.evaluate(i));
    const bool sameKind = c.kind() == v.kind() || c.kind() == Value::Kind::Empty ||
                          v.kind() == Value::Kind::Empty;
    if (sameKind && c.kind() != Value::Kind::Error && compareValues(v, c) == 0)
      return context.evaluate(i + 1);
  }
  if (i < n) return context.evaluate(i);
  return Value::ofError(ErrorValue::NA);
}

template <bool value>
Value constant(const Arguments&, FunctionContext&) {
  return Value::ofBoolean(value);
}

// TRUE() and FALSE() are how a spreadsheet may write a typed truth value in a file's formula.
constexpr SheetFunction rows[] = {
    {"IF", 2, 3, "l", 1, 0, &ifFunction},
    {"IFERROR", 2, 2, "l", 1, TakesErrors, &ifError<false>},
    {"IFNA", 2, 2, "l", 1, TakesErrors, &ifError<true>},
    {"IFS", 2, 254, "l", 1, 0, &ifs},
    {"SWITCH", 3, 254, "l", 1, 0, &switchFunction},
    {"AND", 1, 255, "r", 1, 0, &allOrAny<Join::All>},
    {"OR", 1, 255, "r", 1, 0, &allOrAny<Join::Any>},
    {"XOR", 1, 255, "r", 1, 0, &allOrAny<Join::Odd>},
    {"NOT", 1, 1, "b", 0, 0, &notFunction},
    {"TRUE", 0, 0, "", 0, 0, &constant<true>},
    {"FALSE", 0, 0, "", 0, 0, &constant<false>},
};

}  // namespace

std::span<const SheetFunction> logical() {
  return rows;
}

}  // namespace host::categories
