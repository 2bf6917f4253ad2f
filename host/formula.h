// Formulas as the sheet reads them: constants, A1 references and ranges, calls with omitted
// arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/workbook.h"

namespace host {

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
