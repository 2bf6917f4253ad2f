// ASCII case, the one fold every part uses: names on a sheet, format codes, module names, and the
// simulation's names of keys, values and files. Units beyond ASCII are left as they are, whatever
// the C library's locale says, so a fold gives the same answer everywhere.
#pragma once

#include <concepts>
#include <string>

namespace text {

// A narrow byte or a wide UTF-16 unit.
template <class Char>
concept Unit = std::same_as<Char, char> || std::same_as<Char, wchar_t>;

template <Unit Char>
constexpr Char upperAscii(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <Unit Char>
constexpr Char lowerAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <Unit Char>
std::basic_string<Char> lowerAscii(std::basic_string<Char> name) {
  for (auto& c : name) c = lowerAscii(c);
  return name;
}

}  // namespace text
