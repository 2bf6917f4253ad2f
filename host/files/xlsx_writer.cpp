// The xlsx writer: the few parts a spreadsheet needs, written by hand over the zip writer. The
// packaged xlsx library stores boolean and error results as text and always asks for a full
// recalculation on load, which a spreadsheet without the add-in turns into #NAME?.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "host/core/limits.h"
#include "host/core/number_formats.h"
#include "host/files/book_files.h"
#include "host/formula/formula.h"
#include "host/files/package_writer.h"
#include "host/files/xml_text.h"
#include "host/core/typed_entry.h"

namespace host {

namespace {


constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The relationships namespace: bound to r: in sheets and the workbook, and the base of each
// relationship Type written below.
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Counts and indexes, written as any number is.
// As digits, however large: a number's shortest form writes 100000 as 1e+05.
void appendInt(std::string& out, std::int64_t n) {
  // Twenty-four bytes hold any int64, which has at most nineteen digits and a sign, so to_chars
  // cannot run out of room and written.ptr always marks the end.
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), n);
  out.append(digits.data(), written.ptr);
}

// A hex digit in either case, as the four digits of an _xHHHH_ escape may be written.
bool isHex(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Writes _xHHHH_ with four upper-case hex digits, highest first; callers pass only control
// characters, U+FFFE, U+FFFF and '_', which all fit in four digits. Example: 0x0D gives _x000D_.
void appendEscapedCodePoint(std::string& out, unsigned codePoint) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 0xF];
  out += '_';
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 when it is not valid UTF-8
// (truncated, overlong, a surrogate, beyond U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t i, unsigned& codePoint) {
  // Reads byte k as unsigned, so the comparisons with lead-byte ranges work where char is signed.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned minimum = 0;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, so the two-byte range starts at
  // C2; leads from F5 up would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before any continuation byte is read
  // past the end.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. Example: C3 A9 starts from 0x03 and becomes 0x03 << 6
    // | 0x29 = 0xE9, above the two-byte minimum 0x80, so the length is 2.
    codePoint = codePoint << 6 | (byte(k) & 0x3F);
  }
  // The minimum rejects overlong forms such as E0 80 80 for U+0000; the lead-byte ranges alone do
  // not rule out surrogates or values beyond U+10FFFF.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

// Appends text escaped for a text node, an attribute value or a formula and returns nullptr, or a
// message naming what the text cannot carry; out then keeps what was appended before the bad
// character. A formula takes no _xHHHH_ escapes: a character that would need one fails the whole
// formula.
const char* appendXml(std::string& out, std::string_view text, XmlUse use) {
  const auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Anything outside this set ends the run: controls, non-ASCII bytes, the characters XML treats
    // specially, and '_', which may begin something that looks like an escape.
    return u >= 0x20 && u < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_';
  };
  const bool formula = use == XmlUse::Formula;
  const char* const uncarried = "a formula with a character XML cannot carry";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Runs of ASCII that needs nothing go in at once: most of a book is such text.
    const std::size_t start = i;
    while (i < text.size() && plain(text[i])) ++i;
    out.append(text.substr(start, i - start));
    if (i == text.size()) break;
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // A non-ASCII byte starts a sequence that is copied whole once decoded, or escaped when it is
    // U+FFFE or U+FFFF, which XML 1.0 does not allow as characters.
    if (u >= 0x80) {
      unsigned codePoint = 0;
      const std::size_t length = decodeUtf8(text, i, codePoint);
      if (length == 0) return "text that is not UTF-8";
      if (codePoint == 0xFFFE || codePoint == 0xFFFF) {
        if (formula) return uncarried;
        appendEscapedCodePoint(out, codePoint);
      } else {
        out.append(text.substr(i, length));
      }
      // The loop's own increment adds the last byte, so i lands just past the sequence.
      i += length - 1;
    } else if (formula && u == '\r') {
      out += "&#13;";
    } else if (u < 0x20 && (u == '\r' || use == XmlUse::Attribute || (u != '\t' && u != '\n'))) {
      if (formula) return uncarried;
      appendEscapedCodePoint(out, u);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && use == XmlUse::Attribute) {
      out += "&quot;";
    } else if (c == '_' && !formula && text.size() - i >= 7 && text[i + 1] == 'x' &&
               text[i + 6] == '_' &&
               std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                           text.begin() + static_cast<std::ptrdiff_t>(i) + 6, isHex)) {
      appendEscapedCodePoint(out, '_');
    } else {
      out += c;
    }
  }
  return nullptr;
}

namespace {

// The cell styles of the book: one per number format the cells use, numbered as first met while
// the sheets are written, so styles.xml is written last.
class Styles {
 public:
  // Keeps a reference to the book's format list, which must outlive the Styles; styleOf and knows
  // index it by a cell's format number.
  explicit Styles(const std::vector<std::string>& formats) : formats_(formats) {}

  // The style index of formats[format]; 0 (General) needs none.
  std::size_t styleOf(std::uint16_t format) {
    // Format 0, an empty code and "General" all map to the default xf 0, so such cells carry no s
    // attribute. Precondition: knows(format), which appendDimension checks for every cell before
    // any cell is written.
    if (format == 0 || formats_[format].empty() || formats_[format] == "General") return 0;
    // A new code takes the next index after the default, so the nth distinct code met is style n,
    // and format numbers with the same code share one. Example: codes {General, "0.00", "0%",
    // "0.00"} with cells using 1, 2, 3 give styles 1, 2, 1.
    const auto [it, added] = styleByCode_.try_emplace(formats_[format], codes_.size() + 1);
    if (added) codes_.push_back(formats_[format]);
    return it->second;
  }

  bool knows(std::uint16_t format) const { return format < formats_.size(); }

  // False when a format code is not UTF-8.
  bool write(PackageWriter& package) const {
    // Called once every sheet is written and codes_ is complete. A built-in code reuses its id;
    // each other code gets a numFmt with ids 164, 165, ... in the order met. codes_[k] becomes xf
    // k+1, behind the default xf 0, which is the numbering styleOf hands out.
    std::string out(kXmlHead);
    std::string numFmts;
    std::string xfs;
    std::size_t customCount = 0;
    for (const std::string& code : codes_) {
      int id = 0;
      if (const auto builtIn = builtInFormatId(code)) {
        id = *builtIn;
      } else {
        id = static_cast<int>(164 + customCount++);
        numFmts += "<numFmt numFmtId=\"";
        appendInt(numFmts, id);
        numFmts += "\" formatCode=\"";
        // A code that is not UTF-8 stops here, before the part is begun, so no styles.xml is
        // started.
        if (appendXml(numFmts, code, XmlUse::Attribute)) return false;
        numFmts += "\"/>";
      }
      xfs += "<xf numFmtId=\"";
      appendInt(xfs, id);
      xfs += "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    }
    out += "<styleSheet xmlns=\"";
    out += kMainNs;
    out += "\">";
    // The numFmts element is written only when some code is not built in.
    if (customCount > 0) {
      out += "<numFmts count=\"";
      appendInt(out, static_cast<std::int64_t>(customCount));
      out += "\">" + numFmts + "</numFmts>";
    }
    out +=
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
        "</cellStyleXfs><cellXfs count=\"";
    // The count includes the default xf written first.
    appendInt(out, static_cast<std::int64_t>(codes_.size() + 1));
    out += "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>" + xfs +
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles></styleSheet>";
    package.beginPart("xl/styles.xml");
    package.write(out);
    package.endPart();
    return true;
  }

 private:
  const std::vector<std::string>& formats_;
  std::map<std::string, std::size_t, std::less<>> styleByCode_;
  std::vector<std::string> codes_;
};

// Writes one worksheet part per write call, reading a sheet's cells twice: once to check their
// places and find the extent, then to emit the rows. sheet_ is set by each write and read by fail
// and the helpers.
class SheetWriter {
 public:
  SheetWriter(PackageWriter& package, Styles& styles, bool valuesOnly)
      : package_(package), styles_(styles), valuesOnly_(valuesOnly) {}

  void write(const SheetData& sheet, std::size_t index) {
    sheet_ = &sheet;
    std::string out(kXmlHead);
    out += "<worksheet xmlns=\"";
    out += kMainNs;
    out += "\" xmlns:r=\"";
    out += kRelNs;
    out += "\"><dimension ref=\"";
    // appendDimension and appendColumns run before beginPart, so a cell out of place, out of order
    // or with an unlisted format throws before the part is opened.
    appendDimension(out);
    out += "\"/>";
    appendColumns(out);
    out += "<sheetData>";
    package_.beginPart("xl/worksheets/sheet" + std::to_string(index + 1) + ".xml");
    // -1 means no row is open yet; a new row element opens whenever the cell's row differs, and
    // with the order checked rows only rise. Row numbers are written one-based.
    std::int32_t row = -1;
    sheet.forEachCell([&](const CellData& cell) {
      if (cell.row != row) {
        if (row >= 0) out += "</row>";
        out += "<row r=\"";
        appendInt(out, cell.row + 1);
        out += "\">";
        row = cell.row;
      }
      appendCell(out, cell);
      // Flushes each time the buffer reaches 16384 bytes, so the XML of a large sheet goes to the
      // package in chunks rather than built whole.
      if (out.size() >= 1 << 14) {
        package_.write(out);
        out.clear();
      }
    });
    // Closes the last row; a sheet with no cells writes an empty sheetData.
    if (row >= 0) out += "</row>";
    out += "</sheetData></worksheet>";
    package_.write(out);
    package_.endPart();
  }

 private:
  [[noreturn]] void fail(const CellData& cell, const std::string& what) const {
    throw InputError(package_.target() + ": sheet " + sheet_->name + ", cell " +
                     cellName(cell.row, cell.column) + ": " + what);
  }

  // Checks every cell's place before anything of the sheet is written, and gives the extent.
  void appendDimension(std::string& out) const {
    // firstColumn starts at the last column so min can only lower it. After the loop previousRow
    // is the last cell's row, which in the checked order is the greatest.
    std::int32_t firstColumn = limits::lastSheetColumn;
    std::int32_t lastColumn = 0;
    std::int32_t firstRow = -1;
    std::int32_t previousRow = -1;
    std::int32_t previousColumn = -1;
    sheet_->forEachCell([&](const CellData& cell) {
      if (!limits::onSheet(cell.row, cell.column)) fail(cell, "lies beyond XFD1048576");
      // Cells must come row by row with columns rising within a row; a place met twice counts as
      // out of order.
      if (firstRow >= 0 && (cell.row < previousRow ||
                            (cell.row == previousRow && cell.column <= previousColumn))) {
        fail(cell, "comes out of order");
      }
      if (!styles_.knows(cell.format)) fail(cell, "a number format the book does not list");
      firstColumn = std::min(firstColumn, cell.column);
      lastColumn = std::max(lastColumn, cell.column);
      if (firstRow < 0) firstRow = cell.row;
      previousRow = cell.row;
      previousColumn = cell.column;
    }, SheetData::Detail::Places);
    // A sheet with no cells is given the extent A1.
    if (firstRow < 0) {
      out += "A1";
      return;
    }
    // Example: cells at zero-based (1,1), (2,3) and (4,0) give rows 1 to 4 and columns 0 to 3.
    appendCellName(out, firstRow, firstColumn);
    out += ':';
    appendCellName(out, previousRow, lastColumn);
  }

  void appendColumns(std::string& out) const {
    if (sheet_->widths.empty()) return;
    // Sorting a copy leaves the sheet's own widths in their order.
    std::vector<ColumnWidth> widths = sheet_->widths;
    std::sort(widths.begin(), widths.end(),
              [](const auto& a, const auto& b) { return a.firstColumn < b.firstColumn; });
    out += "<cols>";
    std::int32_t previous = -1;
    for (const ColumnWidth& w : widths) {
      // With ranges sorted by first column, one overlaps an earlier one exactly when it starts at
      // or before the previous end. Example: 0-2 then 2-4 fails on 2 <= 2, while 0-2 then 3-4
      // passes. Negative or non-finite widths fail too.
      if (w.firstColumn <= previous || w.lastColumn < w.firstColumn ||
          w.lastColumn > limits::lastSheetColumn || !std::isfinite(w.width) || w.width < 0) {
        throw InputError(package_.target() + ": sheet " + sheet_->name +
                         ": a column width that overlaps another or lies beyond column XFD");
      }
      previous = w.lastColumn;
      out += "<col min=\"";
      // Columns are zero-based in the sheet data and one-based in the XML.
      appendInt(out, w.firstColumn + 1);
      out += "\" max=\"";
      appendInt(out, w.lastColumn + 1);
      out += "\" width=\"";
      appendNumber(out, w.width);
      out += "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
  }

  void appendText(std::string& out, const CellData& cell, std::string_view text,
                  XmlUse use = XmlUse::Text) const {
    // Turns appendXml's message into an InputError that names the cell.
    if (const char* problem = appendXml(out, text, use)) fail(cell, problem);
  }

  void appendCell(std::string& out, const CellData& cell) {
    // With valuesOnly a formula cell is written as its cached value alone, like a constant.
    const bool formula = cell.isFormula && !valuesOnly_;
    const Value& value = cell.value;
    // Only a number can be non-finite; every other kind counts as finite here.
    const bool finite = value.kind() != Value::Kind::Number || std::isfinite(value.number());
    out += "<c r=\"";
    appendCellName(out, cell.row, cell.column);
    out += '"';
    // styleOf registers a format on first use, which is why styles.xml can only be written after
    // all sheets.
    if (const std::size_t style = styles_.styleOf(cell.format); style != 0) {
      out += " s=\"";
      appendInt(out, static_cast<std::int64_t>(style));
      out += '"';
    }
    switch (value.kind()) {
      case Value::Kind::Empty:
      case Value::Kind::Number:
        // A finite number or an empty cell needs no t attribute.
        if (finite) break;
        [[fallthrough]];  // infinity or not-a-number: the spreadsheet's #NUM!
      case Value::Kind::Error:
        out += " t=\"e\"";
        break;
      case Value::Kind::Text:
        // A formula's text result goes in v under t="str"; a text constant goes inline under
        // t="inlineStr", so no shared-strings part is needed.
        out += formula ? " t=\"str\"" : " t=\"inlineStr\"";
        break;
      case Value::Kind::Boolean:
        out += " t=\"b\"";
        break;
      case Value::Kind::Reference:
      case Value::Kind::Array:
      case Value::Kind::Areas:
        // fail throws, so these kinds never reach the code below.
        fail(cell, "a value of a kind a cell cannot hold");
    }
    // An empty cell without a formula is a self-closing c that keeps only its place and style; an
    // empty formula cell still gets its f.
    if (value.kind() == Value::Kind::Empty && !formula) {
      out += "/>";
      return;
    }
    out += '>';
    // The ref spans the array result from this cell, a count of 0 counting as 1. Example: at
    // zero-based row 1, column 1 with arrayRows 3 and arrayColumns 0 it ends at row 3, column 1.
    if (formula && (cell.arrayRows > 0 || cell.arrayColumns > 0)) {
      out += "<f t=\"array\" ref=\"";
      appendCellName(out, cell.row, cell.column);
      out += ':';
      appendCellName(out, cell.row + std::max(cell.arrayRows, 1) - 1,
                     cell.column + std::max(cell.arrayColumns, 1) - 1);
      out += "\">";
      appendText(out, cell, cell.formula, XmlUse::Formula);
      out += "</f>";
    } else if (formula) {
      out += "<f>";
      appendText(out, cell, cell.formula, XmlUse::Formula);
      out += "</f>";
    }
    switch (value.kind()) {
      case Value::Kind::Empty:
        break;
      case Value::Kind::Number:
        out += "<v>";
        if (finite) {
          // Infinity and not-a-number get the #NUM! error text, matching the t="e" set above.
          appendNumber(out, value.number());
        } else {
          out += errorText(ErrorValue::Num);
        }
        out += "</v>";
        break;
      case Value::Kind::Text:
        out += formula ? "<v>" : "<is><t xml:space=\"preserve\">";
        appendText(out, cell, value.text());
        out += formula ? "</v>" : "</t></is>";
        break;
      case Value::Kind::Boolean:
        // Booleans go as 1 and 0 under t="b", so they stay booleans rather than text.
        out += value.boolean() ? "<v>1</v>" : "<v>0</v>";
        break;
      case Value::Kind::Error:
        out += "<v>";
        out += errorText(value.error());
        out += "</v>";
        break;
      case Value::Kind::Reference:
      case Value::Kind::Array:
      case Value::Kind::Areas:
        break;
    }
    out += "</c>";
  }

  PackageWriter& package_;
  Styles& styles_;
  bool valuesOnly_;
  const SheetData* sheet_ = nullptr;
};

// Writes a complete part at once: the XML declaration, then the body.
void writeFixedPart(PackageWriter& package, const std::string& name, const std::string& body) {
  package.beginPart(name);
  package.write(kXmlHead);
  package.write(body);
  package.endPart();
}

// Worksheet relationships are rId1 to rIdN in sheet order, matching the r:id each sheet element in
// workbook.xml gets, and styles takes rId(N+1). Example: three sheets give rId1 to rId3 for sheets
// and rId4 for styles.
void writeEnvelope(PackageWriter& package, std::size_t sheetCount) {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  std::string relationships =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Sheets number from 1 in both the part name and the id, so sheet index i lives in
  // sheet(i+1).xml, the name SheetWriter::write gives it.
  for (std::size_t i = 1; i <= sheetCount; ++i) {
    const std::string n = std::to_string(i);
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelNs) +
                     "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  types += "</Types>";
  relationships += "<Relationship Id=\"rId" + std::to_string(sheetCount + 1) + "\" Type=\"" +
                   std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/></Relationships>";
  writeFixedPart(package, "[Content_Types].xml", types);
  writeFixedPart(
      package, "_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
          std::string(kRelNs) +
          "/officeDocument\" Target=\"xl/workbook.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
          "core-properties\" Target=\"docProps/core.xml\"/>"
          "<Relationship Id=\"rId3\" Type=\"" +
          std::string(kRelNs) +
          "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>");
  writeFixedPart(package, "docProps/app.xml",
                 "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                 "extended-properties\"><Application>Tallyhand</Application></Properties>");
  writeFixedPart(package, "docProps/core.xml",
                 "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                 "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                 "<dc:creator>Tallyhand</dc:creator></cp:coreProperties>");
  writeFixedPart(package, "xl/_rels/workbook.xml.rels", relationships);
}

}  // namespace

// Writes the book in one pass: the envelope, then each sheet as sheetAt produces it, then
// workbook.xml once every name is checked, and styles.xml last, once all sheets have registered
// their formats. Sheets are asked for one at a time, in order.
void writeXlsx(const std::string& path, std::size_t sheetCount,
               const std::vector<std::string>& formats,
               const std::function<SheetData(std::size_t)>& sheetAt, bool valuesOnly,
               DateSystem dates) {
  if (sheetCount == 0) throw InputError(path + ": a workbook needs at least one sheet");
  // Every cell's format must index this list; with it empty knows would reject every cell, so the
  // book is refused up front.
  if (formats.empty()) throw InputError(path + ": the book lists no number formats");
  PackageWriter package(path);
  writeEnvelope(package, sheetCount);
  // Styles holds a reference to formats, which lives through the whole call.
  Styles styles(formats);
  SheetWriter sheets(package, styles, valuesOnly);
  std::string workbook = "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                         std::string(kRelNs) + "\">";
  // The book's serial days keep their meaning only with the system they count in.
  if (dates == DateSystem::From1904) workbook += "<workbookPr date1904=\"true\"/>";
  workbook += "<sheets>";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sheetCount; ++i) {
    const SheetData sheet = sheetAt(i);
    // Names are compared ignoring case, so "Data" and "data" clash.
    const bool clash = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return equalsIgnoringCase(name, sheet.name);
    });
    if (sheet.name.empty() || clash) {
      throw InputError(path + ": sheet " + std::to_string(i + 1) +
                       (clash ? " has the name of another: " + sheet.name : " has no name"));
    }
    workbook += "<sheet name=\"";
    // The name goes into an attribute, so quotes and control characters are escaped.
    if (appendXml(workbook, sheet.name, XmlUse::Attribute)) {
      throw InputError(path + ": sheet " + std::to_string(i + 1) + ": a name that is not UTF-8");
    }
    const std::string n = std::to_string(i + 1);
    workbook += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    names.push_back(sheet.name);
    // Each sheet is written as soon as its name passes, so only one SheetData is held at a time.
    sheets.write(sheet, i);
  }
  // No request to recalculate on load, and a calculation engine id no older than today's
  // spreadsheets' own: they recalculate everything on load in a book from an older engine.
  workbook += "</sheets><calcPr calcId=\"191029\"/></workbook>";
  writeFixedPart(package, "xl/workbook.xml", workbook);
  // A format code that fails throws only after the sheets and workbook are written, and commit is
  // then never reached.
  if (!styles.write(package)) throw InputError(path + ": a number format that is not UTF-8");
  package.commit();
}

}  // namespace host
