#include "host/workbook.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

namespace host {

Value Value::ofNumber(double n) {
  Value v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

Value Value::ofText(std::string t) {
  Value v;
  v.kind = Kind::Text;
  v.text = std::move(t);
  return v;
}

Value Value::ofBoolean(bool b) {
  Value v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  return v;
}

Value Value::ofError(ErrorValue e) {
  Value v;
  v.kind = Kind::Error;
  v.error = e;
  return v;
}

Value Value::ofReference(Area a) {
  Value v;
  v.kind = Kind::Reference;
  v.area = a;
  return v;
}

namespace {

// The byte-string interface reaches columns A..IV and rows 1..65536; a name beyond is no cell.
constexpr std::int32_t maxColumns = 256;
constexpr std::int32_t maxRows = 65536;
// Deep enough for any sane sheet, shallow enough that no stack runs out first.
constexpr int maxNesting = 64;
constexpr std::size_t maxEvaluationDepth = 1000;

struct ErrorName {
  ErrorValue error;
  std::string_view text;
};
constexpr std::array<ErrorName, 7> errorNames{{{ErrorValue::Null, "#NULL!"},
                                               {ErrorValue::Div0, "#DIV/0!"},
                                               {ErrorValue::Value, "#VALUE!"},
                                               {ErrorValue::Ref, "#REF!"},
                                               {ErrorValue::Name, "#NAME?"},
                                               {ErrorValue::Num, "#NUM!"},
                                               {ErrorValue::NA, "#N/A"}}};

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isNameChar(char c) {
  return isLetter(c) || isDigit(c) || c == '_' || c == '.';
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

namespace {

std::optional<ErrorValue> errorFromText(std::string_view text) {
  for (const auto& e : errorNames) {
    if (equalsIgnoringCase(text, e.text)) return e.error;
  }
  return std::nullopt;
}

std::string_view errorText(ErrorValue error) {
  for (const auto& e : errorNames) {
    if (e.error == error) return e.text;
  }
  return "#VALUE!";
}

std::string columnName(std::int32_t column) {
  std::string name;
  for (std::int64_t c = std::int64_t{column} + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

std::string cellName(std::int32_t row, std::int32_t column) {
  return columnName(column) + std::to_string(std::int64_t{row} + 1);
}

// A decimal number with optional sign, fraction and exponent, nothing else; empty if it is none.
// Returns the length of the longest such prefix of text (0 when none).
std::size_t numberLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < text.size() && isDigit(text[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

// Reads a number that numberLength() accepted; nothing when it does not fit a double.
std::optional<double> readNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A typed "-0" is zero, as in any cell.
  return negative ? 0.0 - value : value + 0.0;
}

std::optional<double> readTime(std::string_view text) {
  std::size_t i = 0;
  auto digitsUpTo = [&](std::size_t most) -> std::optional<std::int64_t> {
    std::size_t start = i;
    std::int64_t n = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < most) n = n * 10 + (text[i++] - '0');
    if (i == start) return std::nullopt;
    return n;
  };
  auto hours = digitsUpTo(9);
  if (!hours || i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  auto minutes = digitsUpTo(2);
  if (!minutes || *minutes >= 60) return std::nullopt;
  std::int64_t seconds = 0;
  if (i < text.size() && text[i] == ':') {
    ++i;
    auto s = digitsUpTo(2);
    if (!s || *s >= 60) return std::nullopt;
    seconds = *s;
  }
  if (i != text.size()) return std::nullopt;
  return static_cast<double>(*hours * 3600 + *minutes * 60 + seconds) / 86400.0;
}

}  // namespace

Value typedValue(std::string_view text) {
  if (text.empty()) return Value{};
  if (text[0] == '\'') return Value::ofText(std::string(text.substr(1)));
  if (numberLength(text) == text.size()) {
    if (auto n = readNumber(text)) return Value::ofNumber(*n);
  }
  if (auto t = readTime(text)) return Value::ofNumber(*t);
  if (equalsIgnoringCase(text, "TRUE")) return Value::ofBoolean(true);
  if (equalsIgnoringCase(text, "FALSE")) return Value::ofBoolean(false);
  if (auto e = errorFromText(text)) return Value::ofError(*e);
  return Value::ofText(std::string(text));
}

namespace {

// ---- formulas ---------------------------------------------------------------------------------

struct Expr {
  enum class Kind { Omitted, Constant, Reference, Call };
  Kind kind = Kind::Omitted;
  Value constant;
  Area area;
  std::string name;
  std::vector<Expr> args;
};

struct ParseError {
  std::string message;
};

class FormulaParser {
 public:
  // `text` is the formula without its "=".
  explicit FormulaParser(std::string_view text) : text_(text) {}

  Expr parse() {
    Expr e = expression(0);
    skipSpaces();
    if (pos_ != text_.size()) fail("unexpected '" + std::string(1, text_[pos_]) + "'");
    return e;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError{what + " at character " + std::to_string(pos_ + 2)};
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void skipSpaces() {
    while (!atEnd() && text_[pos_] == ' ') ++pos_;
  }

  Expr expression(int depth) {
    if (depth > maxNesting) fail("calls nested too deeply");
    skipSpaces();
    if (atEnd()) fail("expected a value");
    char c = peek();
    if (c == '"') return constant(string());
    if (c == '#') return constant(error());
    if (c == '-' || c == '.' || isDigit(c)) return constant(number());
    if (c == '$' || isLetter(c) || c == '_') return nameOrReference(depth);
    fail("unexpected '" + std::string(1, c) + "'");
  }

  static Expr constant(Value v) {
    Expr e;
    e.kind = Expr::Kind::Constant;
    e.constant = std::move(v);
    return e;
  }

  Value string() {
    ++pos_;  // opening quote
    std::string s;
    for (;;) {
      if (atEnd()) fail("a string is not closed");
      char c = text_[pos_++];
      if (c == '"') {
        if (peek() != '"') break;
        ++pos_;
      }
      s += c;
    }
    return Value::ofText(std::move(s));
  }

  Value error() {
    for (const auto& e : errorNames) {
      if (equalsIgnoringCase(text_.substr(pos_, e.text.size()), e.text)) {
        pos_ += e.text.size();
        return Value::ofError(e.error);
      }
    }
    fail("unknown error value");
  }

  Value number() {
    std::size_t length = numberLength(text_.substr(pos_));
    if (length == 0 || text_[pos_] == '+') fail("expected a number");
    auto n = readNumber(text_.substr(pos_, length));
    if (!n) fail("number out of range");
    pos_ += length;
    return Value::ofNumber(*n);
  }

  // A1 or $A$1 at the current position; nothing (position unchanged) when there is none.
  std::optional<std::pair<std::int32_t, std::int32_t>> cell() {
    std::size_t p = pos_;
    if (p < text_.size() && text_[p] == '$') ++p;
    std::int64_t column = 0;
    std::size_t letters = 0;
    while (p < text_.size() && isLetter(text_[p]) && letters < 4) {
      column = column * 26 + (upper(text_[p++]) - 'A' + 1);
      ++letters;
    }
    if (letters == 0 || column > maxColumns) return std::nullopt;
    if (p < text_.size() && text_[p] == '$') ++p;
    std::int64_t row = 0;
    std::size_t digits = 0;
    while (p < text_.size() && isDigit(text_[p]) && digits < 8) {
      row = row * 10 + (text_[p++] - '0');
      ++digits;
    }
    if (digits == 0 || row < 1 || row > maxRows) return std::nullopt;
    if (p < text_.size() && (isNameChar(text_[p]) || text_[p] == '$')) return std::nullopt;
    pos_ = p;
    return std::pair{static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(column - 1)};
  }

  Expr nameOrReference(int depth) {
    std::size_t start = pos_;
    if (auto first = cell()) {
      std::size_t afterFirst = pos_;
      skipSpaces();
      if (peek() != '(') {
        auto second = first;
        if (peek() == ':') {
          ++pos_;
          skipSpaces();
          second = cell();
          if (!second) fail("expected a cell after ':'");
        } else {
          pos_ = afterFirst;
        }
        Expr e;
        e.kind = Expr::Kind::Reference;
        e.area.firstRow = std::min(first->first, second->first);
        e.area.lastRow = std::max(first->first, second->first);
        e.area.firstColumn = std::min(first->second, second->second);
        e.area.lastColumn = std::max(first->second, second->second);
        return e;
      }
      pos_ = start;
    }
    if (peek() == '$') fail("expected a cell");
    while (!atEnd() && isNameChar(text_[pos_])) ++pos_;
    std::string name(text_.substr(start, pos_ - start));
    skipSpaces();
    if (peek() != '(') {
      if (equalsIgnoringCase(name, "TRUE")) return constant(Value::ofBoolean(true));
      if (equalsIgnoringCase(name, "FALSE")) return constant(Value::ofBoolean(false));
      // A name the sheet does not define, as the spreadsheet shows it.
      return constant(Value::ofError(ErrorValue::Name));
    }
    ++pos_;
    Expr call;
    call.kind = Expr::Kind::Call;
    call.name = std::move(name);
    skipSpaces();
    if (peek() == ')') {
      ++pos_;
      return call;
    }
    for (;;) {
      skipSpaces();
      if (peek() == ',' || peek() == ')') {
        call.args.emplace_back();  // omitted
      } else {
        call.args.push_back(expression(depth + 1));
        skipSpaces();
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ')') {
        ++pos_;
        return call;
      }
      fail(atEnd() ? "expected ')'" : "expected ',' or ')'");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- CSV --------------------------------------------------------------------------------------

std::string locate(const std::string& fileName, std::size_t row, std::size_t column) {
  return fileName + ": row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
         " (" +
         cellName(static_cast<std::int32_t>(std::min<std::size_t>(row, INT32_MAX)),
                  static_cast<std::int32_t>(std::min<std::size_t>(column, INT32_MAX))) +
         ")";
}

// RFC 4180 records; CRLF, LF or CR end a record. A quote counts only at the start of a field.
std::vector<std::vector<std::string>> readRecords(std::string_view text,
                                                  const std::string& fileName) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::vector<std::string>> records;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string>& fields = records.emplace_back();
    for (;;) {
      std::string& field = fields.emplace_back();
      if (i < text.size() && text[i] == '"') {
        std::size_t start = i++;
        for (;;) {
          if (i >= text.size()) {
            throw InputError(locate(fileName, records.size() - 1, fields.size() - 1) +
                             ": a quoted field is not closed (it opens at byte " +
                             std::to_string(start + 1) + ")");
          }
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              ++i;
            } else {
              break;
            }
          }
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          throw InputError(locate(fileName, records.size() - 1, fields.size() - 1) +
                           ": text after the closing quote of a field");
        }
      } else {
        std::size_t end = text.find_first_of(",\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        field.assign(text.substr(i, end - i));
        i = end;
      }
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return records;
}

bool needsQuotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void appendField(std::string& out, std::string_view field) {
  if (!needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

const Value& emptyValue() {
  static const Value empty;
  return empty;
}

const Value& circularValue() {
  static const Value value = Value::ofError(ErrorValue::Value);
  return value;
}

}  // namespace

// ---- the workbook -----------------------------------------------------------------------------

struct Workbook::Impl {
  enum class State : std::uint8_t { Ready, Pending, Evaluating };
  struct Cell {
    Value value;
    std::unique_ptr<Expr> formula;
    State state = State::Ready;
    std::uint32_t visit = 0;  // == Impl::visits while the current dependency walk has seen it
  };

  std::string fileName;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<Cell> cells;
  Functions* functions = nullptr;
  // Cells being evaluated, outermost first: a cell met again closes a circle.
  std::vector<std::pair<std::int32_t, std::int32_t>> evaluating;
  // The first circular reference met. Callees (the add-in) sit between a cell and the cells it
  // reads, so nothing may be thrown through them: inner reads answer #VALUE! and the outermost
  // call throws this.
  std::string circle;
  std::uint32_t visits = 0;

  Cell* find(std::int32_t row, std::int32_t column) {
    if (row < 0 || column < 0 || row >= rows || column >= columns) return nullptr;
    return &cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(column)];
  }

  const Value& cellValue(Workbook& book, std::int32_t row, std::int32_t column);
  void evaluateDependenciesFirst(Workbook& book, std::int32_t row, std::int32_t column);
  Value evaluate(Workbook& book, const Expr& e);
  Value call(Workbook& book, const Expr& e);
  Value shown(Workbook& book, Value v);
  void throwIfCircular() const {
    if (!circle.empty() && evaluating.empty()) throw CircularReference(circle);
  }
};

const Value& Workbook::Impl::cellValue(Workbook& book, std::int32_t row, std::int32_t column) {
  Cell* c = find(row, column);
  if (c == nullptr) return emptyValue();
  if (c->state == State::Ready) return c->value;
  if (c->state == State::Evaluating) {
    if (circle.empty()) {
      // Named from the cell that comes first on the sheet, whichever the evaluation met first.
      std::vector<std::pair<std::int32_t, std::int32_t>> cycle(
          std::find(evaluating.begin(), evaluating.end(), std::pair{row, column}),
          evaluating.end());
      std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
      circle = fileName + ": circular reference: ";
      for (const auto& [r, k] : cycle) circle += cellName(r, k) + " -> ";
      circle += cellName(cycle.front().first, cycle.front().second);
    }
    return circularValue();
  }
  if (evaluating.size() >= maxEvaluationDepth) {
    // A chain this long would exhaust the stack; the run fails the same way as a circle.
    if (circle.empty()) {
      circle = fileName + ": references chained deeper than " + std::to_string(maxEvaluationDepth) +
               " cells at " + cellName(row, column);
    }
    return circularValue();
  }
  c->state = State::Evaluating;
  evaluating.emplace_back(row, column);
  struct Unwind {
    Impl& impl;
    Cell& cell;
    bool done = false;
    ~Unwind() {
      impl.evaluating.pop_back();
      if (!done) cell.state = State::Pending;
    }
  } unwind{*this, *c};
  Value v = shown(book, evaluate(book, *c->formula));
  // `c` stays valid: the cells never move once loaded.
  c->value = std::move(v);
  c->state = State::Ready;
  unwind.done = true;
  return c->value;
}

namespace {

template <class F>
void forEachReference(const Expr& e, const F& f) {
  if (e.kind == Expr::Kind::Reference) f(e.area);
  for (const auto& a : e.args) forEachReference(a, f);
}

}  // namespace

// Evaluating on demand alone nests one evaluation per cell of a chain (A1 waits for A2, which
// waits for A3, ...) and a long chain would exhaust the stack. So the cells a formula refers to
// are evaluated first, deepest first, by a walk with its own stack, as a spreadsheet follows its
// dependency tree. Evaluation itself stays on demand: the walk changes only the order.
void Workbook::Impl::evaluateDependenciesFirst(Workbook& book, std::int32_t row,
                                               std::int32_t column) {
  struct Step {
    std::int32_t row;
    std::int32_t column;
    bool expanded;
  };
  if (++visits == 0) {  // wrapped: forget every old mark
    for (auto& c : cells) c.visit = 0;
    visits = 1;
  }
  std::vector<Step> steps{{row, column, false}};
  while (!steps.empty() && circle.empty()) {
    Step step = steps.back();
    Cell* c = find(step.row, step.column);
    if (c == nullptr || c->state != State::Pending || (!step.expanded && c->visit == visits)) {
      steps.pop_back();
      continue;
    }
    if (step.expanded) {
      steps.pop_back();
      cellValue(book, step.row, step.column);
      continue;
    }
    steps.back().expanded = true;
    c->visit = visits;  // on the walk's path or done: a circle back to it is not followed
    forEachReference(*c->formula, [&](const Area& a) {
      for (std::int32_t r = std::max(a.firstRow, 0); r <= std::min(a.lastRow, rows - 1); ++r) {
        for (std::int32_t k = std::max(a.firstColumn, 0); k <= std::min(a.lastColumn, columns - 1);
             ++k) {
          const Cell* d = find(r, k);
          if (d->state == State::Pending && d->visit != visits) steps.push_back({r, k, false});
        }
      }
    });
  }
}

Value Workbook::Impl::shown(Workbook& book, Value v) {
  switch (v.kind) {
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Reference:
      return shown(book, cellValue(book, v.area.firstRow, v.area.firstColumn));
    case Value::Kind::Array:
      if (v.elements.empty()) return Value::ofError(ErrorValue::Value);
      return shown(book, std::move(v.elements.front()));
    case Value::Kind::Number:
      if (!std::isfinite(v.number)) return Value::ofError(ErrorValue::Num);
      return v;
    default:
      return v;
  }
}

Value Workbook::Impl::evaluate(Workbook& book, const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Omitted:
      return Value{};
    case Expr::Kind::Constant:
      return e.constant;
    case Expr::Kind::Reference:
      return Value::ofReference(e.area);
    case Expr::Kind::Call:
      return call(book, e);
  }
  return Value{};
}

Value Workbook::Impl::call(Workbook& book, const Expr& e) {
  // TEXT and VALUE, the sheet's own functions, answer here once they exist; until then the
  // add-in's functions are all there is.
  if (functions == nullptr || !functions->has(e.name)) return Value::ofError(ErrorValue::Name);
  std::vector<Argument> args(e.args.size());
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    const Expr& a = e.args[i];
    Argument& arg = args[i];
    if (a.kind == Expr::Kind::Omitted) continue;
    Value v = evaluate(book, a);
    if (v.kind == Value::Kind::Reference) {
      arg.kind = Argument::Kind::Reference;
      arg.area = v.area;
    } else {
      arg.kind = Argument::Kind::Literal;
      arg.value = std::move(v);
    }
  }
  return functions->call(e.name, args, book);
}

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::fromCsv(std::string_view text, const std::string& fileName) {
  auto records = readRecords(text, fileName);
  std::size_t width = 0;
  for (const auto& r : records) width = std::max(width, r.size());
  if (records.size() > INT32_MAX || width > INT32_MAX / 2 || records.size() * width > INT32_MAX) {
    throw InputError(fileName + ": the sheet is too large");
  }
  Workbook book;
  Impl& impl = *book.impl_;
  impl.fileName = fileName;
  impl.rows = static_cast<std::int32_t>(records.size());
  impl.columns = static_cast<std::int32_t>(width);
  impl.cells.resize(records.size() * width);
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (std::size_t c = 0; c < records[r].size(); ++c) {
      const std::string& field = records[r][c];
      Impl::Cell& cell = impl.cells[r * width + c];
      if (field.empty() || field[0] != '=') {
        cell.value = typedValue(field);
        continue;
      }
      try {
        cell.formula =
            std::make_unique<Expr>(FormulaParser(std::string_view(field).substr(1)).parse());
      } catch (const ParseError& e) {
        throw InputError(locate(fileName, r, c) + ": formula " + field +
                         " does not parse: " + e.message);
      }
      cell.state = Impl::State::Pending;
    }
  }
  return book;
}

Workbook Workbook::readCsvFile(const std::string& path) {
  // Read errors must not pass for the end of the file: a directory opens on Linux, then fails to
  // read, and streams would take that for an empty sheet.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  std::string content;
  if (file != nullptr) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) != 0) content.append(buffer, n);
  }
  if (file == nullptr || std::ferror(file.get()) != 0)
    throw InputError(path + ": cannot read the file");
  return fromCsv(content, path);
}

void Workbook::setFunctions(Functions* functions) {
  impl_->functions = functions;
}

std::int32_t Workbook::rows() const {
  return impl_->rows;
}
std::int32_t Workbook::columns() const {
  return impl_->columns;
}

const Value& Workbook::cellValue(std::int32_t row, std::int32_t column) {
  if (impl_->evaluating.empty()) impl_->evaluateDependenciesFirst(*this, row, column);
  const Value& v = impl_->cellValue(*this, row, column);
  impl_->throwIfCircular();
  return v;
}

bool Workbook::isCalculated(std::int32_t row, std::int32_t column) const {
  const Impl::Cell* c = const_cast<Impl&>(*impl_).find(row, column);
  return c == nullptr || c->state == Impl::State::Ready;
}

Value Workbook::evaluateText(std::string_view text) {
  if (!text.empty() && text[0] == '=') text.remove_prefix(1);
  Expr e;
  try {
    e = FormulaParser(text).parse();
  } catch (const ParseError&) {
    return Value::ofError(ErrorValue::Value);
  }
  Value v = impl_->evaluate(*this, e);
  impl_->throwIfCircular();
  return v;
}

std::string Workbook::toCsv() {
  std::string out;
  for (std::int32_t r = 0; r < impl_->rows; ++r) {
    for (std::int32_t c = 0; c < impl_->columns; ++c) {
      if (c > 0) out += ',';
      const Value& v = cellValue(r, c);
      switch (v.kind) {
        case Value::Kind::Number:
          out += formatNumber(v.number);
          break;
        case Value::Kind::Text:
          appendField(out, v.text);
          break;
        case Value::Kind::Boolean:
          out += v.boolean ? "TRUE" : "FALSE";
          break;
        case Value::Kind::Error:
          out += errorText(v.error);
          break;
        default:  // empty: a formula never leaves a cell empty, a typed cell may be
          break;
      }
    }
    out += '\n';
  }
  return out;
}

std::string formatNumber(double value) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc()) return "#NUM!";
  return std::string(buffer.data(), end);
}

}  // namespace host
