// How functions over ranges walk their arguments (inside host/functions only).
#pragma once

#include <optional>

#include "host/core/host_choices.h"
#include "host/functions/function_library.h"

namespace host::ranges {

// Each element a function over ranges sees: the cells of a reference (of each of several areas),
// the elements of an array (`direct` false), or a value written as an argument itself (`direct`
// true). `f` returns false to stop. With Empty::Skip, `f` never sees the empty cells beyond the
// sheet's extent.
template <class F>
void forEachElement(const std::vector<Value>& args, FunctionContext& context, const F& f,
                    FunctionContext::Empty empty = FunctionContext::Empty::Visit) {
  auto cells = [&](const Area& area) {
    bool stopped = false;
    context.forEachCell(area, [&](const Value& cell) {
      stopped = !f(cell, false);
      return !stopped;
    }, empty);
    return !stopped;
  };
  for (const Value& a : args) {
    if (a.kind() == Value::Kind::Areas) {
      for (const Value& r : a.elements()) {
        if (!cells(r.area())) return;
      }
    } else if (a.kind() == Value::Kind::Reference) {
      if (!cells(a.area())) return;
    } else if (a.kind() == Value::Kind::Array) {
      for (const Value& e : a.elements()) {
        if (!f(e, false)) return;
      }
    } else if (!f(a, true)) {
      return;
    }
  }
}

// The numbers SUM, MIN, MAX and COUNT take: in ranges only numbers; written directly also truth
// values, text that reads as a number and an omitted argument (0). An error is the first one met
// (in ranges too) or, when `ignoreErrors`, skipped with text that is no number.
template <class F>
std::optional<Value> forEachNumber(const std::vector<Value>& args, FunctionContext& context,
                                   bool ignoreErrors, const F& f) {
  std::optional<Value> failure;
  forEachElement(args, context, [&](const Value& v, bool direct) {
    if (v.kind() == Value::Kind::Number) {
      f(v.number());
    } else if (v.kind() == Value::Kind::Error) {
      if (!ignoreErrors) {
        failure = v;
        return false;
      }
    } else if (direct) {
      const Value n = choices::toNumber(v);
      if (n.kind() == Value::Kind::Number) {
        f(n.number());
      } else if (!ignoreErrors) {
        failure = n;
        return false;
      }
    }
    return true;
  }, FunctionContext::Empty::Skip);  // an empty cell in a range is no number
  return failure;
}

}  // namespace host::ranges
