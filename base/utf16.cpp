/*
 * Turns wide text into 2-byte little-endian units and back, one unit at a time, and compares texts
 * while ignoring ASCII case.
 */
#include "base/utf16.h"

#include "text/ascii.h"

namespace base {

std::vector<std::uint8_t> toUtf16Bytes(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  // Two bytes per unit, low byte first: L"A" gives 0x41, 0x00.
  bytes.reserve(text.size() * 2);
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  return bytes;
}

std::wstring fromUtf16Bytes(const std::uint8_t* bytes, std::size_t count) {
  // count / 2 drops an odd trailing byte, so 5 bytes give 2 units.
  std::wstring text(count / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  // Texts of different lengths never match, and this check keeps b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (text::lowerAscii(a[i]) != text::lowerAscii(b[i])) return false;
  return true;
}

}  // namespace base
