// Converting between the sheet's values and the host's value records: what the host hands out
// (with the memory it tracks) and how it reads what the add-in passes in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "addin/xlcall.h"
#include "host/value.h"

namespace host {

// The memory one record points to: its string, its area list, or its elements and their strings.
struct Block {
  struct FreeBytes {
    void operator()(void* p) const { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<unsigned char[]>> strings;
  std::unique_ptr<XlOper[]> elements;
  std::unique_ptr<void, FreeBytes> areas;
  // Frees what it holds, keeping its own capacity for the next record.
  void clear() {
    strings.clear();
    elements.reset();
    areas.reset();
  }
};

// What a record owns, if anything: the pointer the host tracks it by.
const void* ownedPointer(const XlOper& r);

// Thrown inside the host while building or reading a record; becomes an error value or a failure
// code.
struct CannotRepresent {
  ErrorValue error;
};

XlOper textRecord(std::string_view text, Block& block);
XlArea toXlArea(const Area& a);
// A single value (no reference, no array) as a record; memory goes into block.
XlOper scalarRecord(const Value& v, Block& block);
// rows x columns elements, row by row: elementAt(i) gives the i-th (a Value, or a reference to
// one), so an area's cells become records without an array of values in between.
template <class ElementAt>
XlOper arrayRecord(std::int32_t rows, std::int32_t columns, const ElementAt& elementAt,
                   Block& block) {
  if (rows < 0 || columns < 0 || rows > 0xffff || columns > 0xffff)
    throw CannotRepresent{ErrorValue::Value};
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  XlOper r{};
  // At least one element, so that even an empty array has a pointer of its own to track.
  block.elements = std::make_unique<XlOper[]>(std::max<std::size_t>(count, 1));
  for (std::size_t i = 0; i < count; ++i) block.elements[i] = scalarRecord(elementAt(i), block);
  r.val.array.elements = block.elements.get();
  r.val.array.rows = static_cast<std::uint16_t>(rows);
  r.val.array.columns = static_cast<std::uint16_t>(columns);
  r.xltype = xltypeMulti;
  return r;
}
XlOper arrayRecord(std::int32_t rows, std::int32_t columns, const std::vector<Value>& values,
                   Block& block);
XlOper referenceRecord(const Area& area, Block& block);

// The sheet a reference record names: its id for each of the book's sheets.
XlSheetId sheetIdOf(std::int32_t sheet);

// The host's view of a record the add-in passed in. A current-sheet reference is on
// `currentSheet`; a reference to a sheet id the book of `sheetCount` sheets lacks is #REF!.
Value sourceValue(const XlOper& record, std::int32_t currentSheet, std::int32_t sheetCount);

}  // namespace host
