// Calling a registered function by its type text: the generic call the host makes.
#pragma once

#include <cstdint>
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

// Calls `entry` with the host's calling convention (stdcall on Win32).
CallResult callByType(FARPROC entry, char resultLetter, const std::vector<CallArgument>& args);

}  // namespace host
