// Number format codes as the spreadsheet's TEXT applies them: times (h, m, s, elapsed [h] [m] [s],
// AM/PM, fractions of a second), dates (d, m, y), plain numbers (0, #, thousands, point, percent)
// and General. Digits come from our own decimal code, never the C runtime, so every platform gives
// the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/serial_date.h"

namespace host {

// The text `value` shows in `format`; nothing when the format holds a code this host does not
// support, or the value cannot be shown in it (a negative or too large date or time). Dates are
// counted in `system`.
std::optional<std::string> formatValue(double value, std::string_view format,
                                       DateSystem system = DateSystem::From1900);

enum class Rounding { HalfAway, Away, TowardZero };

// `value` rounded to `decimals` places (negative: tens, hundreds, ...), on the 15 significant
// digits a cell keeps, as ROUND (half away from zero: 2.675 gives 2.68), ROUNDUP (away from zero)
// and ROUNDDOWN (toward zero) do.
double roundDecimal(double value, int decimals, Rounding mode = Rounding::HalfAway);

// `value` on the 15 significant digits a cell keeps (0.3/0.1 is 3 there, not 2.9999999999999996).
double keptValue(double value);

// The General format as a cell of standard width shows a number: at most 11 characters besides a
// minus sign, scientific notation below 0.0001 and from 12 integer digits on.
std::string generalCellText(double value);

}  // namespace host
