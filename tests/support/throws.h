// Checks of what a piece of code throws, in one line instead of try / FAIL / catch:
//
//     EXPECT_TRUE(support::throwsWith<base::Exception>([&] { read(blob); }, L"[SER] End of data"));
//     const auto e = support::caught<base::Win32Exception>([&] { key.setDword(L"A", 1); });
//     ASSERT_TRUE(e);
//     EXPECT_EQ(e->error(), 5u);
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace support {

// What the exception says: base's exceptions carry a message, the standard ones what().
template <class E>
auto messageOf(const E& e) {
  if constexpr (requires { e.message(); })
    return e.message();
  else
    return std::string(e.what());
}

// The exception of type E that `body` threw; none, with a failure recorded, when it threw nothing.
// An exception of another type is not caught.
template <class E, class Body>
std::optional<E> caught(Body&& body) {
  try {
    body();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "threw nothing";
  return std::nullopt;
}

// Whether `body` threw an E (or one derived from it) whose message is `message`.
template <class E, class Body, class Message>
::testing::AssertionResult throwsWith(Body&& body, const Message& message) {
  try {
    body();
  } catch (const E& e) {
    if (messageOf(e) == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "threw " << ::testing::PrintToString(messageOf(e))
                                         << ", expected " << ::testing::PrintToString(message);
  }
  return ::testing::AssertionFailure() << "threw nothing";
}

}  // namespace support
