// The letters of a registered function's type text, one row each: how the host passes an argument
// of that letter and shows a result of it. Nothing else in the host tells letters apart.
#pragma once

#include <string_view>

#include "host/core/host_choices.h"
#include "host/core/value.h"
#include "xlcall/type_letters.h"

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

template <class T>
constexpr CType cTypeOf();
template <>
constexpr CType cTypeOf<short>() {
  return CType::Short;
}
template <>
constexpr CType cTypeOf<double>() {
  return CType::Double;
}
template <>
constexpr CType cTypeOf<int>() {
  return CType::Int32;
}
template <>
constexpr CType cTypeOf<XlOper*>() {
  return CType::Record;
}

// The host's rules for what a letter carries.
constexpr TypeLetter row(char letter, CType type, XlCarries carries) {
  switch (carries) {
    case XlCarries::Truth:
      return {letter, type, &choices::truthArgument, false, &truth};
    case XlCarries::Number:
      return {letter, type, &choices::toNumber, false, &number};
    case XlCarries::Integer:
      return {letter, type, &choices::integerArgument, false, &number};
    case XlCarries::Values:
      return {letter, type, nullptr, false, nullptr};
    default:
      return {letter, type, nullptr, true, nullptr};
  }
}
}  // namespace letters

inline constexpr TypeLetter typeLetters[] = {
#define HOST_TYPE_LETTER(letter, cType, carries) \
  letters::row(letter, letters::cTypeOf<cType>(), XlCarries::carries),
    XL_TYPE_LETTERS(HOST_TYPE_LETTER)
#undef HOST_TYPE_LETTER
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
