// The cache of the found host, the VBA check, and the repair of the COM add-in's registration:
// disabled items, the user's and the machine's LoadBehavior, the elevated re-run.
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/exception.h"
#include "tests/launcher/launcher_world.h"

namespace {

using namespace launcher_world;

// The cache counts only when both values exist as REG_SZ. An empty product code still loads, while
// a missing value or a REG_EXPAND_SZ path does not. Each case resets the world and recreates
// kProduct, so only the values differ between cases.
TEST_F(LauncherTest, CacheIsReadOnlyWhenBothValuesAreStrings) {
  struct Case {
    const char* name;
    std::optional<winsim::RegValue> path;
    std::optional<winsim::RegValue> code;
    bool loaded;
  };
  const Case cases[] = {
      {"both", winsim::stringValue(L"C:\\O"), winsim::stringValue(L"{P}", true), true},
      {"empty code", winsim::stringValue(L"C:\\O"), winsim::stringValue(L""), true},
      {"no path", std::nullopt, winsim::stringValue(L"{P}"), false},
      {"no code", winsim::stringValue(L"C:\\O"), std::nullopt, false},
      {"expandable path", winsim::RegValue{REG_EXPAND_SZ, winsim::utf16Bytes(L"C:\\O")},
       winsim::stringValue(L"{P}"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    winsim::registry().createKey(kProduct);
    if (c.path) winsim::registry().setValue(kProduct, L"EXCEL_PATH", *c.path);
    if (c.code) winsim::registry().setValue(kProduct, L"EXCEL_PRODUCT_CODE", *c.code);
    launcher::ExcelInstall excel;
    EXPECT_EQ(excel.loadCached(), c.loaded);
    if (c.loaded) {
      EXPECT_EQ(excel.path, L"C:\\O");
    }
  }
  winsim::resetWorld();
  // After a reset the product key itself is gone, which must also give false rather than throw.
  EXPECT_FALSE(launcher::ExcelInstall{}.loadCached()) << "no product key";
}

TEST_F(LauncherTest, CacheIsWrittenWithoutTerminatorsOrSkippedWithoutAKey) {
  // The stored values must equal stringValue of the same text, as built by the simulation.
  launcher::ExcelInstall{L"C:\\O", L"{P}"}.saveCached();
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PATH"), winsim::stringValue(L"C:\\O"));
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PRODUCT_CODE"), winsim::stringValue(L"{P}"));

  winsim::resetWorld();
  // When the product key cannot be opened, saveCached must neither throw nor create the key. The
  // cache is best effort.
  winsim::registry().failOpen(kProduct, ERROR_ACCESS_DENIED);
  EXPECT_NO_THROW((launcher::ExcelInstall{L"C:\\O", L""}.saveCached()));
  EXPECT_FALSE(winsim::registry().keyExists(kProduct));
}

// Only INSTALLSTATE_LOCAL counts as having VBA. When VBAFiles is not among the product's features,
// no MsiQueryFeatureStateW call is expected at all.
TEST_F(LauncherTest, VbaFeatureMustBeInstalledLocally) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, INSTALLSTATE>> features;
    bool expected;
  };
  const Case cases[] = {
      {"local", {{L"Main", INSTALLSTATE_LOCAL}, {L"VBAFiles", INSTALLSTATE_LOCAL}}, true},
      {"run from source", {{L"VBAFiles", INSTALLSTATE_SOURCE}}, false},
      {"advertised", {{L"VBAFiles", INSTALLSTATE_ADVERTISED}}, false},
      {"absent", {{L"VBAFiles", INSTALLSTATE_ABSENT}}, false},
      {"not listed", {{L"Main", INSTALLSTATE_LOCAL}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    winsim::installer().addProduct(kProductCode, c.features);
    EXPECT_EQ((launcher::ExcelInstall{L"", kProductCode}.hasVbaFeature()), c.expected);
    const auto queries = winsim::recorder().of("MsiQueryFeatureStateW");
    // Relies on VBAFiles being the last feature in every case that lists it.
    const bool listed = c.features.back().first == L"VBAFiles";
    ASSERT_EQ(queries.size(), listed ? 1u : 0u);
    if (listed) {
      EXPECT_EQ(queries[0].texts[1], L"VBAFiles");
    }
  }
}

// The feature is stored as "vbafiles", yet the single query must name "VBAFiles". The name is
// therefore matched against the feature list, ignoring ASCII case, before the installer is asked
// about its state.
TEST_F(LauncherTest, VbaFeatureNameIsMatchedWithoutRegardToAsciiCase) {
  winsim::installer().addProduct(kProductCode, {{L"vbafiles", INSTALLSTATE_LOCAL}});
  launcher::ExcelInstall{L"", kProductCode}.hasVbaFeature();
  const auto queries = winsim::recorder().of("MsiQueryFeatureStateW");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].texts[0], kProductCode);
  EXPECT_EQ(queries[0].texts[1], L"VBAFiles");
}

// Neither an empty code nor a code the installer does not know may reach MsiQueryFeatureStateW.
TEST_F(LauncherTest, EmptyOrUnknownProductCodeHasNoVba) {
  installExcel();
  EXPECT_FALSE((launcher::ExcelInstall{L"", L""}.hasVbaFeature()));
  EXPECT_FALSE(
      (launcher::ExcelInstall{L"", L"{00000000-0000-0000-0000-000000000000}"}.hasVbaFeature()));
  EXPECT_EQ(winsim::recorder().count("MsiQueryFeatureStateW"), 0u);
}

// Checks the simulated installer library itself: ordinal 111 and the name must give the same entry
// point. Ordinal 43 must resolve, while 44 must fail with ERROR_PROC_NOT_FOUND.
TEST_F(LauncherTest, SimulatedInstallerLibraryServesItsFunctionsByOrdinalAndName) {
  winsim::installer().addProduct(kProductCode, {{L"VBAFiles", INSTALLSTATE_LOCAL}});
  const HMODULE msi = LoadLibraryW(L"MSI.DLL");
  ASSERT_NE(msi, nullptr);
  const FARPROC byOrdinal = GetProcAddress(msi, MAKEINTRESOURCEA(111));
  EXPECT_EQ(byOrdinal, GetProcAddress(msi, "MsiQueryFeatureStateW"));
  EXPECT_NE(GetProcAddress(msi, MAKEINTRESOURCEA(43)), nullptr);
  EXPECT_EQ(GetProcAddress(msi, MAKEINTRESOURCEA(44)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  decltype(&MsiQueryFeatureStateW) query = nullptr;
  // memcpy turns the FARPROC into the typed function pointer without a cast between unrelated
  // function pointer types.
  std::memcpy(&query, &byOrdinal, sizeof query);
  EXPECT_EQ(query(kProductCode.c_str(), L"VBAFiles"), INSTALLSTATE_LOCAL);
  // The loaded count goes from 1 to 0 on FreeLibrary, which is the same count TearDown requires to
  // be zero.
  EXPECT_EQ(winsim::modules().loaded(), 1u);
  EXPECT_TRUE(FreeLibrary(msi));
  EXPECT_EQ(winsim::modules().loaded(), 0u);
}

// ---- Disabled items -----------------------------------------------------------------------------

struct ItemCase {
  const char* name;
  winsim::RegValue data;
  bool deleted;
};

// The path is lowercase. EmptyFirstText shows that the first text does not decide whether an item
// is deleted.
const std::wstring kItemPath = L"c:\\program files\\tallyhand\\connect.dll";

class DisabledItems : public LauncherTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(DisabledItems, NamingTheAddinAreDeleted) {
  const ItemCase& c = GetParam();
  // The non-matching record before and the DWORD after check that only "item" is touched and that
  // the remaining values keep their order.
  winsim::registry().setValue(kDisabled12, L"before", record(kItemPath, L"Other add-in"));
  winsim::registry().setValue(kDisabled12, L"item", c.data);
  winsim::registry().setValue(kDisabled12, L"after", winsim::dwordValue(7));
  launcher::clearDisabledItems(kDisabled12.substr(5));
  const auto left = winsim::registry().valueNames(kDisabled12);
  EXPECT_EQ(left, c.deleted ? (std::vector<std::wstring>{L"before", L"after"})
                            : (std::vector<std::wstring>{L"before", L"item", L"after"}));
}

// A record matches when its second text, cut at its first null, equals the add-in's name, ignoring
// ASCII case only. An extra character, a non-ASCII letter, an empty name, a record under 12 bytes,
// or lengths that run past or wrap around the data all leave the value in place.
INSTANTIATE_TEST_SUITE_P(
    Launcher, DisabledItems,
    ::testing::Values(
        ItemCase{"Small", record(kItemPath, L"tallyhand add-in"), true},
        ItemCase{"Capitals", record(kItemPath, L"TALLYHAND ADD-IN"), true},
        ItemCase{"Mixed", record(kItemPath, L"TallyHand Add-In"), true},
        ItemCase{"WithItsNull", record(kItemPath, std::wstring(L"Tallyhand add-in\0", 17)), true},
        ItemCase{"NullThenMore", record(kItemPath, std::wstring(L"Tallyhand add-in\0xyz", 20)),
                 true},
        ItemCase{"EmptyFirstText", record(L"", L"Tallyhand add-in"), true},
        ItemCase{"TrailingSpace", record(kItemPath, L"Tallyhand add-in "), false},
        ItemCase{"TrailingDigit", record(kItemPath, L"Tallyhand add-in2"), false},
        ItemCase{"ProductNameAlone", record(kItemPath, L"Tallyhand"), false},
        ItemCase{"NonAsciiFold", record(kItemPath, L"Tallyhand add-\x0130n"), false},
        ItemCase{"TwelveBytesEmptyName", record(L"", L""), false},
        ItemCase{"ShorterThanTwelve",
                 winsim::RegValue{REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, false},
        ItemCase{"SecondLengthPastData", record(kItemPath, L"Tallyhand add-in", std::nullopt, 34),
                 false},
        ItemCase{"FirstLengthPastData", record(kItemPath, L"Tallyhand add-in", 200), false},
        // 12 + L1 + L2 wraps to 44 in 32 bits, which would point back inside the record.
        ItemCase{"LengthsThatWrapAround", record(L"", L"Tallyhand add-in", 0xFFFFFFF0u, 0x20u),
                 false}),
    [](const auto& param) { return std::string(param.param.name); });

// Three matches (one with a 300-character first text), an empty binary value and a non-match. All
// three deletes must come after the last RegEnumValueW, because deleting while enumerating by
// index shifts the later values down.
TEST_F(LauncherTest, EveryMatchIsDeletedAfterTheEnumeration) {
  winsim::registry().setValue(kDisabled14, L"a", record(kItemPath, L"Tallyhand add-in"));
  winsim::registry().setValue(kDisabled14, L"b", record(kItemPath, L"tallyhand add-in"));
  winsim::registry().setValue(kDisabled14, L"empty", winsim::RegValue{REG_BINARY, {}});
  winsim::registry().setValue(kDisabled14, L"c",
                              record(std::wstring(300, L'x'), L"Tallyhand add-in"));
  winsim::registry().setValue(kDisabled14, L"keep", record(kItemPath, L"Other"));
  launcher::clearDisabledItems(kDisabled14.substr(5));
  EXPECT_EQ(winsim::registry().valueNames(kDisabled14),
            (std::vector<std::wstring>{L"empty", L"keep"}));

  const auto functions = winsim::recorder().functions(winsim::registry());
  const auto firstDelete = std::find(functions.begin(), functions.end(), "RegDeleteValueW");
  EXPECT_EQ(std::count(firstDelete, functions.end(), "RegEnumValueW"), 0);
  EXPECT_EQ(std::count(functions.begin(), functions.end(), "RegDeleteValueW"), 3);
}

// A 39-character name is found and deleted, while a 40-character one is left in place. Stored
// first, the 40-character value sits at index 0, and the test expects exactly two enumerations at
// that index.
TEST_F(LauncherTest, NamesLongerThanTheBufferAreSkipped) {
  const std::wstring longest(39, L'n');
  const std::wstring tooLong(40, L'n');
  winsim::registry().setValue(kDisabled11, tooLong, record(kItemPath, L"Tallyhand add-in"));
  winsim::registry().setValue(kDisabled11, longest, record(kItemPath, L"Tallyhand add-in"));
  launcher::clearDisabledItems(kDisabled11.substr(5));
  EXPECT_EQ(winsim::registry().valueNames(kDisabled11), std::vector<std::wstring>{tooLong});
  std::size_t attempts = 0;
  for (const auto& call : winsim::recorder().of(winsim::registry()))
    if (call.function == "RegEnumValueW" && call.numbers[0] == 0) ++attempts;
  EXPECT_EQ(attempts, 2u) << "a value that never fits is tried twice, then skipped";
}

// Found by fuzzing: a matching value whose name holds a null deleted the value its prefix names.
TEST_F(LauncherTest, NamesWithANullInsideAreLeftAlone) {
  // The matching value's name is a null followed by x, and an empty-named value holds a
  // non-matching record. Both must remain, so the empty-named value must not be deleted in place
  // of the nulled one.
  const std::wstring nulled(L"\0x", 2);
  winsim::registry().setValue(kDisabled11, L"", record(kItemPath, L"Other"));
  winsim::registry().setValue(kDisabled11, nulled, record(kItemPath, L"Tallyhand add-in"));
  launcher::clearDisabledItems(kDisabled11.substr(5));
  EXPECT_EQ(winsim::registry().valueNames(kDisabled11), (std::vector<std::wstring>{L"", nulled}));
}

TEST_F(LauncherTest, DeletionFailuresAreIgnored) {
  winsim::registry().setValue(kDisabled11, L"a", record(kItemPath, L"Tallyhand add-in"));
  winsim::registry().setValue(kDisabled11, L"b", record(kItemPath, L"Tallyhand add-in"));
  // The delete of "a" fails with access denied. "b" must still be deleted, and no exception may
  // escape.
  winsim::registry().failSetValue(kDisabled11, L"a", ERROR_ACCESS_DENIED);
  EXPECT_NO_THROW(launcher::clearDisabledItems(kDisabled11.substr(5)));
  EXPECT_EQ(winsim::registry().valueNames(kDisabled11), std::vector<std::wstring>{L"a"});
}

TEST_F(LauncherTest, RepairCleansThreeVersionsInOrderAndCreatesMissingKeys) {
  // Even though the 12.0 key is denied, the repair must still try to create all three
  // disabled-item keys in order and then the user's add-in key. It creates the 11.0 key empty,
  // leaves the 12.0 key absent, and sets LoadBehavior to 3.
  winsim::registry().failOpen(kDisabled12, ERROR_ACCESS_DENIED);
  launcher::fixAddinRegistration();
  std::vector<std::wstring> created;
  for (const auto& call : winsim::recorder().of(winsim::registry()))
    if (call.function == "RegCreateKeyExW") created.push_back(call.texts[0].value_or(L"?"));
  EXPECT_EQ(created,
            (std::vector<std::wstring>{kDisabled11, kDisabled12, kDisabled14, kUserAddin}));
  EXPECT_TRUE(winsim::registry().keyExists(kDisabled11));
  EXPECT_TRUE(winsim::registry().valueNames(kDisabled11).empty());
  EXPECT_FALSE(winsim::registry().keyExists(kDisabled12));
  EXPECT_EQ(winsim::registry().value(kUserAddin, L"LoadBehavior"), winsim::dwordValue(3));
}

// ---- The machine-wide LoadBehavior -------------------------------------------------------------

struct MachineCase {
  const char* name;
  // RegValue{} is used with type REG_NONE to mean a key without a LoadBehavior value.
  std::optional<winsim::RegValue> stored;  // nullopt: no machine-wide key at all
  bool writable;
  std::optional<winsim::RegValue> expected;
  bool elevated;
};

class MachineWide : public LauncherTest, public ::testing::WithParamInterface<MachineCase> {};

// Only a full DWORD other than 3 is changed. If the key can be opened it becomes 3. If it cannot,
// one elevated re-run is started, and the stored value is left unchanged in this world.
TEST_P(MachineWide, IsRepairedOnlyWhenItIsAnotherDword) {
  const MachineCase& c = GetParam();
  if (c.stored) {
    winsim::registry().createKey(kMachineAddin);
    if (c.stored->type != REG_NONE)
      winsim::registry().setValue(kMachineAddin, L"LoadBehavior", *c.stored);
  }
  if (!c.writable) winsim::registry().failOpen(kMachineAddin, ERROR_ACCESS_DENIED, true);
  launcher::fixAddinRegistration();
  if (c.expected)
    EXPECT_EQ(winsim::registry().value(kMachineAddin, L"LoadBehavior"), c.expected);
  else
    EXPECT_EQ(winsim::registry().value(kMachineAddin, L"LoadBehavior"), std::nullopt);
  EXPECT_EQ(winsim::recorder().count("ShellExecuteExW"), c.elevated ? 1u : 0u);
}

// A string "2" and a 2-byte REG_DWORD are not treated as numbers to repair, so they are left as
// stored and start no re-run.
INSTANTIATE_TEST_SUITE_P(
    Launcher, MachineWide,
    ::testing::Values(
        MachineCase{"NoKey", std::nullopt, true, std::nullopt, false},
        MachineCase{"NoValue", winsim::RegValue{}, true, std::nullopt, false},
        MachineCase{"Three", winsim::dwordValue(3), false, winsim::dwordValue(3), false},
        MachineCase{"String", winsim::stringValue(L"2"), false, winsim::stringValue(L"2"), false},
        MachineCase{"ShortDword", winsim::RegValue{REG_DWORD, {2, 0}}, false,
                    winsim::RegValue{REG_DWORD, {2, 0}}, false},
        MachineCase{"TwoWritable", winsim::dwordValue(2), true, winsim::dwordValue(3), false},
        MachineCase{"TwoNotWritable", winsim::dwordValue(2), false, winsim::dwordValue(2), true}),
    [](const auto& param) { return std::string(param.param.name); });

// The re-run is expected to use the verb runas, the launcher's own path, the argument "3" and no
// directory. The numbers are the structure size, mask 0x40 (SEE_MASK_NOCLOSEPROCESS), then 0 and
// 1. The launcher waits for the child with INFINITE.
TEST_F(LauncherTest, ElevatedRerunIsTheLauncherInItsMachineMode) {
  winsim::registry().setValue(kMachineAddin, L"LoadBehavior", winsim::dwordValue(0));
  winsim::registry().failOpen(kMachineAddin, ERROR_ACCESS_DENIED, true);
  launcher::fixAddinRegistration();
  const auto shell = winsim::recorder().of("ShellExecuteExW");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts, (std::vector<std::optional<std::wstring>>{L"runas", kLauncherPath, L"3",
                                                                      std::nullopt}));
  EXPECT_EQ(shell[0].numbers, (std::vector<std::int64_t>{sizeof(SHELLEXECUTEINFOW), 0x40, 0, 1}));
  EXPECT_EQ(winsim::recorder().of("WaitForSingleObject")[0].numbers[0],
            static_cast<std::int64_t>(INFINITE));
}

// When the user refuses elevation, a full run still starts the host once, returns 0 and shows no
// message box.
TEST_F(LauncherTest, RefusedElevationChangesNothingForTheRun) {
  installExcel();
  cache(kFolder);
  winsim::registry().setValue(kMachineAddin, L"LoadBehavior", winsim::dwordValue(2));
  winsim::registry().failOpen(kMachineAddin, ERROR_ACCESS_DENIED, true);
  winsim::recorder().inject("ShellExecuteExW", ERROR_CANCELLED);
  EXPECT_EQ(run(L""), 0);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(winsim::recorder().count("ShellExecuteExW"), 1u);
  EXPECT_EQ(winsim::recorder().count("CreateProcessW"), 1u);
}

// The child's exit code is returned as a signed 32-bit value, so 0xFFFFFFFF gives -1. A refusal
// (ERROR_CANCELLED) gives -4, and every other failure gives -1. No case may leave a handle open.
TEST_F(LauncherTest, ElevatedRunGivesTheChildsExitCodeOrItsOwnFailure) {
  struct Case {
    const char* name;
    void (*arrange)();
    std::int32_t expected;
  };
  const Case cases[] = {
      {"child's code", [] { winsim::processes().onShellExecute([] { return DWORD{5}; }); }, 5},
      {"child's -1", [] { winsim::processes().onShellExecute([] { return DWORD{0xFFFFFFFF}; }); },
       -1},
      {"refused", [] { winsim::recorder().inject("ShellExecuteExW", ERROR_CANCELLED); }, -4},
      {"failed", [] { winsim::recorder().inject("ShellExecuteExW", ERROR_FILE_NOT_FOUND); }, -1},
      {"no process", [] { winsim::processes().shellGivesNoProcess(); }, -1},
      {"no exit code", [] { winsim::recorder().inject("GetExitCodeProcess", ERROR_ACCESS_DENIED); },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    c.arrange();
    EXPECT_EQ(launcher::runElevated(L"3"), c.expected);
    EXPECT_TRUE(winsim::handles().openKinds().empty());
  }
  // Without its own path the launcher offers nothing for elevation.
  winsim::resetWorld();
  // If the launcher's own path cannot be read, it returns -1 without trying to elevate.
  winsim::recorder().inject("GetModuleFileNameW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(launcher::runElevated(L"3"), -1);
  EXPECT_EQ(winsim::recorder().count("ShellExecuteExW"), 0u);
}

// Each read that fills the buffer grows it by half: 260, then 390, then 585. A 260-character path
// leaves no room for the terminator, so it is read again. The path is "C:\\" plus filler plus
// "\\launcher.exe", and its length is asserted.
TEST_F(LauncherTest, ModulePathThatFillsTheBufferIsReadAgainWithMore) {
  struct Case {
    std::size_t length;
    std::vector<std::int64_t> sizes;
  };
  for (const Case& c : {Case{259, {260}}, Case{260, {260, 390}}, Case{400, {260, 390, 585}}}) {
    winsim::resetWorld();
    const std::wstring path = L"C:\\" + std::wstring(c.length - 16, L'd') + L"\\launcher.exe";
    ASSERT_EQ(path.size(), c.length);
    winsim::processes().setModulePath(path);
    launcher::runElevated(L"3");
    std::vector<std::int64_t> sizes;
    for (const auto& call : winsim::recorder().of("GetModuleFileNameW"))
      sizes.push_back(call.numbers[1]);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(winsim::recorder().of("ShellExecuteExW")[0].texts[1], path);
  }
}

// A failed write of either LoadBehavior throws base::Win32Exception. In the machine case the key
// opens and only the write fails, and this must not lead to an elevated re-run.
TEST_F(LauncherTest, RegistrationWriteFailureRaises) {
  winsim::registry().failSetValue(kUserAddin, L"LoadBehavior", ERROR_ACCESS_DENIED);
  EXPECT_THROW(launcher::fixAddinRegistration(), base::Win32Exception);
  winsim::resetWorld();
  winsim::registry().setValue(kMachineAddin, L"LoadBehavior", winsim::dwordValue(2));
  winsim::registry().failSetValue(kMachineAddin, L"LoadBehavior", ERROR_ACCESS_DENIED);
  EXPECT_THROW(launcher::fixAddinRegistration(), base::Win32Exception);
  EXPECT_EQ(winsim::recorder().count("ShellExecuteExW"), 0u);
}

}  // namespace
