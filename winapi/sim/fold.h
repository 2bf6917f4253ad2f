// Names of keys, values and files compare without regard to case, as on Windows.
#pragma once

#include <cwctype>
#include <string>

namespace winsim {

inline std::wstring folded(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

}  // namespace winsim
