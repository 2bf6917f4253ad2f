// The substitute spreadsheet's sheet: cells holding values or formulas, evaluated on demand.
// It knows nothing of the add-in's C interface: functions beyond its own reach it through
// host::Functions, which the add-in loader implements.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class ErrorValue : std::uint16_t {
  Null = 0,
  Div0 = 7,
  Value = 15,
  Ref = 23,
  Name = 29,
  Num = 36,
  NA = 42
};

// A block of cells, zero-based and inclusive.
struct Area {
  std::int32_t firstRow = 0;
  std::int32_t lastRow = 0;
  std::int32_t firstColumn = 0;
  std::int32_t lastColumn = 0;
  bool operator==(const Area&) const = default;
};

// A cell's value or a formula's result.
struct Value {
  enum class Kind { Empty, Number, Text, Boolean, Error, Reference, Array };
  Kind kind = Kind::Empty;
  double number = 0;                     // Number
  std::string text;                      // Text (bytes as typed)
  bool boolean = false;                  // Boolean
  ErrorValue error = ErrorValue::Value;  // Error
  Area area;                             // Reference (to cells of this sheet)
  std::int32_t rows = 0;                 // Array: rows x columns elements, row by row
  std::int32_t columns = 0;
  std::vector<Value> elements;

  static Value ofNumber(double n);
  static Value ofText(std::string t);
  static Value ofBoolean(bool b);
  static Value ofError(ErrorValue e);
  static Value ofReference(Area a);
};

// One argument of a function call as the formula wrote it.
struct Argument {
  enum class Kind { Omitted, Literal, Reference };
  Kind kind = Kind::Omitted;
  Value value;  // Literal: the evaluated expression (a nested call's result, a constant)
  Area area;    // Reference: what the formula referred to
};

class Workbook;

// Worksheet functions other than the sheet's own (TEXT, VALUE).
class Functions {
 public:
  virtual ~Functions() = default;
  virtual bool has(std::string_view name) const = 0;
  // Names arrive as the formula wrote them; compare them case-insensitively. Called only for a name
  // that has(); wrong argument counts are the callee's to answer (#VALUE!). A callee may read cells
  // of `book` (cellValue) while it runs.
  virtual Value call(std::string_view name, const std::vector<Argument>& args, Workbook& book) = 0;
};

// Input that cannot be read: the message names the file, row and column.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A circular reference met while evaluating: the message names the cells.
class CircularReference : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Workbook {
 public:
  // RFC 4180 CSV, row 1 = sheet row 1, field 1 = column A; each field entered as typed.
  static Workbook fromCsv(std::string_view text, const std::string& fileName);
  static Workbook readCsvFile(const std::string& path);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  void setFunctions(Functions* functions);

  std::int32_t rows() const;
  std::int32_t columns() const;

  // The cell's value, evaluating its formula on first use; zero-based. A cell outside the sheet
  // is empty. A formula's value is never Empty, Reference or Array: those show as 0, the
  // referenced (top-left) cell's value and the top-left element. The reference stays valid as
  // long as the workbook. Called from outside any evaluation, a circular reference met on the way
  // throws CircularReference; inside one (a callee reading cells) the cell reads as #VALUE! and
  // the outermost call throws.
  const Value& cellValue(std::int32_t row, std::int32_t column);
  // Whether the cell's value is known without evaluating anything.
  bool isCalculated(std::int32_t row, std::int32_t column) const;
  // Evaluates text as a formula (leading "=" optional), for the host's own evaluate. The result
  // is the formula's own (it may be a Reference, Empty or Array); #VALUE! when it does not parse.
  Value evaluateText(std::string_view text);

  // The whole sheet as CSV of each cell's value.
  std::string toCsv();

 private:
  Workbook();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a person typing `text` into a cell gets, formulas aside (number, time, TRUE/FALSE, error
// literal, text). The host's own conversions of text use it too.
Value typedValue(std::string_view text);

// Names on a sheet (functions, TRUE/FALSE, error literals) compare without regard to ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Shortest decimal form that reads back to the same double, independent of the C runtime.
std::string formatNumber(double value);

}  // namespace host
