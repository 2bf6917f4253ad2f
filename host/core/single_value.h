// Where one value is wanted and a reference or an array comes, the one rule:
// - an array gives its first (top-left) element; an array without elements is #VALUE!;
// - a reference to one cell gives that cell's value;
// - a reference to more cells gives #VALUE! where an operator or a function reads a single
//   argument (OneCell: no implicit intersection), and its top-left cell's value where xlCoerce
//   reads one value, a cell shows a formula's result, or a criterion is read (TopLeft);
// - anything else is itself.
#pragma once

#include <utility>

#include "host/core/value.h"

namespace host {

enum class Span { OneCell, TopLeft };

// An array's first element; #VALUE! for an array without elements.
inline Value firstElement(const Value& array) {
  if (array.elements().empty()) return Value::ofError(ErrorValue::Value);
  return array.elements().front();
}

// `readCell(area)` gives the value of the area's top-left cell.
template <class ReadCell>
Value singleValue(Value v, Span span, const ReadCell& readCell) {
  if (v.kind() == Value::Kind::Reference) {
    const Area a = v.area();
    if (span == Span::OneCell && (a.firstRow != a.lastRow || a.firstColumn != a.lastColumn))
      return Value::ofError(ErrorValue::Value);
    return readCell(a);
  }
  if (v.kind() == Value::Kind::Array) return firstElement(v);
  return v;
}

}  // namespace host
