// The xlsx and ods readers: books written by openpyxl and LibreOffice, packages made here to show
// one behaviour each, and damaged or hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "host/core/typed_entry.h"
#include "host/cli/books.h"
#include "host/files/book_files.h"
#include "host/formula/formula.h"
#include "host/engine/workbook.h"
#include "tests/host/files/zip_parts.h"

namespace {

using host::BookData;
using host::CellData;
using host::InputError;
using host::Value;

const std::string kBooks = TALLYHAND_TEST_BOOKS;

// "B2 =A2+1 hh:mm": the cell's name, what it holds, its format unless General.
std::string describe(const CellData& c, const BookData& book) {
  // Builds one line per cell as the cell's name, a space, "~" when the cell belongs to an array
  // block, then either the formula (after "=" or "?") or the value, then the format unless it is
  // index 0. For example, a text cell B1 holding "rich text" with format "h:mm" prints as "B1
  // 'rich text h:mm". The expectations below compare against this exact layout.
  std::string out = host::cellName(c.row, c.column) + " ";
  // An array formula with its block's size; a cell of the block marked ~.
  if (c.arrayMember) out += "~";
  if (c.isFormula) {
    // An unreadable formula is kept as its raw text behind "?" rather than "=". This lets an
    // expectation such as "G5 ?SUM(" tell kept-but-unparsed text apart from a formula the reader
    // took.
    out += (c.unreadable ? "?" : "=") + c.formula;
    // The block size appears only when either dimension is positive, so plain formulas print no
    // braces. A one-cell array formula still prints {1x1}.
    if (c.arrayRows > 0 || c.arrayColumns > 0)
      out += " {" + std::to_string(c.arrayRows) + "x" + std::to_string(c.arrayColumns) + "}";
  } else {
    // Text gets a leading apostrophe so that the text "8" and the number 8 print differently.
    // Empty and any other kind print "?kind", which no expectation contains.
    switch (c.value.kind()) {
      case Value::Kind::Number: out += host::formatNumber(c.value.number()); break;
      case Value::Kind::Text: out += "'" + c.value.text(); break;
      case Value::Kind::Boolean: out += c.value.boolean() ? "TRUE" : "FALSE"; break;
      case Value::Kind::Error:
        // An error prints as the integer of its enum value, so expectations like "#7" and "#42"
        // follow that enum's numbering and not the error's spelling in the file.
        out += "#" + std::to_string(static_cast<int>(c.value.error()));
        break;
      default: out += "?kind"; break;
    }
  }
  // Format index 0 counts as General and is left out. Any other index is looked up with at(),
  // which throws std::out_of_range if a cell names a format past the book's list.
  if (c.format != 0) out += " " + book.formats.at(c.format);
  return out;
}

// Cells print in the order of the sheet's cells vector. The expectations therefore also pin down
// the order the reader hands cells over in, which is row by row even when the file lists them
// otherwise.
std::vector<std::string> describe(const BookData& book, std::size_t sheet) {
  std::vector<std::string> out;
  for (const auto& c : book.sheets.at(sheet).cells) out.push_back(describe(c, book));
  return out;
}

// The process id in the name keeps concurrent test processes apart. Within one process a repeated
// name such as "refused.xlsx" is overwritten by each case that writes it.
std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("book_files_test_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Reads the whole file as raw bytes, so that the damaged-package cases can edit single bytes and
// write the result back.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any reader opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

using files_test::Entries;

// A zip of the given parts; `stored` leaves them uncompressed, `password` encrypts them.
std::string writeZip(const std::string& name, const Entries& entries, bool stored = false,
                     const char* password = nullptr) {
  // The package goes to a per-process temporary path that the caller then hands to a reader.
  std::string path = tempPath(name);
  files_test::writeZipAt(path, entries, stored, password);
  return path;
}

// The InputError's message, or "no error".
template <class F>
std::string errorOf(F&& read) {
  // Only InputError is caught, so any other exception escapes and fails the test. The "no error"
  // result is also what numbersOf checks for success.
  try {
    read();
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

// ---- books written by real programs ----

struct RealBook {
  // The sample file's name under kBooks.
  const char* file;
  // Chooses readOds over readXlsx for this file.
  bool ods;
  const char* a3;  // the truth value LibreOffice turns into a formula
  // C3 differs between the writers only in whether the "0.00" format survives.
  const char* c3;
};

class RealBooks : public testing::TestWithParam<RealBook> {};

// The same three-sheet book saved by different writers must read to the same sheets, cells and
// formats, apart from the A3 and C3 strings each case supplies.
TEST_P(RealBooks, ReadCompletelyAndAlike) {
  const auto& p = GetParam();
  std::string path = kBooks + "/" + p.file;
  BookData book = p.ods ? host::readOds(path) : host::readXlsx(path);
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, "Timesheet");
  EXPECT_EQ(book.sheets[1].name, "Punch log");
  EXPECT_EQ(book.sheets[2].name, "Bob's shifts");
  // A sheet name holding a space or an apostrophe must come out quoted, with its apostrophe
  // doubled, as in 'Bob''s shifts'.
  EXPECT_EQ(describe(book, 0),
            (std::vector<std::string>{"A1 'Name", "B1 'Hours", "A2 'Ann",
                                      "B2 ='Punch log'!B2-'Punch log'!A2 [h]:mm",
                                      "C2 =SUM('Bob''s shifts'!A1:A2)*2", p.a3, "B3 2.5 0.00",
                                      p.c3}));
  EXPECT_EQ(describe(book, 1), (std::vector<std::string>{"A1 'In", "B1 'Out", "A2 0.375 hh:mm",
                                                         "B2 0.71875 hh:mm"}));
  EXPECT_EQ(describe(book, 2), (std::vector<std::string>{"A1 8", "A2 0.5 0%"}));
  // Column A's width must arrive as one range covering just column 0, at 20 characters.
  ASSERT_FALSE(book.sheets[0].widths.empty());
  const auto& a = book.sheets[0].widths.front();
  EXPECT_EQ(a.firstColumn, 0);
  EXPECT_EQ(a.lastColumn, 0);
  EXPECT_NEAR(a.width, 20, 0.01);
  EXPECT_EQ(book.formats.front(), "General");
}

// One run of the test per writer; the a3 strings show the same TRUE stored as a constant, as
// =TRUE() and as =TRUE.
INSTANTIATE_TEST_SUITE_P(
    Writers, RealBooks,
    testing::Values(RealBook{"openpyxl.xlsx", false, "A3 TRUE", "C3 =IF(A3,B3,0)"},
                    RealBook{"libreoffice.xlsx", false, "A3 =TRUE()", "C3 =IF(A3,B3,0) 0.00"},
                    RealBook{"libreoffice.ods", true, "A3 =TRUE", "C3 =IF(A3,B3,0)"}));

// ---- xlsx, part by part ----

const char* kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/s1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/s2.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="../xl/strings.xml"/>
</Relationships>)";

// Every sheet built here declares the largest possible dimension. The tests still expect only the
// cells given, so what the readers hand over does not follow this tag.
const char* kSheetStart =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<dimension ref="A1:XFD1048576"/>
<sheetData>
)";

// A minimal package in which each field is the text of one part, so a test changes a single field
// and leaves the rest valid. The relationships reach s1 by a relative target, s2 by an absolute
// one and the strings by a "../" path, so every read also resolves all three forms. In the cell
// formats, index 1 takes built-in format 20 and index 2 takes custom format 164, "[h]:mm". The
// format in cellStyleXfs never shows on any expected cell.
struct Xlsx {
  std::string workbookPr = "";
  std::string sheets =
      R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/>)";
  std::string definedNames = "";
  std::string sheet1 = std::string(kSheetStart) + "</sheetData></worksheet>";
  std::string sheet2 = std::string(kSheetStart) + "</sheetData></worksheet>";
  // Shared string 0 is "plain" and string 1 is built from two rich runs plus a phonetic run. Only
  // the runs count, so string 1 reads as "rich text".
  std::string strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>plain</t></si>
<si><r><t>rich </t></r><r><rPr><b/></rPr><t xml:space="preserve">text</t></r><rPh sb="0" eb="1"><t>PHON</t></rPh></si>
</sst>)";

  std::string styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="[h]:mm"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="2"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="20"/><xf numFmtId="164"/></cellXfs>
</styleSheet>)";

  // The order of entries matters: the defined-names test edits entries[2] as the workbook's
  // relationships part.
  Entries entries() const {
    return {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             workbookPr + "<sheets>" + sheets + "</sheets>" + definedNames + "</workbook>"},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/styles.xml", styles},
        {"xl/strings.xml", strings},
        {"xl/worksheets/s1.xml", sheet1},
        {"xl/worksheets/s2.xml", sheet2},
    };
  }
  std::string write(const std::string& name) const { return writeZip(name, entries()); }
};

// Wraps rows in the common sheet start. Line counts in XML error messages therefore include that
// start's three lines.
std::string sheetWith(const std::string& rows) {
  return std::string(kSheetStart) + rows + "</sheetData></worksheet>";
}

// A book's names and the sheet each belongs to, as an engine's formulas read them.
std::vector<std::string> namesOf(const BookData& book) {
  // Prints each name as name@sheet followed by "=" or "?" and the formula. Sheet -1 marks a name
  // that belongs to the whole book.
  std::vector<std::string> out;
  for (const auto& n : book.names)
    out.push_back(n.name + "@" + std::to_string(n.sheet) + (n.unreadable ? " ?" : " =") + n.formula);
  return out;
}

// localSheetId counts every sheet in the workbook's list, chart sheets included. "Hours" with
// index 2 therefore belongs to Other, which is worksheet 1. "OnChart" on the chart sheet and
// "Nowhere" with an index past the list are not handed over. Entities in a name's text are
// decoded.
TEST(XlsxReader, HandsOverDefinedNames) {
  Xlsx x;
  // The chart sheet between the two counts in localSheetId.
  x.sheets = R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Chart" sheetId="3" r:id="rId5"/><sheet name="Other" sheetId="2" r:id="rId2"/>)";
  x.definedNames = R"(<definedNames>
<definedName name="Rate">0.25</definedName>
<definedName name="Hours" localSheetId="2">Data!$A$1:$A$9</definedName>
<definedName name="Label">"a&amp;b"&amp;Rate</definedName>
<definedName name="_xlnm.Print_Area" localSheetId="0">Data!$A$1:$B$2</definedName>
<definedName name="OnChart" localSheetId="1">Data!$A$1</definedName>
<definedName name="Nowhere" localSheetId="7">1</definedName>
</definedNames>)";
  Entries entries = x.entries();
  // Adds a chartsheet relationship whose target part is never written. The read still succeeds, so
  // the reader does not need that part.
  entries[2].second.insert(entries[2].second.find("</Relationships>"),
                           R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="charts/c1.xml"/>)");
  const BookData book = host::readXlsx(writeZip("names.xlsx", entries));
  EXPECT_EQ(namesOf(book), (std::vector<std::string>{"Rate@-1 =0.25", "Hours@1 =Data!$A$1:$A$9",
                                                     "Label@-1 =\"a&b\"&Rate",
                                                     "_xlnm.Print_Area@0 =Data!$A$1:$B$2"}));
}

// Each sheet's tables, through its relationships (relative targets), by the name formulas use;
// a table part the reader cannot take is refused, naming it.
TEST(XlsxReader, HandsOverTables) {
  // Builds the default package with a table part attached to s2 through s2's own relationships.
  // The caller supplies the rest of the table element's attributes and children.
  const auto book = [](const std::string& table) {
    Entries entries = Xlsx().entries();
    entries.push_back({"xl/worksheets/_rels/s2.xml.rels",
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/t1.xml"/></Relationships>)"});
    entries.push_back({"xl/tables/t1.xml", R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Table1" )" + table});
    return writeZip("tables.xlsx", entries);
  };
  // No headerRowCount gives one header row, and totalsRowCount="1" gives one totals row. Column
  // names get both _x000a_ and &amp; undone, so they match the names formulas use.
  const BookData read = host::readXlsx(book(R"(displayName="Shifts" ref="B2:C9" totalsRowCount="1"><tableColumns count="2"><tableColumn id="1" name="Hours_x000a_worked"/><tableColumn id="2" name="A &amp; B"/></tableColumns></table>)"));
  ASSERT_EQ(read.tables.size(), 1u);
  const host::Table& t = read.tables[0];
  EXPECT_EQ(t.name, "Shifts");
  EXPECT_EQ(t.area, (host::Area{1, 8, 1, 2, 1}));
  EXPECT_EQ(std::make_pair(t.headerRows, t.totalsRows), std::make_pair(1, 1));
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Hours\nworked", "A & B"}));
  // A table reference of a single cell and a two-row header are both refused, and the message must
  // name the table part.
  for (const char* bad : {R"(ref="B2"></table>)", R"(ref="B2:C9" headerRowCount="2"></table>)"}) {
    const std::string message = errorOf([&] { host::readXlsx(book(bad)); });
    EXPECT_NE(message.find("table xl/tables/t1.xml"), std::string::npos) << message;
  }
}

// A1 through J1 cover every cell type, including H1, which has no reference and follows G1. I1
// (styled, no value), J1 (an empty <v>) and the far styled cells IW65536 and A70000 produce no
// cells. B2's shared formula shifts to B3 and B4. F4 names a shared index with no master and
// becomes unreadable with empty text. G4's master text cannot be parsed, so G5 keeps that text but
// is marked unreadable. E4's data table is unreadable, and D5 becomes a member of D4's array
// block.
TEST(XlsxReader, ReadsEveryKindOfCell) {
  Xlsx x;
  x.sheet1 = std::string(kSheetStart) + R"(<row r="1">
<c r="A1" t="s"><v>0</v></c><c r="B1" s="1" t="s"><v>1</v></c>
<c r="C1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c>
<c r="D1" t="str"><v>str</v></c><c r="E1" t="b"><v>1</v></c><c r="F1" t="e"><v>#DIV/0!</v></c>
<c r="G1" s="2"><v>1.5E3</v></c><c><v>7</v></c><c r="I1" s="1"/><c r="J1"><v></v></c>
</row>
<row r="2"><c r="A2"><f>SUM(A1:B1)</f><v>99</v></c>
<c r="B2"><f t="shared" ref="B2:B4" si="0">A2+$A$1+Other!B2</f><v>5</v></c></row>
<row r="3"><c r="B3"><f t="shared" si="0"/><v>6</v></c></row>
<row><c r="B4"><f t="shared" si="0"/></c><c r="C4"><f t="array" ref="C4">SUM(A1:A2*2)</f></c>
<c r="D4"><f t="array" ref="D4:D5">X</f></c><c r="E4"><f t="dataTable" ref="E4:E5" dt2D="0" r1="A1"/></c>
<c r="F4"><f t="shared" si="7"/></c><c r="G4"><f t="shared" ref="G4:G5" si="1">SUM(</f></c></row>
<row r="5"><c r="D5"><v>3</v></c><c r="G5"><f t="shared" si="1"/></c></row>
<row r="65536"><c r="IW65536" s="1"/></row><row r="70000"><c r="A70000" s="2"/></row>
</sheetData>
<cols><col min="2" max="3" width="12.5"/><col min="200" max="16384" width="3"/><col min="300" max="400" width="9"/></cols>
</worksheet>)";
  // Another prefix for the same namespace, and cells out of order.
  x.sheet2 =
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>
<x:row r="2"><x:c r="A2"><x:v>3</x:v></x:c></x:row><x:row r="1"><x:c r="B1"><x:v>2</x:v></x:c><x:c r="A1"><x:v>1</x:v></x:c></x:row>
</x:sheetData></x:worksheet>)";
  BookData book = host::readXlsx(x.write("kinds.xlsx"));
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].name, "Data");
  EXPECT_EQ(describe(book, 0),
            (std::vector<std::string>{"A1 'plain", "B1 'rich text h:mm", "C1 'inline", "D1 'str",
                                      "E1 TRUE", "F1 #7", "G1 1500 [h]:mm", "H1 7",
                                      "A2 =SUM(A1:B1)", "B2 =A2+$A$1+Other!B2",
                                      "B3 =A3+$A$1+Other!B3", "B4 =A4+$A$1+Other!B4",
                                      "C4 =SUM(A1:A2*2) {1x1}", "D4 =X {2x1}", "E4 ?", "F4 ?",
                                      "G4 =SUM(", "D5 ~3", "G5 ?SUM("}));
  // A cached <v> on a formula cell is dropped; the formula's value stays Empty whatever the file
  // stored.
  for (const auto& c : book.sheets[0].cells)
    if (c.isFormula) {
      EXPECT_EQ(c.value.kind(), Value::Kind::Empty) << describe(c, book);
    }
  // <col> min and max are 1-based, so min=2 max=3 becomes columns 1 to 2. The overlapping 300–400
  // range is kept as its own entry.
  const auto& w = book.sheets[0].widths;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(std::make_tuple(w[0].firstColumn, w[0].lastColumn, w[0].width),
            std::make_tuple(1, 2, 12.5));
  EXPECT_EQ(std::make_tuple(w[1].firstColumn, w[1].lastColumn, w[1].width),
            std::make_tuple(199, 16383, 3.0));
  EXPECT_EQ(std::make_tuple(w[2].firstColumn, w[2].lastColumn, w[2].width),
            std::make_tuple(299, 399, 9.0));
  EXPECT_EQ(book.sheets[1].name, "Other");
  EXPECT_EQ(describe(book, 1), (std::vector<std::string>{"A1 1", "B1 2", "A2 3"}));
}

TEST(XlsxReader, RefusesWhatItCannotTakeNamingWhere) {
  // Each case replaces one part of the default package through a pointer to an Xlsx member and
  // lists substrings the message must hold.
  struct Case {
    const char* what;
    std::string Xlsx::*field;
    std::string text;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {"beyond column XFD", &Xlsx::sheet1,
       sheetWith(R"(<row r="1"><c r="XFD1"><v>1</v></c><c><v>1</v></c></row>)"),
       {"sheet 'Data'", "XFE1", "beyond XFD1048576"}},
      {"beyond row 1048576", &Xlsx::sheet1,
       sheetWith(R"(<row r="1048576"/><row><c t="inlineStr"><is><t>x</t></is></c></row>)"),
       {"A1048577", "beyond XFD1048576"}},
      {"no sheet", &Xlsx::sheets, "", {"no sheet"}},
      {"a sheet part missing", &Xlsx::sheets, R"(<sheet name="Gone" sheetId="1" r:id="rId9"/>)",
       {"sheet 'Gone'", "missing"}},
      {"malformed XML", &Xlsx::sheet1, sheetWith("<row r=\"1\">\n<c r=\"A1\"><v>1</v></row>"),
       {"part xl/worksheets/s1.xml, line 5", "malformed XML"}},
      {"a shared string out of range", &Xlsx::sheet1,
       sheetWith(R"(<row r="1"><c r="A1" t="s"><v>2</v></c></row>)"), {"A1", "no shared string"}},
      {"not a number", &Xlsx::sheet1, sheetWith(R"(<row r="1"><c r="B1"><v>1,5</v></c></row>)"),
       {"B1", "not a number"}},
      {"not a finite number", &Xlsx::sheet1, sheetWith(R"(<row r="1"><c r="C1"><v>nan</v></c></row>)"),
       {"C1", "not a number"}},
      {"a cell twice", &Xlsx::sheet1,
       sheetWith(R"(<row r="1"><c r="B1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"),
       {"B1 twice"}},
      {"a far cell twice", &Xlsx::sheet1,
       sheetWith(R"(<row r="70000"><c r="IW70000"><v>1</v></c><c r="IW70000"><v>2</v></c></row>)"),
       {"IW70000 twice"}},
      {"entity declarations", &Xlsx::strings,
       R"(<!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa">]><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&a;</t></si></sst>)",
       {"xl/strings.xml", "document type"}},
  };
  for (const auto& c : cases) {
    Xlsx x;
    // Assigns through the member pointer, so only that one part of the package differs from the
    // default.
    x.*c.field = c.text;
    std::string path = x.write("refused.xlsx");
    std::string message = errorOf([&] { host::readXlsx(path); });
    // Every refusal must name the file's path as well as the place inside it.
    EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
    for (const char* e : c.expected)
      EXPECT_NE(message.find(e), std::string::npos) << c.what << ": " << message;
  }
}

// A large book goes cell by cell into the workbook, never whole: cells out of order, unreadable
// formulas among them, must give the very book that reading it whole gives.
TEST(XlsxReader, HandedCellByCellMakesTheSameBook) {
  // Within each row the cells are out of order, and C1 (a data table) and A3 ("SUM(") are
  // unreadable. Trace of the expected values: A1 is 4; A2=A1+1 gives 5; D2 is shared string 0,
  // "plain"; Other!A1=Data!A2+1 gives 6; B3=Other!A1*2 gives 12; the unreadable cells show #NAME?.
  Xlsx x;
  x.sheet1 = sheetWith(R"(<row r="3"><c r="B3"><f>Other!A1*2</f></c><c r="A3"><f>SUM(</f></c></row>
<row r="1"><c r="C1"><f t="dataTable" ref="C1" dt2D="0" r1="A1"/></c><c r="A1"><v>4</v></c></row>
<row r="2"><c r="D2" t="s"><v>0</v></c><c r="A2"><f>A1+1</f></c></row>)");
  x.sheet2 = sheetWith(R"(<row r="1"><c r="A1"><f>Data!A2+1</f></c></row>)");
  const std::string path = x.write("streamed.xlsx");
  host::Workbook whole = host::Workbook::fromData(host::readXlsx(path), path);
  host::Workbook streamed =
      host::Workbook::fromReader(path, [&](host::BookReceiver& to) { host::readXlsx(path, to); });
  // Both sheets must match the whole-book read, the cross-sheet formulas included.
  for (std::int32_t s = 0; s < 2; ++s) EXPECT_EQ(host::sheetCsv(streamed, s), host::sheetCsv(whole, s)) << s;
  EXPECT_EQ(host::sheetCsv(streamed, 0), "4,,#NAME?,\n5,,,plain\n#NAME?,12,,\n");
  EXPECT_EQ(streamed.problems(), whole.problems());
  // Problems come in sheet order, row by row, so C1 from row 1 precedes A3 even though row 3
  // appears first in the file.
  ASSERT_EQ(streamed.problems().size(), 2u);
  EXPECT_EQ(streamed.problems()[0].rfind("Data!C1:", 0), 0u) << streamed.problems()[0];
  EXPECT_EQ(streamed.problems()[1].rfind("Data!A3:", 0), 0u) << streamed.problems()[1];
}

// The first sheet of a book whose first sheet holds `rows`.
std::vector<std::string> readRows(const std::string& rows) {
  Xlsx x;
  x.sheet1 = sheetWith(rows);
  return describe(host::readXlsx(x.write("rows.xlsx")), 0);
}

// The message of reading a book whose first sheet holds `rows`.
std::string refusalOf(const std::string& rows) {
  Xlsx x;
  x.sheet1 = sheetWith(rows);
  const std::string path = x.write("refused.xlsx");
  return errorOf([&] { host::readXlsx(path); });
}

// The spreadsheet's escape of a UTF-16 unit, as other writers store it, undone wherever a file
// holds text: shared strings, rich runs, inline strings, str cells, sheet names, format codes.
TEST(XlsxReader, UndoesTheEscapeOfEveryTextItReads) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a_x000D_b", "a\rb"},
      {"_x005F_x000D_", "_x000D_"},
      {"_x000d__x0009_", "\r\t"},
      {"_x0041__x00e9__x20AC_", "A\xC3\xA9\xE2\x82\xAC"},
      {"_x0001__xFFFF_", "\x01\xEF\xBF\xBF"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD83D_ _xDE00_", "_xD83D_ _xDE00_"},
      {"_x005F__x005F_x", "__x"},
      {"__x0041__", "_A_"},
      {"_x41_ _x0041 x0041_ _x00G1_ _X0041_ _x+041_", "_x41_ _x0041 x0041_ _x00G1_ _X0041_ _x+041_"},
  };
  for (const auto& [stored, text] : cases) {
    SCOPED_TRACE(stored);
    Xlsx x;
    // The escaped text becomes the only sheet's name, which replaces the two-sheet list.
    x.sheets = R"(<sheet name=")" + stored + R"(" sheetId="1" r:id="rId1"/>)";
    x.strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" +
                stored + "</t></si><si><r><t>" + stored + "</t></r><r><t>" + stored +
                "</t></r></si></sst>";
    // Replaces the six characters of the custom "[h]:mm" code, so F1 (style 2) carries the escaped
    // text as its format.
    x.styles.replace(x.styles.find("[h]:mm"), 6, stored);
    const std::string run = "<r><t>" + stored + "</t></r>";
    // Shared string 0 holds the text once and shared string 1 holds it in two runs.
    x.sheet1 = sheetWith(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                         R"(<c r="C1" t="inlineStr"><is><t>)" + stored + "</t></is></c>" +
                         R"(<c r="D1" t="inlineStr"><is>)" + run + run + "</is></c>" +
                         R"(<c r="E1" t="str"><v>)" + stored + R"(</v></c><c r="F1" s="2"><v>1</v></c></row>)");
    const BookData book = host::readXlsx(x.write("escapes.xlsx"));
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, text);
    const auto& cells = book.sheets[0].cells;
    ASSERT_EQ(cells.size(), 6u);
    // The expected cells in order are A1 once, B1 twice (two runs), C1 once, D1 twice (two inline
    // runs) and E1 once; cells[5] is F1's number.
    const std::vector<std::string> texts = {text, text + text, text, text + text, text};
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(cells[i].value.text(), texts[i]) << describe(cells[i], book);
    EXPECT_EQ(book.formats.at(cells[5].format), text);
  }
}

// Exactly at the last row and column the host holds, and one past, by name and by position.
TEST(XlsxReader, TakesTheLastRowAndColumnAndRefusesOnePast) {
  // Each place's cell reference and the zero-based row and column it must land on.
  struct Place {
    const char* name;
    std::int32_t row, column;
  };
  // The cases sit on both sides of the 26-column and 256-column edges and the 65536-row edge, and
  // at the sheet's last cell. For example, AA1 is column 26, IW1 is column 256 and XFD1048576 is
  // (1048575, 16383).
  for (const Place& p : std::vector<Place>{{"A1", 0, 0}, {"Z1", 0, 25}, {"AA1", 0, 26},
                                           {"AZ9", 8, 51}, {"BA9", 8, 52}, {"IU2", 1, 254},
                                           {"IV2", 1, 255}, {"A65535", 65534, 0},
                                           {"B65536", 65535, 1}, {"IV65536", 65535, 255},
                                           {"IW1", 0, 256}, {"A65537", 65536, 0},
                                           {"XFD1048576", 1048575, 16383}}) {
    Xlsx x;
    x.sheet1 = sheetWith(std::string(R"(<row><c r=")") + p.name + R"("><v>7</v></c></row>)");
    const BookData book = host::readXlsx(x.write("edge.xlsx"));
    ASSERT_EQ(book.sheets[0].cells.size(), 1u) << p.name;
    const CellData& c = book.sheets[0].cells[0];
    EXPECT_EQ(std::make_pair(c.row, c.column), std::make_pair(p.row, p.column)) << p.name;
  }
  // A bad reference or row number is refused as written. A cell carried past the edge by position
  // is refused under its computed name, here XFE9.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"(<row><c r="XFE1"><v>1</v></c></row>)", R"(a cell named "XFE1")"},
      {R"(<row><c r="A1048577"><v>1</v></c></row>)", R"(a cell named "A1048577")"},
      {R"(<row><c r="A0"><v>1</v></c></row>)", R"(a cell named "A0")"},
      {R"(<row r="1048577"><c><v>1</v></c></row>)", R"(a row numbered "1048577")"},
      {R"(<row r="9"><c r="XFD9"><v>1</v></c><c><v>1</v></c></row>)", "cell XFE9 lies beyond XFD1048576"},
  };
  for (const auto& [rows, expected] : refused) {
    const std::string message = refusalOf(rows);
    EXPECT_NE(message.find("sheet 'Data': " + expected), std::string::npos) << rows << ": " << message;
  }
  Xlsx x;
  // Closes sheetData early so that <cols> lands between two sheetData elements. The 16385th
  // column's width is dropped without a refusal, so only one range remains.
  x.sheet1 = sheetWith("</sheetData><cols><col min=\"16384\" max=\"16384\" width=\"5\"/>"
                       "<col min=\"16385\" max=\"16385\" width=\"6\"/></cols><sheetData>");
  const auto widths = host::readXlsx(x.write("widths.xlsx")).sheets[0].widths;
  ASSERT_EQ(widths.size(), 1u);
  EXPECT_EQ(std::make_tuple(widths[0].firstColumn, widths[0].lastColumn, widths[0].width),
            std::make_tuple(16383, 16383, 5.0));
}

// A row or cell may leave out its place: it follows the one before.
TEST(XlsxReader, RowsAndCellsWithoutTheirPlaceFollowTheOneBefore) {
  // Cases: a cell without a reference follows the previous cell in its row. A row without a number
  // follows the previous row and restarts at column A. An empty <row/> or <c/> still takes its
  // place, which is why 3 lands on B3. Unaddressed cells within a shared formula's area shift it
  // too: C2 follows A2 and B2 and reads =B2.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>",
       {"A1 1", "B1 2", "A2 3"}},
      {R"(<row r="4"><c r="C4"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>)",
       {"C4 1", "D4 2", "A5 3"}},
      {R"(<row><c s="1"/><c><v>2</v></c><c r="E1"/><c t="inlineStr"><is><t>x</t></is></c></row>)",
       {"B1 2", "F1 'x"}},
      {R"(<row><c><v>1</v></c></row><row/><row spans="1:2"><c/><c><v>3</v></c></row>)",
       {"A1 1", "B3 3"}},
      {R"(<row><c r="B1"><v>1</v></c><c><v>2</v></c></row><row r="7"><c><v>3</v></c></row>)",
       {"B1 1", "C1 2", "A7 3"}},
      {R"(<row><c><f>1+1</f></c><c><f t="shared" ref="B1:C2" si="0">A1</f></c><c><f t="shared" si="0"/></c></row><row><c/><c/><c><f t="shared" si="0"/></c></row>)",
       {"A1 =1+1", "B1 =A1", "C1 =B1", "C2 =B2"}},
      {R"(<row r="65535"/><row><c><v>1</v></c></row>)", {"A65536 1"}},
  };
  for (const auto& [rows, expected] : cases) EXPECT_EQ(readRows(rows), expected) << rows;
  // By position past the add-in interface's last column, and past the sheet's.
  std::string row = "<row>";
  // 257 unaddressed cells run from A1 to IW1, the first column past 256, and must all be read.
  for (int i = 0; i < 257; ++i) row += "<c><v>" + std::to_string(i) + "</v></c>";
  const auto cells = readRows(row + "</row>");
  ASSERT_EQ(cells.size(), 257u);
  EXPECT_EQ(cells.back(), "IW1 256");
  EXPECT_NE(refusalOf(R"(<row><c r="XFD1"><v>1</v></c><c><v>2</v></c></row>)").find("cell XFE1 lies beyond"),
            std::string::npos);
}

// A shared formula moves from its first cell, wherever that stands; absolute parts stay.
TEST(XlsxReader, SharedFormulasMoveFromAFirstCellOffTheDiagonal) {
  // A shared formula moves by the offset from its first cell. For example, E5 lies 2 columns and 3
  // rows from C2, so A1 becomes C4 and $A1 becomes $A4, while $A$1 and A$1's row stay put. XFD1
  // lies one column right of XFC1, so XFD1 would move past the last column and becomes #REF!,
  // while A2 becomes B2. E5 names index 0, not B5's index, so it follows C2.
  const auto cells = readRows(
      R"(<row r="1"><c r="XFC1"><f t="shared" ref="XFC1:XFD1" si="2">XFD1+A2</f></c><c r="XFD1"><f t="shared" si="2"/></c></row>
<row r="2"><c r="C2"><f t="shared" ref="C2:E5" si="0">A1+$A$1+A$1+$A1+SUM(B1:B2)+Other!A1</f></c><c r="D2"><f t="shared" si="0"/></c></row>
<row r="4"><c r="C4"><f t="shared" si="0"/></c></row>
<row r="5"><c r="B5"><f t="shared" ref="B5:D7" si="1">A1*$B4+C$1+SUM(Other!$A2:B$3)</f></c><c r="E5"><f t="shared" si="0"/></c></row>
<row r="6"><c r="D6"><f t="shared" si="1"/></c></row>
<row r="7"><c r="B7"><f t="shared" si="1"/></c><c r="C7"><f t="shared" si="1"/></c></row>)");
  EXPECT_EQ(cells, (std::vector<std::string>{
                       "XFC1 =XFD1+A2",
                       "XFD1 =#REF!+B2",
                       "C2 =A1+$A$1+A$1+$A1+SUM(B1:B2)+Other!A1",
                       "D2 =B1+$A$1+B$1+$A1+SUM(C1:C2)+Other!B1",
                       "C4 =A3+$A$1+A$1+$A3+SUM(B3:B4)+Other!A3",
                       "B5 =A1*$B4+C$1+SUM(Other!$A2:B$3)",
                       "E5 =C4+$A$1+C$1+$A4+SUM(D4:D5)+Other!C4",
                       "D6 =C2*$B5+E$1+SUM(Other!$A3:D$3)",
                       "B7 =A3*$B6+C$1+SUM(Other!$A4:B$3)",
                       "C7 =B3*$B6+D$1+SUM(Other!$A4:C$3)",
                   }));
}

// An array formula's block: its other cells hold the results it last gave, not constants, and
// are handed as the block's; the formula carries the block's size (one cell: 1 x 1). A block
// that is malformed or does not start at its formula's cell leaves the formula unread.
TEST(XlsxReader, AnArrayFormulasOtherCellsAreItsOwn) {
  // The values show which cells the reader ties to a block. B1 and C1 fall in A1:C1, and A3 falls
  // in A2:A3. C3 and B4 fall in B3:C4, whose C4 is empty and so gives no cell. D1, B2 and A4 lie
  // outside every block and stay constants. E1's reference "E1:Q" is malformed and F1's block
  // starts at A1, so both become unreadable. The formulas at D4 and A5 each cover one cell and get
  // a size of 1x1.
  const BookData book = [] {
    Xlsx x;
    x.sheet1 = sheetWith(
        R"(<row r="1"><c r="A1"><f t="array" ref="A1:C1">A3:C3*2</f><v>1</v></c><c r="B1"><v>2</v></c><c r="C1" t="str"><v>x</v></c><c r="D1"><v>4</v></c><c r="E1"><f t="array" ref="E1:Q">1</f></c><c r="F1"><f t="array" ref="A1:F1">1</f></c></row>
<row r="2"><c r="A2"><f t="array" ref="A2:A3">B3:B4</f><v>1</v></c><c r="B2" t="b"><v>1</v></c></row>
<row r="3"><c r="A3" t="e"><v>#N/A</v></c><c r="B3"><f t="array" ref="B3:C4">D1:E2</f><v>5</v></c><c r="C3"><v>6</v></c></row>
<row r="4"><c r="A4"><v>9</v></c><c r="B4" t="b"><v>0</v></c><c r="C4"/><c r="D4"><f t="array" ref="D4">SUM(A1:A2*2)</f><v>3</v></c></row>
<row r="5"><c r="A5"><f t="array" ref="A5:A5">SUM(A1)</f></c><c r="B5" t="s"><v>0</v></c></row>)");
    return host::readXlsx(x.write("arrays.xlsx"));
  }();
  EXPECT_EQ(describe(book, 0),
            (std::vector<std::string>{"A1 =A3:C3*2 {1x3}", "B1 ~2", "C1 ~'x", "D1 4",
                                      "E1 ?1", "F1 ?1",
                                      "A2 =B3:B4 {2x1}", "B2 TRUE", "A3 ~#42", "B3 =D1:E2 {2x2}",
                                      "C3 ~6", "A4 9", "B4 ~FALSE", "D4 =SUM(A1:A2*2) {1x1}",
                                      "A5 =SUM(A1) {1x1}", "B5 'plain"}));
  for (const auto& c : book.sheets[0].cells) {
    if (c.isFormula) {
      EXPECT_EQ(c.value.kind(), Value::Kind::Empty) << describe(c, book);
    }
  }
}

// A date cell holds an ISO date; the sheet counts from its own day one, with the February 29,
// 1900 the calendar never had.
TEST(XlsxReader, DateCellsCountAsTheSpreadsheetDoesAroundItsFalseLeapDay) {
  // A dated cell becomes the day count from 1899-12-31 as day 0, with the nonexistent 1900-02-29
  // taking serial 60. So 1900-02-28 is 59 and 1900-03-01 is 61, and the time of day adds a
  // fraction: T18:00 adds 0.75.
  const std::vector<std::pair<const char*, double>> cases = {
      {"1899-12-31", 0},     {"1900-01-01", 1},       {"1900-01-02", 2},
      {"1900-02-27", 58},    {"1900-02-28", 59},      {"1900-02-28T18:00:00", 59.75},
      {"1900-03-01", 61},    {"1900-03-01T06:00:00", 61.25}, {"1900-03-02", 62},
      {"1900-12-31", 366},   {"1901-01-01", 367},     {"1904-01-01", 1462},
      {"2000-02-29", 36585}, {"2024-01-15T12:00:00", 45306.5}};
  std::string rows;
  for (std::size_t i = 0; i < cases.size(); ++i)
    rows += "<row><c t=\"d\"><v>" + std::string(cases[i].first) + "</v></c></row>";
  Xlsx x;
  x.sheet1 = sheetWith(rows);
  const BookData book = host::readXlsx(x.write("dates.xlsx"));
  const auto& cells = book.sheets[0].cells;
  ASSERT_EQ(cells.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cells[i].value.number(), cases[i].second) << cases[i].first;
  // Dates the calendar never had are refused, the phantom 1900-02-29 among them, even though
  // serial 60 exists.
  for (const char* notADate : {"1900-02-29", "1900-02-30", "1901-02-29"}) {
    EXPECT_NE(refusalOf(std::string(R"(<row><c r="B2" t="d"><v>)") + notADate + "</v></c></row>")
                  .find("cell B2: not a date: \"" + std::string(notADate)),
              std::string::npos)
        << notADate;
  }
}

// A book counting its dates from 1904 is refused, however it says so; one from 1900 is read.
TEST(XlsxReader, TakesA1904BookWhicheverWayItSaysSo) {
  // "true" and "1" both switch to the 1904 system; "false", "0" or no date1904 attribute leave the
  // 1900 system.
  for (const auto& [pr, from1904] : std::vector<std::pair<std::string, bool>>{
           {R"(<workbookPr date1904="true"/>)", true},
           {R"(<workbookPr date1904="1"/>)", true},
           {R"(<workbookPr date1904="false"/>)", false},
           {R"(<workbookPr date1904="0"/>)", false},
           {R"(<workbookPr defaultThemeVersion="124226"/>)", false}}) {
    Xlsx x;
    x.workbookPr = pr;
    EXPECT_EQ(host::readXlsx(x.write("epoch.xlsx")).dates,
              from1904 ? host::DateSystem::From1904 : host::DateSystem::From1900)
        << pr;
  }
}

// Without iterate, or with iterate="0", the count is 0 and the change is not checked. iterate
// alone gives 100 steps and a change of 0.001. A count above 32767 is capped at 32767.
TEST(XlsxReader, ReadsTheIterationTheBookAsksFor) {
  struct Case {
    std::string calcPr;
    std::int32_t count;
    double change;
  };
  const Case cases[] = {
      {"", 0, 0.001},
      {R"(<calcPr calcId="191029"/>)", 0, 0.001},
      {R"(<calcPr iterate="1"/>)", 100, 0.001},
      {R"(<calcPr iterate="true" iterateCount="7" iterateDelta="0.5"/>)", 7, 0.5},
      {R"(<calcPr iterate="0" iterateCount="7"/>)", 0, 0.001},
      {R"(<calcPr iterate="1" iterateCount="99999"/>)", 32767, 0.001},
  };
  for (const auto& c : cases) {
    Xlsx x;
    x.workbookPr = c.calcPr;
    const host::BookData book = host::readXlsx(x.write("iterate.xlsx"));
    EXPECT_EQ(book.iteration.count, c.count) << c.calcPr;
    if (c.count > 0) {
      EXPECT_EQ(book.iteration.change, c.change) << c.calcPr;
    }
  }
}

// ---- ods ----

std::string odsContent(const std::string& tables, const std::string& settings = "") {
  // The shared automatic styles for the ods tests. N1, an hours-and-minutes style that does not
  // truncate on overflow, reads as "[h]:mm". N2 reads as "h:mm:ss", N3 as "0.00" and N4 as "0%".
  // N5's fraction style gives no format in the expectations. ce6 has no data style of its own and
  // inherits N2 from its parent ce2. The co1 column style is 1.75in wide. `settings` goes in
  // before the tables.
  return R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0">
<office:automatic-styles>
<number:time-style style:name="N1" number:truncate-on-overflow="false"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>
<number:time-style style:name="N2"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:number-style style:name="N3"><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:number-style>
<number:percentage-style style:name="N4"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
<number:number-style style:name="N5"><number:fraction number:min-denominator-digits="1"/></number:number-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
<style:style style:name="ce4" style:family="table-cell" style:data-style-name="N4"/>
<style:style style:name="ce5" style:family="table-cell" style:data-style-name="N5"/>
<style:style style:name="ce6" style:family="table-cell" style:parent-style-name="ce2"/>
<style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="1.75in"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>)" +
         settings + tables + "</office:spreadsheet></office:body></office:document-content>";
}

std::string writeOds(const std::string& name, const std::string& content,
                     const std::string& manifest = "") {
  // mimetype is the first entry; the manifest is added only when one is given.
  Entries entries = {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                     {"content.xml", content}};
  if (!manifest.empty()) entries.push_back({"META-INF/manifest.xml", manifest});
  return writeZip(name, entries);
}

std::string cellWithFormula(const std::string& formula) {
  // A formula cell that also stores a cached value of 1, which the reader must drop.
  return R"(<table:table-row><table:table-cell table:formula=")" + formula +
         R"(" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>)";
}

TEST(OdsReader, ReadsValuesRepeatsFormatsAndWidths) {
  // The first two columns carry ce3 as their default cell style, so unstyled cells there get
  // "0.00" and B1's own ce4 takes precedence. Repeats multiply a row or cell: the string cell
  // repeated twice in a row repeated twice gives A2, B2, A3 and B3. A covered cell's value is
  // still read. Repeated empty cells and rows reaching the sheet's last column and row add
  // nothing.
  std::string content = odsContent(R"(
<table:table table:name="Sheet 1">
<table:table-column table:style-name="co1" table:number-columns-repeated="2" table:default-cell-style-name="ce3"/>
<table:table-column table:number-columns-repeated="16382"/>
<table:table-row>
<table:table-cell office:value-type="float" office:value="1.5"><text:p>1.50</text:p></table:table-cell>
<table:table-cell table:style-name="ce4" office:value-type="percentage" office:value="0.25"/>
<table:table-cell office:value-type="currency" office:currency="EUR" office:value="3"/>
<table:table-cell office:value-type="date" office:date-value="2024-01-15T12:00:00"/>
<table:table-cell table:style-name="ce1" office:value-type="time" office:time-value="PT36H00M00S"/>
<table:table-cell table:style-name="ce6" office:value-type="time" office:time-value="PT00H00M01S"/>
<table:table-cell table:style-name="ce5" office:value-type="boolean" office:boolean-value="true"/>
</table:table-row>
<table:table-row table:number-rows-repeated="2">
<table:table-cell table:number-columns-repeated="2" office:value-type="string"><text:p>a<text:s text:c="2"/>b<text:tab/>c</text:p><office:annotation><text:p>note</text:p></office:annotation><text:p><text:span>d</text:span><text:a>e</text:a></text:p></table:table-cell>
<table:table-cell table:number-columns-repeated="16382"/>
</table:table-row>
<table:table-row><table:covered-table-cell office:value-type="float" office:value="4"/><table:table-cell table:style-name="ce3" table:number-columns-repeated="16383"/></table:table-row>
<table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
</table:table>
<table:table table:name="It's"><table:table-row><table:table-cell/><table:table-cell office:value-type="float" office:value="2"/></table:table-row></table:table>)");
  BookData book = host::readOds(writeOds("values.ods", content));
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].name, "Sheet 1");
  // The expectations trace the values: PT36H gives 1.5 days and one second gives 1/86400. The
  // string cell's <text:s c="2"/> gives two spaces and <text:tab/> a tab; paragraphs join with a
  // newline, the annotation is dropped and span and link text are kept.
  EXPECT_EQ(describe(book, 0),
            (std::vector<std::string>{"A1 1.5 0.00", "B1 0.25 0%", "C1 3", "D1 45306.5",
                                      "E1 1.5 [h]:mm", "F1 " + host::formatNumber(1.0 / 86400) +
                                      " h:mm:ss", "G1 TRUE",
                                      "A2 'a  b\tc\nde 0.00", "B2 'a  b\tc\nde 0.00",
                                      "A3 'a  b\tc\nde 0.00", "B3 'a  b\tc\nde 0.00",
                                      "A4 4 0.00"}));
  const auto& w = book.sheets[0].widths;
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(std::make_pair(w[0].firstColumn, w[0].lastColumn), std::make_pair(0, 1));
  // A width converts to characters at 7 points each: 1.75in is 126pt, which gives 18. The empty
  // 16382-column repeat adds no width range.
  EXPECT_NEAR(w[0].width, 1.75 * 72 / 7, 1e-9);
  EXPECT_EQ(book.sheets[1].name, "It's");
  // The empty first cell of the second sheet gives no cell, so only B1 remains.
  EXPECT_EQ(describe(book, 1), (std::vector<std::string>{"B1 2"}));
}

TEST(OdsReader, TranslatesOpenFormula) {
  // Each pair is the table:formula attribute and the expected output. The translation turns ";"
  // into "," and [.A1] into A1, and $'Sheet'. into 'Sheet'!, quoting a name that looks like a
  // number and upper-casing references. TRUE() becomes TRUE, inline arrays take "," and ";" for
  // ";" and "|", and "!" becomes a space. A "~" union is taken only inside a parenthesis of its
  // own. A range spanning two sheets, an unknown error, an unterminated string or reference, and a
  // prefix other than "of:" all leave the formula unreadable with its original text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"of:=SUM([.A1:.B2];1)", "=SUM(A1:B2,1)"},
      {"of:=SUM([$&apos;Punch log&apos;.$B$2:.$G$9])", "=SUM('Punch log'!$B$2:$G$9)"},
      {"of:=[$Shifts.A1]*2", "=Shifts!A1*2"},
      {"of:=[$&apos;Bob&apos;&apos;s&apos;.A1:$&apos;Bob&apos;&apos;s&apos;.A2]", "='Bob''s'!A1:A2"},
      {"of:=[$&apos;2024&apos;.a1]", "='2024'!A1"},
      {"of:=IF(TRUE();&quot;a;[.B1]&quot;;FALSE ( ))", "=IF(TRUE,\"a;[.B1]\",FALSE)"},
      {"of:=[.#REF!]+[$#REF!.A1]", "=#REF!+#REF!"},
      {"of:=KRNO_HOURS([.A1];[$Shifts.B$2])", "=KRNO_HOURS(A1,Shifts!B$2)"},
      {"of:=#N/A", "=#N/A"},
      {"of:=IF([.A1];#DIV/0!;#null!)+#REF!", "=IF(A1,#DIV/0!,#null!)+#REF!"},
      {"of:=SUM([.A1];&#10;  2)", "=SUM(A1,\n  2)"},
      {"of:=#BOGUS!", "?of:=#BOGUS!"},
      {"of:={1;2}", "={1,2}"},
      {"of:=SUM({1;-2|&quot;a&quot;;TRUE()})", "=SUM({1,-2;\"a\",TRUE})"},
      {"of:=1}", "?of:=1}"},
      {"of:=SUM([$A.A1:$B.B2])", "?of:=SUM([$A.A1:$B.B2])"},
      {"of:=SUM([.A:.A])+SUM([$Shifts.$B:.$C];[.$3:.4])", "=SUM(A:A)+SUM(Shifts!$B:$C,$3:4)"},
      {"of:=[.A1:.B2]![.B1:.B3]", "=A1:B2 B1:B3"},
      {"of:=SUM([.A1]~[.B1])", "?of:=SUM([.A1]~[.B1])"},
      // The union, where it stands in parentheses of its own as ours writes it.
      {"of:=SUM(([.A1:.A3]~[.C1:.C3]))", "=SUM((A1:A3,C1:C3))"},
      {"of:=INDEX(([.A1]~[.B1]~[.C1]);1;1;2)+([.A1]~[.B1] ! [.B1])", "=INDEX((A1,B1,C1),1,1,2)+(A1,B1   B1)"},
      {"of:=SUM(([.A1]);[.A1]~[.B1])", "?of:=SUM(([.A1]);[.A1]~[.B1])"},
      {"msoxl:=A1", "?msoxl:=A1"},
      {"of:=&quot;open", "?of:=\"open"},
      {"of:=[.A1", "?of:=[.A1"},
      // A doubled quote stays inside its string, and what follows in the string is not formula.
      {"of:=&quot;a&quot;&quot;b&quot;", "=\"a\"\"b\""},
      {"of:=&quot;&quot;&quot;&quot;&amp;[.A1]", "=\"\"\"\"&A1"},
      {"of:=&quot;say &quot;&quot;[.A1];&quot;&quot;&quot;&amp;[.B1]", "=\"say \"\"[.A1];\"\"\"&B1"},
      {"of:=LEN(&quot;&quot;)+[.A1]", "=LEN(\"\")+A1"},
      {"of:=&quot;a&quot;&quot;", "?of:=\"a\"\""},
  };
  std::string rows;
  for (const auto& c : cases) rows += cellWithFormula(c.first);
  BookData book = host::readOds(
      writeOds("formulas.ods", odsContent(R"(<table:table table:name="F">)" + rows + "</table:table>")));
  const auto& cells = book.sheets.at(0).cells;
  ASSERT_EQ(cells.size(), cases.size());
  // Every cell is a formula whose cached value has been dropped.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cells[i];
    EXPECT_TRUE(c.isFormula);
    EXPECT_EQ(c.value.kind(), Value::Kind::Empty);
    EXPECT_EQ((c.unreadable ? "?" : "=") + c.formula, cases[i].second) << cases[i].first;
  }
}

TEST(OdsReader, HandsOverNamedRangesAndExpressions) {
  // A named range inside a table belongs to that sheet (index 0); those under the spreadsheet
  // belong to the book (-1). "Old" has no "=" after "of:" and is still read. "Odd" has a union
  // outside its own parentheses and stays unreadable with its original text.
  const std::string content = odsContent(
      R"(<table:table table:name="F"><table:named-expressions><table:named-range table:name="Local" table:base-cell-address="$F.$A$1" table:cell-range-address="$F.$B$1:.$B$3"/></table:named-expressions></table:table>)"
      R"(<table:table table:name="G"/>)"
      R"(<table:named-expressions><table:named-range table:name="Hours" table:base-cell-address="$F.$A$1" table:cell-range-address="$F.$A$1:.$A$9"/>)"
      R"(<table:named-expression table:name="Rate" table:base-cell-address="$F.$A$1" table:expression="of:=0.25*[.A1]"/>)"
      R"(<table:named-expression table:name="Old" table:expression="of:[$G.A:.A]"/>)"
      R"(<table:named-expression table:name="Odd" table:expression="of:=[.A1]~[.B1]"/></table:named-expressions>)");
  const BookData book = host::readOds(writeOds("names.ods", content));
  EXPECT_EQ(namesOf(book), (std::vector<std::string>{"Local@0 =F!$B$1:$B$3", "Hours@-1 =F!$A$1:$A$9",
                                                     "Rate@-1 =0.25*A1", "Old@-1 =G!A:A",
                                                     "Odd@-1 ?of:=[.A1]~[.B1]"}));
}

TEST(OdsReader, RefusesWhatItCannotTakeNamingWhere) {
  const std::string value = R"(office:value-type="float" office:value="1")";
  struct Case {
    const char* what;
    std::string content;
    std::string manifest;
    std::vector<const char*> expected;
  };
  // Each case holds content.xml, an optional manifest and the substrings the message must contain.
  // An encryption-data entry in the manifest is enough for a refusal as password-protected.
  const std::vector<Case> cases = {
      {"a base date of neither system",
       odsContent(R"(<table:table table:name="S"/>)",
                  R"(<table:calculation-settings><table:null-date table:date-value="1899-12-31"/></table:calculation-settings>)"),
       "", {"1899-12-31", "not supported"}},
      {"a repeat beyond column XFD",
       odsContent(R"(<table:table table:name="S"><table:table-row><table:table-cell table:number-columns-repeated="16383"/><table:table-cell table:number-columns-repeated="2" )" +
                  value + "/></table:table-row></table:table>"),
       "", {"sheet 'S'", "XFE1", "beyond XFD1048576"}},
      {"a repeat beyond row 1048576",
       odsContent(R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="1048575"/><table:table-row table:number-rows-repeated="2"><table:table-cell/><table:table-cell )" +
                  value + "/></table:table-row></table:table>"),
       "", {"B1048577", "beyond XFD1048576"}},
      {"no sheet", odsContent(""), "", {"no sheet"}},
      {"a password",
       odsContent(R"(<table:table table:name="S"/>)"),
       R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="content.xml"><manifest:encryption-data/></manifest:file-entry></manifest:manifest>)",
       {"password-protected"}},
      {"a bad date",
       odsContent(R"(<table:table table:name="S"><table:table-row><table:table-cell office:value-type="date" office:date-value="2024-02-30"/></table:table-row></table:table>)"),
       "", {"A1", "not a date"}},
  };
  for (const auto& c : cases) {
    std::string path = writeOds("refused.ods", c.content, c.manifest);
    std::string message = errorOf([&] { host::readOds(path); });
    EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
    for (const char* e : c.expected)
      EXPECT_NE(message.find(e), std::string::npos) << c.what << ": " << message;
  }
  // A package without content.xml must be refused as missing it.
  std::string noContent = writeZip("nocontent.ods", {{"mimetype", "x"}});
  EXPECT_NE(errorOf([&] { host::readOds(noContent); }).find("content.xml is missing"),
            std::string::npos);
}

// One table of one row, a cell per entry (each an attribute list of a table:table-cell).
std::string oneRowBook(const std::string& name, const std::vector<std::string>& cells,
                       const std::string& settings = "") {
  // Each entry becomes the attribute list of one self-closing cell in a single row of sheet "S".
  std::string row;
  for (const auto& c : cells) row += "<table:table-cell " + c + "/>";
  return writeOds(name, odsContent(R"(<table:table table:name="S"><table:table-row>)" + row +
                                       "</table:table-row></table:table>",
                                   settings));
}

// Each cell's number (or the message the read failed with).
std::vector<std::string> numbersOf(const std::string& path) {
  // Returns a single element holding the message if the read fails. Otherwise it returns one "A1
  // n" line per cell, with "not a number" for any cell that is not a number.
  BookData book;
  std::string message = errorOf([&] { book = host::readOds(path); });
  if (message != "no error") return {message};
  std::vector<std::string> out;
  for (const auto& c : book.sheets.at(0).cells)
    out.push_back(host::cellName(c.row, c.column) + " " +
                  (c.value.kind() == Value::Kind::Number ? host::formatNumber(c.value.number())
                                                         : "not a number"));
  return out;
}

// A time value is a duration with its sign: worked time below zero stays below zero, whichever
// parts it has.
TEST(OdsReader, ReadsTheIterationTheBookAsksFor) {
  // iteration turns on only with status="enable"; steps and minimum-difference then set the count
  // and change. Steps given without enable leave the count at 0, and no settings gives the same
  // defaults as the xlsx reader.
  const std::string table =
      R"(<table:table table:name="S"><table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)";
  struct Case {
    std::string settings;
    std::int32_t count;
    double change;
  };
  const Case cases[] = {
      {"", 0, 0.001},
      {R"(<table:calculation-settings><table:iteration table:status="enable"/></table:calculation-settings>)",
       100, 0.001},
      {R"(<table:calculation-settings><table:iteration table:status="enable" table:steps="12" table:minimum-difference="0.25"/></table:calculation-settings>)",
       12, 0.25},
      {R"(<table:calculation-settings><table:iteration table:steps="12"/></table:calculation-settings>)",
       0, 0.001},
  };
  for (const auto& c : cases) {
    const host::BookData book = host::readOds(writeOds("iterate.ods", odsContent(table, c.settings)));
    EXPECT_EQ(book.iteration.count, c.count) << c.settings;
    if (c.count > 0) {
      EXPECT_EQ(book.iteration.change, c.change) << c.settings;
    }
  }
}

TEST(OdsReader, DurationsKeepTheirSign) {
  const double hour = 1.0 / 24;
  struct Case {
    const char* value;
    double days;
  };
  // A leading "-" negates the whole duration, days and fractional seconds included: -P1DT12H is
  // -1.5 days, the same as -PT36H.
  const Case read[] = {
      {"PT08H30M00S", 8.5 * hour},     {"-PT08H30M00S", -8.5 * hour},
      {"-PT00H00M01S", -1.0 / 86400},  {"-PT0.5S", -0.5 / 86400},
      {"-PT36H", -1.5},                {"-P1DT12H", -1.5},
      {"P1DT12H30M", 1.5 + 0.5 * hour}, {"-P2D", -2},
      {"-PT1H30M", -1.5 * hour},       {"PT0H", 0},
  };
  std::vector<std::string> cells;
  for (const Case& c : read)
    cells.push_back(std::string(R"(office:value-type="time" office:time-value=")") + c.value + "\"");
  // One row, one cell per case, in order; a failed read gives a single message, which the size
  // check shows.
  const auto got = numbersOf(oneRowBook("durations.ods", cells));
  ASSERT_EQ(got.size(), std::size(read)) << got.front();
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The day's fraction may differ in its last bit from hour arithmetic.
    const double n = std::stod(got[i].substr(got[i].find(' ') + 1));
    EXPECT_NEAR(n, read[i].days, 1e-15) << read[i].value << ": " << got[i];
  }
  // Refused forms include a sign anywhere but first, a missing P or T, hours before T, days after
  // T, and trailing digits without a unit.
  for (const char* bad : {"--PT1H", "-", "P", "-P", "PT-1H", "-8H", "PT1H-", "P1H", "-PT1D",
                          "+PT1H", "PT1H5"}) {
    const auto message = numbersOf(oneRowBook(
        "duration.ods", {std::string(R"(office:value-type="time" office:time-value=")") + bad +
                         "\""}));
    ASSERT_EQ(message.size(), 1u) << bad;
    EXPECT_NE(message[0].find("A1: not a time"), std::string::npos) << bad << ": " << message[0];
  }
}

// Dates count from 1899-12-30, the only base an ods may name here; the host counts in the 1900
// system, whose February 29, 1900 shifts every day before March 1, 1900 by one.
TEST(OdsReader, DatesBecomeSerialsOfThe1900System) {
  // Each expected serial counts from the 1899-12-30 base, with dates before 1900-03-01 moved by
  // one day for the phantom leap day, so 1900-01-01 gives 1 and 1900-03-01 gives 61.
  const std::pair<const char*, std::string> dates[] = {
      {"1900-01-01", "1"},           {"1900-01-01T06:00:00", "1.25"},
      {"1900-02-28", "59"},          {"1900-02-28T18:00:00", "59.75"},
      {"1900-03-01", "61"},          {"1900-03-01T00:00:01", host::formatNumber(61 + 1.0 / 86400)},
      {"1900-03-02", "62"},          {"1904-01-01", "1462"},
      {"2024-02-29T12:00:00", "45351.5"},
  };
  std::vector<std::string> cells, expected;
  for (const auto& [date, serial] : dates) {
    cells.push_back(std::string(R"(office:value-type="date" office:date-value=")") + date + "\"");
    // The cells sit in one row, so expected names run A1, B1, C1 and on.
    expected.push_back(host::cellName(0, static_cast<std::int32_t>(expected.size())) + " " + serial);
  }
  EXPECT_EQ(numbersOf(oneRowBook("dates.ods", cells)), expected);

  // The base date: 1899-12-30 (or none given) is read, any other refused, a day off included.
  const std::string aDate = R"(office:value-type="date" office:date-value="1900-03-01")";
  // An empty settings element and an explicit 1899-12-30 both read 1900-03-01 as 61.
  for (const char* base : {"", "1899-12-30"}) {
    const std::string settings =
        *base == '\0' ? std::string("<table:calculation-settings/>")
                      : std::string(R"(<table:calculation-settings><table:null-date table:date-value=")") +
                            base + R"("/></table:calculation-settings>)";
    EXPECT_EQ(numbersOf(oneRowBook("base.ods", {aDate}, settings)),
              std::vector<std::string>{"A1 61"})
        << base;
  }
  // A base a day away from either accepted one, or any other date, is refused with the base in the
  // message.
  for (const char* base : {"1899-12-31", "1899-12-29", "1900-01-01", "1904-01-02"}) {
    const auto message = numbersOf(oneRowBook(
        "base.ods", {aDate},
        std::string(R"(<table:calculation-settings><table:null-date table:date-value=")") + base +
            R"("/></table:calculation-settings>)"));
    ASSERT_EQ(message.size(), 1u) << base;
    EXPECT_NE(message[0].find(std::string("counts dates from ") + base), std::string::npos)
        << message[0];
  }
}

// A column's width in any unit of length a style may use comes out in characters alike.
TEST(OdsReader, ColumnWidthsInEveryUnit) {
  // Every width marked true equals 126 points, which is 18 characters: 1.75in, 4.445cm, 44.45mm,
  // 10.5pc and 168px at 96 pixels per inch. A width with no unit, a negative value, em, a unit
  // with no number, or a comma as the decimal mark gives no width range.
  const std::pair<const char*, bool> widths[] = {
      {"1.75in", true}, {"4.445cm", true}, {"44.45mm", true}, {"126pt", true},
      {"10.5pc", true}, {"168px", true},   {"126", false},    {"-1cm", false},
      {"1.75em", false}, {"cm", false},    {"1,75in", false},
  };
  std::string styles, columns;
  for (std::size_t i = 0; i < std::size(widths); ++i) {
    const std::string name = "w" + std::to_string(i);
    styles += R"(<style:style style:name=")" + name +
              R"(" style:family="table-column"><style:table-column-properties style:column-width=")" +
              widths[i].first + R"("/></style:style>)";
    // Column i takes style wi, so a width range's first column indexes straight back into
    // `widths`.
    columns += R"(<table:table-column table:style-name=")" + name + R"("/>)";
  }
  std::string content = odsContent(R"(<table:table table:name="W">)" + columns +
                                   R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)");
  // A replace of zero characters inserts the width styles just before the automatic styles end.
  content.replace(content.find("</office:automatic-styles>"), 0, styles);
  const BookData book = host::readOds(writeOds("widths.ods", content));
  std::vector<std::string> got, expected;
  for (const auto& w : book.sheets.at(0).widths)
    got.push_back(widths[w.firstColumn].first + std::string(" ") + std::to_string(w.lastColumn) +
                  " " + host::formatNumber(std::round(w.width * 1e9) / 1e9));
  for (std::size_t i = 0; i < std::size(widths); ++i)
    if (widths[i].second) expected.push_back(widths[i].first + std::string(" ") + std::to_string(i) + " 18");
  EXPECT_EQ(got, expected);
}

// A string with a doubled quote computes to the text with one quote, wherever it stands.
TEST(OdsReader, QuotesInFormulaStringsComputeAsWritten) {
  // Sheet cells are A1 "x" and three formulas. Their values are a"b, then "x"; from """" & A1 &
  // """;", then [.A1];"x, where the reference inside the string stays text.
  const std::string path = writeOds(
      "quotes.ods",
      odsContent(R"(<table:table table:name="Q"><table:table-row>)"
                 R"(<table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell>)"
                 R"(<table:table-cell table:formula="of:=&quot;a&quot;&quot;b&quot;"/>)"
                 R"(<table:table-cell table:formula="of:=&quot;&quot;&quot;&quot;&amp;[.A1]&amp;&quot;&quot;&quot;;&quot;"/>)"
                 R"(<table:table-cell table:formula="of:=&quot;[.A1];&quot;&quot;&quot;&amp;[.A1]"/>)"
                 R"(</table:table-row></table:table>)"));
  host::Workbook book = host::Workbook::fromData(host::readOds(path), path);
  // The CSV doubles each quote inside a field, so a"b appears as "a""b".
  EXPECT_EQ(host::sheetCsv(book), "x,\"a\"\"b\",\"\"\"x\"\";\",\"[.A1];\"\"x\"\n");
  EXPECT_TRUE(book.problems().empty());
}

// A book of the 1904 date system: its date cells are counted from 1904-01-01, its formulas compute
// dates in that system, and a written book keeps it. The same formulas in a 1900 book for contrast.
TEST(BookFiles, The1904DateSystemIsReadComputedAndKept) {
  // Trace for the 1904 book: 2024-01-01 is 45292 − 1462 = 43830, and DATE gives the same. YEAR(0)
  // and WEEKDAY(0) read day 0 of 1904 as year 1904, weekday 6, against 1900, weekday 7.
  // DATE(1903,12,31) falls before the 1904 base, which gives #NUM! there and 1461 in the 1900
  // book. EOMONTH(A1,1) is the end of February 2024, so DAY gives 29.
  const std::string row =
      R"(<row r="1"><c r="A1" t="d"><v>2024-01-01</v></c><c r="B1"><f>DATE(2024,1,1)</f></c>)"
      R"(<c r="C1" t="str"><f>YEAR(0)&amp;"-"&amp;WEEKDAY(0)&amp;" "&amp;TEXT(A1,"yyyy-mm-dd")&amp;" "&amp;DAY(EOMONTH(A1,1))</f></c>)"
      R"(<c r="D1"><f>DATE(1903,12,31)</f></c></row>)";
  for (const bool from1904 : {true, false}) {
    Xlsx x;
    if (from1904) x.workbookPr = R"(<workbookPr date1904="1"/>)";
    x.sheet1 = sheetWith(row);
    const std::string path = x.write(from1904 ? "dates1904.xlsx" : "dates1900.xlsx");
    host::Workbook book = host::readBook(path);
    EXPECT_EQ(book.dateSystem(),
              from1904 ? host::DateSystem::From1904 : host::DateSystem::From1900);
    book.calculate();
    EXPECT_EQ(host::sheetCsv(book, 0), from1904 ? "43830,43830,1904-6 2024-01-01 29,#NUM!\n"
                                                : "45292,45292,1900-7 2024-01-01 29,1461\n");
    const std::string out = tempPath(from1904 ? "written1904.xlsx" : "written1900.xlsx");
    // Writes the computed book back to xlsx, passing the book's date system, and checks that a
    // fresh read finds the same system.
    host::bookFormat(out)->write(
        out, {static_cast<std::size_t>(book.sheetCount()), book.formats(),
              [&](std::size_t i) { return book.sheetData(static_cast<std::int32_t>(i)); }, 0,
              false, book.dateSystem()});
    EXPECT_EQ(host::readXlsx(out).dates, book.dateSystem());
  }
  // An ods whose null-date is 1904-01-01 reads as a 1904 book; its date reads as 43830 and YEAR
  // gives 2024.
  const std::string ods = writeOds(
      "dates1904.ods",
      odsContent(R"x(<table:table table:name="S"><table:table-row><table:table-cell office:value-type="date" office:date-value="2024-01-01"/><table:table-cell table:formula="of:=YEAR([.A1])" office:value-type="float" office:value="0"/></table:table-row></table:table>)x",
                 R"(<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>)"));
  host::Workbook book = host::readBook(ods);
  EXPECT_EQ(book.dateSystem(), host::DateSystem::From1904);
  book.calculate();
  EXPECT_EQ(host::sheetCsv(book, 0), "43830,2024\n");
}

// ---- damaged and hostile packages ----

// The central directory's record of `part`: its uncompressed size lives 24 bytes in.
std::size_t centralRecord(const std::string& bytes, const std::string& part) {
  // Walks the central directory's records by their "PK\x01\x02" signature. A record's file name
  // starts 46 bytes in, so the name is compared there. The result is npos when no record names
  // `part`. Stepping past the signature found keeps the search from finding the same record again.
  std::size_t at = 0;
  for (;;) {
    at = bytes.find("PK\x01\x02", at);
    if (at == std::string::npos) return at;
    if (bytes.compare(at + 46, part.size(), part) == 0) return at;
    at += 4;
  }
}

TEST(PackageReader, RefusesDamagedAndHostileArchives) {
  // A well-formed package from a real writer, which the truncation cases cut.
  std::string good = readBytes(kBooks + "/openpyxl.xlsx");
  struct Case {
    std::string what;
    std::string bytes;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"text", "Name,Hours\nAnn,8\n", "not a workbook package"},
      {"empty", "", "not a workbook package"},
      {"compound file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
       "password-protected or legacy binary"},
  };
  // Cuts through the first local header, the middle of the data, and the central directory near
  // the end; each cut must read as damaged.
  for (std::size_t cut : {std::size_t{30}, good.size() / 2, good.size() - 30, good.size() - 10})
    cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), "damaged"});

  // A changed byte in a stored part leaves well-formed XML: only the checksum tells.
  Xlsx x;
  // The package is stored uncompressed, so "12345" lies in the bytes as written. Changing it to
  // "12945" keeps the XML valid, so only the CRC can catch it.
  x.sheet1 = sheetWith(R"(<row r="1"><c r="A1"><v>12345</v></c></row>)");
  std::string stored = readBytes(writeZip("stored.xlsx", x.entries(), true));
  std::string flipped = stored;
  flipped[flipped.find("12345") + 2] = '9';
  cases.push_back({"flipped byte", flipped, "checksum"});

  // Deflated parts: a changed byte inside the stream, and a declared size short of the bytes.
  Xlsx wide;
  std::string row;
  // 400 rows with varied values make the deflated stream long enough to have a byte 40 bytes into
  // the data.
  for (int r = 1; r <= 400; ++r)
    row += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
           std::to_string(r * 7919 % 1000) + "</v></c></row>";
  wide.sheet1 = sheetWith(row);
  const std::string deflated = readBytes(writeZip("deflated.xlsx", wide.entries()));
  const std::size_t wideRecord = centralRecord(deflated, "xl/worksheets/s1.xml");
  ASSERT_NE(wideRecord, std::string::npos);
  std::uint32_t localAt = 0;
  // The central record holds the local header's offset 42 bytes in.
  std::memcpy(&localAt, deflated.data() + wideRecord + 42, 4);
  std::string inStream = deflated;
  // The data starts after the 30-byte local header and the file name. Flipping one byte there must
  // make the inflation fail as damaged.
  inStream[localAt + 30 + std::string("xl/worksheets/s1.xml").size() + 40] ^= 0x5A;
  cases.push_back({"changed deflated byte", inStream, "damaged"});
  std::string shortSize = deflated;
  // The uncompressed size lies 24 bytes into the central record and 22 into the local header.
  // Lowering its low byte by one in both places keeps the headers in agreement, so the failure
  // reported is a checksum mismatch.
  for (const std::size_t at : {wideRecord + 24, std::size_t{localAt} + 22})
    shortSize[at] = static_cast<char>(shortSize[at] - 1);
  cases.push_back({"declared one byte short", shortSize, "checksum mismatch"});

  // A declared size past the bound is refused before anything is inflated.
  std::string huge = stored;
  std::size_t record = centralRecord(huge, "xl/worksheets/s1.xml");
  ASSERT_NE(record, std::string::npos);
  // Writes the little-endian size 0x50000000, that is 1342177280 bytes, above the 1 GB bound. This
  // must be refused from the declared size alone.
  huge.replace(record + 24, 4, "\x00\x00\x00\x50", 4);
  cases.push_back({"declared 1.3 GB", huge, "past 1 GB"});

  // The same parts encrypted with a password must be refused as encrypted.
  std::string encrypted = readBytes(writeZip("locked.xlsx", x.entries(), false, "secret"));
  cases.push_back({"encrypted", encrypted, "encrypted (password-protected)"});

  for (const auto& c : cases) {
    std::string path = tempPath("damaged.xlsx");
    writeBytes(path, c.bytes);
    std::string message = errorOf([&] { host::readXlsx(path); });
    // Each message must begin with the path itself, before the reason.
    EXPECT_EQ(message.rfind(path, 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
  }
  // A path that cannot be opened must give a message saying it cannot be read.
  EXPECT_NE(errorOf([] { host::readXlsx("/nonexistent/book.xlsx"); }).find("cannot read"),
            std::string::npos);
}

}  // namespace
