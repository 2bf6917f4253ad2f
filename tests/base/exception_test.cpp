#include "base/exception.h"

#include <gtest/gtest.h>

TEST(Exception, Win32ExceptionCaughtAsBaseKeepsMessageAndError) {
  try {
    throw base::Win32Exception(L"[REG] Failed to set value", 5);
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.message(), L"[REG] Failed to set value");
    EXPECT_EQ(static_cast<const base::Win32Exception&>(e).error(), 5u);
  }
}
