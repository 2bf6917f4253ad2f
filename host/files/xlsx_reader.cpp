// xlsx in: the package's relationships lead to the workbook, its sheets, shared strings and
// styles; each sheet is streamed cell by cell into BookData.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "host/core/limits.h"
#include "host/core/number_formats.h"
#include "host/core/serial_date.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/formula/formula.h"
#include "host/files/package_reader.h"
#include "host/files/xlsx_package.h"
#include "host/files/xml_text.h"

namespace host {

namespace {


// Relationship types are full namespace URIs, so callers match them by their last segment, such as
// "/worksheet" or "/table".
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// True only when the whole text is one number: empty text, leading spaces, a '+' sign or trailing
// characters all fail. With "12x", std::from_chars still writes 12 into out before the result is
// rejected, so callers that ignore the result keep that prefix.
template <class T>
bool parseWhole(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Absent attributes become an empty view, so they compare like empty strings. A view made here
// from an attribute keeps pointing at that attribute's NUL-terminated text, which is why .data()
// may be handed to std::string.
std::string_view orEmpty(const char* s) { return s != nullptr ? std::string_view(s) : ""; }

// Matches exactly seven characters "_xHHHH_" starting at `at`, with four hexadecimal digits in
// either case; "_x000D_" gives unit 0x0D. The caller must keep `at` within the text.
bool parseHexUnit(std::string_view text, std::size_t at, unsigned& unit) {
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
    return false;
  const char* digits = text.data() + at + 2;
  auto [end, ec] = std::from_chars(digits, digits + 4, unit, 16);
  return ec == std::errc() && end == digits + 4;
}

}  // namespace

// Encodes one code point as UTF-8. `tail` counts the continuation bytes; for 0xE9 it is 1, giving
// lead 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9. Surrogate values are not screened here;
// decodeEscapes passes none.
void appendUtf8(std::string& out, unsigned codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
    return;
  }
  static constexpr unsigned kLead[] = {0, 0xC0, 0xE0, 0xF0};
  const int tail = codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : 3;
  out += static_cast<char>(kLead[tail] | (codePoint >> (6 * tail)));
  for (int k = tail - 1; k >= 0; --k)
    out += static_cast<char>(0x80 | ((codePoint >> (6 * k)) & 0x3F));
}

// Two cursors walk the same buffer: `in` reads and `out` writes, both starting at the first "_x"
// at or after `from`. Everything before that point is left untouched.
void decodeEscapes(std::string& text, std::size_t from) {
  std::size_t in = text.find("_x", from);
  if (in == std::string::npos) return;
  std::size_t out = in;
  std::string character;
  while (in < text.size()) {
    unsigned unit = 0, low = 0;
    std::size_t length = 7;
    // A seven-byte escape yields at most three UTF-8 bytes, and a fourteen-byte pair yields four.
    // `out` therefore never overtakes `in`.
    if (text[in] == '_' && parseHexUnit(text, in, unit)) {
      // A high surrogate joins only with a low-surrogate escape that follows it at once.
      // "_xD83D__xDE00_" becomes U+1F600 and consumes 14 bytes.
      if (unit >= 0xD800 && unit < 0xDC00 && parseHexUnit(text, in + 7, low) && low >= 0xDC00 &&
          low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        length = 14;
      }
      // An unpaired surrogate fails this test and falls through, so its '_' is copied and the rest
      // of the escape is then copied byte by byte as plain text.
      if (unit < 0xD800 || unit >= 0xE000) {
        character.clear();
        appendUtf8(character, unit);
        // Never longer than its escape, so the text is rewritten in place.
        for (const char c : character) text[out++] = c;
        in += length;
        continue;
      }
    }
    // Copying one byte and then rescanning is what makes "_x005F_x000D_" read "_x000D_". Once the
    // first escape is consumed, the next position holds 'x', not '_', so the rest is kept
    // literally.
    text[out++] = text[in++];
  }
  text.resize(out);
}

namespace {

// "B12" -> row 11, column 1; letters and digits both required, within xlsx's own reach.
bool parseCellName(std::string_view text, std::int32_t& row, std::int32_t& column) {
  // At most three uppercase letters are read; lowercase letters, '$' and a fourth letter all make
  // the remaining text fail as a row number. "AB1" gives c = 1*26+2 = 28, that is column 27.
  std::size_t i = 0;
  std::int32_t c = 0;
  while (i < text.size() && i < 3 && text[i] >= 'A' && text[i] <= 'Z') c = c * 26 + (text[i++] - 'A' + 1);
  if (i == 0) return false;
  std::int32_t r = 0;
  if (!parseWhole(text.substr(i), r) || r < 1 || r > limits::sheetRows || c > limits::sheetColumns)
    return false;
  // Row and column are written only on success, so a failed call leaves the caller's values as
  // they were.
  row = r - 1;
  column = c - 1;
  return true;
}

}  // namespace

// An unnumbered row follows the last one. row_ is zero-based, so +2 is the next one-based number;
// before any row, -1+2 gives row 1.
bool CellPlaces::startRow(const char* name) {
  std::int32_t r = 0;
  if (name == nullptr) r = row_ + 2;
  else if (!parseWhole(std::string_view(name), r) || r < 1 || r > limits::sheetRows)
    return false;
  row_ = r - 1;
  // Reset so that the row's first unnamed cell lands in column 0.
  column_ = -1;
  return true;
}

bool CellPlaces::startCell(const char* name) {
  // A named cell sets the row as well, even when it disagrees with its <row>. An unnamed cell only
  // moves one column right, with no range check here; SheetHandler::endCell checks the place
  // later.
  if (name != nullptr) return parseCellName(name, row_, column_);
  ++column_;
  if (row_ < 0) row_ = 0;
  return true;
}

namespace {

// Collects a part's relationships, with each Target resolved against `source_` (the root
// relationships use ""). Relationships with TargetMode="External" point outside the package and
// are dropped.
class RelationshipsHandler : public XmlHandler {
 public:
  RelationshipsHandler(std::string source) : source_(std::move(source)) {}
  std::vector<Relationship> found;

  void start(const XmlName& name, const XmlAttributes& a) override {
    if (!name.is(XmlNs::Package, "Relationship")) return;
    if (orEmpty(a.find(XmlNs::None, "TargetMode")) == "External") return;
    found.push_back({orEmpty(a.find(XmlNs::None, "Id")).data(),
                     orEmpty(a.find(XmlNs::None, "Type")).data(),
                     resolvePartTarget(source_, orEmpty(a.find(XmlNs::None, "Target")))});
  }
  void end(const XmlName&) override {}
  void text(std::string_view) override {}
  bool wantsText() const override { return false; }

 private:
  std::string source_;
};

struct SheetEntry {
  std::string name;
  std::string relationshipId;
};

// Reads workbook.xml: sheet entries in workbook order, defined names with their formula text, the
// iteration settings and the date system. `where_` is held by reference and must outlive the
// handler.
class WorkbookHandler : public XmlHandler {
 public:
  explicit WorkbookHandler(const std::string& where) : where_(where) {}
  std::vector<SheetEntry> sheets;
  Iteration iteration;
  // Their sheets are counted among `sheets` (chart sheets too).
  std::vector<DefinedName> names;
  DateSystem dates = DateSystem::From1900;

  void start(const XmlName& name, const XmlAttributes& a) override {
    if (name.is(XmlNs::Main, "calcPr")) {
      const auto iterate = orEmpty(a.find(XmlNs::None, "iterate"));
      if (iterate != "1" && iterate != "true") return;
      // Defaults apply when iteration is on but a count or delta is absent. The count is then
      // clamped to 1..32767 (iterateCount="0" gives 1), and a negative or NaN delta falls back to
      // 0.001.
      long count = 100;
      double change = 0.001;
      if (const char* c = a.find(XmlNs::None, "iterateCount")) parseWhole(std::string_view(c), count);
      if (const char* d = a.find(XmlNs::None, "iterateDelta")) parseWhole(std::string_view(d), change);
      iteration.count = static_cast<std::int32_t>(std::clamp(count, 1L, 32767L));
      iteration.change = change >= 0 ? change : 0.001;
    } else if (name.is(XmlNs::Main, "definedName")) {
      // localSheetId counts every workbook sheet, chart sheets included; xlsxBook later maps it to
      // a worksheet index. An absent or negative id leaves DefinedName's own default in place.
      DefinedName& n = names.emplace_back();
      n.name = orEmpty(a.find(XmlNs::None, "name"));
      std::int32_t sheet = -1;
      if (parseWhole(orEmpty(a.find(XmlNs::None, "localSheetId")), sheet) && sheet >= 0)
        n.sheet = sheet;
      // Opens capture: text() appends to this name's formula until its </definedName>. text() is
      // always wanted, so this flag is the only filter.
      inName_ = true;
    } else if (name.is(XmlNs::Main, "sheet")) {
      const char* sheetName = a.find(XmlNs::None, "name");
      const char* id = a.find(XmlNs::Relationships, "id");
      if (sheetName == nullptr || id == nullptr)
        throw InputError(where_ + ": a sheet without its name or part");
      sheets.push_back({sheetName, id});
      // Sheet names may carry _xHHHH_ escapes like any other text.
      decodeEscapes(sheets.back().name);
    } else if (name.is(XmlNs::Main, "workbookPr")) {
      auto d = orEmpty(a.find(XmlNs::None, "date1904"));
      if (d == "1" || d == "true") dates = DateSystem::From1904;
    }
  }
  void end(const XmlName& name) override {
    if (name.is(XmlNs::Main, "definedName")) inName_ = false;
  }
  void text(std::string_view piece) override {
    if (!inName_) return;
    std::string& formula = names.back().formula;
    // A name's text is as long as a formula may be; more is no name.
    if (formula.size() + piece.size() > 1 << 16) throw InputError(where_ + ": a defined name too long");
    formula.append(piece);
  }
  bool wantsText() const override { return true; }

 private:
  const std::string& where_;
  bool inName_ = false;
};

// Format codes kept once each in BookData::formats.
class FormatTable {
 public:
  // Codes already in `formats` are indexed first, so interning never duplicates them. When the
  // vector already holds duplicates, emplace keeps the first index.
  FormatTable(std::vector<std::string>& formats, const std::string& path)
      : formats_(formats), path_(path) {
    for (std::size_t i = 0; i < formats.size(); ++i)
      index_.emplace(formats[i], static_cast<std::uint16_t>(i));
  }
  // Returns the code's index in the shared vector, appending it when it is new. The check stops a
  // new code from being added once the vector holds 65,536 entries, indices 0..65535, so a new
  // index always fits in std::uint16_t.
  std::uint16_t intern(std::string_view code) {
    auto [it, added] = index_.try_emplace(std::string(code), 0);
    if (added) {
      if (formats_.size() > 0xFFFF)
        throw InputError(path_ + ": more than 65,536 number formats");
      it->second = static_cast<std::uint16_t>(formats_.size());
      formats_.emplace_back(code);
    }
    return it->second;
  }

 private:
  std::vector<std::string>& formats_;
  const std::string& path_;
  std::unordered_map<std::string, std::uint16_t> index_;
};

// Turns styles.xml into one format index per cellXfs <xf>. The position of each <xf> is the number
// a cell's `s` attribute gives. <xf> elements outside cellXfs, such as those under cellStyleXfs,
// are skipped by the inCellXfs_ flag.
class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(FormatTable& formats) : formats_(formats) {}
  // Cell style (the `s` of a cell) -> index into BookData::formats.
  std::vector<std::uint16_t> cellFormats;

  void start(const XmlName& name, const XmlAttributes& a) override {
    if (name.ns != XmlNs::Main) return;
    long id = 0;
    if (name.local == "numFmt") {
      const char* code = a.find(XmlNs::None, "formatCode");
      // Custom codes are keyed by numFmtId and take precedence over the built-in code of the same
      // id. SpreadsheetML places numFmts before cellXfs, so custom_ is filled before any <xf> uses
      // it.
      if (parseWhole(orEmpty(a.find(XmlNs::None, "numFmtId")), id) && code != nullptr) {
        custom_[id] = code;
        decodeEscapes(custom_[id]);
      }
    } else if (name.local == "cellXfs") {
      inCellXfs_ = true;
    } else if (name.local == "xf" && inCellXfs_) {
      // When numFmtId is absent, id stays 0 and the built-in code for id 0 is used.
      parseWhole(orEmpty(a.find(XmlNs::None, "numFmtId")), id);
      auto it = custom_.find(id);
      cellFormats.push_back(formats_.intern(it != custom_.end() ? it->second : builtInFormatCode(id)));
    }
  }
  void end(const XmlName& name) override {
    if (name.is(XmlNs::Main, "cellXfs")) inCellXfs_ = false;
  }
  void text(std::string_view) override {}
  bool wantsText() const override { return false; }

 private:
  FormatTable& formats_;
  std::unordered_map<long, std::string> custom_;
  bool inCellXfs_ = false;
};

// Rich text keeps its runs' text, joined into `text`, each run's escapes undone; phonetic guides
// (rPh) are not part of the value.
class RichText {
 public:
  // `text` is the string the runs accumulate into. runStart_ marks where the current run begins,
  // so that end() decodes only that run.
  void start(const XmlName& name, const std::string& text) {
    if (name.ns != XmlNs::Main) return;
    if (name.local == "rPh") {
      // A counter rather than a flag, so that nested rPh elements are handled correctly; any <t>
      // under an rPh is ignored.
      ++skip_;
    } else if (name.local == "t" && skip_ == 0) {
      inText_ = true;
      runStart_ = text.size();
    }
  }
  void end(const XmlName& name, std::string& text) {
    if (name.ns != XmlNs::Main) return;
    if (name.local == "rPh") {
      --skip_;
    } else if (name.local == "t" && inText_) {
      inText_ = false;
      // Only the new run is decoded. Decoding the whole string again would unescape text a second
      // time, turning an earlier run's "_x005F_x000D_" first into "_x000D_" and then into a
      // carriage return.
      decodeEscapes(text, runStart_);
    }
  }
  bool capturing() const { return inText_; }

 private:
  int skip_ = 0;
  bool inText_ = false;
  std::size_t runStart_ = 0;
};

// Each <si> yields one string, and its position is the index a cell of type "s" refers to. A plain
// <si><t> is handled by the same RichText path as a rich item.
class SharedStringsHandler : public XmlHandler {
 public:
  std::vector<std::string> strings;

  void start(const XmlName& name, const XmlAttributes&) override {
    if (name.is(XmlNs::Main, "si")) {
      strings.emplace_back();
      inItem_ = true;
    } else if (inItem_) {
      rich_.start(name, strings.back());
    }
  }
  void end(const XmlName& name) override {
    if (name.is(XmlNs::Main, "si")) inItem_ = false;
    else if (inItem_) rich_.end(name, strings.back());
  }
  // Called only while wantsText() is true, so the current item, strings.back(), exists.
  void text(std::string_view piece) override { strings.back().append(piece); }
  bool wantsText() const override { return inItem_ && rich_.capturing(); }

 private:
  bool inItem_ = false;
  RichText rich_;
};

struct SharedFormula {
  std::string text;
  std::int32_t row = 0;
  std::int32_t column = 0;
};

// Streams one worksheet. It tracks each cell's place, captures <v>, <f> and inline runs into
// value_ and formula_, then builds a CellData on </c> and hands it to the receiver. Shared
// formulas, array blocks and places already taken persist across cells, so the handler must see
// the whole sheet in document order. Column widths are sent by finish().
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(BookReceiver& to, std::size_t sheet, const std::string& path,
               const std::vector<std::string>& names, const std::vector<std::string>& sharedStrings,
               const std::vector<std::uint16_t>& cellFormats, HeldBudget& budget, DateSystem dates)
      : to_(to),
        dates_(dates),
        sheet_(sheet),
        path_(path),
        names_(names),
        sharedStrings_(sharedStrings),
        cellFormats_(cellFormats),
        budget_(budget) {}

  void start(const XmlName& name, const XmlAttributes& a) override {
    if (name.ns != XmlNs::Main) return;
    const auto& l = name.local;
    if (inCell_) {
      if (l == "v") {
        capture_ = Capture::Value;
        hasValue_ = true;
      } else if (l == "f") {
        startFormula(a);
      } else if (l == "is") {
        inInline_ = true;
        hasInline_ = true;
      } else if (inInline_) {
        rich_.start(name, value_);
      }
    } else if (l == "c") {
      startCell(a);
    } else if (l == "row") {
      const char* rowName = a.find(XmlNs::None, "r");
      // startRow fails only for a numbered row, so rowName is never null when the message is
      // built.
      if (!places_.startRow(rowName)) fail("a row numbered \"" + std::string(rowName) + "\"");
    } else if (l == "col") {
      addWidth(a);
    }
  }

  void end(const XmlName& name) override {
    if (name.ns != XmlNs::Main) return;
    if (!inCell_) return;
    const auto& l = name.local;
    if (l == "c") {
      endCell();
    } else if (l == "v" || l == "f") {
      capture_ = Capture::None;
    } else if (l == "is") {
      inInline_ = false;
    } else if (inInline_) {
      rich_.end(name, value_);
    }
  }

  void text(std::string_view piece) override {
    switch (capture_) {
      case Capture::Value: value_.append(piece); break;
      case Capture::Formula: formula_.append(piece); break;
      // Text arrives with no capture only through rich_.capturing() inside <is>, that is, from
      // inline-string runs.
      case Capture::None: value_.append(piece); break;  // inline string runs
    }
  }
  bool wantsText() const override {
    return capture_ != Capture::None || (inInline_ && rich_.capturing());
  }

  // Call once, after the whole sheet has been parsed; widths_ is moved out.
  void finish() { to_.widths(sheet_, std::move(widths_)); }

 private:
  enum class Capture : std::uint8_t { None, Value, Formula };
  enum class FormulaKind : std::uint8_t { None, Plain, Shared, Array, Other };

  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(path_ + ": sheet '" + names_[sheet_] + "': " + what);
  }

  // Clears the per-cell state, since value_ and formula_ are reused from cell to cell.
  void startCell(const XmlAttributes& a) {
    inCell_ = true;
    hasValue_ = hasInline_ = false;
    formulaKind_ = FormulaKind::None;
    value_.clear();
    formula_.clear();
    const char* ref = a.find(XmlNs::None, "r");
    // As with rows, only a named cell can fail, so ref is non-null in the message.
    if (!places_.startCell(ref)) fail("a cell named \"" + std::string(ref) + "\"");
    row_ = places_.row();
    column_ = places_.column();
    type_ = orEmpty(a.find(XmlNs::None, "t"));
    std::size_t style = 0;
    format_ = 0;
    // A missing or out-of-range style leaves format 0. In readXlsx that is the first code,
    // "General".
    if (parseWhole(orEmpty(a.find(XmlNs::None, "s")), style) && style < cellFormats_.size())
      format_ = cellFormats_[style];
  }

  void startFormula(const XmlAttributes& a) {
    capture_ = Capture::Formula;
    auto t = orEmpty(a.find(XmlNs::None, "t"));
    formulaRef_ = orEmpty(a.find(XmlNs::None, "ref"));
    sharedIndex_ = -1;
    if (t.empty() || t == "normal") {
      formulaKind_ = FormulaKind::Plain;
    } else if (t == "shared") {
      formulaKind_ = FormulaKind::Shared;
      // A shared formula without a usable nonnegative si cannot be linked to its master, so it is
      // kept as unreadable text.
      if (!parseWhole(orEmpty(a.find(XmlNs::None, "si")), sharedIndex_) || sharedIndex_ < 0)
        formulaKind_ = FormulaKind::Other;
    } else if (t == "array") {
      formulaKind_ = FormulaKind::Array;
    } else {
      formulaKind_ = FormulaKind::Other;  // data tables
    }
  }

  // The branch order matters. A cell with its own formula is handled first, so an array formula's
  // first cell, which lies inside its own recorded block, is not taken as a block member.
  void endCell() {
    inCell_ = false;
    capture_ = Capture::None;
    CellData cell;
    if (formulaKind_ != FormulaKind::None) {
      cell.isFormula = true;
      takeFormula(cell);
    } else if (inArrayBlock(row_, column_)) {
      // The result the block's formula last gave here, kept where the formula is not ours.
      if (!hasValue_ || value_.empty()) return;
      cell.arrayMember = true;
      takeValue(cell);
    } else if (type_ == "inlineStr") {
      if (!hasInline_) return;
      cell.value = Value::ofText(value_);
    } else if (!hasValue_ || (value_.empty() && type_ != "str")) {
      return;  // a styled empty cell
    } else {
      takeValue(cell);
    }
    // Checked only for cells that are kept. Unnamed cells can advance past the last column or row
    // without any check in CellPlaces, so the place is checked here.
    if (!limits::onSheet(row_, column_))
      fail("cell " + cellName(row_, column_) + " lies beyond XFD1048576, the sheet's reach");
    cell.row = row_;
    cell.column = column_;
    cell.format = format_;
    // The bytes of text and formula that each kept cell holds are charged against one budget
    // shared by all sheets.
    budget_.spend(cell.value.text().size() + cell.formula.size());
    takePlace();
    to_.cell(sheet_, std::move(cell));
  }

  // A file may hold cells in any order, but none twice.
  void takePlace() {
    // Places the bitmap cannot carry are packed as row<<32 | column into a hash set.
    if (!limits::addinCanCarry(row_, column_)) {
      const std::uint64_t place = std::uint64_t(row_) << 32 | static_cast<std::uint32_t>(column_);
      if (!farSeen_.insert(place).second) fail("cell " + cellName(row_, column_) + " twice");
      return;
    }
    const auto row = static_cast<std::size_t>(row_);
    // Grows by doubling so that rows arriving in ascending order cost amortized constant time. For
    // row 10 with 4 entries, the new size is max(11, 8) = 11.
    if (seen_.size() <= row) seen_.resize(std::max(row + 1, seen_.size() * 2));
    // Row 3, column 70 uses word 70/64 = 1 and bit 70%64 = 6.
    std::uint64_t& word = seen_[row][static_cast<std::size_t>(column_) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (column_ % 64);
    if ((word & bit) != 0) fail("cell " + cellName(row_, column_) + " twice");
    word |= bit;
  }

  void takeFormula(CellData& cell) {
    switch (formulaKind_) {
      case FormulaKind::Plain:
        cell.formula = formula_;
        cell.unreadable = formula_.empty();
        return;
      case FormulaKind::Array: {
        // The block it fills starts at its own cell (ref="B1:C3"; one cell: ref="B1" or none).
        std::int32_t r1 = row_, c1 = column_, r2 = row_, c2 = column_;
        const auto colon = formulaRef_.find(':');
        bool block = true;
        if (colon != std::string::npos) {
          block = parseCellName(formulaRef_.substr(0, colon), r1, c1) &&
                  parseCellName(formulaRef_.substr(colon + 1), r2, c2);
        } else if (!formulaRef_.empty()) {
          block = parseCellName(formulaRef_, r1, c1);
          r2 = r1;
          c2 = c1;
        }
        cell.formula = formula_;
        cell.unreadable = formula_.empty() || !block || r1 != row_ || c1 != column_ ||
                          r2 < r1 || c2 < c1;
        if (cell.unreadable) return;
        cell.arrayRows = r2 - r1 + 1;
        cell.arrayColumns = c2 - c1 + 1;
        // The block's other cells hold only the results it last gave.
        if (r2 > r1 || c2 > c1) arrays_.push_back(Area{r1, r2, c1, c2});
        return;
      }
      case FormulaKind::Shared:
        takeShared(cell);
        return;
      case FormulaKind::None:
      case FormulaKind::Other:
        cell.formula = formula_;
        cell.unreadable = true;
        return;
    }
  }

  // Whether the cell lies in an array formula's block (not its first cell).
  bool inArrayBlock(std::int32_t row, std::int32_t column) const {
    // Linear scan over every multi-cell array block recorded so far in this sheet.
    return std::any_of(arrays_.begin(), arrays_.end(), [&](const Area& a) {
      return row >= a.firstRow && row <= a.lastRow && column >= a.firstColumn &&
             column <= a.lastColumn;
    });
  }

  // The master cell is the one whose <f> carries text. Cells sharing its si carry none and take
  // the master's text, translated by moveFormula from the master's place to theirs. A later master
  // with the same si replaces the earlier one.
  void takeShared(CellData& cell) {
    auto index = static_cast<std::size_t>(sharedIndex_);
    if (!formula_.empty()) {
      // The master cell: the text as written here, moved for each follower.
      auto& master = shared_[index];
      master.text = formula_;
      master.row = row_;
      master.column = column_;
      cell.formula = formula_;
      return;
    }
    auto it = shared_.find(index);
    // A follower read before any master for its si has nothing to take, so the cell is marked
    // unreadable.
    if (it == shared_.end()) {
      cell.unreadable = true;
      return;
    }
    try {
      cell.formula = moveFormula(it->second.text, names_, it->second.row, it->second.column, row_,
                                 column_);
    } catch (const ParseError&) {
      cell.formula = it->second.text;
      cell.unreadable = true;
    }
  }

  void takeValue(CellData& cell) {
    // fail() throws, so bad() never returns. An example message is `cell B2: not a number: "abc"`.
    auto bad = [&](const char* what) {
      fail("cell " + cellName(row_, column_) + ": " + what + " \"" + value_ + "\"");
    };
    // NaN or infinity is rejected even when written as text from_chars accepts, such as "inf".
    if (type_.empty() || type_ == "n") {
      double n = 0;
      if (!parseWhole(std::string_view(value_), n) || !std::isfinite(n)) bad("not a number:");
      cell.value = Value::ofNumber(n);
    } else if (type_ == "s") {
      std::size_t i = 0;
      if (!parseWhole(std::string_view(value_), i) || i >= sharedStrings_.size())
        bad("no shared string");
      cell.value = Value::ofText(sharedStrings_[i]);
    } else if (type_ == "str") {
      decodeEscapes(value_);
      cell.value = Value::ofText(value_);
    } else if (type_ == "b") {
      if (value_ != "0" && value_ != "1" && value_ != "true" && value_ != "false")
        bad("not a truth value:");
      cell.value = Value::ofBoolean(value_ == "1" || value_ == "true");
    } else if (type_ == "e") {
      // The text must read as an error value, such as "#DIV/0!". A number or text result is
      // rejected.
      cell.value = typedValue(value_);
      if (cell.value.kind() != Value::Kind::Error) bad("not an error value:");
    } else if (type_ == "d") {
      double days = 0;
      if (!isoDateDays(value_, days)) bad("not a date:");
      // An ISO date in a "d" cell becomes a serial number in the book's own date system.
      cell.value = Value::ofNumber(serialOfDaysSince1899(days, dates_));
    } else {
      fail("cell " + cellName(row_, column_) + ": unknown cell type \"" + type_ + "\"");
    }
  }

  // min and max are one-based and inclusive, and are stored zero-based. min=2 max=4 width=12 gives
  // {1, 3, 12}; a max beyond the last column is clamped. A bad or missing attribute, a negative
  // width or a NaN width skips the entry silently.
  void addWidth(const XmlAttributes& a) {
    std::int32_t first = 0, last = 0;
    double width = 0;
    if (!parseWhole(orEmpty(a.find(XmlNs::None, "min")), first) ||
        !parseWhole(orEmpty(a.find(XmlNs::None, "max")), last) ||
        !parseWhole(orEmpty(a.find(XmlNs::None, "width")), width) || first < 1 || last < first ||
        first > limits::sheetColumns || !(width >= 0))
      return;
    widths_.push_back({first - 1, std::min(last, limits::sheetColumns) - 1, width});
  }

  // These references point at data owned by readXlsx, which must outlive the handler.
  BookReceiver& to_;
  DateSystem dates_;
  std::size_t sheet_;
  const std::string& path_;
  const std::vector<std::string>& names_;
  const std::vector<std::string>& sharedStrings_;
  const std::vector<std::uint16_t>& cellFormats_;
  HeldBudget& budget_;

  CellPlaces places_;
  std::int32_t row_ = -1;  // the cell's, while in one
  std::int32_t column_ = -1;
  bool inCell_ = false;
  bool hasValue_ = false;
  bool hasInline_ = false;
  bool inInline_ = false;
  Capture capture_ = Capture::None;
  FormulaKind formulaKind_ = FormulaKind::None;
  std::string type_;
  std::string formulaRef_;
  std::int64_t sharedIndex_ = -1;
  std::uint16_t format_ = 0;
  // Reused from cell to cell.
  std::string value_;
  std::string formula_;
  RichText rich_;
  // Keyed by the si attribute; each entry holds the latest master seen.
  std::unordered_map<std::size_t, SharedFormula> shared_;
  std::vector<Area> arrays_;
  std::vector<ColumnWidth> widths_;
  // Places taken: a bit per column of each row within the bulk, the few beyond it aside.
  std::vector<std::array<std::uint64_t, limits::addinColumns / 64>> seen_;
  std::unordered_set<std::uint64_t> farSeen_;
};

// A table part (xl/tables/tableN.xml): its name as formulas write it, its block, the header and
// totals rows it counts and its columns' names.
class TableHandler : public XmlHandler {
 public:
  // `sheet` is the position among worksheets, the same index that BookData's sheets use.
  TableHandler(const std::string& path, const std::string& part, std::int32_t sheet)
      : path_(path), part_(part) {
    table.area.sheet = sheet;
  }
  Table table;

  void start(const XmlName& name, const XmlAttributes& a) override {
    if (name.is(XmlNs::Main, "table")) {
      const char* shown = a.find(XmlNs::None, "displayName");
      // The displayName is preferred because formulas refer to a table by it; name is used only
      // when displayName is absent.
      table.name = orEmpty(shown != nullptr ? shown : a.find(XmlNs::None, "name"));
      decodeEscapes(table.name);
      const std::string_view ref = orEmpty(a.find(XmlNs::None, "ref"));
      const std::size_t colon = ref.find(':');
      Area& area = table.area;
      // The ref must be a two-cell block. A single name such as "A1" is rejected.
      if (colon == std::string_view::npos ||
          !parseCellName(ref.substr(0, colon), area.firstRow, area.firstColumn) ||
          !parseCellName(ref.substr(colon + 1), area.lastRow, area.lastColumn))
        fail("a block named \"" + std::string(ref) + "\"");
      count(a, "headerRowCount", table.headerRows);
      count(a, "totalsRowCount", table.totalsRows);
    } else if (name.is(XmlNs::Main, "tableColumn")) {
      std::string& column = table.columns.emplace_back(orEmpty(a.find(XmlNs::None, "name")));
      decodeEscapes(column);
    }
  }
  void end(const XmlName&) override {}
  void text(std::string_view) override {}
  bool wantsText() const override { return false; }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(path_ + ": table " + part_ + ": " + what);
  }
  // An absent attribute leaves Table's default. A present one must be 0 or 1, or the read fails.
  void count(const XmlAttributes& a, const char* attribute, std::int32_t& rows) const {
    const char* text = a.find(XmlNs::None, attribute);
    if (text != nullptr && (!parseWhole(std::string_view(text), rows) || rows < 0 || rows > 1))
      fail(std::string(attribute) + " \"" + text + "\"");
  }

  const std::string& path_;
  const std::string& part_;
};

// The tables of each sheet, found through the sheet's relationships.
std::vector<Table> readTables(Package& package, const XlsxBook& book) {
  std::vector<Table> tables;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    // Worksheets without a relationships part have no tables. Table targets are resolved against
    // the sheet's own part.
    const std::string rels = relationshipsPart(book.sheets[i].part);
    if (!package.has(rels)) continue;
    RelationshipsHandler parts(book.sheets[i].part);
    package.parse(rels, parts);
    for (const Relationship& r : parts.found) {
      if (!endsWith(r.type, "/table")) continue;
      TableHandler handler(package.path(), r.target, static_cast<std::int32_t>(i));
      package.parse(r.target, handler);
      tables.push_back(std::move(handler.table));
    }
  }
  return tables;
}

// The book whole, for callers that want it so.
class BookCollector : public BookReceiver {
 public:
  explicit BookCollector(BookData& book) : book_(book) {}
  void dateSystem(DateSystem system) override { book_.dates = system; }
  // Must be called before cell() or widths(), which index book_.sheets directly. readXlsx sends
  // the sheet names first.
  void sheets(std::vector<std::string> names) override {
    for (auto& name : names) book_.sheets.emplace_back().name = std::move(name);
  }
  void formats(std::vector<std::string> codes) override { book_.formats = std::move(codes); }
  void definedNames(std::vector<DefinedName> names) override { book_.names = std::move(names); }
  void tables(std::vector<Table> tables) override { book_.tables = std::move(tables); }
  void cell(std::size_t sheet, CellData&& cell) override {
    book_.sheets[sheet].cells.push_back(std::move(cell));
  }
  void widths(std::size_t sheet, std::vector<ColumnWidth> widths) override {
    book_.sheets[sheet].widths = std::move(widths);
  }
  void iteration(const Iteration& asked) override { book_.iteration = asked; }
  // Cells row by row, as SheetData holds them; most files hold them so already.
  void finish() {
    // Orders cells by row, then by column. The is_sorted check skips the sort for files already in
    // that order.
    const auto before = [](const CellData& x, const CellData& y) {
      return x.row != y.row ? x.row < y.row : x.column < y.column;
    };
    for (auto& sheet : book_.sheets) {
      if (!std::is_sorted(sheet.cells.begin(), sheet.cells.end(), before))
        std::sort(sheet.cells.begin(), sheet.cells.end(), before);
    }
  }

 private:
  BookData& book_;
};

}  // namespace

std::string relationshipsPart(std::string_view part) {
  // "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels". A part with no slash,
  // "workbook.xml", gives "_rels/workbook.xml.rels".
  auto slash = part.rfind('/');
  std::string dir(slash == std::string_view::npos ? "" : part.substr(0, slash + 1));
  return dir + "_rels/" + std::string(part.substr(dir.size())) + ".rels";
}

const Relationship* findByType(const std::vector<Relationship>& relationships,
                               std::string_view suffix) {
  // Relationships are scanned in document order, so with several of one type, the first one
  // written wins.
  for (const auto& r : relationships)
    if (endsWith(r.type, suffix)) return &r;
  return nullptr;
}

XlsxBook xlsxBook(Package& package) {
  const std::string& path = package.path();
  RelationshipsHandler root("");
  package.parse("_rels/.rels", root);
  // The package's root relationships name the workbook part; its location is read from there
  // rather than assumed.
  const Relationship* office = findByType(root.found, "/officeDocument");
  if (office == nullptr) throw InputError(path + ": no workbook in the package");
  XlsxBook book;
  book.workbookPart = office->target;

  WorkbookHandler workbook(path);
  package.parse(book.workbookPart, workbook);
  RelationshipsHandler parts(book.workbookPart);
  package.parse(relationshipsPart(book.workbookPart), parts);
  book.relationships = std::move(parts.found);
  book.iteration = workbook.iteration;
  book.dates = workbook.dates;
  // Each of the workbook's sheets as an index among the sheets with cells, or -1.
  std::vector<std::int32_t> sheetIndex;
  for (const auto& s : workbook.sheets) {
    sheetIndex.push_back(-1);
    auto rel = std::find_if(book.relationships.begin(), book.relationships.end(),
                            [&](const Relationship& r) { return r.id == s.relationshipId; });
    if (rel == book.relationships.end())
      throw InputError(path + ": the part of sheet '" + s.name + "' is missing");
    // Chart and dialog sheets hold no cells.
    if (!endsWith(rel->type, "/worksheet")) continue;
    sheetIndex.back() = static_cast<std::int32_t>(book.sheets.size());
    book.sheets.push_back({s.name, rel->target});
  }
  if (book.sheets.empty()) throw InputError(path + ": the workbook has no sheet");
  // Names with a negative sheet are workbook-wide and are kept as they are.
  for (DefinedName& n : workbook.names) {
    if (n.sheet >= 0) {
      // A chart sheet's, or a sheet that is not there: no formula can use it.
      if (static_cast<std::size_t>(n.sheet) >= sheetIndex.size() ||
          sheetIndex[static_cast<std::size_t>(n.sheet)] < 0)
        continue;
      n.sheet = sheetIndex[static_cast<std::size_t>(n.sheet)];
    }
    book.names.push_back(std::move(n));
  }
  return book;
}

void readXlsx(const std::string& path, BookReceiver& to) {
  Package package(path);
  const XlsxBook book = xlsxBook(package);
  const std::vector<Relationship>& parts = book.relationships;

  // Index 0 is "General", the format used for cells with no usable style. FormatTable appends into
  // this vector by reference, so styles must be parsed before it is moved out below.
  std::vector<std::string> formatCodes{"General"};
  FormatTable formats(formatCodes, path);
  StylesHandler styles(formats);
  if (const auto* r = findByType(parts, "/styles")) package.parse(r->target, styles);
  SharedStringsHandler strings;
  // The strings stay alive until every sheet is read, since each SheetHandler refers to them.
  if (const auto* r = findByType(parts, "/sharedStrings")) package.parse(r->target, strings);

  // The names are kept here because to.sheets receives a copy; SheetHandler needs them for its
  // messages and for moving shared formulas.
  std::vector<std::string> names;
  for (const auto& sheet : book.sheets) names.push_back(sheet.name);
  to.dateSystem(book.dates);
  to.sheets(names);
  to.formats(std::move(formatCodes));
  // WorkbookHandler sets a count, within 1..32767, only when calcPr turns iteration on; only then
  // is the setting passed on.
  if (book.iteration.count > 0) to.iteration(book.iteration);
  if (std::vector<Table> tables = readTables(package, book); !tables.empty())
    to.tables(std::move(tables));
  if (!book.names.empty()) to.definedNames(book.names);
  // One budget spans all sheets, so the limit applies to the book as a whole.
  HeldBudget budget(path);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SheetHandler handler(to, i, path, names, strings.strings, styles.cellFormats, budget,
                         book.dates);
    package.parse(book.sheets[i].part, handler);
    handler.finish();
  }
}

BookData readXlsx(const std::string& path) {
  BookData book;
  BookCollector collector(book);
  readXlsx(path, collector);
  // Sorting runs once, after all sheets are collected, so cells can arrive in any order.
  collector.finish();
  return book;
}

}  // namespace host
