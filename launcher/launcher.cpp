#include "launcher/launcher.h"

#include <climits>

#include "base/handles.h"
#include "base/product.h"
#include "base/regkey.h"
#include "launcher/excel_install.h"

namespace launcher {

namespace {

const wchar_t* const kMutexName = L"Tallyhand_LauncherMutex";
constexpr DWORD kMutexWaitMs = 30000;
constexpr WORD kEnglish = 1033;
constexpr WORD kChinese = 2052;

// Set once per run: strings are loaded from the running module in the settled language (0 until
// applyLanguage has run, which leaves the choice to Windows).
HINSTANCE moduleInstance = nullptr;
WORD messageLanguage = 0;

std::int32_t code(LaunchResult result) {
  return static_cast<std::int32_t>(result);
}

void showResultMessage(LaunchResult result) {
  switch (result) {
    case LaunchResult::Ok:
      return;
    case LaunchResult::VbaMissing:
      return showMessage(kVbaMissingMessage, MB_OK | MB_ICONWARNING);
    case LaunchResult::ExcelMissing:
      return showMessage(kExcelMissingMessage, MB_OK | MB_ICONWARNING);
    case LaunchResult::UnsupportedExcel:
      return showMessage(kUnsupportedExcelMessage, MB_OK | MB_ICONWARNING);
    default:
      return showMessage(kUnexpectedErrorMessage, MB_OK | MB_ICONERROR);
  }
}

// Launch is the one mode that talks to the user: at most one message, also after a failure.
LaunchResult launchAndTell(Arguments& arguments) {
  LaunchResult result = LaunchResult::Failed;
  try {
    result = runLaunch(arguments);
  } catch (...) {
    showMessage(kUnexpectedErrorMessage, MB_OK | MB_ICONERROR);
    return LaunchResult::Failed;
  }
  showResultMessage(result);
  return result;
}

}  // namespace

void Arguments::extract(int& target) {
  if (failed_) return;
  // The classic locale's white space; the streams' wide machinery costs the launcher a megabyte.
  while (*at_ == L' ' || (*at_ >= L'\t' && *at_ <= L'\r')) ++at_;
  const bool negative = *at_ == L'-';
  if (*at_ == L'-' || *at_ == L'+') ++at_;
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
  std::int64_t magnitude = 0;
  const wchar_t* const digits = at_;
  for (; *at_ >= L'0' && *at_ <= L'9'; ++at_) {
    // Past the limit the rest is still taken, as the stream does, but no longer counted.
    if (magnitude <= limit) magnitude = magnitude * 10 + (*at_ - L'0');
  }
  if (at_ == digits || magnitude > limit) {
    failed_ = true;
    return;
  }
  target = static_cast<int>(negative ? -magnitude : magnitude);
}

int applyLanguage(Arguments& arguments) {
  int language = 0;
  arguments.extract(language);
  if (language != 0) {
    base::RegKey key;
    if (key.createForWriting(HKEY_CURRENT_USER, base::kProductKey) == ERROR_SUCCESS)
      key.setDword(L"LANGUAGE", static_cast<std::uint32_t>(language));
  } else {
    base::RegKey key;
    std::uint32_t stored = 0;
    if (key.openForReading(HKEY_CURRENT_USER, base::kProductKey) == ERROR_SUCCESS &&
        key.queryDword(stored, L"LANGUAGE"))
      language = static_cast<int>(stored);
  }
  messageLanguage = language == 2 ? kChinese : kEnglish;
  return 0;
}

LaunchResult runCheckOnly(Arguments& arguments) {
  if (const int status = applyLanguage(arguments); status != 0)
    return static_cast<LaunchResult>(status);
  ExcelInstall excel;
  if (excel.loadCached() && excel.hasVbaFeature()) return LaunchResult::Ok;
  if (const LaunchResult detected = excel.detectExcel(); detected != LaunchResult::Ok)
    return detected;
  excel.saveCached();
  return excel.hasVbaFeature() ? LaunchResult::Ok : LaunchResult::VbaMissing;
}

LaunchResult runLaunch(Arguments& arguments) {
  // Only waits until no other launcher holds the mutex; it is given back at once.
  const base::ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kMutexName));
  const DWORD waited = WaitForSingleObject(mutex.get(), kMutexWaitMs);
  if (waited == WAIT_ABANDONED) ReleaseMutex(mutex.get());  // ours now: not to be left abandoned
  if (waited != WAIT_OBJECT_0) return LaunchResult::Busy;
  ReleaseMutex(mutex.get());

  if (const int status = applyLanguage(arguments); status != 0)
    return static_cast<LaunchResult>(status);

  ExcelInstall excel;
  if (excel.loadCached()) {
    fixAddinRegistration();
    if (excel.hasVbaFeature() && excel.startExcel()) return LaunchResult::Ok;
  }
  // The cache is missing or failed: ask the host itself, and remember what it says.
  if (const LaunchResult detected = excel.detectExcel(); detected != LaunchResult::Ok)
    return detected;
  excel.saveCached();
  fixAddinRegistration();
  if (!excel.hasVbaFeature()) return LaunchResult::VbaMissing;
  return excel.startExcel() ? LaunchResult::Ok : LaunchResult::Failed;
}

std::wstring stringFromTable(HMODULE module, WORD language, UINT id) {
  const HRSRC resource =
      FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (resource == nullptr) return {};
  const DWORD bytes = SizeofResource(module, resource);
  const HGLOBAL loaded = LoadResource(module, resource);
  const auto* block = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  if (block == nullptr) return {};
  // Sixteen strings to a block, each a 16-bit length and that many units.
  const std::size_t units = bytes / 2;
  const auto unit = [block](std::size_t at) {
    return static_cast<wchar_t>(block[2 * at] | block[2 * at + 1] << 8);
  };
  std::size_t at = 0;
  for (UINT skip = id % 16; skip > 0; --skip) {
    if (at >= units) return {};
    at += 1 + static_cast<std::size_t>(unit(at));
  }
  if (at >= units) return {};
  const std::size_t length = unit(at);
  if (length > units - at - 1) return {};
  std::wstring text(length, L'\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = unit(at + 1 + i);
  return text;
}

std::wstring loadResourceString(UINT id) {
  return stringFromTable(moduleInstance, messageLanguage, id);
}

void showMessage(UINT id, UINT style) {
  const std::wstring caption = loadResourceString(kCaption);
  const std::wstring text = loadResourceString(id);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
}

int runLauncher(HINSTANCE instance, const wchar_t* commandLine) {
  moduleInstance = instance;
  messageLanguage = 0;
  try {
    if (FAILED(CoInitialize(nullptr))) return code(LaunchResult::Failed);
    std::int32_t result = 0;
    {
      Arguments arguments(commandLine);
      int mode = static_cast<int>(LaunchMode::Launch);
      arguments.extract(mode);
      switch (static_cast<LaunchMode>(mode)) {
        case LaunchMode::CheckOnly:
          result = code(runCheckOnly(arguments));
          break;
        case LaunchMode::Launch:
          result = code(launchAndTell(arguments));
          break;
        case LaunchMode::SetMachineLoadBehavior:
          result = code(setMachineLoadBehavior());
          break;
        default:
          result = code(LaunchResult::Failed);
      }
    }
    CoUninitialize();
    return result;
  } catch (...) {
    // Anything outside Launch: no message, and COM is left as it is.
    return code(LaunchResult::Failed);
  }
}

}  // namespace launcher
