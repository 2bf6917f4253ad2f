// The sheet's operators on single values, and how the sheet orders two values (COUNTIF's criteria
// compare the same way).
#pragma once

#include "host/formula.h"
#include "host/value.h"

namespace host {

// A result a cell can hold: an overflow or a NaN is #NUM!, and a sheet knows no -0.
Value numberResult(double n);

// -1, 0 or 1, as the sheet orders two error-free single values; text without regard to case.
int compareValues(const Value& a, const Value& b);

// Whether an order compareValues gave satisfies a comparison (Equal ... GreaterEqual).
bool holds(Expr::Op op, int order);

// An operator applied to single values (Negate, Plus and Percent ignore `right`).
Value applyOperator(Expr::Op op, const Value& left, const Value& right);

}  // namespace host
