/*
 * Checks that a Win32Exception caught as base::Exception keeps its message and error code, and
 * that the throwsWith and caught helpers report a wrong message or a missing throw.
 */
#include "base/exception.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/throws.h"

TEST(Exception, Win32ExceptionCaughtAsBaseKeepsMessageAndError) {
  try {
    throw base::Win32Exception(L"[REG] Failed to set value", 5);
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.message(), L"[REG] Failed to set value");
    EXPECT_EQ(static_cast<const base::Win32Exception&>(e).error(), 5u);
  }
}

// The tests' one-line checks of what code throws must fail where the code does not throw as told.
TEST(ExceptionMatcher, FailsOnAnotherMessageOrNoException) {
  const auto throwing = [] { throw base::Win32Exception(L"[REG] Failed to set value", 5); };
  EXPECT_TRUE(support::throwsWith<base::Exception>(throwing, L"[REG] Failed to set value"));
  // The message must match in full: a prefix of it does not count.
  EXPECT_FALSE(support::throwsWith<base::Exception>(throwing, L"[REG] Failed"));
  EXPECT_FALSE(support::throwsWith<base::Exception>([] {}, L"[REG] Failed to set value"));
  // An exception of a type other than the one asked for is not swallowed; it propagates out of
  // throwsWith.
  EXPECT_THROW(support::throwsWith<base::Win32Exception>([] { throw base::Exception(L"x"); }, L"x"),
               base::Exception);

  EXPECT_EQ(support::caught<base::Win32Exception>(throwing)->error(), 5u);
  // When nothing is thrown, caught returns an empty result and records a non-fatal failure that
  // mentions "threw nothing".
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(support::caught<base::Exception>([] {})), "threw nothing");
}
