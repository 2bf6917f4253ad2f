// ASCII case, the one fold every part uses: names on a sheet, format codes, module names. Bytes
// beyond ASCII are left as they are, whatever the C library's locale says.
#pragma once

namespace base {

inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace base
