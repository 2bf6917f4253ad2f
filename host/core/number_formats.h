// The number formats every xlsx knows by id without writing them down: one table for reading and
// writing.
#pragma once

#include <optional>
#include <string_view>

namespace host {

struct BuiltInFormat {
  int id;
  std::string_view code;
  // Whether the code means the same in every locale; the others (dates among them) are written
  // out as codes, so they show as the book has them.
  bool sameEverywhere;
};

inline constexpr BuiltInFormat builtInFormats[] = {
    {0, "General", true},
    {1, "0", true},
    {2, "0.00", true},
    {3, "#,##0", true},
    {4, "#,##0.00", true},
    {9, "0%", true},
    {10, "0.00%", true},
    {11, "0.00E+00", true},
    {12, "# ?/?", true},
    {13, "# ?\?/??", true},  // "?\?" keeps the compiler from reading a trigraph
    {14, "mm-dd-yy", false},
    {15, "d-mmm-yy", false},
    {16, "d-mmm", false},
    {17, "mmm-yy", false},
    {18, "h:mm AM/PM", true},
    {19, "h:mm:ss AM/PM", true},
    {20, "h:mm", true},
    {21, "h:mm:ss", true},
    {22, "m/d/yy h:mm", false},
    {37, "#,##0 ;(#,##0)", true},
    {38, "#,##0 ;[Red](#,##0)", true},
    {39, "#,##0.00;(#,##0.00)", true},
    {40, "#,##0.00;[Red](#,##0.00)", true},
    {45, "mm:ss", true},
    {46, "[h]:mm:ss", true},
    {47, "mm:ss.0", false},  // minutes:seconds.tenths, as the spreadsheet shows this id
    {48, "##0.0E+0", false},
    {49, "@", true},
};

// The code of a built-in id; General for an id whose code depends on the reader's locale.
constexpr std::string_view builtInFormatCode(long id) {
  for (const BuiltInFormat& f : builtInFormats)
    if (f.id == id) return f.code;
  return "General";
}

// The id a writer may use for `code` in place of writing it down.
constexpr std::optional<int> builtInFormatId(std::string_view code) {
  for (const BuiltInFormat& f : builtInFormats)
    if (f.sameEverywhere && f.code == code) return f.id;
  return std::nullopt;
}

}  // namespace host
