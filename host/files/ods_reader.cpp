// ods in: content.xml (with styles.xml for the common styles) streamed table by table; formulas
// translated from OpenFormula into our language.
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "text/ascii.h"
#include "host/core/limits.h"
#include "host/core/serial_date.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/formula/formula.h"
#include "host/files/package_reader.h"
#include "host/files/ods_package.h"

namespace host {

namespace {

// LibreOffice's own conversion between a column's width and xlsx's characters.
constexpr double kPointsPerCharacter = 7.0;

// Turns a null attribute pointer into an empty view, so callers can compare a missing attribute
// against literals without first checking for null.
std::string_view orEmpty(const char* s) { return s != nullptr ? std::string_view(s) : ""; }

// Accepts only text that is one whole finite number. Empty text, trailing characters ("1.5x"), a
// leading '+' (which std::from_chars rejects), and values that parse to infinity or NaN all return
// false.
bool parseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A partial parse such as "50x" has already written 50 into out before this returns false.
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// ASCII letters only; bytes of other scripts never count as letters.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One side of an OpenFormula reference: [$]['Sheet name'|Sheet].[$]A[$]1.
bool readReferenceSide(std::string_view& in, std::string& sheet, bool& hasSheet,
                       std::string& address) {
  // All three outputs are reset first, so a side read after an earlier one never keeps that side's
  // sheet or address. For example, "$'My ''s'.$A$1" gives the sheet "My 's" and the address
  // "$A$1".
  hasSheet = false;
  sheet.clear();
  address.clear();
  // A '$' before the sheet name is dropped; the translated reference carries no mark for it.
  if (!in.empty() && in.front() == '$') in.remove_prefix(1);
  // In a quoted name, a doubled apostrophe stands for one apostrophe. Running out of text before
  // the closing apostrophe fails the whole reference.
  if (!in.empty() && in.front() == '\'') {
    in.remove_prefix(1);
    for (;;) {
      if (in.empty()) return false;
      char c = in.front();
      in.remove_prefix(1);
      // After an apostrophe: if the next character is not another apostrophe, the name is closed.
      // Otherwise the second apostrophe is consumed and one apostrophe is kept in the name.
      if (c == '\'') {
        if (in.empty() || in.front() != '\'') break;
        in.remove_prefix(1);
      }
      sheet += c;
    }
    hasSheet = true;
  } else {
    // An unquoted name runs up to the '.'. It is empty for a same-sheet reference such as ".A1",
    // which then gets no sheet prefix.
    while (!in.empty() && in.front() != '.') {
      sheet += in.front();
      in.remove_prefix(1);
    }
    hasSheet = !sheet.empty();
  }
  // Both forms must be followed by the '.' that separates the sheet from the address.
  if (in.empty() || in.front() != '.') return false;
  in.remove_prefix(1);
  // A cell's address, or a column's or row's alone (one side of [.A:.B] or [.3:.4]).
  std::size_t i = 0;
  // Consumes a run of characters matching pred into the address, upper-cased, and reports whether
  // it took any. The input view is only advanced at the end, by the total count i.
  auto take = [&](auto pred) {
    std::size_t start = i;
    while (i < in.size() && pred(in[i])) {
      address += text::upperAscii(in[i]);
      ++i;
    }
    return i > start;
  };
  // "$a$1" becomes "$A$1"; ".B" (a column alone) takes only letters; ".3" (a row alone) takes only
  // digits.
  take([](char c) { return c == '$'; });
  const bool letters = take(isLetter);
  if (letters) take([](char c) { return c == '$'; });
  const bool digits = take(isDigit);
  // A side with neither a column nor a row, such as ".$", is not a reference.
  if (!letters && !digits) return false;
  in.remove_prefix(i);
  return true;
}

// `[...]` without its brackets, into `out`.
bool translateReference(std::string_view ref, std::string& out) {
  // A reference containing #REF! anywhere becomes that error literal alone; its sheet and address
  // are dropped.
  if (ref.find("#REF!") != std::string_view::npos) {
    out += "#REF!";
    return true;
  }
  // Example: "$Sheet1.A1:.B2" gives sheet1 "Sheet1" and first "A1". The second side ".B2" has no
  // sheet (has2 false) and last "B2". The output is quoteSheetName("Sheet1") followed by "!A1:B2".
  std::string sheet1, sheet2, first, last;
  bool has1 = false, has2 = false;
  if (!readReferenceSide(ref, sheet1, has1, first)) return false;
  // A ':' right after the first side starts the range's second side.
  bool range = !ref.empty() && ref.front() == ':';
  if (range) {
    ref.remove_prefix(1);
    if (!readReferenceSide(ref, sheet2, has2, last)) return false;
    // Across sheets (a 3-D range) is beyond our language.
    if (has2 && (!has1 || sheet2 != sheet1)) return false;
  }
  if (!ref.empty()) return false;
  // The sheet is written once, before the first address. A second side naming the same sheet adds
  // nothing to the output.
  if (has1) out += quoteSheetName(sheet1) + "!";
  out += first;
  if (range) out += ":" + last;
  return true;
}

// A case-insensitive comparison, so "true(" and "True(" are recognised like "TRUE(".
bool equalsWord(std::string_view a, std::string_view word) { return equalsIgnoringCase(a, word); }

// OpenFormula ("of:=SUM([.A1:.B2];1)") into our language ("SUM(A1:B2,1)"); false for what ours
// cannot say.
bool translateOpenFormula(std::string_view in, std::string& out) {
  // On a false return, out may hold part of a translation. Every caller shown replaces it with the
  // raw text.
  out.clear();
  // Only "of:=" or a bare "=" is accepted. A formula in another namespace, or a bare value such as
  // "0.25", is not translated.
  if (in.substr(0, 4) == "of:=") in.remove_prefix(4);
  else if (in.substr(0, 1) == "=") in.remove_prefix(1);
  else return false;
  std::size_t i = 0;
  // The number of '{' open and not yet closed. It decides whether '|' separates rows or is copied
  // as it stands.
  int arrayDepth = 0;
  // Per open parenthesis, whether it groups (true) or holds a call's arguments.
  std::vector<bool> groups;
  while (i < in.size()) {
    char c = in[i];
    // A string literal is copied verbatim, doubled quotes included, so its ';', '[' or '~' are
    // never translated. A literal without a closing quote fails the formula.
    if (c == '"') {
      std::size_t j = i + 1;
      for (;;) {
        if (j >= in.size()) return false;
        if (in[j] == '"') {
          if (j + 1 < in.size() && in[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.append(in.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '[') {
      // The closing bracket, skipping quoted sheet names.
      std::size_t j = i + 1;
      // Each apostrophe flips quoted, so a ']' inside a quoted sheet name does not end the
      // reference. A doubled apostrophe flips twice, leaving the state unchanged.
      bool quoted = false;
      while (j < in.size() && (quoted || in[j] != ']')) {
        if (in[j] == '\'') quoted = !quoted;
        ++j;
      }
      // An unclosed bracket, or a reference translateReference rejects, fails the whole formula.
      if (j >= in.size() || !translateReference(in.substr(i + 1, j - i - 1), out)) return false;
      i = j + 1;
    } else if (c == ';') {
      out += ',';
      ++i;
    } else if (c == '#') {
      // An error literal (a typed error is saved as of:=#N/A); its '!' is no operator.
      const auto literal = errorAtStart(in.substr(i));
      if (!literal) return false;
      out.append(in.substr(i, literal->second));
      i += literal->second;
    } else if (c == '{' || c == '}') {
      // An inline array ({1;2|3;4}): ';' between columns, as outside, and '|' between rows.
      arrayDepth += c == '{' ? 1 : -1;
      // A '}' with no matching '{' fails the formula.
      if (arrayDepth < 0) return false;
      out += c;
      ++i;
    } else if (c == '|' && arrayDepth > 0) {
      out += ';';
      ++i;
    } else if (c == '!') {
      out += ' ';  // the intersection
      ++i;
    } else if (c == '(') {
      // Decides call or grouping by the last non-space output character. After a name character,
      // as in "SUM(", the parenthesis holds arguments. After an operator, another '(' or nothing,
      // as in "=(", it groups.
      const std::size_t last = out.find_last_not_of(' ');
      groups.push_back(last == std::string::npos || !(isLetter(out[last]) || isDigit(out[last]) ||
                                                     out[last] == '_' || out[last] == '.'));
      out += c;
      ++i;
    } else if (c == ')') {
      // A ')' with no recorded '(' leaves the stack empty instead of failing.
      if (!groups.empty()) groups.pop_back();
      out += c;
      ++i;
    } else if (c == '~') {
      // The union: ours writes it in parentheses of its own, where a comma joins areas.
      if (groups.empty() || !groups.back()) return false;
      out += ',';
      ++i;
    } else if (isLetter(c) || c == '_') {
      // A word includes digits, '_' and '.', so a dotted function name or a cell address like A1
      // is copied as one piece.
      std::size_t j = i;
      while (j < in.size() && (isLetter(in[j]) || isDigit(in[j]) || in[j] == '_' || in[j] == '.'))
        ++j;
      std::string_view word = in.substr(i, j - i);
      std::size_t k = j;
      while (k < in.size() && in[k] == ' ') ++k;
      std::size_t close = k + 1;
      while (close < in.size() && in[close] == ' ') ++close;
      // The functions TRUE() and FALSE(), with spaces allowed before and inside the parentheses,
      // become the bare constants. For example, "true ( )" becomes "TRUE".
      if ((equalsWord(word, "TRUE") || equalsWord(word, "FALSE")) && k < in.size() &&
          in[k] == '(' && close < in.size() && in[close] == ')') {
        out += equalsWord(word, "TRUE") ? "TRUE" : "FALSE";
        i = close + 1;
      } else {
        // Other words, such as function names, are copied with their case unchanged.
        out.append(word);
        i = j;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return true;
}

// Literal text in a format code: plain punctuation as it is, anything else quoted.
void appendLiteral(std::string& code, std::string_view text) {
  // Plain only if every character is in the punctuation set. Empty text counts as plain and
  // appends nothing. For example, "-" stays as it is, while "h" becomes "\"h\"".
  bool plain = true;
  for (char c : text) plain = plain && std::string_view(":-/., ()%").find(c) != std::string_view::npos;
  if (plain) {
    code.append(text);
    return;
  }
  code += '"';
  // Double quotes inside the literal are dropped, so a"b becomes "ab".
  for (char c : text)
    if (c != '"') code += c;
  code += '"';
}

// Number formats of the data styles, cell styles and column widths, from styles.xml and
// content.xml alike; the content handler below extends it with the tables.
class StyleCollector {
 public:
  // Events come in document order. A data style element opens a new code, and its child number
  // elements extend it through dataPart until end closes it. styleName_ remembers the latest
  // style:style, so a nested table-column-properties records its width under that name.
  void start(const XmlName& name, const XmlAttributes& a) {
    if (name.ns == XmlNs::Number && isDataStyle(name.local)) {
      inDataStyle_ = true;
      dataName_ = orEmpty(a.find(XmlNs::Style, "name"));
      code_.clear();
      // A boolean style always ends as "General": known_ starts false for it.
      known_ = name.local != "boolean-style";
      // Set for a time style that does not truncate; it makes the first hours part elapsed hours
      // in brackets.
      hoursOpen_ = name.local == "time-style" &&
                   orEmpty(a.find(XmlNs::Number, "truncate-on-overflow")) == "false";
    } else if (inDataStyle_) {
      dataPart(name, a);
    } else if (name.is(XmlNs::Style, "style")) {
      // Kept after this element, so the properties elements nested inside it can find the style's
      // name.
      styleName_ = orEmpty(a.find(XmlNs::Style, "name"));
      auto family = orEmpty(a.find(XmlNs::Style, "family"));
      if (family == "table-cell") {
        // operator[] creates the entry or reuses one. A style of the same name seen later, such as
        // an automatic style in content.xml after styles.xml, overwrites its parent and data
        // style.
        CellStyle& s = cellStyles_[styleName_];
        s.parent = orEmpty(a.find(XmlNs::Style, "parent-style-name"));
        s.dataStyle = orEmpty(a.find(XmlNs::Style, "data-style-name"));
      }
    } else if (name.is(XmlNs::Style, "table-column-properties")) {
      double points = 0;
      // For example, "2.54cm" is 72 points, which becomes 72 / 7 ≈ 10.29 characters. Lengths that
      // are unparsable, negative or in an unknown unit record no width.
      if (lengthPoints(orEmpty(a.find(XmlNs::Style, "column-width")), points))
        columnWidths_[styleName_] = points / kPointsPerCharacter;
    }
  }

  void end(const XmlName& name) {
    // A style containing an unknown part, or producing no code, is stored as "General".
    if (inDataStyle_ && name.ns == XmlNs::Number && isDataStyle(name.local)) {
      inDataStyle_ = false;
      dataStyles_[dataName_] = known_ && !code_.empty() ? code_ : "General";
    } else if (name.is(XmlNs::Number, "text") || name.is(XmlNs::Number, "currency-symbol")) {
      inText_ = false;
      if (inDataStyle_) appendLiteral(code_, literal_);
    }
  }

  // Character data is wanted only between a number:text or number:currency-symbol start and its
  // end.
  bool wantsText() const { return inText_; }
  void text(std::string_view piece) { literal_.append(piece); }

  // The number format of a cell style (its own data style or its parents'), as a code.
  std::string_view cellFormat(const std::string& style) const {
    // Walks the parent chain at most 16 levels, so a cycle of parents cannot loop forever. The
    // first style with a data style decides. A data style name with no stored code, or an unknown
    // style, gives "General".
    const std::string* name = &style;
    for (int depth = 0; depth < 16; ++depth) {
      auto it = cellStyles_.find(*name);
      if (it == cellStyles_.end()) break;
      if (!it->second.dataStyle.empty()) {
        auto d = dataStyles_.find(it->second.dataStyle);
        return d != dataStyles_.end() ? std::string_view(d->second) : "General";
      }
      name = &it->second.parent;
    }
    return "General";
  }

  // Null when the column style has no width. The caller shown dereferences the pointer at once.
  const double* columnWidth(const std::string& style) const {
    auto it = columnWidths_.find(style);
    return it != columnWidths_.end() ? &it->second : nullptr;
  }

 private:
  struct CellStyle {
    std::string parent;
    std::string dataStyle;
  };

  static bool isDataStyle(std::string_view l) {
    return l == "number-style" || l == "percentage-style" || l == "currency-style" ||
           l == "date-style" || l == "time-style" || l == "boolean-style" || l == "text-style";
  }

  // Matches the unit as a suffix: "0.5in" is 36 points and "12px" is 9. A bare number without a
  // unit returns false. The text must be longer than the unit, so "pt" alone fails.
  static bool lengthPoints(std::string_view text, double& points) {
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"in", 72.0}, {"cm", 72.0 / 2.54}, {"mm", 72.0 / 25.4}, {"pt", 1.0}, {"pc", 12.0},
        {"px", 0.75}};
    for (const auto& [unit, scale] : kUnits) {
      if (text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit) {
        double n = 0;
        if (!parseNumber(text.substr(0, text.size() - unit.size()), n) || !(n >= 0)) return false;
        points = n * scale;
        return true;
      }
    }
    return false;
  }

  // Elements outside the number namespace inside a data style, such as style properties, are
  // ignored. Unknown number elements mark the style unknown.
  void dataPart(const XmlName& name, const XmlAttributes& a) {
    if (name.ns != XmlNs::Number) return;
    const auto& l = name.local;
    // Each part's short or long form follows number:style="long".
    bool isLong = orEmpty(a.find(XmlNs::Number, "style")) == "long";
    if (l == "number") {
      // Defaults of 0 decimals and 1 integer digit hold when an attribute is absent or unparsable,
      // since std::from_chars leaves the value unchanged on failure.
      long decimals = 0, minInteger = 1;
      std::from_chars_result r{};
      auto d = orEmpty(a.find(XmlNs::Number, "decimal-places"));
      r = std::from_chars(d.data(), d.data() + d.size(), decimals);
      auto m = orEmpty(a.find(XmlNs::Number, "min-integer-digits"));
      r = std::from_chars(m.data(), m.data() + m.size(), minInteger);
      (void)r;
      bool grouping = orEmpty(a.find(XmlNs::Number, "grouping")) == "true";
      // For example, grouping with 1 integer digit and 2 decimals gives "#,##0.00". Decimals are
      // capped at 30.
      code_ += grouping ? (minInteger > 0 ? "#,##0" : "#,###") : (minInteger > 0 ? "0" : "#");
      if (decimals > 0) code_ += "." + std::string(static_cast<std::size_t>(std::min(decimals, 30L)), '0');
    } else if (l == "text") {
      inText_ = true;
      literal_.clear();
    } else if (l == "currency-symbol") {
      // Its text follows as character data, kept as a literal.
      inText_ = true;
      literal_.clear();
    } else if (l == "hours") {
      // Only the first hours part can open the brackets; later ones are written plainly.
      code_ += hoursOpen_ ? (isLong ? "[hh]" : "[h]") : (isLong ? "hh" : "h");
      hoursOpen_ = false;
    } else if (l == "minutes") {
      code_ += isLong ? "mm" : "m";
    } else if (l == "seconds") {
      code_ += isLong ? "ss" : "s";
      long decimals = 0;
      auto d = orEmpty(a.find(XmlNs::Number, "decimal-places"));
      std::from_chars(d.data(), d.data() + d.size(), decimals);
      // Fractional seconds are capped at 9 digits, so decimal-places="2" on a long seconds part
      // gives "ss.00".
      if (decimals > 0) code_ += "." + std::string(static_cast<std::size_t>(std::min(decimals, 9L)), '0');
    } else if (l == "am-pm") {
      code_ += "AM/PM";
    } else if (l == "day") {
      code_ += isLong ? "dd" : "d";
    } else if (l == "day-of-week") {
      code_ += isLong ? "dddd" : "ddd";
    } else if (l == "month") {
      bool textual = orEmpty(a.find(XmlNs::Number, "textual")) == "true";
      code_ += textual ? (isLong ? "mmmm" : "mmm") : (isLong ? "mm" : "m");
    } else if (l == "year") {
      code_ += isLong ? "yyyy" : "yy";
    } else if (l == "text-content") {
      code_ += "@";
    } else {
      // The code built so far is still kept, but end replaces the whole style with "General".
      known_ = false;  // fractions, scientific, eras, quarters, ...
    }
  }

  // True only between a data style's start and its end. A data style nested in another would end
  // the outer one early.
  bool inDataStyle_ = false;
  bool known_ = true;
  bool hoursOpen_ = false;
  bool inText_ = false;
  std::string dataName_;
  std::string code_;
  std::string literal_;
  std::string styleName_;
  // Data style name to its number format code.
  std::unordered_map<std::string, std::string> dataStyles_;
  // Cell style name to its parent and data style names. Their codes are resolved only on lookup,
  // in cellFormat.
  std::unordered_map<std::string, CellStyle> cellStyles_;
  // Column style name to its width in characters.
  std::unordered_map<std::string, double> columnWidths_;
};

// Feeds styles.xml's events straight into the shared collector, so its common styles are known
// before content.xml is read.
class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(StyleCollector& styles) : styles_(styles) {}
  void start(const XmlName& name, const XmlAttributes& a) override { styles_.start(name, a); }
  void end(const XmlName& name) override { styles_.end(name); }
  void text(std::string_view piece) override { styles_.text(piece); }
  bool wantsText() const override { return styles_.wantsText(); }

 private:
  StyleCollector& styles_;
};

// Any encryption-data element anywhere in the manifest marks the package as encrypted.
class ManifestHandler : public XmlHandler {
 public:
  bool encrypted = false;
  void start(const XmlName& name, const XmlAttributes&) override {
    if (name.is(XmlNs::Manifest, "encryption-data")) encrypted = true;
  }
  void end(const XmlName&) override {}
  void text(std::string_view) override {}
  bool wantsText() const override { return false; }
};

// Streams content.xml. Table structure is handled here, and all other elements go on to the shared
// style collector. Rows collect their cells in rowCells_ and copy them into the sheet once per row
// repeat when the row ends.
class ContentHandler : public XmlHandler {
 public:
  ContentHandler(BookData& book, const std::string& path, StyleCollector& styles,
                 HeldBudget& budget)
      : book_(book), path_(path), styles_(styles), budget_(budget) {
    // The book's existing formats are indexed first, so a code already present reuses its index.
    for (std::size_t i = 0; i < book.formats.size(); ++i)
      formatIndex_.emplace(book.formats[i], static_cast<std::uint16_t>(i));
  }

  void start(const XmlName& name, const XmlAttributes& a) override {
    // Inside a skipped element, every start deepens the skip and nothing is read.
    if (skip_ > 0) {
      ++skip_;
      return;
    }
    // Every element inside a cell is counted in cellDepth_, so end can tell an inner element's end
    // from the cell's own.
    if (inCell_) {
      ++cellDepth_;
      cellContent(name, a);
      return;
    }
    // Table elements are matched only outside cells. Content.xml's automatic styles fall through
    // to the collector and join the styles from styles.xml.
    if (name.ns == XmlNs::Table) {
      const auto& l = name.local;
      if (l == "table-cell" || l == "covered-table-cell") startCell(a);
      else if (l == "table-row") startRow(a);
      else if (l == "table-column") addColumns(a);
      else if (l == "table") startTable(a);
      else if (l == "null-date") checkNullDate(a);
      else if (l == "iteration") readIteration(a);
      else if (l == "named-range" || l == "named-expression") addName(l == "named-range", a);
      return;
    }
    styles_.start(name, a);
  }

  void end(const XmlName& name) override {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    // With cellDepth_ at 0, this is the cell's own end, which falls through to endCell.
    if (inCell_ && cellDepth_ > 0) {
      --cellDepth_;
      // Closing a paragraph stops text capture. A span ending inside a paragraph does not.
      if (name.ns == XmlNs::Text && (name.local == "p" || name.local == "h")) inParagraph_ = false;
      return;
    }
    if (name.ns == XmlNs::Table) {
      const auto& l = name.local;
      if (l == "table-cell" || l == "covered-table-cell") endCell();
      else if (l == "table-row") endRow();
      else if (l == "table") inTable_ = false;
      return;
    }
    styles_.end(name);
  }

  void text(std::string_view piece) override {
    if (inCell_) {
      appendText(piece);
    } else {
      styles_.text(piece);
    }
  }
  bool wantsText() const override {
    // Inside a cell, text is taken only within a paragraph or heading, and never within a skipped
    // annotation or drawing.
    return inCell_ ? inParagraph_ && skip_ == 0 : styles_.wantsText();
  }

 private:
  // Reads sheet_, so it is only called once a table has started.
  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(path_ + ": sheet '" + sheet_->name + "': " + what);
  }
  std::string where() const {
    // Row and column are clamped to INT32_MAX so that a far-off place can still be named in a
    // message.
    return "cell " + cellName(static_cast<std::int32_t>(std::min<std::int64_t>(row_, INT32_MAX)),
                              static_cast<std::int32_t>(std::min<std::int64_t>(column_, INT32_MAX)));
  }

  // A one-entry cache on the style name skips repeated lookups for runs of cells sharing a style.
  // A new code gets the next index.
  std::uint16_t formatOf(const std::string& style) {
    if (style == lastStyle_) return lastFormat_;
    std::string_view code = styles_.cellFormat(style);
    auto [it, added] = formatIndex_.try_emplace(std::string(code), 0);
    if (added) {
      // Throws before adding a 65,537th format, so every index fits in 16 bits (at most 65,535).
      if (book_.formats.size() > 0xFFFF) throw InputError(path_ + ": more than 65,536 number formats");
      it->second = static_cast<std::uint16_t>(book_.formats.size());
      book_.formats.emplace_back(code);
    }
    lastStyle_ = style;
    lastFormat_ = it->second;
    return it->second;
  }

  // The spreadsheet's two date systems: days from 1899-12-30 (its 1900 system) or from
  // 1904-01-01. It comes before the tables, whose date cells it counts.
  void checkNullDate(const XmlAttributes& a) {
    // Without a date-value, book_.dates is left as it was.
    auto date = orEmpty(a.find(XmlNs::Table, "date-value"));
    if (date == "1904-01-01") {
      book_.dates = DateSystem::From1904;
    } else if (!date.empty() && date != "1899-12-30") {
      throw InputError(path_ + ": the workbook counts dates from " + std::string(date) +
                       ", which is not supported; save it with dates from 1899-12-30 or 1904-01-01");
    }
  }

  void readIteration(const XmlAttributes& a) {
    // Iteration is read only when enabled, starting from 100 steps and a change of 0.001.
    if (orEmpty(a.find(XmlNs::Table, "status")) != "enable") return;
    double steps = 100;
    double change = 0.001;
    if (const char* s = a.find(XmlNs::Table, "steps")) parseNumber(std::string_view(s), steps);
    if (const char* d = a.find(XmlNs::Table, "minimum-difference"))
      parseNumber(std::string_view(d), change);
    // The step count is clamped to 1..32767, so 0 becomes 1 and 1e6 becomes 32767. A negative
    // change falls back to 0.001.
    book_.iteration.count = static_cast<std::int32_t>(std::clamp(steps, 1.0, 32767.0));
    book_.iteration.change = change >= 0 ? change : 0.001;
  }

  // A named range ($Shifts.$A$1:.$B$9) or expression (of:=0.25), the book's or, inside a
  // table, that sheet's.
  void addName(bool range, const XmlAttributes& a) {
    // The name is added before its formula is translated, so it is kept even when translation
    // fails.
    DefinedName& n = book_.names.emplace_back();
    n.name = orEmpty(a.find(XmlNs::Table, "name"));
    // Inside a table, the current table is the last sheet added, so the name is scoped to it.
    if (inTable_) n.sheet = static_cast<std::int32_t>(book_.sheets.size()) - 1;
    const std::string_view text =
        orEmpty(a.find(XmlNs::Table, range ? "cell-range-address" : "expression"));
    budget_.spend(n.name.size() + text.size());
    // A range address is wrapped as a reference formula. For example, "$Shifts.$A$1:.$B$9" becomes
    // "=[$Shifts.$A$1:.$B$9]", which translates to the quoted Shifts name, '!' and "$A$1:$B$9".
    std::string written = range ? "=[" + std::string(text) + "]" : std::string(text);
    // "of:0.25" gets its '=' and becomes "of:=0.25". An expression with no prefix at all, such as
    // "0.25", fails translation and is kept raw.
    if (!range && written.substr(0, 3) == "of:" && written.substr(0, 4) != "of:=")
      written.insert(3, "=");
    // An untranslatable name keeps its original text and is flagged, instead of failing the read.
    if (!translateOpenFormula(written, n.formula)) {
      n.formula = text;
      n.unreadable = true;
    }
  }

  void startTable(const XmlAttributes& a) {
    // sheet_ points at the newest sheet. Adding a sheet can move earlier ones, but only the newest
    // pointer is ever kept.
    inTable_ = true;
    sheet_ = &book_.sheets.emplace_back();
    sheet_->name = orEmpty(a.find(XmlNs::Table, "name"));
    row_ = 0;
    columnsSeen_ = 0;
    blocks_.clear();
    defaultStyle_ = "Default";
    // Every column starts with the format of the "Default" style until a table-column sets its
    // own.
    columnFormats_.assign(limits::lastSheetColumn + 1, formatOf(defaultStyle_));
  }

  void addColumns(const XmlAttributes& a) {
    if (sheet_ == nullptr) return;
    // Columns are numbered by the running total of repeats. For example, a column at 3 with a
    // repeat of 4 covers columns 3 to 6.
    std::int64_t first = columnsSeen_;
    // The count advances even past the sheet's last column, but such columns get no format or
    // width.
    columnsSeen_ += repeatCount(a.find(XmlNs::Table, "number-columns-repeated"));
    if (first > limits::lastSheetColumn) return;
    std::int64_t last = std::min<std::int64_t>(columnsSeen_ - 1, limits::lastSheetColumn);
    auto cellStyle = orEmpty(a.find(XmlNs::Table, "default-cell-style-name"));
    if (!cellStyle.empty()) {
      std::uint16_t f = formatOf(std::string(cellStyle));
      for (std::int64_t c = first; c <= last; ++c) columnFormats_[static_cast<std::size_t>(c)] = f;
    }
    // A width is recorded for the whole run of columns whose style has one.
    if (const double* w = styles_.columnWidth(std::string(orEmpty(a.find(XmlNs::Table, "style-name")))))
      sheet_->widths.push_back(
          {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), *w});
  }

  void startRow(const XmlAttributes& a) {
    // A row's cells are collected until endRow, which places them once per repeat.
    rowRepeat_ = repeatCount(a.find(XmlNs::Table, "number-rows-repeated"));
    rowCells_.clear();
    column_ = 0;
  }

  void endRow() {
    if (sheet_ == nullptr) return;
    if (!rowCells_.empty()) {
      // A row without cells only advances row_. A huge repeated run of blank rows therefore costs
      // no work.
      for (std::int64_t r = 0; r < rowRepeat_; ++r) {
        // The error names the first cell of the row that first lies beyond the sheet.
        if (row_ + r > limits::lastSheetRow) {
          row_ += r;
          column_ = rowCells_.front().column;
          fail(where() + " lies beyond XFD1048576, the sheet's reach");
        }
        // The last repeat takes the row's cells; the others copy them.
        bool last = r + 1 == rowRepeat_;
        for (auto& cell : rowCells_) {
          budget_.spend(cell.value.text().size() + cell.formula.size());
          if (last) sheet_->cells.push_back(std::move(cell));
          else sheet_->cells.push_back(cell);
          CellData& placed = sheet_->cells.back();
          placed.row = static_cast<std::int32_t>(row_ + r);
          // Plain cells inside a matrix's block, which hold its cached results, are marked as
          // array members. Blocks are added when a cell ends, before the row ends, so cells to the
          // right of the formula in its own row are marked too.
          placed.arrayMember = !placed.isFormula && inBlock(placed.row, placed.column);
        }
      }
    }
    // Clamped so that repeats running past any real sheet cannot overflow later arithmetic.
    row_ = std::min<std::int64_t>(row_ + rowRepeat_, INT32_MAX);
  }

  void startCell(const XmlAttributes& a) {
    if (sheet_ == nullptr) return;
    inCell_ = true;
    cellDepth_ = 0;
    paragraphs_ = 0;
    text_.clear();
    // The count of consecutive columns this one cell element stands for.
    cellRepeat_ = repeatCount(a.find(XmlNs::Table, "number-columns-repeated"));
    valueType_ = orEmpty(a.find(XmlNs::Office, "value-type"));
    const char* formula = a.find(XmlNs::Table, "formula");
    hasFormula_ = formula != nullptr;
    if (hasFormula_) formula_ = formula;
    // A matrix: an array formula filling the block it spans from here.
    const char* matrixRows = a.find(XmlNs::Table, "number-matrix-rows-spanned");
    const char* matrixColumns = a.find(XmlNs::Table, "number-matrix-columns-spanned");
    // Either attribute makes the cell a matrix, and a missing one counts as 1. For example,
    // columns-spanned="3" alone gives a 1×3 matrix.
    matrixRows_ = matrixRows != nullptr || matrixColumns != nullptr ? repeatCount(matrixRows) : 0;
    matrixColumns_ = matrixRows_ > 0 ? repeatCount(matrixColumns) : 0;
    const char* styleName = a.find(XmlNs::Table, "style-name");
    // The cell's own style wins; otherwise the column's default applies. column_ is clamped so a
    // far column cannot index past the table.
    format_ = styleName != nullptr ? formatOf(styleName)
                                   : columnFormats_[static_cast<std::size_t>(
                                         std::min<std::int64_t>(column_, limits::lastSheetColumn))];
    cell_ = CellData();
    // The value attributes are read now, while they are at hand.
    auto value = [&](const char* local) { return orEmpty(a.find(XmlNs::Office, local)); };
    // For formula and text cells, the value is settled in endCell. A formula cell's value
    // attributes are not read, so its value stays empty. For a string cell, office:string-value,
    // when present, wins over the paragraphs.
    if (hasFormula_ || valueType_.empty() || valueType_ == "void" || valueType_ == "string") {
      if (valueType_ == "string" && a.find(XmlNs::Office, "string-value") != nullptr) {
        stringValue_ = value("string-value");
        hasStringValue_ = true;
      } else {
        hasStringValue_ = false;
      }
      return;
    }
    double n = 0;
    // A value that will not parse fails the whole read, naming the cell.
    if (valueType_ == "float" || valueType_ == "percentage" || valueType_ == "currency") {
      if (!parseNumber(value("value"), n)) fail(where() + ": not a number: " + std::string(value("value")));
    } else if (valueType_ == "date") {
      if (!isoDateDays(value("date-value"), n))
        fail(where() + ": not a date: " + std::string(value("date-value")));
      // Converted in the date system already in effect, which null-date, read earlier, sets.
      n = serialOfDaysSince1899(n, book_.dates);
    } else if (valueType_ == "time") {
      if (!durationDays(value("time-value"), n))
        fail(where() + ": not a time: " + std::string(value("time-value")));
    } else if (valueType_ == "boolean") {
      auto b = value("boolean-value");
      if (b != "true" && b != "false") fail(where() + ": not a truth value: " + std::string(b));
      // Only the exact words "true" and "false" are accepted.
      cell_.value = Value::ofBoolean(b == "true");
      return;
    } else {
      fail(where() + ": unknown value type \"" + valueType_ + "\"");
    }
    cell_.value = Value::ofNumber(n);
  }

  void cellContent(const XmlName& name, const XmlAttributes& a) {
    // Comments and drawings in a cell are not its value.
    if (name.is(XmlNs::Office, "annotation") || name.ns == XmlNs::Draw ||
        name.is(XmlNs::Text, "note")) {
      // Nothing inside the skipped subtree, paragraphs included, reaches the cell's text.
      skip_ = 1;
      --cellDepth_;  // the skipped element's end is counted by skip_
      return;
    }
    if (name.ns != XmlNs::Text) return;
    const auto& l = name.local;
    if (l == "p" || l == "h") {
      // Paragraphs after the first are joined with a newline, so two paragraphs "a" and "b" give
      // "a\nb".
      if (paragraphs_++ > 0) appendText("\n");
      inParagraph_ = true;
    } else if (l == "s") {
      // text:s stands for c spaces, or 1 when c is absent, so c="3" gives three spaces. The count
      // is capped first, so a huge c fails in appendText instead of allocating.
      std::int64_t n = repeatCount(a.find(XmlNs::Text, "c"));
      appendText(std::string(static_cast<std::size_t>(std::min<std::int64_t>(n, kMaxCellText)), ' '));
    } else if (l == "tab") {
      appendText("\t");
    } else if (l == "line-break") {
      appendText("\n");
    }
  }

  // A cell's text is bounded, as spaces written as a count could otherwise grow without end.
  static constexpr std::size_t kMaxCellText = 1 << 20;
  void appendText(std::string_view piece) {
    // Checked before appending, so text_ never exceeds 1 MiB.
    if (text_.size() + piece.size() > kMaxCellText) fail(where() + ": text longer than 1 MB");
    text_.append(piece);
  }

  void endCell() {
    // A cell end that had no start, as for a cell outside a table, is ignored.
    if (!inCell_) return;
    inCell_ = false;
    inParagraph_ = false;
    std::int64_t first = column_;
    // The column advances by the repeat even when the cell turns out empty and stores nothing.
    column_ = std::min<std::int64_t>(column_ + cellRepeat_, INT32_MAX);
    if (hasFormula_) {
      cell_.isFormula = true;
      // A formula that cannot be translated keeps its OpenFormula text and is flagged unreadable.
      if (!translateOpenFormula(formula_, cell_.formula)) {
        cell_.formula = formula_;
        cell_.unreadable = true;
      } else if (matrixRows_ > 0) {
        // A 1×1 matrix records its size but needs no block, since it has no other cells.
        cell_.arrayRows = static_cast<std::int32_t>(matrixRows_);
        cell_.arrayColumns = static_cast<std::int32_t>(matrixColumns_);
        // The block's other cells hold the results it last gave.
        if (matrixRows_ > 1 || matrixColumns_ > 1)
          blocks_.push_back({static_cast<std::int32_t>(std::min<std::int64_t>(row_, INT32_MAX)),
                             static_cast<std::int32_t>(std::min<std::int64_t>(row_ + matrixRows_ - 1, INT32_MAX)),
                             static_cast<std::int32_t>(first),
                             static_cast<std::int32_t>(std::min<std::int64_t>(first + matrixColumns_ - 1, INT32_MAX))});
      }
    } else if (valueType_.empty() || valueType_ == "void" || valueType_ == "string") {
      // Cells typed as numbers, dates, times or booleans skip this branch and keep the value read
      // in startCell.
      if (hasStringValue_) cell_.value = Value::ofText(stringValue_);
      else if (paragraphs_ > 0 || valueType_ == "string") cell_.value = Value::ofText(text_);
      else return;  // empty, perhaps styled
    }
    // This comes after the empty-cell return, so a repeated run of empty cells reaching past the
    // last column never fails.
    if (first + cellRepeat_ - 1 > limits::lastSheetColumn) {
      // Points the error message at the first column beyond the sheet.
      column_ = std::max<std::int64_t>(first, limits::lastSheetColumn + 1);
      fail(where() + " lies beyond XFD1048576, the sheet's reach");
    }
    cell_.format = format_;
    // Each repeat gets a copy of the cell, and the last one takes the original. For example, a
    // repeat of 3 from column 2 places columns 2, 3 and 4.
    for (std::int64_t c = first; c < first + cellRepeat_; ++c) {
      if (c + 1 == first + cellRepeat_) rowCells_.push_back(std::move(cell_));
      else rowCells_.push_back(cell_);
      rowCells_.back().column = static_cast<std::int32_t>(c);
    }
  }

  // Whether the place lies in a matrix's block (not its first cell).
  bool inBlock(std::int32_t row, std::int32_t column) const {
    // A linear scan over the current table's blocks, cleared at each new table.
    return std::any_of(blocks_.begin(), blocks_.end(), [&](const Area& a) {
      return row >= a.firstRow && row <= a.lastRow && column >= a.firstColumn &&
             column <= a.lastColumn && (row != a.firstRow || column != a.firstColumn);
    });
  }

  BookData& book_;
  // Held by reference, so the path must outlive the handler, as it does in readOds.
  const std::string& path_;
  StyleCollector& styles_;
  HeldBudget& budget_;
  std::unordered_map<std::string, std::uint16_t> formatIndex_;
  // Starts with a value that makes the first formatOf call do a real lookup, unless a style has
  // exactly that name.
  std::string lastStyle_ = "\x01";
  std::uint16_t lastFormat_ = 0;

  SheetData* sheet_ = nullptr;
  std::string defaultStyle_;
  // One format index per column of the sheet, indexed by column number.
  std::vector<std::uint16_t> columnFormats_;
  // The number of columns declared so far in the current table, repeats included.
  std::int64_t columnsSeen_ = 0;
  std::int64_t row_ = 0;
  std::int64_t column_ = 0;
  std::int64_t rowRepeat_ = 1;
  std::int64_t cellRepeat_ = 1;
  std::int64_t matrixRows_ = 0;  // the formula cell's matrix, 0 for none
  std::int64_t matrixColumns_ = 0;
  std::vector<Area> blocks_;  // the current table's matrices
  std::vector<CellData> rowCells_;

  int skip_ = 0;
  int cellDepth_ = 0;  // elements open inside the cell
  bool inCell_ = false;
  bool inParagraph_ = false;
  bool hasFormula_ = false;
  bool hasStringValue_ = false;
  int paragraphs_ = 0;
  std::string valueType_;
  std::string formula_;
  bool inTable_ = false;
  std::string stringValue_;
  std::string text_;
  std::uint16_t format_ = 0;
  CellData cell_;
};

}  // namespace

bool durationDays(std::string_view text, double& days) {
  // A leading '-' negates the whole duration.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Only the time forms with 'P' are read. There are no years or months, since 'Y', or 'M' before
  // 'T', fails.
  if (text.empty() || text.front() != 'P') return false;
  text.remove_prefix(1);
  bool inTime = false, any = false;
  double total = 0;
  while (!text.empty()) {
    // A 'T' switches once to hours, minutes and seconds. A second 'T' reaches the number scan with
    // no digits and fails.
    if (text.front() == 'T' && !inTime) {
      inTime = true;
      text.remove_prefix(1);
      continue;
    }
    std::size_t i = 0;
    while (i < text.size() && (isDigit(text[i]) || text[i] == '.')) ++i;
    double n = 0;
    // Each number must be followed by a unit, so "PT5" fails.
    if (i == 0 || i == text.size() || !parseNumber(text.substr(0, i), n)) return false;
    char unit = text[i];
    // Seconds first, so whole seconds divide into the day exactly as the file meant.
    if (!inTime && unit == 'D') total += n * 86400;
    else if (inTime && unit == 'H') total += n * 3600;
    else if (inTime && unit == 'M') total += n * 60;
    else if (inTime && unit == 'S') total += n;
    else return false;
    // Records that at least one part was read; "P" or "PT" alone returns false.
    any = true;
    text.remove_prefix(i + 1);
  }
  // For example, "PT08H30M00S" totals 8×3600 + 30×60 = 30600 seconds, which gives 30600 / 86400 ≈
  // 0.354 days. "-P1DT12H" gives -(86400 + 43200) / 86400 = -1.5.
  days = (negative ? -total : total) / 86400;
  return any;
}

std::int64_t repeatCount(const char* text) {
  // The default of 1 is returned for an absent attribute, whose empty text fails to parse.
  std::int64_t n = 1;
  std::string_view t = orEmpty(text);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // "0", "-5", "12x", and digits too long for 64 bits all give 1, not the cap.
  if (ec != std::errc() || end != t.data() + t.size() || n < 1) return 1;
  // Capped at 16,777,216, so repeats that fill a sheet's remaining rows or columns stay cheap to
  // count.
  return std::min<std::int64_t>(n, 1 << 24);
}

BookData readOds(const std::string& path) {
  Package package(path);
  // Encryption is checked first, so an encrypted package is refused before any of its content is
  // parsed.
  if (package.has("META-INF/manifest.xml")) {
    ManifestHandler manifest;
    package.parse("META-INF/manifest.xml", manifest);
    // The caller gets an InputError naming the file.
    if (manifest.encrypted) throw InputError(path + ": the workbook is password-protected");
  }
  StyleCollector styles;
  // The common styles are collected before content.xml, whose automatic styles are added to the
  // same collector.
  if (package.has("styles.xml")) {
    StylesHandler handler(styles);
    package.parse("styles.xml", handler);
  }
  BookData book;
  HeldBudget budget(path);
  // The handler fills book directly. Its formats and sheets grow as content.xml streams.
  ContentHandler content(book, path, styles, budget);
  package.parse("content.xml", content);
  // A content.xml without any table is refused instead of returning an empty book.
  if (book.sheets.empty()) throw InputError(path + ": the workbook has no sheet");
  return book;
}

}  // namespace host
