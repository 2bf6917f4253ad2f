// The worksheet functions the add-in registers, in the host's fixed order. A function joins by one
// row in functions.inc and its definition.
#pragma once

#include <span>

namespace xll {

struct FunctionRow {
  const char* procedure;  // also the name formulas call it by
  const char* typeText;   // result letter, then one letter per argument
};

std::span<const FunctionRow> functionTable();

}  // namespace xll
