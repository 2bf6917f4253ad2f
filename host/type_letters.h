// The letters of a registered function's type text, one row each: how the host passes an argument
// of that letter and shows a result of it. Nothing else in the host tells letters apart.
#pragma once

#include <string_view>

#include "host/host_choices.h"
#include "host/value.h"

namespace host {

// The C type a letter stands for: how the generic call passes and returns it.
enum class CType { Short, Double, Int32, Record };

struct TypeLetter {
  char letter;
  CType type;
  // A number-like letter: the host's rule from the argument's value to the number passed (an
  // Error: the function is not called). Null for records.
  Value (*number)(const Value&);
  // A record argument that names a reference is passed as one (R) instead of its values (P).
  bool keepsReference;
  // A number-like result as the cell shows it.
  Value (*shown)(double);
};

namespace letters {
inline Value truth(double n) {
  return Value::ofBoolean(n != 0);
}
inline Value number(double n) {
  return Value::ofNumber(n);
}
}  // namespace letters

inline constexpr TypeLetter typeLetters[] = {
    {'A', CType::Short, &choices::truthArgument, false, &letters::truth},
    {'B', CType::Double, &choices::toNumber, false, &letters::number},
    {'J', CType::Int32, &choices::integerArgument, false, &letters::number},
    {'P', CType::Record, nullptr, false, nullptr},
    {'R', CType::Record, nullptr, true, nullptr},
};

// The row of `letter`, or null for a letter the host does not know.
inline const TypeLetter* typeLetter(char letter) {
  for (const TypeLetter& row : typeLetters)
    if (row.letter == letter) return &row;
  return nullptr;
}

// True when every letter of a type text (its result's first) has a row.
inline bool knownLetters(std::string_view typeText) {
  if (typeText.empty()) return false;
  for (char c : typeText)
    if (typeLetter(c) == nullptr) return false;
  return true;
}

}  // namespace host
