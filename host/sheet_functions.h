// The spreadsheet's own worksheet functions that this host offers, reachable from formulas and
// through xlfEvaluate (its operators: host/operators.h). What they make of each kind of argument
// is listed with the host's other choices (host_choices.h).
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
  Lazy     // evaluated when the function asks, so only what its result needs is (IF, IFERROR)
};

// A lazy function's arguments, as the evaluator gives them on demand.
class LazyArguments {
 public:
  virtual std::size_t count() const = 0;
  // The argument as its expression gives it (a reference stays one; an omitted one is Empty).
  virtual Value evaluate(std::size_t index) = 0;
  // A reference read as one cell (a range of more than one cell is #VALUE!), an array's first
  // element, anything else itself.
  virtual Value single(Value v) = 0;

 protected:
  ~LazyArguments() = default;
};

// One function: its name, how many arguments it takes and how, and its body (`call`, or
// `callLazy` for the Lazy style). The evaluator checks the count; an omitted argument is Empty.
struct SheetFunction {
  std::string_view name;
  ArgumentStyle style;
  std::size_t minArgs;
  std::size_t maxArgs;
  Value (*call)(const std::vector<Value>& args, Workbook& book) = nullptr;
  Value (*callLazy)(LazyArguments& args) = nullptr;
};

// The index of the sheet function called `name` (any case), or -1 when the sheet has none.
int sheetFunctionIndex(std::string_view name);
const SheetFunction& sheetFunction(int index);

}  // namespace host
