#include <array>
#include <filesystem>

#include "host/core/errors.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/files/csv.h"
#include "host/files/whole_file.h"

namespace host {

namespace {

void writeCsv(const std::string& path, const BookOut& book) {
  writeFileWhole(path, csvText(book.sheetAt(book.sheet)));
}

#ifdef TALLYHAND_BOOK_FILES
void readXlsxFile(const std::string& path, BookReceiver& to) {
  readXlsx(path, to);
}
void readOdsFile(const std::string& path, BookReceiver& to) {
  readOds(path).sendTo(to);
}
void writeXlsxFile(const std::string& path, const BookOut& book) {
  writeXlsx(path, book.sheetCount, book.formats, book.sheetAt, book.valuesOnly, book.dates);
}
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
#endif

constexpr std::array<BookFormat, 3> formats{{
    {".csv", &readCsvFile, true, &writeCsv},
    {".xlsx", &readXlsxFile, false, &writeXlsxFile},
    // ods is held whole until read: its cells may come in any order and repeat.
    {".ods", &readOdsFile, false, nullptr},
}};

}  // namespace

const BookFormat* bookFormat(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  for (const BookFormat& f : formats)
    if (equalsIgnoringCase(extension, f.extension)) return &f;
  return nullptr;
}

}  // namespace host
