// Whole launcher runs with one simulated call failing, for every call a run makes: each run ends
// with one of its exit codes, shows at most one message and gives everything back, and the next
// run without failures, from the registry the failed one left, ends as it would on a fresh machine.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/launcher/launcher_world.h"

namespace {

using namespace launcher_world;

// The name the launcher is expected to create its single-instance mutex under; the busy scenario
// holds it in another process.
const std::wstring kMutex = L"Tallyhand_LauncherMutex";

// A named setup that runs after each world reset, so the fresh run, every failing run and every
// run after one all start from the same machine.
struct Scenario {
  const char* name;
  void (*arrange)();
};

const Scenario kScenarios[] = {
    {"fast path",
     [] {
       installExcel();
       cache(kFolder);
     }},
    {"fresh detection", [] { installExcel(); }},
    {"repair with disabled items",
     [] {
       installExcel();
       cache(kFolder);
       // Each disabled-items key gets three records for the same item: two whose names differ only
       // in case, and one with another name, so the repair meets both kinds.
       const std::wstring item = L"c:\\program files\\tallyhand\\connect.dll";
       for (const std::wstring& key : {kDisabled11, kDisabled12, kDisabled14}) {
         winsim::registry().setValue(key, L"ours", record(item, L"Tallyhand add-in"));
         winsim::registry().setValue(key, L"other", record(item, L"Other add-in"));
         winsim::registry().setValue(key, L"ours too", record(item, L"TALLYHAND ADD-IN"));
       }
     }},
    {"elevated re-run",
     [] {
       installExcel();
       cache(kFolder);
       // The machine registration gets a value first, and only then is opening that key made to
       // fail with access denied.
       winsim::registry().setValue(kMachineAddin, L"LoadBehavior", winsim::dwordValue(2));
       winsim::registry().failOpen(kMachineAddin, ERROR_ACCESS_DENIED, true);
     }},
    {"mutex busy",
     [] {
       installExcel();
       cache(kFolder);
       // The mutex is held by another process, so the run ends busy before any registry work.
       winsim::mutexes().holdElsewhere(kMutex);
     }},
};

// Every value under the keys the launcher reads or writes.
std::map<std::wstring, winsim::RegValue> launcherValues() {
  // Entries are keyed as key, backslash, name, so two outcomes compare equal only when the same
  // values exist under the same keys; keys outside this list are ignored.
  std::map<std::wstring, winsim::RegValue> values;
  for (const std::wstring& key :
       {kProduct, kUserAddin, kMachineAddin, kDisabled11, kDisabled12, kDisabled14})
    for (const std::wstring& name : winsim::registry().valueNames(key))
      values[key + L"\\" + name] = *winsim::registry().value(key, name);
  return values;
}

struct Outcome {
  int exitCode;
  std::vector<std::wstring> messages;
  std::size_t started;  // excel.exe
  std::map<std::wstring, winsim::RegValue> values;

  // The defaulted comparison checks all four fields, the registry values included.
  bool operator==(const Outcome&) const = default;
};

Outcome runOnce() {
  // Calls the launcher directly with an empty command line, then collects what the recording holds
  // for this run.
  Outcome outcome{launcher::runLauncher(kModule, L""), {}, 0, {}};
  for (const Box& box : boxes()) outcome.messages.push_back(box.text);
  // Adds up the recorded result of each CreateProcessW call.
  for (const auto& call : winsim::recorder().of("CreateProcessW")) outcome.started += call.result;
  outcome.values = launcherValues();
  return outcome;
}

// Only counts, so a failed comparison of two outcomes prints one short line.
std::string describe(const Outcome& o) {
  return "exit code " + std::to_string(o.exitCode) + ", " + std::to_string(o.messages.size()) +
         " messages, " + std::to_string(o.started) + " started, " +
         std::to_string(o.values.size()) + " values";
}

class EveryCallFails : public LauncherTest {
 protected:
  // The reset must come first: the fixture's SetUp already ran once for the whole test, so it runs
  // again on the fresh world before the scenario arranges it.
  void arrange(const Scenario& scenario) {
    winsim::resetWorld();
    SetUp();
    scenario.arrange();
  }

  // What LauncherTest's TearDown checks once, after every run.
  static void expectEverythingGivenBack() {
    EXPECT_TRUE(winsim::handles().openKinds().empty()) << "a handle was left open";
    EXPECT_EQ(winsim::registry().openKeys(), 0u);
    EXPECT_EQ(winsim::com().liveObjects(), 0u) << "an automation object was not released";
    EXPECT_EQ(winsim::com().liveStrings(), 0u) << "a string was not freed";
    EXPECT_EQ(winsim::com().initialised(), 0) << "CoInitialize is balanced";
    EXPECT_EQ(winsim::modules().loaded(), 0u) << "a library was not freed";
    EXPECT_FALSE(winsim::mutexes().ownedHere(kMutex));
  }
};

TEST_F(EveryCallFails, LauncherEndsAsDocumentedAndTheNextRunAsOnAFreshMachine) {
  const int documented[] = {0, 1, 2, -1, -2, -3};
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    arrange(scenario);
    const Outcome fresh = runOnce();
    // The fresh run's count of fallible calls sets how many failure positions the loop tries, one
    // full run for each.
    const std::size_t calls = winsim::recorder().fallibleCalls();
    // A fatal failure here ends the whole test, including the scenarios after this one.
    ASSERT_GT(calls, 5u);

    for (std::size_t k = 1; k <= calls; ++k) {
      arrange(scenario);
      // Calls are counted from 1, so k reaches exactly the last fallible call of the fresh run.
      winsim::recorder().failCall(k);
      const int exitCode = run(L"");
      // Traced after the run so that failedCall can name the function that was made to fail.
      SCOPED_TRACE(testing::Message() << "call " << k << " of " << calls << " fails ("
                                      << winsim::recorder().failedCall() << ")");
      EXPECT_NE(std::find(std::begin(documented), std::end(documented), exitCode),
                std::end(documented))
          << exitCode;
      EXPECT_LE(boxes().size(), 1u);
      expectEverythingGivenBack();

      // The registry stays as the failing run left it; only the recording starts anew, so runOnce
      // sees just the next run's boxes and starts.
      winsim::recorder().newRun();
      const Outcome next = runOnce();
      // Equal outcomes mean the failing run left nothing that changes the next run's exit code,
      // messages, starts or stored values.
      EXPECT_EQ(next, fresh) << describe(next) << " against " << describe(fresh);
      expectEverythingGivenBack();
    }
  }
}

}  // namespace
