// What a person typing into a cell gets (numbers, times, TRUE/FALSE, error literals, text), and
// the character rules the formula reader shares with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/ascii.h"
#include "host/core/value.h"

namespace host {

using text::upperAscii;
// Asked for every character of every formula read: inline.
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool isNameChar(char c) {
  return isLetter(c) || isDigit(c) || c == '_' || c == '.';
}

// What a person typing `text` into a cell gets, formulas aside (number, time, TRUE/FALSE, error
// literal, text). The host's own conversions of text use it too.
Value typedValue(std::string_view text);

// Names on a sheet (functions, TRUE/FALSE, error literals) compare without regard to ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Shortest decimal form that reads back to the same double, independent of the C runtime.
std::string formatNumber(double value);
void appendNumber(std::string& out, double value);

// Appends a number, truth value or error as the sheet writes it (shortest form, TRUE, #N/A);
// false, appending nothing, for any other kind (text is quoted differently by each writer).
bool appendScalarText(std::string& out, const Value& v);

std::optional<ErrorValue> errorFromText(std::string_view text);
std::string_view errorText(ErrorValue error);
// The error literal at the start of text and its length.
std::optional<std::pair<ErrorValue, std::size_t>> errorAtStart(std::string_view text);

// The length of the longest prefix of text that is a decimal number with optional sign, fraction
// and exponent (0 when none).
std::size_t numberLength(std::string_view text);
// Reads a number that numberLength() accepted; nothing when it does not fit a double.
std::optional<double> readNumber(std::string_view text);

}  // namespace host
