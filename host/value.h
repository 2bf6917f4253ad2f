// The sheet's basic values: what a cell holds or a formula gives, the blocks of cells references
// name, and a function call's arguments. Formula, record and file code need these alone, not the
// whole workbook.
#pragma once

#include <cstdint>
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

// What a person typing `text` into a cell gets, formulas aside (number, time, TRUE/FALSE, error
// literal, text). The host's own conversions of text use it too.
Value typedValue(std::string_view text);

// Names on a sheet (functions, TRUE/FALSE, error literals) compare without regard to ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Shortest decimal form that reads back to the same double, independent of the C runtime.
std::string formatNumber(double value);
void appendNumber(std::string& out, double value);

// Appends a number, truth value or error as the sheet writes it (shortest form, TRUE, #N/A);
// false, appending nothing, for any other kind (text is quoted differently by each writer).
bool appendScalarText(std::string& out, const Value& v);

}  // namespace host
