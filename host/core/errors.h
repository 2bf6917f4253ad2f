// The errors every room may raise: input that cannot be read, and a formula that does not parse.
#pragma once

#include <stdexcept>
#include <string>

#include "host/core/value.h"

namespace host {

// Input that cannot be read: the message names the file (and where in it).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A formula that does not parse: what was expected, and where; and what its cell shows (a
// reference to another workbook is #REF!, anything else #NAME?).
struct ParseError {
  std::string message;
  ErrorValue shows = ErrorValue::Name;
};

}  // namespace host
