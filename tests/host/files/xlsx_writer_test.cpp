/*
 * Tests host::writeXlsx by writing small books into scratch directories and checking them three
 * ways: the XML of single zip parts read back through files_test::readPart, the data
 * host::readXlsx recovers, and, where the programs are installed, what LibreOffice and openpyxl
 * show. The helpers build cells from place names such as "B3", hand sheets to the writer through
 * its per-index callback and catch the writer's host::InputError. The failure tests require a
 * refused or broken write to leave the target directory as it was, with no extra file beside the
 * target. The client tests skip themselves when their program is missing.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/number_formats.h"
#include "host/engine/workbook.h"
#include "host/files/book_files.h"
#include "tests/host/files/book_tests.h"
#include "tests/host/files/zip_parts.h"
#include "tests/support/libreoffice.h"
#include "tests/support/throws.h"

namespace {

namespace fs = std::filesystem;
using host::CellData;
using host::ErrorValue;
using host::SheetData;
using host::Value;
using files_test::libreOfficeSheets;
using files_test::readFile;
using files_test::scratch;

// A cell at a place written the usual way ("B3"); a formula when `formula` is given.
CellData cell(std::string_view place, Value value, std::string formula = {},
              std::uint16_t format = 0) {
  CellData c;
  std::size_t i = 0;
  // Starting from -1 lets the fold below yield 0 for a lone 'A' without a special case.
  c.column = -1;
  // Digits sort below 'A', so the loop stops at the row number. Example "AA12": the first 'A'
  // gives (-1+1)*26+0 = 0, the second gives (0+1)*26+0 = 26, and "12" becomes row 11.
  for (; i < place.size() && place[i] >= 'A'; ++i) c.column = (c.column + 1) * 26 + place[i] - 'A';
  c.row = std::stoi(std::string(place.substr(i))) - 1;
  c.value = std::move(value);
  // An empty formula string marks a plain value; any text makes the cell a formula whose stored
  // result is `value`.
  c.isFormula = !formula.empty();
  c.formula = std::move(formula);
  // An index into the format list given to write(); 0 is that list's first entry, "General" by
  // default.
  c.format = format;
  return c;
}

// The writer asks for sheet i through the callback, which returns it by value; `formats` is the
// book's list of number format codes that each cell's `format` indexes.
void write(const fs::path& file, const std::vector<SheetData>& sheets, bool valuesOnly = false,
           const std::vector<std::string>& formats = {"General"}) {
  // sheets.at throws std::out_of_range if the writer asks for an index past the count it was
  // given.
  host::writeXlsx(
      file.string(), sheets.size(), formats, [&](std::size_t i) { return sheets.at(i); },
      valuesOnly);
}

std::string readPart(const fs::path& file, const std::string& part) {
  return files_test::readPart(file.string(), part);
}

// Sorted file names let tests compare against an exact list and so notice any file a failed write
// left behind.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What writing throws, or "no error".
template <class F>
std::string errorOf(F&& body) {
  // caught runs the body and yields the InputError it threw, if any.
  if (const auto e = support::caught<host::InputError>(body)) return e->what();
  return "no error";
}

// A time of day as the fraction of a day spreadsheets use: 8.5 hours over 24 is
// 0.3541666666666667, the value the A5 markup expects.
const double kHalfPastEight = 8.5 / 24;

// Every kind of cell a book holds, each with the markup it must get.
struct Markup {
  // A cell and the exact XML substring the sheet part must contain for it.
  CellData cell;
  std::string xml;
};
const std::vector<Markup>& markupCases() {
  // Built once and shared, so the sheet written and the markup sought come from the same list.
  // Numbers use the shortest text that reads back to the same double (0.1+0.2 needs 17 digits);
  // infinity becomes a #NUM! error; text goes into an inlineStr with whitespace preserved; formula
  // cells keep their result and tag its kind with t. C5's format 3 gets s="1" because "h:mm" also
  // sits at index 1, and D5 is a styled empty cell that is still written.
  static const std::vector<Markup> cases{
      {cell("A1", Value::ofNumber(1.5)), R"(<c r="A1"><v>1.5</v></c>)"},
      {cell("B1", Value::ofNumber(0.1 + 0.2)), R"(<c r="B1"><v>0.30000000000000004</v></c>)"},
      {cell("C1", Value::ofNumber(-1e21)), R"(<c r="C1"><v>-1e+21</v></c>)"},
      {cell("D1", Value::ofNumber(std::numeric_limits<double>::infinity())),
       R"(<c r="D1" t="e"><v>#NUM!</v></c>)"},
      {cell("A2", Value::ofText(R"(a<b & "c" > d)")),
       R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">a&lt;b &amp; "c" &gt; d</t></is></c>)"},
      {cell("B2", Value::ofText("tab\tlf\ncr\r\x0b\x01 _x0041_ _x41_ \xC3\xA9\xF0\x9F\x98\x80 "
                                "\xEF\xBF\xBF")),
       "<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">tab\tlf\ncr_x000D__x000B__x0001_ "
       "_x005F_x0041_ _x41_ \xC3\xA9\xF0\x9F\x98\x80 _xFFFF_</t></is></c>"},
      {cell("C2", Value::ofText("")),
       R"(<c r="C2" t="inlineStr"><is><t xml:space="preserve"></t></is></c>)"},
      {cell("A3", Value::ofBoolean(true)), R"(<c r="A3" t="b"><v>1</v></c>)"},
      {cell("B3", Value::ofBoolean(false)), R"(<c r="B3" t="b"><v>0</v></c>)"},
      {cell("C3", Value::ofError(ErrorValue::NA)), R"(<c r="C3" t="e"><v>#N/A</v></c>)"},
      {cell("D3", Value::ofError(ErrorValue::Null)), R"(<c r="D3" t="e"><v>#NULL!</v></c>)"},
      {cell("A4", Value::ofNumber(42), "KRNO_Calculate(A1)"),
       R"(<c r="A4"><f>KRNO_Calculate(A1)</f><v>42</v></c>)"},
      {cell("B4", Value::ofText("a&b"), R"(IF(A1<2,"a&b",""))"),
       R"(<c r="B4" t="str"><f>IF(A1&lt;2,"a&amp;b","")</f><v>a&amp;b</v></c>)"},
      {cell("C4", Value::ofBoolean(false), "'Punch log'!A1>2"),
       R"(<c r="C4" t="b"><f>'Punch log'!A1&gt;2</f><v>0</v></c>)"},
      {cell("D4", Value::ofError(ErrorValue::Div0), "1/0"),
       R"(<c r="D4" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"},
      // Formula text is read literally: no _xHHHH_ escapes there.
      {cell("E4", Value::ofText("_x0041_\r"), "\"_x0041_\"&\"\r\""),
       R"(<c r="E4" t="str"><f>"_x0041_"&amp;"&#13;"</f><v>_x005F_x0041__x000D_</v></c>)"},
      {cell("A5", Value::ofNumber(kHalfPastEight), "", 1),
       R"(<c r="A5" s="1"><v>0.3541666666666667</v></c>)"},
      {cell("B5", Value::ofNumber(1.5), "", 2), R"(<c r="B5" s="2"><v>1.5</v></c>)"},
      {cell("C5", Value::ofNumber(2), "", 3), R"(<c r="C5" s="1"><v>2</v></c>)"},
      {cell("D5", Value(), "", 2), R"(<c r="D5" s="2"/>)"},
      {cell("IV65536", Value::ofNumber(7)), R"(<row r="65536"><c r="IV65536"><v>7</v></c></row>)"},
  };
  return cases;
}

// "h:mm" twice, so one style serves both; "0.00" is listed but unused.
const std::vector<std::string> kFormats{"General", "h:mm", "[h]:mm", "h:mm", "0.00"};

SheetData markupSheet() {
  // Widths run as {first, last, width} with zero-based columns; they come out in column order and
  // counted from 1, so {0,1,20.5} becomes min 1 max 2 and {4,4,8} becomes min 5 max 5 in the cols
  // element checked below.
  SheetData sheet{"Timesheet", {}, {{4, 4, 8}, {0, 1, 20.5}}};
  // markupCases() runs row by row and left to right within a row, the order the writer demands of
  // cells.
  for (const Markup& m : markupCases()) sheet.cells.push_back(m.cell);
  return sheet;
}

TEST(XlsxWriter, WritesEachKindOfCellWithItsMarkup) {
  const fs::path file = scratch() / "book.xlsx";
  write(file, {markupSheet()}, false, kFormats);
  const std::string xml = readPart(file, "xl/worksheets/sheet1.xml");
  // Each markup is sought only as a substring, so where it sits in the part is checked only by the
  // row tests below.
  for (const Markup& m : markupCases()) EXPECT_NE(xml.find(m.xml), std::string::npos) << m.xml;
  // The dimension runs from A1 to the farthest cell, IV65536.
  EXPECT_NE(xml.find(R"(<dimension ref="A1:IV65536"/><cols><col min="1" max="2" width="20.5" )"
                     R"(customWidth="1"/><col min="5" max="5" width="8" customWidth="1"/></cols>)"),
            std::string::npos);
  // Row 1's element opens directly with its first cell, A1.
  EXPECT_NE(xml.find(R"(<row r="1"><c r="A1">)"), std::string::npos);
  // Built-in codes by their ids, others from 164; one style per code the cells use.
  const std::string styles = readPart(file, "xl/styles.xml");
  // Only "[h]:mm" needs its own numFmt: "General" and "h:mm" are built-in (ids 0 and 20), so the
  // count is 1 and the custom code takes id 164.
  EXPECT_NE(styles.find(R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="[h]:mm"/>)"),
            std::string::npos);
  // Three styles: General, h:mm by built-in id 20, and [h]:mm by 164; the second "h:mm" in the
  // list shares the h:mm style.
  EXPECT_NE(styles.find(R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" )"
                        R"(borderId="0" xfId="0"/><xf numFmtId="20" )"),
            std::string::npos);
  EXPECT_NE(styles.find(R"(<xf numFmtId="164" )"), std::string::npos);
  // "0.00" is built-in id 2, but no cell uses it, so no style names it.
  EXPECT_EQ(styles.find(R"(numFmtId="2")"), std::string::npos);
}

TEST(XlsxWriter, ValuesOnlyWritesResultsWithoutFormulas) {
  const fs::path file = scratch() / "book.xlsx";
  // The same sheet with valuesOnly set: each formula cell keeps only its stored result.
  write(file, {markupSheet()}, true, kFormats);
  const std::string xml = readPart(file, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("<f>"), std::string::npos);
  EXPECT_NE(xml.find(R"(<c r="A4"><v>42</v></c>)"), std::string::npos);
  // A text result without its formula becomes plain inline text instead of a t="str" cell.
  EXPECT_NE(xml.find(R"(<c r="B4" t="inlineStr"><is><t xml:space="preserve">a&amp;b</t></is></c>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<c r="C4" t="b"><v>0</v></c>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<c r="D4" t="e"><v>#DIV/0!</v></c>)"), std::string::npos);
}

TEST(XlsxWriter, ListsEverySheetInOrderAndAsksForNoRecalculation) {
  const fs::path file = scratch() / "book.xlsx";
  // Sheet names go into XML attributes, so the third one checks quoting there.
  write(file, {{"Timesheet", {cell("A1", Value::ofNumber(1))}, {}},
               {"Punch log", {}, {}},
               {R"(A & <B> "C" O'D)", {cell("B2", Value::ofText("x"))}, {}}});
  const std::string workbook = readPart(file, "xl/workbook.xml");
  // Sheets keep the order given, with sheetId and relationship id both counting from 1; in the
  // attribute &, <, > and " become entities while the apostrophe stays.
  EXPECT_NE(workbook.find(R"(<sheets><sheet name="Timesheet" sheetId="1" r:id="rId1"/>)"
                          R"(<sheet name="Punch log" sheetId="2" r:id="rId2"/>)"
                          R"(<sheet name="A &amp; &lt;B&gt; &quot;C&quot; O'D" sheetId="3" )"
                          R"(r:id="rId3"/></sheets>)"),
            std::string::npos)
      << workbook;
  // No request to recalculate on load is written, so clients may show the stored results.
  EXPECT_EQ(workbook.find("fullCalcOnLoad"), std::string::npos);
  // The relationship and the content type for the last sheet both name worksheets/sheet3.xml.
  EXPECT_NE(readPart(file, "xl/_rels/workbook.xml.rels")
                .find(R"(Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                      R"(relationships/worksheet" Target="worksheets/sheet3.xml"/>)"),
            std::string::npos);
  EXPECT_NE(readPart(file, "[Content_Types].xml").find(R"(PartName="/xl/worksheets/sheet3.xml")"),
            std::string::npos);
  // A sheet without cells still gets an empty sheetData element.
  EXPECT_NE(readPart(file, "xl/worksheets/sheet2.xml").find("<sheetData></sheetData>"),
            std::string::npos);
}

// What the writer refuses: each leaves no file behind and names the file.
TEST(XlsxWriter, RefusesWhatNoSpreadsheetCouldRead) {
  // One refusal: a label for the trace, the input, and a piece of the message expected.
  struct Case {
    const char* what;
    std::vector<SheetData> sheets;
    std::vector<std::string> formats;
    const char* message;
  };
  // A one-sheet book whose only cell, B3 on sheet S, holds the given bytes as text.
  const auto text = [](const char* bytes) {
    return std::vector<SheetData>{{"S", {cell("B3", Value::ofText(bytes))}, {}}};
  };
  // Each case breaks one rule: at least one sheet; valid UTF-8 in cell text, formulas and sheet
  // names; no character XML cannot carry in a formula; unique names, where "Shifts" and "SHIFTS"
  // clash; no empty name; cells in row-then-column order; places within XFD1048576; format indexes
  // inside the list; no reference as a value; and width ranges that do not overlap ({0,3} and
  // {2,5} share columns 2 and 3).
  const std::vector<Case> cases{
      {"no sheet", {}, {"General"}, "a workbook needs at least one sheet"},
      {"a lone continuation byte", text("a\x80"), {"General"}, "sheet S, cell B3: text that is"},
      {"a truncated sequence", text("a\xC3"), {"General"}, "cell B3: text that is not UTF-8"},
      {"an overlong form", text("\xC0\xAF"), {"General"}, "cell B3: text that is not UTF-8"},
      {"a surrogate", text("\xED\xA0\x80"), {"General"}, "cell B3: text that is not UTF-8"},
      {"beyond U+10FFFF", text("\xF4\x90\x80\x80"), {"General"}, "text that is not UTF-8"},
      {"Latin-1 in a formula",
       {{"S", {cell("A1", Value::ofNumber(1), "LEN(\"caf\xE9\")")}, {}}},
       {"General"},
       "cell A1: text that is not UTF-8"},
      {"a control character in a formula",
       {{"S", {cell("A1", Value::ofText("\x0b"), "CHAR(11)&\"\x0b\"")}, {}}},
       {"General"},
       "cell A1: a formula with a character XML cannot carry"},
      {"Latin-1 in a sheet name", {{"caf\xE9", {}, {}}}, {"General"}, "sheet 1: a name that is"},
      {"two sheets of one name",
       {{"Shifts", {}, {}}, {"SHIFTS", {}, {}}},
       {"General"},
       "sheet 2 has the name of another: SHIFTS"},
      {"a sheet without a name", {{"", {}, {}}}, {"General"}, "sheet 1 has no name"},
      {"cells out of order",
       {{"S", {cell("B2", Value::ofNumber(1)), cell("A2", Value::ofNumber(2))}, {}}},
       {"General"},
       "sheet S, cell A2: comes out of order"},
      {"a cell beyond the sheet",
       {{"S", {cell("A1", Value::ofNumber(1)), cell("A1048577", Value::ofNumber(2))}, {}}},
       {"General"},
       "sheet S, cell A1048577: lies beyond XFD1048576"},
      {"a format not listed",
       {{"S", {cell("C1", Value::ofNumber(1), "", 1)}, {}}},
       {"General"},
       "cell C1: a number format the book does not list"},
      {"a reference as a value",
       {{"S", {cell("A1", Value::ofReference({}), "A1")}, {}}},
       {"General"},
       "cell A1: a value of a kind a cell cannot hold"},
      {"overlapping widths",
       {{"S", {}, {{0, 3, 10}, {2, 5, 10}}}},
       {"General"},
       "sheet S: a column width that overlaps another"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check at the end expects this directory to hold nothing after the write.
    const fs::path dir = scratch();
    const fs::path file = dir / "out.xlsx";
    // If nothing is thrown, both message checks are skipped, but the case still fails below, since
    // a successful write leaves out.xlsx in the directory.
    if (const auto e =
            support::caught<host::InputError>([&] { write(file, c.sheets, false, c.formats); })) {
      // rfind from position 0 can match only at the start, so this checks that the message begins
      // with the path and ": ".
      EXPECT_EQ(std::string(e->what()).rfind(file.string() + ": ", 0), 0u) << e->what();
      EXPECT_NE(std::string(e->what()).find(c.message), std::string::npos) << e->what();
    }
    // Neither the target nor any temporary file may remain after a refusal.
    EXPECT_TRUE(namesIn(dir).empty());
  }
}

// Text XML cannot carry goes out as the spreadsheet's _xHHHH_ escape, an underscore that would
// read as one escaped itself; what is written reads back as it was, in cells, results, sheet
// names and format codes.
TEST(XlsxWriter, EscapesWhatXmlCannotCarryAndReadsItBack) {
  // Each case pairs a text with how it must appear inside a cell's XML.
  struct Case {
    std::string text;
    std::string written;  // as cell text
  };
  // Characters XML cannot carry become _xHHHH_ with upper-case hex; an underscore that begins a
  // complete _xHHHH_ pattern is itself written as _x005F_, whatever the case of its hex; partial
  // patterns such as "_x00 " or "_x0041 x_" stay as they are; tab, line feed and 0x7F pass
  // unchanged; in element text only &, < and > become entities.
  const std::vector<Case> cases{
      {"a\rb", "a_x000D_b"},
      {"_x000D_", "_x005F_x000D_"},
      {"_x005f_", "_x005F_x005f_"},
      {"_x0041_", "_x005F_x0041_"},
      {"_xD83D_", "_x005F_xD83D_"},
      {"__x0041__", "__x005F_x0041__"},
      {"\x01\x1F|\x7F", "_x0001__x001F_|\x7F"},
      {"tab\tlf\n", "tab\tlf\n"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      {"\xF0\x9F\x98\x80 \xC3\xA9", "\xF0\x9F\x98\x80 \xC3\xA9"},
      {"_x00 _x0041 x_ _", "_x00 _x0041 x_ _"},
      {"a&<>\"'", "a&amp;&lt;&gt;\"'"},
  };
  std::vector<SheetData> sheets;
  std::vector<std::string> formats{"General"};
  // Case i becomes sheet i+1, named by its index followed by the text: the text sits in A1, is the
  // result of B1's formula, and appears quoted inside the custom format code C1 uses.
  for (const Case& c : cases) {
    // Once pushed, the code's index is formats.size() - 1, which C1 takes below.
    formats.push_back("0\"" + c.text + "\"");
    sheets.push_back({std::to_string(sheets.size()) + c.text,
                      {cell("A1", Value::ofText(c.text)),
                       cell("B1", Value::ofText(c.text), "\"x\""),
                       cell("C1", Value::ofNumber(1), "",
                            static_cast<std::uint16_t>(formats.size() - 1))},
                      {}});
  }
  // A name that looks escaped, and a formula naming it as it is.
  sheets.push_back({"Q_x0031_", {cell("A1", Value::ofNumber(2)), cell("B1", Value(), "'Q_x0031_'!A1+1")}, {}});
  const fs::path file = scratch() / "escapes.xlsx";
  write(file, sheets, false, formats);
  // Reading back through the host's own reader checks that each escape is undone where it was
  // made.
  const host::BookData book = host::readXlsx(file.string());
  ASSERT_EQ(book.sheets.size(), sheets.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + cases[i].written);
    const std::string xml = readPart(file, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
    EXPECT_NE(xml.find("<is><t xml:space=\"preserve\">" + cases[i].written + "</t></is>"),
              std::string::npos);
    // B1's formula result is escaped the same way as plain cell text.
    EXPECT_NE(xml.find("<v>" + cases[i].written + "</v>"), std::string::npos);
    EXPECT_EQ(book.sheets[i].name, sheets[i].name);
    const auto& cells = book.sheets[i].cells;
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].value.text(), cases[i].text);
    // The format at index i+1 belongs to case i because index 0 is "General".
    EXPECT_EQ(book.formats.at(cells[2].format), formats[i + 1]);
  }
  // B1 on the last sheet names "Q_x0031_" literally, so the engine resolves it only if the name
  // came back unescaped.
  host::Workbook workbook = host::Workbook::fromData(host::BookData(book), file.string());
  // Sheet index cases.size() is the extra sheet added last; its formula should give A1's 2 plus 1.
  const Value named = workbook.cellValue(static_cast<std::int32_t>(cases.size()), 0, 1);
  EXPECT_TRUE(named.kind() == Value::Kind::Number && named.number() == 3);
}

// Exactly at the last row and column the host holds, named right and read back there; one past
// is refused.
TEST(XlsxWriter, NamesTheLastRowAndColumnAndRefusesOnePast) {
  // A zero-based place and the name the writer must give it.
  struct Place {
    std::int32_t row, column;
    const char* name;
  };
  // The names cross each letter boundary: column 25 is Z, 26 AA, 51 AZ and 52 BA (by the fold in
  // cell(), "BA" is (1+1)*26+0 = 52); the list runs past IV65536 to XFD1048576, the last place
  // accepted.
  for (const Place& p : std::vector<Place>{{0, 0, "A1"}, {0, 25, "Z1"}, {0, 26, "AA1"},
                                           {0, 51, "AZ1"}, {0, 52, "BA1"}, {0, 255, "IV1"},
                                           {65535, 0, "A65536"}, {65535, 255, "IV65536"},
                                           {0, 256, "IW1"}, {65536, 0, "A65537"},
                                           {99999, 0, "A100000"}, {199999, 2, "C200000"},
                                           {1048575, 16383, "XFD1048576"}}) {
    SCOPED_TRACE(p.name);
    CellData c;
    c.row = p.row;
    c.column = p.column;
    c.value = Value::ofNumber(5);
    const fs::path file = scratch() / "edge.xlsx";
    // The single width covers exactly the cell's column, so the cols element must number that
    // column the same way.
    write(file, {{"S", {c}, {{p.column, p.column, 4}}}});
    const std::string xml = readPart(file, "xl/worksheets/sheet1.xml");
    // Row and column numbers in the XML count from 1.
    const std::string row = std::to_string(p.row + 1), column = std::to_string(p.column + 1);
    EXPECT_NE(xml.find("<dimension ref=\"" + std::string(p.name) + ":" + p.name + "\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<col min=\"" + column + "\" max=\"" + column + "\" "), std::string::npos);
    EXPECT_NE(xml.find("<row r=\"" + row + "\"><c r=\"" + p.name + "\"><v>5</v></c></row>"),
              std::string::npos);
    // Reading back must return the same zero-based place.
    const host::BookData book = host::readXlsx(file.string());
    ASSERT_EQ(book.sheets[0].cells.size(), 1u);
    EXPECT_EQ(std::make_pair(book.sheets[0].cells[0].row, book.sheets[0].cells[0].column),
              std::make_pair(p.row, p.column));
  }
  // One past either limit, past both at once, and negative places are each refused.
  for (const auto& [row, column] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {1048576, 0}, {0, 16384}, {1048576, 16384}, {-1, 0}, {0, -1}}) {
    CellData c;
    c.row = row;
    c.column = column;
    c.value = Value::ofNumber(5);
    EXPECT_NE(errorOf([&] { write(scratch() / "past.xlsx", {{"S", {c}, {}}}); })
                  .find(": lies beyond XFD1048576"),
              std::string::npos)
        << row << "," << column;
  }
  // A width range whose last column is 16384 runs one past XFD and is refused with its own
  // message.
  EXPECT_NE(errorOf([&] { write(scratch() / "past.xlsx", {{"S", {}, {{16383, 16384, 4}}}}); })
                .find("lies beyond column XFD"),
            std::string::npos);
}

// The dimension spans every cell however the rows leave gaps: a reader that trusts it (openpyxl's
// streaming mode below) finds them all.
std::vector<std::pair<SheetData, std::string>> gappedSheets() {
  // Each cell holds its own place name as text, e.g. cell C1 holds "C1".
  const auto sheet = [](const char* name, const std::vector<const char*>& places) {
    SheetData s{name, {}, {}};
    for (const char* p : places) s.cells.push_back(cell(p, Value::ofText(p)));
    return s;
  };
  // The expected dimension runs from the smallest row and column to the largest over all cells,
  // whichever cells they come from: in "Wide between" A5 gives column A, D6 column D, B2 row 2 and
  // C7 row 7, so A2:D7. A sheet with no cells gets "A1".
  return {{sheet("Wide below", {"C1", "A3"}), "A1:C3"},
          {sheet("Wide between", {"B2", "A5", "D6", "C7"}), "A2:D7"},
          {sheet("Wide first", {"D3", "B4", "C9"}), "B3:D9"},
          {sheet("Corners", {"IV1", "A65536"}), "A1:IV65536"},
          {sheet("One", {"E5"}), "E5:E5"},
          {sheet("None", {}), "A1"}};
}

TEST(XlsxWriter, TheDimensionSpansEveryCell) {
  const fs::path file = scratch() / "gaps.xlsx";
  std::vector<SheetData> sheets;
  // Only the sheets are kept; the expected dimensions are fetched again per index below.
  for (const auto& [sheet, dimension] : gappedSheets()) sheets.push_back(sheet);
  write(file, sheets);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    EXPECT_NE(readPart(file, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml")
                  .find("<dimension ref=\"" + gappedSheets()[i].second + "\"/>"),
              std::string::npos)
        << sheets[i].name;
  }
}

// Files of this process cannot grow past `bytes` while it lives: writes fail as on a full disk.
class FileSizeLimit {
 public:
  // The signal is ignored before the soft limit drops, so a write past the limit fails with EFBIG
  // ("File too large") instead of ending the process. Only rlim_cur changes, so the hard limit
  // stays where it was and the destructor may raise the soft limit back.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the handler, so no write in between can meet SIGXFSZ with its
  // default action back in place.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // Copies are deleted because two destructors would each restore the saved state.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  // The limits in force before the constructor ran.
  rlimit saved_{};
  // The handler to reinstall, as std::signal returned it.
  void (*previous_)(int) = nullptr;
};

TEST(XlsxWriter, AFailureLeavesTheTargetAsItWas) {
  const fs::path dir = scratch();
  const fs::path file = dir / "out.xlsx";
  // Seeds the target with known text, so each failed write below can be checked for leaving it
  // untouched.
  std::ofstream(file) << "the old book";
  const std::vector<SheetData> sheets{{"First", {cell("A1", Value::ofNumber(1))}, {}}};
  // The engine's own failure while the book is half written comes through unchanged.
  EXPECT_THROW(host::writeXlsx(
                   file.string(), 2, {"General"},
                   [&](std::size_t i) -> SheetData {
                     // Throwing for the second sheet stops the write after the first sheet was
                     // produced.
                     if (i == 1) throw host::ChainTooDeep("a cycle");
                     return sheets[0];
                   },
                   false),
               host::ChainTooDeep);
  // The old content survives and no temporary file remains, so the book goes to a file beside the
  // target that replaces it only at the end, as the rename case below shows.
  EXPECT_EQ(readFile(file), "the old book");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.xlsx"});

  // The rename fails: a directory stands at the target.
  const fs::path blocked = dir / "blocked.xlsx";
  // A directory at the target path makes the final replacement fail after the book is written.
  fs::create_directory(blocked);
  EXPECT_THROW(write(blocked, sheets), host::InputError);
  // The directory stays, and the file written for it is gone too.
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"blocked.xlsx", "out.xlsx"}));

  // No directory to write into.
  EXPECT_TRUE(support::throwsWith<host::InputError>(
      [&] { write(dir / "missing" / "out.xlsx", sheets); },
      (dir / "missing" / "out.xlsx").string() +
          ": cannot create a file beside it (No such file or directory)"));
  // Failing to create the file beside the target leaves nothing behind.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"blocked.xlsx", "out.xlsx"}));

  // The disk fills up half way: a file size limit stands in for it.
  {
    // 5000 cells of many digits each; the test expects the zip to outgrow the 4096-byte limit part
    // way through.
    SheetData big{"Big", {}, {}};
    for (int i = 0; i < 5000; ++i)
      big.cells.push_back(cell("A" + std::to_string(i + 1), Value::ofNumber(i * 0.123456789)));
    // The limit lasts only for this block, so the reads and the write after it are not limited.
    const FileSizeLimit limit(4096);
    EXPECT_TRUE(support::throwsWith<host::InputError>(
        [&] { write(file, {big}); }, file.string() + ": cannot write the file (File too large)"));
  }
  // The failed write left neither a partial target nor a temporary file.
  EXPECT_EQ(readFile(file), "the old book");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"blocked.xlsx", "out.xlsx"}));

  // A successful write replaces the old text entirely.
  write(file, sheets);
  EXPECT_EQ(readPart(file, "xl/worksheets/sheet1.xml").find("the old"), std::string::npos);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"blocked.xlsx", "out.xlsx"}));
}

// ---- Real clients ---------------------------------------------------------------------------

using support::onPath;
using support::run;
using support::shellWord;

// A month in small: three sheets; formulas whose results are of every kind, some calling the
// add-in, which neither client knows; a time format and a custom one; a column width.
std::vector<SheetData> smallMonth() {
  // Timesheet's B2 uses format 1, "h:mm", so 0.354... shows as 8:30; B3 uses format 2, "[h]:mm",
  // so 1.25 days shows as 30:00; the width of 24 covers column A only.
  return {
      {"Timesheet",
       {cell("A1", Value::ofText("Name")),
        cell("B1", Value::ofText("In")),
        cell("C1", Value::ofText("Worked")),
        cell("D1", Value::ofText("Missing")),
        cell("E1", Value::ofText("Shown")),
        cell("A2", Value::ofText("Zo\xC3\xAB & \"Bob\" <ok>")),
        cell("B2", Value::ofNumber(kHalfPastEight), "", 1),
        cell("C2", Value::ofNumber(7.5), "KRNO_Calculate('Punch log'!B2:C2)"),
        cell("D2", Value::ofBoolean(false), "KRNO_IsRecordMissing('Punch log'!B2)"),
        cell("E2", Value::ofText("08:30"), "KRNO_TimeToDisplayFormat(B2)"),
        cell("A3", Value::ofText("_x0041_ stays")),
        cell("B3", Value::ofNumber(1.25), "", 2),
        cell("C3", Value::ofError(ErrorValue::Value), "KRNO_Calculate(A3)"),
        cell("D3", Value::ofNumber(15), "SUM(C2,C2)"),
        cell("E3", Value::ofText("Punch ok"), "'Punch log'!A1&\" ok\""),
        cell("A4", Value::ofBoolean(true)),
        cell("B4", Value::ofError(ErrorValue::NA)),
        cell("C4", Value::ofError(ErrorValue::NA), "NA()"),
        cell("D4", Value::ofBoolean(true), "C2>7"),
        cell("E4", Value::ofText("a&b"), "IF(C2<8,\"a&b\",\"\")")},
       {{0, 0, 24}}},
      {"Punch log",
       {cell("A1", Value::ofText("Punch")), cell("B2", Value::ofNumber(0.35)),
        cell("C2", Value::ofNumber(0.7))},
       {}},
      {"O'Neil & Co",
       {cell("A1", Value::ofNumber(15), "Timesheet!C2*2"), cell("B1", Value::ofText("tab\there")),
        cell("C1", Value::ofText("_x0041_tab\there"), "\"_x0041_\"&B1")},
       {}},
  };
}
// Indexes 1 and 2 are the formats that the cells of smallMonth() name.
const std::vector<std::string> kMonthFormats{"General", "h:mm", "[h]:mm"};

TEST(XlsxWriterClients, LibreOfficeShowsOurValuesWithoutRecalculating) {
  // When the program is not found, the test is skipped, not failed.
  if (!onPath("soffice")) {
    GTEST_SKIP() << "soffice is not installed: LibreOffice Calc (Debian libreoffice-calc-nogui, "
                    "which ./tallyhand test installs) proves the written files";
  }
  const fs::path dir = scratch();
  // The same book twice: once with formulas, once with values only.
  write(dir / "formulas.xlsx", smallMonth(), false, kMonthFormats);
  write(dir / "values.xlsx", smallMonth(), true, kMonthFormats);
  // With formulas, LibreOffice 7.4 keeps a formula's stored result only when it is a number
  // (it shows 7.5 and 15 where recalculating would give #NAME?); texts, booleans and errors it
  // recalculates, so the add-in's show #NAME? there (openpyxl below proves them stored) and the
  // others must agree with what it computes.
  const std::map<std::string, std::string> formulas{
      {"Timesheet",
       "\"Name\",\"In\",\"Worked\",\"Missing\",\"Shown\"\n"
       "\"Zo\xC3\xAB & \"\"Bob\"\" <ok>\",8:30,7.5,\"#NAME?\",\"#NAME?\"\n"
       "\"_x0041_ stays\",30:00,\"#NAME?\",15,\"Punch ok\"\n"
       "TRUE,\"#N/A\",\"#N/A\",TRUE,\"a&b\"\n"},
      {"Punch log", "\"Punch\",,\n,0.35,0.7\n"},
      {"O'Neil & Co", "15,\"tab\there\",\"_x0041_tab\there\"\n"},
  };
  // libreOfficeSheets gives each sheet's contents as CSV text keyed by sheet name.
  EXPECT_EQ(libreOfficeSheets(dir / "formulas.xlsx"), formulas);
  // Results alone, every one as we computed it.
  std::map<std::string, std::string> values = formulas;
  values["Timesheet"] =
      "\"Name\",\"In\",\"Worked\",\"Missing\",\"Shown\"\n"
      "\"Zo\xC3\xAB & \"\"Bob\"\" <ok>\",8:30,7.5,FALSE,\"08:30\"\n"
      "\"_x0041_ stays\",30:00,\"#VALUE!\",15,\"Punch ok\"\n"
      "TRUE,\"#N/A\",\"#N/A\",TRUE,\"a&b\"\n";
  EXPECT_EQ(libreOfficeSheets(dir / "values.xlsx"), values);
}

TEST(XlsxWriterClients, OpenpyxlReadsEveryStoredResultWithItsKind) {
  // A non-zero exit means openpyxl cannot be imported, and the test is skipped.
  if (run("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "openpyxl is not installed (Debian python3-openpyxl, which ./tallyhand test "
                    "installs)";
  }
  const fs::path dir = scratch();
  write(dir / "formulas.xlsx", smallMonth(), false, kMonthFormats);
  // Debian's openpyxl belongs to Debian's python.
  ASSERT_EQ(run("/usr/bin/python3 " + shellWord(TALLYHAND_READ_XLSX_PY) + " " +
                shellWord(dir / "formulas.xlsx") + " >" + shellWord(dir / "read.txt")),
            0);
  // Each line gives place, kind (s text, n number, b boolean, e error, d date or time), value,
  // then the number format in brackets or the formula; the width line gives column, first and last
  // column, and width.
  EXPECT_EQ(
      readFile(dir / "read.txt"),
      "== Timesheet\n"
      "A1 s \"Name\"\nB1 s \"In\"\nC1 s \"Worked\"\nD1 s \"Missing\"\nE1 s \"Shown\"\n"
      "A2 s \"Zo\xC3\xAB & \\\"Bob\\\" <ok>\"\n"
      "B2 d 08:30:00 [h:mm]\n"
      "C2 n 7.5 =KRNO_Calculate('Punch log'!B2:C2)\n"
      "D2 b False =KRNO_IsRecordMissing('Punch log'!B2)\n"
      "E2 s \"08:30\" =KRNO_TimeToDisplayFormat(B2)\n"
      // openpyxl leaves the _xHHHH_ escape undone outside shared strings; LibreOffice does not.
      "A3 s \"_x005F_x0041_ stays\"\n"
      "B3 d 1 day, 6:00:00 [[h]:mm]\n"
      "C3 e \"#VALUE!\" =KRNO_Calculate(A3)\n"
      "D3 n 15 =SUM(C2,C2)\n"
      "E3 s \"Punch ok\" ='Punch log'!A1&\" ok\"\n"
      "A4 b True\nB4 e \"#N/A\"\n"
      "C4 e \"#N/A\" =NA()\n"
      "D4 b True =C2>7\n"
      "E4 s \"a&b\" =IF(C2<8,\"a&b\",\"\")\n"
      "width A 1 1 24.0\n"
      "== Punch log\n"
      "A1 s \"Punch\"\nB2 n 0.35\nC2 n 0.7\n"
      "== O'Neil & Co\n"
      "A1 n 15 =Timesheet!C2*2\nB1 s \"tab\\there\"\n"
      "C1 s \"_x005F_x0041_tab\\there\" =\"_x0041_\"&B1\n");
}


TEST(XlsxWriterClients, OpenpyxlTrustingTheDimensionReadsEveryCell) {
  if (run("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "openpyxl is not installed (Debian python3-openpyxl, which ./tallyhand test "
                    "installs)";
  }
  const fs::path dir = scratch();
  std::vector<SheetData> sheets;
  std::string expected;
  for (const auto& [sheet, dimension] : gappedSheets()) {
    sheets.push_back(sheet);
    expected += "== " + sheet.name + "\n";
    // Each cell's text is its own place, so the expected line repeats that text twice: place, then
    // value.
    for (const CellData& c : sheet.cells) expected += c.value.text() + " " + c.value.text() + "\n";
  }
  write(dir / "gaps.xlsx", sheets);
  // --read-only selects the streaming mode, so any cell the dimension left out would be missing
  // from read.txt.
  ASSERT_EQ(run("/usr/bin/python3 " + shellWord(TALLYHAND_READ_XLSX_PY) + " --read-only " +
                shellWord(dir / "gaps.xlsx") + " >" + shellWord(dir / "read.txt")),
            0);
  EXPECT_EQ(readFile(dir / "read.txt"), expected);
}

// Every built-in format, and custom codes with quotes, backslashes and brackets: what LibreOffice
// shows for 1234.5678, -1.25 and 0.1234 in a book naming the built-ins by their ids, and in ours.
// Our reader reads both to the codes we wrote.
struct Shown {
  int id;            // a built-in's, or -1 for `code`
  const char* code;  // a custom code
  const char* shown;
  const char* ours = nullptr;  // where ours differs: codes whose meaning the reader's locale
                               // decides by id (dates) we write out, shown so
};
// Each entry holds LibreOffice's output for 1234.5678, -1.25 and 0.1234 in that format, as one CSV
// line; only ids 14 and 22 differ in our book, where the years come out with two digits.
const std::vector<Shown> kShownFormats{
    {0, "", "1234.5678,-1.25,0.1234"},
    {1, "", "1235,-1,0"},
    {2, "", "1234.57,-1.25,0.12"},
    {3, "", "\"1,235\",-1,0"},
    {4, "", "\"1,234.57\",-1.25,0.12"},
    {9, "", "123457%,-125%,12%"},
    {10, "", "123456.78%,-125.00%,12.34%"},
    {11, "", "1.23E+03,-1.25E+00,1.23E-01"},
    {12, "", "1234 4/7,-1 1/4,\" 1/8\""},
    {13, "", "1234 46/81,\"-1  1/4 \",\" 10/81\""},
    {14, "", "5/18/1903,12/28/1899,12/30/1899", "05-18-03,12-28-99,12-30-99"},
    {15, "", "18-May-03,28-Dec-99,30-Dec-99"},
    {16, "", "18-May,28-Dec,30-Dec"},
    {17, "", "May-03,Dec-99,Dec-99"},
    {18, "", "1:37 PM,6:00 PM,2:57 AM"},
    {19, "", "1:37:37 PM,6:00:00 PM,2:57:41 AM"},
    {20, "", "13:37,18:00,2:57"},
    {21, "", "13:37:37,18:00:00,2:57:41"},
    {22, "", "5/18/1903 13:37,12/28/1899 18:00,12/30/1899 2:57",
     "5/18/03 13:37,12/28/99 18:00,12/30/99 2:57"},
    {37, "", "\"1,235 \",(1),\"0 \""},
    {38, "", "\"1,235 \",(1),\"0 \""},
    {39, "", "\"1,234.57 \",(1.25),\"0.12 \""},
    {40, "", "\"1,234.57 \",(1.25),\"0.12 \""},
    {45, "", "37:37,00:00,57:41"},
    {46, "", "29629:37:38,-30:00:00,2:57:42"},
    {47, "", "37:37.9,00:00.0,57:41.8"},
    {48, "", "1.2E+3,-1.3E+0,123.4E-3"},
    {49, "", "\"1234.5678\",\"-1.25\",\"0.1234\""},
    {-1, "0.00\" h\"", "1234.57 h,-1.25 h,0.12 h"},
    {-1, "[h]:mm\" (+)\"", "29629:37 (+),-30:00 (+),2:57 (+)"},
    {-1, "\"a&b<c>\"0", "a&b<c>1235,-a&b<c>1,a&b<c>0"},
    {-1, "\\\"0\\\"", "\"\"\"1235\"\"\",\"-\"\"1\"\"\",\"\"\"0\"\"\""},
    {-1, "0\\ \\h", "1235 h,-1 h,0 h"},
    {-1, "[Red][<0]\"neg \"0;\"pos \"0", "pos 1235,neg 1,pos 0"},
    {-1, "#,##0.00\" \xE2\x82\xAC\"", "\"1,234.57 \xE2\x82\xAC\",-1.25 \xE2\x82\xAC,0.12 \xE2\x82\xAC"},
    {-1, "0\"_x0041_\"", "1235_x0041_,-1_x0041_,0_x0041_"},
    {-1, "\"It's \"0", "It's 1235,-It's 1,It's 0"},
    {-1, "0\\\\", "1235\\,-1\\,0\\"},
    {-1, "[$-409]h:mm AM/PM", "1:37 PM,6:00 PM,2:57 AM"},
};

// Splits at line feeds; a final line feed adds no empty line, which keeps the count equal to the
// number of rows.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(XlsxWriterClients, LibreOfficeShowsEveryFormatAsTheBookHasIt) {
  if (!onPath("soffice")) {
    GTEST_SKIP() << "soffice is not installed: LibreOffice Calc (Debian libreoffice-calc-nogui, "
                    "which ./tallyhand test installs) proves the written files";
  }
  // Index 0 is "General", so built-in id 0 reuses it and adds no code.
  std::vector<std::string> formats{"General"};
  SheetData sheet{"Formats", {}, {}};
  for (const Shown& s : kShownFormats) {
    // builtInFormatCode turns an id into its code text, so both kinds enter `formats` as plain
    // codes.
    const std::string code = s.id >= 0 ? std::string(host::builtInFormatCode(s.id)) : s.code;
    std::uint16_t format = 0;
    if (code != "General") {
      formats.push_back(code);
      format = static_cast<std::uint16_t>(formats.size() - 1);
    }
    // Three cells per row, so the row number is the count so far divided by 3, plus 1.
    const std::string row = std::to_string(sheet.cells.size() / 3 + 1);
    for (const auto& [column, value] : {std::pair{"A", 1234.5678}, {"B", -1.25}, {"C", 0.1234}})
      sheet.cells.push_back(cell(column + row, Value::ofNumber(value), "", format));
  }
  const fs::path dir = scratch();
  const fs::path ours = dir / "ours.xlsx";
  const fs::path byId = dir / "byid.xlsx";
  write(ours, {sheet}, false, formats);
  // The same book with each built-in's style naming it by id: one style per row, in order.
  files_test::Entries parts = files_test::readParts(ours.string());
  for (auto& [name, bytes] : parts) {
    if (name != "xl/styles.xml") continue;
    // Starting one past the first "<xf " inside cellXfs skips the General style, which the rows of
    // id 0 use.
    std::size_t at = bytes.find("<xf ", bytes.find("<cellXfs")) + 1;
    for (const Shown& s : kShownFormats) {
      if (s.id == 0) continue;
      // 14 is the length of `<xf numFmtId="`, so `at` lands on the id's first digit; custom codes
      // advance without a change, keeping each later style in step with its row.
      at = bytes.find("<xf numFmtId=\"", at) + 14;
      // Replaces the digits up to the closing quote with the built-in's id.
      if (s.id > 0) bytes.replace(at, bytes.find('"', at) - at, std::to_string(s.id));
    }
  }
  // Repacks the parts, the edited styles included, into the by-id book.
  files_test::writeZipAt(byId.string(), parts);
  // Our reader must give back the same code text from both books, whether a style names the id or
  // the code written out.
  for (const fs::path& book : {ours, byId}) {
    const host::BookData read = host::readXlsx(book.string());
    ASSERT_EQ(read.sheets.at(0).cells.size(), sheet.cells.size());
    for (std::size_t i = 0; i < sheet.cells.size(); i += 3) {
      EXPECT_EQ(read.formats.at(read.sheets[0].cells[i].format), formats[sheet.cells[i].format])
          << book.filename() << " row " << i / 3 + 1;
    }
  }
  // What LibreOffice shows for each book, one line per format row.
  const auto shownById = linesOf(libreOfficeSheets(byId)["Formats"]);
  const auto shownInOurs = linesOf(libreOfficeSheets(ours)["Formats"]);
  ASSERT_EQ(shownById.size(), kShownFormats.size());
  ASSERT_EQ(shownInOurs.size(), kShownFormats.size());
  for (std::size_t i = 0; i < kShownFormats.size(); ++i) {
    const Shown& s = kShownFormats[i];
    SCOPED_TRACE(s.id >= 0 ? "id " + std::to_string(s.id) : std::string(s.code));
    EXPECT_EQ(shownById[i], s.shown);
    // Rows without `ours` must look the same in both books.
    EXPECT_EQ(shownInOurs[i], s.ours != nullptr ? s.ours : s.shown);
  }
}

}  // namespace
