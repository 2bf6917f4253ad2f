// xlsx and xlsm written over the user's own package: every part copied as it is stored but the
// worksheets, and in those only a formula cell's stored result and its kind (and with --values
// its formula) changed, byte spans replaced in a copy of the sheet's own bytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "host/core/errors.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/files/in_place.h"
#include "host/files/span_rewriter.h"
#include "host/files/xlsx_package.h"
#include "host/files/xml_text.h"
#include "host/formula/formula.h"

namespace host {

namespace {

// These are the four white-space characters that XML allows between a tag's attributes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Drops the elements `drop` picks, with all they hold.
class ElementDropper : public SpanRewriter {
 public:
  using Pick = bool (*)(const XmlName&, const XmlAttributes&, std::string_view what);
  ElementDropper(PackageWriter& to, Pick drop, std::string what)
      : SpanRewriter(to), drop_(drop), what_(std::move(what)) {}

  // Inside a dropped element only the depth is counted. The first element that drop_ picks holds
  // the output from its start tag on, so nothing of it reaches the writer before its end is seen.
  void startAt(const XmlName& name, const XmlAttributes& a, const Span& span) override {
    if (depth_ > 0) {
      ++depth_;
    } else if (drop_(name, a, what_)) {
      depth_ = 1;
      from_ = span.offset;
      startEnd_ = span.end();
      hold(from_);
    }
  }
  void endAt(const XmlName&, const Span& span) override {
    if (depth_ == 0 || --depth_ > 0) return;
    // An element written <x/> reports its end with length 0, so it ends where its start tag does.
    // Replacing with nothing drops the whole span, and release then lets the bytes after it
    // through.
    replace(from_, span.length == 0 ? startEnd_ : span.end(), "");
    release();
  }

 private:
  Pick drop_;
  std::string what_;
  // This counts the elements open inside the dropped one, the dropped one included; 0 means
  // nothing is being dropped.
  int depth_ = 0;
  std::uint64_t from_ = 0;
  std::uint64_t startEnd_ = 0;
};

// A stored result as the cell's kind and text give it; Empty when it is not one we write.
Value storedResult(std::string_view kind, const std::string& text) {
  if (kind.empty() || kind == "n") {
    double n = 0;
    // The whole text must parse as a number. "1.5x" or an empty <v> gives {}, which sameResult
    // never counts as equal to any result, so such a cell is rewritten.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty())
      return Value::ofNumber(n);
  } else if (kind == "str") {
    // The stored text goes through decodeEscapes before it is compared with the engine's text.
    std::string decoded = text;
    decodeEscapes(decoded);
    return Value::ofText(std::move(decoded));
  } else if (kind == "b" && (text == "0" || text == "1")) {
    return Value::ofBoolean(text == "1");
  } else if (kind == "e") {
    Value v = typedValue(text);
    if (v.kind() == Value::Kind::Error) return v;
  }
  return {};
}

// One worksheet: a formula cell (<c> with an <f>) is held from its start tag to its end, then
// written as it was or with its result, its kind and, with --values, its formula changed.
class SheetRewriter : public SpanRewriter {
 public:
  SheetRewriter(PackageWriter& to, const Results& results, bool valuesOnly, std::string where)
      : SpanRewriter(to), results_(results), valuesOnly_(valuesOnly), where_(std::move(where)) {}

  // Within a cell only its direct children are noted (depth_ is 0 before the increment): the spans
  // of <f>, <v> and <is>. <v> also turns on text gathering.
  void startAt(const XmlName& name, const XmlAttributes& a, const Span& span) override {
    if (inCell_) {
      if (depth_++ == 0 && name.ns == XmlNs::Main) {
        if (name.local == "f") f_ = {true, span.offset, span.end()};
        else if (name.local == "v") {
          v_ = {true, span.offset, span.end()};
          inValue_ = true;
        } else if (name.local == "is") {
          is_ = {true, span.offset, span.end()};
        }
      }
      return;
    }
    if (name.ns != XmlNs::Main) return;
    if (name.local == "row") {
      // A row or cell that places_ rejects stops the sheet with an InputError naming the sheet.
      if (!places_.startRow(a.find(XmlNs::None, "r"))) fail("a row out of order or out of range");
    } else if (name.local == "c") {
      if (!places_.startCell(a.find(XmlNs::None, "r"))) fail("a cell out of range");
      inCell_ = true;
      depth_ = 0;
      cell_ = {true, span.offset, span.end()};
      // These are reset for each cell so that the last cell's children and text never enter this
      // cell's edits.
      f_ = v_ = is_ = {};
      stored_.clear();
      const char* kind = a.find(XmlNs::None, "t");
      kind_ = kind != nullptr ? kind : "";
      // The cell is held from its start tag, so none of its bytes are written until endAt decides
      // whether to change them.
      hold(cell_.from);
    }
  }

  void endAt(const XmlName&, const Span& span) override {
    if (!inCell_) return;
    if (depth_ > 0) {
      if (--depth_ == 0) {
        // Only one of f_, v_ and is_ can still be open, and it is the child now ending. For a
        // child of any other name none is open, and e stays null.
        Element* e = f_.open() ? &f_ : v_.open() ? &v_ : is_.open() ? &is_ : nullptr;
        if (e != nullptr) e->close(span);
        // inValue_ goes false at the end of every direct child, so text is gathered only inside
        // <v>.
        inValue_ = false;
      }
      return;
    }
    inCell_ = false;
    cell_.close(span);
    // A cell of an array formula's block holds only the formula's result, no <f>.
    if (f_.present || (v_.present && results_.find(places_.row(), places_.column()) != nullptr))
      rewriteCell();
    // The cell is released whether or not it changed. The replacements have already written up to
    // their last edit, and the rest of the cell, or the whole of an unchanged one, is copied as it
    // was by the next bytes call or by finish.
    release();
  }

  void text(std::string_view piece) override { stored_.append(piece); }
  // The parser asks this before handing over text, so text pieces arrive only inside a cell's <v>.
  bool wantsText() const override { return inValue_; }

 private:
  struct Element {
    bool present = false;
    std::uint64_t from = 0;
    std::uint64_t startEnd = 0;  // past its start tag
    std::uint64_t to = 0;        // past its end tag, once closed
    bool open() const { return present && to == 0; }
    // to stays 0 until close, and open() relies on that to tell an element that is still open.
    void close(const Span& end) { to = end.length == 0 ? startEnd : end.end(); }
  };

  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(where_ + ": " + what);
  }

  struct Edit {
    std::uint64_t from;
    std::uint64_t to;
    std::string with;
  };

  void rewriteCell() {
    std::vector<Edit> edits;
    const Value* found = results_.find(places_.row(), places_.column());
    // With --values, <f> is removed in full, from its start tag to past its end tag, whatever the
    // result.
    if (valuesOnly_ && f_.present) edits.push_back({f_.from, f_.to, ""});
    // A formula the engine could not read keeps the result the file stored.
    if (found != nullptr) {
      Value result = *found;
      // An infinite or NaN number is written as the Num error.
      if (result.kind() == Value::Kind::Number && !std::isfinite(result.number()))
        result = Value::ofError(ErrorValue::Num);
      const bool text = result.kind() == Value::Kind::Text;
      const bool same = sameResult(storedResult(kind_, stored_), result);
      // An unchanged result is left byte for byte. With --values a text result is rewritten
      // anyway, because it moves from t="str" to an inline string once the formula is gone.
      if (!same || (valuesOnly_ && text)) {
        kindEdit(result, edits);
        resultEdit(result, edits);
      }
    }
    // replace only writes forward, so the edits must be applied in the order of their start.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.from < b.from; });
    for (const Edit& e : edits) replace(e.from, e.to, e.with);
  }

  // The cell's t: absent for a number, str for a text (inlineStr with --values, where no formula
  // is left to hold it), b, e.
  void kindEdit(const Value& result, std::vector<Edit>& edits) const {
    std::string_view kind;
    switch (result.kind()) {
      case Value::Kind::Text: kind = valuesOnly_ ? "inlineStr" : "str"; break;
      case Value::Kind::Boolean: kind = "b"; break;
      case Value::Kind::Error: kind = "e"; break;
      default: break;
    }
    // Nothing changes when the cell already has the wanted t. A number wants none, and an explicit
    // t="n" counts as none. For example, a text result under --values with t="str" becomes
    // inlineStr.
    if (kind == kind_ || (kind.empty() && kind_ == "n")) return;
    // The cell's start tag is still among the held bytes. rawTag gives offsets within the tag, so
    // cell_.from is added to each of them.
    const RawTag tag = rawTag(at(cell_.from, cell_.startEnd));
    for (const RawAttribute& a : tag.attributes) {
      if (at(cell_.from + a.nameFrom, cell_.from + a.nameTo) != "t") continue;
      // For a number the whole attribute goes, with its leading space; for any other kind only the
      // value between the quotes changes.
      if (kind.empty()) edits.push_back({cell_.from + a.from, cell_.from + a.to, ""});
      else edits.push_back({cell_.from + a.valueFrom, cell_.from + a.valueTo, std::string(kind)});
      return;
    }
    // With no t present, one is inserted where another attribute would go, just before '>' or
    // '/>'.
    const std::uint64_t end = cell_.from + tag.attributesEnd;
    edits.push_back({end, end, " t=\"" + std::string(kind) + "\""});
  }

  void resultEdit(const Value& result, std::vector<Edit>& edits) const {
    std::string v;
    const bool inlineText = valuesOnly_ && result.kind() == Value::Kind::Text;
    // xml:space="preserve" keeps the text's leading and trailing spaces.
    v += inlineText ? "<is><t xml:space=\"preserve\">" : "<v>";
    switch (result.kind()) {
      case Value::Kind::Number: appendNumber(v, result.number()); break;
      case Value::Kind::Text:
        // A text that cannot be written as XML stops the write, and the error names the cell.
        if (const char* problem = appendXml(v, result.text(), XmlUse::Text))
          fail("cell " + cellName(places_.row(), places_.column()) + ": " + problem);
        break;
      case Value::Kind::Boolean: v += result.boolean() ? "1" : "0"; break;
      case Value::Kind::Error: v += errorText(result.error()); break;
      default: break;
    }
    v += inlineText ? "</t></is>" : "</v>";
    // Any inline string is removed. The result takes the old <v>'s place, or goes right after </f>
    // when there was no <v>.
    if (is_.present) edits.push_back({is_.from, is_.to, ""});
    if (v_.present) edits.push_back({v_.from, v_.to, std::move(v)});
    else edits.push_back({f_.to, f_.to, std::move(v)});
  }

  const Results& results_;
  bool valuesOnly_;
  std::string where_;
  CellPlaces places_;
  bool inCell_ = false;
  bool inValue_ = false;
  int depth_ = 0;  // elements open within the cell
  Element cell_, f_, v_, is_;
  std::string kind_;
  std::string stored_;
};

// This picks the workbook relationship whose Id equals the calculation chain's, passed in as the
// third argument.
bool isCalcChainRelationship(const XmlName& name, const XmlAttributes& a, std::string_view id) {
  const char* own = a.find(XmlNs::None, "Id");
  return name.is(XmlNs::Package, "Relationship") && own != nullptr && own == id;
}

// This picks the content-type Override whose PartName is the chain's part, compared ignoring case
// as part names are.
bool isCalcChainType(const XmlName& name, const XmlAttributes& a, std::string_view part) {
  const char* own = a.find(XmlNs::None, "PartName");
  return name.local == "Override" && own != nullptr && equalsIgnoringCase(own, part);
}

}  // namespace

// The tag is walked once. The name runs from after '<' to the first space, '>' or '/'. Each
// attribute is its leading spaces, a name up to '=' or a space, then a value in either kind of
// quote. For <c r="A1" t="str">, the t attribute has from 9, nameFrom 10, nameTo 11, valueFrom 13,
// valueTo 16 and to 17, and attributesEnd is 17.
RawTag rawTag(std::string_view tag) {
  RawTag out;
  std::size_t i = 1;
  while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
  out.name = tag.substr(1, i - 1);
  for (;;) {
    const std::size_t from = i;
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') {
      out.attributesEnd = from;
      break;
    }
    RawAttribute a;
    a.from = from;
    a.nameFrom = i;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=') ++i;
    a.nameTo = i;
    while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
    if (i >= tag.size()) break;
    const char quote = tag[i];
    a.valueFrom = ++i;
    while (i < tag.size() && tag[i] != quote) ++i;
    a.valueTo = i;
    a.to = ++i;
    const std::string_view name = tag.substr(a.nameFrom, a.nameTo - a.nameFrom);
    if (name != "xmlns" && name.substr(0, 6) != "xmlns:") out.attributes.push_back(a);
  }
  out.empty = tag.size() >= 2 && tag[tag.size() - 2] == '/';
  return out;
}

// The row goes in the high 32 bits and the column in the low, so keys sort by row and then by
// column. Row 2, column 3 gives 0x0000000200000003.
std::uint64_t resultKey(std::int32_t row, std::int32_t column) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32 |
         static_cast<std::uint32_t>(column);
}

Results::Results(const SheetData& sheet) {
  sheet.forEachCell(
      [&](const CellData& c) {
        // Kept are the formula cells the engine could read and every member of an array block;
        // their values are what these cells are given.
        if ((c.isFormula && !c.unreadable) || c.arrayMember)
          byPlace_.emplace_back(resultKey(c.row, c.column), c.value);
      },
      SheetData::Detail::Values);
  const auto before = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  // Cells beyond the add-in's reach may come after the others.
  if (!std::is_sorted(byPlace_.begin(), byPlace_.end(), before))
    std::sort(byPlace_.begin(), byPlace_.end(), before);
}

const Value* Results::find(std::int32_t row, std::int32_t column) const {
  const std::uint64_t key = resultKey(row, column);
  // Lookups come in the sheet's order, so next_ points just past the last match. A repeat of the
  // same key is answered from next_ - 1, and a larger key is searched from next_ on. A smaller key
  // is searched from the start.
  if (next_ > 0 && byPlace_[next_ - 1].first == key) return &byPlace_[next_ - 1].second;
  const std::size_t from = next_ > 0 && byPlace_[next_ - 1].first < key ? next_ : 0;
  auto it = byPlace_.begin() + static_cast<std::ptrdiff_t>(from);
  // The binary search is skipped when the entry at hand already sits at or past the key, which is
  // the usual step from one cell to the next.
  if (it != byPlace_.end() && it->first < key) {
    it = std::lower_bound(it, byPlace_.end(), key,
                          [](const Entry& e, std::uint64_t k) { return e.first < k; });
  }
  const bool found = it != byPlace_.end() && it->first == key;
  // next_ moves past an entry that was found, or stays on the first larger entry when the key is
  // absent.
  next_ = static_cast<std::size_t>(it - byPlace_.begin()) + (found ? 1 : 0);
  return found ? &it->second : nullptr;
}

bool sameResult(const Value& a, const Value& b) {
  // Values of different kinds are never the same, and any kind the switch does not list never
  // equals even itself. So a cell without a readable stored result is always rewritten.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Number: return a.number() == b.number();
    case Value::Kind::Text: return a.text() == b.text();
    case Value::Kind::Boolean: return a.boolean() == b.boolean();
    case Value::Kind::Error: return a.error() == b.error();
    default: return false;
  }
}

void checkSheets(const std::string& path, const BookOut& book,
                 const std::vector<std::string>& names) {
  // The book's sheets are matched to the file's by index, so the two counts must agree.
  if (names.size() != book.sheetCount)
    throw InputError(path + ": the book has " + std::to_string(book.sheetCount) +
                     " sheets and the file it is written over " + std::to_string(names.size()));
}

void writeXlsxInPlace(const std::string& source, const std::string& path, const BookOut& book) {
  Package package(source);
  const XlsxBook x = xlsxBook(package);
  std::vector<std::string> names;
  for (const auto& s : x.sheets) names.push_back(s.name);
  checkSheets(path, book, names);
  // Without formulas the calculation chain names cells that hold none: it goes, with its
  // relationship and its content type.
  const Relationship* chain = book.valuesOnly ? findByType(x.relationships, "/calcChain") : nullptr;
  const std::string workbookRelationships = relationshipsPart(x.workbookPart);
  PackageWriter out(path);
  // Each part keeps its place in the archive's order. Worksheets are parsed and rewritten, the
  // calculation chain is left out, the workbook relationships and the content types lose the
  // chain's entries, and every other part is copied without being inflated.
  for (const std::string& part : package.parts()) {
    const auto sheet = std::find_if(x.sheets.begin(), x.sheets.end(), [&](const XlsxSheet& s) {
      return equalsIgnoringCase(s.part, part);
    });
    std::unique_ptr<SpanRewriter> rewriter;
    // results is declared here so that it lives through the parse below; SheetRewriter holds only
    // a reference to it.
    Results results;
    if (sheet != x.sheets.end()) {
      const auto i = static_cast<std::size_t>(sheet - x.sheets.begin());
      results = Results(book.sheetAt(i));
      rewriter = std::make_unique<SheetRewriter>(out, results, book.valuesOnly,
                                                 source + ": sheet '" + sheet->name + "'");
    } else if (chain != nullptr && equalsIgnoringCase(part, chain->target)) {
      continue;
    } else if (chain != nullptr && equalsIgnoringCase(part, workbookRelationships)) {
      rewriter = std::make_unique<ElementDropper>(out, &isCalcChainRelationship, chain->id);
    } else if (chain != nullptr && part == "[Content_Types].xml") {
      // chain->target is compared with part names, which have no leading '/', whereas an
      // Override's PartName starts with one.
      rewriter = std::make_unique<ElementDropper>(out, &isCalcChainType, "/" + chain->target);
    } else {
      package.copyPart(part, out);
      continue;
    }
    // A rewritten part is deflated anew. The rewriter writes the part's bytes as the parse reads
    // them, finish adds what follows the last event, and endPart closes the part.
    out.beginPart(part);
    package.parse(part, *rewriter);
    rewriter->finish();
    out.endPart();
  }
  // Only at this point does the new package replace the target; an exception thrown earlier leaves
  // the target untouched.
  out.commit();
}

}  // namespace host
