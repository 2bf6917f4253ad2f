// sheethost calc BOOK.{csv,xlsx,xlsm,ods} [--sheet NAME] [--out FILE] [--values]
// [--now "YYYY-MM-DD hh:mm:ss"]: evaluates a workbook with the add-in beside this program and
// prints each cell's value of its first sheet (or NAME) as CSV; --out also writes the whole
// evaluated book: over a copy of BOOK when FILE has its format (xlsx, xlsm, ods: only results
// change), else from scratch (xlsx: every sheet, formulas with their results; csv: the sheet);
// --values leaves the results alone. stdout carries the CSV only; every message goes to stderr.
// --now fixes the moment TODAY and NOW see, for a run that must repeat; without it the
// environment variable TALLYHAND_NOW (same form) does, for every command, else the system's
// clock.
// Exit status: 0 done, 1 the book could not be read or written (or the add-in failed), 2 usage, 3
// done but the book holds circular references (stderr names them; their cells show 0).
// sheethost calc-all IN_DIR OUT_DIR: the same for every workbook of a folder, into files.
// sheethost show BOOK.csv COLUMN...: the named columns (A, B, ..., AA) of the result as a table
// aligned for a terminal; rows whose chosen cells are all empty are left out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/addins/addin_host.h"
#include "host/cli/books.h"
#include "host/core/serial_date.h"
#include "host/engine/workbook.h"
#include "host/files/book_files.h"
#include "host/files/csv.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "winapi/win32.h"
#else
#include <unistd.h>

#include <climits>
#endif

namespace {

#ifdef _WIN32
constexpr const char* addinFile = "punchcalc.xll";
#else
constexpr const char* addinFile = "libpunchcalc.so";
#endif

// The folder of this program, with its trailing separator.
std::string programFolder() {
#ifdef _WIN32
  char path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n < MAX_PATH ? n : 0);
  return p.substr(0, p.find_last_of("\\/") + 1);
#else
  char path[PATH_MAX + 1] = {};
  ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return p.substr(0, p.find_last_of('/') + 1);
#endif
}

int fail(const std::string& message) {
  std::cerr << "sheethost: " << message << '\n';
  return 1;
}

// The moment TODAY and NOW see when a run fixes it (--now or TALLYHAND_NOW), in days since
// 1899-12-30.
std::optional<double> fixedNow;

// "YYYY-MM-DD hh:mm:ss" as days since 1899-12-30.
std::optional<double> momentOf(std::string_view text) {
  if (text.size() != 19 || text[10] != ' ') return std::nullopt;
  std::string iso(text);
  iso[10] = 'T';
  double days = 0;
  if (!host::isoDateDays(iso, days)) return std::nullopt;
  return days;
}

// Evaluates every cell of the book with a freshly loaded add-in, giving the book's problems (its
// cells that show #NAME? or #REF! and why) while the add-in's functions were there. Throws with
// what went wrong (an add-in that mishandles memory fails the run: our host exists to catch it).
std::vector<std::string> evaluate(host::Workbook& book) {
  host::AddinHost addin(book);
  const std::string addinPath = programFolder() + addinFile;
  if (!addin.load(addinPath)) {
    throw std::runtime_error("cannot open the add-in " + addinPath + ": " + addin.lastError());
  }
  if (fixedNow) book.setNow(*fixedNow);
  book.setFunctions(&addin);
  book.calculate();
  std::vector<std::string> found = book.problems();
  book.setFunctions(nullptr);
  if (addin.close() == 0) throw std::runtime_error("the add-in's xlAutoClose failed");
  std::string problems;
  for (const auto& p : addin.memoryProblems()) problems += (problems.empty() ? "" : "\n") + p;
  if (!problems.empty()) throw std::runtime_error(problems);
  return found;
}

// A one-sheet workbook's CSV (the cross-build check and `show`).
std::string evaluateCsv(const std::string& bookPath) {
  host::Workbook book = host::readBook(bookPath);
  evaluate(book);
  return host::sheetCsv(book);
}

bool writeAll(std::FILE* file, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

struct CalcOptions {
  std::string book;
  std::string sheet;  // empty: the first
  std::string out;    // empty: stdout only
  bool values = false;
  std::string now;  // empty: TALLYHAND_NOW or the system's clock
};

// The exit status of a book computed and written whole, but holding circular references (their
// cells show 0): told apart from 1, a book that could not be read or written.
constexpr int circlesFound = 3;

// A formula that reads as #NAME? or #REF! does not stop the run; stderr names the first ones.
// Each circle is named too; the status says whether there were any.
int reportProblems(const host::Workbook& book, const std::vector<std::string>& problems) {
  constexpr std::size_t shown = 20;
  for (std::size_t i = 0; i < problems.size() && i < shown; ++i)
    std::cerr << "sheethost: " << book.fileName() << ": " << problems[i] << '\n';
  if (problems.size() > shown) {
    std::cerr << "sheethost: " << book.fileName() << ": and " << problems.size() - shown
              << " more cells showing #NAME? or #REF!\n";
  }
  for (const std::string& circle : book.circles())
    std::cerr << "sheethost: " << circle << " (its cells show 0)\n";
  return book.circles().empty() ? 0 : circlesFound;
}

int calc(const CalcOptions& options) {
  host::Workbook book = host::readBook(options.book);
  std::int32_t sheet = 0;
  if (!options.sheet.empty()) {
    sheet = book.findSheet(options.sheet);
    if (sheet < 0) return fail(options.book + ": no sheet named " + options.sheet);
  }
  const host::BookFormat* out = options.out.empty() ? nullptr : host::bookFormat(options.out);
  // The user's own book comes back whole when its format is asked for.
  const bool inPlace = out != nullptr && out == host::bookFormat(options.book) &&
                       out->writeInPlace != nullptr;
  if (!options.out.empty() && (out == nullptr || (!inPlace && out->write == nullptr)))
    return fail(options.out +
                ": can write .csv or .xlsx, or the book's own format (.xlsx, .xlsm, .ods) only");
  const int status = reportProblems(book, evaluate(book));
  const std::string csv = host::sheetCsv(book, sheet);
  if (out != nullptr) {
    const host::BookOut written{
        static_cast<std::size_t>(book.sheetCount()), book.formats(),
        [&](std::size_t i) { return book.sheetData(static_cast<std::int32_t>(i)); },
        static_cast<std::size_t>(sheet), options.values, book.dateSystem()};
    if (inPlace) out->writeInPlace(options.book, options.out, written);
    else out->write(options.out, written);
  }
#ifdef _WIN32
  // Byte for byte the same output as on Linux: no "\n" turned into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (!writeAll(stdout, csv)) return fail("cannot write the result");
  return status;
}

// Every BOOK.csv of a folder, in name order, into OUT/BOOK.out: its CSV, or "failed: " and the
// message. One process for many workbooks, so that the cross-build check pays Wine's start once.
int calcAll(const std::string& inDir, const std::string& outDir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(inDir)) {
    if (entry.path().extension() == ".csv") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string result;
    try {
      result = evaluateCsv(inDir + "/" + name + ".csv");
    } catch (const std::exception& e) {
      result = std::string("failed: ") + e.what() + "\n";
    }
    const std::string outPath = outDir + "/" + name + ".out";
    std::ofstream out(outPath, std::ios::binary);
    if (!out.write(result.data(), static_cast<std::streamsize>(result.size())).flush())
      return fail("cannot write " + outPath);
  }
  return 0;
}

// Zero-based index of a column name, or -1.
int columnIndex(std::string_view name) {
  int index = 0;
  for (char c : name) {
    if (c < 'A' || c > 'Z' || index > 1000) return -1;
    index = index * 26 + (c - 'A' + 1);
  }
  return name.empty() ? -1 : index - 1;
}

int show(const std::string& bookPath, const std::vector<std::string>& columnNames) {
  std::vector<int> columns;
  for (const auto& name : columnNames) {
    columns.push_back(columnIndex(name));
    if (columns.back() < 0) return fail("not a column name: " + name);
  }
  const auto records = host::readCsvRecords(evaluateCsv(bookPath), bookPath);
  std::vector<std::vector<std::string>> table;
  std::vector<std::size_t> widths(columns.size(), 0);
  for (const auto& record : records) {
    std::vector<std::string> row;
    bool any = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto c = static_cast<std::size_t>(columns[i]);
      row.push_back(c < record.size() ? record[c] : std::string());
      any = any || !row.back().empty();
      widths[i] = std::max(widths[i], row.back().size());
    }
    if (any) table.push_back(std::move(row));
  }
  std::string out;
  for (const auto& row : table) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  if (!writeAll(stdout, out)) return fail("cannot write the result");
  return 0;
}

// calc's arguments: BOOK, then --sheet NAME, --out FILE, --values, --now MOMENT in any order.
std::optional<CalcOptions> calcOptions(int argc, char** argv) {
  CalcOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--values") {
      options.values = true;
    } else if ((a == "--sheet" || a == "--out") && i + 1 < argc) {
      (a == "--sheet" ? options.sheet : options.out) = argv[++i];
    } else if (a == "--now" && i + 1 < argc && momentOf(argv[i + 1])) {
      options.now = argv[++i];
    } else if (options.book.empty() && !a.starts_with("--")) {
      options.book = a;
    } else {
      return std::nullopt;
    }
  }
  if (options.book.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  const auto options = command == "calc" ? calcOptions(argc, argv) : std::nullopt;
  const bool all = argc == 4 && command == "calc-all";
  const bool table = argc >= 4 && command == "show";
  if (!options && !all && !table) {
    std::cerr << "usage: sheethost calc BOOK.{csv,xlsx,xlsm,ods} [--sheet NAME] [--out FILE]"
                 " [--values] [--now \"YYYY-MM-DD hh:mm:ss\"]\n       sheethost calc-all IN_DIR OUT_DIR\n"
                 "       sheethost show BOOK COLUMN...\n";
    return 2;
  }
  if (options && !options->now.empty()) {
    fixedNow = momentOf(options->now);
  } else if (const char* now = std::getenv("TALLYHAND_NOW"); now != nullptr) {
    fixedNow = momentOf(now);
    if (!fixedNow) return fail("TALLYHAND_NOW is not a moment \"YYYY-MM-DD hh:mm:ss\": " + std::string(now));
  }
  try {
    if (table) return show(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    return options ? calc(*options) : calcAll(argv[2], argv[3]);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
