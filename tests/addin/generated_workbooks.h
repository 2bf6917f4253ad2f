// Small random workbooks for KRNO_Calculate and KRNO_AutoFill (night shifts, joined periods,
// punches near midnight and near window edges, missing and extra punches, odd cells, unsorted
// columns, integer extremes, shifts made for the auto-fill whose periods join within half a second
// or just miss), each formula with what a plain model, written from the functions' description
// alone and sharing no code with the add-in, says it gives. The differential check compares the
// add-in with the model; write_workbooks writes the sheets out for the cross-build check, which
// compares the native and the Windows build with each other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/typed_entry.h"
#include "host/engine/workbook.h"

namespace daymodel {

using host::Value;

// Sheet layout (zero-based columns): punch log from A, shift table H..M with a spare N, auto-fill
// punch rows P..U with a spare V, formulas in X; below the table and the punch rows, the shifts
// made for the auto-fill (H..M) beside their punch rows (P..U).
constexpr int logColumn = 0;
constexpr int tableColumn = 7;
constexpr int fillColumn = 15;
constexpr int formulaColumn = 23;
constexpr int sheetColumns = formulaColumn + 1;

namespace model {

// The cells as the host holds them; outside the grid a cell is empty.
struct Grid {
  std::vector<std::vector<Value>> cells;
  const Value& at(std::int64_t row, std::int64_t column) const {
    static const Value empty;
    if (row < 0 || column < 0 || row >= static_cast<std::int64_t>(cells.size())) return empty;
    const auto& r = cells[static_cast<std::size_t>(row)];
    if (column >= static_cast<std::int64_t>(r.size())) return empty;
    return r[static_cast<std::size_t>(column)];
  }
};

// What a cell shows: a number, #VALUE!, or the content of another cell (a returned reference).
struct Result {
  enum class Kind { Number, ValueError, CellOf };
  Kind kind = Kind::ValueError;
  double number = 0;
  std::int64_t row = 0;
  std::int64_t column = 0;
};

}  // namespace model

struct Workbook {
  std::vector<std::vector<std::string>> fields;  // [row][column]
  std::vector<std::string> formulas;             // one per row, in the formula column
  std::vector<model::Result> expected;
  std::size_t filledCells = 0;  // auto-fill cells whose number the fill put there

  std::string& field(int row, int column) {
    if (fields.size() <= static_cast<std::size_t>(row))
      fields.resize(static_cast<std::size_t>(row) + 1, std::vector<std::string>(sheetColumns));
    return fields[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }

  std::string csv() const {
    std::string out;
    for (std::size_t r = 0; r < std::max(fields.size(), formulas.size()); ++r) {
      for (int c = 0; c < formulaColumn; ++c) {
        if (r < fields.size()) out += fields[r][static_cast<std::size_t>(c)];
        out += ',';
      }
      if (r < formulas.size()) out += "\"" + formulas[r] + "\"";
      out += '\n';
    }
    return out;
  }

  model::Grid grid() const {
    model::Grid g;
    for (const auto& row : fields) {
      g.cells.emplace_back();
      for (const auto& f : row) g.cells.back().push_back(host::typedValue(f));
    }
    return g;
  }
};

// The workbook of one seed: the same seed gives the same workbook on every platform.
Workbook generate(std::uint32_t seed);

}  // namespace daymodel
