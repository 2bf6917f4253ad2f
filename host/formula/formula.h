// Formulas as the sheet reads them: constants, A1 references and ranges, calls with omitted
// arguments, and the spreadsheet's operators with its precedence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/errors.h"
#include "host/core/value.h"

namespace host {

struct Expr {
  // Name: a name the book may define (Rate, Shifts_table), `name` holding it as written. Table: a
  // structured reference to a table's block (Table1[[#Headers],[Hours]], [@Hours]), `table`
  // holding what it names and `absolute` its rows (TableRows).
  enum class Kind : std::uint8_t { Omitted, Constant, Reference, Call, Operator, Name, Table };
  // Binary operators take args[0] and args[1]; Negate, Plus and Percent take args[0]. Intersect
  // is the space between two references (A1:C3 B2:D4).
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
    Percent,
    Intersect,
    Union  // (A1,B2): written in parentheses, where the spreadsheet takes it
  };
  // Reference: which of the written corners' coordinates are absolute ($); Sheet when it names
  // its sheet (`sheet`), else it is on the formula's own sheet. Single when written as one cell;
  // WholeColumns ($B:$D) and WholeRows (3:3) when written without rows or columns.
  enum Absolute : std::uint8_t {
    FirstRow = 1,
    FirstColumn = 2,
    LastRow = 4,
    LastColumn = 8,
    Sheet = 16,
    Single = 32,
    WholeColumns = 64,
    WholeRows = 128
  };
  // Table: the rows it names (#All, #Data, #Headers, #Totals, #This Row); none written is #Data.
  enum TableRows : std::uint8_t {
    AllRows = 1,
    DataRows = 2,
    HeaderRows = 4,
    TotalsRows = 8,
    ThisRow = 16
  };
  Kind kind = Kind::Omitted;
  Op op = Op::Add;
  std::uint8_t absolute = 0;
  // Call: the sheet's own function it names, bound by the engine when it keeps the shape; -1
  // for none (or not bound).
  std::int16_t sheetFunction = -1;
  // Reference: the sheet it names, when it names one; and the last of a 3-D reference's sheets
  // (Jan:Mar!A1 names Jan, Feb and Mar), or -1.
  std::int16_t sheet = 0;
  std::int16_t lastSheet = -1;
  // Which of the formula's parameters this node reads, or -1. A Constant number with one is that
  // parameter. A Reference reads its corners from there on: first row, first column, then the
  // last row and column unless Single (whole columns: the first and last column alone; whole
  // rows: the first and last row); each relative to the formula's own cell unless absolute,
  // so one formula serves every row that repeats it.
  std::int32_t parameter = -1;
  // Name: which of the workbook's defined names it reads, bound by the engine when it keeps the
  // shape; -1 for none.
  std::int32_t definedName = -1;
  // Constant: a number in place when it has no parameter; text, a truth value or an error held
  // aside. A sheet holds many of these nodes, so each stays small.
  double number = 0;
  std::unique_ptr<Value> other;
  // Call (and Name): the function's name as written, and which of the workbook's functions it named when
  // last asked (resolved once per formula, not per call); held aside, as only calls have one.
  struct CallName {
    std::string text;
    mutable std::uint32_t resolvedFor = 0;  // the workbook's stamp of its functions then
    mutable std::int32_t function = -1;
  };
  std::unique_ptr<const CallName> name;
  // Table: the table and columns as written (escapes undone), and which of the book's tables and
  // columns they are, bound by the engine (the table once, when it keeps the shape; the columns
  // for the table last met, as a reference without a table's name reads the one it stands in).
  struct TableReference {
    std::string table;  // empty: the table the formula stands in
    std::string firstColumn;  // empty: every column
    std::string lastColumn;   // the same as firstColumn for one column
    mutable std::int32_t index = -1;
    mutable std::int32_t columnsOf = -1;  // the table the two below were found in, or -1
    mutable std::int32_t first = -1;      // -1: not there
    mutable std::int32_t last = -1;
  };
  std::unique_ptr<const TableReference> table;
  std::vector<Expr> args;

  bool isNumber() const { return kind == Kind::Constant && other == nullptr; }
  // Reference: the cells it names in a formula of cell (row, column) of that sheet.
  Area areaAt(std::int32_t ownSheet, std::int32_t row, std::int32_t column,
              const double* parameters) const;
  Value constant(const double* parameters) const {
    if (other != nullptr) return *other;
    return Value::ofNumber(parameter >= 0 ? parameters[parameter] : number);
  }
};

// The book's sheet names, in order, for references that name a sheet.
using SheetNames = std::vector<std::string>;

// One piece of a formula as the reader splits it.
struct FormulaToken {
  // Column and Row: a side of whole columns (A of A:B) or whole rows (3 of 3:4).
  enum class Kind : std::uint8_t {
    End, Number, Text, Error, Cell, Column, Row, Sheet, Name, Structured, Symbol, Invalid
  };
  Kind kind = Kind::End;
  bool spaceBefore = false;
  bool rowAbsolute = false;  // Cell
  bool columnAbsolute = false;
  bool external = false;     // Sheet: of another workbook ([1]Sheet1!, '[Book.xlsx]Sheet'!)
  char symbol[2] = {0, 0};  // Symbol: ( ) { } , ; : + - * / ^ & % = < > <= >= <>
  ErrorValue error = ErrorValue::Value;  // Error
  std::uint32_t start = 0;               // where it stands in the text
  std::uint32_t end = 0;
  // Number or Cell: its first parameter (a cell has two: row, then column), or -1 for a number
  // the reader folds into its neighbours (-1, 5%, (2)) or one of an array ({1,2}), which stays
  // part of the shape.
  std::int32_t parameter = -1;
  double number = 0;          // Number
  std::int32_t row = 0;       // Cell and Row, zero-based
  std::int32_t column = 0;    // Cell and Column
  const char* message = nullptr;  // Invalid: what the reader says on meeting it (null: the
  std::uint32_t errorAt = 0;      // character is unexpected there), and where
};

// Reads formulas one after another, keeping its memory. A formula splits into its shape and its
// parameters (the numbers it holds as written, and its cell coordinates, relative to its own cell
// unless absolute): the month's half a million formulas are a few dozen shapes.
class FormulaReader {
 public:
  // Splits `text` (no "=") standing in cell (row, column); `text` must outlive the reader's use
  // of it (parse).
  void read(std::string_view text, std::int32_t row, std::int32_t column);
  // Reads `text` as `model` read its own text when the two differ only in their parameters
  // (the next row's formula of a column, mostly): only the parameters are read, what lies between
  // them compared. False, having read nothing, when they differ otherwise; a model that read
  // something no formula holds never matches.
  bool readLike(const FormulaReader& model, std::string_view text, std::int32_t row,
                std::int32_t column);
  // Becomes a model for readLike: what `from` read, with a copy of its text.
  void keepAsModel(const FormulaReader& from);
  // Equal for two formulas that read as the same shape; empty when the text holds something no
  // formula holds (parse then says what).
  const std::string& shapeKey() const { return key_; }
  const std::vector<double>& parameters() const { return parameters_; }
  // The shape; throws ParseError naming the character. A reference to a sheet not among
  // `sheets` (or with no sheets given) is #REF!.
  Expr parse(const SheetNames* sheets) const;

 private:
  std::string_view text_;
  std::vector<FormulaToken> tokens_;
  std::string key_;
  std::vector<double> parameters_;
  std::vector<bool> groups_;  // which '(' open a group, not a call, while reading
  std::string keptText_;      // a model's own copy
  bool keepsText_ = false;    // reads keptText_, not text_ (which a move would leave behind)
  std::string_view text() const { return keepsText_ ? std::string_view(keptText_) : text_; }
};

// A formula read on its own: its shape and its parameters.
struct ParsedFormula {
  Expr shape;
  std::vector<double> parameters;
};

// `text` is the formula without its "=", standing in cell (row, column); throws ParseError naming
// the character.
ParsedFormula parseFormula(std::string_view text, std::int32_t row = 0, std::int32_t column = 0,
                           const SheetNames* sheets = nullptr);

// What the structured references of a sheet's formulas name, which the book's tables decide.
class TableAreas {
 public:
  // The reference (or error) `reference` makes in a formula of cell (row, column).
  virtual Value areaOf(const Expr& reference, std::int32_t row, std::int32_t column) const = 0;

 protected:
  ~TableAreas() = default;
};

// The formula's text (no "=") as it reads in cell (row, column): what parseFormula reads back to
// the same formula. A relative reference that falls off the sheet there is #REF!. Structured
// references are written as the areas `tables` says they name (for a book without the tables),
// or as written when it is null.
std::string formulaText(const Expr& e, const double* parameters, const SheetNames& sheets,
                        std::int32_t row, std::int32_t column, const TableAreas* tables = nullptr);

// A sheet's name as a reference writes it: bare when it can be, else quoted ('Punch log').
std::string quoteSheetName(std::string_view name);

// The formula `text` (no "=") written for cell (fromRow, fromColumn) as it reads in cell (toRow,
// toColumn): relative references move with the cell, as an xlsx shared formula repeats; one moved
// off the sheet becomes #REF!. `sheetNames` are the book's, in order. Throws ParseError.
std::string moveFormula(std::string_view text, const SheetNames& sheetNames,
                        std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                        std::int32_t toColumn);

// A column's letters and a row's number, zero-based, with '$' before them when absolute.
void appendColumnName(std::string& out, std::int32_t column, bool absolute = false);
void appendRowName(std::string& out, std::int32_t row, bool absolute = false);
// A1-style name of a zero-based cell.
std::string cellName(std::int32_t row, std::int32_t column);
// The same appended to `out`, with '$' before the row or column when absolute ($A$1).
void appendCellName(std::string& out, std::int32_t row, std::int32_t column,
                    bool rowAbsolute = false, bool columnAbsolute = false);

// The nodes of `e` that name cells (references, structured references and names), in the order
// forEachReference meets them, appended to `nodes`.
void appendReferenceNodes(const Expr& e, std::vector<const Expr*>& nodes);

// Each reference node `e` (not what it holds) makes in a formula of cell (row, column) of
// `sheet`, those of the name it reads included: `meaning(nameNode)` gives the name's shape and
// parameters there, or a null shape; `tables(tableNode)` the value (a reference or an error) a
// structured reference gives there.
template <class F, class M, class T>
void forEachReferenceOfNode(const Expr& e, const double* parameters, std::int32_t sheet,
                            std::int32_t row, std::int32_t column, const F& f, const M& meaning,
                            const T& tables);

// Each reference `e` makes, those of its arguments and of the names it reads included, as
// forEachReferenceOfNode has them.
template <class F, class M, class T>
void forEachReference(const Expr& e, const double* parameters, std::int32_t sheet,
                      std::int32_t row, std::int32_t column, const F& f, const M& meaning,
                      const T& tables) {
  forEachReferenceOfNode(e, parameters, sheet, row, column, f, meaning, tables);
  for (const auto& a : e.args)
    forEachReference(a, parameters, sheet, row, column, f, meaning, tables);
}

template <class F, class M, class T>
void forEachReferenceOfNode(const Expr& e, const double* parameters, std::int32_t sheet,
                            std::int32_t row, std::int32_t column, const F& f, const M& meaning,
                            const T& tables) {
  if (e.kind == Expr::Kind::Reference) {
    Area a = e.areaAt(sheet, row, column, parameters);
    f(a);
    for (a.sheet = e.sheet + 1; a.sheet <= e.lastSheet; ++a.sheet) f(a);
  }
  if (e.kind == Expr::Kind::Table) {
    const Value v = tables(e);
    if (v.kind() == Value::Kind::Reference) f(v.area());
  }
  if (e.kind == Expr::Kind::Name) {
    const auto [shape, own] = meaning(e);
    if (shape != nullptr) forEachReference(*shape, own, sheet, row, column, f, meaning, tables);
  }
}

}  // namespace host
