#include "host/formula.h"

#include <algorithm>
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

  // A1 or $A$1 at the current position; nothing (position unchanged) when there is none.
  std::optional<std::pair<std::int32_t, std::int32_t>> cell() {
    std::size_t p = pos_;
    if (p < text_.size() && text_[p] == '$') ++p;
    std::int64_t column = 0;
    std::size_t letters = 0;
    while (p < text_.size() && isLetter(text_[p]) && letters < 4) {
      column = column * 26 + (upperAscii(text_[p++]) - 'A' + 1);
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
    call.sheetFunction = static_cast<std::int16_t>(sheetFunctionIndex(name));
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

std::string columnName(std::int32_t column) {
  std::string name;
  for (std::int64_t c = std::int64_t{column} + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

}  // namespace

Expr parseFormula(std::string_view text) {
  return FormulaParser(text).parse();
}

std::string cellName(std::int32_t row, std::int32_t column) {
  return columnName(column) + std::to_string(std::int64_t{row} + 1);
}

}  // namespace host
