// The host's choices that read the add-in interface's kinds of record (the list of all the host's
// choices, with these: host/core/host_choices.h).
#pragma once

#include <cstdint>

#include "host/core/value.h"
#include "xlcall/xlcall.h"

namespace host::choices {

// The sheet id of the first sheet; each further sheet's is one more.
inline constexpr XlSheetId sheetId = 1;

// The most cells an array the host builds from a reference may hold.
inline constexpr std::int64_t maxArrayCells = 4 * 65536;

// One (non-reference, non-array) value as xlCoerce gives it for `kinds` (xltype bits): the value
// itself when it is of a requested kind or an error, else converted to the first of number, text,
// boolean and 16-bit integer (a Number) that was asked for, or an Error.
Value coerceValue(const Value& single, std::uint16_t kinds);

// What a cell shows of a returned record (null: nothing returned) whose value the host read as
// `read`: a null pointer #NUM!, Missing and Nil 0, an array its top-left element.
Value shownResult(const XlOper* record, Value read);

}  // namespace host::choices
