// Each category's rows, joined into the library by library.cpp (inside host/functions only).
#pragma once

#include <span>

#include "host/functions/function_library.h"

namespace host::categories {

std::span<const SheetFunction> math();
std::span<const SheetFunction> aggregate();
std::span<const SheetFunction> criteria();
std::span<const SheetFunction> logical();
std::span<const SheetFunction> text();

}  // namespace host::categories
