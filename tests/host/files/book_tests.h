// What the book file tests share beside the zip packages (zip_parts.h): a scratch folder per
// test, a file's bytes, a book's sheets as LibreOffice Calc shows them, and sheethost run over a
// book in place with what changed in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/libreoffice.h"

namespace files_test {

namespace fs = std::filesystem;

// An empty directory of the test's own under the build tree.
inline fs::path scratch() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir =
      fs::path(TALLYHAND_SCRATCH) / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each sheet as LibreOffice Calc shows it, opened headless in a fresh profile and saved as CSV:
// texts (and errors) quoted, cells as shown in their formats, one file per sheet.
inline std::map<std::string, std::string> libreOfficeSheets(const fs::path& book) {
  const fs::path dir = book.parent_path() / (book.stem().string() + "-csv");
  EXPECT_EQ(support::libreOfficeConvert(
                {book}, dir,
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,true,false,false,-1",
                book.parent_path() / "profile"),
            0)
      << book;
  std::map<std::string, std::string> sheets;
  const std::string prefix = book.stem().string() + "-";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().stem().string();
    sheets[name.substr(name.rfind(prefix, 0) == 0 ? prefix.size() : 0)] = readFile(entry.path());
  }
  return sheets;
}

inline bool haveOpenpyxl() {
  return support::run("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
}

#define REQUIRE_OPENPYXL()                                                                      \
  if (!files_test::haveOpenpyxl())                                                              \
  GTEST_SKIP() << "openpyxl is not installed (Debian python3-openpyxl, which ./tallyhand test " \
                  "installs) to make the books"
#define REQUIRE_SOFFICE()                                                                       \
  if (!support::onPath("soffice"))                                                              \
  GTEST_SKIP() << "soffice is not installed: LibreOffice Calc (Debian libreoffice-calc-nogui, " \
                  "which ./tallyhand test installs) makes and opens the books"

// sheethost calc IN --out OUT [--values]: its exit status; stderr into `messages`.
inline int calc(const fs::path& in, const fs::path& out, bool values = false,
                std::string* messages = nullptr) {
  const fs::path err = in.parent_path() / (out.filename().string() + ".err");
  const int status =
      support::run(support::shellWord(TALLYHAND_SHEETHOST) + " calc " + support::shellWord(in) +
                   " --out " + support::shellWord(out) + (values ? " --values" : "") +
                   " >/dev/null 2>" + support::shellWord(err));
  if (messages != nullptr) *messages = readFile(err);
  fs::remove(err);
  return status;
}

// What compare_books.py finds between a book and the one written over it.
inline std::string compared(const fs::path& in, const fs::path& out) {
  const fs::path report = out.string() + ".compared";
  EXPECT_EQ(support::run("/usr/bin/python3 " + support::shellWord(TALLYHAND_COMPARE_BOOKS_PY) +
                         " " + support::shellWord(in) + " " + support::shellWord(out) + " >" +
                         support::shellWord(report)),
            0);
  return readFile(report);
}

}  // namespace files_test
