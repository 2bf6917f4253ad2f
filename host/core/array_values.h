// How an array formula reads its operands: a range is taken whole, as an array of its cells'
// values, and an operator or a function that wants one value applies element by element. Two
// operands of different sizes meet as the spreadsheet has them meet: an operand of one row (one
// column) repeats down (across); past an operand's rows or columns the element is #N/A.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/core/value.h"

namespace host {

// The most elements an array formula makes of one range or result (a whole column is 65,536);
// a larger one is #VALUE!, not memory without bound.
inline constexpr std::int64_t maxArrayElements = std::int64_t{1} << 20;

// Whether a value is read element by element: an array, or a reference to more than one cell.
inline bool isMany(const Value& v) {
  if (v.kind() == Value::Kind::Array) return true;
  if (v.kind() != Value::Kind::Reference) return false;
  const Area a = v.area();
  return a.firstRow != a.lastRow || a.firstColumn != a.lastColumn;
}

// A reference as the array of its cells' values (`readCell(sheet, row, column)`); one cell is its
// value; several areas are #VALUE!; anything else is itself.
template <class ReadCell>
Value arrayOf(Value v, const ReadCell& readCell) {
  if (v.kind() == Value::Kind::Areas) return Value::ofError(ErrorValue::Value);
  if (v.kind() != Value::Kind::Reference) return v;
  const Area a = v.area();
  const std::int64_t rows = std::int64_t{a.lastRow} - a.firstRow + 1;
  const std::int64_t columns = std::int64_t{a.lastColumn} - a.firstColumn + 1;
  if (rows == 1 && columns == 1) return readCell(a.sheet, a.firstRow, a.firstColumn);
  if (rows < 1 || columns < 1 || rows * columns > maxArrayElements)
    return Value::ofError(ErrorValue::Value);
  std::vector<Value> elements;
  elements.reserve(static_cast<std::size_t>(rows * columns));
  for (std::int32_t r = a.firstRow; r <= a.lastRow; ++r)
    for (std::int32_t k = a.firstColumn; k <= a.lastColumn; ++k)
      elements.push_back(readCell(a.sheet, r, k));
  return Value::ofArray(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns),
                        std::move(elements));
}

// Element (row, column) of an operand already made an array (arrayOf): a single value is every
// element.
inline Value elementAt(const Value& v, std::int32_t row, std::int32_t column) {
  if (v.kind() != Value::Kind::Array) return v;
  const std::int32_t r = v.rows() == 1 ? 0 : row;
  const std::int32_t k = v.columns() == 1 ? 0 : column;
  if (r >= v.rows() || k >= v.columns()) return Value::ofError(ErrorValue::NA);
  return v.elements()[static_cast<std::size_t>(r) * static_cast<std::size_t>(v.columns()) +
                      static_cast<std::size_t>(k)];
}

// The size operands meet in: the most rows and the most columns of any of them.
struct ArraySize {
  std::int32_t rows = 1;
  std::int32_t columns = 1;
  void take(const Value& v) {
    if (v.kind() != Value::Kind::Array) return;
    rows = std::max(rows, v.rows());
    columns = std::max(columns, v.columns());
  }
  bool tooLarge() const { return std::int64_t{rows} * columns > maxArrayElements; }
};

// `element(row, column)` for each place of `size`, as one array.
template <class Element>
Value arrayFrom(const ArraySize& size, const Element& element) {
  if (size.tooLarge()) return Value::ofError(ErrorValue::Value);
  std::vector<Value> elements;
  elements.reserve(static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.columns));
  for (std::int32_t r = 0; r < size.rows; ++r)
    for (std::int32_t k = 0; k < size.columns; ++k) elements.push_back(element(r, k));
  return Value::ofArray(size.rows, size.columns, std::move(elements));
}

}  // namespace host
