// Formulas as the sheet reads them: constants, A1 references and ranges, calls with omitted
// arguments, and the spreadsheet's operators with its precedence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/workbook.h"

namespace host {

struct Expr {
  enum class Kind { Omitted, Constant, Reference, Call, Operator };
  // Binary operators take args[0] and args[1]; Negate, Plus and Percent take args[0].
  enum class Op : std::uint8_t {
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Concat,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Negate,
    Plus,
    Percent
  };
  Kind kind = Kind::Omitted;
  Op op = Op::Add;
  // Call: the sheet's own function it names (sheetFunctionIndex), or -1.
  std::int16_t sheetFunction = -1;
  Area area;
  // Constant: a number in place (most are); text, a truth value or an error held aside. A sheet
  // holds millions of these nodes, so each stays small.
  double number = 0;
  std::unique_ptr<Value> other;
  std::string name;
  std::vector<Expr> args;

  bool isNumber() const { return kind == Kind::Constant && other == nullptr; }
  Value constant() const { return other != nullptr ? *other : Value::ofNumber(number); }
};

struct ParseError {
  std::string message;
};

// `text` is the formula without its "="; throws ParseError naming the character.
Expr parseFormula(std::string_view text);

// A1-style name of a zero-based cell.
std::string cellName(std::int32_t row, std::int32_t column);

template <class F>
void forEachReference(const Expr& e, const F& f) {
  if (e.kind == Expr::Kind::Reference) f(e.area);
  for (const auto& a : e.args) forEachReference(a, f);
}

}  // namespace host
