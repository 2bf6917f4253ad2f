// Where one value is wanted and a reference or an array comes, the one rule:
// - an array gives its first (top-left) element; an array without elements is #VALUE!;
// - a reference to one cell gives that cell's value;
// - a reference to more cells, where an operator or a sheet function reads a single argument
//   (Intersection), gives the cell it shares with the calling cell: the one in the caller's row
//   when the area is one column wide, in the caller's column when it is one row tall; any other
//   area, or one the caller's row or column misses, gives #VALUE!. The sheet does not matter
//   (Log!B:B in C5 is Log!B5);
// - a reference to more cells gives #VALUE! where an add-in's number argument is read (OneCell),
//   and its top-left cell's value where xlCoerce reads one value, a cell shows a formula's
//   result, or a criterion is read (TopLeft);
// - references to several areas (Areas) give #VALUE!;
// - anything else is itself.
#pragma once

#include <utility>

#include "host/core/value.h"

namespace host {

enum class Span { Intersection, OneCell, TopLeft };

// An array's first element; #VALUE! for an array without elements.
inline Value firstElement(const Value& array) {
  if (array.elements().empty()) return Value::ofError(ErrorValue::Value);
  return array.elements().front();
}

// `readCell(area)` gives the value of the area's top-left cell; `caller` is the calling cell,
// read for Intersection alone.
template <class ReadCell>
Value singleValue(Value v, Span span, const ReadCell& readCell, const Area& caller = Area{}) {
  if (v.kind() == Value::Kind::Reference) {
    Area a = v.area();
    const bool oneRow = a.firstRow == a.lastRow;
    const bool oneColumn = a.firstColumn == a.lastColumn;
    if (oneRow && oneColumn) return readCell(a);
    if (span == Span::TopLeft) return readCell(a);
    if (span == Span::OneCell) return Value::ofError(ErrorValue::Value);
    if (oneColumn && caller.firstRow >= a.firstRow && caller.firstRow <= a.lastRow) {
      a.firstRow = caller.firstRow;
    } else if (oneRow && caller.firstColumn >= a.firstColumn &&
               caller.firstColumn <= a.lastColumn) {
      a.firstColumn = caller.firstColumn;
    } else {
      return Value::ofError(ErrorValue::Value);
    }
    a.lastRow = a.firstRow;
    a.lastColumn = a.firstColumn;
    return readCell(a);
  }
  if (v.kind() == Value::Kind::Array) return firstElement(v);
  if (v.kind() == Value::Kind::Areas) return Value::ofError(ErrorValue::Value);
  return v;
}

}  // namespace host
