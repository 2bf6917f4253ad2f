#include "winapi/sim/world.h"

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() {
  return lastError;
}
void SetLastError(DWORD error) {
  lastError = error;
}

BOOL CloseHandle(HANDLE handle) {
  if (!winsim::handles().close(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace winsim {

HANDLE HandleTable::open(std::shared_ptr<KernelObject> object, std::string kind) {
  const std::uintptr_t value = next_;
  next_ += 4;  // Windows handles are multiples of 4
  open_.emplace(value, Entry{std::move(object), std::move(kind)});
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::find(HANDLE handle) const {
  const auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == open_.end() ? nullptr : it->second.object;
}

bool HandleTable::close(HANDLE handle) {
  return open_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

std::vector<std::string> HandleTable::openKinds() const {
  std::vector<std::string> kinds;
  for (const auto& [value, entry] : open_) kinds.push_back(entry.kind);
  return kinds;
}

void HandleTable::reset() {
  open_.clear();
}

HandleTable& handles() {
  static HandleTable table;
  return table;
}

void resetWorld() {
  handles().reset();
  registry().reset();
  files().reset();
  SetLastError(0);
}

}  // namespace winsim
