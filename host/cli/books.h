// A workbook file read into the engine by its format (host/files/book_files.h), and CSV books as
// text: what sheethost, the tests, the benchmarks and the fuzzers read books with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/engine/workbook.h"

namespace host {

// BOOK.csv, .xlsx, .xlsm or .ods; throws InputError naming the file.
Workbook readBook(const std::string& path);
// A CSV book from text: its one sheet named after `fileName`.
Workbook csvBook(std::string_view text, const std::string& fileName);
// A sheet's CSV, as sheethost prints it.
std::string sheetCsv(Workbook& book, std::int32_t sheet = 0);

}  // namespace host
