// What the launcher knows about the installed spreadsheet host, and what it repairs in the host's
// registry keys before each start.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/launcher.h"

namespace launcher {

struct ExcelInstall {
  std::wstring path;         // the folder that holds excel.exe
  std::wstring productCode;  // the Windows Installer product code of its Office product

  // Both values from the product key; false when either is missing or not a REG_SZ.
  bool loadCached();
  // Throws base::Win32Exception when a write fails; a key that cannot be opened is skipped.
  void saveCached() const;
  // The product's VBAFiles feature is installed locally.
  bool hasVbaFeature() const;

  // Asks a new automation instance of the host for its version, folder and product code. Ok with
  // both fields filled, ExcelMissing or UnsupportedExcel with them unchanged; throws
  // ComException when a property read fails.
  LaunchResult detectExcel();
  // Marks the start in the product key and starts excel.exe from `path`; true when it started.
  bool startExcel() const;
};

// Takes the add-in off the host's disabled items and sets its LoadBehavior to 3 for the user and,
// where the machine-wide value differs, machine-wide (elevated when the user may not write it).
void fixAddinRegistration();
// Deletes the values of HKCU\subKey whose disabled-item record names the add-in.
void clearDisabledItems(const std::wstring& subKey);
// Runs this program again, elevated, with `parameters`; waits for it. Its exit code, or
// ElevationCancelled (-4) when the user refused, or -1.
std::int32_t runElevated(const std::wstring& parameters);
// The SetMachineLoadBehavior mode: Ok, or Failed when the key cannot be opened for writing.
LaunchResult setMachineLoadBehavior();

// The major version of a host version text such as "14.0"; -1 when it is not a number.
int parseMajorVersion(const wchar_t* text, std::size_t length);

}  // namespace launcher
