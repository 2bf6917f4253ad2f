#include "host/formula/formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "host/core/limits.h"
#include "host/core/typed_entry.h"

namespace host {

namespace {

// A name beyond the sheet's reach is no cell.
constexpr std::int32_t maxColumns = limits::sheetColumns;
constexpr std::int32_t maxRows = limits::sheetRows;
// Deep enough for any sane sheet (calls, parentheses and operators in a chain all count), shallow
// enough that no stack runs out first.
constexpr int maxNesting = 256;

// What may stand between the pieces of a formula: a formula may be broken over lines.
bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

struct CellToken {
  std::int32_t row;
  std::int32_t column;
  bool rowAbsolute;
  bool columnAbsolute;
  std::size_t end;  // where the text after it starts
};

// The column the letters at text[p] name, one-based, moving p past them; 0 when there are none or
// they name a column beyond the sheet.
std::int64_t columnLetters(std::string_view text, std::size_t& p) {
  std::int64_t column = 0;
  std::size_t letters = 0;
  while (p < text.size() && isLetter(text[p]) && letters < 4) {
    column = column * 26 + (upperAscii(text[p++]) - 'A' + 1);
    ++letters;
  }
  return letters == 0 || column > maxColumns ? 0 : column;
}

// The row the digits at text[p] name, one-based, moving p past them; 0 when there are none or
// they name a row beyond the sheet.
std::int64_t rowDigits(std::string_view text, std::size_t& p) {
  std::int64_t row = 0;
  std::size_t digits = 0;
  while (p < text.size() && isDigit(text[p]) && digits < 8) {
    row = row * 10 + (text[p++] - '0');
    ++digits;
  }
  return digits == 0 || row < 1 || row > maxRows ? 0 : row;
}

// A1 or $A$1 at text[pos]; nothing when there is none.
std::optional<CellToken> cellAt(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  const bool columnAbsolute = p < text.size() && text[p] == '$';
  if (columnAbsolute) ++p;
  const std::int64_t column = columnLetters(text, p);
  if (column == 0) return std::nullopt;
  const bool rowAbsolute = p < text.size() && text[p] == '$';
  if (rowAbsolute) ++p;
  const std::int64_t row = rowDigits(text, p);
  if (row == 0) return std::nullopt;
  if (p < text.size() && (isNameChar(text[p]) || text[p] == '$')) return std::nullopt;
  return CellToken{static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(column - 1),
                   rowAbsolute, columnAbsolute, p};
}

struct LineToken {
  std::int32_t index;  // a column's or a row's, zero-based
  bool absolute;
  std::size_t end;
};

// One side of a whole-column range ($B of $B:$D) at text[pos]; nothing when there is none.
std::optional<LineToken> columnAt(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  const bool absolute = p < text.size() && text[p] == '$';
  if (absolute) ++p;
  const std::int64_t column = columnLetters(text, p);
  if (column == 0) return std::nullopt;
  if (p < text.size() && (isNameChar(text[p]) || text[p] == '$')) return std::nullopt;
  return LineToken{static_cast<std::int32_t>(column - 1), absolute, p};
}

// One side of a whole-row range (3 of 3:3) at text[pos]; nothing when there is none.
std::optional<LineToken> rowAt(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  const bool absolute = p < text.size() && text[p] == '$';
  if (absolute) ++p;
  const std::int64_t row = rowDigits(text, p);
  if (row == 0) return std::nullopt;
  if (p < text.size() && (isNameChar(text[p]) || text[p] == '$')) return std::nullopt;
  return LineToken{static_cast<std::int32_t>(row - 1), absolute, p};
}

// A whole-column or whole-row range's first side at text[pos]: one that a ':' and a second side
// of the same kind follow.
template <class Side>
std::optional<LineToken> firstSideAt(std::string_view text, std::size_t pos, const Side& side) {
  const auto first = side(text, pos);
  if (!first || first->end >= text.size() || text[first->end] != ':') return std::nullopt;
  if (!side(text, first->end + 1)) return std::nullopt;
  return first;
}

struct SheetPrefix {
  std::string name;
  std::size_t end;  // where the text after the '!' starts
};

// Where a bare sheet name and its '!' at text[pos] end (Shifts!), or 0 when there is none.
std::size_t bareSheetEnd(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size() && isNameChar(text[p])) ++p;
  return p > pos && p < text.size() && text[p] == '!' ? p + 1 : 0;
}

// Where bare sheet names and their '!' at text[pos] end, one (Shifts!) or the first and last of
// a 3-D reference's (Jan:Mar!), or 0 when there are none.
std::size_t bareSheetsEnd(std::string_view text, std::size_t pos) {
  if (const std::size_t end = bareSheetEnd(text, pos); end > 0) return end;
  std::size_t p = pos;
  while (p < text.size() && isNameChar(text[p])) ++p;
  return p > pos && p < text.size() && text[p] == ':' ? bareSheetEnd(text, p + 1) : 0;
}

// Sheet!, Jan:Mar! or 'Sheet name'! at text[pos] (an apostrophe doubled inside the quotes); nothing when
// there is none.
std::optional<SheetPrefix> sheetPrefixAt(std::string_view text, std::size_t pos) {
  std::string name;
  std::size_t p = pos;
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
    if (name.empty()) return std::nullopt;
  } else {
    const std::size_t end = bareSheetsEnd(text, pos);
    if (end == 0) return std::nullopt;
    return SheetPrefix{std::string(text.substr(pos, end - 1 - pos)), end};
  }
  if (p >= text.size() || text[p] != '!') return std::nullopt;
  return SheetPrefix{std::move(name), p + 1};
}

// Where a structured reference's brackets opened at text[pos] close ([Hours], [[#Data],[A]:[B]],
// a "'" escaping the character after it), one past the last; 0 when they do not.
std::size_t structuredEnd(std::string_view text, std::size_t pos) {
  int depth = 0;
  for (std::size_t p = pos; p < text.size(); ++p) {
    if (text[p] == '\'') {
      ++p;
    } else if (text[p] == '[') {
      if (++depth > 2) return 0;  // an item within the brackets is the deepest
    } else if (text[p] == ']' && --depth == 0) {
      return p + 1;
    }
  }
  return 0;
}

using Token = FormulaToken;

bool isSymbol(const Token& t, char a, char b = '\0') {
  return t.kind == Token::Kind::Symbol && t.symbol[0] == a && t.symbol[1] == b;
}

// The tokens of `text`, ending with End. Context matters in two places only: after ':' a cell's
// name is read as a cell whatever follows it, and a cell's name before '(' is a function's.
void lex(std::string_view text, std::vector<Token>& tokens) {
  tokens.clear();
  std::size_t i = 0;
  bool space = false;
  auto add = [&](Token::Kind kind, std::size_t end) -> Token& {
    Token& t = tokens.emplace_back();
    t.kind = kind;
    t.spaceBefore = space;
    t.start = static_cast<std::uint32_t>(i);
    t.end = static_cast<std::uint32_t>(end);
    space = false;
    i = end;
    return t;
  };
  auto invalid = [&](const char* message, std::size_t errorAt, std::size_t end) {
    Token& t = add(Token::Kind::Invalid, end);
    t.message = message;
    t.errorAt = static_cast<std::uint32_t>(errorAt);
  };
  auto line = [&](Token::Kind kind, const LineToken& l) {
    Token& t = add(kind, l.end);
    (kind == Token::Kind::Column ? t.column : t.row) = l.index;
    (kind == Token::Kind::Column ? t.columnAbsolute : t.rowAbsolute) = l.absolute;
  };
  auto cell = [&](const CellToken& c) {
    Token& t = add(Token::Kind::Cell, c.end);
    t.row = c.row;
    t.column = c.column;
    t.rowAbsolute = c.rowAbsolute;
    t.columnAbsolute = c.columnAbsolute;
  };
  while (i < text.size()) {
    const char c = text[i];
    const bool afterColon = !tokens.empty() && isSymbol(tokens.back(), ':');
    // The side before ':' decides what the side after it is.
    const Token::Kind sideBefore =
        afterColon && tokens.size() >= 2 ? tokens[tokens.size() - 2].kind : Token::Kind::End;
    if (isBlank(c)) {
      ++i;
      space = true;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= text.size()) {
          invalid("a string is not closed", text.size(), text.size());
          break;
        }
        if (text[j] != '"') continue;
        if (j + 1 < text.size() && text[j + 1] == '"') {
          ++j;
          continue;
        }
        add(Token::Kind::Text, j + 1);
        break;
      }
    } else if (c == '#') {
      if (const auto literal = errorAtStart(text.substr(i))) {
        add(Token::Kind::Error, i + literal->second).error = literal->first;
      } else {
        invalid("unknown error value", i, i + 1);
      }
    } else if (sideBefore == Token::Kind::Column && columnAt(text, i)) {
      line(Token::Kind::Column, *columnAt(text, i));
    } else if (sideBefore == Token::Kind::Row && rowAt(text, i)) {
      line(Token::Kind::Row, *rowAt(text, i));
    } else if (const auto rows = (isDigit(c) || c == '$') ? firstSideAt(text, i, rowAt)
                                                          : std::nullopt) {
      line(Token::Kind::Row, *rows);
    } else if (const auto columns = (isLetter(c) || c == '$') ? firstSideAt(text, i, columnAt)
                                                               : std::nullopt) {
      line(Token::Kind::Column, *columns);
    } else if (c == '.' || isDigit(c)) {
      const std::size_t length = numberLength(text.substr(i));
      const auto n = length == 0 ? std::nullopt : readNumber(text.substr(i, length));
      if (length == 0) {
        invalid("expected a number", i, i + 1);
      } else if (!n) {
        invalid("number out of range", i, i + length);
      } else {
        add(Token::Kind::Number, i + length).number = *n;
      }
    } else if (const auto corner = afterColon ? cellAt(text, i) : std::nullopt) {
      cell(*corner);
    } else if (c == '[') {
      // Another workbook's sheet ([1]Sheet1!) or name ([1]!Rate), by its number in the file; else
      // a structured reference to the table the formula stands in ([@Hours], [[#This Row],[A]]).
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      std::size_t end = next == '@' || next == '#' || next == '[' ? std::string_view::npos
                                                                   : text.find(']', i);
      if (end != std::string_view::npos) end = end + 1 + (text.substr(end + 1, 1) == "!" ? 1 : 0);
      if (end != std::string_view::npos && text[end - 1] != '!') end = bareSheetEnd(text, end);
      if (end != std::string_view::npos && end != 0) {
        add(Token::Kind::Sheet, end).external = true;
      } else if (const std::size_t structured = structuredEnd(text, i); structured > 0) {
        add(Token::Kind::Structured, structured);
      } else {
        invalid(nullptr, i, i + 1);
      }
    } else if (c == '\'') {
      if (const auto prefix = sheetPrefixAt(text, i)) {
        // A sheet's name holds no '[': this is another workbook's ('C:\dir\[Book.xlsx]Log'!).
        add(Token::Kind::Sheet, prefix->end).external =
            prefix->name.find('[') != std::string::npos;
      } else {
        invalid("expected a sheet name and '!'", i, i + 1);
      }
    } else if (c == '$' || isLetter(c) || c == '_') {
      // Each name is scanned once: a sheet's before '!', a cell's when it can be one (at most
      // three letters, then a digit or '$'), else a function's or an undefined name.
      std::size_t end = i + 1;
      while (end < text.size() && isNameChar(text[end])) ++end;
      std::size_t letters = i;
      while (letters < end && isLetter(text[letters])) ++letters;
      const bool maybeCell =
          c == '$' || (letters - i <= 3 && letters < text.size() &&
                       (isDigit(text[letters]) || text[letters] == '$'));
      const auto found = maybeCell ? cellAt(text, i) : std::nullopt;
      std::size_t next = found ? found->end : i;
      while (next < text.size() && isBlank(text[next])) ++next;
      // Jan:Mar! names the sheets from Jan to Mar.
      const std::size_t sheetsEnd = c != '$' ? bareSheetsEnd(text, i) : 0;
      if (sheetsEnd > 0) {
        add(Token::Kind::Sheet, sheetsEnd);
      } else if (!found && c != '$' && end < text.size() && text[end] == '[') {
        // A table's name and what of it a structured reference names (Table1[Hours]).
        if (const std::size_t structured = structuredEnd(text, end); structured > 0) {
          add(Token::Kind::Structured, structured);
        } else {
          invalid("a structured reference's brackets are not closed", end, end + 1);
        }
      } else if (found && (next == text.size() || text[next] != '(')) {
        cell(*found);
      } else if (c == '$') {
        invalid("expected a cell", i, i + 1);
      } else {
        add(Token::Kind::Name, end);  // a function's name, even one that reads as a cell (A1 before '(')
      }
    } else {
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      const bool pair = (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=');
      switch (c) {
        case '(': case ')': case '{': case '}': case ',': case ';': case ':': case '+': case '-':
        case '*': case '/': case '^': case '&': case '%': case '=': case '<': case '>': {
          Token& t = add(Token::Kind::Symbol, i + (pair ? 2 : 1));
          t.symbol[0] = c;
          t.symbol[1] = pair ? next : '\0';
          break;
        }
        default:
          invalid(nullptr, i, i + 1);
          break;
      }
    }
  }
  add(Token::Kind::End, text.size()).spaceBefore = space;
}

// How tightly each kind of expression binds, loosest first: the reader's levels, and where the
// writer needs parentheses.
enum Level : int {
  Comparison, Concatenation, Additive, Multiplicative, Power, Unary, Postfix, Intersection, Primary
};

class FormulaParser {
 public:
  // `text` is the formula without its "=", `tokens` its tokens.
  FormulaParser(std::string_view text, const std::vector<Token>& tokens, const SheetNames* sheets)
      : text_(text), tokens_(tokens), sheets_(sheets) {}

  Expr parse() {
    Expr e = expression(0);
    if (peek().kind != Token::Kind::End) unexpected(peek());
    return e;
  }

 private:
  [[noreturn]] void fail(const std::string& what, std::size_t at) const {
    throw ParseError{what + " at character " + std::to_string(at + 2)};
  }
  [[noreturn]] void unexpected(const Token& t) const {
    fail("unexpected '" + std::string(1, text_[t.start]) + "'", t.start);
  }

  const Token& peek() const { return tokens_[pos_]; }
  const Token& take() {
    const Token& t = tokens_[pos_];
    if (t.kind != Token::Kind::End) ++pos_;
    lastEnd_ = t.end;
    return t;
  }

  // Lowest precedence first: comparisons, &, + -, * /, ^, %, unary minus and plus. Every level
  // of a chain counts towards the nesting, so no formula can nest the evaluator too deeply.
  Expr expression(int depth) { return binaryLevel(Comparison, depth); }

  void checkDepth(int depth, std::size_t at) const {
    if (depth > maxNesting) fail("formula nested too deeply", at);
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
    const Token& t = peek();
    if (t.kind != Token::Kind::Symbol) return std::nullopt;
    static constexpr struct {
      int level;
      char symbol[2];
      Expr::Op op;
    } operators[] = {{Comparison, {'=', 0}, Expr::Op::Equal},
                     {Comparison, {'<', '>'}, Expr::Op::NotEqual},
                     {Comparison, {'<', '='}, Expr::Op::LessEqual},
                     {Comparison, {'>', '='}, Expr::Op::GreaterEqual},
                     {Comparison, {'<', 0}, Expr::Op::Less},
                     {Comparison, {'>', 0}, Expr::Op::Greater},
                     {Concatenation, {'&', 0}, Expr::Op::Concat},
                     {Additive, {'+', 0}, Expr::Op::Add},
                     {Additive, {'-', 0}, Expr::Op::Subtract},
                     {Multiplicative, {'*', 0}, Expr::Op::Multiply},
                     {Multiplicative, {'/', 0}, Expr::Op::Divide},
                     {Power, {'^', 0}, Expr::Op::Power}};
    for (const auto& o : operators) {
      if (o.level == level && t.symbol[0] == o.symbol[0] && t.symbol[1] == o.symbol[1]) {
        take();
        return o.op;
      }
    }
    return std::nullopt;
  }

  // Each level groups from the left, ^ too, as in the spreadsheet: 2^3^2 is 64.
  Expr binaryLevel(int level, int depth) {
    if (level > Power) return unary(depth);
    Expr left = binaryLevel(level + 1, depth);
    while (auto op = binaryOperator(level)) {
      checkDepth(++depth, lastEnd_);
      left = binary(*op, std::move(left), binaryLevel(level + 1, depth));
    }
    return left;
  }

  // Unary minus binds tighter than ^ (-2^2 is 4) and may stand before any operand (2*-A1).
  Expr unary(int depth) {
    const bool minus = isSymbol(peek(), '-');
    if (!minus && !isSymbol(peek(), '+')) return percent(depth);
    take();
    checkDepth(depth + 1, lastEnd_);
    Expr operand = unary(depth + 1);
    if (minus && operand.isNumber()) {
      operand.number = 0.0 - operand.number;  // -0 is 0 on a sheet
      return operand;
    }
    Expr e;
    e.kind = Expr::Kind::Operator;
    e.op = minus ? Expr::Op::Negate : Expr::Op::Plus;
    e.args.push_back(std::move(operand));
    return e;
  }

  Expr percent(int depth) {
    Expr e = intersection(depth);
    while (isSymbol(peek(), '%')) {
      take();
      checkDepth(++depth, lastEnd_);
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

  static bool startsReference(const Token& t) {
    switch (t.kind) {
      case Token::Kind::Cell:
      case Token::Kind::Column:
      case Token::Kind::Row:
      case Token::Kind::Sheet:
      case Token::Kind::Name:
      case Token::Kind::Structured:
      case Token::Kind::Error:  // a reference since deleted
        return true;
      default:
        return false;
    }
  }

  // Two references with blanks alone between them (A1:C3 B2:D4) meet: the tightest binding.
  Expr intersection(int depth) {
    Expr e = primary(depth);
    while (peek().spaceBefore && startsReference(peek())) {
      checkDepth(++depth, peek().start);
      e = binary(Expr::Op::Intersect, std::move(e), primary(depth));
    }
    return e;
  }

  // {1,2;"a",TRUE}: constants, ',' between columns and ';' between rows of equal length.
  Expr arrayConstant() {
    take();
    std::vector<Value> elements;
    std::int32_t rows = 0;
    std::int32_t columns = -1;
    std::int32_t inRow = 0;
    for (;;) {
      elements.push_back(arrayElement());
      ++inRow;
      if (isSymbol(peek(), ',')) {
        take();
        continue;
      }
      if (columns >= 0 && inRow != columns) fail("an array's rows differ in length", peek().start);
      columns = inRow;
      inRow = 0;
      ++rows;
      if (isSymbol(peek(), ';')) {
        take();
        continue;
      }
      if (!isSymbol(peek(), '}')) fail("expected ',', ';' or '}'", peek().start);
      take();
      return constant(Value::ofArray(rows, columns, std::move(elements)));
    }
  }

  Value arrayElement() {
    const bool minus = isSymbol(peek(), '-');
    const bool sign = minus || isSymbol(peek(), '+');
    if (sign) take();
    const Token& t = take();
    if (t.kind == Token::Kind::Number) return Value::ofNumber(minus ? 0.0 - t.number : t.number);
    if (!sign && t.kind == Token::Kind::Text) return Value::ofText(unquote(t));
    if (!sign && t.kind == Token::Kind::Error) return Value::ofError(t.error);
    if (!sign && t.kind == Token::Kind::Name) {
      const std::string_view name = text_.substr(t.start, t.end - t.start);
      if (equalsIgnoringCase(name, "TRUE")) return Value::ofBoolean(true);
      if (equalsIgnoringCase(name, "FALSE")) return Value::ofBoolean(false);
    }
    fail("expected a constant in an array", t.start);
  }

  Expr primary(int depth) {
    const Token& t = peek();
    checkDepth(depth, t.start);
    switch (t.kind) {
      case Token::Kind::End:
        fail("expected a value", t.start);
      case Token::Kind::Text:
        take();
        return constant(Value::ofText(unquote(t)));
      case Token::Kind::Error:
        take();
        return constant(Value::ofError(t.error));
      case Token::Kind::Number: {
        take();
        Expr e;
        e.kind = Expr::Kind::Constant;
        e.parameter = t.parameter;
        e.number = t.number;
        return e;
      }
      case Token::Kind::Cell:
      case Token::Kind::Column:
      case Token::Kind::Row:
      case Token::Kind::Sheet:
      case Token::Kind::Name:
        return nameOrReference(depth);
      case Token::Kind::Structured:
        take();
        return structured(t);
      case Token::Kind::Invalid:
        if (t.message == nullptr) unexpected(t);
        fail(t.message, t.errorAt);
      case Token::Kind::Symbol:
        break;
    }
    if (isSymbol(t, '{')) return arrayConstant();
    if (!isSymbol(t, '(')) unexpected(t);
    take();
    Expr inner = expression(depth + 1);
    while (isSymbol(peek(), ',')) {
      take();
      checkDepth(++depth, lastEnd_);
      inner = binary(Expr::Op::Union, std::move(inner), expression(depth + 1));
    }
    if (!isSymbol(peek(), ')')) {
      fail(peek().kind == Token::Kind::End ? "expected ')'" : "expected ')' or an operator",
           peek().start);
    }
    take();
    return inner;
  }

  static Expr constant(Value v) {
    Expr e;
    e.kind = Expr::Kind::Constant;
    if (v.kind() == Value::Kind::Number) {
      e.number = v.number();
    } else {
      e.other = std::make_unique<Value>(std::move(v));
    }
    return e;
  }

  // A Text token's string: without its quotes, each doubled quote single.
  std::string unquote(const Token& t) const {
    std::string s;
    for (std::size_t i = t.start + 1; i + 1 < t.end; ++i) {
      s += text_[i];
      if (text_[i] == '"') ++i;
    }
    return s;
  }

  // A structured reference (the lexer found its brackets closed): a table's name or none, then
  // [], [Hours], [#Headers], [@Hours], [@[Hours worked]], [@[A]:[B]] or a list of items in
  // brackets ([[#Headers],[#Data],[A]:[B]]), blanks allowed between them.
  Expr structured(const Token& t) {
    const std::string_view text = text_.substr(0, t.end - 1);  // up to the closing ']'
    std::size_t p = text_.find('[', t.start);  // a table's name holds none
    Expr::TableReference ref;
    ref.table.assign(text_.substr(t.start, p - t.start));
    ++p;
    std::uint8_t rows = 0;
    auto blanks = [&] {
      while (p < text.size() && isBlank(text[p])) ++p;
    };
    // A column's name up to `end` or the first ']' not escaped, its escapes undone.
    auto column = [&](std::size_t end) {
      std::string name;
      for (; p < end && text[p] != ']'; ++p) {
        if (text[p] == '\'' && p + 1 < end) ++p;
        name += text[p];
      }
      if (name.empty()) fail("expected a column's name", p);
      return name;
    };
    // [A] at the '[', blanks around the name left out.
    auto bracketed = [&] {
      ++p;
      blanks();
      std::string name = column(text.size());
      if (p >= text.size()) fail("expected ']'", p);
      ++p;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      return name;
    };
    // [A] or [A]:[B].
    auto columns = [&] {
      ref.firstColumn = bracketed();
      ref.lastColumn = ref.firstColumn;
      blanks();
      if (p < text.size() && text[p] == ':') {
        ++p;
        blanks();
        if (p >= text.size() || text[p] != '[') fail("expected '[' and a column", p);
        ref.lastColumn = bracketed();
      }
    };
    auto keyword = [&](std::size_t end) {
      static constexpr struct {
        std::string_view text;
        std::uint8_t rows;
      } keywords[] = {{"#All", Expr::AllRows},         {"#Data", Expr::DataRows},
                      {"#Headers", Expr::HeaderRows},  {"#Totals", Expr::TotalsRows},
                      {"#This Row", Expr::ThisRow}};
      const std::size_t at = p;
      while (p < end && text[p] != ']') ++p;
      for (const auto& k : keywords) {
        if (!equalsIgnoringCase(text.substr(at, p - at), k.text)) continue;
        if ((rows & k.rows) != 0) fail("an item named twice", at);
        rows |= k.rows;
        return;
      }
      fail("unknown item of a table", at);
    };
    blanks();
    if (p >= text.size()) {
      // Table1[]: its data, every column
    } else if (text[p] == '#') {
      keyword(text.size());
    } else if (text[p] == '@') {
      rows = Expr::ThisRow;
      ++p;
      if (p < text.size() && text[p] == '[') {
        columns();
      } else if (p < text.size()) {
        ref.firstColumn = column(text.size());
        ref.lastColumn = ref.firstColumn;
      }
    } else if (text[p] == '[') {
      for (;;) {
        if (p + 1 < text.size() && text[p + 1] == '#') {
          ++p;
          keyword(text.size());
          ++p;
        } else {
          columns();
          break;  // the columns come last
        }
        blanks();
        if (p >= text.size()) break;
        if (text[p] != ',') fail("expected ',' or ']'", p);
        ++p;
        blanks();
        if (p >= text.size() || text[p] != '[') fail("expected '[' and an item", p);
      }
    } else {
      ref.firstColumn = column(text.size());
      ref.lastColumn = ref.firstColumn;
    }
    blanks();
    if (p < text.size()) fail("expected ']'", p);
    // Only neighbouring rows go together, and this row with none.
    if (rows != 0 && (rows & (rows - 1)) != 0 && rows != (Expr::HeaderRows | Expr::DataRows) &&
        rows != (Expr::DataRows | Expr::TotalsRows))
      fail("these items of a table do not go together", t.start);
    Expr e;
    e.kind = Expr::Kind::Table;
    e.absolute = rows;
    e.table = std::make_unique<const Expr::TableReference>(std::move(ref));
    return e;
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
    const bool prefixed = peek().kind == Token::Kind::Sheet;
    std::int32_t sheet = -1;
    std::int32_t lastSheet = -1;
    std::size_t afterPrefix = 0;
    if (prefixed) {
      const Token& t = take();
      if (t.external) {
        throw ParseError{"a reference to another workbook (" +
                             std::string(text_.substr(t.start, t.end - t.start)) + ")",
                         ErrorValue::Ref};
      }
      const std::string name = sheetPrefixAt(text_, t.start)->name;
      // A sheet's name holds no ':': this names the sheets from one to another.
      const std::size_t colon = name.find(':');
      sheet = sheetIndex(name.substr(0, colon));
      if (colon != std::string::npos) {
        lastSheet = sheetIndex(name.substr(colon + 1));
        if (lastSheet < 0) sheet = -1;
        if (sheet > lastSheet) std::swap(sheet, lastSheet);  // as the spreadsheet puts them
      }
      afterPrefix = t.end;
    }
    if (peek().kind == Token::Kind::Cell && !(prefixed && peek().spaceBefore)) {
      const Token& first = take();
      const Token* second = &first;
      if (isSymbol(peek(), ':')) {
        take();
        if (peek().kind != Token::Kind::Cell) fail("expected a cell after ':'", peek().start);
        second = &take();
      }
      if (prefixed && sheet < 0) return constant(Value::ofError(ErrorValue::Ref));
      Expr e;
      e.kind = Expr::Kind::Reference;
      e.sheet = static_cast<std::int16_t>(prefixed ? sheet : 0);
      if (lastSheet > sheet) e.lastSheet = static_cast<std::int16_t>(lastSheet);
      e.parameter = first.parameter;
      e.absolute = static_cast<std::uint8_t>(
          (first.rowAbsolute ? Expr::FirstRow : 0) | (first.columnAbsolute ? Expr::FirstColumn : 0) |
          (second->rowAbsolute ? Expr::LastRow : 0) |
          (second->columnAbsolute ? Expr::LastColumn : 0) | (prefixed ? Expr::Sheet : 0) |
          (second == &first ? Expr::Single : 0));
      return e;
    }
    const Token::Kind lines = peek().kind;
    if ((lines == Token::Kind::Column || lines == Token::Kind::Row) &&
        !(prefixed && peek().spaceBefore)) {
      // Whole columns or rows: the lexer made this side only when ':' and a second follow.
      const Token& first = take();
      take();
      const Token& second = take();
      if (prefixed && sheet < 0) return constant(Value::ofError(ErrorValue::Ref));
      const bool columns = lines == Token::Kind::Column;
      Expr e;
      e.kind = Expr::Kind::Reference;
      e.sheet = static_cast<std::int16_t>(prefixed ? sheet : 0);
      if (lastSheet > sheet) e.lastSheet = static_cast<std::int16_t>(lastSheet);
      e.parameter = first.parameter;
      e.absolute = static_cast<std::uint8_t>(
          (columns ? (first.columnAbsolute ? Expr::FirstColumn : 0) |
                         (second.columnAbsolute ? Expr::LastColumn : 0) | Expr::WholeColumns
                   : (first.rowAbsolute ? Expr::FirstRow : 0) |
                         (second.rowAbsolute ? Expr::LastRow : 0) | Expr::WholeRows) |
          (prefixed ? Expr::Sheet : 0));
      return e;
    }
    if (prefixed && peek().kind == Token::Kind::Error && !peek().spaceBefore) {
      // A cell of that sheet since deleted ('Punch log'!#REF!).
      return constant(Value::ofError(take().error));
    }
    if (prefixed) fail("expected a cell after '!'", afterPrefix);
    if (peek().kind != Token::Kind::Name) unexpected(peek());
    const Token& t = take();  // a Name: primary sends nothing else
    std::string name(text_.substr(t.start, t.end - t.start));
    if (!isSymbol(peek(), '(')) {
      if (equalsIgnoringCase(name, "TRUE")) return constant(Value::ofBoolean(true));
      if (equalsIgnoringCase(name, "FALSE")) return constant(Value::ofBoolean(false));
      // A name the book may define; the engine binds it.
      Expr e;
      e.kind = Expr::Kind::Name;
      e.name = std::make_unique<const Expr::CallName>(Expr::CallName{std::move(name)});
      return e;
    }
    take();
    Expr call;
    call.kind = Expr::Kind::Call;
    call.name = std::make_unique<const Expr::CallName>(Expr::CallName{std::move(name)});
    if (isSymbol(peek(), ')')) {
      take();
      return call;
    }
    for (;;) {
      if (isSymbol(peek(), ',') || isSymbol(peek(), ')')) {
        call.args.emplace_back();  // omitted
      } else {
        call.args.push_back(expression(depth + 1));
      }
      if (isSymbol(peek(), ',')) {
        take();
        continue;
      }
      if (isSymbol(peek(), ')')) {
        take();
        call.args.shrink_to_fit();  // held for the workbook's life, once per shape
        return call;
      }
      fail(peek().kind == Token::Kind::End ? "expected ')'" : "expected ',' or ')'", peek().start);
    }
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  const SheetNames* sheets_;
  std::size_t pos_ = 0;
  std::size_t lastEnd_ = 0;  // where the last token taken ends
};

}  // namespace

// Written in place: the formula writer names millions.
void appendColumnName(std::string& out, std::int32_t column, bool absolute) {
  char text[16];
  char* end = text + sizeof text;
  // The letters go at the end of the buffer, last first.
  char* letters = end;
  for (std::int64_t c = std::int64_t{column} + 1; c > 0; c = (c - 1) / 26)
    *--letters = static_cast<char>('A' + (c - 1) % 26);
  if (absolute) out += '$';
  out.append(letters, end);
}

void appendRowName(std::string& out, std::int32_t row, bool absolute) {
  char text[16];
  char* p = std::to_chars(text, text + sizeof text, std::int64_t{row} + 1).ptr;
  if (absolute) out += '$';
  out.append(text, p);
}

void appendCellName(std::string& out, std::int32_t row, std::int32_t column, bool rowAbsolute,
                    bool columnAbsolute) {
  appendColumnName(out, column, columnAbsolute);
  appendRowName(out, row, rowAbsolute);
}

namespace {

// A cell's two parameters: its row and column, each relative to the formula's own cell (row,
// column) unless absolute.
void addCellParameters(std::vector<double>& parameters, const Token& cell, std::int32_t row,
                       std::int32_t column) {
  parameters.push_back(cell.rowAbsolute ? cell.row : cell.row - row);
  parameters.push_back(cell.columnAbsolute ? cell.column : cell.column - column);
}

// A whole column's or row's side: its one parameter, relative unless absolute.
void addLineParameter(std::vector<double>& parameters, const Token& t, std::int32_t row,
                      std::int32_t column) {
  if (t.kind == Token::Kind::Column)
    parameters.push_back(t.columnAbsolute ? t.column : t.column - column);
  else
    parameters.push_back(t.rowAbsolute ? t.row : t.row - row);
}

// Whether a token ends an operand, so that a sign after it is binary.
bool endsOperand(const Token& t) {
  switch (t.kind) {
    case Token::Kind::Number:
    case Token::Kind::Text:
    case Token::Kind::Error:
    case Token::Kind::Cell:
    case Token::Kind::Column:
    case Token::Kind::Row:
    case Token::Kind::Name:
    case Token::Kind::Structured:
      return true;
    case Token::Kind::Symbol:
      return isSymbol(t, ')') || isSymbol(t, '}') || isSymbol(t, '%');
    default:
      return false;
  }
}

// A reference's corners as written (the first, then the one after ':'), for cell (row, column).
Area writtenArea(const Expr& e, const double* parameters, std::int32_t ownSheet, std::int32_t row,
                 std::int32_t column) {
  const double* first = parameters + e.parameter;
  const double* last = (e.absolute & Expr::Single) != 0 ? first : first + 2;
  auto at = [](double written, bool isAbsolute, std::int32_t own) {
    const auto v = static_cast<std::int32_t>(written);
    return isAbsolute ? v : v + own;
  };
  const std::int32_t sheet = (e.absolute & Expr::Sheet) != 0 ? std::int32_t{e.sheet} : ownSheet;
  // Whole columns or rows hold one parameter per side.
  if ((e.absolute & Expr::WholeColumns) != 0) {
    return Area{0, maxRows - 1, at(first[0], (e.absolute & Expr::FirstColumn) != 0, column),
                at(first[1], (e.absolute & Expr::LastColumn) != 0, column), sheet};
  }
  if ((e.absolute & Expr::WholeRows) != 0) {
    return Area{at(first[0], (e.absolute & Expr::FirstRow) != 0, row),
                at(first[1], (e.absolute & Expr::LastRow) != 0, row), 0, maxColumns - 1, sheet};
  }
  return Area{at(first[0], (e.absolute & Expr::FirstRow) != 0, row),
              at(last[0], (e.absolute & Expr::LastRow) != 0, row),
              at(first[1], (e.absolute & Expr::FirstColumn) != 0, column),
              at(last[1], (e.absolute & Expr::LastColumn) != 0, column), sheet};
}

}  // namespace

// The shape's key is the text with each parameter replaced by a mark no formula holds outside a
// string (a cell's mark says which of its coordinates are absolute): the lexer reads the same
// tokens from two texts with equal keys. A number next to a sign, a '%' or grouping parentheses
// stays in the text, as the parser folds it into one constant there (-1, 5%, (2)).
void FormulaReader::read(std::string_view text, std::int32_t row, std::int32_t column) {
  text_ = text;
  keepsText_ = false;
  key_.clear();
  parameters_.clear();
  groups_.clear();
  lex(text, tokens_);
  std::size_t copied = 0;
  int braces = 0;
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    Token& t = tokens_[i];
    switch (t.kind) {
      case Token::Kind::Invalid:
        key_.clear();
        return;
      case Token::Kind::Number: {
        if (braces > 0) break;  // an array's numbers are its shape's
        const Token* before = i > 0 ? &tokens_[i - 1] : nullptr;
        const Token& after = tokens_[i + 1];  // End at the latest
        const bool signed_ = before != nullptr && (isSymbol(*before, '-') || isSymbol(*before, '+')) &&
                             (i < 2 || !endsOperand(tokens_[i - 2]));
        const bool grouped = before != nullptr && isSymbol(*before, '(') &&
                             (i < 2 || tokens_[i - 2].kind != Token::Kind::Name);
        const bool closesGroup = isSymbol(after, ')') && !groups_.empty() && groups_.back();
        if (signed_ || grouped || closesGroup || isSymbol(after, '%')) break;
        key_.append(text, copied, t.start - copied);
        key_ += '\x01';
        copied = t.end;
        t.parameter = static_cast<std::int32_t>(parameters_.size());
        parameters_.push_back(t.number);
        break;
      }
      case Token::Kind::Cell:
        key_.append(text, copied, t.start - copied);
        key_ += '\x02';
        key_ += static_cast<char>('0' + (t.rowAbsolute ? 1 : 0) + (t.columnAbsolute ? 2 : 0));
        copied = t.end;
        t.parameter = static_cast<std::int32_t>(parameters_.size());
        addCellParameters(parameters_, t, row, column);
        break;
      case Token::Kind::Column:
      case Token::Kind::Row: {
        const bool columns = t.kind == Token::Kind::Column;
        const bool absolute = columns ? t.columnAbsolute : t.rowAbsolute;
        key_.append(text, copied, t.start - copied);
        key_ += columns ? '\x04' : '\x05';
        key_ += absolute ? '1' : '0';
        copied = t.end;
        t.parameter = static_cast<std::int32_t>(parameters_.size());
        addLineParameter(parameters_, t, row, column);
        break;
      }
      case Token::Kind::Symbol:
        if (isSymbol(t, '{')) ++braces;
        if (isSymbol(t, '}') && braces > 0) --braces;
        if (isSymbol(t, '(')) groups_.push_back(i == 0 || tokens_[i - 1].kind != Token::Kind::Name);
        if (isSymbol(t, ')') && !groups_.empty()) groups_.pop_back();
        break;
      default:
        break;
    }
  }
  key_.append(text, copied);
  if (key_.empty()) key_ += '\x03';  // the empty formula has a key too
}

// The lexer reads a parameter's token from its own characters and those after it, which are the
// model's: so where the characters between parameters are equal, the tokens are the model's.
bool FormulaReader::readLike(const FormulaReader& model, std::string_view text, std::int32_t row,
                             std::int32_t column) {
  if (model.key_.empty() || model.tokens_.empty()) return false;
  const std::string_view from = model.text();
  tokens_ = model.tokens_;
  parameters_.clear();
  auto differs = [&] {
    key_.clear();
    tokens_.clear();
    parameters_.clear();
    return false;
  };
  // This text's position minus the model's, since the last parameter; the model's characters
  // before `compared` are checked.
  std::int64_t shift = 0;
  std::size_t compared = 0;
  auto sameRun = [&](std::size_t modelEnd) {
    const std::size_t length = modelEnd - compared;
    const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(compared) + shift);
    return text.size() >= at && text.size() - at >= length &&
           text.compare(at, length, from, compared, length) == 0;
  };
  for (Token& t : tokens_) {
    const std::size_t modelEnd = t.end;
    if (t.parameter < 0) {
      t.start = static_cast<std::uint32_t>(t.start + shift);
      t.end = static_cast<std::uint32_t>(t.end + shift);
      continue;
    }
    if (!sameRun(t.start)) return differs();
    const auto at = static_cast<std::size_t>(t.start + shift);
    std::size_t end = 0;
    if (t.kind == Token::Kind::Number) {
      if (at >= text.size() || !(isDigit(text[at]) || text[at] == '.')) return differs();
      const std::size_t length = numberLength(text.substr(at));
      const auto n = length == 0 ? std::nullopt : readNumber(text.substr(at, length));
      if (!n) return differs();
      t.number = *n;
      parameters_.push_back(*n);
      end = at + length;
    } else if (t.kind == Token::Kind::Column || t.kind == Token::Kind::Row) {
      const bool columns = t.kind == Token::Kind::Column;
      const auto side = columns ? columnAt(text, at) : rowAt(text, at);
      if (!side || side->absolute != (columns ? t.columnAbsolute : t.rowAbsolute)) return differs();
      (columns ? t.column : t.row) = side->index;
      addLineParameter(parameters_, t, row, column);
      end = side->end;
    } else {
      const auto cell = cellAt(text, at);
      if (!cell || cell->rowAbsolute != t.rowAbsolute || cell->columnAbsolute != t.columnAbsolute)
        return differs();
      t.row = cell->row;
      t.column = cell->column;
      addCellParameters(parameters_, t, row, column);
      end = cell->end;
    }
    t.start = static_cast<std::uint32_t>(at);
    t.end = static_cast<std::uint32_t>(end);
    shift = static_cast<std::int64_t>(end) - static_cast<std::int64_t>(modelEnd);
    compared = modelEnd;
  }
  if (!sameRun(from.size()) ||
      static_cast<std::int64_t>(text.size()) != static_cast<std::int64_t>(from.size()) + shift)
    return differs();
  text_ = text;
  keepsText_ = false;
  key_ = model.key_;
  return true;
}

void FormulaReader::keepAsModel(const FormulaReader& from) {
  keptText_.assign(from.text());
  keepsText_ = true;
  tokens_ = from.tokens_;
  key_ = from.key_;
  parameters_.clear();
}

Expr FormulaReader::parse(const SheetNames* sheets) const {
  return FormulaParser(text(), tokens_, sheets).parse();
}

void appendReferenceNodes(const Expr& e, std::vector<const Expr*>& nodes) {
  if (e.kind == Expr::Kind::Reference || e.kind == Expr::Kind::Table ||
      e.kind == Expr::Kind::Name)
    nodes.push_back(&e);
  for (const Expr& a : e.args) appendReferenceNodes(a, nodes);
}

ParsedFormula parseFormula(std::string_view text, std::int32_t row, std::int32_t column,
                           const SheetNames* sheets) {
  FormulaReader reader;
  reader.read(text, row, column);
  ParsedFormula parsed{reader.parse(sheets), {}};
  parsed.parameters = reader.parameters();
  return parsed;
}

Area Expr::areaAt(std::int32_t ownSheet, std::int32_t row, std::int32_t column,
                  const double* parameters) const {
  const Area a = writtenArea(*this, parameters, ownSheet, row, column);
  return Area{std::min(a.firstRow, a.lastRow), std::max(a.firstRow, a.lastRow),
              std::min(a.firstColumn, a.lastColumn), std::max(a.firstColumn, a.lastColumn),
              a.sheet};
}

std::string cellName(std::int32_t row, std::int32_t column) {
  std::string name;
  appendCellName(name, row, column, false, false);
  return name;
}

}  // namespace host

namespace host {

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
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

namespace {


Level levelOf(const Expr& e) {
  // A parameter is a number as written, never negative.
  if (e.isNumber() && e.parameter < 0 && std::signbit(e.number)) return Unary;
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
    case Expr::Op::Intersect:
      return Intersection;
    case Expr::Op::Union:
      return Primary;  // in its own parentheses
  }
  return Primary;
}

std::string_view operatorText(Expr::Op op) {
  static constexpr std::string_view texts[] = {"+", "-", "*", "/", "^", "&", "=", "<>",
                                               "<", "<=", ">", ">=", "-", "+", "%", " ", ","};
  return texts[static_cast<std::size_t>(op)];
}

class FormulaWriter {
 public:
  FormulaWriter(const double* parameters, const SheetNames& sheets, std::int32_t row,
                std::int32_t column, const TableAreas* tables)
      : parameters_(parameters), sheets_(sheets), row_(row), column_(column), tables_(tables) {}

  // `e` where an expression binding at least as tightly as `needed` may stand.
  void write(const Expr& e, Level needed) {
    const bool parenthesize = levelOf(e) < needed;
    if (parenthesize) out += '(';
    switch (e.kind) {
      case Expr::Kind::Omitted:
        break;
      case Expr::Kind::Constant:
        constant(e.constant(parameters_));
        break;
      case Expr::Kind::Reference:
        reference(e);
        break;
      case Expr::Kind::Name:
        out += e.name->text;
        break;
      case Expr::Kind::Table:
        if (tables_ != nullptr) {
          tableArea(tables_->areaOf(e, row_, column_));
        } else {
          structured(e);
        }
        break;
      case Expr::Kind::Call:
        out += e.name->text;
        out += '(';
        for (std::size_t i = 0; i < e.args.size(); ++i) {
          if (i > 0) out += ',';
          write(e.args[i], Comparison);
        }
        out += ')';
        break;
      case Expr::Kind::Operator:
        if (e.op == Expr::Op::Negate || e.op == Expr::Op::Plus) {
          out += operatorText(e.op);
          write(e.args[0], Unary);
        } else if (e.op == Expr::Op::Union) {
          out += '(';
          unionItems(e);
          out += ')';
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
  void unionItems(const Expr& e) {
    if (e.kind == Expr::Kind::Operator && e.op == Expr::Op::Union) {
      unionItems(e.args[0]);
      out += ',';
      write(e.args[1], Comparison);
    } else {
      write(e, Comparison);
    }
  }

  void constant(const Value& v) {
    if (v.kind() == Value::Kind::Array) {
      out += '{';
      const auto& elements = v.elements();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += i % static_cast<std::size_t>(v.columns()) == 0 ? ';' : ',';
        constant(elements[i]);
      }
      out += '}';
      return;
    }
    if (appendScalarText(out, v) || v.kind() != Value::Kind::Text) return;
    out += '"';
    for (char c : v.text()) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }

  void reference(const Expr& e) {
    const Area a = writtenArea(e, parameters_, e.sheet, row_, column_);
    auto within = [](std::int32_t v, std::int32_t limit) { return v >= 0 && v < limit; };
    const bool onSheet = within(a.firstRow, maxRows) && within(a.lastRow, maxRows) &&
                         within(a.firstColumn, maxColumns) && within(a.lastColumn, maxColumns);
    const bool namedSheet = (e.absolute & Expr::Sheet) != 0;
    const std::size_t lastSheet = static_cast<std::size_t>(std::max<std::int32_t>(a.sheet, e.lastSheet));
    if (!onSheet || (namedSheet && lastSheet >= sheets_.size())) {
      out += "#REF!";
      return;
    }
    if (namedSheet && e.lastSheet >= 0) {
      const std::string& first = sheets_[static_cast<std::size_t>(a.sheet)];
      const std::string& last = sheets_[lastSheet];
      const bool bare = quoteSheetName(first) == first && quoteSheetName(last) == last;
      out += bare ? first + ":" + last : quoteSheetName(first + ":" + last);
      out += '!';
    } else if (namedSheet) {
      out += quoteSheetName(sheets_[static_cast<std::size_t>(a.sheet)]) + "!";
    }
    if ((e.absolute & Expr::WholeColumns) != 0) {
      appendColumnName(out, a.firstColumn, e.absolute & Expr::FirstColumn);
      out += ':';
      appendColumnName(out, a.lastColumn, e.absolute & Expr::LastColumn);
      return;
    }
    if ((e.absolute & Expr::WholeRows) != 0) {
      appendRowName(out, a.firstRow, e.absolute & Expr::FirstRow);
      out += ':';
      appendRowName(out, a.lastRow, e.absolute & Expr::LastRow);
      return;
    }
    appendCellName(out, a.firstRow, a.firstColumn, e.absolute & Expr::FirstRow,
                   e.absolute & Expr::FirstColumn);
    if ((e.absolute & Expr::Single) != 0) return;
    out += ':';
    appendCellName(out, a.lastRow, a.lastColumn, e.absolute & Expr::LastRow,
                   e.absolute & Expr::LastColumn);
  }

  // What a structured reference names, with its sheet: the text stands without the tables.
  void tableArea(const Value& v) {
    if (v.kind() != Value::Kind::Reference ||
        static_cast<std::size_t>(v.area().sheet) >= sheets_.size()) {
      out += errorText(v.kind() == Value::Kind::Error ? v.error() : ErrorValue::Ref);
      return;
    }
    const Area& a = v.area();
    out += quoteSheetName(sheets_[static_cast<std::size_t>(a.sheet)]);
    out += '!';
    appendCellName(out, a.firstRow, a.firstColumn, true, true);
    if (a.firstRow == a.lastRow && a.firstColumn == a.lastColumn) return;
    out += ':';
    appendCellName(out, a.lastRow, a.lastColumn, true, true);
  }

  // As the spreadsheet writes it in its files: Table1[[#This Row],[Hours]].
  void structured(const Expr& e) {
    const Expr::TableReference& ref = *e.table;
    out += ref.table;
    out += '[';
    static constexpr struct {
      std::uint8_t rows;
      std::string_view text;
    } keywords[] = {{Expr::AllRows, "[#All]"},
                    {Expr::HeaderRows, "[#Headers]"},
                    {Expr::DataRows, "[#Data]"},
                    {Expr::TotalsRows, "[#Totals]"},
                    {Expr::ThisRow, "[#This Row]"}};
    bool first = true;
    for (const auto& k : keywords) {
      if ((e.absolute & k.rows) == 0) continue;
      if (!first) out += ',';
      out += k.text;
      first = false;
    }
    if (!ref.firstColumn.empty()) {
      if (!first) out += ',';
      column(ref.firstColumn);
      if (ref.lastColumn != ref.firstColumn) {
        out += ':';
        column(ref.lastColumn);
      }
    }
    out += ']';
  }

  void column(std::string_view name) {
    out += '[';
    for (char c : name) {
      if (c == '[' || c == ']' || c == '#' || c == '\'') out += '\'';
      out += c;
    }
    out += ']';
  }

  const double* parameters_;
  const SheetNames& sheets_;
  std::int32_t row_;
  std::int32_t column_;
  const TableAreas* tables_;
};

}  // namespace

std::string formulaText(const Expr& e, const double* parameters, const SheetNames& sheets,
                        std::int32_t row, std::int32_t column, const TableAreas* tables) {
  FormulaWriter writer(parameters, sheets, row, column, tables);
  writer.write(e, Comparison);
  return std::move(writer.out);
}

std::string moveFormula(std::string_view text, const SheetNames& sheetNames,
                        std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                        std::int32_t toColumn) {
  const ParsedFormula f = parseFormula(text, fromRow, fromColumn, &sheetNames);
  return formulaText(f.shape, f.parameters.data(), sheetNames, toRow, toColumn);
}

}  // namespace host
