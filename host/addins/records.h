// Converting between the sheet's values and the host's value records: what the host hands out
// (with the memory it tracks) and how it reads what the add-in passes in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "xlcall/xlcall.h"
#include "host/core/value.h"

namespace host {

// The memory one record points to: its strings, its area list, or its elements and their strings.
// Cleared for the next record, it keeps what it allocated, so a warm block allocates nothing.
// Under AddressSanitizer only what it hands out is readable, as with memory of its own: a read
// past a string or the elements, or of a record given back, is caught.
class Block {
 public:
  // Room for one string's n bytes (at most 256), kept until clear().
  unsigned char* textBytes(std::size_t n);
  // count zeroed records (at least one, so an empty array has a pointer of its own to track).
  XlOper* elements(std::size_t count);
  // A list of one area.
  XlAreaList* areaList();
  void clear() {
    chunk_ = 0;
    used_ = 0;
  }
  // The record was given back: nothing it pointed to may be read any more.
  void release();

 private:
  static constexpr std::size_t chunkSize = 4096;
  struct FreeBytes {
    void operator()(void* p) const { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  std::size_t chunk_ = 0;  // the chunk being filled
  std::size_t used_ = 0;   // bytes of it
  std::vector<XlOper> elements_;
  std::unique_ptr<void, FreeBytes> areas_;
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
// rows x columns elements: eachElement(visit) calls visit(value) for each, row by row, so an
// area's cells become records without an array of values in between. The count is checked.
template <class EachElement>
XlOper arrayRecord(std::int32_t rows, std::int32_t columns, const EachElement& eachElement,
                   Block& block) {
  if (rows < 0 || columns < 0 || rows > 0xffff || columns > 0xffff)
    throw CannotRepresent{ErrorValue::Value};
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  XlOper* const elements = block.elements(count);
  std::size_t filled = 0;
  eachElement([&](const Value& v) {
    if (filled == count) throw CannotRepresent{ErrorValue::Value};
    // Built in place, not copied from a temporary (see scalarRecord).
    new (elements + filled++) XlOper(scalarRecord(v, block));
  });
  if (filled != count) throw CannotRepresent{ErrorValue::Value};
  XlOper r{};
  r.val.array.elements = elements;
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
