#include "host/formula.h"

#include <algorithm>
#include <charconv>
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

struct CellToken {
  std::int32_t row;
  std::int32_t column;
  bool rowAbsolute;
  bool columnAbsolute;
  std::size_t end;  // where the text after it starts
};

// A1 or $A$1 at text[pos]; nothing when there is none.
std::optional<CellToken> cellAt(std::string_view text, std::size_t pos) {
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
  if (p < text.size() && (isNameChar(text[p]) || text[p] == '$')) return std::nullopt;
  return CellToken{static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(column - 1),
                   rowAbsolute, columnAbsolute, p};
}

class FormulaParser {
 public:
  // `text` is the formula without its "=".
  FormulaParser(std::string_view text, std::int32_t row, std::int32_t column)
      : text_(text), row_(row), column_(column) {}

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

  // Lowest precedence first: comparisons, &, + -, * /, ^, %, unary minus and plus. Every level
  // of a chain counts towards the nesting, so no formula can nest the evaluator too deeply.
  Expr expression(int depth) { return binaryLevel(0, depth); }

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

  // The binary operators of one precedence level (0 the lowest) at the current position.
  std::optional<Expr::Op> binaryOperator(int level) {
    skipSpaces();
    const char c = peek();
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    auto take = [&](std::size_t length, Expr::Op op) {
      pos_ += length;
      return std::optional<Expr::Op>(op);
    };
    switch (level) {
      case 0:
        if (c == '=') return take(1, Expr::Op::Equal);
        if (c == '<' && next == '>') return take(2, Expr::Op::NotEqual);
        if (c == '<' && next == '=') return take(2, Expr::Op::LessEqual);
        if (c == '>' && next == '=') return take(2, Expr::Op::GreaterEqual);
        if (c == '<') return take(1, Expr::Op::Less);
        if (c == '>') return take(1, Expr::Op::Greater);
        break;
      case 1:
        if (c == '&') return take(1, Expr::Op::Concat);
        break;
      case 2:
        if (c == '+') return take(1, Expr::Op::Add);
        if (c == '-') return take(1, Expr::Op::Subtract);
        break;
      case 3:
        if (c == '*') return take(1, Expr::Op::Multiply);
        if (c == '/') return take(1, Expr::Op::Divide);
        break;
      default:
        if (c == '^') return take(1, Expr::Op::Power);
        break;
    }
    return std::nullopt;
  }

  // Each level groups from the left, ^ too, as in the spreadsheet: 2^3^2 is 64.
  Expr binaryLevel(int level, int depth) {
    constexpr int levels = 5;
    if (level == levels) return unary(depth);
    Expr left = binaryLevel(level + 1, depth);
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
    if (c == '$' || isLetter(c) || c == '_') return nameOrReference(depth);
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
        e.area.firstRow = first->rowAbsolute ? first->row : first->row - row_;
        e.area.firstColumn = first->columnAbsolute ? first->column : first->column - column_;
        e.area.lastRow = second->rowAbsolute ? second->row : second->row - row_;
        e.area.lastColumn = second->columnAbsolute ? second->column : second->column - column_;
        e.absolute = static_cast<std::uint8_t>(
            (first->rowAbsolute ? Expr::FirstRow : 0) | (first->columnAbsolute ? Expr::FirstColumn : 0) |
            (second->rowAbsolute ? Expr::LastRow : 0) | (second->columnAbsolute ? Expr::LastColumn : 0));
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
    call.sheetFunction = static_cast<std::int16_t>(sheetFunctionIndex(name));
    call.name = std::make_unique<const std::string>(std::move(name));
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
        call.args.shrink_to_fit();  // held for the workbook's life, once per distinct formula
        return call;
      }
      fail(atEnd() ? "expected ')'" : "expected ',' or ')'");
    }
  }

  std::string_view text_;
  std::int32_t row_;
  std::int32_t column_;
  std::size_t pos_ = 0;
};

std::string columnName(std::int32_t column) {
  std::string name;
  for (std::int64_t c = std::int64_t{column} + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

}  // namespace

Expr parseFormula(std::string_view text, std::int32_t row, std::int32_t column) {
  return FormulaParser(text, row, column).parse();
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
      take(found ? found->second : 1);
    } else if (c == '.' || isDigit(c)) {
      take(std::max<std::size_t>(numberLength(text.substr(i)), 1));
    } else if (c == '$' || isLetter(c) || c == '_') {
      if (const auto cell = cellAt(text, i)) {
        std::size_t next = cell->end;
        while (next < text.size() && text[next] == ' ') ++next;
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

Area Expr::areaAt(std::int32_t row, std::int32_t column) const {
  const std::int32_t r1 = (absolute & FirstRow) != 0 ? area.firstRow : area.firstRow + row;
  const std::int32_t r2 = (absolute & LastRow) != 0 ? area.lastRow : area.lastRow + row;
  const std::int32_t c1 = (absolute & FirstColumn) != 0 ? area.firstColumn : area.firstColumn + column;
  const std::int32_t c2 = (absolute & LastColumn) != 0 ? area.lastColumn : area.lastColumn + column;
  return Area{std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
}

std::string cellName(std::int32_t row, std::int32_t column) {
  return columnName(column) + std::to_string(std::int64_t{row} + 1);
}

}  // namespace host
