// sheethost calc BOOK.csv: evaluates a one-sheet workbook with the add-in beside this program and
// prints each cell's value as CSV. stdout carries the CSV only; every message goes to stderr.
// sheethost calc-all IN_DIR OUT_DIR: the same for every workbook of a folder, into files.
// sheethost show BOOK.csv COLUMN...: the named columns (A, B, ..., AA) of the result as a table
// aligned for a terminal; rows whose chosen cells are all empty are left out.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/addin_host.h"
#include "host/csv.h"
#include "host/workbook.h"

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

// Evaluates one workbook with a freshly loaded add-in. Gives the CSV, or throws with what went
// wrong (an add-in that mishandles memory fails the run: our host exists to catch it).
std::string evaluate(const std::string& bookPath) {
  host::Workbook book = host::Workbook::readCsvFile(bookPath);
  host::AddinHost addin(book);
  const std::string addinPath = programFolder() + addinFile;
  if (!addin.load(addinPath)) {
    throw std::runtime_error("cannot open the add-in " + addinPath + ": " + addin.lastError());
  }
  book.setFunctions(&addin);
  std::string csv = book.toCsv();
  book.setFunctions(nullptr);
  if (addin.close() == 0) throw std::runtime_error("the add-in's xlAutoClose failed");
  std::string problems;
  for (const auto& p : addin.memoryProblems()) problems += (problems.empty() ? "" : "\n") + p;
  if (!problems.empty()) throw std::runtime_error(problems);
  return csv;
}

bool writeAll(std::FILE* file, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

int calc(const std::string& bookPath) {
  const std::string csv = evaluate(bookPath);
#ifdef _WIN32
  // Byte for byte the same output as on Linux: no "\n" turned into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (!writeAll(stdout, csv)) return fail("cannot write the result");
  return 0;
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
      result = evaluate(inDir + "/" + name + ".csv");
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
  const auto records = host::readCsvRecords(evaluate(bookPath), bookPath);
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

}  // namespace

int main(int argc, char** argv) {
  const bool one = argc == 3 && std::string_view(argv[1]) == "calc";
  const bool all = argc == 4 && std::string_view(argv[1]) == "calc-all";
  const bool table = argc >= 4 && std::string_view(argv[1]) == "show";
  if (!one && !all && !table) {
    std::cerr << "usage: sheethost calc BOOK.csv\n       sheethost calc-all IN_DIR OUT_DIR\n"
                 "       sheethost show BOOK.csv COLUMN...\n";
    return 2;
  }
  try {
    if (table) return show(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    return one ? calc(argv[2]) : calcAll(argv[2], argv[3]);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
