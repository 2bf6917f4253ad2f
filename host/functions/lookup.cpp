// Lookup and reference: finding a value in a range, and references made from numbers and text.
// A lookup on a sorted range (approximate match) halves the range; an exact one scans it, or asks
// the line's index when the line is searched again (host/functions/lookup_index.h). Either reads
// a reference only as far as its sheet's cells reach.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/compare.h"
#include "host/core/host_choices.h"
#include "host/core/limits.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/lookup_index.h"

namespace host::categories {

namespace {

using Kind = Value::Kind;

// An integer argument truncated, held within a range no sheet position needs to pass.
std::int64_t whole(double n) {
  return truncated(n, 1e12);
}

// A range argument as rows and columns of values: a reference's cells (each read when asked), an
// array's elements, or a single value as one.
class Table {
 public:
  Table(const Value& v, FunctionContext& context) : value_(v), context_(context) {
    if (v.kind() == Kind::Reference) {
      const Area a = v.area();
      rows_ = std::int64_t{a.lastRow} - a.firstRow + 1;
      columns_ = std::int64_t{a.lastColumn} - a.firstColumn + 1;
    } else if (v.kind() == Kind::Array) {
      rows_ = v.rows();
      columns_ = v.columns();
    }
  }
  std::int64_t rows() const { return rows_; }
  std::int64_t columns() const { return columns_; }
  // Rows and columns up to the last the sheet's cells reach: every cell past them is empty.
  std::int64_t presentRows() const { return present(rows_, &Area::firstRow, &Area::lastRow); }
  std::int64_t presentColumns() const {
    return present(columns_, &Area::firstColumn, &Area::lastColumn);
  }
  bool isReference() const { return value_.kind() == Kind::Reference; }
  Area area() const { return value_.area(); }
  FunctionContext& context() const { return context_; }
  Value at(std::int64_t row, std::int64_t column) const {
    if (value_.kind() == Kind::Reference) {
      const Area a = value_.area();
      return context_.cell(a.sheet, static_cast<std::int32_t>(a.firstRow + row),
                           static_cast<std::int32_t>(a.firstColumn + column));
    }
    if (value_.kind() == Kind::Array) {
      return value_.elements()[static_cast<std::size_t>(row * columns_ + column)];
    }
    return value_;
  }
  // Rows first..last and columns first..last (zero-based, within the table): a reference stays
  // one, an array gives its part.
  Value part(std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn,
             std::int64_t lastColumn) const {
    if (value_.kind() == Kind::Reference) {
      Area a = value_.area();
      const std::int32_t top = a.firstRow, left = a.firstColumn;
      a.firstRow = static_cast<std::int32_t>(top + firstRow);
      a.lastRow = static_cast<std::int32_t>(top + lastRow);
      a.firstColumn = static_cast<std::int32_t>(left + firstColumn);
      a.lastColumn = static_cast<std::int32_t>(left + lastColumn);
      return Value::ofReference(a);
    }
    if (firstRow == lastRow && firstColumn == lastColumn) return at(firstRow, firstColumn);
    std::vector<Value> elements;
    for (std::int64_t r = firstRow; r <= lastRow; ++r)
      for (std::int64_t c = firstColumn; c <= lastColumn; ++c) elements.push_back(at(r, c));
    return Value::ofArray(static_cast<std::int32_t>(lastRow - firstRow + 1),
                          static_cast<std::int32_t>(lastColumn - firstColumn + 1),
                          std::move(elements));
  }

 private:
  // `size`, cut where the sheet's extent ends (its `end` is one past the last row or column), or
  // past the last of the few cells far beyond it.
  std::int64_t present(std::int64_t size, std::int32_t Area::*first, std::int32_t Area::*end) const {
    if (value_.kind() != Kind::Reference) return size;
    const Area a = value_.area();
    std::int64_t reach = context_.extent(a.sheet).*end;
    std::vector<std::pair<std::int32_t, std::int32_t>> far;
    context_.outliers(a, far);
    for (const auto& [row, column] : far)
      reach = std::max<std::int64_t>(reach, (first == &Area::firstRow ? row : column) + 1);
    return std::clamp(reach - a.*first, std::int64_t{0}, size);
  }
  const Value& value_;
  FunctionContext& context_;
  std::int64_t rows_ = 1;
  std::int64_t columns_ = 1;
};

// One row or one column of a table, as a line of values to search.
struct Line {
  const Table& table;
  bool across;        // along the table's first row (HLOOKUP) rather than down its first column
  std::int64_t fixed; // the row (across) or column searched
  std::int64_t size() const { return across ? table.columns() : table.rows(); }
  // Positions up to the last holding anything; the rest are empty and match nothing.
  std::int64_t present() const { return across ? table.presentColumns() : table.presentRows(); }
  // The cells of its first `n` positions.
  Area area(std::int64_t n) const {
    Area a = table.area();
    if (across) {
      a.firstRow = a.lastRow = static_cast<std::int32_t>(a.firstRow + fixed);
      a.lastColumn = static_cast<std::int32_t>(a.firstColumn + n - 1);
    } else {
      a.firstColumn = a.lastColumn = static_cast<std::int32_t>(a.firstColumn + fixed);
      a.lastRow = static_cast<std::int32_t>(a.firstRow + n - 1);
    }
    return a;
  }
  Value operator[](std::int64_t i) const {
    return across ? table.at(fixed, i) : table.at(i, fixed);
  }
};

// What a lookup compares: a value with cells of its own kind only (a number with numbers, text
// with text without regard to case, a truth value with truth values); an empty lookup value is 0.
Value lookupValue(const Value& v) {
  return v.kind() == Kind::Empty ? Value::ofNumber(0) : v;
}

bool sameKind(const Value& cell, const Value& wanted) {
  return cell.kind() == wanted.kind();
}

bool hasWildcard(const Value& v) {
  return v.kind() == Kind::Text && v.text().find_first_of("*?~") != std::string::npos;
}

// The index of a reference's line searched again, built on its second search; nullptr while the
// line is better scanned.
const LineIndex* indexOf(const Line& line, std::int64_t present) {
  LookupIndexes* indexes = line.table.context().lookupIndexes();
  if (indexes == nullptr || !line.table.isReference() || present < LookupIndexes::shortest)
    return nullptr;
  const LookupIndexes::Line key{line.table.area(), line.across, line.fixed};
  if (const LineIndex* index = indexes->find(key)) return index;
  if (!indexes->searchedAgain(key)) return nullptr;
  LineIndex index;
  for (std::int64_t i = 0; i < present; ++i) index.add(line[i], i);
  // A cell of a circle read from inside may still change: such a line is scanned each time.
  if (!line.table.context().settled(line.area(present))) return nullptr;
  return &indexes->keep(key, std::move(index));
}

bool indexable(const Value& wanted) {
  return wanted.kind() == Kind::Number || wanted.kind() == Kind::Text ||
         wanted.kind() == Kind::Boolean;
}

// The first (or, from the end, last) position holding the value; text with wildcards as a pattern.
std::optional<std::int64_t> exactMatch(const Line& line, const Value& wanted, bool wildcards,
                                       bool fromEnd = false) {
  const bool pattern = wildcards && hasWildcard(wanted);
  const std::int64_t n = line.present();
  if (!pattern && indexable(wanted)) {
    if (const LineIndex* index = indexOf(line, n)) {
      const LineIndex::Positions* at = index->find(wanted);
      if (at == nullptr) return std::nullopt;
      return fromEnd ? at->last : at->first;
    }
  }
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t i = fromEnd ? n - 1 - k : k;
    const Value cell = line[i];
    if (!sameKind(cell, wanted)) continue;
    if (pattern ? wildcardMatch(wanted.text(), cell.text()) : compareValues(cell, wanted) == 0)
      return i;
  }
  return std::nullopt;
}

// On a line sorted ascending (descending when `descending`): the last position whose value is
// at most (at least) the one wanted, found by halving. Cells of another kind are stepped over
// towards the start, as the sheet's own search does.
std::optional<std::int64_t> sortedMatch(const Line& line, const Value& wanted, bool descending) {
  std::int64_t low = 0, high = line.present() - 1;
  std::optional<std::int64_t> found;
  while (low <= high) {
    const std::int64_t mid = low + (high - low) / 2;
    std::int64_t at = mid;
    Value cell = line[at];
    while (!sameKind(cell, wanted) && at > low) cell = line[--at];
    if (!sameKind(cell, wanted)) {
      low = mid + 1;
      continue;
    }
    const int order = compareValues(cell, wanted);
    if (descending ? order >= 0 : order <= 0) {
      found = at;  // the last of equal values is wanted: look on after it
      low = mid + 1;
    } else {
      high = at - 1;
    }
  }
  return found;
}

Value notFound() {
  return error(ErrorValue::NA);
}

// VLOOKUP and HLOOKUP: down the first column (across the first row) to the value, then the
// cell `index` columns (rows) along.
template <bool across>
Value tableLookup(const Arguments& a, FunctionContext& context) {
  const Value wanted = lookupValue(a.value(0));
  const Value& range = a.value(1);
  if (range.kind() == Kind::Error) return range;
  if (range.kind() != Kind::Reference && range.kind() != Kind::Array) return notFound();
  const Table table(range, context);
  const std::int64_t index = whole(a.number(2));
  if (index < 1) return error(ErrorValue::Value);
  if (index > (across ? table.rows() : table.columns())) return error(ErrorValue::Ref);
  const bool sorted = a.count() < 4 || a.truth(3);
  const Line line{table, across, 0};
  const auto at = sorted ? sortedMatch(line, wanted, false) : exactMatch(line, wanted, true);
  if (!at) return notFound();
  return across ? table.at(index - 1, *at) : table.at(*at, index - 1);
}

// A table that is one row or one column, as a line; nothing for one of several of each.
std::optional<Line> lineOf(const Table& table) {
  if (table.rows() == 1) return Line{table, true, 0};
  if (table.columns() == 1) return Line{table, false, 0};
  return std::nullopt;
}

Value lookup(const Arguments& a, FunctionContext& context) {
  const Value wanted = lookupValue(a.value(0));
  for (std::size_t i = 1; i < a.count(); ++i) {
    if (a.value(i).kind() == Kind::Error) return a.value(i);
  }
  const Table searched(a.value(1), context);
  if (a.count() < 3) {
    // The array form: the longer side is searched, the value comes from the last row or column.
    const bool across = searched.columns() > searched.rows();
    const auto at = sortedMatch(Line{searched, across, 0}, wanted, false);
    if (!at) return notFound();
    return across ? searched.at(searched.rows() - 1, *at) : searched.at(*at, searched.columns() - 1);
  }
  const auto line = lineOf(searched);
  if (!line) return notFound();
  const auto at = sortedMatch(*line, wanted, false);
  if (!at) return notFound();
  const Table result(a.value(2), context);
  const auto out = lineOf(result);
  if (!out) return notFound();
  // A reference to the results reaches past its end as far as the searched line does.
  if (*at >= out->size() && !result.isReference()) return notFound();
  if (*at >= out->size()) {
    const Area r = a.value(2).area();
    const std::int64_t row = r.firstRow + (out->across ? 0 : *at);
    const std::int64_t column = r.firstColumn + (out->across ? *at : 0);
    if (!limits::onSheet(row, column)) return error(ErrorValue::Ref);
    return context.cell(r.sheet, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column));
  }
  return (*out)[*at];
}

// MATCH's type: 1 (or more) the last value at most the one wanted in an ascending line, 0 the
// first equal one (text with wildcards a pattern), -1 (or less) the last at least it in a
// descending line.
Value match(const Arguments& a, FunctionContext& context) {
  const Value wanted = lookupValue(a.value(0));
  const Value& range = a.value(1);
  if (range.kind() == Kind::Error) return range;
  const double type = a.count() > 2 ? a.number(2) : 1;
  const Table table(range, context);
  const auto line = lineOf(table);
  if (!line) return notFound();
  const auto at = type == 0 ? exactMatch(*line, wanted, true) : sortedMatch(*line, wanted, type < 0);
  if (!at) return notFound();
  return Value::ofNumber(static_cast<double>(*at + 1));
}

// XLOOKUP's and XMATCH's search: match mode 0 exact, -1 exact or the next smaller, 1 exact or the
// next larger, 2 a wildcard pattern; search mode 1 from the first, -1 from the last, 2 and -2
// halving a line sorted ascending or descending.
std::optional<std::int64_t> xsearch(const Line& line, const Value& wanted, std::int64_t matchMode,
                                    std::int64_t searchMode) {
  if (searchMode == 2 || searchMode == -2) {
    const bool descending = searchMode == -2;
    // Halving finds the last at most (ascending) the value; the next larger is the one after.
    const auto at = sortedMatch(line, wanted, descending);
    if (at && compareValues(line[*at], wanted) == 0) return at;
    if (matchMode == 0 || matchMode == 2) return std::nullopt;
    const bool smaller = matchMode == -1;
    std::optional<std::int64_t> other;
    if (smaller != descending) {
      other = at;
    } else {
      const std::int64_t next = at ? *at + 1 : 0;
      if (next < line.size()) other = next;
    }
    if (other && !sameKind(line[*other], wanted)) return std::nullopt;
    return other;
  }
  const bool fromEnd = searchMode == -1;
  if (matchMode == 0 || matchMode == 2) return exactMatch(line, wanted, matchMode == 2, fromEnd);
  std::optional<std::int64_t> best;
  Value bestValue;
  const std::int64_t n = line.present();
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t i = fromEnd ? n - 1 - k : k;
    const Value cell = line[i];
    if (!sameKind(cell, wanted)) continue;
    const int order = compareValues(cell, wanted);
    if (order == 0) return i;
    if ((matchMode < 0) != (order < 0)) continue;
    if (!best || (matchMode < 0 ? compareValues(cell, bestValue) > 0
                                : compareValues(cell, bestValue) < 0)) {
      best = i;
      bestValue = cell;
    }
  }
  return best;
}

bool validModes(std::int64_t matchMode, std::int64_t searchMode) {
  return matchMode >= -1 && matchMode <= 2 &&
         (searchMode == 1 || searchMode == -1 || searchMode == 2 || searchMode == -2);
}

Value xlookup(const Arguments& a, FunctionContext& context) {
  const Value wanted = lookupValue(a.value(0));
  for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
    if (a.value(i).kind() == Kind::Error) return a.value(i);
  }
  const std::int64_t matchMode = a.count() > 4 ? whole(a.number(4)) : 0;
  const std::int64_t searchMode = a.count() > 5 ? whole(a.number(5)) : 1;
  if (!validModes(matchMode, searchMode)) return error(ErrorValue::Value);
  const Table searched(a.value(1), context);
  const Table results(a.value(2), context);
  const auto line = lineOf(searched);
  if (!line) return error(ErrorValue::Value);
  if (line->across ? results.columns() != searched.columns() : results.rows() != searched.rows())
    return error(ErrorValue::Value);
  const auto at = xsearch(*line, wanted, matchMode, searchMode);
  if (!at) {
    if (a.count() > 3 && a.value(3).kind() != Kind::Empty) return a.value(3);
    return notFound();
  }
  if (line->across) return results.part(0, results.rows() - 1, *at, *at);
  return results.part(*at, *at, 0, results.columns() - 1);
}

Value xmatch(const Arguments& a, FunctionContext& context) {
  const Value wanted = lookupValue(a.value(0));
  if (a.value(1).kind() == Kind::Error) return a.value(1);
  const std::int64_t matchMode = a.count() > 2 ? whole(a.number(2)) : 0;
  const std::int64_t searchMode = a.count() > 3 ? whole(a.number(3)) : 1;
  if (!validModes(matchMode, searchMode)) return error(ErrorValue::Value);
  const Table searched(a.value(1), context);
  const auto line = lineOf(searched);
  if (!line) return error(ErrorValue::Value);
  const auto at = xsearch(*line, wanted, matchMode, searchMode);
  if (!at) return notFound();
  return Value::ofNumber(static_cast<double>(*at + 1));
}

// INDEX: the cell at a row and column of a range (a reference stays one); 0 for either takes the
// whole column or row. A range of one row takes a lone index as its column.
Value index(const Arguments& a, FunctionContext& context) {
  const Value& range = a.value(0);
  if (range.kind() == Kind::Error) return range;
  const Table table(range, context);
  std::int64_t row = whole(a.number(1));
  std::int64_t column = a.count() > 2 ? whole(a.number(2)) : 0;
  if (a.count() > 3 && whole(a.number(3)) != 1) return error(ErrorValue::Ref);
  if (row < 0 || column < 0) return error(ErrorValue::Value);
  if (a.count() < 3 && table.rows() == 1 && table.columns() > 1) std::swap(row, column);
  if (row > table.rows() || column > table.columns()) return error(ErrorValue::Ref);
  const std::int64_t firstRow = row == 0 ? 0 : row - 1;
  const std::int64_t lastRow = row == 0 ? table.rows() - 1 : row - 1;
  const std::int64_t firstColumn = column == 0 ? 0 : column - 1;
  const std::int64_t lastColumn = column == 0 ? table.columns() - 1 : column - 1;
  return table.part(firstRow, lastRow, firstColumn, lastColumn);
}

Value choose(const Arguments& a, FunctionContext& context) {
  const std::int64_t which = whole(a.number(0));
  if (which < 1 || which >= static_cast<std::int64_t>(a.count())) return error(ErrorValue::Value);
  return context.evaluate(static_cast<std::size_t>(which));
}

// An area moved and sized; #REF! when any of it leaves the sheet.
Value offset(const Arguments& a, FunctionContext&) {
  const Value& base = a.value(0);
  if (base.kind() == Kind::Error) return base;
  if (base.kind() != Kind::Reference) return error(ErrorValue::Value);
  const Area from = base.area();
  const std::int64_t rows = whole(a.number(1)), columns = whole(a.number(2));
  std::int64_t height = std::int64_t{from.lastRow} - from.firstRow + 1;
  std::int64_t width = std::int64_t{from.lastColumn} - from.firstColumn + 1;
  for (std::size_t i : {std::size_t{3}, std::size_t{4}}) {
    if (i >= a.count() || a.value(i).kind() == Kind::Empty) continue;
    const Value n = choices::toNumber(a.value(i));
    if (n.kind() != Kind::Number) return n;
    (i == 3 ? height : width) = whole(n.number());
  }
  if (height == 0 || width == 0) return error(ErrorValue::Ref);
  const std::int64_t top = from.firstRow + rows, left = from.firstColumn + columns;
  // A negative height or width reaches up or to the left of the moved corner.
  const std::int64_t firstRow = height > 0 ? top : top + height + 1;
  const std::int64_t lastRow = height > 0 ? top + height - 1 : top;
  const std::int64_t firstColumn = width > 0 ? left : left + width + 1;
  const std::int64_t lastColumn = width > 0 ? left + width - 1 : left;
  if (!limits::onSheet(firstRow, firstColumn) || !limits::onSheet(lastRow, lastColumn))
    return error(ErrorValue::Ref);
  return Value::ofReference({static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(lastRow),
                             static_cast<std::int32_t>(firstColumn),
                             static_cast<std::int32_t>(lastColumn), from.sheet});
}

// A column's letters, A to XFD.
void appendColumnLetters(std::string& out, std::int64_t column) {
  std::string letters;
  for (std::int64_t c = column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  out += letters;
}

// R1C1 text (R2C3, R[-1]C, RC[2], with a sheet before "!" and a second corner after ":") in A1
// terms, from the calling cell; nothing when it is none.
std::optional<std::string> a1OfR1C1(std::string_view text, const Area& at) {
  std::string out;
  const std::size_t bang = text.rfind('!');
  if (bang != std::string_view::npos) {
    out.append(text.substr(0, bang + 1));
    text.remove_prefix(bang + 1);
  }
  auto part = [&](char letter, std::int64_t own, std::int64_t& value, bool& absolute) {
    if (text.empty() || upperAscii(text.front()) != letter) return false;
    text.remove_prefix(1);
    absolute = false;
    value = own;
    const bool bracket = !text.empty() && text.front() == '[';
    if (bracket) text.remove_prefix(1);
    const bool negative = bracket && !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::int64_t n = 0;
    std::size_t digits = 0;
    while (!text.empty() && isDigit(text.front()) && digits < 8) {
      n = n * 10 + (text.front() - '0');
      text.remove_prefix(1);
      ++digits;
    }
    if (bracket) {
      if (digits == 0 || text.empty() || text.front() != ']') return false;
      text.remove_prefix(1);
      value = own + (negative ? -n : n);
    } else if (digits > 0) {
      value = n - 1;
      absolute = true;
    }
    return true;
  };
  for (int corner = 0; corner < 2; ++corner) {
    std::int64_t row = 0, column = 0;
    bool rowAbsolute = false, columnAbsolute = false;
    if (!part('R', at.firstRow, row, rowAbsolute) || !part('C', at.firstColumn, column, columnAbsolute))
      return std::nullopt;
    if (!limits::onSheet(row, column)) return std::nullopt;
    out += '$';
    appendColumnLetters(out, column);
    out += '$';
    out += std::to_string(row + 1);
    if (text.empty()) return out;
    if (corner == 1 || text.front() != ':') return std::nullopt;
    text.remove_prefix(1);
    out += ':';
  }
  return std::nullopt;
}

Value indirect(const Arguments& a, FunctionContext& context) {
  bool a1 = true;
  if (a.count() > 1 && a.value(1).kind() != Kind::Empty) {
    const Value b = choices::toBoolean(a.value(1));
    if (b.kind() != Kind::Boolean) return b;
    a1 = b.boolean();
  }
  if (a1) return context.reference(a.text(0));
  const auto text = a1OfR1C1(a.text(0), context.caller());
  return text ? context.reference(*text) : error(ErrorValue::Ref);
}

// ROW and COLUMN: of the reference's first cell, or of the calling cell.
template <bool column>
Value position(const Arguments& a, FunctionContext& context) {
  Area at = context.caller();
  if (a.count() > 0 && a.value(0).kind() != Kind::Empty) {
    const Value& v = a.value(0);
    if (v.kind() == Kind::Error) return v;
    if (v.kind() != Kind::Reference) return error(ErrorValue::Value);
    at = v.area();
  }
  return Value::ofNumber(column ? at.firstColumn + 1 : at.firstRow + 1);
}

template <bool columns>
Value extent(const Arguments& a, FunctionContext& context) {
  const Value& v = a.value(0);
  if (v.kind() == Kind::Error) return v;
  const Table table(v, context);
  return Value::ofNumber(static_cast<double>(columns ? table.columns() : table.rows()));
}

// A sheet's name as ADDRESS writes it: bare when it is letters, digits, _ . [ and ] not led by a
// digit (a book's name in brackets before it), else in apostrophes (doubled inside).
void appendSheetName(std::string& out, std::string_view name) {
  const bool bare = !name.empty() && !isDigit(name.front()) &&
                    std::all_of(name.begin(), name.end(),
                                [](char c) { return isNameChar(c) || c == '[' || c == ']'; });
  if (bare) {
    out.append(name);
    return;
  }
  out += '\'';
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
}

// ADDRESS: absolute 1 $A$1, 2 A$1, 3 $A1, 4 A1; in R1C1 terms R1C1, R1C[1], R[1]C1, R[1]C[1].
Value address(const Arguments& a, FunctionContext&) {
  const std::int64_t row = whole(a.number(0)), column = whole(a.number(1));
  std::int64_t kind = 1;
  if (a.count() > 2 && a.value(2).kind() != Kind::Empty) {
    const Value n = choices::toNumber(a.value(2));
    if (n.kind() != Kind::Number) return n;
    kind = whole(n.number());
  }
  bool a1 = true;
  if (a.count() > 3 && a.value(3).kind() != Kind::Empty) {
    const Value b = choices::toBoolean(a.value(3));
    if (b.kind() != Kind::Boolean) return b;
    a1 = b.boolean();
  }
  if (row < 1 || row > limits::sheetRows || column < 1 || column > limits::sheetColumns ||
      kind < 1 || kind > 4)
    return error(ErrorValue::Value);
  const bool rowAbsolute = kind == 1 || kind == 2;
  const bool columnAbsolute = kind == 1 || kind == 3;
  std::string out;
  if (a.count() > 4) {
    appendSheetName(out, a.text(4));
    out += '!';
  }
  if (a1) {
    if (columnAbsolute) out += '$';
    appendColumnLetters(out, column - 1);
    if (rowAbsolute) out += '$';
    out += std::to_string(row);
  } else {
    out += rowAbsolute ? "R" + std::to_string(row) : "R[" + std::to_string(row) + "]";
    out += columnAbsolute ? "C" + std::to_string(column) : "C[" + std::to_string(column) + "]";
  }
  return Value::ofText(std::move(out));
}

constexpr SheetFunction rows[] = {
    {"VLOOKUP", 3, 4, "vrnb", 0, 0, &tableLookup<false>},
    {"HLOOKUP", 3, 4, "vrnb", 0, 0, &tableLookup<true>},
    {"LOOKUP", 2, 3, "vrr", 0, 0, &lookup},
    {"INDEX", 2, 4, "rnnn", 0, 0, &index},
    {"MATCH", 2, 3, "vrn", 0, 0, &match},
    {"XLOOKUP", 3, 6, "vrrvnn", 0, 0, &xlookup},
    {"XMATCH", 2, 4, "vrnn", 0, 0, &xmatch},
    {"CHOOSE", 2, 255, "nl", 1, 0, &choose},
    {"OFFSET", 3, 5, "rnnvv", 0, Volatile, &offset},
    {"INDIRECT", 1, 2, "tv", 0, Volatile | NeedsCell, &indirect},
    {"ROW", 0, 1, "r", 0, NeedsCell, &position<false>},
    {"COLUMN", 0, 1, "r", 0, NeedsCell, &position<true>},
    {"ROWS", 1, 1, "r", 0, 0, &extent<false>},
    {"COLUMNS", 1, 1, "r", 0, 0, &extent<true>},
    {"ADDRESS", 2, 5, "nnvvt", 0, 0, &address},
};

}  // namespace

std::span<const SheetFunction> lookup() {
  return rows;
}

}  // namespace host::categories
