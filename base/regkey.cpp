#include "base/regkey.h"

#include <vector>

#include "base/exception.h"
#include "base/utf16.h"

namespace base {

// A failed opening keeps the key already held.
LSTATUS RegKey::take(LSTATUS status, HKEY key) {
  if (status == ERROR_SUCCESS) key_.reset(key);
  return status;
}

LSTATUS RegKey::createForWriting(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  return take(status, key);
}

LSTATUS RegKey::openForReading(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
  return take(status, key);
}

void RegKey::setValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD bytes) {
  const LSTATUS status = RegSetValueExW(key_.get(), name.c_str(), 0, type, data, bytes);
  if (status != ERROR_SUCCESS)
    throw Win32Exception(L"[REG] Failed to set value", static_cast<std::uint32_t>(status));
}

void RegKey::setDword(const std::wstring& name, std::uint32_t value) {
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  setValue(name, REG_DWORD, bytes, 4);
}

void RegKey::setString(const std::wstring& name, const std::wstring& text) {
  std::vector<std::uint8_t> bytes = toUtf16Bytes(text);
  const auto size = static_cast<DWORD>(bytes.size());
  // Windows stores a terminating null that the count leaves out when it finds one in the unit
  // after the data (it reads that far); a non-null unit there keeps the value as long as the text.
  bytes.push_back(0xFF);
  bytes.push_back(0xFF);
  setValue(name, REG_SZ, size == 0 ? nullptr : bytes.data(), size);
}

void RegKey::setBinary(const std::wstring& name, const Blob& blob) {
  setValue(name, REG_BINARY, blob.data(), blob.size());
}

bool RegKey::queryString(std::wstring& out, const std::wstring& name) const {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  // Resized, not refilled: when the read below fails, the caller keeps its own units.
  out.resize(size / 2);
  if (out.empty()) return true;
  std::vector<std::uint8_t> bytes(out.size() * 2);
  DWORD bufferSize = static_cast<DWORD>(bytes.size());
  if (RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, bytes.data(), &bufferSize) !=
      ERROR_SUCCESS)
    return false;
  out = fromUtf16Bytes(bytes.data(), bytes.size());
  if (out.back() == L'\0') out.pop_back();
  return true;
}

bool RegKey::queryDword(std::uint32_t& out, const std::wstring& name) const {
  BYTE bytes[4] = {};
  DWORD type = 0;
  DWORD size = sizeof bytes;
  if (RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, bytes, &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof bytes)
    return false;
  out = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
        static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace base
