// Functions that count or pick cells by a criterion ("<>5", "ab*", a number, ...).
#include <array>
#include <string_view>
#include <utility>

#include "host/core/compare.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

namespace {

// * any run of characters, ? one, ~ takes the next literally; without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      const bool escaped = pattern[p] == '~' && p + 1 < pattern.size();
      const char want = escaped ? pattern[p + 1] : pattern[p];
      if ((!escaped && want == '?') || upperAscii(want) == upperAscii(text[t])) {
        p += escaped ? 2 : 1;
        ++t;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Criterion {
  Comparison comparison = Comparison::Equal;
  Value operand;         // Empty: "=" or "" (empty cells), "<>" (anything not empty)
  bool pattern = false;  // text operand of = or <> holding wildcards
};

Criterion readCriterion(const Value& c) {
  Criterion criterion;
  if (c.kind() != Value::Kind::Text) {
    criterion.operand = c;
    return criterion;
  }
  std::string_view t = c.text();
  static constexpr std::array<std::pair<std::string_view, Comparison>, 6> prefixes{{
      {"<>", Comparison::NotEqual},
      {"<=", Comparison::LessEqual},
      {">=", Comparison::GreaterEqual},
      {"<", Comparison::Less},
      {">", Comparison::Greater},
      {"=", Comparison::Equal},
  }};
  for (const auto& [prefix, comparison] : prefixes) {
    if (t.substr(0, prefix.size()) == prefix) {
      criterion.comparison = comparison;
      t.remove_prefix(prefix.size());
      break;
    }
  }
  if (t.empty()) return criterion;
  criterion.operand = typedValue(t);
  if (criterion.operand.kind() == Value::Kind::Text) {
    criterion.pattern = (criterion.comparison == Comparison::Equal ||
                         criterion.comparison == Comparison::NotEqual) &&
                        t.find_first_of("*?~") != std::string_view::npos;
  }
  return criterion;
}

bool matches(const Criterion& c, const Value& cell) {
  const bool equality = c.comparison == Comparison::Equal || c.comparison == Comparison::NotEqual;
  bool equal = false;
  if (c.operand.kind() == Value::Kind::Empty) {
    if (!equality) return false;
    equal = cell.kind() == Value::Kind::Empty;
  } else if (cell.kind() != c.operand.kind()) {
    // Only "<>" counts a cell of another kind.
    return c.comparison == Comparison::NotEqual;
  } else if (cell.kind() == Value::Kind::Error) {
    if (!equality) return false;
    equal = cell.error() == c.operand.error();
  } else if (c.pattern) {
    equal = wildcardMatch(c.operand.text(), cell.text());
  } else {
    return holds(c.comparison, compareValues(cell, c.operand));
  }
  return c.comparison == Comparison::Equal ? equal : !equal;
}

Value countIf(const Arguments& a, FunctionContext& context) {
  if (a.value(0).kind() != Value::Kind::Reference) return Value::ofError(ErrorValue::Value);
  const Criterion c = readCriterion(context.single(a.value(1), Span::TopLeft));
  double n = 0;
  ranges::forEachElement({a.value(0)}, context, [&](const Value& v, bool) {
    if (matches(c, v)) ++n;
    return true;
  });
  return Value::ofNumber(n);
}

constexpr std::array<SheetFunction, 1> rows{{
    {"COUNTIF", 2, 2, "rr", 0, 0, &countIf},
}};

}  // namespace

std::span<const SheetFunction> criteria() {
  return rows;
}

}  // namespace host::categories
