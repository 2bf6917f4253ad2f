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

// A block of cells, zero-based and inclusive, on the sheet of that index (0 is the first).
struct Area {
  std::int32_t firstRow = 0;
  std::int32_t lastRow = 0;
  std::int32_t firstColumn = 0;
  std::int32_t lastColumn = 0;
  std::int32_t sheet = 0;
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
  Area area;                             // Reference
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
struct BookData;
struct SheetData;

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
  // RFC 4180 CSV, row 1 = sheet row 1, field 1 = column A; each field entered as typed. The one
  // sheet is named after the file, without folder and extension.
  static Workbook fromCsv(std::string_view text, const std::string& fileName);
  static Workbook readCsvFile(const std::string& path);
  // The sheets a file reader gave (consumed sheet by sheet). A formula our language cannot read
  // shows #NAME? and is listed in problems().
  static Workbook fromData(BookData&& data, const std::string& fileName);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  void setFunctions(Functions* functions);

  // The file it was read from, as given.
  const std::string& fileName() const;
  std::int32_t sheetCount() const;
  const std::string& sheetName(std::int32_t sheet) const;
  // The sheet of that name (compared without regard to ASCII case), or -1.
  std::int32_t findSheet(std::string_view name) const;
  // The extent of a sheet (the first by default): one past its last row and column holding
  // anything.
  std::int32_t rows(std::int32_t sheet = 0) const;
  std::int32_t columns(std::int32_t sheet = 0) const;
  // The sheet of the cell being evaluated (the calling cell of an add-in function); 0 outside
  // any evaluation.
  std::int32_t currentSheet() const;

  // The cell's value, evaluating its formula on first use; zero-based. A cell outside the sheet
  // is empty. A formula's value is never Empty, Reference or Array: those show as 0, the
  // referenced (top-left) cell's value and the top-left element. The reference stays valid as
  // long as the workbook. Called from outside any evaluation, a circular reference met on the way
  // throws CircularReference; inside one (a callee reading cells) the cell reads as #VALUE! and
  // the outermost call throws.
  const Value& cellValue(std::int32_t sheet, std::int32_t row, std::int32_t column);
  const Value& cellValue(std::int32_t row, std::int32_t column) { return cellValue(0, row, column); }
  // Whether the cell's value is known without evaluating anything.
  bool isCalculated(std::int32_t sheet, std::int32_t row, std::int32_t column) const;
  bool isCalculated(std::int32_t row, std::int32_t column) const {
    return isCalculated(0, row, column);
  }
  // Evaluates text as a formula (leading "=" optional), for the host's own evaluate. The result
  // is the formula's own (it may be a Reference, Empty or Array); #VALUE! when it does not parse.
  Value evaluateText(std::string_view text);

  // Evaluates every formula of every sheet, in sheet order (throws CircularReference).
  void calculate();
  // A whole sheet (the first by default) as CSV of each cell's value.
  std::string toCsv(std::int32_t sheet = 0);
  // A sheet as a writer takes it: every cell holding anything, formulas with their computed
  // results, formats and column widths.
  SheetData sheetData(std::int32_t sheet);
  // The number format codes sheetData's cells index; [0] is "General".
  const std::vector<std::string>& formats() const;

  // Formulas that read as #NAME? for want of our language or of a function: "Sheet!A1: why",
  // in sheet order. Functions are checked against those set by setFunctions when it is called.
  const std::vector<std::string>& problems() const;

 private:
  friend std::string placeName(const Workbook&, std::int32_t, std::int32_t, std::int32_t);
  Workbook();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a person typing `text` into a cell gets, formulas aside (number, time, TRUE/FALSE, error
// literal, text). The host's own conversions of text use it too.
Value typedValue(std::string_view text);

// Names on a sheet (functions, TRUE/FALSE, error literals) compare without regard to ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A cell's name for messages: "A1", or "'Punch log'!A1" when the book has several sheets.
std::string placeName(const Workbook& book, std::int32_t sheet, std::int32_t row,
                      std::int32_t column);

// Shortest decimal form that reads back to the same double, independent of the C runtime.
std::string formatNumber(double value);

}  // namespace host
