// Paths of build files as a program under Wine sees them: the Unix root is drive Z:.
#pragma once

#include <string>

inline std::wstring windowsPath(const char* unixPath) {
  std::wstring path = L"Z:";
  for (const char* c = unixPath; *c != 0; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return path;
}
