/*
 * Builds Workbooks through Workbook::fromReader. Each is given a callback that streams cells into
 * a BookReceiver, either from a file by the format its path selects or from CSV text.
 */
#include "host/cli/books.h"

#include "host/core/book_data.h"
#include "host/core/errors.h"
#include "host/files/book_files.h"
#include "host/files/csv.h"

namespace host {

Workbook readBook(const std::string& path) {
  const BookFormat* format = bookFormat(path);
  if (format == nullptr)
    throw InputError(path + ": not a workbook this host reads (.csv, .xlsx, .xlsm or .ods)");
  // The format's formulasMustParse flag decides whether every formula must parse.
  return Workbook::fromReader(
      path, [&](BookReceiver& to) { format->read(path, to); },
      format->formulasMustParse ? Workbook::Formulas::MustParse : Workbook::Formulas::MayFail);
}

Workbook csvBook(std::string_view text, const std::string& fileName) {
  return Workbook::fromReader(
      fileName, [&](BookReceiver& to) { readCsvBook(text, fileName, to); },
      Workbook::Formulas::MustParse);
}

std::string sheetCsv(Workbook& book, std::int32_t sheet) {
  return csvText(book.sheetData(sheet));
}

}  // namespace host
