// A failed automation call, with its HRESULT and whatever description the server supplied.
#pragma once

#include <cstdint>
#include <string>

#include "base/exception.h"

namespace launcher {

class ComException : public base::Exception {
 public:
  ComException(const std::wstring& description, std::int32_t result)
      : Exception(description.empty() ? L"[COM] Automation call failed" : description),
        result_(result) {}

  std::int32_t result() const { return result_; }

 private:
  std::int32_t result_;
};

}  // namespace launcher
