/*
 * Calls an add-in's function from the letters of its type text, with one build for Windows and one
 * for other platforms. On Windows, each argument is packed into 32-bit stack words. The entry is
 * then called through a stdcall pointer whose single argument is a struct of exactly that many
 * words, picked from a table of instantiations. Elsewhere, libffi describes the call once in the
 * constructor, with Prepared holding the argument types and the cif. Each call then only fills one
 * slot per argument. Letters A, B and J mean 16-bit, double and 32-bit; every other letter is
 * passed as a record pointer. The result letter is the text's first, or P when the text is empty.
 */
#include "host/call_by_type.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#ifdef _WIN32

// Under stdcall every argument is one or two 4-byte stack words and the callee pops them, so a
// function of n words is called as one taking a struct of n words by value: same stack, same pop.
namespace host {

namespace {

// callers[] below holds callWords for each count from 0 to 63, so a word count must stay below
// this.
constexpr std::size_t maxWords = 64;

template <typename R, std::size_t N>
R callWords(FARPROC entry, const std::uint32_t* words) {
  auto generic = reinterpret_cast<void (*)()>(entry);
  if constexpr (N == 0) {
    return reinterpret_cast<R(__stdcall*)()>(generic)();
  } else {
    struct Words {
      std::uint32_t w[N];
    } pack;
    // The struct, passed by value, carries the words onto the stack in order, and the stdcall
    // callee pops exactly sizeof(Words).
    std::memcpy(pack.w, words, sizeof pack.w);
    return reinterpret_cast<R(__stdcall*)(Words)>(generic)(pack);
  }
}

template <typename R, std::size_t... N>
R dispatch(FARPROC entry, const std::uint32_t* words, std::size_t count,
           std::index_sequence<N...>) {
  using Caller = R (*)(FARPROC, const std::uint32_t*);
  // The table is built once per result type; callers[k] is callWords<R, k>.
  static constexpr Caller callers[] = {&callWords<R, N>...};
  return callers[count](entry, words);
}

template <typename R>
R callWithWords(FARPROC entry, const std::uint32_t* words, std::size_t count) {
  return dispatch<R>(entry, words, count, std::make_index_sequence<maxWords>());
}

}  // namespace

// On Windows nothing is prepared, and prepared_ stays null.
struct CallSignature::Prepared {};

CallSignature::CallSignature(std::string_view typeText)
    : result_(typeText.empty() ? 'P' : typeText[0]) {}

CallResult CallSignature::call(FARPROC entry, const std::vector<CallArgument>& args) const {
  const char resultLetter = result_;
  std::uint32_t words[maxWords];
  std::size_t count = 0;
  for (const CallArgument& a : args) {
    // This keeps count at 63 or below even after a two-word double: at count 61 a double gives 63,
    // while at count 62 even a one-word argument throws.
    if (count + 2 >= maxWords) throw std::invalid_argument("too many arguments");
    switch (a.letter) {
      case 'B':
        // A double takes two consecutive words, its 8 bytes copied unchanged.
        std::memcpy(words + count, &a.number, sizeof a.number);
        count += 2;
        break;
      case 'A':
      case 'J':
        words[count++] = static_cast<std::uint32_t>(a.integer);
        break;
      default:
        words[count++] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a.record));
        break;
    }
  }
  CallResult result;
  switch (resultLetter) {
    case 'A':
      result.integer = callWithWords<short>(entry, words, count);
      break;
    case 'B':
      result.number = callWithWords<double>(entry, words, count);
      break;
    case 'J':
      result.integer = callWithWords<int>(entry, words, count);
      break;
    default:
      result.record = callWithWords<XlOper*>(entry, words, count);
      break;
  }
  return result;
}

}  // namespace host

#else

#include <ffi.h>

namespace host {

namespace {

// Matches call's default case: any letter other than A, B or J is a pointer.
ffi_type* typeOf(char letter) {
  switch (letter) {
    case 'A':
      return &ffi_type_sint16;
    case 'B':
      return &ffi_type_double;
    case 'J':
      return &ffi_type_sint32;
    default:
      return &ffi_type_pointer;
  }
}

constexpr std::size_t maxArguments = 64;

}  // namespace

struct CallSignature::Prepared {
  std::vector<ffi_type*> types;
  ffi_cif cif{};
};

CallSignature::CallSignature(std::string_view typeText)
    : result_(typeText.empty() ? 'P' : typeText[0]), prepared_(std::make_unique<Prepared>()) {
  // Argument types start at the text's second letter; "BBJ" gives a double result with a double
  // and an int32 argument.
  for (std::size_t i = 1; i < typeText.size(); ++i) prepared_->types.push_back(typeOf(typeText[i]));
  // The cif keeps a pointer into types. Holding Prepared behind a unique_ptr means moving a
  // CallSignature leaves both where they are.
  if (prepared_->types.size() > maxArguments ||
      ffi_prep_cif(&prepared_->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(prepared_->types.size()),
                   typeOf(result_), prepared_->types.data()) != FFI_OK)
    throw std::runtime_error("cannot describe the call");
}

CallResult CallSignature::call(FARPROC entry, const std::vector<CallArgument>& args) const {
  const char resultLetter = result_;
  union Slot {
    std::int16_t a;
    double b;
    std::int32_t j;
    XlOper* p;
  };
  // The cif was prepared for exactly this many arguments.
  if (args.size() != prepared_->types.size()) throw std::invalid_argument("wrong argument count");
  Slot slots[maxArguments];
  void* values[maxArguments];
  for (std::size_t i = 0; i < args.size(); ++i) {
    const CallArgument& a = args[i];
    switch (a.letter) {
      case 'A':
        slots[i].a = static_cast<std::int16_t>(a.integer);
        // ffi_call reads each argument through values[i], so the slots must live until the call
        // returns.
        values[i] = &slots[i].a;
        break;
      case 'B':
        slots[i].b = a.number;
        values[i] = &slots[i].b;
        break;
      case 'J':
        slots[i].j = a.integer;
        values[i] = &slots[i].j;
        break;
      default:
        slots[i].p = a.record;
        values[i] = &slots[i].p;
        break;
    }
  }
  // libffi widens integer results to a full ffi_arg, so A and J are read back from raw.integer and
  // narrowed.
  union {
    ffi_arg integer;
    double number;
    void* pointer;
  } raw{};
  void (*function)() = nullptr;
  static_assert(sizeof function == sizeof entry);
  // The entry's bits are copied into a plain function pointer; the static_assert guarantees both
  // have the same size.
  std::memcpy(&function, &entry, sizeof function);
  ffi_call(&prepared_->cif, function, &raw, values);
  CallResult result;
  switch (resultLetter) {
    case 'A':
      result.integer = static_cast<std::int16_t>(raw.integer);
      break;
    case 'B':
      result.number = raw.number;
      break;
    case 'J':
      result.integer = static_cast<std::int32_t>(raw.integer);
      break;
    default:
      result.record = static_cast<XlOper*>(raw.pointer);
      break;
  }
  return result;
}

}  // namespace host

#endif

namespace host {

// These are defaulted here, where Prepared is a complete type, because unique_ptr's deleter needs
// it.
CallSignature::CallSignature(CallSignature&&) noexcept = default;
CallSignature& CallSignature::operator=(CallSignature&&) noexcept = default;
CallSignature::~CallSignature() = default;

}  // namespace host
