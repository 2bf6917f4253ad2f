// Calling a registered function by its type text: the generic call the host makes.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "xlcall/xlcall.h"
#include "host/addins/type_letters.h"
#include "winapi/win32.h"

namespace host {

// One argument, or a result: a number-like letter's number (already a whole number for the
// integer types), or a record letter's pointer.
struct CallValue {
  double number = 0;
  XlOper* record = nullptr;
};

// How a registered function is called, prepared once from its type text (known letters, the
// result's first): on every call only the arguments change.
class CallSignature {
 public:
  explicit CallSignature(std::string_view typeText);
  CallSignature(CallSignature&&) noexcept;
  CallSignature& operator=(CallSignature&&) noexcept;
  ~CallSignature();

  // Calls `entry` with the host's calling convention (stdcall on Win32); `args` follow the type
  // text's letters.
  CallValue call(FARPROC entry, const std::vector<CallValue>& args) const;

 private:
  struct Prepared;
  CType result_;
  std::vector<CType> arguments_;
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace host
