// How the add-in's entry points and worksheet functions are exported: undecorated C names with the
// host's calling convention (the .def file strips the stdcall decoration on Windows).
//
// Every worksheet function is declared here from its row of functions.inc, its C signature made
// from the row's type letters, so a definition that disagrees with its letters does not compile:
// under 32-bit stdcall such a function would take the wrong number of bytes off the host's stack.
#pragma once

#include <cstddef>
#include <utility>

#include "xlcall/type_letters.h"

#ifdef _WIN32
#define XLL_EXPORT extern "C"
#else
#define XLL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace xll {

// A type text as a template argument.
template <std::size_t N>
struct TypeText {
  char letters[N];
  consteval TypeText(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) letters[i] = text[i];
  }
};

// The C type of each letter we register with; a letter without one stops the build here.
template <char Letter>
struct LetterType;
#define XLL_LETTER_TYPE(letter, cType, carries) \
  template <>                                    \
  struct LetterType<letter> {                    \
    using type = cType;                          \
  };
XL_TYPE_LETTERS(XLL_LETTER_TYPE)
#undef XLL_LETTER_TYPE

// The result letter, then one per argument (the text's last element is its null).
template <TypeText Text, class = std::make_index_sequence<sizeof(Text.letters) - 2>>
struct Signature;
template <TypeText Text, std::size_t... I>
struct Signature<Text, std::index_sequence<I...>> {
  using Result = typename LetterType<Text.letters[0]>::type;
  using type = Result XLCALL_STDCALL(typename LetterType<Text.letters[I + 1]>::type...);
};

template <TypeText Text>
using ExportType = typename Signature<Text>::type;

}  // namespace xll

#define XLL_FUNCTION(procedure, typeText) XLL_EXPORT xll::ExportType<typeText> procedure;
#include "addin/functions.inc"
#undef XLL_FUNCTION
