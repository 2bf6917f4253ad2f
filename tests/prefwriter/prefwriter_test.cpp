// The whole run against the simulated files and registry: golden files in, exact registry calls
// and exit codes out.
#include "prefwriter/prefwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/product.h"
#include "tests/prefwriter/settings_files.h"
#include "winapi/sim/world.h"

namespace {

using namespace settings_files;

// Every run writes under this exact key, the product key beneath HKLM; the tests compare recorded
// call texts against it.
const std::wstring kKey = std::wstring(L"HKLM\\") + base::kProductKey;
const std::wstring kPath = L"C:\\settings\\prefs.bin";

// Turns a golden Value into the simulation's value type, so the registry's contents compare
// directly against the expected type and bytes.
winsim::RegValue simValue(const Value& v) {
  return {v.type, v.data};
}

class PrefwriterTest : public ::testing::Test {
 protected:
  // Every test starts from an empty simulated world; tests that loop over cases also reset before
  // each case.
  void SetUp() override { winsim::resetWorld(); }
  // After every test, whatever path the run took: no file handle and no registry key may remain
  // open.
  void TearDown() override {
    EXPECT_TRUE(winsim::handles().openKinds().empty()) << "a handle was left open";
    EXPECT_EQ(winsim::registry().openKeys(), 0u);
  }

  // Places `file` at `path` in the simulated file system, then runs the program with `path` as its
  // whole command line and returns its exit code.
  static int run(const Bytes& file, const std::wstring& path = kPath) {
    winsim::files().putFile(path, file);
    return prefwriter::runPrefwriter(path.c_str());
  }

  // The failure cases use this: not one registry call was recorded, and the key was never created.
  static void expectRegistryUntouched() {
    EXPECT_TRUE(winsim::recorder().of(winsim::registry()).empty());
    EXPECT_FALSE(winsim::registry().keyExists(kKey));
  }
};

TEST_F(PrefwriterTest, GoldenFilesBecomeTheFifteenValuesInOrder) {
  for (const Golden& c : {minimalFile(), fullFile()}) {
    SCOPED_TRACE(c.name);
    winsim::resetWorld();
    // A value that is not one of the fifteen, set before the run; the end of the loop checks that
    // it survives unchanged.
    winsim::registry().setValue(kKey, L"OTHER", winsim::dwordValue(42));
    ASSERT_EQ(run(c.file), 0);

    const auto calls = winsim::recorder().of(winsim::registry());
    // One key creation, fifteen writes and one close: 1 + 15 + 1 = 17.
    ASSERT_EQ(calls.size(), 17u);
    EXPECT_EQ(calls[0].function, "RegCreateKeyExW");
    EXPECT_EQ(calls[0].texts[0], kKey);
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{0, 0x2001F})) << "options, access";
    // The index is i + 1 because calls[0] is the creation. Each write must carry the i-th name,
    // the golden type and exactly the golden bytes, and the simulated registry must then hold that
    // value.
    for (std::size_t i = 0; i < 15; ++i) {
      SCOPED_TRACE(testing::Message() << "value " << i + 1);
      const auto& call = calls[i + 1];
      EXPECT_EQ(call.function, "RegSetValueExW");
      EXPECT_EQ(call.texts[1], kNames[i]);
      EXPECT_EQ(call.numbers, std::vector<std::int64_t>{c.values[i].type});
      EXPECT_EQ(call.bytes, c.values[i].data);
      EXPECT_EQ(winsim::registry().value(kKey, kNames[i]), simValue(c.values[i]));
    }
    EXPECT_EQ(calls[16].function, "RegCloseKey");
    EXPECT_EQ(winsim::registry().value(kKey, L"OTHER"), winsim::dwordValue(42));
    EXPECT_EQ(winsim::files().contents(kPath), c.file) << "the file is never changed";
  }
}

TEST_F(PrefwriterTest, FileIsOpenedUnsharedAndThePayloadReadInOneCall) {
  const Golden c = fullFile();
  ASSERT_EQ(run(c.file), 0);
  const auto calls = winsim::recorder().of(winsim::files());
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].function, "CreateFileW");
  EXPECT_EQ(calls[0].texts[0], kPath);
  // Access, share mode, disposition, flags and attributes.
  EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{GENERIC_READ, 0, OPEN_EXISTING, 0}));
  std::vector<std::int64_t> reads;
  for (const auto& call : calls)
    if (call.function == "ReadFile") reads.push_back(call.numbers[0]);
  // The payload length is taken from the prefix's two low bytes, little-endian, which is enough
  // while the payload stays under 65536 bytes. For the minimal file, 0x5F gives 95.
  const auto length = static_cast<DWORD>(c.file[0] | c.file[1] << 8);
  // Exactly two reads: the 4-byte prefix, then the whole payload in one call.
  EXPECT_EQ(reads, (std::vector<std::int64_t>{4, length}));
}

TEST_F(PrefwriterTest, TruncationAtEveryFieldBoundaryFailsWithoutWriting) {
  Payload p;
  // Fills the minimal file's layout with nonzero fields. Each i32, u8, count and character is a
  // separate field, so p.ends marks every point where a cut can fall.
  p.i32(1).i32(2).i32(3).i32(4).u8(1).u8(1).add(Bytes(20, 7)).i32(5).u8(1);
  p.u8(1).u8(1).u8(1).i32(1).i32(1).i32(1).u8(1).narrow("ab").narrow("c");
  p.wide(L"ws").i32(1).i32(2).i32(3).i32(4);
  p.i32(2).i32(5).i32(-1).wide(L"ab");
  p.i32(1).i32(-1).wide(L"x");
  // The last end is the full payload, so leaving it out of the cuts below makes every cut strictly
  // shorter.
  ASSERT_EQ(p.ends.back(), p.bytes.size());
  // Cut 0 gives an empty payload, then every field end except the last.
  std::vector<std::size_t> cuts = {0};
  cuts.insert(cuts.end(), p.ends.begin(), p.ends.end() - 1);
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(testing::Message() << "payload cut to " << cut << " bytes");
    winsim::resetWorld();
    Payload truncated;
    // The cut bytes go into a fresh Payload so that file() writes the cut length as the prefix.
    // The file then agrees with itself, and only the payload lacks fields.
    truncated.add(Bytes(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(run(truncated.file()), -1);
    expectRegistryUntouched();
  }
  winsim::resetWorld();
  // The same payload uncut must succeed, so the failures above come from the missing bytes alone.
  EXPECT_EQ(run(p.file()), 0) << "the uncut payload decodes";
}

// Damaged files and failing reads: -1, and nothing reaches the registry.
TEST_F(PrefwriterTest, UnreadableFilesEndWithMinusOne) {
  const Bytes good = minimalFile().file;
  struct Damage {
    const char* name;
    Bytes file;
    void (*arrange)();
    std::vector<DWORD> reads;  // bytes asked of each ReadFile
  };
  // In reads, {4} means the run stopped after the prefix, and a second entry is the payload length
  // asked for in one read. With all strings empty, offset 59 holds the first narrow string's count
  // and offset 87 the first list's count; the two "beyond the data" cases overwrite those counts.
  const std::vector<Damage> cases = {
      {"empty file", {}, nullptr, {4}},
      {"three bytes", {0x5F, 0, 0}, nullptr, {4}},
      {"zero length prefix", {0, 0, 0, 0}, nullptr, {4, 0}},
      {"one byte short of the prefix's length", Bytes(good.begin(), good.end() - 1), nullptr, {4}},
      {"five bytes claiming 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0}, nullptr, {4}},
      {"string count beyond the data",
       cat({le32(63), Bytes(59, 0), le32(0x7FFFFFFF)}),
       nullptr,
       {4, 63}},
      {"list count beyond the data",
       cat({le32(95), Bytes(87, 0), le32(0x40000000), le32(0)}),
       nullptr,
       {4, 95}},
      {"prefix read fails",
       good,
       [] { winsim::files().failRead(kPath, 0, ERROR_INVALID_PARAMETER); },
       {4}},
      {"payload read fails",
       good,
       [] { winsim::files().failRead(kPath, 1, ERROR_INVALID_PARAMETER); },
       {4, 95}},
      {"prefix read short", good, [] { winsim::files().shortRead(kPath, 0, 3); }, {4}},
      {"payload read short", good, [] { winsim::files().shortRead(kPath, 1, 94); }, {4, 95}},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    winsim::resetWorld();
    winsim::files().putFile(kPath, d.file);
    // Sets up a failing or short read after the file exists and before the run.
    if (d.arrange != nullptr) d.arrange();
    EXPECT_EQ(prefwriter::runPrefwriter(kPath.c_str()), -1);
    expectRegistryUntouched();
    std::vector<DWORD> reads;
    for (const auto& call : winsim::recorder().of(winsim::files()))
      if (call.function == "ReadFile") reads.push_back(static_cast<DWORD>(call.numbers[0]));
    EXPECT_EQ(reads, d.reads);
    // Checked for each case, because TearDown sees only the last one.
    EXPECT_TRUE(winsim::handles().openKinds().empty());
  }
}

// The command line's remainder is the path exactly as it stands.
TEST_F(PrefwriterTest, FailedOpenEndsWithItsError) {
  // A file name with a blank, present as a real file, so that only the quoted form of it can fail.
  const std::wstring blank = L"C:\\my settings\\prefs.bin";
  struct Open {
    const char* name;
    std::wstring commandLine;
    void (*arrange)();
    int exitCode;
  };
  const std::vector<Open> cases = {
      {"missing file", L"C:\\settings\\none.bin", nullptr, ERROR_FILE_NOT_FOUND},
      {"held for reading elsewhere", kPath,
       [] { winsim::files().holdOpen(kPath, GENERIC_READ, FILE_SHARE_READ); },
       ERROR_SHARING_VIOLATION},
      {"held for writing elsewhere", kPath,
       [] { winsim::files().holdOpen(kPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE); },
       ERROR_SHARING_VIOLATION},
      {"quoted path", L"\"" + blank + L"\"", nullptr, ERROR_INVALID_NAME},
      {"trailing blank kept", kPath + L" ", nullptr, ERROR_FILE_NOT_FOUND},
      {"path with a blank", blank, nullptr, 0},
  };
  for (const Open& o : cases) {
    SCOPED_TRACE(o.name);
    winsim::resetWorld();
    winsim::files().putFile(kPath, minimalFile().file);
    // Both files exist in every case, so which one opens depends only on the command line.
    winsim::files().putFile(blank, minimalFile().file);
    if (o.arrange != nullptr) o.arrange();
    EXPECT_EQ(prefwriter::runPrefwriter(o.commandLine.c_str()), o.exitCode);
    // The first file call must receive the command line unchanged: no quotes stripped and no
    // trailing blank trimmed.
    EXPECT_EQ(winsim::recorder().of(winsim::files()).at(0).texts[0], o.commandLine);
    // Only failing cases must leave the registry untouched; the case with a blank in the path
    // writes normally.
    if (o.exitCode != 0) expectRegistryUntouched();
  }
}

TEST_F(PrefwriterTest, KeyThatCannotBeOpened) {
  struct Refusal {
    LSTATUS status;
    int exitCode;
  };
  // A key refused with access denied ends with 0, and the other two refusals end with -1; in no
  // case is a value written.
  for (const Refusal& r : {Refusal{ERROR_ACCESS_DENIED, 0}, Refusal{ERROR_INVALID_HANDLE, -1},
                           Refusal{ERROR_FILE_NOT_FOUND, -1}}) {
    SCOPED_TRACE(r.status);
    winsim::resetWorld();
    winsim::registry().failOpen(kKey, r.status);
    EXPECT_EQ(run(fullFile().file), r.exitCode);
    // Only the creation call is recorded: no write follows it, and there is no close because no
    // key was opened.
    EXPECT_EQ(winsim::recorder().functions(winsim::registry()),
              std::vector<std::string>{"RegCreateKeyExW"});
    EXPECT_TRUE(winsim::registry().valueNames(kKey).empty());
  }
}

TEST_F(PrefwriterTest, FailingWriteLeavesExactlyTheValuesBeforeIt) {
  for (std::size_t k = 0; k < kNames.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "write " << k + 1 << " fails");
    winsim::resetWorld();
    winsim::registry().failSetValue(kKey, kNames[k], 1234);
    EXPECT_EQ(run(fullFile().file), -1);
    // The values before the failing write remain, in order: names 0 to k-1.
    EXPECT_EQ(winsim::registry().valueNames(kKey),
              std::vector<std::wstring>(kNames.begin(), kNames.begin() + static_cast<long>(k)));
    EXPECT_EQ(winsim::recorder().of(winsim::registry()).back().function, "RegCloseKey");
    // That is k + 3 calls: the creation, k good writes, the failing write and the close.
    EXPECT_EQ(winsim::recorder().of(winsim::registry()).size(), k + 3)
        << "no write after the failing one";
  }
}

}  // namespace

// Every call of a run failing in turn, not only the writes: the run ends with 0, -1 or the error
// of the file's opening; what reached the registry is the first values, each as the file has it;
// and the next run without failures writes all fifteen.
TEST_F(PrefwriterTest, EveryCallFailingInTurn) {
  const Golden golden = fullFile();
  // Every run, failing or not, starts with OTHER already in the key.
  const auto arrange = [&] {
    winsim::resetWorld();
    winsim::registry().setValue(kKey, L"OTHER", winsim::dwordValue(42));
  };
  // Whatever a run wrote must be the first names of the fifteen, in order and with their golden
  // values, after OTHER; atLeast sets how many must be present. Also checks that the file is
  // unchanged and that nothing is left open.
  const auto expectPrefixWritten = [&](std::size_t atLeast) {
    std::vector<std::wstring> names = winsim::registry().valueNames(kKey);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], L"OTHER");
    // OTHER is first because it is set before the run; dropping it leaves only the program's
    // values.
    names.erase(names.begin());
    EXPECT_GE(names.size(), atLeast);
    ASSERT_LE(names.size(), kNames.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i], kNames[i]);
      EXPECT_EQ(winsim::registry().value(kKey, kNames[i]), simValue(golden.values[i]));
    }
    EXPECT_EQ(winsim::registry().value(kKey, L"OTHER"), winsim::dwordValue(42));
    EXPECT_EQ(winsim::files().contents(kPath), golden.file);
    EXPECT_TRUE(winsim::handles().openKinds().empty()) << "a handle was left open";
    EXPECT_EQ(winsim::registry().openKeys(), 0u);
  };

  arrange();
  ASSERT_EQ(run(golden.file), 0);
  // Counts the calls that the recorder can make fail during a clean run; the loop then fails each
  // of them once.
  const std::size_t calls = winsim::recorder().fallibleCalls();
  EXPECT_EQ(calls, 20u) << "open, two reads, the size, the key and fifteen writes";

  for (std::size_t k = 1; k <= calls; ++k) {
    arrange();
    // Makes the k-th fallible call fail, counting from 1.
    winsim::recorder().failCall(k);
    const int exitCode = run(golden.file);
    SCOPED_TRACE(testing::Message() << "call " << k << " fails (" << winsim::recorder().failedCall()
                                    << "), exit code " << exitCode);
    // A failed open may end with its own error code, as the sharing-violation case in the open
    // test does.
    const bool openFailed = winsim::recorder().failedCall() == "CreateFileW";
    EXPECT_TRUE(exitCode == 0 || exitCode == -1 ||
                (openFailed && exitCode == ERROR_SHARING_VIOLATION));
    expectPrefixWritten(0);
    if (exitCode == 0) {
      // Only a key refused for lack of rights ends well without writing everything.
      const std::size_t written = winsim::registry().valueNames(kKey).size() - 1;
      EXPECT_TRUE(written == 0 || written == kNames.size()) << written;
    }

    // A second run in the same world without the failure must end with 0 and leave all fifteen
    // values in place.
    winsim::recorder().newRun();
    EXPECT_EQ(prefwriter::runPrefwriter(kPath.c_str()), 0);
    expectPrefixWritten(kNames.size());
  }
}
