// Workbook files: one row per format, by extension (CSV in and out everywhere; xlsx, xlsm and ods
// in, xlsx out from scratch, and xlsx, xlsm and ods out over the book they were read from,
// natively only: sheethost.exe on Windows reads and writes CSV alone).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/book_data.h"

namespace host {

// A book as a writer takes it.
struct BookOut {
  std::size_t sheetCount = 0;
  const std::vector<std::string>& formats;
  // Each sheet asked for in turn, so a large book is never held twice.
  std::function<SheetData(std::size_t)> sheetAt;
  std::size_t sheet = 0;  // the one a one-sheet format (CSV) writes
  bool valuesOnly = false;
  DateSystem dates = DateSystem::From1900;
};

struct BookFormat {
  std::string_view extension;  // in lower case, with its dot
  // Reads the file into `to`; throws InputError naming it.
  void (*read)(const std::string& path, BookReceiver& to);
  // Whether a formula that does not parse stops the read (a CSV is written for this host), or
  // shows #NAME? (a file of another program's).
  bool formulasMustParse;
  // Writes the file whole or not at all; throws InputError naming it. Null: not written.
  void (*write)(const std::string& path, const BookOut& book);
  // Writes the book over a copy of `source`, a file of this format it was read from: every part
  // as it is but the cells' computed results. Whole or not at all; throws InputError. Null: none.
  void (*writeInPlace)(const std::string& source, const std::string& path, const BookOut& book);
};

// The row of a file's extension (any case), or null when this host knows no such workbook.
const BookFormat* bookFormat(const std::string& path);

// Every sheet of BOOK.xlsx or BOOK.ods, in order, with its cells and formats. Throws InputError
// naming the file: not a workbook of that kind, damaged, password-protected, no sheet, a part
// that would inflate past the bound, a cell beyond XFD1048576.
BookData readXlsx(const std::string& path);
BookData readOds(const std::string& path);
// The same, handing each cell on as it is read (xlsx names every sheet before its cells).
void readXlsx(const std::string& path, BookReceiver& to);

// Writes an xlsx workbook of `sheetCount` sheets, asking `sheetAt(i)` for each in turn so a large
// book is never held twice. Formulas are written with their results and the results' kinds;
// with `valuesOnly`, results alone. The file appears whole or not at all (a temporary name beside
// it, then a rename). Throws InputError naming the file when it cannot be written. A book of the
// 1904 date system says so (workbookPr date1904).
void writeXlsx(const std::string& path, std::size_t sheetCount,
               const std::vector<std::string>& formats,
               const std::function<SheetData(std::size_t)>& sheetAt, bool valuesOnly,
               DateSystem dates = DateSystem::From1900);

// The book over a copy of `source` (the xlsx, xlsm or ods it was read from): every part of the
// package copied as it is stored but the sheets (xlsx) or content.xml (ods), and in those only a
// formula cell's stored result and its kind changed where the computed one differs; with
// `valuesOnly` every formula removed too (and xlsx's calculation chain with it). Formulas the
// engine could not read keep the result the file stored. The file appears whole or not at all;
// throws InputError naming the file.
void writeXlsxInPlace(const std::string& source, const std::string& path, const BookOut& book);
void writeOdsInPlace(const std::string& source, const std::string& path, const BookOut& book);

}  // namespace host
