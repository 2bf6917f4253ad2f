// Owners of what Windows hands out: kernel handles, COM objects, strings. One template,
// parameterised by the value that means "nothing" and the call that gives the thing back; each
// owner takes its value at construction and gives it back when it leaves scope.
#pragma once

#include "winapi/win32.h"

namespace base {

template <class Traits>
class Owner {
 public:
  using Type = typename Traits::Type;

  explicit Owner(Type value) : value_(value) {}
  ~Owner() {
    if (value_ != Traits::none()) Traits::close(value_);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  Type get() const { return value_; }
  bool valid() const { return value_ != Traits::none(); }

 private:
  Type value_;
};

// The two kernel-handle owners differ only in the value that means "no handle": null for
// CreateMutexW-style results, INVALID_HANDLE_VALUE for CreateFileW.
struct NullHandleTraits {
  using Type = HANDLE;
  static Type none() { return nullptr; }
  static void close(Type handle) { CloseHandle(handle); }
};
struct InvalidHandleTraits {
  using Type = HANDLE;
  static Type none() { return INVALID_HANDLE_VALUE; }
  static void close(Type handle) { CloseHandle(handle); }
};

template <class Interface>
struct ComTraits {
  using Type = Interface*;
  static Type none() { return nullptr; }
  static void close(Type object) { object->Release(); }
};

struct BstrTraits {
  using Type = BSTR;
  static Type none() { return nullptr; }
  static void close(Type text) { SysFreeString(text); }
};

using ScopedHandle = Owner<NullHandleTraits>;
using ScopedFile = Owner<InvalidHandleTraits>;
template <class Interface>
using ComPtr = Owner<ComTraits<Interface>>;
using ScopedBstr = Owner<BstrTraits>;

}  // namespace base
