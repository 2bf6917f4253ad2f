// The launcher's string table as strings.inc writes it, one map per language.
#pragma once

#include <map>
#include <string>

inline std::map<unsigned, std::wstring> stringTable(bool chinese) {
  std::map<unsigned, std::wstring> table;
  const auto wide = [](const char16_t* text) {
    std::wstring out;
    for (; *text != 0; ++text) out.push_back(static_cast<wchar_t>(*text));
    return out;
  };
#define LAUNCHER_STRING(id, english, chineseText) table[id] = wide(chinese ? chineseText : english);
#include "launcher/strings.inc"
#undef LAUNCHER_STRING
  return table;
}
