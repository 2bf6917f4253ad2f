// The launcher's messages: the table as strings.inc writes it (what the program carries), and the
// texts the user must see, written out here once more so that a text changed in strings.inc fails
// a test instead of passing through to every expectation.
#pragma once

#include <map>
#include <string>

inline std::wstring wideText(const char16_t* text) {
  std::wstring out;
  for (; *text != 0; ++text) out.push_back(static_cast<wchar_t>(*text));
  return out;
}

inline std::map<unsigned, std::wstring> stringTable(bool chinese) {
  std::map<unsigned, std::wstring> table;
#define LAUNCHER_STRING(id, english, chineseText) \
  table[id] = wideText(chinese ? chineseText : english);
#include "launcher/strings.inc"
#undef LAUNCHER_STRING
  return table;
}

inline std::map<unsigned, std::wstring> messageTexts(bool chinese) {
  struct Row {
    unsigned id;
    const char16_t* english;
    const char16_t* chinese;
  };
  // One text to a line, as a reviewer compares them.
  // clang-format off
  static const Row rows[] = {
      {101,
       u"Microsoft Excel is not installed on your computer. In order to use \"Tallyhand\", you need to install Microsoft Excel first.",
       u"您的计算机还未安装\"Microsoft Excel\",请尽快安装\"Microsoft Excel\"。"},
      {102,
       u"Your current version of Microsoft Excel is not supported by \"Tallyhand\". Only Excel 2003, 2007, and 2010 are supported.",
       u"“Tallyhand”不支持目前使用的\"Microsoft Excel\"，只支持2003、2007、2010版本的\"Microsoft Excel\"。"},
      {103,
       u"\"Tallyhand\" cannot start because Office shared feature \"Visual Basic for Applications\" is not installed. Install it first and then try again.",
       u"因为您目前系统上没有安装Office共享功能\"Visual Basic for Applications\" ，所以不能运行\"Tallyhand\"。请您安装该功能后重试。"},
      {104,
       u"An unexpected error occurred.",
       u"发现未知的问题。"},
      {1001,
       u"Tallyhand",
       u"Tallyhand"},
  };
  // clang-format on
  std::map<unsigned, std::wstring> table;
  for (const Row& row : rows) table[row.id] = wideText(chinese ? row.chinese : row.english);
  return table;
}
