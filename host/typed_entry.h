// What a person typing into a cell gets (numbers, times, TRUE/FALSE, error literals, text), and
// the character rules the formula reader shares with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "text/ascii.h"
#include "host/value.h"

namespace host {

using base::upperAscii;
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
