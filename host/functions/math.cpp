// Arithmetic functions.
#include <algorithm>
#include <array>
#include <cmath>

#include "host/core/compare.h"
#include "host/functions/categories.h"
#include "host/functions/text_format.h"

namespace host::categories {

namespace {

Value roundFunction(const Arguments& a, FunctionContext&) {
  // Places are truncated towards zero; beyond a double's range nothing changes or all is lost.
  const double places = std::trunc(std::max(-400.0, std::min(400.0, a.number(1))));
  return numberResult(roundDecimal(a.number(0), static_cast<int>(places)));
}

constexpr std::array<SheetFunction, 1> rows{{
    {"ROUND", 2, 2, "nn", 0, 0, &roundFunction},
}};

}  // namespace

std::span<const SheetFunction> math() {
  return rows;
}

}  // namespace host::categories
