// The exception classes of every deliverable. Deliberately not std::exception: the message is
// UTF-16 text and no handler in the system reads it.
#pragma once

#include <cstdint>
#include <string>

namespace base {

class Exception {
 public:
  explicit Exception(const std::wstring& message) : message_(message) {}

  const std::wstring& message() const { return message_; }

 private:
  std::wstring message_;
};

// Carries the status a failing Win32 call returned (never GetLastError's guess).
class Win32Exception : public Exception {
 public:
  Win32Exception(const std::wstring& message, std::uint32_t error)
      : Exception(message), error_(error) {}

  std::uint32_t error() const { return error_; }

 private:
  std::uint32_t error_;
};

}  // namespace base
