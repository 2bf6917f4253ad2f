// An open registry key, closed when the holder leaves scope. Filled only when opening succeeds;
// the opening status goes back to the caller, who decides what a failure means.
#pragma once

#include <cstdint>
#include <string>

#include "base/blob.h"
#include "base/handles.h"
#include "winapi/win32.h"

namespace base {

class RegKey {
 public:
  // RegCreateKeyExW with KEY_READ | KEY_WRITE; creates missing keys.
  LSTATUS createForWriting(HKEY root, const std::wstring& path);
  // RegOpenKeyExW with KEY_READ.
  LSTATUS openForReading(HKEY root, const std::wstring& path);

  bool owned() const { return key_.valid(); }
  HKEY get() const { return key_.get(); }

  // Each throws Win32Exception "[REG] Failed to set value" with the call's status.
  void setDword(const std::wstring& name, std::uint32_t value);
  // Stored without a terminating null; an empty text is 0 bytes.
  void setString(const std::wstring& name, const std::wstring& text);
  void setBinary(const std::wstring& name, const Blob& blob);

  // A REG_SZ value, with or without a stored terminator. False for a missing value, another type
  // or a failing call; never throws except for lack of memory.
  bool queryString(std::wstring& out, const std::wstring& name) const;
  // A REG_DWORD of exactly 4 bytes; false for anything else, with out unchanged.
  bool queryDword(std::uint32_t& out, const std::wstring& name) const;

 private:
  LSTATUS take(LSTATUS status, HKEY key);
  void setValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD bytes);

  ScopedRegKey key_;
};

}  // namespace base
