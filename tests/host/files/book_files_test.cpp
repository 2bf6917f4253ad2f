// The xlsx and ods readers: books written by openpyxl and LibreOffice, packages made here to show
// one behaviour each, and damaged or hostile files.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdio>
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

namespace {

using host::BookData;
using host::CellData;
using host::InputError;
using host::Value;

const std::string kBooks = TALLYHAND_TEST_BOOKS;

// "B2 =A2+1 hh:mm": the cell's name, what it holds, its format unless General.
std::string describe(const CellData& c, const BookData& book) {
  std::string out = host::cellName(c.row, c.column) + " ";
  if (c.isFormula) {
    out += (c.unreadable ? "?" : "=") + c.formula;
  } else {
    switch (c.value.kind()) {
      case Value::Kind::Number: out += host::formatNumber(c.value.number()); break;
      case Value::Kind::Text: out += "'" + c.value.text(); break;
      case Value::Kind::Boolean: out += c.value.boolean() ? "TRUE" : "FALSE"; break;
      case Value::Kind::Error:
        out += "#" + std::to_string(static_cast<int>(c.value.error()));
        break;
      default: out += "?kind"; break;
    }
  }
  if (c.format != 0) out += " " + book.formats.at(c.format);
  return out;
}

std::vector<std::string> describe(const BookData& book, std::size_t sheet) {
  std::vector<std::string> out;
  for (const auto& c : book.sheets.at(sheet).cells) out.push_back(describe(c, book));
  return out;
}

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("book_files_test_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip of the given parts; `stored` leaves them uncompressed, `password` encrypts them.
std::string writeZip(const std::string& name, const Entries& entries, bool stored = false,
                     const char* password = nullptr) {
  std::string path = tempPath(name);
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  for (const auto& [part, bytes] : entries) {
    zip_fileinfo info{};
    unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                              static_cast<uInt>(bytes.size()));
    EXPECT_EQ(zipOpenNewFileInZip3_64(zip, part.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      stored ? 0 : Z_DEFLATED, stored ? 0 : 6, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return path;
}

// The InputError's message, or "no error".
template <class F>
std::string errorOf(F&& read) {
  try {
    read();
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

// ---- books written by real programs ----

struct RealBook {
  const char* file;
  bool ods;
  const char* a3;  // the truth value LibreOffice turns into a formula
  const char* c3;
};

class RealBooks : public testing::TestWithParam<RealBook> {};

TEST_P(RealBooks, ReadCompletelyAndAlike) {
  const auto& p = GetParam();
  std::string path = kBooks + "/" + p.file;
  BookData book = p.ods ? host::readOds(path) : host::readXlsx(path);
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, "Timesheet");
  EXPECT_EQ(book.sheets[1].name, "Punch log");
  EXPECT_EQ(book.sheets[2].name, "Bob's shifts");
  EXPECT_EQ(describe(book, 0),
            (std::vector<std::string>{"A1 'Name", "B1 'Hours", "A2 'Ann",
                                      "B2 ='Punch log'!B2-'Punch log'!A2 [h]:mm",
                                      "C2 =SUM('Bob''s shifts'!A1:A2)*2", p.a3, "B3 2.5 0.00",
                                      p.c3}));
  EXPECT_EQ(describe(book, 1), (std::vector<std::string>{"A1 'In", "B1 'Out", "A2 0.375 hh:mm",
                                                         "B2 0.71875 hh:mm"}));
  EXPECT_EQ(describe(book, 2), (std::vector<std::string>{"A1 8", "A2 0.5 0%"}));
  ASSERT_FALSE(book.sheets[0].widths.empty());
  const auto& a = book.sheets[0].widths.front();
  EXPECT_EQ(a.firstColumn, 0);
  EXPECT_EQ(a.lastColumn, 0);
  EXPECT_NEAR(a.width, 20, 0.01);
  EXPECT_EQ(book.formats.front(), "General");
}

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

const char* kSheetStart =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<dimension ref="A1:XFD1048576"/>
<sheetData>
)";

struct Xlsx {
  std::string workbookPr = "";
  std::string sheets =
      R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/>)";
  std::string sheet1 = std::string(kSheetStart) + "</sheetData></worksheet>";
  std::string sheet2 = std::string(kSheetStart) + "</sheetData></worksheet>";
  std::string strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>plain</t></si>
<si><r><t>rich </t></r><r><rPr><b/></rPr><t xml:space="preserve">text</t></r><rPh sb="0" eb="1"><t>PHON</t></rPh></si>
</sst>)";

  Entries entries() const {
    return {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             workbookPr + "<sheets>" + sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/styles.xml",
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="[h]:mm"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="2"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="20"/><xf numFmtId="164"/></cellXfs>
</styleSheet>)"},
        {"xl/strings.xml", strings},
        {"xl/worksheets/s1.xml", sheet1},
        {"xl/worksheets/s2.xml", sheet2},
    };
  }
  std::string write(const std::string& name) const { return writeZip(name, entries()); }
};

std::string sheetWith(const std::string& rows) {
  return std::string(kSheetStart) + rows + "</sheetData></worksheet>";
}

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
                                      "C4 =SUM(A1:A2*2)", "D4 ?X", "E4 ?", "F4 ?", "G4 =SUM(",
                                      "D5 ?X", "G5 ?SUM("}));
  for (const auto& c : book.sheets[0].cells)
    if (c.isFormula) {
      EXPECT_EQ(c.value.kind(), Value::Kind::Empty) << describe(c, book);
    }
  const auto& w = book.sheets[0].widths;
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(std::make_tuple(w[0].firstColumn, w[0].lastColumn, w[0].width),
            std::make_tuple(1, 2, 12.5));
  EXPECT_EQ(std::make_tuple(w[1].firstColumn, w[1].lastColumn, w[1].width),
            std::make_tuple(199, 255, 3.0));
  EXPECT_EQ(book.sheets[1].name, "Other");
  EXPECT_EQ(describe(book, 1), (std::vector<std::string>{"A1 1", "B1 2", "A2 3"}));
}

TEST(XlsxReader, RefusesWhatItCannotTakeNamingWhere) {
  struct Case {
    const char* what;
    std::string Xlsx::*field;
    std::string text;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {"beyond column IV", &Xlsx::sheet1, sheetWith(R"(<row r="1"><c r="IW1"><v>1</v></c></row>)"),
       {"sheet 'Data'", "IW1", "beyond IV65536"}},
      {"beyond row 65536", &Xlsx::sheet1,
       sheetWith(R"(<row r="65537"><c r="A65537" t="inlineStr"><is><t>x</t></is></c></row>)"),
       {"A65537", "beyond IV65536"}},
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
      {"entity declarations", &Xlsx::strings,
       R"(<!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa">]><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&a;</t></si></sst>)",
       {"xl/strings.xml", "document type"}},
  };
  for (const auto& c : cases) {
    Xlsx x;
    x.*c.field = c.text;
    std::string path = x.write("refused.xlsx");
    std::string message = errorOf([&] { host::readXlsx(path); });
    EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
    for (const char* e : c.expected)
      EXPECT_NE(message.find(e), std::string::npos) << c.what << ": " << message;
  }
}

// A large book goes cell by cell into the workbook, never whole: cells out of order, unreadable
// formulas among them, must give the very book that reading it whole gives.
TEST(XlsxReader, HandedCellByCellMakesTheSameBook) {
  Xlsx x;
  x.sheet1 = sheetWith(R"(<row r="3"><c r="B3"><f>Other!A1*2</f></c><c r="A3"><f>SUM(</f></c></row>
<row r="1"><c r="C1"><f t="dataTable" ref="C1" dt2D="0" r1="A1"/></c><c r="A1"><v>4</v></c></row>
<row r="2"><c r="D2" t="s"><v>0</v></c><c r="A2"><f>A1+1</f></c></row>)");
  x.sheet2 = sheetWith(R"(<row r="1"><c r="A1"><f>Data!A2+1</f></c></row>)");
  const std::string path = x.write("streamed.xlsx");
  host::Workbook whole = host::Workbook::fromData(host::readXlsx(path), path);
  host::Workbook streamed =
      host::Workbook::fromReader(path, [&](host::BookReceiver& to) { host::readXlsx(path, to); });
  for (std::int32_t s = 0; s < 2; ++s) EXPECT_EQ(host::sheetCsv(streamed, s), host::sheetCsv(whole, s)) << s;
  EXPECT_EQ(host::sheetCsv(streamed, 0), "4,,#NAME?,\n5,,,plain\n#NAME?,12,,\n");
  EXPECT_EQ(streamed.problems(), whole.problems());
  ASSERT_EQ(streamed.problems().size(), 2u);
  EXPECT_EQ(streamed.problems()[0].rfind("Data!C1:", 0), 0u) << streamed.problems()[0];
  EXPECT_EQ(streamed.problems()[1].rfind("Data!A3:", 0), 0u) << streamed.problems()[1];
}

// ---- ods ----

std::string odsContent(const std::string& tables, const std::string& settings = "") {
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
  Entries entries = {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                     {"content.xml", content}};
  if (!manifest.empty()) entries.push_back({"META-INF/manifest.xml", manifest});
  return writeZip(name, entries);
}

std::string cellWithFormula(const std::string& formula) {
  return R"(<table:table-row><table:table-cell table:formula=")" + formula +
         R"(" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>)";
}

TEST(OdsReader, ReadsValuesRepeatsFormatsAndWidths) {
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
  EXPECT_NEAR(w[0].width, 1.75 * 72 / 7, 1e-9);
  EXPECT_EQ(book.sheets[1].name, "It's");
  EXPECT_EQ(describe(book, 1), (std::vector<std::string>{"B1 2"}));
}

TEST(OdsReader, TranslatesOpenFormula) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"of:=SUM([.A1:.B2];1)", "=SUM(A1:B2,1)"},
      {"of:=SUM([$&apos;Punch log&apos;.$B$2:.$G$9])", "=SUM('Punch log'!$B$2:$G$9)"},
      {"of:=[$Shifts.A1]*2", "=Shifts!A1*2"},
      {"of:=[$&apos;Bob&apos;&apos;s&apos;.A1:$&apos;Bob&apos;&apos;s&apos;.A2]", "='Bob''s'!A1:A2"},
      {"of:=[$&apos;2024&apos;.a1]", "='2024'!A1"},
      {"of:=IF(TRUE();&quot;a;[.B1]&quot;;FALSE ( ))", "=IF(TRUE,\"a;[.B1]\",FALSE)"},
      {"of:=[.#REF!]+[$#REF!.A1]", "=#REF!+#REF!"},
      {"of:=KRNO_HOURS([.A1];[$Shifts.B$2])", "=KRNO_HOURS(A1,Shifts!B$2)"},
      {"of:={1;2}", "?of:={1;2}"},
      {"of:=SUM([$A.A1:$B.B2])", "?of:=SUM([$A.A1:$B.B2])"},
      {"of:=SUM([.A:.A])", "?of:=SUM([.A:.A])"},
      {"of:=[.A1:.B2]![.B1:.B3]", "?of:=[.A1:.B2]![.B1:.B3]"},
      {"msoxl:=A1", "?msoxl:=A1"},
      {"of:=&quot;open", "?of:=\"open"},
      {"of:=[.A1", "?of:=[.A1"},
  };
  std::string rows;
  for (const auto& c : cases) rows += cellWithFormula(c.first);
  BookData book = host::readOds(
      writeOds("formulas.ods", odsContent(R"(<table:table table:name="F">)" + rows + "</table:table>")));
  const auto& cells = book.sheets.at(0).cells;
  ASSERT_EQ(cells.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cells[i];
    EXPECT_TRUE(c.isFormula);
    EXPECT_EQ(c.value.kind(), Value::Kind::Empty);
    EXPECT_EQ((c.unreadable ? "?" : "=") + c.formula, cases[i].second) << cases[i].first;
  }
}

TEST(OdsReader, RefusesWhatItCannotTakeNamingWhere) {
  const std::string value = R"(office:value-type="float" office:value="1")";
  struct Case {
    const char* what;
    std::string content;
    std::string manifest;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {"a base date of neither system",
       odsContent(R"(<table:table table:name="S"/>)",
                  R"(<table:calculation-settings><table:null-date table:date-value="1899-12-31"/></table:calculation-settings>)"),
       "", {"1899-12-31", "not supported"}},
      {"a repeat beyond column IV",
       odsContent(R"(<table:table table:name="S"><table:table-row><table:table-cell table:number-columns-repeated="300" )" +
                  value + "/></table:table-row></table:table>"),
       "", {"sheet 'S'", "IW1", "beyond IV65536"}},
      {"a repeat beyond row 65536",
       odsContent(R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="70000"><table:table-cell/><table:table-cell )" +
                  value + "/></table:table-row></table:table>"),
       "", {"B65537", "beyond IV65536"}},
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
  std::string noContent = writeZip("nocontent.ods", {{"mimetype", "x"}});
  EXPECT_NE(errorOf([&] { host::readOds(noContent); }).find("content.xml is missing"),
            std::string::npos);
}

// A book of the 1904 date system: its date cells are counted from 1904-01-01, its formulas compute
// dates in that system, and a written book keeps it. The same formulas in a 1900 book for contrast.
TEST(BookFiles, The1904DateSystemIsReadComputedAndKept) {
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
    host::bookFormat(out)->write(
        out, {static_cast<std::size_t>(book.sheetCount()), book.formats(),
              [&](std::size_t i) { return book.sheetData(static_cast<std::int32_t>(i)); }, 0,
              false, book.dateSystem()});
    EXPECT_EQ(host::readXlsx(out).dates, book.dateSystem());
  }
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
  std::size_t at = 0;
  for (;;) {
    at = bytes.find("PK\x01\x02", at);
    if (at == std::string::npos) return at;
    if (bytes.compare(at + 46, part.size(), part) == 0) return at;
    at += 4;
  }
}

TEST(PackageReader, RefusesDamagedAndHostileArchives) {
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
  for (std::size_t cut : {std::size_t{30}, good.size() / 2, good.size() - 30, good.size() - 10})
    cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), "damaged"});

  // A changed byte in a stored part leaves well-formed XML: only the checksum tells.
  Xlsx x;
  x.sheet1 = sheetWith(R"(<row r="1"><c r="A1"><v>12345</v></c></row>)");
  std::string stored = readBytes(writeZip("stored.xlsx", x.entries(), true));
  std::string flipped = stored;
  flipped[flipped.find("12345") + 2] = '9';
  cases.push_back({"flipped byte", flipped, "checksum"});

  // A declared size past the bound is refused before anything is inflated.
  std::string huge = stored;
  std::size_t record = centralRecord(huge, "xl/worksheets/s1.xml");
  ASSERT_NE(record, std::string::npos);
  huge.replace(record + 24, 4, "\x00\x00\x00\x50", 4);
  cases.push_back({"declared 1.3 GB", huge, "past 1 GB"});

  std::string encrypted = readBytes(writeZip("locked.xlsx", x.entries(), false, "secret"));
  cases.push_back({"encrypted", encrypted, "encrypted (password-protected)"});

  for (const auto& c : cases) {
    std::string path = tempPath("damaged.xlsx");
    writeBytes(path, c.bytes);
    std::string message = errorOf([&] { host::readXlsx(path); });
    EXPECT_EQ(message.rfind(path, 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
  }
  EXPECT_NE(errorOf([] { host::readXlsx("/nonexistent/book.xlsx"); }).find("cannot read"),
            std::string::npos);
}

}  // namespace
