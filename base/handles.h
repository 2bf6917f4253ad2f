// Owners of what Windows hands out: kernel handles, registry keys, COM objects, strings, variants.
// One template, parameterised by the value that means "nothing" and the call that gives the thing
// back; each owner gives its value back when it leaves scope, and can pass it on by moving.
#pragma once

#include "winapi/win32.h"

namespace base {

template <class Traits>
class Owner {
 public:
  using Type = typename Traits::Type;

  Owner() : value_(Traits::none()) {}
  explicit Owner(Type value) : value_(value) {}
  ~Owner() { reset(); }
  Owner(Owner&& other) noexcept : value_(other.release()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  Type get() const { return value_; }
  bool valid() const { return value_ != Traits::none(); }

  // Gives back what it holds and holds `value` instead. The caller's last error survives the
  // close, so a failure can still be read after its cleanup.
  void reset(Type value = Traits::none()) {
    const Type old = value_;
    value_ = value;
    if (old == Traits::none()) return;
    const DWORD lastError = GetLastError();
    Traits::close(old);
    SetLastError(lastError);
  }
  // Hands the value to the caller, who gives it back from now on.
  [[nodiscard]] Type release() {
    const Type value = value_;
    value_ = Traits::none();
    return value;
  }
  // For a call that hands its result back through a pointer: what was held is given back first.
  Type* put() {
    reset();
    return &value_;
  }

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

struct RegKeyTraits {
  using Type = HKEY;
  static Type none() { return nullptr; }
  static void close(Type key) { RegCloseKey(key); }
};

using ScopedHandle = Owner<NullHandleTraits>;
using ScopedFile = Owner<InvalidHandleTraits>;
template <class Interface>
using ComPtr = Owner<ComTraits<Interface>>;
using ScopedBstr = Owner<BstrTraits>;
using ScopedRegKey = Owner<RegKeyTraits>;

// A VARIANT is a value, not a handle: it is held in place, empty from the start, and cleared when
// the holder leaves scope or is filled again.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&value_); }
  ~ScopedVariant() { VariantClear(&value_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  VARIANT* get() { return &value_; }
  const VARIANT* get() const { return &value_; }
  // For a call that fills a VARIANT: what was held is cleared first.
  VARIANT* put() {
    VariantClear(&value_);
    return &value_;
  }
  // Hands the value, and whatever it owns, to the caller; the holder is left empty.
  [[nodiscard]] VARIANT release() {
    const VARIANT value = value_;
    VariantInit(&value_);
    return value;
  }

 private:
  VARIANT value_;
};

}  // namespace base
