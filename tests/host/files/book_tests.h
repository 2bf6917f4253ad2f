// What the book file tests share beside the zip packages (zip_parts.h): a scratch folder per
// test, a file's bytes, and a book's sheets as LibreOffice Calc shows them.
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

}  // namespace files_test
