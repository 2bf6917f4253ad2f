/*
 * Turns what a person types into a cell into a Value, and supplies the character and error-literal
 * rules the formula reader shares. typedValue tries these in order: a leading apostrophe, a number
 * that fills the whole text (numberLength, then readNumber), a clock time (readTime), TRUE or
 * FALSE, and an error literal. Anything else stays text. The errorNames table serves every error
 * lookup, from text to code and back.
 */
#include "host/typed_entry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace host {

namespace {

// One error code with its literal; errorFromText, errorText and errorAtStart each search this
// table in order.
struct ErrorName {
  ErrorValue error;
  std::string_view text;
};
constexpr std::array<ErrorName, 7> errorNames{{{ErrorValue::Null, "#NULL!"},
                                               {ErrorValue::Div0, "#DIV/0!"},
                                               {ErrorValue::Value, "#VALUE!"},
                                               {ErrorValue::Ref, "#REF!"},
                                               {ErrorValue::Name, "#NAME?"},
                                               {ErrorValue::Num, "#NUM!"},
                                               {ErrorValue::NA, "#N/A"}}};

}  // namespace

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isNameChar(char c) {
  return isLetter(c) || isDigit(c) || c == '_' || c == '.';
}

// The sizes are compared first, so std::equal never reads past b. Only ASCII letters fold; every
// other byte must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

std::optional<ErrorValue> errorFromText(std::string_view text) {
  for (const auto& e : errorNames) {
    if (equalsIgnoringCase(text, e.text)) return e.error;
  }
  return std::nullopt;
}

// A code that is not in the table is written as #VALUE!.
std::string_view errorText(ErrorValue error) {
  for (const auto& e : errorNames) {
    if (e.error == error) return e.text;
  }
  return "#VALUE!";
}

// substr clamps to the text's length, so a text shorter than a literal fails that row. For
// example, "#DIV/0!+1" gives Div0 and 7.
std::optional<std::pair<ErrorValue, std::size_t>> errorAtStart(std::string_view text) {
  for (const auto& e : errorNames) {
    if (equalsIgnoringCase(text.substr(0, e.text.size()), e.text))
      return std::pair{e.error, e.text.size()};
  }
  return std::nullopt;
}

// A sign alone, or a dot with no digits, is no number. An exponent counts only when it has digits,
// so "1.5e" gives 3 and "-.5" gives 3.
std::size_t numberLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < text.size() && isDigit(text[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

std::optional<double> readNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  // from_chars does not take a leading '+', so the sign is split off above. A value beyond a
  // double, such as "1e400", fails here, and typedValue then keeps that entry as text.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A typed "-0" is zero, as in any cell.
  return negative ? 0.0 - value : value + 0.0;
}

namespace {

std::optional<double> readTime(std::string_view text) {
  std::size_t i = 0;
  // Reads at most `most` digits, so "1:234" takes 23 as the minutes and then fails on the leftover
  // digit. Nine hour digits keep the seconds total well within int64.
  auto digitsUpTo = [&](std::size_t most) -> std::optional<std::int64_t> {
    std::size_t start = i;
    std::int64_t n = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < most) n = n * 10 + (text[i++] - '0');
    if (i == start) return std::nullopt;
    return n;
  };
  auto hours = digitsUpTo(9);
  if (!hours || i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  auto minutes = digitsUpTo(2);
  if (!minutes || *minutes >= 60) return std::nullopt;
  std::int64_t seconds = 0;
  if (i < text.size() && text[i] == ':') {
    ++i;
    auto s = digitsUpTo(2);
    if (!s || *s >= 60) return std::nullopt;
    seconds = *s;
  }
  if (i != text.size()) return std::nullopt;
  // Gives a fraction of a day: "1:30" is 5400 / 86400 = 0.0625. Hours have no upper bound, so
  // "25:00" is accepted.
  return static_cast<double>(*hours * 3600 + *minutes * 60 + seconds) / 86400.0;
}

}  // namespace

Value typedValue(std::string_view text) {
  if (text.empty()) return Value{};
  // A leading apostrophe forces text and is dropped; a lone "'" gives empty text.
  if (text[0] == '\'') return Value::ofText(std::string(text.substr(1)));
  // Only a text that is a number from end to end counts as one; " 1" and "1x" fall through and end
  // up as text.
  if (numberLength(text) == text.size()) {
    if (auto n = readNumber(text)) return Value::ofNumber(*n);
  }
  if (auto t = readTime(text)) return Value::ofNumber(*t);
  if (equalsIgnoringCase(text, "TRUE")) return Value::ofBoolean(true);
  if (equalsIgnoringCase(text, "FALSE")) return Value::ofBoolean(false);
  if (auto e = errorFromText(text)) return Value::ofError(*e);
  return Value::ofText(std::string(text));
}

}  // namespace host
