// Workbook files beyond CSV: xlsx and ods in, xlsx out. Built natively only (sheethost.exe on
// Windows reads CSV alone).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/book_data.h"

namespace host {

// Every sheet of BOOK.xlsx or BOOK.ods, in order, with its cells and formats. Throws InputError
// naming the file: not a workbook of that kind, damaged, password-protected, no sheet, a part
// that would inflate past the bound, a cell beyond IV65536.
BookData readXlsx(const std::string& path);
BookData readOds(const std::string& path);
// The same, handing each cell on as it is read (xlsx names every sheet before its cells).
void readXlsx(const std::string& path, BookReceiver& to);

// Writes an xlsx workbook of `sheetCount` sheets, asking `sheetAt(i)` for each in turn so a large
// book is never held twice. Formulas are written with their results and the results' kinds;
// with `valuesOnly`, results alone. The file appears whole or not at all (a temporary name beside
// it, then a rename). Throws InputError naming the file when it cannot be written.
void writeXlsx(const std::string& path, std::size_t sheetCount,
               const std::vector<std::string>& formats,
               const std::function<SheetData(std::size_t)>& sheetAt, bool valuesOnly);

}  // namespace host
