/*
 * Turns text typed into a cell into a Value and writes scalar values back as text. typedValue
 * tries readings in a fixed order: apostrophe, a number filling the text, a percent, a time of
 * day, TRUE or FALSE, an error literal, then plain text, with numberLength deciding how much looks
 * like a number and readNumber converting that span. One error table serves errorFromText,
 * errorText and errorAtStart, so literals read and written agree. appendNumber's shortest
 * round-trip form is what formatNumber and appendScalarText emit.
 */
#include "host/core/typed_entry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace host {

namespace {

struct ErrorName {
  ErrorValue error;
  std::string_view text;
};
// errorText falls back to #VALUE! for an ErrorValue that is not in this table.
constexpr std::array<ErrorName, 7> errorNames{{{ErrorValue::Null, "#NULL!"},
                                               {ErrorValue::Div0, "#DIV/0!"},
                                               {ErrorValue::Value, "#VALUE!"},
                                               {ErrorValue::Ref, "#REF!"},
                                               {ErrorValue::Name, "#NAME?"},
                                               {ErrorValue::Num, "#NUM!"},
                                               {ErrorValue::NA, "#N/A"}}};

}  // namespace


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

std::string_view errorText(ErrorValue error) {
  for (const auto& e : errorNames) {
    if (e.error == error) return e.text;
  }
  return "#VALUE!";
}

std::optional<std::pair<ErrorValue, std::size_t>> errorAtStart(std::string_view text) {
  for (const auto& e : errorNames) {
    // substr clips to the text, so a text shorter than the literal fails on size; "#REF!A1" gives
    // Ref and 5.
    if (equalsIgnoringCase(text.substr(0, e.text.size()), e.text))
      return std::pair{e.error, e.text.size()};
  }
  return std::nullopt;
}

// The mantissa needs at least one digit on either side of the dot, and an exponent counts only
// with digits: "-.5" gives 3, "5." gives 2, "1e" and "1e+" give 1, "+" and "." give 0.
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
  // from_chars takes no leading plus, so the sign is stripped here and applied at the end, as 0.0
  // - value so that "-0" does not become negative zero.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  // A formula's numbers are mostly a few digits (6, 24, 1440): up to 15 of them make a whole
  // number a double holds exactly, so it is the one from_chars would round to.
  if (!text.empty() && text.size() <= 15 &&
      std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c); })) {
    std::int64_t whole = 0;
    for (const char c : text) whole = whole * 10 + (c - '0');
    value = static_cast<double>(whole);
  } else if (const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
             ec != std::errc() || end != text.data() + text.size()) {
    // from_chars must consume the whole text; a value too large for a double, such as 1e400, comes
    // back as an error and gives nothing.
    return std::nullopt;
  }
  // A typed "-0" is zero, as in any cell.
  return negative ? 0.0 - value : value + 0.0;
}

namespace {

// h:mm, h:mm:ss or h:mm:ss.fff, hours past 23 allowed; or, with AM/PM (or A/P) after it, the
// same or a bare hour on the 12-hour clock.
std::optional<double> readTime(std::string_view text) {
  int meridiem = 0;  // 1 AM, 2 PM
  // The suffix must leave something before it, so a bare "AM" or "P" is no time; it matches in any
  // case, and spaces before it are trimmed.
  auto endsWith = [&](std::string_view suffix) {
    return text.size() > suffix.size() &&
           equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
  };
  for (std::string_view suffix : {"AM", "PM", "A", "P"}) {
    if (endsWith(suffix)) {
      meridiem = suffix[0] == 'A' ? 1 : 2;
      text.remove_suffix(suffix.size());
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      break;
    }
  }
  std::size_t i = 0;
  auto digitsUpTo = [&](std::size_t most) -> std::optional<std::int64_t> {
    std::size_t start = i;
    std::int64_t n = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < most) n = n * 10 + (text[i++] - '0');
    if (i == start) return std::nullopt;
    return n;
  };
  auto hours = digitsUpTo(9);
  if (!hours) return std::nullopt;
  std::int64_t minutes = 0, seconds = 0;
  double fraction = 0;
  // A bare hour is accepted only with a suffix; otherwise minutes must follow a colon, and minutes
  // and seconds take one or two digits below 60.
  if (i < text.size() || meridiem == 0) {
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    auto m = digitsUpTo(2);
    if (!m || *m >= 60) return std::nullopt;
    minutes = *m;
    if (i < text.size() && text[i] == ':') {
      ++i;
      auto sec = digitsUpTo(2);
      if (!sec || *sec >= 60) return std::nullopt;
      seconds = *sec;
      if (i < text.size() && text[i] == '.') {
        const std::size_t start = i;
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        // The dot and its digits are read as one number, so ".25" adds a quarter second; a dot
        // with no digits fails.
        auto n = readNumber(text.substr(start, i - start));
        if (i == start + 1 || !n) return std::nullopt;
        fraction = *n;
      }
    }
  }
  if (i != text.size()) return std::nullopt;
  // 12 AM becomes hour 0 and 12 PM stays 12; hours past 12 with a suffix fail. "1:30 PM" gives
  // 13*3600 + 1800 = 48600 seconds, 0.5625 of a day; without a suffix "25:00" gives about 1.0417.
  if (meridiem != 0) {
    if (*hours > 12) return std::nullopt;
    *hours = *hours % 12 + (meridiem == 2 ? 12 : 0);
  }
  return (static_cast<double>(*hours * 3600 + minutes * 60 + seconds) + fraction) / 86400.0;
}

}  // namespace

Value typedValue(std::string_view text) {
  if (text.empty()) return Value{};
  // A leading apostrophe forces text: "'123" is the text "123".
  if (text[0] == '\'') return Value::ofText(std::string(text.substr(1)));
  // "1e999" passes numberLength but not readNumber and, matching nothing below, ends as text.
  if (numberLength(text) == text.size()) {
    if (auto n = readNumber(text)) return Value::ofNumber(*n);
  }
  // "50%" gives 0.5; the percent sign must be the only thing after the number.
  if (text.size() > 1 && text.back() == '%' && numberLength(text) == text.size() - 1) {
    if (auto n = readNumber(text.substr(0, text.size() - 1))) return Value::ofNumber(*n / 100);
  }
  // "#N/A" ends in "A", but readTime finds no hour digits in "#N/", so the error literal check
  // below still sees it.
  if (auto t = readTime(text)) return Value::ofNumber(*t);
  if (equalsIgnoringCase(text, "TRUE")) return Value::ofBoolean(true);
  if (equalsIgnoringCase(text, "FALSE")) return Value::ofBoolean(false);
  if (auto e = errorFromText(text)) return Value::ofError(*e);
  return Value::ofText(std::string(text));
}

void appendNumber(std::string& out, double value) {
  std::array<char, 64> buffer{};
  // With no format, to_chars picks the shortest text that reads back to the same double, fixed or
  // scientific: 0.1 gives "0.1", 1e21 gives "1e+21".
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc()) {
    out += "#NUM!";
    return;
  }
  out.append(buffer.data(), end);
}

std::string formatNumber(double value) {
  std::string text;
  appendNumber(text, value);
  return text;
}

bool appendScalarText(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number:
      appendNumber(out, v.number());
      return true;
    case Value::Kind::Boolean:
      out += v.boolean() ? "TRUE" : "FALSE";
      return true;
    case Value::Kind::Error:
      out += errorText(v.error());
      return true;
    // Empty, text, references, arrays and areas append nothing.
    default:
      return false;
  }
}

}  // namespace host
