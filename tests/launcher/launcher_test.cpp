// Whole runs of the launcher against the simulated machine: command lines, the single-instance
// gate, the message language, the fast and slow paths, messages and exit codes.
#include <algorithm>
#include <optional>

#include "launcher/com_error.h"
#include "tests/launcher/launcher_world.h"
#include "tests/support/throws.h"

namespace {

using namespace launcher_world;

// The name Launch is expected to pass to CreateMutexW.
const std::wstring kMutex = L"Tallyhand_LauncherMutex";

// Reads LANGUAGE from the product key as stored; nullopt when the value is absent.
std::optional<winsim::RegValue> language() {
  return winsim::registry().value(kProduct, L"LANGUAGE");
}

// Nothing is installed: Launch ends with -3 and message 101, CheckOnly with -3 alone.
struct CommandLineCase {
  // Passed whole as the launcher's command line; in the cases below the first token picks the mode
  // and the second the language.
  const wchar_t* line;
  int exitCode;
  bool launch;                          // ran Launch (the mutex was asked for)
  std::optional<std::uint32_t> stored;  // "LANGUAGE" afterwards
  bool chinese;                         // language of the message, if one is shown
};

class CommandLines : public LauncherTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLines, ChooseModeAndLanguage) {
  const CommandLineCase& c = GetParam();
  EXPECT_EQ(run(c.line), c.exitCode);
  // Only Launch asks for the mutex, so one CreateMutexW call tells Launch apart from CheckOnly and
  // the other modes.
  EXPECT_EQ(winsim::recorder().count("CreateMutexW"), c.launch ? 1u : 0u);
  if (c.stored)
    EXPECT_EQ(language(), winsim::dwordValue(*c.stored));
  else
    EXPECT_EQ(language(), std::nullopt);
  // Nothing is installed, so Launch shows exactly message 101 with this caption and style, while
  // every other mode shows nothing.
  const auto shown = boxes();
  if (c.launch) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, message(101, c.chinese));
    EXPECT_EQ(shown[0].caption, L"Tallyhand");
    EXPECT_EQ(shown[0].style, 0x30);
  } else {
    EXPECT_TRUE(shown.empty());
  }
  // COM initialisation is balanced whichever mode ran.
  EXPECT_EQ(winsim::com().initialised(), 0) << "CoInitialize is balanced";
}

// Worked cases: "+2 -7" stores -7 as the DWORD 0xFFFFFFF9 and "2 -2147483648" stores 0x80000000,
// but "2 2147483648" is out of int range and stores nothing. A first token that is no number
// ("abc", "2x2", "- 2") or too large still runs Launch and stores nothing. "1x 2" runs CheckOnly
// yet stores nothing. Modes 2147483647, 7, 0, -1 and 4 end with -1 and no mutex. Only language 2
// gives the Chinese message.
INSTANTIATE_TEST_SUITE_P(
    Launcher, CommandLines,
    ::testing::Values(CommandLineCase{L"", -3, true, std::nullopt, false},
                      CommandLineCase{L"2 2", -3, true, 2u, true},
                      CommandLineCase{L" \t2\t 2 ", -3, true, 2u, true},
                      CommandLineCase{L"2 5", -3, true, 5u, false},
                      CommandLineCase{L"2 1", -3, true, 1u, false},
                      CommandLineCase{L"+2 -7", -3, true, 0xFFFFFFF9u, false},
                      CommandLineCase{L"1", -3, false, std::nullopt, false},
                      CommandLineCase{L"1 2", -3, false, 2u, false},
                      CommandLineCase{L"1x 2", -3, false, std::nullopt, false},
                      CommandLineCase{L"abc", -3, true, std::nullopt, false},
                      CommandLineCase{L"abc 2", -3, true, std::nullopt, false},
                      CommandLineCase{L"2x2", -3, true, std::nullopt, false},
                      CommandLineCase{L"99999999999 2", -3, true, std::nullopt, false},
                      CommandLineCase{L"2 99999999999", -3, true, std::nullopt, false},
                      CommandLineCase{L"2 -2147483648", -3, true, 0x80000000u, false},
                      CommandLineCase{L"2 2147483648", -3, true, std::nullopt, false},
                      CommandLineCase{L"- 2", -3, true, std::nullopt, false},
                      CommandLineCase{L"2147483647 2", -1, false, std::nullopt, false},
                      CommandLineCase{L"7", -1, false, std::nullopt, false},
                      CommandLineCase{L"0", -1, false, std::nullopt, false},
                      CommandLineCase{L"-1", -1, false, std::nullopt, false},
                      CommandLineCase{L"4 2", -1, false, std::nullopt, false}));

// An unknown mode initialises and uninitialises COM and makes no other call, registry calls
// included.
TEST_F(LauncherTest, OtherModesDoNothingButInitialiseCom) {
  EXPECT_EQ(run(L"7"), -1);
  EXPECT_EQ(winsim::recorder().functions(),
            (std::vector<std::string>{"CoInitialize", "CoUninitialize"}));
  EXPECT_TRUE(winsim::recorder().of(winsim::registry()).empty());
}

// Each Launch given a language stores it, and a later run with an empty line uses what is stored:
// 2 gives Chinese for the first two boxes, 5 gives English for the last two.
TEST_F(LauncherTest, StoredLanguageServesLaterRuns) {
  EXPECT_EQ(run(L"2 2"), -3);
  EXPECT_EQ(run(L""), -3);
  EXPECT_EQ(run(L"2 5"), -3);
  EXPECT_EQ(run(L""), -3);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, message(101, true));
  EXPECT_EQ(shown[1].text, message(101, true));
  EXPECT_EQ(shown[2].text, message(101, false));
  EXPECT_EQ(shown[3].text, message(101, false));
}

TEST_F(LauncherTest, LanguageOfAnotherTypeOrSizeCountsAsNone) {
  // A string "2", a two-byte DWORD and a four-byte binary value all count as no language, so every
  // run shows English.
  for (const auto& stored : {winsim::stringValue(L"2"), winsim::RegValue{REG_DWORD, {2, 0}},
                             winsim::RegValue{REG_BINARY, {2, 0, 0, 0}}}) {
    // A new recording for each stored value, so boxes() holds only this run's box.
    winsim::recorder().newRun();
    winsim::registry().setValue(kProduct, L"LANGUAGE", stored);
    EXPECT_EQ(run(L""), -3);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, message(101, false));
  }
}

TEST_F(LauncherTest, CoInitializeFailureEndsTheRunAtOnce) {
  winsim::recorder().inject("CoInitialize", RPC_E_CHANGED_MODE);
  // A failed CoInitialize ends the run with -1 at once: no further call and no registry access.
  EXPECT_EQ(run(L"2 2"), -1);
  EXPECT_EQ(winsim::recorder().functions(), std::vector<std::string>{"CoInitialize"});
  EXPECT_TRUE(winsim::recorder().of(winsim::registry()).empty());
}

TEST_F(LauncherTest, MutexIsWaitedForAndGivenBackBeforeAnyWork) {
  installExcel();
  EXPECT_EQ(run(L""), 0);
  const auto functions = winsim::recorder().functions();
  ASSERT_GE(functions.size(), 4u);
  // Wait and release come right after creation and before any other call, so the gate only checks
  // that no other run holds the mutex; it is not held during the work.
  EXPECT_EQ(std::vector<std::string>(functions.begin(), functions.begin() + 4),
            (std::vector<std::string>{"CoInitialize", "CreateMutexW", "WaitForSingleObject",
                                      "ReleaseMutex"}));
  const auto create = winsim::recorder().of("CreateMutexW")[0];
  EXPECT_EQ(create.texts[0], kMutex);
  // No security attributes and no initial ownership.
  EXPECT_EQ(create.numbers, (std::vector<std::int64_t>{0, FALSE}));
  // The wait is bounded at 30000 milliseconds.
  EXPECT_EQ(winsim::recorder().of("WaitForSingleObject")[0].numbers[0], 30000);
}

TEST_F(LauncherTest, MutexNotObtainedMeansBusyWithMessageInTheNeutralLookup) {
  // An abandoned mutex counts as busy, just as one held elsewhere.
  for (const bool abandoned : {false, true}) {
    SCOPED_TRACE(abandoned ? "abandoned" : "held elsewhere");
    winsim::resetWorld();
    SetUp();
    installExcel();
    winsim::registry().setValue(kProduct, L"LANGUAGE", winsim::dwordValue(1));
    // LANGUAGE 1 is stored but never read, because a busy run makes no registry call; with the
    // desktop at 2052 the neutral lookup finds the Chinese text.
    winsim::resources().setUserLanguage(2052);
    if (abandoned)
      winsim::mutexes().abandon(kMutex);
    else
      winsim::mutexes().holdElsewhere(kMutex);

    EXPECT_EQ(run(L""), 1);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, message(104, true)) << "the language was not settled yet";
    EXPECT_EQ(shown[0].style, 0x10);
    // Every resource search of a busy run asks for language 0.
    for (const auto& find : winsim::recorder().of("FindResourceExW")) EXPECT_EQ(find.numbers[3], 0);
    EXPECT_TRUE(winsim::recorder().of(winsim::registry()).empty());
    EXPECT_EQ(winsim::com().instancesCreated(), 0u);
    EXPECT_EQ(winsim::recorder().count("CreateProcessW"), 0u);
  }
}

// A failed CreateMutexW also ends busy, with 1 and message 104.
TEST_F(LauncherTest, FailedMutexCreationIsBusy) {
  winsim::recorder().inject("CreateMutexW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(run(L""), 1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, message(104));
}

TEST_F(LauncherTest, ValidCacheStartsTheHostWithoutAutomation) {
  installExcel();
  cache(kFolder);
  EXPECT_EQ(run(L""), 0);
  EXPECT_TRUE(boxes().empty());
  // A valid cache skips automation entirely: no ProgID lookup and no instance.
  EXPECT_EQ(winsim::recorder().count("CLSIDFromProgID"), 0u);
  EXPECT_EQ(winsim::com().instancesCreated(), 0u);
  EXPECT_EQ(registryCalls("RegSetValueExW", kUserAddin, L"LoadBehavior"), 1u)
      << "the registration is repaired once";
  // The cached path is not written back.
  EXPECT_EQ(registryCalls("RegSetValueExW", kProduct, L"EXCEL_PATH"), 0u);
  EXPECT_EQ(winsim::registry().value(kProduct, L"ACTIVATE_ON_STARTUP"), winsim::dwordValue(1));
  const auto& all = winsim::recorder().all();
  const auto marked = std::find_if(all.begin(), all.end(), [](const winsim::ApiCall& call) {
    return call.function == "RegSetValueExW" && call.texts[1] == L"ACTIVATE_ON_STARTUP";
  });
  const auto started = std::find_if(all.begin(), all.end(), [](const winsim::ApiCall& call) {
    return call.function == "CreateProcessW";
  });
  // Both searches run over the same recording; the marking write must come before the start.
  EXPECT_LT(marked, started) << "the start is marked before it is tried";

  const auto starts = winsim::recorder().of("CreateProcessW");
  ASSERT_EQ(starts.size(), 1u);
  // The program is the cached folder joined with excel.exe.
  EXPECT_EQ(starts[0].texts[0], kFolder + L"\\excel.exe");
  EXPECT_EQ(starts[0].texts[1], std::nullopt) << "no command line";
  // No attributes, no inheritance, flags 0, our environment and directory, flags of startup 0.
  EXPECT_EQ(starts[0].numbers,
            (std::vector<std::int64_t>{0, 0, FALSE, 0, 0, 0, sizeof(STARTUPINFOW), 0}));
}

TEST_F(LauncherTest, StaleCacheLeadsToFreshDetectionSecondRepairAndNewStart) {
  const std::wstring moved = L"D:\\Office14";
  installExcel(L"14.0", moved);
  cache(kFolder);  // excel.exe is no longer there
  // The first start, from the cached folder, finds no excel.exe; detection then asks the host,
  // rewrites EXCEL_PATH to the moved folder, writes the registration a second time and starts
  // again from there.
  EXPECT_EQ(run(L""), 0);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(winsim::com().instancesCreated(), 1u);
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PATH"), winsim::stringValue(moved));
  EXPECT_EQ(registryCalls("RegSetValueExW", kUserAddin, L"LoadBehavior"), 2u);
  const auto starts = winsim::recorder().of("CreateProcessW");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].texts[0], kFolder + L"\\excel.exe");
  EXPECT_EQ(starts[1].texts[0], moved + L"\\excel.exe");
}

TEST_F(LauncherTest, CachedProductWithoutVbaLeadsToFreshDetection) {
  installExcel();
  // The cached product code differs from the installed one, so the cache is not used: one instance
  // is created and EXCEL_PRODUCT_CODE is rewritten.
  cache(kFolder, L"{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(run(L""), 0);
  EXPECT_EQ(winsim::com().instancesCreated(), 1u);
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PRODUCT_CODE"),
            winsim::stringValue(kProductCode));
  EXPECT_EQ(winsim::recorder().count("CreateProcessW"), 1u);
}

// Outcomes of Launch on the slow path, with their messages and exit codes.
struct OutcomeCase {
  // Becomes the suffix of the test's name.
  const char* name;
  void (*arrange)();
  int exitCode;
  UINT message;  // 0: none
  std::int64_t style;
};

class LaunchOutcomes : public LauncherTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LaunchOutcomes, ShowTheirMessage) {
  const OutcomeCase& c = GetParam();
  c.arrange();
  // Every case runs Launch with language 1 on the command line.
  EXPECT_EQ(run(L"2 1"), c.exitCode);
  const auto shown = boxes();
  if (c.message == 0) {
    EXPECT_TRUE(shown.empty());
  } else {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, message(c.message));
    EXPECT_EQ(shown[0].caption, L"Tallyhand");
    EXPECT_EQ(shown[0].style, c.style);
  }
}

// Expected outcomes: a start ends 0 silently; no host or no instance gives -3 and 101; an
// unsupported version gives -2 and 102; advertised VBA gives 2 and 103; each failure once
// detection has begun, failed writes included, gives -1 and 104 with the other style.
INSTANTIATE_TEST_SUITE_P(
    Launcher, LaunchOutcomes,
    ::testing::Values(
        OutcomeCase{"Started", [] { installExcel(); }, 0, 0, 0},
        OutcomeCase{"NoHost", [] {}, -3, 101, 0x30},
        OutcomeCase{"NoInstance",
                    [] {
                      installExcel();
                      winsim::recorder().inject("CoCreateInstance", E_FAIL);
                    },
                    -3, 101, 0x30},
        OutcomeCase{"Unsupported", [] { installExcel(L"16.0"); }, -2, 102, 0x30},
        OutcomeCase{"VbaAdvertised",
                    [] { installExcel(L"14.0", kFolder, INSTALLSTATE_ADVERTISED); }, 2, 103, 0x30},
        OutcomeCase{"NoExecutable",
                    [] {
                      installExcel();
                      winsim::files().reset();
                    },
                    -1, 104, 0x10},
        OutcomeCase{"PropertyReadFails",
                    [] {
                      installExcel();
                      winsim::com().failProperty(0x123, E_FAIL, L"The server is busy");
                    },
                    -1, 104, 0x10},
        OutcomeCase{"NoObjectFromASuccess",
                    [] {
                      installExcel();
                      winsim::com().createsNoObject();
                    },
                    -1, 104, 0x10},
        OutcomeCase{"CacheWriteFails",
                    [] {
                      installExcel();
                      winsim::registry().failSetValue(kProduct, L"EXCEL_PRODUCT_CODE",
                                                      ERROR_ACCESS_DENIED);
                    },
                    -1, 104, 0x10},
        OutcomeCase{"LanguageWriteFails",
                    [] {
                      installExcel();
                      winsim::registry().failSetValue(kProduct, L"LANGUAGE", ERROR_ACCESS_DENIED);
                    },
                    -1, 104, 0x10},
        OutcomeCase{"RegistrationWriteFails",
                    [] {
                      installExcel();
                      winsim::registry().failSetValue(kUserAddin, L"LoadBehavior",
                                                      ERROR_ACCESS_DENIED);
                    },
                    -1, 104, 0x10},
        OutcomeCase{"ProductKeyNotWritable",
                    [] {
                      installExcel();
                      // Unlike a failed write, a product key that cannot be opened does not stop
                      // the run: it still ends 0 with no message.
                      winsim::registry().failOpen(kProduct, ERROR_ACCESS_DENIED, true);
                    },
                    0, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LauncherTest, FailureAfterTheCacheWriteKeepsWhatWasWritten) {
  installExcel();
  // Only the product-code write fails; the path written before it stays.
  winsim::registry().failSetValue(kProduct, L"EXCEL_PRODUCT_CODE", ERROR_ACCESS_DENIED);
  EXPECT_EQ(run(L""), -1);
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PATH"), winsim::stringValue(kFolder));
  // COM is still uninitialised although the run ended through a failure.
  EXPECT_EQ(winsim::com().initialised(), 0);
}

TEST_F(LauncherTest, CheckOnlyNeverRepairsStartsOrTells) {
  struct Case {
    const char* name;
    void (*arrange)();
    int exitCode;
  };
  // CheckOnly still detects and can fail, but it never shows a box, starts a process, asks for the
  // mutex, creates the add-in registration or marks the start.
  const Case cases[] = {
      {"usable", [] { installExcel(); }, 0},
      {"cached and usable",
       [] {
         installExcel();
         // A cached folder with no host in it still gives 0.
         cache(L"C:\\Nowhere");
       },
       0},
      {"no host", [] {}, -3},
      {"unsupported", [] { installExcel(L"13.0"); }, -2},
      {"no VBA", [] { installExcel(L"14.0", kFolder, INSTALLSTATE_ABSENT); }, 2},
      {"property read fails",
       [] {
         installExcel();
         // Reading property 0x706 fails with member-not-found, which ends with -1.
         winsim::com().failProperty(0x706, DISP_E_MEMBERNOTFOUND);
       },
       -1},
      {"cache write fails",
       [] {
         installExcel();
         winsim::registry().failSetValue(kProduct, L"EXCEL_PATH", ERROR_ACCESS_DENIED);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    SetUp();
    c.arrange();
    EXPECT_EQ(run(L"1"), c.exitCode);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(winsim::recorder().count("CreateProcessW"), 0u);
    EXPECT_EQ(winsim::recorder().count("CreateMutexW"), 0u);
    EXPECT_FALSE(winsim::registry().keyExists(kUserAddin));
    EXPECT_EQ(winsim::registry().value(kProduct, L"ACTIVATE_ON_STARTUP"), std::nullopt);
    // At most the one automation instance that detection creates.
    EXPECT_LE(winsim::com().instancesCreated(), 1u);
  }
}

TEST_F(LauncherTest, CheckOnlyRewritesTheCacheAfterAsking) {
  installExcel();
  // After asking the host, CheckOnly writes the detected path and product code to the cache.
  EXPECT_EQ(run(L"1"), 0);
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PATH"), winsim::stringValue(kFolder));
  EXPECT_EQ(winsim::registry().value(kProduct, L"EXCEL_PRODUCT_CODE"),
            winsim::stringValue(kProductCode));
}

TEST_F(LauncherTest, ExceptionOutsideLaunchEndsWithoutMessageOrUninitialise) {
  installExcel();
  winsim::registry().failSetValue(kProduct, L"EXCEL_PATH", ERROR_ACCESS_DENIED);
  // CheckOnly with EXCEL_PATH unwritable ends with -1.
  EXPECT_EQ(run(L"1"), -1);
  // The test expects no CoUninitialize call on this path.
  EXPECT_EQ(winsim::recorder().count("CoUninitialize"), 0u);
}

TEST_F(LauncherTest, MachineLoadBehaviorModeWritesOnlyThatValue) {
  // Mode 3 writes LoadBehavior 3 under the machine add-in key; the second token does not prevent
  // it.
  EXPECT_EQ(run(L"3 2"), 0);
  EXPECT_EQ(winsim::registry().value(kMachineAddin, L"LoadBehavior"), winsim::dwordValue(3));
  // Every registry call this mode makes names the machine add-in key.
  for (const auto& call : winsim::recorder().of(winsim::registry()))
    EXPECT_EQ(call.texts[0], kMachineAddin);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(winsim::recorder().count("CreateMutexW"), 0u);

  winsim::resetWorld();
  // Opening the machine key is denied: -1, and nothing is written.
  winsim::registry().failOpen(kMachineAddin, ERROR_ACCESS_DENIED, true);
  EXPECT_EQ(run(L"3"), -1);
  EXPECT_EQ(winsim::registry().value(kMachineAddin, L"LoadBehavior"), std::nullopt);

  winsim::resetWorld();
  // The key opens, but the write itself fails.
  winsim::registry().failSetValue(kMachineAddin, L"LoadBehavior", ERROR_ACCESS_DENIED);
  EXPECT_EQ(run(L"3"), -1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(winsim::recorder().count("CoUninitialize"), 0u) << "ended through the outer handler";
}

TEST_F(LauncherTest, StringsComeFromTheirBlocksInTheSettledLanguage) {
  installExcel(L"9.0");
  // Version 9.0 is unsupported, so exactly one message is loaded, caption and text, in the stored
  // language 2, looked up as 2052.
  EXPECT_EQ(run(L"2 2"), -2);
  const auto finds = winsim::recorder().of("FindResourceExW");
  // String id n lies in block n / 16 + 1: 1001 / 16 is 62, giving block 63, and 102 / 16 is 6,
  // giving block 7; the caption is looked up first.
  ASSERT_EQ(finds.size(), 2u);
  // Caption 1001 from block 63, text 102 from block 7, both as RT_STRING in Chinese.
  EXPECT_EQ(finds[0].numbers, (std::vector<std::int64_t>{1, 6, 63, 2052}));
  EXPECT_EQ(finds[1].numbers, (std::vector<std::int64_t>{1, 6, 7, 2052}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, message(102, true));
}

TEST_F(LauncherTest, StringsThatCannotBeLoadedAreShownEmpty) {
  struct Case {
    const char* name;
    void (*arrange)();
  };
  // Each case leaves the caption and message 101 unloadable; the box is still shown, both strings
  // empty, and the exit code stays -3.
  const Case cases[] = {
      {"no table", [] { winsim::resources().reset(); }},
      {"find fails",
       [] { winsim::recorder().inject("FindResourceExW", ERROR_RESOURCE_NOT_FOUND); }},
      {"load fails", [] { winsim::recorder().inject("LoadResource", ERROR_NOT_ENOUGH_MEMORY); }},
      {"lock fails", [] { winsim::recorder().inject("LockResource", ERROR_NOT_ENOUGH_MEMORY); }},
      {"blocks too short",
       [] {
         winsim::resources().reset();
         // Block 7 holds only string 96 and block 63 only string 992, the first of each, so both
         // blocks end before 101 and 1001.
         winsim::resources().addStringTable(kModule, 1033, {{96, L"x"}});
         winsim::resources().addStringTable(kModule, 1033, {{992, L"y"}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    SetUp();
    c.arrange();
    EXPECT_EQ(run(L""), -3);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, L"");
    EXPECT_EQ(boxes()[0].caption, L"");
  }
}

// On a Chinese desktop the neutral lookup finds Chinese: only a settled language decides.
TEST_F(LauncherTest, OnAChineseDesktopTheSettledLanguageDecides) {
  struct Case {
    const char* name;
    const wchar_t* line;
    void (*arrange)();
    int exitCode;
    UINT message;
    bool chinese;
    WORD lookup;  // the language asked of FindResourceExW
  };
  // Expected lookups: 1033 for an empty line or language 5; 2052 for language 2 even when it
  // cannot be stored; 0 when the write fails before the language is settled, which on this desktop
  // finds Chinese.
  const Case cases[] = {
      {"empty command line", L"", [] {}, -3, 101, false, 1033},
      {"language 5", L"2 5", [] {}, -3, 101, false, 1033},
      {"Chinese, the product key not writable", L"2 2",
       [] { winsim::registry().failOpen(kProduct, ERROR_ACCESS_DENIED, true); }, -3, 101, true,
       2052},
      // The failed write raises before the language is settled.
      {"English, the language not writable", L"2 1",
       [] {
         installExcel();
         winsim::registry().failSetValue(kProduct, L"LANGUAGE", ERROR_ACCESS_DENIED);
       },
       -1, 104, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    SetUp();
    // The desktop language is Chinese for every case.
    winsim::resources().setUserLanguage(2052);
    c.arrange();
    EXPECT_EQ(run(c.line), c.exitCode);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, message(c.message, c.chinese));
    EXPECT_EQ(shown[0].caption, message(1001, c.chinese));
    for (const auto& find : winsim::recorder().of("FindResourceExW"))
      EXPECT_EQ(find.numbers[3], c.lookup);
  }
  EXPECT_EQ(language(), std::nullopt) << "neither 2 nor 1 was stored";
}

TEST_F(LauncherTest, EveryTextIsTheTableAsWritten) {
  for (const bool chinese : {false, true}) {
    // Five texts per language, each compared with what stringFromTable gives for 1033 or 2052.
    const auto texts = messageTexts(chinese);
    ASSERT_EQ(texts.size(), 5u);
    for (const auto& [id, text] : texts)
      EXPECT_EQ(launcher::stringFromTable(kModule, chinese ? 2052 : 1033, id), text) << id;
  }
}

// String blocks as a resource compiler might leave them: ending before the string asked for, or
// with a length that runs past their end.
TEST_F(LauncherTest, StringBlockThatEndsEarlyGivesAnEmptyString) {
  // Units of a block: each string as its length and its units.
  const auto block = [](std::initializer_list<std::vector<std::uint16_t>> strings) {
    // Each unit goes in as two bytes, low byte first.
    std::vector<std::uint8_t> bytes;
    for (const auto& units : strings)
      for (const std::uint16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
    return bytes;
  };
  // A string is its length in units followed by that many units, so none is the empty string.
  const std::vector<std::uint16_t> none = {0};
  const std::vector<std::uint16_t> ab = {2, 'a', 'b'};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const wchar_t* expected;  // string 101, the sixth of block 7
  };
  // Built whole first so that dropping one byte leaves the final 'b' as half a unit.
  std::vector<std::uint8_t> odd = block({none, none, none, none, none, ab});
  odd.pop_back();  // half of the last unit
  // In "ends while skipping" the third string claims 9 units but has one, so the walk to the sixth
  // string runs off the end; in "its length runs past the end" the sixth string claims 3 units
  // with only 2 behind it.
  const Case cases[] = {
      {"whole", block({none, none, none, none, none, ab}), L"ab"},
      {"ends before it", block({none, none, none, none, none}), L""},
      {"ends while skipping", block({none, none, {9, 'x'}}), L""},
      {"its length runs past the end", block({none, none, none, none, none, {3, 'a', 'b'}}), L""},
      {"ends in half a unit", odd, L""},
      {"empty", {}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::resources().reset();
    // Added as type 6, name 7, language 1033: the block that holds string 101.
    winsim::resources().addResource(kModule, 6, 7, 1033, c.data);
    EXPECT_EQ(launcher::stringFromTable(kModule, 1033, 101), c.expected);
  }
}

// ---- detectExcel and startExcel ----------------------------------------------------------------

// What the launcher's entry does before any of these run.
struct Apartment {
  // Construction and destruction pair CoInitialize with CoUninitialize around tests that call
  // detectExcel directly; copying is deleted so no single apartment is uninitialised twice.
  Apartment() { CoInitialize(nullptr); }
  ~Apartment() { CoUninitialize(); }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
};

struct VersionCase {
  const wchar_t* text;
  launcher::LaunchResult expected;
};

class Versions : public LauncherTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Versions, AreParsedToTheirMajorNumber) {
  const Apartment apartment;
  installExcel(GetParam().text);
  // Starts with placeholder values so the test can see whether detection replaced them.
  launcher::ExcelInstall excel{L"old", L"old"};
  EXPECT_EQ(excel.detectExcel(), GetParam().expected);
  if (GetParam().expected == launcher::LaunchResult::Ok) {
    EXPECT_EQ(excel.path, kFolder);
    EXPECT_EQ(excel.productCode, kProductCode);
    // An accepted version leads to two more property reads, a rejected one stops after the first;
    // either way the instance is released exactly once.
    EXPECT_EQ(winsim::recorder().count("IDispatch::Invoke"), 3u);
  } else {
    EXPECT_EQ(excel.path, L"old");
    EXPECT_EQ(excel.productCode, L"old");
    EXPECT_EQ(winsim::recorder().count("IDispatch::Invoke"), 1u);
  }
  EXPECT_EQ(winsim::recorder().count("IUnknown::Release"), 1u);
}

using R = launcher::LaunchResult;
// Accepted majors are 11, 12, 14 and 15; 9, 10, 13 and 16 are rejected. "011.0" reads as 11 and
// "14.0a" as 14, both accepted, while "a14.0", "1 4.0", the empty text and a 23-digit major are
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Launcher, Versions,
    ::testing::Values(VersionCase{L"11.0", R::Ok}, VersionCase{L"12.0", R::Ok},
                      VersionCase{L"14.0", R::Ok}, VersionCase{L"15.0", R::Ok},
                      VersionCase{L"13.0", R::UnsupportedExcel},
                      VersionCase{L"16.0", R::UnsupportedExcel},
                      VersionCase{L"9.0", R::UnsupportedExcel},
                      VersionCase{L"10.0", R::UnsupportedExcel}, VersionCase{L"12", R::Ok},
                      VersionCase{L"011.0", R::Ok}, VersionCase{L"a14.0", R::UnsupportedExcel},
                      VersionCase{L"1 4.0", R::UnsupportedExcel}, VersionCase{L"14.0a", R::Ok},
                      VersionCase{L"", R::UnsupportedExcel},
                      VersionCase{L"99999999999999999999999.0", R::UnsupportedExcel}));

TEST_F(LauncherTest, VersionWithANullUnitIsReadToItsLength) {
  const Apartment apartment;
  // The null unit lies inside the five units and does not end the text; the result is unsupported,
  // unlike plain "14.0".
  installExcel(std::wstring(L"14\0.0", 5));
  launcher::ExcelInstall excel;
  EXPECT_EQ(excel.detectExcel(), R::UnsupportedExcel);
}

TEST_F(LauncherTest, DetectionAsksTheHostInALocalServerByDispatchIdentifier) {
  const Apartment apartment;
  installExcel();
  // Property 0x123 gives the path with junk after a null unit, and 0x706 gives an empty product
  // code.
  winsim::com().setProperty(0x123, std::wstring(L"C:\\Office14\0junk", 16));
  winsim::com().setProperty(0x706, L"");
  launcher::ExcelInstall excel{L"old", L"old"};
  EXPECT_EQ(excel.detectExcel(), R::Ok);
  EXPECT_EQ(excel.path, L"C:\\Office14") << "up to the first null unit";
  // An empty product code is still accepted, with Ok.
  EXPECT_EQ(excel.productCode, L"");

  EXPECT_EQ(winsim::recorder().of("CLSIDFromProgID")[0].texts[0], L"Excel.Application");
  const auto create = winsim::recorder().of("CoCreateInstance")[0];
  EXPECT_EQ(create.texts[0], winsim::guidText(kExcelClass));
  EXPECT_EQ(create.texts[1], L"{000208D5-0000-0000-C000-000000000046}");
  // The instance is asked of a local server, with no aggregating outer object.
  EXPECT_EQ(create.numbers, (std::vector<std::int64_t>{0, CLSCTX_LOCAL_SERVER}));
  const auto reads = winsim::recorder().of("IDispatch::Invoke");
  ASSERT_EQ(reads.size(), 3u);
  // Reads come in this order: 392, then 291 (0x123, the path), then 1798 (0x706, the product
  // code).
  const std::int64_t ids[] = {392, 291, 1798};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(reads[i].numbers, (std::vector<std::int64_t>{ids[i], 1, 0, 2, 0, 0, 1, 1}));
}

TEST_F(LauncherTest, MissingHostLeavesTheRecordUnchanged) {
  const Apartment apartment;
  launcher::ExcelInstall excel{L"old", L"old"};
  // With nothing installed detection reports ExcelMissing and keeps the old record.
  EXPECT_EQ(excel.detectExcel(), R::ExcelMissing);
  installExcel();
  // CoCreateInstance failing with class-not-registered is also treated as a missing host.
  winsim::recorder().inject("CoCreateInstance", REGDB_E_CLASSNOTREG);
  EXPECT_EQ(excel.detectExcel(), R::ExcelMissing);
  EXPECT_EQ(excel.path, L"old");
}

TEST_F(LauncherTest, FailedPropertyReadRaisesItsResultAndReleasesTheInstance) {
  struct Case {
    HRESULT result;
    const wchar_t* description;
  };
  // One failure with a description and one without.
  for (const Case& c : {Case{E_FAIL, L"The server is busy"}, Case{DISP_E_MEMBERNOTFOUND, L""}}) {
    winsim::resetWorld();
    installExcel();
    winsim::com().failProperty(0x706, c.result, c.description);
    // Declared after the world is set up, so each iteration initialises and uninitialises COM
    // once.
    const Apartment apartment;
    launcher::ExcelInstall excel{L"old", L"old"};
    // The ComException carries the failing HRESULT and, when one was given, the description as its
    // message.
    if (const auto e = support::caught<launcher::ComException>([&] { excel.detectExcel(); })) {
      EXPECT_EQ(e->result(), c.result);
      if (*c.description != 0) {
        EXPECT_EQ(e->message(), c.description);
      }
    }
    EXPECT_EQ(excel.path, L"old");
    // The instance and every string are released even though the read raised.
    EXPECT_EQ(winsim::com().liveObjects(), 0u);
    EXPECT_EQ(winsim::com().liveStrings(), 0u);
  }
}

TEST_F(LauncherTest, ExecutableNameHasExactlyOneBackslash) {
  // The current directory decides where a bare excel.exe is found.
  winsim::processes().setCurrentDirectory(L"C:\\Here");
  winsim::files().putFile(L"C:\\Office14\\excel.exe", {});
  winsim::files().putFile(L"C:\\Here\\excel.exe", {});
  struct Case {
    const wchar_t* path;
    const wchar_t* program;
  };
  // A path with or without a trailing backslash gets exactly one before excel.exe; an empty path
  // gives the bare name.
  for (const Case& c :
       {Case{L"C:\\Office14", L"C:\\Office14\\excel.exe"},
        Case{L"C:\\Office14\\", L"C:\\Office14\\excel.exe"}, Case{L"", L"excel.exe"}}) {
    winsim::recorder().newRun();
    EXPECT_TRUE((launcher::ExcelInstall{c.path, L""}.startExcel())) << c.path;
    EXPECT_EQ(winsim::recorder().of("CreateProcessW")[0].texts[0], c.program);
  }
  winsim::processes().setCurrentDirectory(L"C:\\Elsewhere");
  // From a directory without excel.exe the bare name is not found and the start fails.
  EXPECT_FALSE((launcher::ExcelInstall{L"", L""}.startExcel()));
}

TEST_F(LauncherTest, StartIsMarkedEvenWhenItFails) {
  // There is no excel.exe under C:\Nowhere, so the start fails, yet ACTIVATE_ON_STARTUP is already
  // 1.
  EXPECT_FALSE((launcher::ExcelInstall{L"C:\\Nowhere", L""}.startExcel()));
  EXPECT_EQ(winsim::registry().value(kProduct, L"ACTIVATE_ON_STARTUP"), winsim::dwordValue(1));

  winsim::resetWorld();
  winsim::files().putFile(L"C:\\Office14\\excel.exe", {});
  // When the product key cannot be opened the mark is skipped and the start still succeeds.
  winsim::registry().failOpen(kProduct, ERROR_ACCESS_DENIED);
  EXPECT_TRUE((launcher::ExcelInstall{L"C:\\Office14", L""}.startExcel()));
  EXPECT_EQ(winsim::registry().value(kProduct, L"ACTIVATE_ON_STARTUP"), std::nullopt);

  winsim::resetWorld();
  winsim::registry().failSetValue(kProduct, L"ACTIVATE_ON_STARTUP", ERROR_ACCESS_DENIED);
  // A failed write of the mark raises Win32Exception before any CreateProcessW call.
  EXPECT_THROW((launcher::ExcelInstall{L"C:\\Office14", L""}.startExcel()), base::Win32Exception);
  EXPECT_EQ(winsim::recorder().count("CreateProcessW"), 0u);
}

}  // namespace
