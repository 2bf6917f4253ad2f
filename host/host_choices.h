// Every point where the real host's behaviour is not documented and ours picks one. Kept together
// so that a finding about the real host changes one place.
//
// - xlCoerce evaluates a referenced cell on demand, so it never answers xlretUncalced.
// - xlCoerce of text to a number reads it as a cell would take it typed ("25", "08:00" → its serial
//   number); other text gives #VALUE! (success code, result of kind Err).
// - TRUE/FALSE coerce to 1/0; a number to text in the general format (15 significant digits); empty
//   and omitted to "" as text, 0 as a number, FALSE as a boolean.
// - An error value stays that error (success code, kind Err), whatever single kind was asked for;
//   asked for an array, it is a 1 x 1 array holding the error.
// - A single value coerced to an array is a 1 x 1 array; a value that is no reference cannot be
//   coerced to a reference (xlretInvXloper, #VALUE!). A reference to another sheet cannot be read.
// - To a 16-bit integer: rounded half away from zero; outside -32768..32767 gives #VALUE!.
// - A, B and J arguments: a range of more than one cell, or text that is no number, gives #VALUE!;
//   J out of the 32-bit range gives #NUM!; the function is not called.
// - Text arguments and results longer than 255 bytes give #VALUE! (the byte-string limit).
// - A returned record of a kind the sheet cannot show (Flow, BigData, ...) shows #VALUE!.
#pragma once

#include <cstdint>
#include <string>

#include "addin/xlcall.h"
#include "host/workbook.h"

namespace host::choices {

// The sheet id of the one sheet; the host's own references carry it.
inline constexpr XlSheetId sheetId = 1;

// One (non-reference, non-array) value as xlCoerce gives it for `kinds`: the value itself when it
// is of a requested kind or an error, else converted to the first of number, text, boolean and
// 16-bit integer (a Number) that was asked for, or an Error.
Value coerceValue(const Value& single, std::uint16_t kinds);

// Coercions of one (non-reference, non-array) value. Each gives the requested kind or an Error.
Value toNumber(const Value& v);
Value toText(const Value& v);
Value toBoolean(const Value& v);
// A number that fits a 16-bit integer after rounding, or an Error.
Value toShortNumber(const Value& v);

// An A, B or J argument's value (one cell's or a literal's) as the number passed: A gives 0 or 1,
// J the number rounded half away from zero; or the error shown instead of calling the function.
Value numericArgument(char letter, const Value& v);

// What a cell shows of a returned record (null: nothing returned) whose value the host read as
// `read`: a null pointer #NUM!, Missing and Nil 0, an array its top-left element.
Value shownResult(const XlOper* record, Value read);

// The general format: up to 15 significant digits, independent of the C runtime.
std::string generalFormat(double number);

}  // namespace host::choices
