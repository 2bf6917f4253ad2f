/*
 * Turns formula text (without its "=") into an Expr tree and back, and builds a key that lets
 * formulas differing only by position be matched. FormulaParser reads by recursive descent, one
 * method per Level, and stores each relative part of a cell reference as an offset from the
 * formula's own cell. FormulaWriter adds a target cell's row and column back to those offsets, so
 * moveFormula is just a parse at one cell and a write at another. cellAt and sheetPrefixAt are
 * shared by the parser, the key builder and quoteSheetName, so all three split the text the same
 * way.
 */
#include "host/formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "host/sheet_functions.h"
#include "host/typed_entry.h"

namespace host {

namespace {

// The byte-string interface reaches columns A..IV and rows 1..65536; a name beyond is no cell.
constexpr std::int32_t maxColumns = 256;
constexpr std::int32_t maxRows = 65536;
// Deep enough for any sane sheet (calls, parentheses and operators in a chain all count), shallow
// enough that no stack runs out first.
constexpr int maxNesting = 256;

// Row and column are zero-based: cellAt subtracts one from what the text writes.
struct CellToken {
  std::int32_t row;
  std::int32_t column;
  bool rowAbsolute;
  bool columnAbsolute;
  std::size_t end;  // where the text after it starts
};

// A1 or $A$1 at text[pos]; nothing when there is none.
std::optional<CellToken> cellAt(std::string_view text, std::size_t pos) {
  // Columns are bijective base 26: IV gives 9*26+22 = 256, column 255; IW gives 257 and is
  // refused. At most four letters and eight digits are read, so the int64 sums cannot overflow.
  std::size_t p = pos;
  const bool columnAbsolute = p < text.size() && text[p] == '$';
  if (columnAbsolute) ++p;
  std::int64_t column = 0;
  std::size_t letters = 0;
  while (p < text.size() && isLetter(text[p]) && letters < 4) {
    column = column * 26 + (upperAscii(text[p++]) - 'A' + 1);
    ++letters;
  }
  if (letters == 0 || column > maxColumns) return std::nullopt;
  const bool rowAbsolute = p < text.size() && text[p] == '$';
  if (rowAbsolute) ++p;
  std::int64_t row = 0;
  std::size_t digits = 0;
  while (p < text.size() && isDigit(text[p]) && digits < 8) {
    row = row * 10 + (text[p++] - '0');
    ++digits;
  }
  if (digits == 0 || row < 1 || row > maxRows) return std::nullopt;
  // A cell name followed by more name characters or a '$' is a longer name, not a cell: AB12X is
  // no cell.
  if (p < text.size() && (isNameChar(text[p]) || text[p] == '$')) return std::nullopt;
  return CellToken{static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(column - 1),
                   rowAbsolute, columnAbsolute, p};
}

struct SheetPrefix {
  std::string name;
  std::size_t end;  // where the text after the '!' starts
};

// Where a bare sheet name and its '!' at text[pos] end (Shifts!), or 0 when there is none.
std::size_t bareSheetEnd(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size() && isNameChar(text[p])) ++p;
  // A found end is at least pos+2, so 0 cannot be mistaken for one.
  return p > pos && p < text.size() && text[p] == '!' ? p + 1 : 0;
}

// Sheet! or 'Sheet name'! at text[pos] (an apostrophe doubled inside the quotes); nothing when
// there is none.
std::optional<SheetPrefix> sheetPrefixAt(std::string_view text, std::size_t pos) {
  std::string name;
  std::size_t p = pos;
  // Inside quotes a doubled apostrophe stands for one: 'Bob''s'! gives the name Bob's.
  if (p < text.size() && text[p] == '\'') {
    for (++p;; ++p) {
      if (p >= text.size()) return std::nullopt;
      if (text[p] == '\'') {
        if (p + 1 < text.size() && text[p + 1] == '\'') {
          name += '\'';
          ++p;
          continue;
        }
        break;
      }
      name += text[p];
    }
    ++p;
    // Empty quotes ('') name no sheet.
    if (name.empty()) return std::nullopt;
  } else {
    const std::size_t end = bareSheetEnd(text, pos);
    if (end == 0) return std::nullopt;
    // The name excludes the '!', hence end - 1.
    return SheetPrefix{std::string(text.substr(pos, end - 1 - pos)), end};
  }
  if (p >= text.size() || text[p] != '!') return std::nullopt;
  return SheetPrefix{std::move(name), p + 1};
}

// How tightly each kind of expression binds, loosest first: the reader's levels, and where the
// writer needs parentheses.
enum Level : int { Comparison, Concatenation, Additive, Multiplicative, Power, Unary, Postfix, Primary };

class FormulaParser {
 public:
  // `text` is the formula without its "=".
  FormulaParser(std::string_view text, std::int32_t row, std::int32_t column,
                const SheetNames* sheets)
      : text_(text), row_(row), column_(column), sheets_(sheets) {}

  // The whole text must be read; anything left over after the outermost expression is an error.
  Expr parse() {
    Expr e = expression(0);
    skipSpaces();
    if (pos_ != text_.size()) fail("unexpected '" + std::string(1, text_[pos_]) + "'");
    return e;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    // pos_ counts from zero in the text without its "=", so adding 2 gives the one-based position
    // in the formula as typed: a fault at pos_ 0 is reported at character 2.
    throw ParseError{what + " at character " + std::to_string(pos_ + 2)};
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void skipSpaces() {
    while (!atEnd() && text_[pos_] == ' ') ++pos_;
  }

  // Lowest precedence first: comparisons, &, + -, * /, ^, %, unary minus and plus. Every level
  // of a chain counts towards the nesting, so no formula can nest the evaluator too deeply.
  Expr expression(int depth) { return binaryLevel(Comparison, depth); }

  void checkDepth(int depth) const {
    if (depth > maxNesting) fail("formula nested too deeply");
  }

  static Expr binary(Expr::Op op, Expr left, Expr right) {
    Expr e;
    e.kind = Expr::Kind::Operator;
    e.op = op;
    e.args.reserve(2);
    e.args.push_back(std::move(left));
    e.args.push_back(std::move(right));
    return e;
  }

  // The binary operators of one precedence level at the current position.
  std::optional<Expr::Op> binaryOperator(int level) {
    skipSpaces();
    const char c = peek();
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    auto take = [&](std::size_t length, Expr::Op op) {
      pos_ += length;
      return std::optional<Expr::Op>(op);
    };
    switch (level) {
      case Comparison:
        if (c == '=') return take(1, Expr::Op::Equal);
        if (c == '<' && next == '>') return take(2, Expr::Op::NotEqual);
        if (c == '<' && next == '=') return take(2, Expr::Op::LessEqual);
        if (c == '>' && next == '=') return take(2, Expr::Op::GreaterEqual);
        if (c == '<') return take(1, Expr::Op::Less);
        if (c == '>') return take(1, Expr::Op::Greater);
        break;
      case Concatenation:
        if (c == '&') return take(1, Expr::Op::Concat);
        break;
      case Additive:
        if (c == '+') return take(1, Expr::Op::Add);
        if (c == '-') return take(1, Expr::Op::Subtract);
        break;
      case Multiplicative:
        if (c == '*') return take(1, Expr::Op::Multiply);
        if (c == '/') return take(1, Expr::Op::Divide);
        break;
      // Only Power reaches the default, since binaryLevel asks for no level above it.
      default:
        if (c == '^') return take(1, Expr::Op::Power);
        break;
    }
    return std::nullopt;
  }

  // Each level groups from the left, ^ too, as in the spreadsheet: 2^3^2 is 64.
  Expr binaryLevel(int level, int depth) {
    // Above Power every operand is a unary expression, which is why -2^2 is (-2)^2.
    if (level > Power) return unary(depth);
    Expr left = binaryLevel(level + 1, depth);
    // Tracing 2^3^2: left is 2, '^' takes 3 to give (2^3), then '^' takes 2 to give 64. Each
    // operator in a chain raises depth, so 257 chained operators fail even without parentheses.
    while (auto op = binaryOperator(level)) {
      checkDepth(++depth);
      left = binary(*op, std::move(left), binaryLevel(level + 1, depth));
    }
    return left;
  }

  // Unary minus binds tighter than ^ (-2^2 is 4) and may stand before any operand (2*-A1).
  Expr unary(int depth) {
    skipSpaces();
    const char c = peek();
    if (c != '-' && c != '+') return percent(depth);
    ++pos_;
    checkDepth(depth + 1);
    Expr operand = unary(depth + 1);
    // A minus before a numeric literal is folded into the constant, so -5 stays a Constant;
    // levelOf then ranks it as Unary by its sign bit.
    if (c == '-' && operand.isNumber()) {
      operand.number = 0.0 - operand.number;  // -0 is 0 on a sheet
      return operand;
    }
    Expr e;
    e.kind = Expr::Kind::Operator;
    e.op = c == '-' ? Expr::Op::Negate : Expr::Op::Plus;
    e.args.push_back(std::move(operand));
    return e;
  }

  Expr percent(int depth) {
    Expr e = primary(depth);
    // Repeated '%' on a literal folds each time: 50%% becomes 0.005. On anything else each '%'
    // wraps one more Percent operator.
    for (skipSpaces(); peek() == '%'; skipSpaces()) {
      ++pos_;
      checkDepth(++depth);
      if (e.isNumber()) {
        e.number /= 100;
        continue;
      }
      Expr p;
      p.kind = Expr::Kind::Operator;
      p.op = Expr::Op::Percent;
      p.args.push_back(std::move(e));
      e = std::move(p);
    }
    return e;
  }

  // Parentheses pass depth + 1 down, so nesting by parentheses is bounded here.
  Expr primary(int depth) {
    checkDepth(depth);
    skipSpaces();
    if (atEnd()) fail("expected a value");
    char c = peek();
    if (c == '"') return constant(string());
    if (c == '#') return constant(error());
    if (c == '.' || isDigit(c)) return constant(number());
    if (c == '(') {
      ++pos_;
      Expr inner = expression(depth + 1);
      skipSpaces();
      if (peek() != ')') fail(atEnd() ? "expected ')'" : "expected ')' or an operator");
      ++pos_;
      return inner;
    }
    // A quote can only start a sheet prefix; nameOrReference fails when none follows.
    if (c == '$' || isLetter(c) || c == '_' || c == '\'') return nameOrReference(depth);
    fail("unexpected '" + std::string(1, c) + "'");
  }

  static Expr constant(Value v) {
    Expr e;
    e.kind = Expr::Kind::Constant;
    if (v.kind == Value::Kind::Number) {
      e.number = v.number;
    } else {
      e.other = std::make_unique<Value>(std::move(v));
    }
    return e;
  }

  // A doubled quote inside a string is one quote: "a""b" gives a"b.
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
    auto found = errorAtStart(text_.substr(pos_));
    if (!found) fail("unknown error value");
    // errorAtStart yields the error value and the number of characters it spans.
    pos_ += found->second;
    return Value::ofError(found->first);
  }

  Value number() {
    std::size_t length = numberLength(text_.substr(pos_));
    if (length == 0 || text_[pos_] == '+') fail("expected a number");
    auto n = readNumber(text_.substr(pos_, length));
    if (!n) fail("number out of range");
    pos_ += length;
    return Value::ofNumber(*n);
  }

  std::optional<CellToken> cell() {
    auto found = cellAt(text_, pos_);
    if (found) pos_ = found->end;
    return found;
  }

  // The sheet of that name, or -1.
  std::int32_t sheetIndex(std::string_view name) const {
    if (sheets_ == nullptr) return -1;
    for (std::size_t i = 0; i < sheets_->size(); ++i) {
      if (equalsIgnoringCase((*sheets_)[i], name)) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  Expr nameOrReference(int depth) {
    std::int32_t sheet = -1;
    const auto prefix = sheetPrefixAt(text_, pos_);
    if (prefix) {
      pos_ = prefix->end;
      sheet = sheetIndex(prefix->name);
    } else if (peek() == '\'') {
      fail("expected a sheet name and '!'");
    }
    std::size_t start = pos_;
    // A cell name followed by '(' is a function name, so the position is rewound to read it as
    // one.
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
          // Spaces after a lone cell are left for the caller, so pos_ goes back to just after the
          // cell.
          pos_ = afterFirst;
        }
        // A prefix naming no known sheet makes the whole reference #REF!, including when no sheet
        // list was given.
        if (prefix && sheet < 0) return constant(Value::ofError(ErrorValue::Ref));
        Expr e;
        e.kind = Expr::Kind::Reference;
        // Without a prefix the Sheet flag stays clear, so areaAt uses the caller's own sheet and
        // this 0 is not read.
        e.sheet = static_cast<std::int16_t>(prefix ? sheet : 0);
        // Example: B3 in a formula at A1 (row 0, column 0) stores offsets 2 and 1; written at C5
        // (row 4, column 2) it becomes row 6 and column 3, which is D7.
        e.area.firstRow = first->rowAbsolute ? first->row : first->row - row_;
        e.area.firstColumn = first->columnAbsolute ? first->column : first->column - column_;
        e.area.lastRow = second->rowAbsolute ? second->row : second->row - row_;
        e.area.lastColumn = second->columnAbsolute ? second->column : second->column - column_;
        e.absolute = static_cast<std::uint8_t>(
            (first->rowAbsolute ? Expr::FirstRow : 0) | (first->columnAbsolute ? Expr::FirstColumn : 0) |
            (second->rowAbsolute ? Expr::LastRow : 0) | (second->columnAbsolute ? Expr::LastColumn : 0) |
            (prefix ? Expr::Sheet : 0) | (second->end == first->end ? Expr::Single : 0));
        return e;
      }
      pos_ = start;
    }
    // After a sheet prefix only a cell may follow; names and calls are not allowed there.
    if (prefix) fail("expected a cell after '!'");
    if (peek() == '$') fail("expected a cell");
    while (!atEnd() && isNameChar(text_[pos_])) ++pos_;
    std::string name(text_.substr(start, pos_ - start));
    skipSpaces();
    if (peek() != '(') {
      // TRUE and FALSE are constants only when not called; TRUE() is read as a call.
      if (equalsIgnoringCase(name, "TRUE")) return constant(Value::ofBoolean(true));
      if (equalsIgnoringCase(name, "FALSE")) return constant(Value::ofBoolean(false));
      // A name the sheet does not define, as the spreadsheet shows it.
      return constant(Value::ofError(ErrorValue::Name));
    }
    ++pos_;
    Expr call;
    call.kind = Expr::Kind::Call;
    call.sheetFunction = static_cast<std::int16_t>(sheetFunctionIndex(name));
    call.name = std::make_unique<const Expr::CallName>(Expr::CallName{std::move(name)});
    skipSpaces();
    if (peek() == ')') {
      ++pos_;
      return call;
    }
    // Arguments are separated by ',' only. An empty argument, as in IF(A1,,2) or f(1,), gets a
    // default Expr so the later ones keep their positions.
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
        call.args.shrink_to_fit();  // held for the workbook's life, once per distinct formula
        return call;
      }
      fail(atEnd() ? "expected ')'" : "expected ',' or ')'");
    }
  }

  std::string_view text_;
  std::int32_t row_;
  std::int32_t column_;
  const SheetNames* sheets_;
  std::size_t pos_ = 0;
};

// Bijective base 26 from the zero-based column: 27 gives c = 28, so 'B', then c = 1, so 'A': AB.
// The int64 keeps column + 1 from overflowing; a negative column gives an empty name.
std::string columnName(std::int32_t column) {
  std::string name;
  for (std::int64_t c = std::int64_t{column} + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

}  // namespace

// Throws ParseError when the text is not a formula.
Expr parseFormula(std::string_view text, std::int32_t row, std::int32_t column,
                  const SheetNames* sheets) {
  return FormulaParser(text, row, column, sheets).parse();
}

// The text as the reader splits it, each cell reference (and only those) written relative to
// (row, column): strings, error literals, numbers and names are taken whole, so a name or number
// that holds a cell's letters and digits is never mistaken for one.
bool appendFormulaKey(std::string_view text, std::int32_t row, std::int32_t column,
                      std::string& key) {
  std::size_t i = 0;
  auto take = [&](std::size_t length) {
    key.append(text.substr(i, length));
    i += length;
  };
  auto appendInt = [&](std::int32_t v) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    key.append(buffer, end);
  };
  while (i < text.size()) {
    const char c = text[i];
    // A doubled quote stays inside the string; an unclosed string takes the rest of the text.
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] != '"') {
          ++j;
        } else if (j + 1 < text.size() && text[j + 1] == '"') {
          j += 2;
        } else {
          ++j;
          break;
        }
      }
      take(j - i);
    } else if (c == '#') {
      const auto found = errorAtStart(text.substr(i));
      // An unknown '#' takes one character, so the scan always moves on.
      take(found ? found->second : 1);
    } else if (c == '.' || isDigit(c)) {
      // At least one character is taken even where numberLength finds no number, such as a lone
      // point.
      take(std::max<std::size_t>(numberLength(text.substr(i)), 1));
    } else if (c == '\'') {
      // A quoted sheet name, as written: the reference after it is keyed like any other.
      const auto prefix = sheetPrefixAt(text, i);
      take(prefix ? prefix->end - i : 1);
    } else if (const std::size_t sheetEnd = isLetter(c) || c == '_' ? bareSheetEnd(text, i) : 0;
               sheetEnd != 0) {
      take(sheetEnd - i);  // a bare sheet name and its '!', as written
    } else if (c == '$' || isLetter(c) || c == '_') {
      if (const auto cell = cellAt(text, i)) {
        std::size_t next = cell->end;
        while (next < text.size() && text[next] == ' ') ++next;
        // A cell name followed by '(' is kept as a function name, matching the parser.
        if (next == text.size() || text[next] != '(') {
          // Marked by a byte no formula holds outside a string; no quote, so strings stay apart.
          key += '\x01';
          key += static_cast<char>('0' + (cell->rowAbsolute ? 1 : 0) + (cell->columnAbsolute ? 2 : 0));
          appendInt(cell->rowAbsolute ? cell->row : cell->row - row);
          key += ',';
          appendInt(cell->columnAbsolute ? cell->column : cell->column - column);
          key += ';';
          i = cell->end;
          continue;
        }
      }
      // A name is taken whole, so the cell letters inside it are never keyed.
      std::size_t j = i + 1;
      while (j < text.size() && isNameChar(text[j])) ++j;
      take(j - i);
    } else if (c == '\x01') {
      return false;
    } else {
      take(1);
    }
  }
  return true;
}

// Resolves the stored offsets at (row, column) and sorts the corners: B5:A1 gives rows 0..4 and
// columns 0..1. The Expr's own sheet is used only when a prefix was written.
Area Expr::areaAt(std::int32_t ownSheet, std::int32_t row, std::int32_t column) const {
  const std::int32_t r1 = (absolute & FirstRow) != 0 ? area.firstRow : area.firstRow + row;
  const std::int32_t r2 = (absolute & LastRow) != 0 ? area.lastRow : area.lastRow + row;
  const std::int32_t c1 = (absolute & FirstColumn) != 0 ? area.firstColumn : area.firstColumn + column;
  const std::int32_t c2 = (absolute & LastColumn) != 0 ? area.lastColumn : area.lastColumn + column;
  return Area{std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2),
              (absolute & Sheet) != 0 ? std::int32_t{sheet} : ownSheet};
}

std::string cellName(std::int32_t row, std::int32_t column) {
  return columnName(column) + std::to_string(std::int64_t{row} + 1);
}

}  // namespace host

namespace host {

// Example: Q1 is a cell's name, so it is written as 'Q1'.
std::string quoteSheetName(std::string_view name) {
  // Bare only where the reader cannot take it for anything else: name characters, not starting
  // with a digit or point, and not a cell's name (AB1) or the start of one.
  bool bare = !name.empty() && !isDigit(name[0]) && name[0] != '.';
  for (char c : name) bare = bare && isNameChar(c);
  if (bare && cellAt(name, 0)) bare = false;
  if (bare && (equalsIgnoringCase(name, "TRUE") || equalsIgnoringCase(name, "FALSE"))) bare = false;
  if (bare) return std::string(name);
  std::string quoted = "'";
  for (char c : name) {
    // Apostrophes are doubled, as sheetPrefixAt reads them back.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

namespace {


// Anything but an operator or a negative constant is Primary and never gets parentheses.
Level levelOf(const Expr& e) {
  if (e.kind == Expr::Kind::Constant && e.isNumber() && std::signbit(e.number)) return Unary;
  if (e.kind != Expr::Kind::Operator) return Primary;
  switch (e.op) {
    case Expr::Op::Equal:
    case Expr::Op::NotEqual:
    case Expr::Op::Less:
    case Expr::Op::LessEqual:
    case Expr::Op::Greater:
    case Expr::Op::GreaterEqual:
      return Comparison;
    case Expr::Op::Concat:
      return Concatenation;
    case Expr::Op::Add:
    case Expr::Op::Subtract:
      return Additive;
    case Expr::Op::Multiply:
    case Expr::Op::Divide:
      return Multiplicative;
    case Expr::Op::Power:
      return Power;
    case Expr::Op::Negate:
    case Expr::Op::Plus:
      return Unary;
    case Expr::Op::Percent:
      return Postfix;
  }
  return Primary;
}

// The table is indexed by the enumerator's value, so its order has to follow that of Expr::Op.
std::string_view operatorText(Expr::Op op) {
  static constexpr std::string_view texts[] = {"+", "-", "*", "/", "^", "&", "=", "<>",
                                               "<", "<=", ">", ">=", "-", "+", "%"};
  return texts[static_cast<std::size_t>(op)];
}

class FormulaWriter {
 public:
  FormulaWriter(const SheetNames& sheets, std::int32_t row, std::int32_t column)
      : sheets_(sheets), row_(row), column_(column) {}

  // `e` where an expression binding at least as tightly as `needed` may stand.
  void write(const Expr& e, Level needed) {
    // Example: (1+2)*3 writes the left operand at Multiplicative; Add ranks lower and gets its
    // parentheses back. 1-(2-3) keeps them too because the right side needs Multiplicative, while
    // (1-2)-3 is written 1-2-3.
    const bool parenthesize = levelOf(e) < needed;
    if (parenthesize) out += '(';
    switch (e.kind) {
      case Expr::Kind::Omitted:
        break;
      case Expr::Kind::Constant:
        constant(e.constant());
        break;
      case Expr::Kind::Reference:
        reference(e);
        break;
      case Expr::Kind::Call:
        out += e.name->text;
        out += '(';
        for (std::size_t i = 0; i < e.args.size(); ++i) {
          if (i > 0) out += ',';
          // Arguments are asked for at the loosest level, so none is ever parenthesised.
          write(e.args[i], Comparison);
        }
        out += ')';
        break;
      case Expr::Kind::Operator:
        if (e.op == Expr::Op::Negate || e.op == Expr::Op::Plus) {
          out += operatorText(e.op);
          // The operand must bind at least as tightly as a unary operator: -(1+2) keeps its
          // parentheses.
          write(e.args[0], Unary);
        } else if (e.op == Expr::Op::Percent) {
          write(e.args[0], Postfix);
          out += '%';
        } else {
          // Each level groups from the left: the right operand must bind more tightly.
          const Level level = levelOf(e);
          write(e.args[0], level);
          out += operatorText(e.op);
          write(e.args[1], static_cast<Level>(level + 1));
        }
        break;
    }
    if (parenthesize) out += ')';
  }

  std::string out;

 private:
  // Only text that appendScalarText did not write is quoted here, with each quote doubled.
  void constant(const Value& v) {
    if (appendScalarText(out, v) || v.kind != Value::Kind::Text) return;
    out += '"';
    for (char c : v.text) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }

  void reference(const Expr& e) {
    // Offsets are resolved against the target cell, not the cell the formula was read at.
    const Area a{(e.absolute & Expr::FirstRow) != 0 ? e.area.firstRow : e.area.firstRow + row_,
                 (e.absolute & Expr::LastRow) != 0 ? e.area.lastRow : e.area.lastRow + row_,
                 (e.absolute & Expr::FirstColumn) != 0 ? e.area.firstColumn
                                                       : e.area.firstColumn + column_,
                 (e.absolute & Expr::LastColumn) != 0 ? e.area.lastColumn
                                                      : e.area.lastColumn + column_,
                 e.sheet};
    auto within = [](std::int32_t v, std::int32_t limit) { return v >= 0 && v < limit; };
    const bool onSheet = within(a.firstRow, maxRows) && within(a.lastRow, maxRows) &&
                         within(a.firstColumn, maxColumns) && within(a.lastColumn, maxColumns);
    const bool namedSheet = (e.absolute & Expr::Sheet) != 0;
    // Example: =A1 read at A2 stores row offset -1; written at A1 it resolves to row -1 and
    // becomes #REF!. The same happens when the sheet index is beyond the list.
    if (!onSheet || (namedSheet && static_cast<std::size_t>(a.sheet) >= sheets_.size())) {
      out += "#REF!";
      return;
    }
    // The sheet's current name is quoted afresh, so renamed sheets are written under their new
    // names.
    if (namedSheet) out += quoteSheetName(sheets_[static_cast<std::size_t>(a.sheet)]) + "!";
    corner(a.firstRow, a.firstColumn, e.absolute & Expr::FirstRow, e.absolute & Expr::FirstColumn);
    if ((e.absolute & Expr::Single) != 0) return;
    out += ':';
    corner(a.lastRow, a.lastColumn, e.absolute & Expr::LastRow, e.absolute & Expr::LastColumn);
  }

  void corner(std::int32_t row, std::int32_t column, bool rowAbsolute, bool columnAbsolute) {
    if (columnAbsolute) out += '$';
    out += columnName(column);
    if (rowAbsolute) out += '$';
    out += std::to_string(std::int64_t{row} + 1);
  }

  const SheetNames& sheets_;
  std::int32_t row_;
  std::int32_t column_;
};

}  // namespace

// Writing starts at the loosest level, so the formula as a whole is never parenthesised.
std::string formulaText(const Expr& e, const SheetNames& sheets, std::int32_t row,
                        std::int32_t column) {
  FormulaWriter writer(sheets, row, column);
  writer.write(e, Comparison);
  return std::move(writer.out);
}

// Throws ParseError as parseFormula does; a reference moved off the sheet comes back as #REF!.
std::string moveFormula(std::string_view text, const SheetNames& sheetNames,
                        std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                        std::int32_t toColumn) {
  const Expr e = parseFormula(text, fromRow, fromColumn, &sheetNames);
  return formulaText(e, sheetNames, toRow, toColumn);
}

}  // namespace host
