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
// - A sheet reaches XFD1048576, the add-in interface's references IV65536 (16-bit rows, 8-bit
//   columns). An add-in argument that keeps its reference (R, U) and refers beyond IV65536 shows
//   #REF!, what a reference the interface cannot express is, and the function is not called;
//   sheethost names the cell on stderr. An argument read as values (P, B, ...) carries the far
//   cells' values as any others.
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
// - A structured reference names rows of its table's block: none said, or the table's name
//   alone (Table1), is #Data; #Headers with #Data and #Data with #Totals go together, other items
//   alone. #This Row is the row the formula stands in, on whichever sheet, within the whole block
//   (header and totals rows included), else #VALUE!. A table, column or rows that are not there
//   (#Totals of a table without them) make the formula #REF!, named on stderr, its text kept; so
//   does a reference without a table's name ([Hours]) outside any table. Names compare without
//   regard to ASCII case; blanks around an item in brackets are left out. A file written from
//   scratch holds the area each names there (Log!$C$3:$C$6), as it holds no tables.
// - A sheet function called with a wrong number of arguments gives #VALUE!, IF and IFERROR
//   included. IFERROR passes a range of more than one cell through untested.
// - COUNTIF's criterion compares a cell only with one of its own kind (a number with numbers,
//   text "5" is no match for 5); "<>" counts every cell of another kind too. So do the other
//   criteria functions (SUMIF, COUNTIFS, AVERAGEIF(S), SUMIFS, MAXIFS, MINIFS). An empty cell or
//   an argument left empty as criterion asks for 0; an error as criterion picks the cells
//   holding that error. Their ranges must be references; SUMIF's and AVERAGEIF's range to add
//   takes the shape of the first from its top-left cell, the IFS functions' ranges must agree.
// Where structured references follow the spreadsheet and LibreOffice Calc does not (the tables
// test, tests/host/files/tables_test.cpp, lets exactly these cells through): the table's name
// alone names its data rows (LibreOffice: its whole block); [@Hours], Table1[@Hours], a
// reference without the table's name inside it, a single item in single brackets
// (Table1[#Data]), blanks inside the brackets and a space between two structured references (an
// intersection) all read as the spreadsheet reads them (LibreOffice's xlsx import shows #NAME?,
// Err:507 or Err:509).
// Where the sheet functions follow the spreadsheet and LibreOffice Calc does not (the
// differential test, tests/host/functions/libreoffice_test.cpp, lets exactly these through):
// - A truth value is no number: in a range SUM, AVERAGE, COUNT, the statistics, PRODUCT,
//   SUMPRODUCT and the criteria functions skip it (LibreOffice, whose truth values are 1 and 0,
//   counts it); ISNUMBER(TRUE) is FALSE, TYPE(TRUE) 4; as text it is TRUE or FALSE (LEN(TRUE) 4).
// - The text "TRUE" or "FALSE" is no number, and text that reads as a number is no truth value
//   (NOT("1") is #VALUE!).
// - A number becomes text in the General format, so 0.0000001 is "1E-07".
// - An argument left empty between commas is 0, FALSE or "" (FIXED(3,) is "3"), not the
//   function's default.
// - Of several errors among a function's arguments, the first in the order of the arguments and,
//   within a range, row by row is the result.
// - Text positions and lengths (LEN, LEFT, RIGHT, MID, FIND, SEARCH, REPLACE) count UTF-16 units:
//   a character beyond U+FFFF is two; a position between its two units leaves it out.
// - UPPER, LOWER and PROPER change ASCII and Latin-1 letters (U+00C0 to U+00FE); ß stays.
//   PROPER counts letters up to U+FFFF, not emoji, as letters.
// - CHAR and CODE read Windows code page 1252 (CHAR(128) is the euro sign); CHAR(0) and CODE("")
//   are #VALUE!; a character outside the code page has CODE 63.
// - DOLLAR shows a negative amount in parentheses, ($1,200); FIXED's and DOLLAR's places are
//   truncated toward zero, as ROUND's.
// - MEDIAN, LARGE and SMALL without a number to take, or with k out of range, are #NUM!; MODE
//   without a repeated number and RANK of a number the range does not hold are #N/A.
// - QUOTIENT and FLOOR by 0 are #DIV/0!, MROUND by 0 is 0 and MROUND of a number and a multiple
//   of different signs #NUM!; MOD is n - d*INT(n/d). A power below the smallest double is 0.
// - GCD and LCM take an empty cell as 0 and refuse text and truth values, in ranges too
//   (#VALUE!). SUMPRODUCT gives the first error in its arrays.
// - ISEVEN and ISODD take text that reads as a number; a truth value is #VALUE!.
// - FIND and SEARCH find empty text where the search starts; a start past the text is #VALUE!.
// - TYPE of a range of several cells is 64. Statistics count text written as an argument when it
//   reads as a number (STDEVP("-2.5") is 0).
// - SUBTOTAL leaves out cells whose formulas call SUBTOTAL; no rows are hidden here, so 101 to 111
//   are 1 to 11. An xlsx file's names prefixed _xlfn. or _xlws., an ods file's prefixed
//   COM.MICROSOFT., name the same functions.
// - Dates are serial days of the book's own system: the 1900 system keeps day 0 (January 0,
//   1900) and February 29, 1900 (day 60), as the spreadsheet does, so its serials before March
//   1900 are a day from LibreOffice's; the 1904 system counts from 1904-01-01. A date before day 0
//   or after 9999-12-31 is #NUM! (LibreOffice reaches further both ways). DATE takes a year 0 to
//   1899 as 1900 on (LibreOffice reads two digits in its 1930 to 2029 window). TIME truncates each
//   part, and a part past 32767 is #NUM!. DATEDIF's MD counts from the start's day in the month
//   before the end's (2011-01-31 to 2011-03-01 is -2).
// - Date text (DATEVALUE, and text where a date function wants a date) reads YYYY-MM-DD,
//   YYYY/MM/DD, M/D/YYYY and M-D-YYYY (two-digit years 1930 to 2029), D-Mon-YYYY, Month D, YYYY,
//   each without its year (this year) and with a time after it; TIMEVALUE of a date alone is 0.
//   HOUR, MINUTE and SECOND read the time to the nearest second. DAYS keeps the times of day of
//   numbers. TODAY and NOW read the clock once per run (sheethost --now or TALLYHAND_NOW fixes it).
// - A lookup compares numbers exactly: a sum a last bit below a typed time is not that time
//   (LibreOffice takes numbers within its approximate equality as equal).
// - A lookup compares a value only with cells of its own kind (text without regard to case); an
//   empty value looked up is 0; an empty cell found shows 0. An exact match takes wildcards (not
//   XLOOKUP's, unless its match mode is 2); an approximate one halves the range, only as far as
//   the sheet's cells reach, and takes none.
//   An index past the range is #REF!, below 1 #VALUE!; MATCH over a block of several rows and
//   columns is #N/A, XLOOKUP's and XMATCH's #VALUE!.
// - INDEX, OFFSET, INDIRECT and CHOOSE give references; one of several cells where one value is
//   wanted shows its top-left cell for now. OFFSET or INDIRECT reaching past XFD1048576 is #REF!, and
//   so is INDIRECT of text that names no reference. ROWS and COLUMNS of a single value are 1.
// - ADDRESS writes a sheet's name before ! (quoted unless letters, digits, _ . [ ]); its kind is 1
//   to 4.
// - RAND and RANDBETWEEN draw from one generator seeded by TALLYHAND_RANDOM_SEED (a decimal
//   number) when set, else from the system's entropy.
// - Arrays (host/core/array_values.h): an array formula (xlsx t="array", an ods matrix) takes a
//   range whole where one value is wanted, and operators and functions wanting one value apply
//   element by element (IF chooses per element, both branches evaluated); a plain formula does so
//   over arrays alone, its ranges still meeting its cell. Two operands of different sizes meet in
//   the larger: one row or column repeats, and past an operand's size the element is #N/A
//   (SUM({1,2,3}+{1,2}) is #N/A; LibreOffice leaves the missing element out and gives 6). A block
//   fills its cells the same way from the result. An array formula takes at most maxArrayElements
//   elements from one range (a larger one is #VALUE!), and a block of more cells, or reaching
//   beyond IV65536, is not read (#NAME?, its problem said). A block reading its own cells is a
//   circle named from its first cell; ISFORMULA of any cell of a block is TRUE.
// - A circular reference, with iteration off: every cell of the circle shows 0 and the cells that
//   read them compute with that; the run goes on (sheethost names each circle and exits 3).
// - Iterative calculation, when the book asks for it (xlsx calcPr iterate, ods table:iteration):
//   the whole book is calculated again, each pass reading what the last one left, until no cell of
//   a circle moves by more than the change asked for or the count (the first pass included) runs
//   out. Within a pass the order is the dependency walk's, so after a few passes a circle may
//   stand elsewhere than the spreadsheet's calculation chain would leave it; settled results agree.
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
