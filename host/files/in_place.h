// What the in-place writers (xlsx_in_place.cpp, ods_in_place.cpp) share.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/book_data.h"
#include "host/core/value.h"

namespace host {

struct BookOut;

// A sheet's computed formula results by place (resultKey); formulas the engine could not read
// are left out, so that their cells keep what the file stored.
using Results = std::unordered_map<std::uint64_t, Value>;
std::uint64_t resultKey(std::int32_t row, std::int32_t column);
Results resultsOf(const SheetData& sheet);

// Whether a stored result is the computed one, kind and all.
bool sameResult(const Value& stored, const Value& computed);

// Throws InputError naming `path` when the book does not have the file's sheets.
void checkSheets(const std::string& path, const BookOut& book,
                 const std::vector<std::string>& names);

}  // namespace host
