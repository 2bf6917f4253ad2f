// The simulated Windows world on Linux. Tests arrange it, run product code against the Windows
// calls it implements, and look at it afterwards. It knows nothing about Tallyhand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/win32.h"

namespace winsim {

// Puts every part of the world back to its empty state.
void resetWorld();

// ---- Kernel handles -------------------------------------------------------------------------

// Anything a HANDLE can stand for (mutex, file, process, ...). Closing the last handle to it
// destroys it.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class HandleTable {
 public:
  HANDLE open(std::shared_ptr<KernelObject> object, std::string kind);
  std::shared_ptr<KernelObject> find(HANDLE handle) const;
  bool close(HANDLE handle);
  // Kinds of the handles still open, e.g. {"file"}; empty when everything opened was closed.
  std::vector<std::string> openKinds() const;
  void reset();

 private:
  struct Entry {
    std::shared_ptr<KernelObject> object;
    std::string kind;
  };
  std::map<std::uintptr_t, Entry> open_;
  std::uintptr_t next_ = 0x100;
};

HandleTable& handles();

// ---- Files ----------------------------------------------------------------------------------

// One call of a file function as the product made it.
struct FileCall {
  std::string function;
  std::wstring
      path;  // as the caller spelled it (CreateFileW), or the path the handle was opened by
  DWORD access = 0;
  DWORD shareMode = 0;
  DWORD disposition = 0;
  DWORD flagsAndAttributes = 0;
  DWORD bytesRequested = 0;  // ReadFile
  DWORD bytesDone = 0;       // ReadFile
  bool ok = false;
  DWORD error = ERROR_SUCCESS;  // GetLastError after a failed call
};

// Files by full path, compared without regard to case. Opening honours share modes against every
// other open of the same file, including those of "other processes" (holdOpen).
class FileSystem {
 public:
  void reset();

  void putFile(const std::wstring& path, std::vector<std::uint8_t> contents);
  std::optional<std::vector<std::uint8_t>> contents(const std::wstring& path) const;

  // Another process opens `path` with this access and share mode and keeps it open until reset.
  void holdOpen(const std::wstring& path, DWORD access, DWORD shareMode);

  // Read number `index` (counted from 0 over every handle to `path`) fails with `error`; or
  // succeeds delivering at most `bytes`.
  void failRead(const std::wstring& path, std::size_t index, DWORD error);
  void shortRead(const std::wstring& path, std::size_t index, DWORD bytes);

  const std::vector<FileCall>& calls() const { return calls_; }

  // Used by the simulated functions.
  struct Impl;
  Impl& impl() { return *impl_; }
  void log(FileCall call) { calls_.push_back(std::move(call)); }

  FileSystem();
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<FileCall> calls_;
};

FileSystem& files();

// ---- Registry -------------------------------------------------------------------------------

struct RegValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

// One call of a registry function as the product made it. `key` is the full path of the key the
// call worked on ("HKLM\Software\..."), as the caller spelled it.
struct RegCall {
  std::string function;
  std::wstring key;
  std::wstring valueName;
  REGSAM sam = 0;
  DWORD options = 0;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  LSTATUS status = ERROR_SUCCESS;
};

// Keys are named by their full path with the root's short name: L"HKLM\\Software\\Orvane".
// Names of keys and values compare without regard to case, as on Windows.
class Registry {
 public:
  void reset();

  void createKey(const std::wstring& path);
  bool keyExists(const std::wstring& path) const;
  void setValue(const std::wstring& path, const std::wstring& name, RegValue value);
  std::optional<RegValue> value(const std::wstring& path, const std::wstring& name) const;
  // Value names of a key in the order they were first written.
  std::vector<std::wstring> valueNames(const std::wstring& path) const;

  // Failures to inject. Opening or creating `path` answers `status` (e.g. ERROR_ACCESS_DENIED);
  // with `writeOnly`, only when the caller asks for write access.
  void failOpen(const std::wstring& path, LSTATUS status, bool writeOnly = false);
  // Writing (or reading) value `name` under `path` answers `status`; reading only after
  // `succeedFirst` queries of it have been answered as usual.
  void failSetValue(const std::wstring& path, const std::wstring& name, LSTATUS status);
  void failQueryValue(const std::wstring& path, const std::wstring& name, LSTATUS status,
                      std::size_t succeedFirst = 0);

  const std::vector<RegCall>& calls() const { return calls_; }
  // Number of keys opened and not yet closed.
  std::size_t openKeys() const;

  // Used by the simulated functions.
  struct Impl;
  Impl& impl() { return *impl_; }
  void log(RegCall call) { calls_.push_back(std::move(call)); }

  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<RegCall> calls_;
};

Registry& registry();

// Bytes of a text as Windows stores it: 2-byte little-endian UTF-16 units, no terminator.
std::vector<std::uint8_t> utf16Bytes(const std::wstring& text);
RegValue dwordValue(std::uint32_t value);
RegValue stringValue(const std::wstring& text, bool withTerminator = false);

}  // namespace winsim
