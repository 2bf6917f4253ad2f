// The sheet's operators on single values (comparisons order values as host/core/compare.h does).
#pragma once

#include "host/formula/formula.h"
#include "host/core/value.h"

namespace host {

// An operator applied to single values (Negate, Plus and Percent ignore `right`).
Value applyOperator(Expr::Op op, const Value& left, const Value& right);

}  // namespace host
