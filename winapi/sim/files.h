// Files by full path, compared without regard to case. Opening honours share modes against every
// other open of the same file, including those of "other processes" (holdOpen).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

// Logged: CreateFileW: the path as the caller spelled it; access, share mode, disposition, flags
// and attributes; the handle. ReadFile, GetFileSizeEx: the path the handle was opened by (none for
// an unknown handle); ReadFile the bytes asked for and those delivered; TRUE or FALSE.
class FileSystem final : public Area {
 public:
  void reset() override;

  void putFile(const std::wstring& path, std::vector<std::uint8_t> contents);
  std::optional<std::vector<std::uint8_t>> contents(const std::wstring& path) const;

  // Another process opens `path` with this access and share mode and keeps it open until reset.
  void holdOpen(const std::wstring& path, DWORD access, DWORD shareMode);

  // Read number `index` (counted from 0 over every handle to `path`) fails with `error`; or
  // succeeds delivering at most `bytes`.
  void failRead(const std::wstring& path, std::size_t index, DWORD error);
  void shortRead(const std::wstring& path, std::size_t index, DWORD bytes);

  // Used by the simulated functions.
  struct Impl;
  Impl& impl() { return *impl_; }

  FileSystem();
  ~FileSystem() override;

 private:
  std::unique_ptr<Impl> impl_;
};

FileSystem& files();

}  // namespace winsim
