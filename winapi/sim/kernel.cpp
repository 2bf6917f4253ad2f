/*
 * Holds the last error, the handle table and the named mutexes, and serves CloseHandle,
 * CreateMutexW, ReleaseMutex and WaitForSingleObject. A handle maps to a shared KernelObject; a
 * mutex object carries only its name, while owner and recursion count live in Mutexes by that
 * name, so every handle to one name shares them. CloseHandle only drops the table entry and leaves
 * mutex ownership as it was.
 */
#include <algorithm>

#include "winapi/sim/handles.h"
#include "winapi/sim/mutexes.h"
#include "winapi/sim/recorder.h"

namespace {
// One value for each thread.
thread_local DWORD lastError = 0;

// The calling thread's last error is part of the world too.
struct LastError final : winsim::Area {
  void reset() override { lastError = 0; }
};
LastError lastErrorArea;

struct MutexObject : winsim::KernelObject {
  explicit MutexObject(std::wstring mutexName) : name(std::move(mutexName)) {}
  // The key into Mutexes' state; all unnamed mutexes share the empty name.
  std::wstring name;
};
}  // namespace

DWORD GetLastError() {
  return lastError;
}
void SetLastError(DWORD error) {
  lastError = error;
}

BOOL CloseHandle(HANDLE handle) {
  winsim::ApiCall call{"CloseHandle", {}, {}, TRUE};
  // Fails for unknown handles and for handles already closed.
  if (!winsim::handles().close(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    call.result = FALSE;
  }
  return static_cast<BOOL>(winsim::handles().record(std::move(call)));
}

namespace winsim {

void Mutexes::holdElsewhere(const std::wstring& name) {
  // Replaces any state, including ownership by this process, and sets its count to 0.
  state_[name] = State{Owner::elsewhere, 0};
}

void Mutexes::abandon(const std::wstring& name) {
  state_[name] = State{Owner::abandoned, 0};
}

bool Mutexes::ownedHere(const std::wstring& name) const {
  const auto it = state_.find(name);
  // Looks the name up without creating an entry.
  return it != state_.end() && it->second.owner == Owner::here;
}

Mutexes& mutexes() {
  static Mutexes instance;
  return instance;
}

HANDLE HandleTable::open(std::shared_ptr<KernelObject> object, std::string kind) {
  // Values start at 0x100 and are never reused, even after a reset, which clears entries but keeps
  // next_.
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
  // Map order is the order of handle values, which is the order of opening.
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

}  // namespace winsim

namespace {

std::int64_t number(const void* pointer) {
  return pointer != nullptr ? 1 : 0;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
  winsim::ApiCall call{
      "CreateMutexW", {winsim::argText(name)}, {number(security), initialOwner}, 0};
  HANDLE handle = nullptr;
  if (const auto fault = winsim::mutexes().fault(call, ERROR_ACCESS_DENIED)) {
    SetLastError(static_cast<DWORD>(*fault));
  } else {
    const std::wstring key = name != nullptr ? name : L"";
    auto& state = winsim::mutexes().state(key);
    // Ownership is taken only when nobody owns the mutex; otherwise a handle is still returned,
    // the count is unchanged and the last error is still ERROR_SUCCESS.
    if (initialOwner != FALSE && state.owner == winsim::Mutexes::Owner::none) {
      state.owner = winsim::Mutexes::Owner::here;
      state.count = 1;
    }
    handle = winsim::handles().open(std::make_shared<MutexObject>(key), "mutex");
    SetLastError(ERROR_SUCCESS);
  }
  call.result = reinterpret_cast<std::intptr_t>(handle);
  winsim::mutexes().record(std::move(call));
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  winsim::ApiCall call{"ReleaseMutex", {}, {}, FALSE};
  // A handle to anything other than a mutex casts to null.
  const auto mutex = std::dynamic_pointer_cast<MutexObject>(winsim::handles().find(handle));
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else {
    auto& state = winsim::mutexes().state(mutex->name);
    if (state.owner != winsim::Mutexes::Owner::here) {
      SetLastError(ERROR_NOT_OWNER);
    } else {
      // Ownership is recursive: after two successful waits, the first release leaves a count of 1
      // and the second frees the mutex.
      if (--state.count == 0) state.owner = winsim::Mutexes::Owner::none;
      call.result = TRUE;
    }
  }
  return static_cast<BOOL>(winsim::mutexes().record(std::move(call)));
}

// Mutexes are acquired or time out at once; processes have always ended by the time anyone
// waits for them (a child runs to its end when it is started).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  winsim::ApiCall call{"WaitForSingleObject", {}, {milliseconds}, WAIT_FAILED};
  const auto object = winsim::handles().find(handle);
  if (const auto fault = winsim::handles().fault(call, ERROR_INVALID_HANDLE)) {
    SetLastError(static_cast<DWORD>(*fault));
  } else if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (const auto mutex = std::dynamic_pointer_cast<MutexObject>(object)) {
    using Owner = winsim::Mutexes::Owner;
    auto& state = winsim::mutexes().state(mutex->name);
    // Times out at once, whatever the timeout.
    if (state.owner == Owner::elsewhere) {
      call.result = WAIT_TIMEOUT;
    } else {
      call.result = state.owner == Owner::abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
      // Taking a mutex that was free or abandoned restarts its count, so it ends at 1. A wait
      // while already owned raises the count. Example: abandoned gives WAIT_ABANDONED, owner here,
      // count 1.
      if (state.owner != Owner::here) state.count = 0;
      state.owner = Owner::here;
      ++state.count;
    }
  } else {
    // Files, processes and threads are signalled at once.
    call.result = WAIT_OBJECT_0;
  }
  return static_cast<DWORD>(winsim::handles().record(std::move(call)));
}
