// Each category's rows, joined into the library by library.cpp (inside host/functions only).
#pragma once

#include <random>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/functions/function_library.h"

namespace host::categories {

inline Value error(ErrorValue e) {
  return Value::ofError(e);
}

// A number truncated towards zero as an integer, held within +-far first (an integer argument).
inline std::int64_t truncated(double n, double far) {
  return static_cast<std::int64_t>(std::trunc(std::clamp(n, -far, far)));
}

std::span<const SheetFunction> math();
std::span<const SheetFunction> aggregate();
std::span<const SheetFunction> criteria();
std::span<const SheetFunction> logical();
std::span<const SheetFunction> text();
std::span<const SheetFunction> info();
std::span<const SheetFunction> datetime();
std::span<const SheetFunction> lookup();

// Text against a pattern: * any run of characters, ? one, ~ takes the next literally; without
// regard to case (criteria.cpp).
bool wildcardMatch(std::string_view pattern, std::string_view text);

// RAND's and RANDBETWEEN's source (seedSheetRandom).
std::mt19937_64& sheetRandom();

}  // namespace host::categories
