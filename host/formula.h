// Formulas as the sheet reads them: constants, A1 references and ranges, calls with omitted
// arguments, and the spreadsheet's operators with its precedence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace host {

struct Expr {
  enum class Kind : std::uint8_t { Omitted, Constant, Reference, Call, Operator };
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
  // Reference: which of the written corners' coordinates are absolute ($); Sheet when it names
  // its sheet (`sheet`), else it is on the formula's own sheet. Single when written as one cell.
  enum Absolute : std::uint8_t {
    FirstRow = 1,
    FirstColumn = 2,
    LastRow = 4,
    LastColumn = 8,
    Sheet = 16,
    Single = 32
  };
  Kind kind = Kind::Omitted;
  Op op = Op::Add;
  std::uint8_t absolute = 0;
  // Call: the sheet's own function it names (sheetFunctionIndex), or -1.
  std::int16_t sheetFunction = -1;
  // Reference: the sheet it names, when it names one.
  std::int16_t sheet = 0;
  // Reference: the corners as written (first, then the one after ':'), each coordinate relative
  // to the formula's own cell unless absolute, so one formula serves every row that repeats it.
  struct Corners {
    std::int32_t firstRow = 0;
    std::int32_t lastRow = 0;
    std::int32_t firstColumn = 0;
    std::int32_t lastColumn = 0;
  } area;
  // Constant: a number in place (most are); text, a truth value or an error held aside. A sheet
  // holds millions of these nodes, so each stays small.
  double number = 0;
  std::unique_ptr<Value> other;
  // Call: the function's name as written, and which of the workbook's functions it named when
  // last asked (resolved once per formula, not per call); held aside, as only calls have one.
  struct CallName {
    std::string text;
    mutable std::uint32_t resolvedFor = 0;  // the workbook's stamp of its functions then
    mutable std::int32_t function = -1;
  };
  std::unique_ptr<const CallName> name;
  std::vector<Expr> args;

  bool isNumber() const { return kind == Kind::Constant && other == nullptr; }
  // Reference: the cells it names in a formula of cell (row, column) of that sheet.
  Area areaAt(std::int32_t ownSheet, std::int32_t row, std::int32_t column) const;
  Value constant() const { return other != nullptr ? *other : Value::ofNumber(number); }
};

struct ParseError {
  std::string message;
};

// The book's sheet names, in order, for references that name a sheet.
using SheetNames = std::vector<std::string>;

// `text` is the formula without its "=", standing in cell (row, column); throws ParseError naming
// the character. A reference to a sheet not among `sheets` (or with no sheets given) is #REF!.
Expr parseFormula(std::string_view text, std::int32_t row = 0, std::int32_t column = 0,
                  const SheetNames* sheets = nullptr);

// The formula's text (no "=") as it reads in cell (row, column): what parseFormula reads back to
// the same formula. A relative reference that falls off the sheet there is #REF!.
std::string formulaText(const Expr& e, const SheetNames& sheets, std::int32_t row,
                        std::int32_t column);

// A sheet's name as a reference writes it: bare when it can be, else quoted ('Punch log').
std::string quoteSheetName(std::string_view name);

// Appends to `key` what identifies the formula `text` of cell (row, column) up to the cell it
// stands in: texts of two cells with equal keys read as the same Expr. False when the text holds
// what the key cannot tell apart (it is then read on its own).
bool appendFormulaKey(std::string_view text, std::int32_t row, std::int32_t column,
                      std::string& key);

// The formula `text` (no "=") written for cell (fromRow, fromColumn) as it reads in cell (toRow,
// toColumn): relative references move with the cell, as an xlsx shared formula repeats; one moved
// off the sheet becomes #REF!. `sheetNames` are the book's, in order. Throws ParseError.
std::string moveFormula(std::string_view text, const SheetNames& sheetNames,
                        std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                        std::int32_t toColumn);

// A1-style name of a zero-based cell.
std::string cellName(std::int32_t row, std::int32_t column);

template <class F>
void forEachReference(const Expr& e, std::int32_t sheet, std::int32_t row, std::int32_t column,
                      const F& f) {
  if (e.kind == Expr::Kind::Reference) f(e.areaAt(sheet, row, column));
  for (const auto& a : e.args) forEachReference(a, sheet, row, column, f);
}

}  // namespace host
