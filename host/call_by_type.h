// Calling a registered function by its type text: the generic call the host makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "addin/xlcall.h"
#include "winapi/win32.h"

namespace host {

struct CallArgument {
  char letter = 'P';         // A, B, J, P or R
  double number = 0;         // B
  std::int32_t integer = 0;  // A (0/1), J
  XlOper* record = nullptr;  // P, R
};

struct CallResult {
  std::int32_t integer = 0;  // A, J
  double number = 0;         // B
  XlOper* record = nullptr;  // P, R
};

// How a registered function is called, prepared once from its type text (the result's letter
// first): on every call only the arguments change.
class CallSignature {
 public:
  explicit CallSignature(std::string_view typeText);
  CallSignature(CallSignature&&) noexcept;
  CallSignature& operator=(CallSignature&&) noexcept;
  ~CallSignature();

  // Calls `entry` with the host's calling convention (stdcall on Win32); `args` follow the type
  // text's letters.
  CallResult call(FARPROC entry, const std::vector<CallArgument>& args) const;

 private:
  struct Prepared;
  char result_;
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace host
