// sheethost calc BOOK.csv: evaluates a one-sheet workbook with the add-in beside this program and
// prints each cell's value as CSV. stdout carries the CSV only; every message goes to stderr.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "host/addin_host.h"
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

int calc(const std::string& bookPath) {
  host::Workbook book = host::Workbook::readCsvFile(bookPath);
  host::AddinHost addin(book);
  const std::string addinPath = programFolder() + addinFile;
  if (!addin.load(addinPath)) {
    return fail("cannot open the add-in " + addinPath + ": " + addin.lastError());
  }
  book.setFunctions(&addin);
  const std::string csv = book.toCsv();
  book.setFunctions(nullptr);
  if (addin.close() == 0) return fail("the add-in's xlAutoClose failed");
  // Our host exists to catch an add-in that mishandles memory: that fails the run.
  auto problems = addin.memoryProblems();
  if (!problems.empty()) {
    for (const auto& p : problems) std::cerr << "sheethost: " << p << '\n';
    return 1;
  }
#ifdef _WIN32
  // Byte for byte the same output as on Linux: no "\n" turned into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0) {
    return fail("cannot write the result");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "calc") {
    std::cerr << "usage: sheethost calc BOOK.csv\n";
    return 2;
  }
  try {
    return calc(argv[2]);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
