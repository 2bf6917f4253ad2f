// Starts a Windows program under Wine with an exact command line (nothing re-quoted) and reads its
// full 32-bit exit code; a shell sees only the low byte (-1 as 255).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "winapi/win32.h"

// What a run could not produce: the start failed or the program did not end in time.
inline constexpr DWORD kNoExitCode = 0xDEADBEEF;

// Starts `"program" remainder` (the remainder as it stands); the process handle, or none.
inline base::ScopedHandle startExact(const std::wstring& program, const std::wstring& remainder) {
  std::wstring line = L"\"" + program + L"\"";
  if (!remainder.empty()) line += L" " + remainder;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return base::ScopedHandle(nullptr);
  }
  const base::ScopedHandle thread(process.hThread);
  return base::ScopedHandle(process.hProcess);
}

// Waits up to `timeoutMs` for the process to end; a process still running then is ended.
inline DWORD exitCodeOf(const base::ScopedHandle& process, DWORD timeoutMs = 30000) {
  if (!process.valid()) return kNoExitCode;
  if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "still running after " << timeoutMs << " ms";
    TerminateProcess(process.get(), kNoExitCode);
    return kNoExitCode;
  }
  DWORD code = kNoExitCode;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  return code;
}

inline DWORD runExact(const std::wstring& program, const std::wstring& remainder,
                      DWORD timeoutMs = 30000) {
  return exitCodeOf(startExact(program, remainder), timeoutMs);
}
