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
//   coerced to a reference (xlretInvXloper, #VALUE!). A reference whose sheet id names no sheet of
//   the book, or with several areas, reads as #REF!. Sheet ids are 1, 2, ... in sheet order.
// - To a 16-bit integer: rounded half away from zero; outside -32768..32767 gives #VALUE!.
// - A, B and J arguments: a range of more than one cell, or text that is no number, gives #VALUE!;
//   J out of the 32-bit range gives #NUM!; the function is not called.
// - Text arguments and results longer than 255 bytes give #VALUE! (the byte-string limit).
// - A returned record of a kind the sheet cannot show (Flow, BigData, ...) shows #VALUE!.
// - An array built from a reference (a P argument, xlCoerce to Multi) holds at most maxArrayCells
//   cells: four whole columns, so a three-day punch log read as one block still fits. A larger
//   area is refused before anything is built: a P argument shows #VALUE! and the function is not
//   called; xlCoerce answers xlretFailed. Memory then follows the workbook, not a range's size
//   (B1:IV65536 would be 16.7 million records).
// - The sheet's own functions (host/functions) come before any add-in name; a range of more than
//   one cell where one of them wants a single value meets the calling cell (implicit
//   intersection, host/core/single_value.h: the cell in its row of a one-column range, in its
//   column of a one-row range, else #VALUE!); a wrong count gives #VALUE!. A cell whose formula
//   gives a range shows its top-left cell (=B5:C5 in D5 shows B5). An add-in's number argument does not intersect (above).
// - TEXT's value: empty is 0; text that reads as typed to a number is that number, other text and
//   TRUE/FALSE come back as they are; the first error among the arguments is the result. Its
//   format: a number is its general text.
// - TEXT supports one section of h, m, s, [h], [m], [s], AM/PM, A/P, .0 to .000 after seconds,
//   d, m, y, quoted and escaped literals and : - / ( ) $ + and space; or 0, #, thousands commas,
//   a point and % ; or General alone. Anything else (sections, colours, @, E+, ?, a thousands
//   scale) gives #VALUE!, and so do a negative date or time and one past 9999-12-31.
// - TEXT rounds on the 15 significant digits a cell keeps, half away from zero (2.675 with 0.00
//   is 2.68); a time to its smallest shown unit, whole seconds at least; -0.001 with 0.00 is
//   -0.00. A comma or point among date and time codes prints as itself.
// - General in TEXT: at most 11 characters besides the sign; scientific with six significant
//   digits below 0.0001 and from 12 integer digits on (1E-05, 1.23457E+11).
// - Typed entry and VALUE read h:mm[:ss[.f]] with hours past 23, the same or a bare hour followed
//   by AM/PM or A/P (any case, blanks between), and a number followed by %. VALUE trims ordinary
//   blanks around its text; text that is no number (TRUE, an error literal, "") gives #VALUE!;
//   an empty cell gives 0.
// - Operators take single values: a range of more than one cell meets the calling cell as above,
//   an array gives its first element. The space between two references is their intersection,
//   #NULL! when they share no cell (or lie on two sheets), #VALUE! for an operand that is no
//   reference. An array constant's rows must be of one length. A 3-D reference (Mar:Jan!A1) spans
//   the sheets between the two in the book's order; it and a union ((A1,B2)) are read by the
//   functions over ranges (SUM, COUNT, COUNTIF ...), cell by cell, a cell in two areas twice;
//   anywhere else, an add-in's argument included, they give #VALUE!. & joins texts of at most 32,767 bytes, else #VALUE!. A result that overflows
//   is #NUM!, as are 0^0 and a negative number to a fractional power; 0^-1 is #DIV/0!.
// - A sheet function called with a wrong number of arguments gives #VALUE!, IF and IFERROR
//   included. IFERROR passes a range of more than one cell through untested.
// - COUNTIF's criterion compares a cell only with one of its own kind (a number with numbers,
//   text "5" is no match for 5); "<>" counts every cell of another kind too.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/value.h"

namespace host::choices {

// Coercions of one (non-reference, non-array) value. Each gives the requested kind or an Error.
Value toNumber(const Value& v);
Value toText(const Value& v);
Value toBoolean(const Value& v);
// A number that fits a 16-bit integer after rounding, or an Error.
Value toShortNumber(const Value& v);

// An A or J argument's value (one cell's or a literal's) as the number passed, or the error shown
// instead of calling the function (a B argument is toNumber's): A gives 0 or 1, J the number
// rounded half away from zero.
Value truthArgument(const Value& v);
Value integerArgument(const Value& v);

// The general format: up to 15 significant digits, independent of the C runtime.
std::string generalFormat(double number);

}  // namespace host::choices
