// launcher: finds the spreadsheet host, repairs the registration of the product's COM add-in and
// starts the host. One run does one thing, chosen by the first number on the command line.
#pragma once

#include <cstdint>
#include <string>

#include "winapi/win32.h"

namespace launcher {

enum class LaunchMode : std::int32_t { CheckOnly = 1, Launch = 2, SetMachineLoadBehavior = 3 };

// The flows' results, which are also the exit codes.
enum class LaunchResult : std::int32_t {
  Ok = 0,
  Busy = 1,
  VbaMissing = 2,
  Failed = -1,
  UnsupportedExcel = -2,
  ExcelMissing = -3,
  ElevationCancelled = -4,  // from runElevated only, never an exit code
};

// Message ids of the string table (strings.inc).
enum MessageId : UINT {
  kExcelMissingMessage = 101,
  kUnsupportedExcelMessage = 102,
  kVbaMissingMessage = 103,
  kUnexpectedErrorMessage = 104,
  kCaption = 1001,
};

// The whole run for the command line after the program's name; returns the exit code.
int runLauncher(HINSTANCE instance, const wchar_t* commandLine);

// The command line's numbers, read in turn as a wide string stream reads an int: white space
// skipped, an optional sign, decimal digits up to the first other character. A read that finds no
// digits or a value outside the int range leaves its target alone and fails every later read.
class Arguments {
 public:
  explicit Arguments(const wchar_t* text) : at_(text != nullptr ? text : L"") {}
  void extract(int& target);

 private:
  const wchar_t* at_;
  bool failed_ = false;
};

// Settles the message language from the next number or the stored "LANGUAGE". Always 0.
int applyLanguage(Arguments& arguments);
LaunchResult runCheckOnly(Arguments& arguments);
LaunchResult runLaunch(Arguments& arguments);

void showMessage(UINT id, UINT style);
// In the settled language from the running module; empty when the string cannot be found.
std::wstring loadResourceString(UINT id);
// String `id` of `module`'s table in `language` (0: Windows chooses); empty when not found.
std::wstring stringFromTable(HMODULE module, WORD language, UINT id);

}  // namespace launcher
