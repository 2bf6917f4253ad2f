// What only the simulated registry can show: the exact calls and injected failures.
#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/regkey.h"
#include "tests/support/throws.h"
#include "winapi/sim/world.h"

namespace {

// This is the full path as the simulator records it, with the root spelled HKLM.
const std::wstring kKey = L"HKLM\\Software\\Orvane\\Tallyhand";

class RegKeySimTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::resetWorld(); }
  // Each test must leave no key open, including when an exception escapes a holder's scope.
  void TearDown() override { EXPECT_EQ(winsim::registry().openKeys(), 0u); }
};

TEST_F(RegKeySimTest, OpeningCallsCarryTheExactMasksAndOptions) {
  {
    base::RegKey writer;
    ASSERT_EQ(writer.createForWriting(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
    base::RegKey reader;
    ASSERT_EQ(reader.openForReading(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
  }
  // The recorder lists each registry call in order, with its function name, texts, numbers, bytes
  // and result.
  const auto calls = winsim::recorder().of(winsim::registry());
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].function, "RegCreateKeyExW");
  EXPECT_EQ(calls[0].texts[0], kKey);
  // createForWriting passes options 0 and the first mask, and openForReading passes the second
  // mask; both values are pinned exactly.
  EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{0, 0x2001F})) << "options, access";
  EXPECT_EQ(calls[1].function, "RegOpenKeyExW");
  EXPECT_EQ(calls[1].numbers, (std::vector<std::int64_t>{0, 0x20019}));
  EXPECT_EQ(calls[2].function, "RegCloseKey");
  EXPECT_EQ(calls[3].function, "RegCloseKey");
}

// A holder opened again closes the key it held (once), and a failed re-open keeps it.
TEST_F(RegKeySimTest, ReopeningClosesTheKeyAlreadyHeld) {
  // failOpen makes each open of this path return the given status without opening a key.
  winsim::registry().failOpen(L"HKLM\\Software\\Missing", ERROR_FILE_NOT_FOUND);
  {
    base::RegKey key;
    ASSERT_EQ(key.createForWriting(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
    ASSERT_EQ(key.openForReading(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
    EXPECT_EQ(winsim::registry().openKeys(), 1u);
    // A failed reopen returns its status but keeps the earlier key, so the open count stays at 1.
    EXPECT_EQ(key.openForReading(HKEY_LOCAL_MACHINE, L"Software\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(winsim::registry().openKeys(), 1u);
    std::wstring out;
    key.queryString(out, L"V");  // through the key it still holds
    EXPECT_EQ(winsim::recorder().of(winsim::registry()).back().result, ERROR_FILE_NOT_FOUND);
  }
  // The recorded order shows that the successful reopen closed the writer key only after its own
  // open succeeded. The failed open closed nothing, and the last close is the destructor.
  EXPECT_EQ(winsim::recorder().functions(winsim::registry()),
            (std::vector<std::string>{"RegCreateKeyExW", "RegOpenKeyExW", "RegCloseKey",
                                      "RegOpenKeyExW", "RegQueryValueExW", "RegCloseKey"}));
}

TEST_F(RegKeySimTest, FailedOpenReturnsStatusAndClosesNothing) {
  winsim::registry().failOpen(kKey, ERROR_ACCESS_DENIED);
  {
    base::RegKey key;
    EXPECT_EQ(key.createForWriting(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(key.owned());
  }
  // Only the failed RegCreateKeyExW appears in the record.
  ASSERT_EQ(winsim::recorder().of(winsim::registry()).size(), 1u)
      << "no RegCloseKey for a failed open";
}

TEST_F(RegKeySimTest, FailedWriteRaisesWithStatusAndKeyIsStillClosed) {
  // Only writes of value B fail, with status 1234. Writes of A go through.
  winsim::registry().failSetValue(kKey, L"B", 1234);
  // caught runs the lambda and returns the Win32Exception it threw. An ASSERT inside the lambda
  // returns only from the lambda.
  const auto e = support::caught<base::Win32Exception>([] {
    base::RegKey key;
    ASSERT_EQ(key.createForWriting(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
    key.setDword(L"A", 1);
    key.setDword(L"B", 2);
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), L"[REG] Failed to set value");
  EXPECT_EQ(e->error(), 1234u);
  // A was stored before the failure; B never was.
  EXPECT_EQ(winsim::registry().valueNames(kKey), std::vector<std::wstring>{L"A"});
  // The key's destructor ran while the exception unwound the stack, so the last call is a close.
  EXPECT_EQ(winsim::recorder().of(winsim::registry()).back().function, "RegCloseKey");
}

TEST_F(RegKeySimTest, EmptyStringIsWrittenWithNullDataAndZeroBytes) {
  base::RegKey key;
  ASSERT_EQ(key.createForWriting(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
  key.setString(L"WORKSPACE_LOCATION", L"");
  const auto call = winsim::recorder().of(winsim::registry()).back();
  // numbers holds only the value type. Empty bytes means the data pointer was null and the size
  // was zero.
  EXPECT_EQ(call.numbers, std::vector<std::int64_t>{REG_SZ});
  EXPECT_TRUE(call.bytes.empty());
}

// The value changed between the size query and the read: false, and out keeps what it held, cut or
// padded with zeros to the size the first query gave.
TEST_F(RegKeySimTest, QueryStringSecondCallFailureKeepsTheResizedContents) {
  struct Case {
    const wchar_t* before;
    std::wstring after;
  };
  const Case cases[] = {
      {L"abcdef", L"abc"},
      {L"ab", std::wstring(L"ab\0", 3)},
      {L"", std::wstring(3, L'\0')},
  };
  // Each case makes one query of V fail with ERROR_MORE_DATA. Before that failing call, the size
  // query gives room for three characters.
  winsim::registry().setValue(kKey, L"V", winsim::stringValue(L"xyz"));
  base::RegKey key;
  ASSERT_EQ(key.openForReading(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Tallyhand"), 0);
  for (const Case& c : cases) {
    winsim::registry().failQueryValue(kKey, L"V", ERROR_MORE_DATA, 1);
    std::wstring out = c.before;
    EXPECT_FALSE(key.queryString(out, L"V")) << c.before;
    // "abcdef" is cut to "abc", "ab" gets one zero added, and "" becomes three zeros.
    EXPECT_EQ(out, c.after) << c.before;
  }
}

}  // namespace
