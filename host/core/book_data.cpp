/*
 * Streams a held book into a receiver in reader order: date system, sheet names, formats, then
 * iteration, tables and names when present, then each sheet's widths and cells.
 */
#include "host/core/book_data.h"

#include <utility>

namespace host {

void BookData::sendTo(BookReceiver& to) && {
  std::vector<std::string> sheetNames;
  for (const SheetData& s : sheets) sheetNames.push_back(s.name);
  to.dateSystem(dates);
  to.sheets(std::move(sheetNames));
  to.formats(std::move(formats));
  if (iteration.count > 0) to.iteration(iteration);
  if (!tables.empty()) to.tables(std::move(tables));
  if (!names.empty()) to.definedNames(std::move(names));
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    SheetData& sheet = sheets[i];
    to.widths(i, std::move(sheet.widths));
    for (CellData& c : sheet.cells) to.cell(i, std::move(c));
    // Frees the moved-from cells' storage at once.
    sheet.cells = {};
  }
}

}  // namespace host
