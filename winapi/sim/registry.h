// A registry tree: both roots, typed values, byte-exact data. Keys are named by their full path
// with the root's short name: L"HKLM\\Software\\Orvane". Names of keys and values compare without
// regard to case, as on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

struct RegValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

// Logged, with the key's full path as the caller spelled it (none for an unknown handle) and the
// status as the result: RegCreateKeyExW, RegOpenKeyExW: key; options, access mask.
// RegQueryValueExW, RegDeleteValueW: key, value name. RegSetValueExW: key, value name; type; the
// data. RegEnumValueW: key, the name found; index, type; the data. RegCloseKey: key.
class Registry final : public Area {
 public:
  void reset() override;

  void createKey(const std::wstring& path);
  bool keyExists(const std::wstring& path) const;
  void setValue(const std::wstring& path, const std::wstring& name, RegValue value);
  std::optional<RegValue> value(const std::wstring& path, const std::wstring& name) const;
  // Value names of a key in the order they were first written.
  std::vector<std::wstring> valueNames(const std::wstring& path) const;

  // Failures, injected into recorder(). Opening or creating `path` answers `status` (e.g.
  // ERROR_ACCESS_DENIED); with `writeOnly`, only when the caller asks for write access.
  void failOpen(const std::wstring& path, LSTATUS status, bool writeOnly = false);
  // Writing or deleting value `name` under `path` answers `status`.
  void failSetValue(const std::wstring& path, const std::wstring& name, LSTATUS status);
  // One query of value `name` answers `status`: the one after `succeedFirst` answered as usual.
  void failQueryValue(const std::wstring& path, const std::wstring& name, LSTATUS status,
                      std::size_t succeedFirst = 0);

  // Number of keys opened and not yet closed.
  std::size_t openKeys() const;

  // Used by the simulated functions.
  struct Impl;
  Impl& impl() { return *impl_; }

  Registry();
  ~Registry() override;

 private:
  std::unique_ptr<Impl> impl_;
};

Registry& registry();

// Bytes of a text as Windows stores it: 2-byte little-endian UTF-16 units, no terminator.
std::vector<std::uint8_t> utf16Bytes(const std::wstring& text);
RegValue dwordValue(std::uint32_t value);
RegValue stringValue(const std::wstring& text, bool withTerminator = false);

}  // namespace winsim
