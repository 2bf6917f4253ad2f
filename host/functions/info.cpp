// What a value is: its kind, its error, whether a cell holds a formula.
#include <cmath>

#include "host/core/host_choices.h"
#include "host/functions/categories.h"

namespace host::categories {

namespace {

using Kind = Value::Kind;

// One body serves every IS test: the predicate is a template argument, applied to the first
// argument's value. Their rows carry TakesErrors, so the dispatcher does not return an error
// argument before the test runs.
template <bool (*test)(const Value&)>
Value is(const Arguments& a, FunctionContext&) {
  return Value::ofBoolean(test(a.value(0)));
}

bool blank(const Value& v) { return v.kind() == Kind::Empty; }
bool anyError(const Value& v) { return v.kind() == Kind::Error; }
// #N/A is the one error excluded: ISERR(#N/A) is FALSE while ISERROR(#N/A) is TRUE.
bool errorButNA(const Value& v) { return v.kind() == Kind::Error && v.error() != ErrorValue::NA; }
bool na(const Value& v) { return v.kind() == Kind::Error && v.error() == ErrorValue::NA; }
bool number(const Value& v) { return v.kind() == Kind::Number; }
bool text(const Value& v) { return v.kind() == Kind::Text; }
// True for every kind except text, so empty values and errors count as non-text.
bool nonText(const Value& v) { return v.kind() != Kind::Text; }
bool logical(const Value& v) { return v.kind() == Kind::Boolean; }

Value isRef(const Arguments& a, FunctionContext&) {
  return Value::ofBoolean(a.value(0).kind() == Kind::Reference);
}

Value isFormula(const Arguments& a, FunctionContext& context) {
  const Value& v = a.value(0);
  // An error argument is returned unchanged, and anything that is not a reference is #VALUE!.
  if (v.kind() == Kind::Error) return v;
  if (v.kind() != Kind::Reference) return Value::ofError(ErrorValue::Value);
  const Area r = v.area();
  // Only the area's top-left cell is asked, so ISFORMULA(A1:B2) answers for A1 alone.
  return Value::ofBoolean(context.holdsFormula(r.sheet, r.firstRow, r.firstColumn));
}

// ISEVEN and ISODD: a number truncated; a truth value is #VALUE!.
template <bool odd>
Value parity(const Arguments& a, FunctionContext&) {
  const Value& v = a.value(0);
  // This test runs before toNumber, so a truth value is #VALUE! whatever that conversion would
  // give.
  if (v.kind() == Kind::Boolean) return Value::ofError(ErrorValue::Value);
  const Value n = choices::toNumber(v);
  // A value that does not convert is returned as it came back from the conversion.
  if (n.kind() != Kind::Number) return n;
  // The sign and the fraction are dropped before the remainder. For example, -3.7 becomes 3 and
  // fmod(3, 2) is 1, so ISODD gives TRUE and ISEVEN gives FALSE.
  const double half = std::fmod(std::trunc(std::fabs(n.number())), 2);
  return Value::ofBoolean((half == 1) == odd);
}

Value n(const Arguments& a, FunctionContext&) {
  const Value& v = a.value(0);
  if (v.kind() == Kind::Number) return v;
  // TRUE gives 1 and FALSE gives 0; text, empty and any other kind give 0. N's row lacks
  // TakesErrors, so an error argument is returned by the dispatcher before this body runs.
  if (v.kind() == Kind::Boolean) return Value::ofNumber(v.boolean() ? 1 : 0);
  return Value::ofNumber(0);
}

Value t(const Arguments& a, FunctionContext&) {
  const Value& v = a.value(0);
  // Any kind other than text becomes empty text.
  return v.kind() == Kind::Text ? v : Value::ofText("");
}

Value naFunction(const Arguments&, FunctionContext&) {
  return Value::ofError(ErrorValue::NA);
}

Value errorType(const Arguments& a, FunctionContext&) {
  const Value& v = a.value(0);
  // A value that is not an error is itself #N/A rather than a number.
  if (v.kind() != Kind::Error) return Value::ofError(ErrorValue::NA);
  switch (v.error()) {
    case ErrorValue::Null: return Value::ofNumber(1);
    case ErrorValue::Div0: return Value::ofNumber(2);
    case ErrorValue::Value: return Value::ofNumber(3);
    case ErrorValue::Ref: return Value::ofNumber(4);
    case ErrorValue::Name: return Value::ofNumber(5);
    case ErrorValue::Num: return Value::ofNumber(6);
    case ErrorValue::NA: return Value::ofNumber(7);
  }
  // Reached only for an error kind that has no case in the switch.
  return Value::ofError(ErrorValue::NA);
}

// 1 number (and empty), 2 text, 4 truth value, 16 error, 64 array (and a range of more than one
// cell, which the sheet reads as one).
Value type(const Arguments& a, FunctionContext& context) {
  // Held by value, because a one-cell reference is replaced below by that cell's value.
  Value v = a.value(0);
  if (v.kind() == Kind::Reference) {
    const Area r = v.area();
    // A range of more than one cell is 64 without reading any cell: A1:A2 gives 64.
    if (r.firstRow != r.lastRow || r.firstColumn != r.lastColumn) return Value::ofNumber(64);
    v = context.single(v);
  }
  switch (v.kind()) {
    case Kind::Text: return Value::ofNumber(2);
    case Kind::Boolean: return Value::ofNumber(4);
    case Kind::Error: return Value::ofNumber(16);
    case Kind::Array: return Value::ofNumber(64);
    // Empty, number and every kind not listed above give 1.
    default: return Value::ofNumber(1);
  }
}

constexpr SheetFunction rows[] = {
    {"ISBLANK", 1, 1, "v", 0, TakesErrors, &is<&blank>},
    {"ISERROR", 1, 1, "v", 0, TakesErrors, &is<&anyError>},
    {"ISERR", 1, 1, "v", 0, TakesErrors, &is<&errorButNA>},
    {"ISNA", 1, 1, "v", 0, TakesErrors, &is<&na>},
    {"ISNUMBER", 1, 1, "v", 0, TakesErrors, &is<&number>},
    {"ISTEXT", 1, 1, "v", 0, TakesErrors, &is<&text>},
    {"ISNONTEXT", 1, 1, "v", 0, TakesErrors, &is<&nonText>},
    {"ISLOGICAL", 1, 1, "v", 0, TakesErrors, &is<&logical>},
    {"ISREF", 1, 1, "r", 0, TakesErrors, &isRef},
    {"ISFORMULA", 1, 1, "r", 0, 0, &isFormula},
    {"ISEVEN", 1, 1, "v", 0, 0, &parity<false>},
    {"ISODD", 1, 1, "v", 0, 0, &parity<true>},
    {"N", 1, 1, "v", 0, 0, &n},
    {"T", 1, 1, "v", 0, 0, &t},
    {"NA", 0, 0, "", 0, 0, &naFunction},
    {"ERROR.TYPE", 1, 1, "v", 0, TakesErrors, &errorType},
    {"TYPE", 1, 1, "r", 0, TakesErrors, &type},
};

}  // namespace

// A span over the static table; the library's constructor copies these rows into its sorted name
// index.
std::span<const SheetFunction> info() {
  return rows;
}

}  // namespace host::categories
