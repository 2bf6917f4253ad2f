/*
 * Simulates starting processes and reading the process's own module path. The Processes area holds
 * the module path and current directory, and reset restores fixed values. CreateProcessW checks
 * that the application exists as a file in the simulated FileSystem and opens process and thread
 * handles; its process never ends. ShellExecuteExW runs the child through runChild before it
 * returns and can hand back a process handle carrying the child's exit code, which
 * GetExitCodeProcess reads. Each function records its call and returns what the recorder gives
 * back.
 */
#include "winapi/sim/files.h"
#include "winapi/sim/handles.h"
#include "winapi/sim/processes.h"
#include "winapi/sim/recorder.h"

namespace winsim {

namespace {

struct ProcessObject : KernelObject {
  explicit ProcessObject(DWORD code) : exitCode(code) {}
  // Fixed when the object is made; nothing changes it afterwards.
  DWORD exitCode;
};
// Has no state; it only makes thread handles valid in the handle table.
struct ThreadObject : KernelObject {};

// Pointer arguments are logged only as present (1) or absent (0).
std::int64_t present(const void* pointer) {
  return pointer != nullptr ? 1 : 0;
}

// A file name is a full path when it starts with a drive or a backslash.
std::wstring resolved(const std::wstring& name) {
  const bool full = (name.size() >= 2 && name[1] == L':') || (!name.empty() && name[0] == L'\\');
  if (full) return name;
  std::wstring path = processes().currentDirectory();
  // Avoids a double backslash when the directory ends in one, as "C:\" does.
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + name;
}

}  // namespace

void Processes::reset() {
  modulePath_ = L"C:\\Program Files\\App\\app.exe";
  currentDirectory_ = L"C:\\Users\\user";
  child_ = nullptr;
  noProcess_ = false;
}

Processes& processes() {
  static Processes instance;
  return instance;
}

}  // namespace winsim

using winsim::ApiCall;

// Logged: application name, command line; process and thread attributes present, inherit,
// flags, environment present, directory present, the startup info's size and flags.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  ApiCall call{"CreateProcessW",
               {winsim::argText(applicationName), winsim::argText(commandLine)},
               {winsim::present(processAttributes), winsim::present(threadAttributes),
                inheritHandles, creationFlags, winsim::present(environment),
                winsim::present(currentDirectory), startupInfo != nullptr ? startupInfo->cb : 0,
                startupInfo != nullptr ? startupInfo->dwFlags : 0},
               FALSE};
  DWORD error = ERROR_SUCCESS;
  if (const auto fault = winsim::processes().fault(call, ERROR_FILE_NOT_FOUND)) {
    error = static_cast<DWORD>(*fault);
  } else if (applicationName == nullptr || startupInfo == nullptr ||
             processInformation == nullptr) {
    // The command line alone never names the program.
    error = ERROR_INVALID_PARAMETER;  // the simulation starts programs by name only
  } else if (!winsim::files().contents(winsim::resolved(applicationName))) {
    error = ERROR_FILE_NOT_FOUND;
  } else {
    processInformation->hProcess =
        winsim::handles().open(std::make_shared<winsim::ProcessObject>(STILL_ACTIVE), "process");
    processInformation->hThread =
        winsim::handles().open(std::make_shared<winsim::ThreadObject>(), "thread");
    processInformation->dwProcessId = 0x1000;
    processInformation->dwThreadId = 0x1004;
    call.result = TRUE;
  }
  SetLastError(error);
  return static_cast<BOOL>(winsim::processes().record(std::move(call)));
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  ApiCall call{"GetExitCodeProcess", {}, {}, FALSE};
  const auto object =
      std::dynamic_pointer_cast<winsim::ProcessObject>(winsim::handles().find(process));
  if (const auto fault = winsim::processes().fault(call, ERROR_ACCESS_DENIED)) {
    SetLastError(static_cast<DWORD>(*fault));
  } else if (!object || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else {
    *exitCode = object->exitCode;
    call.result = TRUE;
  }
  return static_cast<BOOL>(winsim::processes().record(std::move(call)));
}

// A path that does not fit is cut to size - 1 units and a null, and the size is returned.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  ApiCall call{"GetModuleFileNameW", {}, {winsim::present(module), size}, 0};
  const std::wstring& path = winsim::processes().modulePath();
  if (const auto fault = winsim::processes().fault(call, ERROR_NOT_ENOUGH_MEMORY)) {
    SetLastError(static_cast<DWORD>(*fault));
  } else if (module != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
  } else if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  } else {
    // With the reset path of 28 units: size 29 gives 28 and success; size 10 copies 9 units and a
    // null, returns 10 and sets ERROR_INSUFFICIENT_BUFFER.
    const std::size_t units = std::min<std::size_t>(path.size(), size - 1);
    path.copy(fileName, units);
    fileName[units] = 0;
    call.result = units == path.size() ? static_cast<DWORD>(units) : size;
    SetLastError(units == path.size() ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
  }
  return static_cast<DWORD>(winsim::processes().record(std::move(call)));
}

// Logged: verb, file, parameters, directory; the structure's size, mask, window present, show.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  ApiCall call{"ShellExecuteExW", {}, {}, FALSE};
  if (info != nullptr) {
    // Filled only for a non-null info, so a null info is logged with no texts or numbers.
    call.texts = {winsim::argText(info->lpVerb), winsim::argText(info->lpFile),
                  winsim::argText(info->lpParameters), winsim::argText(info->lpDirectory)};
    call.numbers = {info->cbSize, info->fMask, winsim::present(info->hwnd), info->nShow};
  }
  DWORD error = ERROR_SUCCESS;
  if (const auto fault = winsim::processes().fault(call, ERROR_FILE_NOT_FOUND)) {
    error = static_cast<DWORD>(*fault);
  } else if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    // The child runs to its end here, before the call returns.
    const DWORD exitCode = winsim::processes().runChild();
    // Cleared first, so the caller sees null unless a handle is opened below.
    info->hProcess = nullptr;
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0 &&
        !winsim::processes().shellGivesNoProcessHandle())
      info->hProcess =
          winsim::handles().open(std::make_shared<winsim::ProcessObject>(exitCode), "process");
    call.result = TRUE;
  }
  SetLastError(error);
  return static_cast<BOOL>(winsim::processes().record(std::move(call)));
}
