// Numbers as a formula or a typed cell writes them: the short whole numbers read without the
// general conversion must be the very doubles it gives.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string_view>

#include "host/core/typed_entry.h"

namespace {

double generalReading(std::string_view digits) {
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

TEST(ReadNumberTest, WholeNumbersAreTheDoublesTheGeneralReadingGives) {
  const std::string_view cases[] = {
      "0",   "6",  "007",  "1440", "999999999999999",   // 15 digits, the most read directly
      "1000000000000000",  "9007199254740993",          // past it: rounded as the general reading
      "123456789012345678901234567890", "0.5", "1e3", "2.25E-2"};
  for (const std::string_view text : cases) {
    const auto n = host::readNumber(text);
    ASSERT_TRUE(n.has_value()) << text;
    EXPECT_EQ(*n, generalReading(text)) << text;
  }
}

TEST(ReadNumberTest, SignsAndWhatIsNoNumber) {
  EXPECT_EQ(host::readNumber("-24"), -24.0);
  EXPECT_EQ(host::readNumber("+24"), 24.0);
  const auto negativeZero = host::readNumber("-0");
  ASSERT_TRUE(negativeZero.has_value());
  EXPECT_FALSE(std::signbit(*negativeZero));  // a typed -0 is zero
  for (const std::string_view text : {"", "-", "12a", "1 2", "1e999"})
    EXPECT_FALSE(host::readNumber(text).has_value()) << text;
}

}  // namespace
