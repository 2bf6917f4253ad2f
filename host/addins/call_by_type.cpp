/*
 * Turns a registered function's type text into a call description built once, then calls the
 * function through it. The first letter gives the result type and each later letter an argument
 * type, with at most 64 arguments. On Win32, call packs the arguments into 32-bit stack words and
 * picks, by word count, a stdcall pointer type that takes a struct of that many words. Elsewhere a
 * libffi call interface is prepared once in Prepared, and each call fills typed slots. Both paths
 * turn the raw return into a CallValue by the result type.
 */
#include "host/addins/call_by_type.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace host {

namespace {

// Index 0 is the result letter, so a type text of three letters gives two argument types.
std::vector<CType> argumentTypes(std::string_view typeText) {
  std::vector<CType> types;
  for (std::size_t i = 1; i < typeText.size(); ++i) types.push_back(typeLetter(typeText[i])->type);
  return types;
}

constexpr std::size_t maxArguments = 64;

}  // namespace

}  // namespace host

#ifdef _WIN32

// Under stdcall every argument is one or two 4-byte stack words and the callee pops them, so a
// function of n words is called as one taking a struct of n words by value: same stack, same pop.
namespace host {

namespace {

// The number of callers that dispatch's table holds, for 0 through 63 words.
constexpr std::size_t maxWords = 64;

// Copies exactly N words into a struct passed by value, so the callee finds them on the stack as
// its separate arguments and pops the same 4·N bytes.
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
  // One instantiation per word count, built at compile time; indexing by count turns a runtime
  // count into the N that fixes the struct size.
  static constexpr Caller callers[] = {&callWords<R, N>...};
  return callers[count](entry, words);
}

template <typename R>
R callWithWords(FARPROC entry, const std::uint32_t* words, std::size_t count) {
  return dispatch<R>(entry, words, count, std::make_index_sequence<maxWords>());
}

}  // namespace

struct CallSignature::Prepared {};

CallSignature::CallSignature(std::string_view typeText)
    : result_(typeLetter(typeText.at(0))->type), arguments_(argumentTypes(typeText)) {
  if (arguments_.size() > maxArguments) throw std::invalid_argument("too many arguments");
}

CallValue CallSignature::call(FARPROC entry, const std::vector<CallValue>& args) const {
  if (args.size() != arguments_.size()) throw std::invalid_argument("wrong argument count");
  std::uint32_t words[maxWords];
  std::size_t count = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const CallValue& a = args[i];
    // Leaves room for a double's two words, so count ends at most 63 and stays inside the callers
    // table.
    if (count + 2 >= maxWords) throw std::invalid_argument("too many arguments");
    switch (arguments_[i]) {
      case CType::Double:
        // A double fills two consecutive words in memory order, the way an 8-byte argument lies on
        // the stack.
        std::memcpy(words + count, &a.number, sizeof a.number);
        count += 2;
        break;
      case CType::Short:
      case CType::Int32:
        // Short and Int32 each take one full word; the number is truncated toward zero, e.g. 3.7
        // gives 3 and -2.5 gives -2.
        words[count++] = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.number));
        break;
      case CType::Record:
        words[count++] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a.record));
        break;
    }
  }
  CallValue result;
  switch (result_) {
    case CType::Short:
      // The template's return type decides how the returned value is read, so it must match the
      // function's real result letter.
      result.number = callWithWords<short>(entry, words, count);
      break;
    case CType::Double:
      result.number = callWithWords<double>(entry, words, count);
      break;
    case CType::Int32:
      result.number = callWithWords<int>(entry, words, count);
      break;
    case CType::Record:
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

ffi_type* ffiTypeOf(CType type) {
  switch (type) {
    case CType::Short:
      return &ffi_type_sint16;
    case CType::Double:
      return &ffi_type_double;
    case CType::Int32:
      return &ffi_type_sint32;
    case CType::Record:
      break;
  }
  return &ffi_type_pointer;
}

}  // namespace

// cif keeps a pointer to the argument type list, so both live together for as long as the
// signature does.
struct CallSignature::Prepared {
  std::vector<ffi_type*> types;
  ffi_cif cif{};
};

CallSignature::CallSignature(std::string_view typeText)
    : result_(typeLetter(typeText.at(0))->type),
      arguments_(argumentTypes(typeText)),
      prepared_(std::make_unique<Prepared>()) {
  for (CType t : arguments_) prepared_->types.push_back(ffiTypeOf(t));
  if (arguments_.size() > maxArguments ||
      ffi_prep_cif(&prepared_->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(arguments_.size()),
                   ffiTypeOf(result_), prepared_->types.data()) != FFI_OK)
    throw std::runtime_error("cannot describe the call");
}

CallValue CallSignature::call(FARPROC entry, const std::vector<CallValue>& args) const {
  union Slot {
    std::int16_t s;
    double d;
    std::int32_t i;
    XlOper* p;
  };
  if (args.size() != arguments_.size()) throw std::invalid_argument("wrong argument count");
  Slot slots[maxArguments];
  void* values[maxArguments];
  for (std::size_t i = 0; i < args.size(); ++i) {
    const CallValue& a = args[i];
    switch (arguments_[i]) {
      case CType::Short:
        // Goes through int32 before narrowing, so 70000 wraps to 4464 rather than converting a
        // double straight to 16 bits.
        slots[i].s = static_cast<std::int16_t>(static_cast<std::int32_t>(a.number));
        break;
      case CType::Double:
        slots[i].d = a.number;
        break;
      case CType::Int32:
        slots[i].i = static_cast<std::int32_t>(a.number);
        break;
      case CType::Record:
        slots[i].p = a.record;
        break;
    }
    values[i] = &slots[i];
  }
  // libffi widens small integer results to ffi_arg, so the buffer is at least that size, and the
  // result is narrowed again below.
  union {
    ffi_arg integer;
    double number;
    void* pointer;
  } raw{};
  void (*function)() = nullptr;
  static_assert(sizeof function == sizeof entry);
  // Copies the entry's bits into the plain function pointer type that ffi_call takes.
  std::memcpy(&function, &entry, sizeof function);
  ffi_call(&prepared_->cif, function, &raw, values);
  CallValue result;
  switch (result_) {
    case CType::Short:
      result.number = static_cast<std::int16_t>(raw.integer);
      break;
    case CType::Double:
      result.number = raw.number;
      break;
    case CType::Int32:
      result.number = static_cast<std::int32_t>(raw.integer);
      break;
    case CType::Record:
      result.record = static_cast<XlOper*>(raw.pointer);
      break;
  }
  return result;
}

}  // namespace host

#endif

namespace host {

// Defaulted here, where Prepared is complete, so the unique_ptr to it can be moved and destroyed.
CallSignature::CallSignature(CallSignature&&) noexcept = default;
CallSignature& CallSignature::operator=(CallSignature&&) noexcept = default;
CallSignature::~CallSignature() = default;

}  // namespace host
