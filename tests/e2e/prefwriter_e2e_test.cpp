// The real prefwriter.exe under Wine, against Wine's registry and files. This program is its
// starter: it writes the settings file, starts the program with an exact command line and reads
// the full 32-bit exit code and the registry afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/handles.h"
#include "tests/prefwriter/settings_files.h"
#include "tests/support/machine_settings.h"
#include "tests/support/wine_paths.h"
#include "tests/support/wine_process.h"
#include "tests/support/wine_registry.h"
#include "winapi/win32.h"

namespace {

using namespace settings_files;
using namespace machine_settings;

const DWORD kMinusOne = 0xFFFFFFFF;

std::wstring programPath() {
  return windowsPath(PREFWRITER_EXE);
}

DWORD runPrefwriter(const std::wstring& remainder) {
  return runExact(programPath(), remainder);
}

class PrefwriterE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    deleteKey();
    dir_ = folder();
  }

  std::wstring dir_;
};

TEST_F(PrefwriterE2E, GoldenFilesBecomeTheFifteenValues) {
  for (const Golden& golden : {minimalFile(), fullFile()}) {
    SCOPED_TRACE(golden.name);
    deleteKey();
    const std::wstring path = dir_ + L"prefs.bin";
    writeFile(path, golden.file);
    EXPECT_EQ(runPrefwriter(path), 0u);
    expectValues(golden);
  }
}

// The remainder of the command line is the path as it stands: a blank is part of it, quotes
// are not removed.
TEST_F(PrefwriterE2E, PathIsTheCommandLineAsItStands) {
  const std::wstring path = dir_ + L"prefs with blank.bin";
  writeFile(path, minimalFile().file);
  EXPECT_EQ(runPrefwriter(path), 0u);
  expectValues(minimalFile());

  deleteKey();
  const std::wstring quoted = L"\"" + path + L"\"";
  SetLastError(0);
  ASSERT_EQ(CreateFileW(quoted.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  const DWORD openError = GetLastError();
  ASSERT_NE(openError, 0u);
  EXPECT_EQ(runPrefwriter(quoted), openError);
  EXPECT_FALSE(keyExists());
}

TEST_F(PrefwriterE2E, FileThatCannotBeOpenedEndsWithTheOpensError) {
  EXPECT_EQ(runPrefwriter(dir_ + L"missing.bin"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  const std::wstring path = dir_ + L"held.bin";
  writeFile(path, minimalFile().file);
  struct Hold {
    DWORD access;
    DWORD share;
  };
  for (const Hold hold : {Hold{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
                          Hold{GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(hold.access);
    const base::ScopedFile held(
        CreateFileW(path.c_str(), hold.access, hold.share, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(runPrefwriter(path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_FALSE(keyExists());
}

TEST_F(PrefwriterE2E, DamagedFileEndsWithMinusOneAndWritesNothing) {
  const Bytes good = fullFile().file;
  struct Damage {
    const char* name;
    Bytes file;
  };
  const Damage cases[] = {
      {"payload cut short", Bytes(good.begin(), good.end() - 10)},
      {"length prefix only", Bytes(good.begin(), good.begin() + 4)},
      {"zero length", le32(0)},
      {"five bytes claiming 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0}},
      {"record longer than the length prefix says",
       cat({le32(100), Bytes(good.begin() + 4, good.begin() + 104)})},
  };
  const std::wstring path = dir_ + L"damaged.bin";
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    writeFile(path, d.file);
    EXPECT_EQ(runPrefwriter(path), kMinusOne);
    EXPECT_FALSE(keyExists());
  }
}

// A key whose DACL grants only reading: opening it for writing is refused, and that is not a
// failure.
TEST_F(PrefwriterE2E, KeyWithoutWriteAccessIsLeftAloneWithExitZero) {
  const std::wstring path = dir_ + L"prefs.bin";
  writeFile(path, fullFile().file);
  DWORD code = kNoExitCode;
  {
    const ReadOnlyKey readOnly(HKEY_LOCAL_MACHINE, kKeyPath);
    code = runPrefwriter(path);
  }
  EXPECT_EQ(code, 0u);
  for (const auto& name : kNames) EXPECT_FALSE(readValue(name).has_value());
}

}  // namespace
