// The simulated machine the launcher meets: the host registered for automation, its Office product
// with its features, excel.exe on disk, the launcher's string table. Each test changes what it
// needs and looks at the world afterwards.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/product.h"
#include "launcher/excel_install.h"
#include "launcher/launcher.h"
#include "tests/support/launcher_strings.h"
#include "winapi/sim/world.h"

namespace launcher_world {

// The launcher's own product key under the current user; cache() seeds it, and the loadCached and
// saveCached tests read and write its EXCEL_PATH and EXCEL_PRODUCT_CODE values.
const std::wstring kProduct = std::wstring(L"HKCU\\") + base::kProductKey;
// The add-in's registration for the current user. After fixAddinRegistration the repair test
// expects its LoadBehavior to be the DWORD 3.
const std::wstring kUserAddin =
    L"HKCU\\SOFTWARE\\Microsoft\\Office\\Excel\\Addins\\Brimwell.Connect";
// The machine-wide counterpart of kUserAddin. The MachineWide cases seed it, or make it fail to
// open, to choose between writing it directly and asking for an elevated re-run.
const std::wstring kMachineAddin =
    L"HKLM\\SOFTWARE\\Microsoft\\Office\\Excel\\Addins\\Brimwell.Connect";
// Each disabled-item path carries the "HKCU\\" prefix for the simulation's own calls. The tests
// pass substr(5), which drops exactly those five characters, so clearDisabledItems receives the
// path relative to the user hive.
const std::wstring kDisabled11 =
    L"HKCU\\SOFTWARE\\Microsoft\\Office\\11.0\\Excel\\Resiliency\\DisabledItems";
const std::wstring kDisabled12 =
    L"HKCU\\SOFTWARE\\Microsoft\\Office\\12.0\\Excel\\Resiliency\\DisabledItems";
const std::wstring kDisabled14 =
    L"HKCU\\SOFTWARE\\Microsoft\\Office\\14.0\\Excel\\Resiliency\\DisabledItems";

const std::wstring kFolder = L"C:\\Program Files\\Microsoft Office\\Office14";
const std::wstring kProductCode = L"{90140000-0011-0000-0000-0000000FF1CE}";
// SetUp makes this the launcher's module path, so the elevated re-run is expected to pass this
// exact text to ShellExecuteExW.
const std::wstring kLauncherPath = L"C:\\Program Files\\Tallyhand\\launcher.exe";
const CLSID kExcelClass = {0x00024500, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kApplication = {0x000208D5, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The instance handle under which SetUp loads the string tables and which run() passes on, so the
// launcher's string lookups resolve against those tables.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));

// What the user must see, as the test writes it (not as strings.inc has it).
inline std::wstring message(UINT id, bool chinese = false) {
  // at() throws std::out_of_range for an id the test table lacks, so asking for an unknown message
  // fails the test instead of comparing against nothing.
  return messageTexts(chinese).at(id);
}

// An installed, working host: registered for automation as version 14.0, VBAFiles installed.
inline void installExcel(const std::wstring& version = L"14.0",
                         const std::wstring& folder = kFolder,
                         INSTALLSTATE vba = INSTALLSTATE_LOCAL) {
  // Registering the ProgID is what lets CLSIDFromProgID and CoCreateInstance succeed. The three
  // setProperty calls make the automation object report the version, folder and product code under
  // the ids the code passes.
  winsim::com().registerServer(L"Excel.Application", kExcelClass, kApplication);
  winsim::com().setProperty(0x188, version);
  winsim::com().setProperty(0x123, folder);
  winsim::com().setProperty(0x706, kProductCode);
  // Only the VBAFiles state comes from the caller, so a test can break the VBA check while the
  // other two features stay local.
  winsim::installer().addProduct(kProductCode, {{L"ProductFiles", INSTALLSTATE_LOCAL},
                                                {L"VBAFiles", vba},
                                                {L"SharedFiles", INSTALLSTATE_LOCAL}});
  // An empty excel.exe is enough, because only the file's presence is used here.
  winsim::files().putFile(folder + L"\\excel.exe", {});
}

inline void cache(const std::wstring& folder, const std::wstring& productCode = kProductCode) {
  winsim::registry().setValue(kProduct, L"EXCEL_PATH", winsim::stringValue(folder));
  winsim::registry().setValue(kProduct, L"EXCEL_PRODUCT_CODE", winsim::stringValue(productCode));
}

// Appends the value lowest byte first, so 0x0102 becomes 02 01 00 00.
inline void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A disabled-item record: a field, the byte lengths of two texts, the texts.
inline winsim::RegValue record(const std::wstring& path, const std::wstring& name,
                               std::optional<std::uint32_t> l1 = std::nullopt,
                               std::optional<std::uint32_t> l2 = std::nullopt) {
  // Builds a 12-byte header (the constant 1, then the two lengths) followed by the texts' bytes.
  // Passing l1 or l2 overrides the true length, so a header can claim more than follows; for
  // example, SecondLengthPastData forces 34 for the second text.
  const auto first = winsim::utf16Bytes(path);
  const auto second = winsim::utf16Bytes(name);
  std::vector<std::uint8_t> bytes;
  put32(bytes, 1);
  put32(bytes, l1.value_or(static_cast<std::uint32_t>(first.size())));
  put32(bytes, l2.value_or(static_cast<std::uint32_t>(second.size())));
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.insert(bytes.end(), second.begin(), second.end());
  return winsim::RegValue{REG_BINARY, bytes};
}

// One MessageBoxW call as recorded: its text, its caption, and the value recorded as its second
// number.
struct Box {
  std::wstring text;
  std::wstring caption;
  std::int64_t style;
};

inline std::vector<Box> boxes() {
  std::vector<Box> shown;
  // A text argument that was recorded as absent appears as "?", so a null pointer still yields a
  // Box and never equals a real message.
  for (const auto& call : winsim::recorder().of("MessageBoxW"))
    shown.push_back(
        Box{call.texts[0].value_or(L"?"), call.texts[1].value_or(L"?"), call.numbers[1]});
  return shown;
}

// Counts recorded registry calls of one function on one key. An empty valueName accepts any value.
// The size check keeps texts[1] from being read on calls that recorded only a key.
inline std::size_t registryCalls(const std::string& function, const std::wstring& key,
                                 const std::wstring& valueName = L"") {
  std::size_t count = 0;
  for (const auto& call : winsim::recorder().of(winsim::registry()))
    if (call.function == function && call.texts[0] == key &&
        (valueName.empty() || (call.texts.size() > 1 && call.texts[1] == valueName)))
      ++count;
  return count;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::resetWorld();
    winsim::processes().setModulePath(kLauncherPath);
    winsim::resources().addStringTable(kModule, 1033, stringTable(false));
    winsim::resources().addStringTable(kModule, 2052, stringTable(true));
  }
  // Runs after every test, so a test that leaves a handle, key, automation object, string, library
  // or the launcher's mutex behind fails even if its own expectations passed.
  void TearDown() override {
    EXPECT_TRUE(winsim::handles().openKinds().empty()) << "a handle was left open";
    EXPECT_EQ(winsim::registry().openKeys(), 0u);
    EXPECT_EQ(winsim::com().liveObjects(), 0u) << "an automation object was not released";
    EXPECT_EQ(winsim::com().liveStrings(), 0u) << "a string was not freed";
    EXPECT_EQ(winsim::modules().loaded(), 0u) << "a library was not freed";
    EXPECT_FALSE(winsim::mutexes().ownedHere(L"Tallyhand_LauncherMutex"));
  }

  static int run(const wchar_t* commandLine) { return launcher::runLauncher(kModule, commandLine); }
};

}  // namespace launcher_world
