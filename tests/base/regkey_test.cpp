// Runs natively against the simulated registry and, built for Windows, under Wine against its real
// registry: both must give the same answers.
#include "base/regkey.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exception.h"
#include "base/utf16.h"
#include "tests/support/throws.h"

#ifndef _WIN32
#include "winapi/sim/world.h"
#endif

namespace {

// SetUp creates this key under HKEY_CURRENT_USER, so each test reads and writes through key_.
const wchar_t* const kScratch = L"Software\\Orvane\\TallyhandTests\\RegKey";

// present stays false when the first size query fails, for example on a missing value.
struct Stored {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  bool present = false;
};

class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    winsim::resetWorld();
#endif
    ASSERT_EQ(key_.createForWriting(HKEY_CURRENT_USER, kScratch), ERROR_SUCCESS);
  }

  // Writes a value behind the holder's back, with the bytes exactly as given.
  void storeRaw(const wchar_t* name, DWORD type, const std::vector<std::uint8_t>& data) {
    // Empty data is passed as a null pointer with size zero, the same way the setters write empty
    // values.
    ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, type, data.empty() ? nullptr : data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

  Stored readRaw(const wchar_t* name) {
    Stored s;
    DWORD size = 0;
    // The first call passes a null buffer and asks only for the type and the byte size.
    if (RegQueryValueExW(key_.get(), name, nullptr, &s.type, nullptr, &size) != ERROR_SUCCESS)
      return s;
    s.data.resize(size);
    // A zero-length value skips the second read and is still reported as present, with empty data.
    if (size != 0) {
      EXPECT_EQ(RegQueryValueExW(key_.get(), name, nullptr, &s.type, s.data.data(), &size),
                ERROR_SUCCESS);
    }
    s.present = true;
    return s;
  }

  base::RegKey key_;
};

using Bytes = std::vector<std::uint8_t>;

TEST_F(RegKeyTest, SettersStoreExactTypesAndBytes) {
  key_.setDword(L"D", 0xFFFFFFFFu);
  // The uint8_t is widened to a DWORD and stored as four little-endian bytes.
  key_.setDword(L"Flag", std::uint8_t{1});
  key_.setString(L"S3", L"ab\u4e2d");
  key_.setString(L"Empty", L"");
  base::Blob blob;
  blob.append("\x01\x00\x02", 3);
  key_.setBinary(L"B", blob);
  key_.setBinary(L"B0", base::Blob());

  struct Case {
    const wchar_t* name;
    DWORD type;
    Bytes data;
  };
  const Case cases[] = {
      {L"D", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {L"Flag", REG_DWORD, {1, 0, 0, 0}},
      {L"S3", REG_SZ, {'a', 0, 'b', 0, 0x2d, 0x4e}},  // no terminating null
      {L"Empty", REG_SZ, {}},
      {L"B", REG_BINARY, {1, 0, 2}},
      {L"B0", REG_BINARY, {}},
  };
  for (const auto& c : cases) {
    const Stored s = readRaw(c.name);
    EXPECT_TRUE(s.present) << c.name;
    EXPECT_EQ(s.type, c.type) << c.name;
    EXPECT_EQ(s.data, c.data) << c.name;
  }
}

TEST_F(RegKeyTest, QueryStringTakesTextWithOrWithoutTerminator) {
  // These raw values decide whether queryString drops a terminating null that the data already
  // contains.
  storeRaw(L"WithNull", REG_SZ, {'h', 0, 'i', 0, 0, 0});
  storeRaw(L"Bare", REG_SZ, {'h', 0, 'i', 0});
  storeRaw(L"Zero", REG_SZ, {});
  storeRaw(L"TwoNulls", REG_SZ, {'h', 0, 0, 0, 0, 0});
  struct Case {
    const wchar_t* name;
    std::wstring expected;
  };
  const Case cases[] = {{L"WithNull", L"hi"},
                        {L"Bare", L"hi"},
                        {L"Zero", L""},
                        {L"TwoNulls", std::wstring(L"h\0", 2)}};
  for (const auto& c : cases) {
    std::wstring out = L"old";
    EXPECT_TRUE(key_.queryString(out, c.name)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(RegKeyTest, QueryStringRefusesOtherTypesAndMissingValues) {
  // REG_EXPAND_SZ is refused like the other non-REG_SZ types.
  storeRaw(L"Expand", REG_EXPAND_SZ, {'x', 0, 0, 0});
  storeRaw(L"Dword", REG_DWORD, {1, 0, 0, 0});
  storeRaw(L"Binary", REG_BINARY, {'x', 0});
  for (const wchar_t* name : {L"Expand", L"Dword", L"Binary", L"NeverWritten"}) {
    std::wstring out = L"untouched";
    EXPECT_FALSE(key_.queryString(out, name)) << name;
    // On every refusal, out keeps its old contents.
    EXPECT_EQ(out, L"untouched") << name;
  }
}

TEST_F(RegKeyTest, ReadingHolderSeesWhatWasWritten) {
  key_.setString(L"Path", L"C:\\Program Files\\X");
  base::RegKey reader;
  ASSERT_EQ(reader.openForReading(HKEY_CURRENT_USER, kScratch), ERROR_SUCCESS);
  std::wstring out;
  EXPECT_TRUE(reader.queryString(out, L"Path"));
  EXPECT_EQ(out, L"C:\\Program Files\\X");
}

TEST_F(RegKeyTest, ReadingHolderCannotWrite) {
  base::RegKey reader;
  ASSERT_EQ(reader.openForReading(HKEY_CURRENT_USER, kScratch), ERROR_SUCCESS);
  // The read-only holder's write fails in RegSetValueExW, which surfaces as a Win32Exception
  // carrying ERROR_ACCESS_DENIED.
  const auto e = support::caught<base::Win32Exception>([&] { reader.setDword(L"Nope", 1); });
  ASSERT_TRUE(e) << "wrote through a read-only key";
  EXPECT_EQ(e->message(), L"[REG] Failed to set value");
  EXPECT_EQ(e->error(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

TEST_F(RegKeyTest, OpeningAMissingKeyFailsAndLeavesTheHolderEmpty) {
  base::RegKey missing;
  // The open status is returned rather than thrown, and the holder stays unowned.
  EXPECT_EQ(missing.openForReading(HKEY_CURRENT_USER, L"Software\\Orvane\\NoSuchKeyAnywhere"),
            ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.owned());
}

}  // namespace
