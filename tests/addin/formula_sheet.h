// A sheet of data with one formula per row in a column of its own, evaluated through the add-in
// loaded in the host: tests state (formula, expected) and read back what the cell shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/addin_host.h"
#include "host/typed_entry.h"

namespace testing_support {

class FormulaSheet {
 public:
  // Data rows are CSV lines (fields entered as typed); formula i sits in row i + 1 of column
  // `formulaColumn`.
  static constexpr std::size_t formulaColumn = 25;  // Z

  FormulaSheet(const std::vector<std::string>& dataRows, const std::vector<std::string>& formulas)
      : book_(host::Workbook::fromCsv(csv(dataRows, formulas), "formulas.csv")) {
    EXPECT_TRUE(addin_.load(PUNCHCALC_PATH)) << addin_.lastError();
    book_.setFunctions(&addin_);
  }
  ~FormulaSheet() {
    EXPECT_EQ(addin_.liveHostValues(), 0u);
    EXPECT_EQ(addin_.memoryProblems(), std::vector<std::string>{});
  }

  // What the cell of formula i shows: a number in its shortest form, a text as it is, TRUE or
  // FALSE, an error by its name.
  std::string shown(std::size_t i) {
    const host::Value& v = book_.cellValue(static_cast<std::int32_t>(i), formulaColumn);
    switch (v.kind) {
      case host::Value::Kind::Number:
        return host::formatNumber(v.number);
      case host::Value::Kind::Text:
        return v.text;
      case host::Value::Kind::Boolean:
        return v.boolean ? "TRUE" : "FALSE";
      case host::Value::Kind::Error:
        return std::string(host::errorText(v.error));
      default:
        return "?";
    }
  }

  host::AddinHost& addin() { return addin_; }

 private:
  static std::string csv(const std::vector<std::string>& dataRows,
                         const std::vector<std::string>& formulas) {
    std::string out;
    for (std::size_t r = 0; r < std::max(dataRows.size(), formulas.size()); ++r) {
      std::string line = r < dataRows.size() ? dataRows[r] : "";
      std::size_t fields = 1;
      bool quoted = false;
      for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) ++fields;
      }
      line += std::string(formulaColumn + 1 - fields, ',');
      if (r < formulas.size()) {
        line += '"';
        for (char c : formulas[r]) line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
      }
      out += line + '\n';
    }
    return out;
  }

  host::Workbook book_;
  host::AddinHost addin_{book_};
};

struct FormulaCase {
  std::string formula;
  std::string shown;
};

// Each formula on one sheet with the data rows; each shows what its case expects.
inline void checkFormulas(const std::vector<std::string>& dataRows,
                          const std::vector<FormulaCase>& cases) {
  std::vector<std::string> formulas;
  for (const FormulaCase& c : cases) formulas.push_back(c.formula);
  FormulaSheet sheet(dataRows, formulas);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(sheet.shown(i), cases[i].shown) << cases[i].formula;
}

}  // namespace testing_support
