// A workbook as a file holds it, before and after evaluation: what the file readers give the
// engine and what the engine gives the writers. The formats (xlsx, ods) know only this; the
// engine knows nothing of the formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/serial_date.h"
#include "host/core/value.h"

namespace host {

struct CellData {
  std::int32_t row = 0;  // zero-based, on the sheet (host/core/limits.h)
  std::int32_t column = 0;
  // A constant: `value` is what the cell holds. A formula: `formula` is its text in our language
  // without the "=", sheet names and all (`SUM('Punch log'!$A$1:$F$9,2)`); a reader leaves
  // `value` empty (cached results are never trusted), the engine fills in the computed result.
  bool isFormula = false;
  // A formula that the file held but our language cannot read (`formula` then holds the file's
  // own text, kept for writing back); the cell shows #NAME?.
  bool unreadable = false;
  // An array formula (xlsx t="array", an ods matrix): the block it fills from this cell, down
  // and right (1 x 1 for one cell); 0 x 0 for a plain formula.
  std::int32_t arrayRows = 0;
  std::int32_t arrayColumns = 0;
  // Another cell of an array formula's block: not a formula itself, its value is the array
  // formula's element (a reader hands the result the file stored; the engine computes it anew).
  bool arrayMember = false;
  Value value;
  std::string formula;
  std::uint16_t format = 0;  // index into BookData::formats; 0 is General
};

// A name the book defines (a range, a constant or a formula), for the whole book or one sheet.
struct DefinedName {
  std::string name;
  std::int32_t sheet = -1;  // the sheet of that index it belongs to; -1: the whole book's
  // In our language without the "=" (Shifts!$A$1:$B$9, 0.25, Rate*24), as a formula standing in
  // A1 reads it; or, when `unreadable`, the file's own text.
  std::string formula;
  bool unreadable = false;
};

// A table the book defines over a block of a sheet (xlsx xl/tables/), which structured references
// (Table1[Hours], [@Hours]) name. `area` is the whole block, its sheet among them: the header rows
// first, the totals rows last, the data rows between.
struct Table {
  std::string name;
  Area area;
  std::int32_t headerRows = 1;
  std::int32_t totalsRows = 0;
  std::vector<std::string> columns;  // one name per column of the area, left to right
};

struct ColumnWidth {
  std::int32_t firstColumn = 0;  // zero-based, inclusive
  std::int32_t lastColumn = 0;
  double width = 0;  // in characters of the default font, as xlsx counts them
};

struct SheetData {
  using CellVisitor = std::function<void(const CellData&)>;

  std::string name;
  // Cells present, row by row and, within a row, column by column; no two at one place.
  std::vector<CellData> cells;
  std::vector<ColumnWidth> widths;
  // Its extent, for a writer that lays out every cell (CSV; the others look at `cells`): one past
  // the last row it spans, and the width of its rows: one past the last column it spans within
  // IV, where cells are many (a stray cell beyond lengthens its own row alone, so one at
  // XFD1048576 does not make every row 16,384 fields).
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  // What a pass over the cells reads: where they are and their formats alone (no formula's text
  // or value made for it), their values too, or everything.
  enum class Detail { Places, Values, Everything };
  // Instead of `cells`, for a sheet too large to hold twice: hands each cell in the same order,
  // one at a time, every time it is called.
  std::function<void(const CellVisitor&, Detail)> eachCell = nullptr;

  // Each cell in order, from whichever of the two the sheet has.
  void forEachCell(const CellVisitor& visit, Detail detail = Detail::Everything) const {
    if (eachCell) {
      eachCell(visit, detail);
    } else {
      for (const CellData& c : cells) visit(c);
    }
  }
};

// Iterative calculation, as a book may ask for it: circular references computed again up to
// `count` times in all, until no result moves by more than `change`. Off (count 0) unless asked.
struct Iteration {
  std::int32_t count = 0;
  double change = 0.001;
};

// Where a file reader hands a book as it reads it, so a large one is never held whole: the
// sheets' names and the formats before any cell.
class BookReceiver {
 public:
  virtual ~BookReceiver() = default;
  // The date system the book counts its serial days in, before any cell; unsaid, the 1900 system.
  virtual void dateSystem(DateSystem /*system*/) {}
  // Every sheet's name, in order: a formula may name a sheet that comes after its own.
  virtual void sheets(std::vector<std::string> names) = 0;
  // Number format codes as xlsx writes them; [0] is "General".
  virtual void formats(std::vector<std::string> codes) = 0;
  // A cell of the sheet of that index. A file may hold a sheet's cells in any order; the reader
  // hands no two at one place.
  virtual void cell(std::size_t sheet, CellData&& cell) = 0;
  virtual void widths(std::size_t sheet, std::vector<ColumnWidth> widths) = 0;
  // The sheet spans at least `rows` rows and `columns` columns, empty cells included (a CSV
  // record's empty fields count).
  virtual void extent(std::size_t /*sheet*/, std::size_t /*rows*/, std::size_t /*columns*/) {}
  // About how many rows the sheet will have, so its memory can be taken once; a hint only.
  virtual void expectRows(std::size_t /*sheet*/, std::size_t /*rows*/) {}
  // The book asks for iterative calculation.
  virtual void iteration(const Iteration& /*asked*/) {}
  // The tables the book defines, after the sheets and before the names and cells (a name or a
  // formula may name a table); a format without tables hands none.
  virtual void tables(std::vector<Table> /*tables*/) {}
  // The names the book defines, after the sheets and before their cells.
  virtual void definedNames(std::vector<DefinedName> /*names*/) {}
};

struct BookData {
  std::vector<SheetData> sheets;
  // Number format codes as xlsx writes them ("hh:mm", "[h]:mm", "0.00"); [0] is "General".
  std::vector<std::string> formats{"General"};
  Iteration iteration;
  std::vector<DefinedName> names;
  std::vector<Table> tables;
  DateSystem dates = DateSystem::From1900;

  // Hands the book to a receiver as a reader would, giving up each sheet's cells on the way so a
  // large book is not held twice.
  void sendTo(BookReceiver& to) &&;
};

}  // namespace host
