// Processes, the shell and the running program.
#pragma once

#include <functional>
#include <string>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

class Processes final : public Area {
 public:
  Processes() { reset(); }
  ~Processes() override = default;
  void reset() override;

  // What GetModuleFileNameW answers for the running program.
  void setModulePath(const std::wstring& path) { modulePath_ = path; }
  const std::wstring& modulePath() const { return modulePath_; }
  // CreateProcessW starts a program whose file exists in files(); a name without a folder is
  // looked for in this directory only.
  void setCurrentDirectory(const std::wstring& path) { currentDirectory_ = path; }
  const std::wstring& currentDirectory() const { return currentDirectory_; }

  // ShellExecuteExW runs the child at once: `child` is what it does, its result the exit code.
  // By default a child exits with 0 and does nothing.
  void onShellExecute(std::function<DWORD()> child) { child_ = std::move(child); }
  DWORD runChild() const { return child_ ? child_() : 0; }
  // ShellExecuteExW succeeds without handing back a process handle.
  void shellGivesNoProcess(bool value = true) { noProcess_ = value; }
  bool shellGivesNoProcessHandle() const { return noProcess_; }

 private:
  std::wstring modulePath_;
  std::wstring currentDirectory_;
  std::function<DWORD()> child_;
  bool noProcess_ = false;
};

Processes& processes();

}  // namespace winsim
