// The settings tool's world under Wine: settings files written by the test, and the values under
// the product's machine-wide key that the tool writes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/handles.h"
#include "tests/prefwriter/settings_files.h"
#include "winapi/win32.h"

namespace machine_settings {

using settings_files::Bytes;
using settings_files::Golden;
using settings_files::Value;

inline const wchar_t* const kKeyPath = L"Software\\Orvane\\Tallyhand";

// A folder with a blank in its name, so every path in it holds one.
inline std::wstring folder() {
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  EXPECT_GT(length, 0u);
  std::wstring dir = std::wstring(temp, length) + L"tallyhand e2e";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\";
}

inline void writeFile(const std::wstring& path, const Bytes& bytes) {
  const base::ScopedFile file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file.valid()) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

inline std::optional<Value> readValue(const std::wstring& name) {
  base::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  Value value{REG_NONE, Bytes(4096)};
  DWORD size = static_cast<DWORD>(value.data.size());
  const LSTATUS status =
      RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  return value;
}

inline bool keyExists() {
  base::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return false;
  return true;
}

// The fifteen values are exactly the golden file's.
inline void expectValues(const Golden& golden) {
  for (std::size_t i = 0; i < settings_files::kNames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "value " << i + 1);
    const auto value = readValue(settings_files::kNames[i]);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, golden.values[i].type);
    EXPECT_EQ(value->data, golden.values[i].data);
  }
}

inline void deleteKey() {
  const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKeyPath);
  ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

}  // namespace machine_settings
