// The package's deferred action behind SETTINGS: runs the command line the package scheduled for
// it (the installed prefwriter.exe and the bare path of the settings file) and waits for its end.
// A program the installer starts as an action of its own leaves no exit code in the log, so this
// starts it and names the code there; any code but 0 fails the installation.
#include <string>
#include <vector>

#include "base/handles.h"
#include "winapi/win32.h"
// After windows.h.
#include <msiquery.h>

namespace {

struct MsiHandleTraits {
  using Type = MSIHANDLE;
  static Type none() { return 0; }
  static void close(Type handle) { MsiCloseHandle(handle); }
};
using ScopedMsiHandle = base::Owner<MsiHandleTraits>;

// A deferred action sees only CustomActionData: the value the package set under its name.
std::wstring scheduledCommandLine(MSIHANDLE install) {
  wchar_t none[1] = L"";
  DWORD length = 0;
  if (MsiGetPropertyW(install, L"CustomActionData", none, &length) != ERROR_MORE_DATA) return L"";
  std::vector<wchar_t> buffer(length + 1);
  length = static_cast<DWORD>(buffer.size());
  if (MsiGetPropertyW(install, L"CustomActionData", buffer.data(), &length) != ERROR_SUCCESS)
    return L"";
  return std::wstring(buffer.data(), length);
}

void log(MSIHANDLE install, const std::wstring& text) {
  const ScopedMsiHandle record(MsiCreateRecord(1));
  if (!record.valid()) return;
  // Field 0 is a template: the text goes in field 1 so that brackets in a path stay as they are.
  MsiRecordSetStringW(record.get(), 0, L"ApplySettings: [1]");
  MsiRecordSetStringW(record.get(), 1, text.c_str());
  MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.get());
}

UINT run(MSIHANDLE install) {
  const std::wstring line = scheduledCommandLine(install);
  if (line.empty()) {
    log(install, L"no command line was scheduled");
    return ERROR_INSTALL_FAILURE;
  }
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    log(install, line + L" could not be started: error " + std::to_wstring(GetLastError()));
    return ERROR_INSTALL_FAILURE;
  }
  const base::ScopedHandle thread(process.hThread);
  const base::ScopedHandle child(process.hProcess);
  DWORD code = 0;
  if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child.get(), &code)) {
    log(install, line + L": its end could not be read: error " + std::to_wstring(GetLastError()));
    return ERROR_INSTALL_FAILURE;
  }
  // Signed, as prefwriter's codes are documented (-1, or a Win32 error code of the open).
  log(install, line + L" ended with exit code " + std::to_wstring(static_cast<int>(code)));
  return code == 0 ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

}  // namespace

extern "C" UINT WINAPI RunSettingsTool(MSIHANDLE install) {
  try {
    return run(install);
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}
