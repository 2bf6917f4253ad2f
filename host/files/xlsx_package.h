// What the xlsx reader and the in-place writer both find in a package: the workbook part, its
// relationships and its worksheets in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/package_reader.h"

namespace host {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // resolved part name
};

struct XlsxSheet {
  std::string name;
  std::string part;
};

struct XlsxBook {
  std::string workbookPart;
  std::vector<Relationship> relationships;  // the workbook's
  // Worksheets in the workbook's order; chart and dialog sheets, which hold no cells, left out.
  std::vector<XlsxSheet> sheets;
  Iteration iteration;  // as workbook.xml's calcPr asks
  DateSystem dates = DateSystem::From1900;
  std::vector<DefinedName> names;  // sheet-scoped ones by their index in `sheets`
};

// Throws InputError naming the file: no workbook, a sheet without its part, no worksheet, a
// 1904-date book.
XlsxBook xlsxBook(Package& package);

// The spreadsheet's escape of a UTF-16 unit, _xHHHH_, undone in text[from..]: "_x000D_" is a
// carriage return and "_x005F_" the underscore itself, so "_x005F_x000D_" reads "_x000D_". A
// surrogate pair escaped unit by unit is one character; a lone surrogate stays as written.
void decodeEscapes(std::string& text, std::size_t from = 0);

// The part holding a part's relationships, e.g. "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string relationshipsPart(std::string_view part);

// The first relationship whose type ends so ("/styles"), or null.
const Relationship* findByType(const std::vector<Relationship>& relationships,
                               std::string_view suffix);

// Where a sheet's rows and cells are, as they name themselves (r="B12") or follow one another.
class CellPlaces {
 public:
  // At a <row>'s start, with its r attribute or null; false for a number out of range.
  bool startRow(const char* name);
  // At a <c>'s start, with its r attribute or null; false for a name out of range.
  bool startCell(const char* name);
  std::int32_t row() const { return row_; }
  std::int32_t column() const { return column_; }

 private:
  std::int32_t row_ = -1;
  std::int32_t column_ = -1;
};

}  // namespace host
