// Reads arbitrary bytes as an xlsx and as an ods package: each must read or raise InputError, and
// never crash, leak, read past a buffer or take memory beyond the readers' bounds. What reads is
// then evaluated and written out again as xlsx, and that must read back.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "host/engine/workbook.h"

#include "host/files/book_files.h"

namespace {

// The readers take a path: one file per process, rewritten for each input.
const std::string& scratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/book_files_fuzz_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

// A book whose cells would take more than this many places is left at reading: the grid is
// dense, and the fuzzer's time is better spent elsewhere.
constexpr std::int64_t maxPlaces = 1 << 20;

bool tooLarge(const host::BookData& data) {
  for (const host::SheetData& sheet : data.sheets) {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    for (const host::CellData& c : sheet.cells) {
      rows = std::max<std::int64_t>(rows, c.row + 1);
      columns = std::max<std::int64_t>(columns, c.column + 1);
    }
    if (rows * columns > maxPlaces) return true;
  }
  return false;
}

void roundTrip(host::Workbook& book, const std::string& path) {
  book.calculate();
  const std::string out = path + ".out.xlsx";
  host::writeXlsx(
      out, static_cast<std::size_t>(book.sheetCount()), book.formats(),
      [&](std::size_t i) { return book.sheetData(static_cast<std::int32_t>(i)); }, false);
  // The writer may refuse a book (text that is no UTF-8), but what it wrote must read back.
  host::BookData back;
  try {
    back = host::readXlsx(out);
  } catch (const host::InputError& e) {
    std::fprintf(stderr, "the xlsx written does not read back: %s\n", e.what());
    std::abort();
  }
  if (back.sheets.size() != static_cast<std::size_t>(book.sheetCount())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  for (const bool ods : {false, true}) {
    try {
      host::BookData whole = ods ? host::readOds(path) : host::readXlsx(path);
      if (tooLarge(whole)) continue;
      // xlsx goes cell by cell into the workbook, as sheethost reads it.
      host::Workbook book =
          ods ? host::Workbook::fromData(std::move(whole), path)
              : host::Workbook::fromReader(
                    path, [&](host::BookReceiver& to) { host::readXlsx(path, to); });
      roundTrip(book, path);
    } catch (const host::InputError&) {
    } catch (const host::ChainTooDeep&) {
    }
  }
  return 0;
}
