// What the in-place writers (xlsx_in_place.cpp, ods_in_place.cpp) share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/core/book_data.h"
#include "host/core/value.h"

namespace host {

struct BookOut;

std::uint64_t resultKey(std::int32_t row, std::int32_t column);

// A sheet's computed formula results by place (resultKey); formulas the engine could not read
// are left out, so that their cells keep what the file stored. Kept in place order: a file's
// cells come in that order, so each is found where the last one was left, without a hash table
// of every formula of the sheet.
class Results {
 public:
  using Entry = std::pair<std::uint64_t, Value>;
  Results() = default;
  explicit Results(const SheetData& sheet);

  // The result at a place, or null.
  const Value* find(std::int32_t row, std::int32_t column) const;
  bool empty() const { return byPlace_.empty(); }
  std::size_t size() const { return byPlace_.size(); }
  std::vector<Entry>::const_iterator begin() const { return byPlace_.begin(); }
  std::vector<Entry>::const_iterator end() const { return byPlace_.end(); }

 private:
  std::vector<Entry> byPlace_;
  // Every entry before it is at or before the place asked last: only a lookup, so const.
  mutable std::size_t next_ = 0;
};

// Whether a stored result is the computed one, kind and all.
bool sameResult(const Value& stored, const Value& computed);

// Throws InputError naming `path` when the book does not have the file's sheets.
void checkSheets(const std::string& path, const BookOut& book,
                 const std::vector<std::string>& names);

}  // namespace host
