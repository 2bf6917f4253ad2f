// Formulas as a user meets them: each in a cell of a small sheet, evaluated by the host with the
// built add-in loaded, then the host's memory ledger checked.
//
//     support::checkFormulas(sheetCsv, {
//         {"=KRNO_IsOdd(3)", support::boolean(true)},
//         {"=KRNO_CalcBaseWorkingTime(A1:F1)", support::number(8.0 / 24)},
//     });
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/addins/addin_host.h"
#include "host/engine/workbook.h"

namespace support {

inline host::Value number(double n) {
  return host::Value::ofNumber(n);
}
inline host::Value boolean(bool b) {
  return host::Value::ofBoolean(b);
}
inline host::Value text(std::string t) {
  return host::Value::ofText(std::move(t));
}
// An error value by the name the sheet shows ("#N/A"); a name the sheet does not know throws.
host::Value error(std::string_view name);
inline const host::Value valueError = error("#VALUE!");

// The sheet `data` (CSV) with `formula` in one more row, in a column right of anything the data
// holds; a host of its own with the add-in loaded. Its destructor checks that the host holds no
// value for the add-in and saw no breach of its memory rules.
class FormulaSheet {
 public:
  static constexpr std::int32_t formulaColumn = 25;

  FormulaSheet(const std::string& data, const std::string& formula);
  ~FormulaSheet();
  FormulaSheet(const FormulaSheet&) = delete;
  FormulaSheet& operator=(const FormulaSheet&) = delete;

  host::Value value();
  host::AddinHost& addin() { return addin_; }

 private:
  host::Workbook book_;
  host::AddinHost addin_{book_};
};

// Shorthand for one formula's value on its own sheet.
host::Value evaluate(const std::string& data, const std::string& formula);

struct FormulaRow {
  FormulaRow(std::string f, host::Value e) : formula(std::move(f)), expected(std::move(e)) {}
  FormulaRow(std::string f, double n) : formula(std::move(f)), expected(number(n)) {}
  std::string formula;
  host::Value expected;
};

// Each row's formula on its own copy of `data`: numbers must agree within `tolerance` (days; the
// default is far below a millisecond), everything else exactly.
void checkFormulas(const std::string& data, const std::vector<FormulaRow>& rows,
                   double tolerance = 1e-9);

}  // namespace support
