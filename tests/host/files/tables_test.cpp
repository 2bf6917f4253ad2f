// Structured references to xlsx tables (table_books.py): every form the language reads, computed
// here and by LibreOffice Calc from the same file; tables and columns that are not there; the
// book written over in place.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/cli/books.h"
#include "host/core/typed_entry.h"
#include "host/engine/workbook.h"
#include "host/formula/formula.h"
#include "tests/host/files/book_tests.h"
#include "tests/support/host_values.h"
#include "tests/support/libreoffice.h"

namespace {

namespace fs = std::filesystem;
using files_test::calc;
using files_test::compared;
using files_test::scratch;
using host::Value;
using support::describe;

void makeBooks(const fs::path& dir) {
  ASSERT_EQ(support::run("/usr/bin/python3 " + support::shellWord(TALLYHAND_TABLE_BOOKS_PY) + " " +
                         support::shellWord(dir)),
            0);
}

// Ours against LibreOffice's CSV field: texts and errors (quoted) by name, numbers to the 15
// significant digits it writes.
bool sameAsLibreOffice(const Value& mine, const std::string& field, bool quoted) {
  if (quoted) {
    const bool error = field.rfind("Err:", 0) == 0 || host::errorFromText(field).has_value();
    if (error) return mine.kind() == Value::Kind::Error && host::errorText(mine.error()) == field;
    return mine.kind() == Value::Kind::Text && mine.text() == field;
  }
  if (field.empty()) return mine.kind() == Value::Kind::Empty;
  double n = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (ec != std::errc() || end != field.data() + field.size()) return false;
  return mine.kind() == Value::Kind::Number &&
         std::fabs(mine.number() - n) <= 1e-14 * std::max(1.0, std::fabs(n));
}

// The cells LibreOffice computes otherwise, each a row of host/core/host_choices.h, with what the
// spreadsheet shows there. It reads none of [@Hours], Pay's [Hours] without the table's name,
// Shifts[#Data] in single brackets or blanks inside the brackets from an xlsx file (#NAME?,
// Err:507), nor a space between two structured references (Err:509); and it takes the table's
// name alone for its whole block, header and totals included.
const std::map<std::string, std::string> kKnown{
    {"Log!J1", "#VALUE!"},  // Shifts[@[Hours worked]]*2 above the table
    {"Log!J3", "15"},
    {"Uses!D3", "9"},  // Shifts[@Hours]+1, from another sheet
    {"Uses!D8", "#VALUE!"},
    {"Uses!H2", "0.125"},  // [@Hours]/SUM([Hours]) in Pay
    {"Uses!H3", "0.25"},
    {"Uses!H4", "0.625"},
    {"Uses!B23", "27.5"},  // Shifts[[#Totals],[Name]:[Share '#]] Shifts[[#All],[Hours]]
    {"Uses!B24", "4"},     // ROWS(Shifts)
    {"Uses!B25", "4"},     // ROWS(Shifts[#Data])
    {"Uses!B26", "6"},     // COUNTA(Shifts[#Headers])
    {"Uses!B27", "340"},   // SUM(Shifts[ [#Data] , [Cost '[EUR'] ] ])
};

TEST(Tables, EveryFormComputesAsInTheSpreadsheet) {
  REQUIRE_OPENPYXL();
  REQUIRE_SOFFICE();
  const fs::path dir = scratch();
  makeBooks(dir);
  const fs::path book = dir / "tables.xlsx";
  const std::map<std::string, std::string> theirs = files_test::libreOfficeSheets(book);
  host::Workbook ours = host::readBook(book.string());
  EXPECT_EQ(ours.problems(), std::vector<std::string>{});
  std::size_t cells = 0;
  std::size_t knownMet = 0;
  for (std::int32_t s = 0; s < ours.sheetCount(); ++s) {
    const std::string& name = ours.sheetName(s);
    ASSERT_EQ(theirs.count(name), 1u) << name;
    const auto rows = support::readLibreOfficeCsv(theirs.at(name));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const auto row = static_cast<std::int32_t>(r);
        const auto column = static_cast<std::int32_t>(c);
        const std::string cell = name + "!" + host::cellName(row, column);
        const Value mine = ours.cellValue(s, row, column);
        cells += rows[r][c].first.empty() ? 0 : 1;
        if (const auto known = kKnown.find(cell); known != kKnown.end()) {
          ++knownMet;
          EXPECT_EQ(describe(mine), known->second) << cell;
          EXPECT_FALSE(sameAsLibreOffice(mine, rows[r][c].first, rows[r][c].second))
              << cell << ": LibreOffice computes it as we do now";
          continue;
        }
        EXPECT_TRUE(sameAsLibreOffice(mine, rows[r][c].first, rows[r][c].second))
            << cell << ": ours " << describe(mine) << ", LibreOffice's " << rows[r][c].first;
      }
    }
  }
  EXPECT_EQ(knownMet, kKnown.size());
  EXPECT_GT(cells, 100u);
}

// A table or column that is not there: #REF!, each cell named on stderr with why, its text kept;
// written over in place, only results change.
TEST(Tables, MissingTablesAndColumnsAreRefNamedAndKeptAsWritten) {
  REQUIRE_OPENPYXL();
  const fs::path dir = scratch();
  makeBooks(dir);
  const fs::path in = dir / "missing.xlsx";
  const fs::path out = dir / "out.xlsx";
  std::string messages;
  ASSERT_EQ(calc(in, out, false, &messages), 0);
  for (const char* said : {"Uses!B28: formula SUM(Nowhere[Hours]) shows #REF!: no table Nowhere",
                           "Uses!B29: formula SUM(Shifts[Minutes]) shows #REF!: no column "
                           "Minutes in table Shifts",
                           "Uses!B30: formula Shifts[[Hours]:[Pay]] shows #REF!: no column Pay "
                           "in table Shifts"}) {
    EXPECT_NE(messages.find(said), std::string::npos) << said << " not in:\n" << messages;
  }
  host::Workbook book = host::readBook(in.string());
  for (std::int32_t row : {27, 28, 29}) EXPECT_EQ(describe(book.cellValue(1, row, 1)), "#REF!");
  const std::string changes = compared(in, out);
  EXPECT_EQ(changes.find("DIFFERS"), std::string::npos) << changes;
  EXPECT_NE(changes.find("sheet1!G3 n: -> n:0.29411764705882354"), std::string::npos) << changes;
  EXPECT_NE(changes.find("sheet2!H4 n: -> n:0.625"), std::string::npos) << changes;
  // Results that stand are left as they are.
  const fs::path again = dir / "again.xlsx";
  ASSERT_EQ(calc(out, again), 0);
  EXPECT_EQ(compared(out, again), "\n");
}

}  // namespace
