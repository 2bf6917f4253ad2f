// ods written over the user's own package: every part copied as it is stored but content.xml, and
// in that only a formula cell's value type, value and shown text changed (and with --values its
// formula), byte spans replaced in a copy of the part's own bytes. Rows are held whole: a row or
// cell written once for several places is written out place by place where their results differ.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/core/errors.h"
#include "host/core/serial_date.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/files/in_place.h"
#include "host/files/ods_package.h"
#include "host/files/span_rewriter.h"

namespace host {

namespace {

// An attribute that is absent reads as empty, so comparisons such as type == "date" need no null
// check.
std::string_view orEmpty(const char* s) { return s != nullptr ? std::string_view(s) : ""; }

// What an attribute of a cell's start tag is to us.
enum class Role : std::uint8_t { Other, Formula, Matrix, Repeat, ValueType, Value, CalcType };

// These are the value types whose number is kept in office:value; a computed number keeps one of
// them as its type and otherwise becomes float.
bool isNumberType(std::string_view type) {
  return type == "float" || type == "percentage" || type == "currency";
}

// Text as the paragraphs of a cell: a line break starts another; what XML cannot carry is left out.
void appendParagraphs(std::string& out, std::string_view text, std::string_view paragraph) {
  // For example, "a\nb" with "text:p" gives <text:p>a</text:p><text:p>b</text:p>. Control
  // characters other than the tab are dropped.
  out += "<" + std::string(paragraph) + ">";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\n') out += "</" + std::string(paragraph) + "><" + std::string(paragraph) + ">";
    else if (u >= 0x20 || c == '\t') out += c;
  }
  out += "</" + std::string(paragraph) + ">";
}

// Walks content.xml as a stream and tracks the sheet, row and column from table, row and repeat
// attributes. Each row's bytes are held from its start tag. At the row's end the row is either
// left as it was or replaced whole by rewriteRow.
class ContentRewriter : public SpanRewriter {
 public:
  ContentRewriter(PackageWriter& to, const BookOut& book, const std::string& source)
      : SpanRewriter(to), book_(book), source_(source) {}

  // Inside a cell, only paragraphs directly in it are recorded. The first paragraph's raw name
  // gives the prefix of the paragraphs written later: "t:h" gives "t:p", and a name with no colon
  // gives "p".
  void startAt(const XmlName& name, const XmlAttributes& a, const Span& span) override {
    if (inCell_) {
      if (depth_++ == 0 && name.ns == XmlNs::Text && (name.local == "p" || name.local == "h")) {
        if (!cell_.paragraphs.empty()) cell_.shown += '\n';
        cell_.paragraphs.push_back({span.offset, span.end(), 0});
        if (paragraphName_.empty()) {
          const std::string_view raw = rawTag(at(span.offset, span.end())).name;
          paragraphName_ = std::string(raw.substr(0, raw.find(':') + 1)) + "p";
        }
        inParagraph_ = true;
      }
      return;
    }
    if (name.ns != XmlNs::Table) return;
    if (name.local == "table") {
      // sheet_ starts at -1, so the first table is sheet 0. Each table's results are taken from
      // the book only when that table starts, so one sheet's results are held at a time.
      if (++sheet_ >= static_cast<std::int64_t>(book_.sheetCount))
        throw InputError(source_ + ": more sheets than the book has");
      results_ = Results(book_.sheetAt(static_cast<std::size_t>(sheet_)));
      nextRow_ = 0;
    } else if (name.local == "table-row" && sheet_ >= 0) {
      inRow_ = true;
      // The row's first place is nextRow_, and its repeat comes from number-rows-repeated. The
      // index of that attribute is kept so that a row split into copies can drop it.
      row_ = Row{span.offset, span.end(), 0, nextRow_,
                 repeatCount(a.find(XmlNs::Table, "number-rows-repeated")), -1, {}};
      for (std::size_t i = 0; i < a.size(); ++i)
        if (a.nameAt(i).is(XmlNs::Table, "number-rows-repeated")) row_.repeatAttribute = static_cast<int>(i);
      nextColumn_ = 0;
      // Holding from the row's start lets replace() in rewriteRow swap the row's whole span after
      // its end tag has been seen.
      hold(row_.from);
    } else if ((name.local == "table-cell" || name.local == "covered-table-cell") && inRow_) {
      startCell(span, a);
    }
  }

  void endAt(const XmlName& name, const Span& span) override {
    // In a cell, end tags of nested elements only count depth down. A zero-length span is a
    // self-closing element, which ends where its start tag ends.
    if (inCell_) {
      if (depth_ > 0) {
        if (--depth_ == 0 && inParagraph_) {
          Element& p = cell_.paragraphs.back();
          p.to = span.length == 0 ? p.startEnd : span.end();
          inParagraph_ = false;
        }
        return;
      }
      inCell_ = false;
      cell_.selfClosed = span.length == 0;
      cell_.endTag = span.length == 0 ? cell_.startEnd : span.offset;
      cell_.to = span.length == 0 ? cell_.startEnd : span.end();
      // The column advances by the cell's repeat, so the next cell's place counts every place this
      // one stands for.
      nextColumn_ += cell_.repeat;
      // Only cells with a formula or with an array formula's result can change; every other cell
      // is copied with the row's bytes.
      if (cell_.formula || holdsResult(cell_)) row_.cells.push_back(std::move(cell_));
      return;
    }
    // Rows advance by their repeat, so a row repeated 5 times at row 2 makes the next row row 7.
    if (inRow_ && name.is(XmlNs::Table, "table-row")) {
      inRow_ = false;
      row_.to = span.length == 0 ? row_.startEnd : span.end();
      nextRow_ += row_.repeat;
      rewriteRow();
      release();
    }
  }

  // Text only comes inside a paragraph, because wantsText says so; each new paragraph after the
  // first adds '\n' before its text.
  void text(std::string_view piece) override { cell_.shown.append(piece); }
  bool wantsText() const override { return inParagraph_; }

  // Called after the parse: the tables seen must number exactly the book's sheets, since startAt
  // only rejects too many.
  void check() const {
    if (sheet_ + 1 != static_cast<std::int64_t>(book_.sheetCount))
      throw InputError(source_ + ": fewer sheets than the book has");
  }

 private:
  // Byte offsets in the part: where the start tag begins, where it ends, and where the element
  // ends.
  struct Element {
    std::uint64_t from = 0;
    std::uint64_t startEnd = 0;
    std::uint64_t to = 0;
  };
  // roles lists each start-tag attribute in order, so appendCell can rewrite the tag attribute by
  // attribute.
  struct Cell {
    std::uint64_t from = 0;
    std::uint64_t startEnd = 0;
    std::uint64_t endTag = 0;
    std::uint64_t to = 0;
    std::int64_t column = 0;
    std::int64_t repeat = 1;
    bool formula = false;
    bool selfClosed = false;
    std::vector<Role> roles;
    std::string type;      // office:value-type
    std::string calcType;  // the extension's value-type
    std::string value;     // office:value, or date-value or time-value by its type
    std::string truth;     // office:boolean-value
    bool hasStringValue = false;
    std::string stringValue;
    std::string shown;
    std::vector<Element> paragraphs;
  };
  struct Row {
    std::uint64_t from = 0;
    std::uint64_t startEnd = 0;
    std::uint64_t to = 0;
    std::int64_t first = 0;
    std::int64_t repeat = 1;
    int repeatAttribute = -1;
    std::vector<Cell> cells;  // those with formulas or an array formula's results
  };

  // The value attribute read depends on the type: date-value for dates, time-value for times, and
  // value for the rest.
  void startCell(const Span& span, const XmlAttributes& a) {
    inCell_ = true;
    depth_ = 0;
    cell_ = Cell();
    cell_.from = span.offset;
    cell_.startEnd = span.end();
    cell_.column = nextColumn_;
    cell_.repeat = repeatCount(a.find(XmlNs::Table, "number-columns-repeated"));
    for (std::size_t i = 0; i < a.size(); ++i) {
      const XmlName n = a.nameAt(i);
      Role role = Role::Other;
      if (n.is(XmlNs::Table, "formula")) role = Role::Formula, cell_.formula = true;
      else if (n.is(XmlNs::Table, "number-matrix-rows-spanned") ||
               n.is(XmlNs::Table, "number-matrix-columns-spanned"))
        role = Role::Matrix;
      else if (n.is(XmlNs::Table, "number-columns-repeated")) role = Role::Repeat;
      else if (n.is(XmlNs::Office, "value-type")) role = Role::ValueType;
      else if (n.ns == XmlNs::Office && (n.local == "value" || n.local == "date-value" ||
                                         n.local == "time-value" || n.local == "boolean-value" ||
                                         n.local == "string-value"))
        role = Role::Value;
      else if (n.ns == XmlNs::Other && n.local == "value-type") role = Role::CalcType;
      cell_.roles.push_back(role);
    }
    cell_.type = orEmpty(a.find(XmlNs::Office, "value-type"));
    cell_.value = orEmpty(a.find(XmlNs::Office, cell_.type == "date"   ? "date-value"
                                                : cell_.type == "time" ? "time-value"
                                                                       : "value"));
    cell_.truth = orEmpty(a.find(XmlNs::Office, "boolean-value"));
    if (const char* s = a.find(XmlNs::Office, "string-value")) {
      cell_.stringValue = s;
      cell_.hasStringValue = true;
    }
    if (const char* calc = calcType(a)) cell_.calcType = calc;
  }

  // This is the first value-type attribute in a namespace the parser does not know; it marks error
  // cells as "error".
  static const char* calcType(const XmlAttributes& a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      const XmlName n = a.nameAt(i);
      if (n.ns == XmlNs::Other && n.local == "value-type") return a.valueAt(i);
    }
    return nullptr;
  }

  // The result the file stored, or Empty.
  static Value stored(const Cell& c) {
    // A stored number must parse as a whole, so "12abc" or an empty value gives Empty. An error is
    // a string cell whose calc type is "error" and whose shown text types as an error value.
    double days = 0;
    if (c.type == "date" && isoDateDays(c.value, days)) return Value::ofNumber(days);
    if (c.type == "time" && durationDays(c.value, days)) return Value::ofNumber(days);
    if (isNumberType(c.type)) {
      double n = 0;
      auto [end, ec] = std::from_chars(c.value.data(), c.value.data() + c.value.size(), n);
      if (ec == std::errc() && end == c.value.data() + c.value.size() && !c.value.empty())
        return Value::ofNumber(n);
    } else if (c.type == "boolean") {
      return Value::ofBoolean(c.truth == "true");
    } else if (c.type == "string" && c.calcType == "error") {
      Value v = typedValue(c.shown);
      if (v.kind() == Value::Kind::Error) return v;
    } else if (c.type == "string") {
      return Value::ofText(c.hasStringValue ? c.stringValue : c.shown);
    }
    return {};
  }

  // Whether a cell without a formula is one of an array formula's block (it has a result): only
  // a cell holding a value can be, and the look costs no more than the results there are.
  bool holdsResult(const Cell& c) const {
    // There are two ways to look, chosen by cost. If the cell's places are no more than the
    // results, each place is probed. Otherwise the results are scanned for one inside the block: a
    // cell repeated over 1000 columns with 10 results scans 10 entries.
    if (c.type.empty() || results_.empty()) return false;
    const std::int64_t lastRow = row_.first + row_.repeat - 1;
    const std::int64_t lastColumn = c.column + c.repeat - 1;
    if (row_.repeat * c.repeat <= static_cast<std::int64_t>(results_.size())) {
      for (std::int64_t r = row_.first; r <= lastRow; ++r)
        for (std::int64_t k = c.column; k <= lastColumn; ++k)
          if (resultAt(r, k) != nullptr) return true;
      return false;
    }
    return std::any_of(results_.begin(), results_.end(), [&](const auto& result) {
      const auto r = static_cast<std::int64_t>(result.first >> 32);
      const auto k = static_cast<std::int64_t>(result.first & 0xFFFFFFFFu);
      return r >= row_.first && r <= lastRow && k >= c.column && k <= lastColumn;
    });
  }

  // The computed result at a place, or null where the engine could not read the formula.
  const Value* resultAt(std::int64_t row, std::int64_t column) const {
    // A place beyond the int32 range can hold no result, so the cast below cannot wrap.
    if (row > INT32_MAX || column > INT32_MAX) return nullptr;
    return results_.find(static_cast<std::int32_t>(row), static_cast<std::int32_t>(column));
  }

  // Two nulls count as the same, since both mean the stored result stays; a null and a result
  // differ.
  static bool same(const Value* a, const Value* b) {
    return a == b || (a != nullptr && b != nullptr && sameResult(*a, *b));
  }

  // A null result, from a formula the engine could not read, never changes the cell. Otherwise the
  // stored value is compared with the result as it would be written.
  bool changes(const Cell& c, const Value* result) const {
    return result != nullptr && !sameResult(stored(c), normal(*result));
  }

  // A result that is infinite or not a number is written and compared as #NUM!.
  static Value normal(const Value& v) {
    if (v.kind() == Value::Kind::Number && !std::isfinite(v.number()))
      return Value::ofError(ErrorValue::Num);
    return v;
  }

  // The first pass settles two things. any says whether the row must be rewritten at all; with
  // values only it is rewritten whenever it has a kept cell. split says whether some place in a
  // later copy of a repeated row has a different result than the first copy.
  void rewriteRow() {
    bool any = false;
    bool split = false;
    for (const Cell& c : row_.cells) {
      for (std::int64_t k = 0; k < row_.repeat; ++k) {
        for (std::int64_t j = 0; j < c.repeat; ++j) {
          const Value* result = resultAt(row_.first + k, c.column + j);
          any = any || book_.valuesOnly || changes(c, result);
          if (k > 0) split = split || !same(result, resultAt(row_.first, c.column + j));
        }
      }
    }
    if (!any) return;
    std::string out;
    // A split row repeated 3 times is written as 3 rows, each without number-rows-repeated;
    // otherwise one row stands for every place.
    const std::int64_t copies = split ? row_.repeat : 1;
    for (std::int64_t k = 0; k < copies; ++k) {
      const std::string_view tagText = at(row_.from, row_.startEnd);
      if (split) {
        const RawTag tag = rawTag(tagText);
        std::size_t pos = 0;
        // The repeat attribute is dropped only when its recorded index is valid in the raw tag;
        // otherwise the tag is copied as it is.
        if (row_.repeatAttribute >= 0 &&
            static_cast<std::size_t>(row_.repeatAttribute) < tag.attributes.size()) {
          const RawAttribute& r = tag.attributes[static_cast<std::size_t>(row_.repeatAttribute)];
          out += tagText.substr(0, r.from);
          pos = r.to;
        }
        out += tagText.substr(pos);
      } else {
        out += tagText;
      }
      // Bytes between kept cells are copied unchanged; each kept cell is written for the place of
      // this copy, first + k.
      std::uint64_t pos = row_.startEnd;
      for (const Cell& c : row_.cells) {
        out += at(pos, c.from);
        appendCell(out, c, row_.first + k);
        pos = c.to;
      }
      out += at(pos, row_.to);
    }
    replace(row_.from, row_.to, out);
  }

  // If every place of a repeated cell has the same result, one cell keeps the repeat count.
  // Otherwise each place is written as its own cell without that count.
  void appendCell(std::string& out, const Cell& c, std::int64_t row) const {
    bool varies = false;
    const Value* first = resultAt(row, c.column);
    for (std::int64_t j = 1; j < c.repeat && !varies; ++j)
      varies = !same(first, resultAt(row, c.column + j));
    if (!varies) {
      appendCell(out, c, first, true);
      return;
    }
    for (std::int64_t j = 0; j < c.repeat; ++j) appendCell(out, c, resultAt(row, c.column + j), false);
  }

  // One cell's bytes with its result (when it changes), without its formula (--values) and
  // without its repeat count when it stands for one place of several.
  void appendCell(std::string& out, const Cell& c, const Value* computed, bool keepRepeat) const {
    const std::string_view tagText = at(c.from, c.startEnd);
    const bool change = changes(c, computed);
    // An unchanged cell that keeps its repeat and keeps its formula is copied byte for byte.
    if (!change && !book_.valuesOnly && keepRepeat) {
      out += at(c.from, c.to);
      return;
    }
    const RawTag tag = rawTag(tagText);
    // roles is indexed by attribute, so a raw tag whose attribute count differs from the parsed
    // one cannot be matched to it.
    if (tag.attributes.size() != c.roles.size())
      throw InputError(source_ + ": a cell's start tag that cannot be rewritten");
    const Value result = change ? normal(*computed) : Value();
    std::string type, calc, valueAttribute;
    std::string shown;
    // Each kind sets the new value type, calc type, value attribute and shown text. An error is a
    // string with an empty string-value, the calc type "error", and its error text shown.
    switch (result.kind()) {
      case Value::Kind::Number:
        type = isNumberType(c.type) ? c.type : "float";
        calc = type;
        valueAttribute = "value=\"" + formatNumber(result.number()) + "\"";
        shown = formatNumber(result.number());
        break;
      case Value::Kind::Text:
        type = calc = "string";
        shown = result.text();
        break;
      case Value::Kind::Boolean:
        type = calc = "boolean";
        valueAttribute = std::string("boolean-value=\"") + (result.boolean() ? "true" : "false") + "\"";
        shown = result.boolean() ? "TRUE" : "FALSE";
        break;
      case Value::Kind::Error:
        type = "string";
        calc = "error";
        valueAttribute = "string-value=\"\"";
        shown = errorText(result.error());
        break;
      default:
        break;
    }
    // This prefix applies when the cell had no value-type attribute; otherwise it is taken from
    // the file's own attribute name.
    std::string prefix = "office:";
    out += "<";
    out += tag.name;
    bool typed = false;
    for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
      const RawAttribute& a = tag.attributes[i];
      const std::string_view raw = tagText.substr(a.from, a.to - a.from);
      const std::string_view name = tagText.substr(a.nameFrom, a.nameTo - a.nameFrom);
      // Formula and matrix attributes go with values only. The repeat attribute goes when the cell
      // stands for one place. Old value attributes go when the result changes, as the new one
      // follows value-type.
      switch (c.roles[i]) {
        case Role::Formula:
        case Role::Matrix:
          if (!book_.valuesOnly) out += raw;
          break;
        case Role::Repeat:
          if (keepRepeat) out += raw;
          break;
        case Role::ValueType:
          if (!change) {
            out += raw;
            break;
          }
          prefix = std::string(name.substr(0, name.find(':') + 1));
          out += " " + std::string(name) + "=\"" + type + "\"";
          if (!valueAttribute.empty()) out += " " + prefix + valueAttribute;
          typed = true;
          break;
        case Role::Value:
          if (!change) out += raw;
          break;
        case Role::CalcType:
          if (change) out += " " + std::string(name) + "=\"" + calc + "\"";
          else out += raw;
          break;
        case Role::Other:
          out += raw;
          break;
      }
    }
    // A cell that had no value-type gets the type and value appended after its other attributes.
    if (change && !typed) {
      out += " " + prefix + "value-type=\"" + type + "\"";
      if (!valueAttribute.empty()) out += " " + prefix + valueAttribute;
    }
    // If the result is unchanged, only the attributes differ, so the rest of the tag and the
    // cell's content are copied.
    if (!change) {
      out += tagText.substr(tag.attributesEnd);
      out += at(c.startEnd, c.to);
      return;
    }
    std::string paragraphs;
    appendParagraphs(paragraphs, shown, paragraphName_.empty() ? "text:p" : paragraphName_);
    // A self-closing cell is written open, holding the new paragraphs and an end tag.
    if (c.selfClosed) {
      out += ">" + paragraphs + "</" + std::string(tag.name) + ">";
      return;
    }
    out += tagText.substr(tag.attributesEnd);
    std::uint64_t pos = c.startEnd;
    // With no paragraphs, the new ones go just before the end tag. Otherwise the first old
    // paragraph is replaced and the later ones are skipped, while the bytes between them are kept.
    if (c.paragraphs.empty()) {
      out += at(pos, c.endTag);
      out += paragraphs;
      pos = c.endTag;
    }
    for (std::size_t i = 0; i < c.paragraphs.size(); ++i) {
      out += at(pos, c.paragraphs[i].from);
      if (i == 0) out += paragraphs;
      pos = c.paragraphs[i].to;
    }
    out += at(pos, c.to);
  }

  const BookOut& book_;
  const std::string& source_;
  // -1 before the first table; rows outside any table are not tracked.
  std::int64_t sheet_ = -1;
  Results results_;
  // The place of the next row, counting the repeats of the rows before it.
  std::int64_t nextRow_ = 0;
  std::int64_t nextColumn_ = 0;
  bool inRow_ = false;
  bool inCell_ = false;
  bool inParagraph_ = false;
  int depth_ = 0;  // elements open within the cell
  Row row_;
  Cell cell_;
  std::string paragraphName_;  // as the file writes it, prefix and all
};

}  // namespace

// Parts other than content.xml are copied as stored. content.xml is parsed through the rewriter
// straight into the writer, then finished and checked against the book's sheet count. Only after
// all parts does commit() run, so an error thrown on the way leaves no file at path.
void writeOdsInPlace(const std::string& source, const std::string& path, const BookOut& book) {
  Package package(source);
  PackageWriter out(path);
  for (const std::string& part : package.parts()) {
    if (part != "content.xml") {
      package.copyPart(part, out);
      continue;
    }
    ContentRewriter content(out, book, source);
    out.beginPart(part);
    package.parse(part, content);
    content.finish();
    content.check();
    out.endPart();
  }
  out.commit();
}

}  // namespace host
