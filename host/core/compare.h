// How the sheet orders two values and keeps a number (its comparison operators and criteria
// compare the same way).
#pragma once

#include "host/core/value.h"

namespace host {

// A result a cell can hold: an overflow or a NaN is #NUM!, and a sheet knows no -0.
Value numberResult(double n);
// a to the power b, as ^ and POWER give it: 0^0 and a negative number to a fractional power are
// #NUM!, 0 to a negative power #DIV/0!.
Value powerResult(double a, double b);

// -1, 0 or 1, as the sheet orders two error-free single values; text without regard to case.
int compareValues(const Value& a, const Value& b);

enum class Comparison { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// Whether an order compareValues gave satisfies a comparison.
bool holds(Comparison comparison, int order);

}  // namespace host
