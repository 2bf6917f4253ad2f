// Owners of kernel handles. The two differ only in the value that means "no handle": null for
// CreateMutexW-style results, INVALID_HANDLE_VALUE for CreateFileW.
#pragma once

#include "winapi/win32.h"

namespace base {

template <class Traits>
class HandleHolder {
 public:
  explicit HandleHolder(HANDLE handle) : handle_(handle) {}
  ~HandleHolder() {
    if (handle_ != Traits::none()) CloseHandle(handle_);
  }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != Traits::none(); }

 private:
  HANDLE handle_;
};

struct NullHandleTraits {
  static HANDLE none() { return nullptr; }
};
struct InvalidHandleTraits {
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
};

using ScopedHandle = HandleHolder<NullHandleTraits>;
using ScopedFile = HandleHolder<InvalidHandleTraits>;

}  // namespace base
