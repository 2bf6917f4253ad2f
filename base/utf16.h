// Text crosses into bytes as 2-byte little-endian UTF-16 units, written and read one by one, so the
// bytes are the same whatever the width of wchar_t.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::vector<std::uint8_t> toUtf16Bytes(const std::wstring& text);
// Units from `count` bytes; an odd last byte is ignored.
std::wstring fromUtf16Bytes(const std::uint8_t* bytes, std::size_t count);

// Equal apart from the case of the ASCII letters A to Z; every other unit must match exactly.
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);

}  // namespace base
