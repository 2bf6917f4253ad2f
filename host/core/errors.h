// The errors every room may raise: input that cannot be read, and a formula that does not parse.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

// Input that cannot be read: the message names the file (and where in it).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A formula that does not parse: what was expected, and where.
struct ParseError {
  std::string message;
};

}  // namespace host
