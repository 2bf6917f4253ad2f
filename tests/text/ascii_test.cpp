// The one case fold: the letters' edges on both sides, both widths, and nothing beyond ASCII.
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives a unit and what lowerAscii and upperAscii must return for it; the letters'
// neighbours '@', '[', '`' and '{' and every unit above 0x7f must come back unchanged.
struct Case {
  wchar_t unit;
  wchar_t lower;
  wchar_t upper;
};

const Case kCases[] = {
    {L'A', L'a', L'A'},    {L'Z', L'z', L'Z'},       {L'a', L'a', L'A'}, {L'z', L'z', L'Z'},
    {L'@', L'@', L'@'},    {L'[', L'[', L'['},       {L'`', L'`', L'`'}, {L'{', L'{', L'{'},
    {L'0', L'0', L'0'},    {L'\\', L'\\', L'\\'},    {0xC9, 0xC9, 0xC9}, {0xE9, 0xE9, 0xE9},
    {0x130, 0x130, 0x130}, {0xFF21, 0xFF21, 0xFF21}, {0, 0, 0},
};

TEST(AsciiFold, Units) {
  for (const Case& c : kCases) {
    EXPECT_EQ(text::lowerAscii(c.unit), c.lower) << static_cast<unsigned>(c.unit);
    EXPECT_EQ(text::upperAscii(c.unit), c.upper) << static_cast<unsigned>(c.unit);
    // Units above 0x7f skip the narrow check, because a cast to char would wrap them to a
    // different byte.
    if (c.unit > 0x7f) continue;
    const char narrow = static_cast<char>(c.unit);
    EXPECT_EQ(text::lowerAscii(narrow), static_cast<char>(c.lower)) << narrow;
    EXPECT_EQ(text::upperAscii(narrow), static_cast<char>(c.upper)) << narrow;
  }
  // Bytes of UTF-8 and Latin-1 letters stay as they are.
  for (const char byte : {'\xC3', '\x89', '\xC9', '\xE9'}) {
    EXPECT_EQ(text::lowerAscii(byte), byte);
    EXPECT_EQ(text::upperAscii(byte), byte);
  }
}

TEST(AsciiFold, WholeNames) {
  EXPECT_EQ(text::lowerAscii(std::wstring(L"HKCU\\Software\\\u00C9t\u00C9")),
            L"hkcu\\software\\\u00C9t\u00C9");
  EXPECT_EQ(text::lowerAscii(std::string("XLCALL32.DLL")), "xlcall32.dll");
  // The length-3 string keeps its embedded zero, so the fold must walk every unit and not stop at
  // the first null.
  EXPECT_EQ(text::lowerAscii(std::wstring(L"a\0B", 3)), std::wstring(L"a\0b", 3));
}

}  // namespace
