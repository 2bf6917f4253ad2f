// The spreadsheet's own worksheet functions and operators that this host offers, reachable from
// formulas and through xlfEvaluate. What they make of each kind of argument is listed with the
// host's other choices (host_choices.h).
#pragma once

#include <string_view>
#include <vector>

#include "host/formula.h"
#include "host/workbook.h"

namespace host {

// How the evaluator hands a sheet function its arguments.
enum class ArgumentStyle {
  Single,  // each a single value: a reference read (a range of more than one cell is #VALUE!)
  Ranges,  // references and arrays as they are, read through the workbook
  Lazy     // IF and IFERROR: the evaluator evaluates only what the result needs
};

struct SheetFunction {
  std::string_view name;
  ArgumentStyle style;
  std::size_t minArgs;
  std::size_t maxArgs;
};

// The index of the sheet function called `name` (any case), or -1 when the sheet has none.
int sheetFunctionIndex(std::string_view name);
const SheetFunction& sheetFunction(int index);

// Calls a function of style Single or Ranges with a fitting number of arguments; an omitted
// argument is Empty. Ranges are read through `book`.
Value callSheetFunction(int index, const std::vector<Value>& args, Workbook& book);

// An operator applied to single values (Negate, Plus and Percent ignore `right`).
Value applyOperator(Expr::Op op, const Value& left, const Value& right);

}  // namespace host
