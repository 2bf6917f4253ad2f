#include <array>
#include <filesystem>

#include "host/core/errors.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/files/csv.h"
#include "host/files/handover.h"
#include "host/files/whole_file.h"

namespace host {

namespace {

void writeCsv(const std::string& path, const BookOut& book) {
  writeFileWhole(path, csvText(book.sheetAt(book.sheet)));
}

#ifdef TALLYHAND_BOOK_FILES
void readXlsxFile(const std::string& path, BookReceiver& to) {
  readBeside([&](BookReceiver& on) { readXlsx(path, on); }, to);
}
void readOdsFile(const std::string& path, BookReceiver& to) {
  readOds(path).sendTo(to);
}
void writeXlsxFile(const std::string& path, const BookOut& book) {
  writeXlsx(path, book.sheetCount, book.formats, book.sheetAt, book.valuesOnly, book.dates);
}
constexpr auto writeXlsxOver = &writeXlsxInPlace;
constexpr auto writeOdsOver = &writeOdsInPlace;
#else
void readXlsxFile(const std::string& path, BookReceiver&) {
  throw InputError(path + ": this build reads CSV workbooks only");
}
void readOdsFile(const std::string& path, BookReceiver& to) {
  readXlsxFile(path, to);
}
void writeXlsxFile(const std::string& path, const BookOut&) {
  throw InputError(path + ": this build writes CSV only");
}
void writeOver(const std::string&, const std::string& path, const BookOut& book) {
  writeXlsxFile(path, book);
}
constexpr auto writeXlsxOver = &writeOver;
constexpr auto writeOdsOver = &writeOver;
#endif

constexpr std::array<BookFormat, 4> formats{{
    {".csv", &readCsvFile, true, &writeCsv, nullptr},
    {".xlsx", &readXlsxFile, false, &writeXlsxFile, writeXlsxOver},
    // A macro workbook is an xlsx package with its macro project as one more part; written only
    // over the one it came from, as a book made from scratch would carry no macros.
    {".xlsm", &readXlsxFile, false, nullptr, writeXlsxOver},
    // ods is held whole until read: its cells may come in any order and repeat.
    {".ods", &readOdsFile, false, nullptr, writeOdsOver},
}};

}  // namespace

const BookFormat* bookFormat(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  for (const BookFormat& f : formats)
    if (equalsIgnoringCase(extension, f.extension)) return &f;
  return nullptr;
}

}  // namespace host
