// A sheet as a file reader gives it, from rows of cells as typed, for tests of several sheets:
//
//     host::BookData book;
//     book.sheets.push_back(support::sheetOf("Shifts", {{"08:00", "12:00"}, {"=A1+1"}}));
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/core/typed_entry.h"
#include "host/core/book_data.h"
#include "host/core/value.h"

namespace support {

// Each non-empty cell a formula when it starts with "=", else a constant as typed.
inline host::SheetData sheetOf(std::string name,
                               const std::vector<std::vector<std::string>>& rows) {
  host::SheetData sheet;
  sheet.name = std::move(name);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& text = rows[r][c];
      if (text.empty()) continue;
      host::CellData& cell = sheet.cells.emplace_back();
      cell.row = static_cast<std::int32_t>(r);
      cell.column = static_cast<std::int32_t>(c);
      cell.isFormula = text[0] == '=';
      if (cell.isFormula) {
        cell.formula = text.substr(1);
      } else {
        cell.value = host::typedValue(text);
      }
    }
  }
  return sheet;
}

}  // namespace support
