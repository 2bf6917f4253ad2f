#include "launcher/excel_install.h"

#include <algorithm>
#include <vector>

#include "base/blob.h"
#include "base/handles.h"
#include "base/product.h"
#include "base/regkey.h"
#include "base/serializer.h"
#include "base/utf16.h"

namespace launcher {

#ifdef _WIN32
static_assert(sizeof(SHELLEXECUTEINFOW) == 60, "the 32-bit layout the shell expects");
#endif

namespace {

const wchar_t* const kAddinKey = L"SOFTWARE\\Microsoft\\Office\\Excel\\Addins\\Brimwell.Connect";
const wchar_t* const kDisabledItemsKeys[] = {
    L"SOFTWARE\\Microsoft\\Office\\11.0\\Excel\\Resiliency\\DisabledItems",
    L"SOFTWARE\\Microsoft\\Office\\12.0\\Excel\\Resiliency\\DisabledItems",
    L"SOFTWARE\\Microsoft\\Office\\14.0\\Excel\\Resiliency\\DisabledItems",
};
const wchar_t* const kAddinItemName = L"tallyhand add-in";
constexpr std::uint32_t kLoadAtStartup = 3;
// Room for the installer's feature names and the host's value names, with their null.
constexpr DWORD kNameUnits = 40;

// A disabled item: a 4-byte field, the byte lengths L1 and L2 of two UTF-16 texts, then the texts;
// the second is the item's name, which may end in a null.
bool namesTheAddin(const base::Blob& record) {
  if (record.size() < 12) return false;
  base::Reader<base::BlobReader> reader(record);
  std::uint32_t field = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  base::read(reader, field);
  base::read(reader, first);
  base::read(reader, second);
  if (std::uint64_t{12} + first + second > record.size()) return false;
  std::wstring name = base::fromUtf16Bytes(record.data() + 12 + first, second);
  name.resize(std::min(name.size(), name.find(L'\0')));
  return base::equalsIgnoringAsciiCase(name, kAddinItemName);
}

}  // namespace

bool ExcelInstall::loadCached() {
  base::RegKey key;
  if (key.openForReading(HKEY_CURRENT_USER, base::kProductKey) != ERROR_SUCCESS) return false;
  return key.queryString(path, L"EXCEL_PATH") &&
         key.queryString(productCode, L"EXCEL_PRODUCT_CODE");
}

void ExcelInstall::saveCached() const {
  base::RegKey key;
  if (key.createForWriting(HKEY_CURRENT_USER, base::kProductKey) != ERROR_SUCCESS) return;
  key.setString(L"EXCEL_PATH", path);
  key.setString(L"EXCEL_PRODUCT_CODE", productCode);
}

bool ExcelInstall::hasVbaFeature() const {
  for (DWORD index = 0;; ++index) {
    wchar_t feature[kNameUnits] = {};
    wchar_t parent[kNameUnits] = {};  // some installers leave it untouched for a top feature
    if (MsiEnumFeaturesW(productCode.c_str(), index, feature, parent) != ERROR_SUCCESS)
      return false;
    if (base::equalsIgnoringAsciiCase(feature, L"VBAFiles")) break;
  }
  return MsiQueryFeatureStateW(productCode.c_str(), L"VBAFiles") == INSTALLSTATE_LOCAL;
}

void clearDisabledItems(const std::wstring& subKey) {
  base::RegKey key;
  if (key.createForWriting(HKEY_CURRENT_USER, subKey) != ERROR_SUCCESS) return;
  // Deleted only after the enumeration, so that its indexes stay stable.
  std::vector<std::wstring> matches;
  wchar_t name[kNameUnits];
  base::Blob data;
  for (DWORD index = 0;; ++index) {
    DWORD nameUnits = kNameUnits;
    DWORD type = 0;
    DWORD size = data.size();
    LSTATUS status =
        RegEnumValueW(key.get(), index, name, &nameUnits, nullptr, &type, data.data(), &size);
    if (data.size() == 0 || status == ERROR_MORE_DATA) {
      data.resize(size);
      nameUnits = kNameUnits;
      size = data.size();
      status =
          RegEnumValueW(key.get(), index, name, &nameUnits, nullptr, &type, data.data(), &size);
    }
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;  // e.g. a name longer than the buffer
    data.resize(size);
    // A name with a null inside cannot be passed to RegDeleteValueW: its prefix would name (and
    // delete) another value. Such a value is left alone.
    const bool addressable = std::find(name, name + nameUnits, L'\0') == name + nameUnits;
    if (addressable && namesTheAddin(data)) matches.emplace_back(name, nameUnits);
  }
  for (const auto& match : matches) RegDeleteValueW(key.get(), match.c_str());
}

void fixAddinRegistration() {
  for (const wchar_t* subKey : kDisabledItemsKeys) clearDisabledItems(subKey);
  {
    base::RegKey user;
    if (user.createForWriting(HKEY_CURRENT_USER, kAddinKey) == ERROR_SUCCESS)
      user.setDword(L"LoadBehavior", kLoadAtStartup);
  }
  {
    base::RegKey machine;
    if (machine.openForReading(HKEY_LOCAL_MACHINE, kAddinKey) != ERROR_SUCCESS) return;
    std::uint32_t loadBehavior = 0;
    if (!machine.queryDword(loadBehavior, L"LoadBehavior") || loadBehavior == kLoadAtStartup)
      return;
  }
  {
    base::RegKey machine;
    if (machine.createForWriting(HKEY_LOCAL_MACHINE, kAddinKey) == ERROR_SUCCESS) {
      machine.setDword(L"LoadBehavior", kLoadAtStartup);
      return;
    }
  }
  // Whether the user allowed it, and how the child fared, changes nothing for this run.
  // One digit written by hand: the library's number formatting brings wide printf with it.
  constexpr auto mode = static_cast<int>(LaunchMode::SetMachineLoadBehavior);
  static_assert(mode >= 0 && mode <= 9);
  runElevated(std::wstring(1, static_cast<wchar_t>(L'0' + mode)));
}

std::int32_t runElevated(const std::wstring& parameters) {
  // A path that fills the buffer exactly may have been cut: read it again with more room.
  std::wstring program(260, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, program.data(),
                                      static_cast<DWORD>(program.size()))) == program.size())
    program.resize(program.size() + program.size() / 2);
  // Without its own path it would ask for elevation of nothing.
  if (length == 0) return static_cast<std::int32_t>(LaunchResult::Failed);
  program.resize(length);

  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return GetLastError() == ERROR_CANCELLED
               ? static_cast<std::int32_t>(LaunchResult::ElevationCancelled)
               : static_cast<std::int32_t>(LaunchResult::Failed);
  if (info.hProcess == nullptr) return static_cast<std::int32_t>(LaunchResult::Failed);
  const base::ScopedHandle child(info.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(child.get(), &exitCode))
    return static_cast<std::int32_t>(LaunchResult::Failed);
  return static_cast<std::int32_t>(exitCode);
}

LaunchResult setMachineLoadBehavior() {
  base::RegKey machine;
  if (machine.createForWriting(HKEY_LOCAL_MACHINE, kAddinKey) != ERROR_SUCCESS)
    return LaunchResult::Failed;
  machine.setDword(L"LoadBehavior", kLoadAtStartup);
  return LaunchResult::Ok;
}

}  // namespace launcher
