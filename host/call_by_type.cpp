#include "host/call_by_type.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#ifdef _WIN32

// Under stdcall every argument is one or two 4-byte stack words and the callee pops them, so a
// function of n words is called as one taking a struct of n words by value: same stack, same pop.
namespace host {

namespace {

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
    std::memcpy(pack.w, words, sizeof pack.w);
    return reinterpret_cast<R(__stdcall*)(Words)>(generic)(pack);
  }
}

template <typename R, std::size_t... N>
R dispatch(FARPROC entry, const std::uint32_t* words, std::size_t count,
           std::index_sequence<N...>) {
  using Caller = R (*)(FARPROC, const std::uint32_t*);
  static constexpr Caller callers[] = {&callWords<R, N>...};
  return callers[count](entry, words);
}

template <typename R>
R call(FARPROC entry, const std::vector<std::uint32_t>& words) {
  if (words.size() >= maxWords) throw std::invalid_argument("too many arguments");
  return dispatch<R>(entry, words.data(), words.size(), std::make_index_sequence<maxWords>());
}

}  // namespace

CallResult callByType(FARPROC entry, char resultLetter, const std::vector<CallArgument>& args) {
  std::vector<std::uint32_t> words;
  for (const CallArgument& a : args) {
    switch (a.letter) {
      case 'B': {
        std::uint32_t halves[2];
        std::memcpy(halves, &a.number, sizeof halves);
        words.insert(words.end(), halves, halves + 2);
        break;
      }
      case 'A':
      case 'J':
        words.push_back(static_cast<std::uint32_t>(a.integer));
        break;
      default:
        words.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a.record)));
        break;
    }
  }
  CallResult result;
  switch (resultLetter) {
    case 'A':
      result.integer = call<short>(entry, words);
      break;
    case 'B':
      result.number = call<double>(entry, words);
      break;
    case 'J':
      result.integer = call<int>(entry, words);
      break;
    default:
      result.record = call<XlOper*>(entry, words);
      break;
  }
  return result;
}

}  // namespace host

#else

#include <ffi.h>

namespace host {

namespace {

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

}  // namespace

CallResult callByType(FARPROC entry, char resultLetter, const std::vector<CallArgument>& args) {
  union Slot {
    std::int16_t a;
    double b;
    std::int32_t j;
    XlOper* p;
  };
  std::vector<ffi_type*> types;
  std::vector<Slot> slots(args.size());
  std::vector<void*> values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const CallArgument& a = args[i];
    types.push_back(typeOf(a.letter));
    switch (a.letter) {
      case 'A':
        slots[i].a = static_cast<std::int16_t>(a.integer);
        values.push_back(&slots[i].a);
        break;
      case 'B':
        slots[i].b = a.number;
        values.push_back(&slots[i].b);
        break;
      case 'J':
        slots[i].j = a.integer;
        values.push_back(&slots[i].j);
        break;
      default:
        slots[i].p = a.record;
        values.push_back(&slots[i].p);
        break;
    }
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(args.size()), typeOf(resultLetter),
                   types.data()) != FFI_OK)
    throw std::runtime_error("cannot describe the call");
  union {
    ffi_arg integer;
    double number;
    void* pointer;
  } raw{};
  void (*function)() = nullptr;
  static_assert(sizeof function == sizeof entry);
  std::memcpy(&function, &entry, sizeof function);
  ffi_call(&cif, function, &raw, values.data());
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
