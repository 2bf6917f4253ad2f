/*
 * Evaluates one formula the way a user's sheet would. The data and the formula become one CSV
 * workbook, the built add-in is loaded into a host bound to that book, and the formula's cell is
 * read back. FormulaSheet owns the book and host for one evaluation, and evaluate wraps it.
 * checkFormulas compares each result by kind.
 */
#include "tests/support/formula_table.h"
#include "host/cli/books.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

#include "host/core/typed_entry.h"
#include "tests/support/host_values.h"

namespace support {

// Looks the name up in the host's own table and throws std::invalid_argument for a name it does
// not know; valueError in the header goes through here at startup.
host::Value error(std::string_view name) {
  const std::optional<host::ErrorValue> e = host::errorFromText(name);
  if (!e) throw std::invalid_argument("no error value is named " + std::string(name));
  return host::Value::ofError(*e);
}

// Adds a newline unless data is empty or already ends with one, then formulaColumn commas, so the
// quoted formula lands in zero-based column 25 of a new last row. With data "1,2" the book text is
// "1,2\n", 25 commas, then the quoted formula and "\n".
FormulaSheet::FormulaSheet(const std::string& data, const std::string& formula)
    : book_(host::csvBook(data + (data.empty() || data.back() == '\n' ? "" : "\n") +
                                        std::string(static_cast<std::size_t>(formulaColumn), ',') +
                                        quoted(formula) + "\n",
                                    "formula.csv")) {
  // A failed load is reported, but the sheet is still built; setFunctions then binds the loaded
  // add-in to the book.
  EXPECT_TRUE(addin_.load(PUNCHCALC_PATH)) << addin_.lastError();
  book_.setFunctions(&addin_);
}

// The body runs before the members are destroyed, so the host can still report its ledger here.
FormulaSheet::~FormulaSheet() {
  EXPECT_EQ(addin_.liveHostValues(), 0u);
  EXPECT_EQ(addin_.memoryProblems(), std::vector<std::string>{});
}

host::Value FormulaSheet::value() {
  // The formula's row is always the last one the constructor wrote.
  return book_.cellValue(book_.rows() - 1, formulaColumn);
}

host::Value evaluate(const std::string& data, const std::string& formula) {
  FormulaSheet sheet(data, formula);
  return sheet.value();
}

void checkFormulas(const std::string& data, const std::vector<FormulaRow>& rows, double tolerance) {
  for (const FormulaRow& row : rows) {
    SCOPED_TRACE(row.formula);
    const host::Value actual = evaluate(data, row.formula);
    const host::Value& expected = row.expected;
    // Kinds must match first. Numbers may differ by up to tolerance, and the other listed kinds
    // must match exactly. Any kind not listed counts as equal once the kinds agree.
    bool same = actual.kind() == expected.kind();
    if (same) {
      switch (actual.kind()) {
        case host::Value::Kind::Number:
          same = std::fabs(actual.number() - expected.number()) <= tolerance;
          break;
        case host::Value::Kind::Text:
          same = actual.text() == expected.text();
          break;
        case host::Value::Kind::Boolean:
          same = actual.boolean() == expected.boolean();
          break;
        case host::Value::Kind::Error:
          same = actual.error() == expected.error();
          break;
        default:
          break;
      }
    }
    EXPECT_TRUE(same) << "shows " << describe(actual) << ", expected " << describe(expected)
                      << ", on the sheet\n"
                      << data;
  }
}

}  // namespace support
