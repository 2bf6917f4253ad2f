// How tests show the host's values and write texts for it.
#pragma once

#include <string>
#include <string_view>

#include "host/core/typed_entry.h"
#include "host/core/value.h"

namespace support {

// A value for a failure message: numbers as the sheet writes them, texts quoted with their kind,
// errors by name (#N/A).
inline std::string describe(const host::Value& v) {
  switch (v.kind()) {
    case host::Value::Kind::Number:
      return host::formatNumber(v.number());
    case host::Value::Kind::Text:
      return "text \"" + v.text() + "\"";
    case host::Value::Kind::Boolean:
      return v.boolean() ? "TRUE" : "FALSE";
    case host::Value::Kind::Error: {
      // A code without a name stays a number, so it cannot pass for another error.
      const std::string_view name = host::errorText(v.error());
      if (host::errorFromText(name) == v.error()) return std::string(name);
      return "error " + std::to_string(static_cast<int>(v.error()));
    }
    default:
      return "kind " + std::to_string(static_cast<int>(v.kind()));
  }
}

// In double quotes, each quote inside doubled: a CSV field, and a text literal in a formula.
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

}  // namespace support
