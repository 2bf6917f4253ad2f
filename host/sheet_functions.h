// The spreadsheet's own worksheet functions that this host offers, TEXT and VALUE, reachable from
// formulas and through xlfEvaluate. What they make of each kind of argument is listed with the
// host's other choices (host_choices.h).
#pragma once

#include <string_view>
#include <vector>

#include "host/workbook.h"

namespace host {

bool isSheetFunction(std::string_view name);

// `args` hold single values: a reference has been read (a range of more than one cell is
// #VALUE!), an omitted argument is Empty. A wrong number of arguments gives #VALUE!.
Value callSheetFunction(std::string_view name, const std::vector<Value>& args);

}  // namespace host
