// The Windows Installer under Wine: msiexec started with an exact command line, and Tallyhand's
// package (dist/windows/Tallyhand.msi): its properties, its installed products, where it puts
// its files and its shortcut.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "tests/support/wine_process.h"
#include "winapi/win32.h"
// After windows.h.
#include <msiquery.h>
#include <shlobj.h>

// A whole file, or none when it cannot be read.
inline std::optional<std::vector<BYTE>> readFile(const std::wstring& path) {
  const base::ScopedFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return std::nullopt;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
  std::vector<BYTE> bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty() &&
      !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    return std::nullopt;
  bytes.resize(read);
  return bytes;
}

// msiexec with `arguments`, without its user interface; its exit code. Unless the arguments ask
// for a log of their own, the run is logged, and the end of the log shown when it fails.
inline DWORD runMsiexec(const std::wstring& arguments) {
  wchar_t system[MAX_PATH] = {};
  EXPECT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  wchar_t temp[MAX_PATH] = {};
  EXPECT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring log = std::wstring(temp) + L"tallyhand-msiexec.log";
  const bool logged = arguments.find(L"/l") == std::wstring::npos;
  if (logged) DeleteFileW(log.c_str());
  const DWORD code = runExact(std::wstring(system) + L"\\msiexec.exe",
                              arguments + L" /qn" + (logged ? L" /l*v \"" + log + L"\"" : L""));
  if (code != 0 && logged) {
    const auto bytes = readFile(log).value_or(std::vector<BYTE>{});
    const std::string text(bytes.begin(), bytes.end());
    std::cerr << "msiexec ended with " << code << "; the end of its log:\n"
              << text.substr(text.size() > 3000 ? text.size() - 3000 : 0) << "\n";
  }
  return code;
}

namespace tallyhand_package {

// A property of the package, from its Property table; empty when it has none.
inline std::wstring property(const std::wstring& package, const wchar_t* name) {
  MSIHANDLE database = 0;
  if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot open the package";
    return L"";
  }
  std::wstring value;
  MSIHANDLE view = 0;
  const std::wstring query =
      std::wstring(L"SELECT `Value` FROM `Property` WHERE `Property` = '") + name + L"'";
  if (MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS) {
    MSIHANDLE record = 0;
    if (MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      wchar_t text[256] = {};
      DWORD length = 256;
      if (MsiRecordGetStringW(record, 1, text, &length) == ERROR_SUCCESS) value.assign(text, length);
      MsiCloseHandle(record);
    }
    MsiCloseHandle(view);
  }
  MsiCloseHandle(database);
  return value;
}

// The product codes installed under the package's upgrade code, every version's.
inline std::vector<std::wstring> installedProducts(const std::wstring& upgradeCode) {
  std::vector<std::wstring> products;
  wchar_t code[39] = {};
  for (DWORD i = 0; MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, i, code) == ERROR_SUCCESS; ++i)
    products.emplace_back(code);
  return products;
}

inline void uninstallAll(const std::wstring& upgradeCode) {
  for (const std::wstring& product : installedProducts(upgradeCode))
    EXPECT_EQ(runMsiexec(L"/x " + product), 0u) << "uninstalling an earlier test's product";
}

inline std::wstring shellFolder(int id) {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathW(nullptr, id, nullptr, 0, path), S_OK);
  return path;
}

inline std::wstring installFolder() {
  return shellFolder(CSIDL_PROGRAM_FILES) + L"\\Tallyhand";
}

// Where the Start-menu shortcut goes: the common Programs folder for a per-machine install on
// Windows; Wine's installer takes the user's Programs folder for it, so both are looked at.
inline std::vector<std::wstring> shortcutPlaces() {
  return {shellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Tallyhand.lnk",
          shellFolder(CSIDL_PROGRAMS) + L"\\Tallyhand.lnk"};
}

}  // namespace tallyhand_package
