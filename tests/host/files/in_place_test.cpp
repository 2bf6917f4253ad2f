// Books written over the ones they were read from (--out in the input's format): made by openpyxl,
// LibreOffice and our own writer, run through sheethost, compared part by part and element by
// element with what they were (compare_books.py), opened in LibreOffice.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/files/package_writer.h"
#include "tests/host/files/book_tests.h"
#include "tests/host/files/zip_parts.h"
#include "tests/support/libreoffice.h"

namespace {

namespace fs = std::filesystem;
using files_test::calc;
using files_test::compared;
using files_test::libreOfficeSheets;
using files_test::readFile;
using files_test::readPart;
using files_test::scratch;
using support::onPath;
using support::run;
using support::shellWord;
using host::CellData;
using host::SheetData;
using host::Value;

// The books of in_place_books.py, in `dir`.
void makeBooks(const fs::path& dir) {
  ASSERT_EQ(run("/usr/bin/python3 " + shellWord(TALLYHAND_IN_PLACE_BOOKS_PY) + " " +
                shellWord(dir)),
            0);
}

// `book` saved by LibreOffice as `extension`, into `dir` under the same stem.
fs::path libreOfficeSaved(const fs::path& book, const std::string& extension,
                          const fs::path& dir) {
  const std::string command = "soffice -env:UserInstallation=file://" +
                              (book.parent_path() / "profile").string() +
                              " --headless --convert-to " + extension + " --outdir " +
                              shellWord(dir) + " " + shellWord(book) + " >/dev/null 2>&1";
  EXPECT_EQ(run(command), 0) << command;
  return dir / (book.stem().string() + "." + extension);
}

// A cell holding `value`, and the formula when one is given (an array formula when it fills a
// block of `rows` x `columns`).
CellData cellOf(std::int32_t row, std::int32_t column, Value value, std::string formula = "",
                std::int32_t rows = 0, std::int32_t columns = 0) {
  CellData c;
  c.row = row;
  c.column = column;
  c.value = std::move(value);
  c.isFormula = !formula.empty();
  c.formula = std::move(formula);
  c.arrayRows = rows;
  c.arrayColumns = columns;
  return c;
}

// The month of the xlsx writer's own making, its stored results stale where the book says.
fs::path ourOwnBook(const fs::path& dir) {
  const auto cell = [](std::int32_t row, std::int32_t column, Value value, std::string formula) {
    return cellOf(row, column, std::move(value), std::move(formula));
  };
  const std::vector<SheetData> sheets{
      {"Hours",
       {cell(0, 0, Value::ofNumber(7.5), ""), cell(0, 1, Value::ofNumber(99), "A1*2"),
        cell(0, 2, Value::ofNumber(15), "A1*2"), cell(1, 0, Value::ofText("old"), "\"new\""),
        cell(1, 1, Value::ofNumber(1), "A1>7"), cell(1, 2, Value::ofBoolean(true), "A1>7")},
       {}}};
  const fs::path book = dir / "ours.xlsx";
  host::writeXlsx(book.string(), sheets.size(), {"General"},
                  [&](std::size_t i) { return sheets.at(i); }, false);
  return book;
}

const std::string kOpenpyxlChanges =
    "sheet1!C3 n: -> n:1600\n"
    "sheet1!C4 n: -> n:601\n"
    "sheet1!C5 n: -> n:240\n"
    "sheet1!B6 n: -> n:1220.5\n"
    "sheet1!C6 n: -> str:high\n"
    "sheet1!D6 n: -> b:1\n"
    "sheet1!E6 n: -> e:#DIV/0!\n"
    "sheet1!F6 n: -> e:#VALUE!\n"
    "sheet2!B1 n: -> n:2441\n";

TEST(InPlace, EveryPartButTheSheetsIsCopiedAndInThemOnlyResultsChange) {
  REQUIRE_OPENPYXL();
  const fs::path dir = scratch();
  makeBooks(dir);
  struct Case {
    fs::path book;
    std::string changes;  // compare_books.py's report
  };
  std::vector<Case> cases{
      // No stored results: every formula gets its own.
      {dir / "openpyxl.xlsx", kOpenpyxlChanges},
      {dir / "macro.xlsm", kOpenpyxlChanges},
      // Stale results only; B1's number becomes a truth value, C1 and C2 stay.
      {ourOwnBook(dir), "sheet1!B1 n:99 -> n:15\nsheet1!A2 str:old -> str:new\n"
                        "sheet1!B2 n:1 -> b:1\n"}};
  if (onPath("soffice")) {
    // LibreOffice stores what it computed; it knows no add-in (#NAME?), and keeps a comparison's
    // result as a number.
    const fs::path ods = libreOfficeSaved(dir / "openpyxl.xlsx", "ods", dir / "lo");
    cases.push_back({ods, "of:=[.B6]>1000 float:1 -> boolean:true\n"
                          "of:=krno_timetodisplayformat([.F5]) error:#NAME? -> error:#VALUE!\n"});
    cases.push_back({libreOfficeSaved(ods, "xlsx", dir / "lo"), "sheet1!F6 e:#NAME? -> e:#VALUE!\n"});
  } else {
    std::printf("soffice is not installed: LibreOffice's own books left out\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book.string());
    const fs::path out = dir / ("out-" + c.book.filename().string());
    ASSERT_EQ(calc(c.book, out), 0);
    EXPECT_EQ(compared(c.book, out), c.changes);
    // Results that stand are left as they are: the book written over again is the same.
    const fs::path again = dir / ("again-" + c.book.filename().string());
    ASSERT_EQ(calc(out, again), 0);
    EXPECT_EQ(compared(out, again), "\n");
  }
}

TEST(InPlace, ValuesAloneOpenInLibreOfficeAsComputed) {
  REQUIRE_OPENPYXL();
  REQUIRE_SOFFICE();
  const fs::path dir = scratch();
  makeBooks(dir);
  const fs::path out = dir / "values.xlsm";
  ASSERT_EQ(calc(dir / "macro.xlsm", out, true), 0);
  for (const char* sheet : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
    EXPECT_EQ(readPart(out, sheet).find("<f>"), std::string::npos) << sheet;
  // The calculation chain names formula cells: it goes, and only what named it goes with it.
  EXPECT_THROW(readPart(out, "xl/calcChain.xml"), std::runtime_error);
  const auto without = [](std::string text, const std::string& piece) {
    const auto at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? text : text.erase(at, piece.size());
  };
  EXPECT_EQ(readPart(out, "xl/_rels/workbook.xml.rels"),
            without(readPart(dir / "macro.xlsm", "xl/_rels/workbook.xml.rels"),
                    "<Relationship Id=\"rIdChain\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/>"));
  EXPECT_EQ(readPart(out, "[Content_Types].xml"),
            without(readPart(dir / "macro.xlsm", "[Content_Types].xml"),
                    "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"));
  EXPECT_EQ(readPart(out, "xl/vbaProject.bin"), readPart(dir / "macro.xlsm", "xl/vbaProject.bin"));
  const std::map<std::string, std::string> shown{
      {"Budget",
       "\"Household budget\",,,,,\n"
       "\"Item\",\"Cost\",\"Twice\",\"High\",\"Ratio\",\"Shown\"\n"
       "\"Rent\",800.00,1600,,,\n"
       "\"Food\",300.50,601,,,\n"
       "\"Fun\",120.00,240,,,8:30\n"
       "\"Total\",1220.5,\"high\",TRUE,\"#DIV/0!\",\"#VALUE!\"\n"},
      {"Notes", "\"Total twice\",2441\n"}};
  EXPECT_EQ(libreOfficeSheets(out), shown);
  // The same from an ods book.
  const fs::path ods = libreOfficeSaved(dir / "openpyxl.xlsx", "ods", dir / "lo");
  ASSERT_EQ(calc(ods, dir / "values.ods", true), 0);
  EXPECT_EQ(readPart(dir / "values.ods", "content.xml").find("table:formula"), std::string::npos);
  EXPECT_EQ(libreOfficeSheets(dir / "values.ods"), shown);
}

// A package of one sheet whose <sheetData> holds `cells`, beside whatever else a sheet may have.
std::string sheetXml(const std::string& cells) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:x14ac=\"urn:example:unknown\"><dimension ref=\"A1:I1\"/>\n  <sheetData>\n"
         "    <row r=\"1\" x14ac:dyDescent=\"0.25\">" + cells + "</row>\n  </sheetData>\n"
         "  <x14ac:unknown kept=\"yes\"/>\n</worksheet>";
}

void writeOneSheetBook(const fs::path& book, const std::string& sheet) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  host::PackageWriter package(book.string());
  const auto part = [&](const std::string& name, const std::string& bytes) {
    package.beginPart(name);
    package.write(bytes);
    package.endPart();
  };
  part("[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  part("_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"r1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
       "</Relationships>");
  part("xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
           rel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>");
  part("xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"r1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/s.xml\"/>"
       "</Relationships>");
  part("xl/worksheets/s.xml", sheet);
  package.commit();
}

// Each formula cell's markup as the file has it, as written in place with formulas, and with
// --values: only its result and kind change, and with --values its formula goes.
TEST(InPlace, ACellsMarkupChangesOnlyWhereItsResultDoes) {
  const fs::path dir = scratch();
  struct Case {
    std::string in, formulas, values;
  };
  const std::vector<Case> cases{
      {R"(<c r="A1"><v>2</v></c>)", R"(<c r="A1"><v>2</v></c>)", R"(<c r="A1"><v>2</v></c>)"},
      // The stored result stands.
      {R"(<c r="B1"><f>A1*2</f><v>4</v></c>)", R"(<c r="B1"><f>A1*2</f><v>4</v></c>)",
       R"(<c r="B1"><v>4</v></c>)"},
      // A number loses its kind, quoted and spaced as the file has it.
      {R"(<c r="C1" s="3" t='str' ><f>A1*3</f><v>x</v></c>)",
       R"(<c r="C1" s="3" ><f>A1*3</f><v>6</v></c>)", R"(<c r="C1" s="3" ><v>6</v></c>)"},
      {R"(<c r="D1"><f>A1&gt;1</f><v/></c>)", R"(<c r="D1" t="b"><f>A1&gt;1</f><v>1</v></c>)",
       R"(<c r="D1" t="b"><v>1</v></c>)"},
      // Text where the format wants it; with --values an inline string.
      {R"(<c r="E1" t="n"><f>"a&lt;"&amp;"b"</f></c>)",
       R"(<c r="E1" t="str"><f>"a&lt;"&amp;"b"</f><v>a&lt;b</v></c>)",
       R"(<c r="E1" t="inlineStr"><is><t xml:space="preserve">a&lt;b</t></is></c>)"},
      // A shared formula: master and follower both keep their formulas, or both lose them.
      {R"(<c r="F1"><f t="shared" ref="F1:G1" si="0">A1+1</f><v>3</v></c>)",
       R"(<c r="F1"><f t="shared" ref="F1:G1" si="0">A1+1</f><v>3</v></c>)",
       R"(<c r="F1"><v>3</v></c>)"},
      {R"(<c r="G1"><f t="shared" si="0"/><v>0</v></c>)",
       R"(<c r="G1"><f t="shared" si="0"/><v>5</v></c>)", R"(<c r="G1"><v>5</v></c>)"},
      {R"(<c r="H1"><f>1/0</f><v>0</v></c>)", R"(<c r="H1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)",
       R"(<c r="H1" t="e"><v>#DIV/0!</v></c>)"},
      // A formula our language cannot read keeps the result the file stored.
      {R"(<c r="I1"><f>Table1[Cost]</f><v>7</v></c>)", R"(<c r="I1"><f>Table1[Cost]</f><v>7</v></c>)",
       R"(<c r="I1"><v>7</v></c>)"},
      // A text result stands as the file escaped it.
      {R"(<c r="J1" t="str"><f>"_x000d_"</f><v>_x005f_x000d_</v></c>)",
       R"(<c r="J1" t="str"><f>"_x000d_"</f><v>_x005f_x000d_</v></c>)",
       R"(<c r="J1" t="inlineStr"><is><t xml:space="preserve">_x005F_x000d_</t></is></c>)"},
  };
  std::string in, formulas, values;
  for (const Case& c : cases) {
    in += c.in;
    formulas += c.formulas;
    values += c.values;
  }
  writeOneSheetBook(dir / "in.xlsx", sheetXml(in));
  ASSERT_EQ(calc(dir / "in.xlsx", dir / "formulas.xlsx"), 0);
  EXPECT_EQ(readPart(dir / "formulas.xlsx", "xl/worksheets/s.xml"), sheetXml(formulas));
  ASSERT_EQ(calc(dir / "in.xlsx", dir / "values.xlsx", true), 0);
  EXPECT_EQ(readPart(dir / "values.xlsx", "xl/worksheets/s.xml"), sheetXml(values));
}

// A sheet far larger than the pieces it is inflated in, so that tags and cells straddle them.
TEST(InPlace, ALargeSheetChangesOnlyInItsResults) {
  const fs::path dir = scratch();
  constexpr int kRows = 6000;
  SheetData sheet{"Long", {}, {}};
  std::string changes;
  for (int r = 0; r < kRows; ++r) {
    CellData number;
    number.row = r;
    number.value = Value::ofNumber(r);
    sheet.cells.push_back(number);
    CellData formula = number;
    formula.column = 1;
    formula.isFormula = true;
    formula.formula = "A" + std::to_string(r + 1) + "*2+0.5";
    formula.value = Value::ofNumber(-1);  // stale
    sheet.cells.push_back(formula);
    changes += "sheet1!B" + std::to_string(r + 1) + " n:-1 -> n:" + host::formatNumber(2 * r + 0.5) + "\n";
  }
  host::writeXlsx((dir / "long.xlsx").string(), 1, {"General"}, [&](std::size_t) { return sheet; },
                  false);
  ASSERT_GT(readPart(dir / "long.xlsx", "xl/worksheets/sheet1.xml").size(), 200000u);
  ASSERT_EQ(calc(dir / "long.xlsx", dir / "out.xlsx"), 0);
  EXPECT_EQ(compared(dir / "long.xlsx", dir / "out.xlsx"), changes);
  if (!onPath("soffice")) {
    std::printf("soffice is not installed: the ods book left out\n");
    return;
  }
  // LibreOffice keeps the stale numbers as stored.
  const fs::path ods = libreOfficeSaved(dir / "long.xlsx", "ods", dir / "lo");
  ASSERT_EQ(calc(ods, dir / "out.ods"), 0);
  const std::string report = compared(ods, dir / "out.ods");
  EXPECT_EQ(report.find("DIFFERS"), std::string::npos) << report.substr(0, 2000);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), kRows);
  EXPECT_NE(report.find("of:=[.A6000]*2+0.5 float:-1 -> float:11998.5\n"), std::string::npos);
}

// Array formulas, one cell and blocks, in a book of our xlsx writer whose every result is a stale
// #N/A: LibreOffice computes them (saved as ods and as xlsx, each with its own array markup), and
// ours, written in place over LibreOffice's books, changes none of its results; over ours, only
// the results change, to the values LibreOffice shows.
TEST(InPlace, ArrayFormulasFillTheirBlocksAsLibreOfficeComputesThem) {
  REQUIRE_SOFFICE();
  const fs::path dir = scratch();
  SheetData sheet{"Arrays", {}, {}};
  const auto add = [&](std::int32_t row, std::int32_t column, Value value,
                       std::string formula = "", std::int32_t rows = 0, std::int32_t columns = 0) {
    sheet.cells.push_back(cellOf(row, column, std::move(value), std::move(formula), rows, columns));
  };
  const Value stale = Value::ofError(host::ErrorValue::NA);
  struct Block {
    std::int32_t row, column, rows, columns;
    std::string formula;
  };
  const std::vector<Block> blocks{
      {0, 2, 1, 1, "SUM(A1:A3*B1:B3)"},  // the sum of products; plain (C2) it meets row 2
      {0, 3, 3, 2, "A1:B3*10"},          // a block filled from a range expression
      {0, 5, 4, 2, "A1:A3+1"},           // a column repeated across, #N/A past its rows
      {1, 7, 1, 1, "SUM(IF(A1:A3>1,A1:A3,0))"},
      {2, 7, 1, 1, "SUM(ABS(A1:A3-5))"},
      {3, 7, 1, 1, "SUM((A1:A3,B1:B3))"},  // a union, ~ in LibreOffice's ods
      {0, 8, 2, 2, "{1,2;3,4}*A1:A2"},
      {2, 8, 2, 1, "B1:B2&\"h\""},
      {1, 10, 1, 1, "SUM(IFERROR(6/(A1:A3-2),100))"},
  };
  std::map<std::pair<std::int32_t, std::int32_t>, const Block*> at;
  for (const Block& b : blocks)
    for (std::int32_t r = 0; r < b.rows; ++r)
      for (std::int32_t k = 0; k < b.columns; ++k) at[{b.row + r, b.column + k}] = &b;
  for (std::int32_t row = 0; row < 4; ++row) {
    for (std::int32_t column = 0; column < 11; ++column) {
      if (row < 3 && column < 2) add(row, column, Value::ofNumber(1 + row + 3 * column));
      const auto found = at.find({row, column});
      if (found != at.end()) {
        const Block& b = *found->second;
        if (b.row == row && b.column == column) {
          add(row, column, stale, b.formula, b.rows, b.columns);
        } else {
          add(row, column, stale);
          sheet.cells.back().arrayMember = true;
        }
      }
      if (row == 1 && column == 2) add(row, column, stale, "SUM(A1:A3*B1:B3)");
      if (row == 0 && column == 7) add(row, column, stale, "E2+1");  // a block's cell read
      if (row == 0 && column == 10) add(row, column, stale, "SUM(D1:E3)");
    }
  }
  const fs::path ours = dir / "arrays.xlsx";
  host::writeXlsx(ours.string(), 1, {"General"}, [&](std::size_t) { return sheet; }, false);
  EXPECT_NE(readPart(ours, "xl/worksheets/sheet1.xml").find(R"(<f t="array" ref="D1:E3">)"),
            std::string::npos);

  ASSERT_EQ(calc(ours, dir / "out.xlsx"), 0);
  EXPECT_EQ(compared(ours, dir / "out.xlsx"),
            "sheet1!C1 e:#N/A -> n:32\nsheet1!D1 e:#N/A -> n:10\nsheet1!E1 e:#N/A -> n:40\n"
            "sheet1!F1 e:#N/A -> n:2\nsheet1!G1 e:#N/A -> n:2\nsheet1!H1 e:#N/A -> n:51\n"
            "sheet1!I1 e:#N/A -> n:1\nsheet1!J1 e:#N/A -> n:2\nsheet1!K1 e:#N/A -> n:210\n"
            "sheet1!C2 e:#N/A -> n:10\nsheet1!D2 e:#N/A -> n:20\nsheet1!E2 e:#N/A -> n:50\n"
            "sheet1!F2 e:#N/A -> n:3\nsheet1!G2 e:#N/A -> n:3\nsheet1!H2 e:#N/A -> n:5\n"
            "sheet1!I2 e:#N/A -> n:6\nsheet1!J2 e:#N/A -> n:8\nsheet1!K2 e:#N/A -> n:100\n"
            "sheet1!D3 e:#N/A -> n:30\nsheet1!E3 e:#N/A -> n:60\nsheet1!F3 e:#N/A -> n:4\n"
            "sheet1!G3 e:#N/A -> n:4\nsheet1!H3 e:#N/A -> n:9\nsheet1!I3 e:#N/A -> str:4h\n"
            "sheet1!H4 e:#N/A -> n:21\nsheet1!I4 e:#N/A -> str:5h\n");
  for (const char* extension : {"ods", "xlsx"}) {
    SCOPED_TRACE(extension);
    const fs::path theirs = libreOfficeSaved(ours, extension, dir / "lo");
    const fs::path out = dir / (std::string("out-lo.") + extension);
    ASSERT_EQ(calc(theirs, out), 0);
    EXPECT_EQ(compared(theirs, out), "\n");
  }
  EXPECT_NE(readPart(dir / "lo" / "arrays.ods", "content.xml").find("~"), std::string::npos);

  // With --values each cell keeps its value and no formula or array markup is left.
  ASSERT_EQ(calc(ours, dir / "values.xlsx", true), 0);
  const std::string values = readPart(dir / "values.xlsx", "xl/worksheets/sheet1.xml");
  EXPECT_EQ(values.find("<f"), std::string::npos);
  ASSERT_EQ(calc(dir / "lo" / "arrays.ods", dir / "values.ods", true), 0);
  const std::string content = readPart(dir / "values.ods", "content.xml");
  EXPECT_EQ(content.find("table:formula"), std::string::npos);
  EXPECT_EQ(content.find("matrix"), std::string::npos);
  const auto shown = libreOfficeSheets(dir / "out.xlsx");
  EXPECT_EQ(libreOfficeSheets(dir / "values.xlsx"), shown);
  EXPECT_EQ(libreOfficeSheets(dir / "values.ods"), shown);
}

// A PDF without what changes from one export to the next (dates, the document's id and the
// checksum over them).
std::string steadyPdf(const fs::path& pdf) {
  static const std::regex kVolatile(
      R"(/(CreationDate|ModDate)\(D:[^)]*\)|/ID ?\[[^\]]*\]|/DocChecksum /[0-9A-F]+)");
  return std::regex_replace(readFile(pdf), kVolatile, "");
}

TEST(InPlace, AStyledBookWithAChartWhoseResultsStandRendersAsBefore) {
  REQUIRE_OPENPYXL();
  REQUIRE_SOFFICE();
  const fs::path dir = scratch();
  makeBooks(dir);
  // LibreOffice's own results, which we compute alike.
  const fs::path book = libreOfficeSaved(dir / "plain.xlsx", "xlsx", dir / "in");
  fs::create_directories(dir / "out");
  ASSERT_EQ(calc(book, dir / "out" / "plain.xlsx"), 0);
  EXPECT_EQ(compared(book, dir / "out" / "plain.xlsx"), "\n");
  const fs::path before = libreOfficeSaved(book, "pdf", dir / "in");
  const fs::path after = libreOfficeSaved(dir / "out" / "plain.xlsx", "pdf", dir / "out");
  if (onPath("pdftoppm")) {
    ASSERT_EQ(run("pdftoppm -png -r 60 " + shellWord(before) + " " + shellWord(dir / "in" / "page")), 0);
    ASSERT_EQ(run("pdftoppm -png -r 60 " + shellWord(after) + " " + shellWord(dir / "out" / "page")), 0);
    std::vector<std::string> pages;
    for (const auto& e : fs::directory_iterator(dir / "in"))
      if (e.path().extension() == ".png") pages.push_back(e.path().filename());
    ASSERT_FALSE(pages.empty());
    for (const auto& page : pages)
      EXPECT_EQ(readFile(dir / "in" / page), readFile(dir / "out" / page)) << page;
  } else {
    // Without poppler-utils the pages are compared as LibreOffice draws them into the PDF.
    std::printf("pdftoppm is not installed: the PDFs are compared instead of their pages\n");
    EXPECT_GT(steadyPdf(before).size(), 10000u);
    // Compared whole, not printed: a difference would show as pages of binary.
    EXPECT_TRUE(steadyPdf(before) == steadyPdf(after)) << before << " and " << after;
  }
}

// An ods content.xml of one table whose cells are `rows`.
std::string odsContent(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
         "<office:body><office:spreadsheet><table:table table:name=\"T\">" +
         rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// A formula cell written once for several places is written place by place where the results
// differ, and left whole where they agree; what the cell holds besides stays.
TEST(InPlace, AnOdsCellOrRowStandingForSeveralIsWrittenPlaceByPlaceWhereResultsDiffer) {
  const fs::path dir = scratch();
  // A time and a date that are what we compute: they stay as written.
  const std::string kTimeAndDate =
      "<table:table-cell table:formula=\"of:=3\" office:value-type=\"time\" "
      "office:time-value=\"PT12H00M00S\"><text:p>12:00</text:p></table:table-cell>"
      "<table:table-cell table:formula=\"of:=4\" office:value-type=\"date\" "
      "office:date-value=\"1900-01-01\"><text:p>01/01/00</text:p></table:table-cell>";
  const std::string f = "<table:table-cell table:formula=\"of:=1\" office:value-type=\"float\" "
                        "office:value=\"1\" calcext:value-type=\"float\"><text:p>1</text:p>";
  const std::string input = odsContent(
      "<table:table-row table:number-rows-repeated=\"2\">" + f +
      "</table:table-cell><table:table-cell table:number-columns-repeated=\"2\" "
      "table:formula=\"of:=1\" office:value-type=\"float\" office:value=\"1\">"
      "<office:annotation><text:p>note</text:p></office:annotation><text:p>1</text:p>"
      "</table:table-cell></table:table-row><table:table-row>" + f +
      "</table:table-cell><table:table-cell table:formula=\"of:=2\"/>" + kTimeAndDate +
      "</table:table-row>");
  {
    host::PackageWriter package((dir / "in.ods").string());
    package.beginPart("mimetype");
    package.write("application/vnd.oasis.opendocument.spreadsheet");
    package.endPart();
    package.beginPart("content.xml");
    package.write(input);
    package.endPart();
    package.commit();
  }
  // A1:A2 stay 1; B1 and C1 agree, B2 and C2 do not; A3 becomes text and B3 gets its first
  // result; C3 and D3 stay.
  const auto formula = [](std::int32_t row, std::int32_t column, Value v) {
    CellData c;
    c.row = row;
    c.column = column;
    c.isFormula = true;
    c.formula = "1";
    c.value = std::move(v);
    return c;
  };
  const SheetData sheet{"T",
                        {formula(0, 0, Value::ofNumber(1)), formula(0, 1, Value::ofNumber(5)),
                         formula(0, 2, Value::ofNumber(5)), formula(1, 0, Value::ofNumber(1)),
                         formula(1, 1, Value::ofNumber(6)), formula(1, 2, Value::ofBoolean(true)),
                         formula(2, 0, Value::ofText("a<b")),
                         formula(2, 1, Value::ofError(host::ErrorValue::Div0)),
                         formula(2, 2, Value::ofNumber(0.5)), formula(2, 3, Value::ofNumber(2))},
                        {}};
  const std::vector<std::string> formats{"General"};
  const host::BookOut book{1, formats, [&](std::size_t) { return sheet; }};
  host::writeOdsInPlace((dir / "in.ods").string(), (dir / "out.ods").string(), book);
  const std::string b = "<table:table-cell table:formula=\"of:=1\" office:value-type=\"float\" "
                        "office:value=\"";
  EXPECT_EQ(readPart(dir / "out.ods", "content.xml"),
            odsContent(
                // Row 1: B1:C1 agree, so the cell stays one for both.
                "<table:table-row>" + f + "</table:table-cell>"
                "<table:table-cell table:number-columns-repeated=\"2\" table:formula=\"of:=1\" "
                "office:value-type=\"float\" office:value=\"5\">"
                "<office:annotation><text:p>note</text:p></office:annotation><text:p>5</text:p>"
                "</table:table-cell></table:table-row>"
                // Row 2: its own row, B2 and C2 each a cell of their own.
                "<table:table-row>" + f + "</table:table-cell>" + b + "6\">"
                "<office:annotation><text:p>note</text:p></office:annotation><text:p>6</text:p>"
                "</table:table-cell><table:table-cell table:formula=\"of:=1\" "
                "office:value-type=\"boolean\" office:boolean-value=\"true\">"
                "<office:annotation><text:p>note</text:p></office:annotation><text:p>TRUE</text:p>"
                "</table:table-cell></table:table-row>"
                "<table:table-row><table:table-cell table:formula=\"of:=1\" "
                "office:value-type=\"string\" calcext:value-type=\"string\"><text:p>a&lt;b</text:p>"
                "</table:table-cell><table:table-cell table:formula=\"of:=2\" "
                "office:value-type=\"string\" office:string-value=\"\"><text:p>#DIV/0!</text:p>"
                "</table:table-cell>" + kTimeAndDate + "</table:table-row>"));
  EXPECT_EQ(readPart(dir / "out.ods", "mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
}

// Cells beyond IV65536, as far as XFD1048576: read, computed, read by formulas near and far, and
// written back, over the book and from scratch.
TEST(InPlace, CellsBeyondTheAddinsReachAreComputedAndWrittenBack) {
  const fs::path dir = scratch();
  const auto cell = [](std::int32_t row, std::int32_t column, double v, std::string formula = {}) {
    CellData c;
    c.row = row;
    c.column = column;
    c.value = Value::ofNumber(v);  // a formula's stale result, to be computed again
    c.isFormula = !formula.empty();
    c.formula = std::move(formula);
    return c;
  };
  const std::vector<SheetData> sheets{
      {"Near",
       {cell(0, 0, 0, "Far!A1048576+Far!XFD1"), cell(0, 1, 0, "Far!XFD1048576"),
        cell(0, 2, 0, "SUM(Far!A:A)"), cell(0, 3, 0, "COUNT(Far!1:1)")},
       {}},
      {"Far",
       {cell(0, 0, 1), cell(0, 16383, 20), cell(1, 1, 2), cell(69999, 256, 0, "SUM(Near!A1:D1)"),
        cell(1048575, 0, 10), cell(1048575, 16383, 0, "SUM(A1:B2)")},
       {}}};
  host::writeXlsx((dir / "in.xlsx").string(), sheets.size(), {"General"},
                  [&](std::size_t i) { return sheets.at(i); }, false);
  // The same package as a macro book: written as xlsx, it is made from scratch.
  fs::copy_file(dir / "in.xlsx", dir / "in.xlsm");
  ASSERT_EQ(calc(dir / "in.xlsx", dir / "over.xlsx"), 0);
  ASSERT_EQ(calc(dir / "in.xlsm", dir / "new.xlsx"), 0);
  for (const char* out : {"over.xlsx", "new.xlsx"}) {
    SCOPED_TRACE(out);
    const std::string near = readPart(dir / out, "xl/worksheets/sheet1.xml");
    const std::string far = readPart(dir / out, "xl/worksheets/sheet2.xml");
    for (const char* wanted : {R"(<c r="A1"><f>Far!A1048576+Far!XFD1</f><v>30</v></c>)",
                               R"(<c r="B1"><f>Far!XFD1048576</f><v>3</v></c>)",
                               R"(<c r="C1"><f>SUM(Far!A:A)</f><v>11</v></c>)",
                               R"(<c r="D1"><f>COUNT(Far!1:1)</f><v>2</v></c>)"})
      EXPECT_NE(near.find(wanted), std::string::npos) << wanted << "\n" << near;
    for (const char* wanted : {R"(<c r="XFD1"><v>20</v></c>)",
                               R"(<c r="IW70000"><f>SUM(Near!A1:D1)</f><v>46</v></c>)",
                               R"(<c r="A1048576"><v>10</v></c>)",
                               R"(<c r="XFD1048576"><f>SUM(A1:B2)</f><v>3</v></c>)"})
      EXPECT_NE(far.find(wanted), std::string::npos) << wanted << "\n" << far;
  }
}

// The same for an ods book, whose far rows and columns come as repeats of empty ones.
TEST(InPlace, OdsCellsBeyondTheAddinsReachAreComputedAndWrittenBack) {
  const fs::path dir = scratch();
  const auto number = [](const std::string& formula, int v) {
    return "<table:table-cell" + (formula.empty() ? "" : " table:formula=\"of:=" + formula + "\"") +
           " office:value-type=\"float\" office:value=\"" + std::to_string(v) + "\"><text:p>" +
           std::to_string(v) + "</text:p></table:table-cell>";
  };
  const auto content = [&](int first, int last) {
    return odsContent("<table:table-row>" + number("", 1) + number("[.A1048576]+[.XFD1048576]", first) +
                      "</table:table-row><table:table-row table:number-rows-repeated=\"1048574\">"
                      "<table:table-cell/></table:table-row><table:table-row>" + number("", 10) +
                      "<table:table-cell table:number-columns-repeated=\"16382\"/>" +
                      number("[.A1]*2", last) + "</table:table-row>");
  };
  {
    host::PackageWriter package((dir / "in.ods").string());
    package.beginPart("mimetype");
    package.write("application/vnd.oasis.opendocument.spreadsheet");
    package.endPart();
    package.beginPart("content.xml");
    package.write(content(0, 0));
    package.endPart();
    package.commit();
  }
  ASSERT_EQ(calc(dir / "in.ods", dir / "over.ods"), 0);
  EXPECT_EQ(readPart(dir / "over.ods", "content.xml"), content(12, 2));
  ASSERT_EQ(calc(dir / "in.ods", dir / "new.xlsx"), 0);
  const std::string sheet = readPart(dir / "new.xlsx", "xl/worksheets/sheet1.xml");
  for (const char* wanted : {R"(<c r="B1"><f>A1048576+XFD1048576</f><v>12</v></c>)",
                             R"(<c r="XFD1048576"><f>A1*2</f><v>2</v></c>)"})
    EXPECT_NE(sheet.find(wanted), std::string::npos) << wanted << "\n" << sheet;
}

TEST(InPlace, BadInputWritesNothingAndLeavesNoTemporary) {
  REQUIRE_OPENPYXL();
  const fs::path dir = scratch();
  makeBooks(dir);
  const std::string bytes = readFile(dir / "macro.xlsm");
  {
    std::FILE* f = std::fopen((dir / "cut.xlsm").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
    std::fclose(f);
  }
  struct Case {
    fs::path in;
    std::string out;
    std::string message;
  };
  const std::vector<Case> cases{
      {dir / "cut.xlsm", "out.xlsm", (dir / "cut.xlsm").string() + ": "},
      // No book of that format is made from scratch.
      {dir / "openpyxl.xlsx", "out.xlsm", "out.xlsm: can write"},
      {dir / "openpyxl.xlsx", "out.ods", "out.ods: can write"},
      {dir / "openpyxl.xlsx", "missing/out.xlsx", "missing/out.xlsx: cannot create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::string messages;
    EXPECT_NE(calc(c.in, dir / c.out, false, &messages), 0);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cut.xlsm", "macro.xlsm", "openpyxl.xlsx", "plain.xlsx"}));
}

}  // namespace
