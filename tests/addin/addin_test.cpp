// The add-in as the host meets it: loaded, opened, registered, called from formulas, closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "xlcall/xlcall.h"
#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "tests/support/formula_table.h"
#include "tests/support/host_values.h"

namespace {

// One registration the add-in must make: the procedure name and the type text passed with it.
struct Row {
  std::string procedure;
  std::string typeText;
};

// In the host's fixed order.
const std::vector<Row> expectedRows = {
    {"KRNO_Calculate", "PJJRRJJJ"},
    {"KRNO_CalcBaseWorkingTime", "PP"},
    {"KRNO_CalcActualWorkingTime", "PPPPP"},
    {"KRNO_CalcActualOvertime", "PPPJJB"},
    {"KRNO_CalcAbsentTime", "PPPPP"},
    {"KRNO_CalcLateOrEarlyOutTime", "PPPJPP"},
    {"KRNO_CalcTimeoff", "PPPP"},
    {"KRNO_IsRecordMissing", "APPPP"},
    {"KRNO_TimeToDisplayFormat", "PPP"},
    {"KRNO_DisplayFormatToTime", "PP"},
    {"KRNO_IfError", "PPP"},
    {"KRNO_IsOdd", "AJ"},
    {"KRNO_IsEven", "AJ"},
    {"KRNO_CalcTimeZone", "PPPJJ"},
    {"KRNO_UnionTimeZones", "PRJJJJPJJ"},
    {"KRNO_AutoFill", "PJRRJ"},
};

// Each test gets a fresh two-row CSV book and a host bound to it. TearDown then requires that host
// to report no memory problems, whatever the test did.
class AddinTest : public ::testing::Test {
 protected:
  // Same data as the formula table below: A1 an error, B1 text, C1 empty, D1 TRUE, E1 2.5, then
  // numbers 1 to 5.
  host::Workbook book = host::csvBook("#N/A,hello,,TRUE,2.5\n1,2,3,4,5\n", "book.csv");
  host::AddinHost addin{book};

  void TearDown() override { EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{}); }
};

// The module of each row is the add-in's own file name. A single xlGetName call shows the name is
// fetched once and reused for all sixteen rows. Zero live host values means everything the host
// handed out was given back.
TEST_F(AddinTest, RegistersEveryRowWithItsOwnFileName) {
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
  const auto& registered = addin.registrations();
  ASSERT_EQ(registered.size(), expectedRows.size());
  for (std::size_t i = 0; i < expectedRows.size(); ++i) {
    SCOPED_TRACE(expectedRows[i].procedure);
    EXPECT_EQ(registered[i].module, addin.addinFileName());
    EXPECT_EQ(registered[i].procedure, expectedRows[i].procedure);
    EXPECT_EQ(registered[i].typeText, expectedRows[i].typeText);
    EXPECT_EQ(registered[i].functionText, expectedRows[i].procedure);
  }
  EXPECT_EQ(addin.calls(xlGetName), 1u);
  EXPECT_EQ(addin.liveHostValues(), 0u);
}

// For each k from 1 to 16, a fresh host fails the k-th xlfRegister call. Load must fail, keep the
// k-1 earlier rows in order, and make no register call after the refused one. For k=3: two rows
// and three calls.
TEST_F(AddinTest, RefusedRegistrationStopsAtThatRow) {
  for (std::size_t k = 1; k <= expectedRows.size(); ++k) {
    SCOPED_TRACE(k);
    host::Workbook otherBook = host::csvBook("1\n", "b.csv");
    host::AddinHost other(otherBook);
    other.refuse(xlfRegister, k, xlretFailed);
    EXPECT_FALSE(other.load(PUNCHCALC_PATH));
    ASSERT_EQ(other.registrations().size(), k - 1);
    for (std::size_t i = 0; i + 1 < k; ++i)
      EXPECT_EQ(other.registrations()[i].procedure, expectedRows[i].procedure);
    EXPECT_EQ(other.calls(xlfRegister), k);
    // The file name went back too.
    EXPECT_EQ(other.liveHostValues(), 0u);
    // Checked here, because TearDown only looks at the fixture's host, which this test never uses.
    EXPECT_EQ(other.memoryProblems(), std::vector<std::string>{});
  }
}

// A path with no file behind it makes load return false and leave a message.
TEST_F(AddinTest, MissingEntryOrLibraryFailsTheOpen) {
  EXPECT_FALSE(addin.load("no-such-addin.xll"));
  EXPECT_FALSE(addin.lastError().empty());
}

// Close returns 1 after removing every name, in the same order as registration.
TEST_F(AddinTest, CloseRemovesNamesInTableOrder) {
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH));
  EXPECT_EQ(addin.close(), 1);
  std::vector<std::string> names;
  for (const Row& row : expectedRows) names.push_back(row.procedure);
  EXPECT_EQ(addin.removedNames(), names);
  EXPECT_TRUE(addin.registeredNames().empty());
}

// With the second xlfSetName refused, close returns 0 after removing only the first name. Exactly
// two calls show it stops at the refusal, leaving 15 names registered.
TEST_F(AddinTest, RefusedRemovalStopsTheClose) {
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH));
  addin.refuse(xlfSetName, 2, xlretFailed);
  EXPECT_EQ(addin.close(), 0);
  EXPECT_EQ(addin.removedNames(), std::vector<std::string>{expectedRows[0].procedure});
  EXPECT_EQ(addin.registeredNames().size(), expectedRows.size() - 1);
  EXPECT_EQ(addin.calls(xlfSetName), 2u);
}

// E1's 2.5 rounds to 3 and -2.5 to -3. Text gives #VALUE!, an error argument passes through, an
// empty cell counts as 0, and an extra argument is #VALUE!. An empty second argument to IfError
// gives 0.
TEST(AddinFormulas, SmallFunctions) {
  using support::boolean;
  using support::number;
  using support::text;
  using support::valueError;
  const host::Value na = support::error("#N/A");
  support::checkFormulas("#N/A,hello,,TRUE,2.5\n1,2,3,4,5\n",
                         {
                             {"=KRNO_IsOdd(-3)", boolean(true)},
                             {"=KRNO_IsEven(-3)", boolean(false)},
                             {"=KRNO_IsOdd(0)", boolean(false)},
                             {"=KRNO_IsEven(0)", boolean(true)},
                             {"=krno_isodd(E1)", boolean(true)},  // 2.5 rounds half away from 0
                             {"=KRNO_IsEven(-2.5)", boolean(false)},
                             {"=KRNO_IsOdd(B1)", valueError},
                             {"=KRNO_IsOdd(A1)", na},
                             {"=KRNO_IsOdd(C1)", boolean(false)},
                             {"=KRNO_IsOdd(1,2)", valueError},
                             {"=KRNO_IfError(A1,B1)", text("hello")},
                             {"=KRNO_IfError(B1,A1)", text("hello")},
                             {"=KRNO_IfError(#DIV/0!,7)", number(7)},
                             {"=KRNO_IfError(D1,1)", boolean(true)},
                             {"=KRNO_IfError(A1,C1)", number(0)},
                             {"=KRNO_IfError(A1,)", number(0)},
                             // An array holding an error is no error.
                             {"=KRNO_IfError(A1:E1,1)", na},
                             {"=KRNO_IfError(A2:B2,1)", number(1)},
                             // Two array arguments, each in memory of its own.
                             {"=KRNO_IfError(A2:B2,A1:E1)", number(1)},
                             {"=KRNO_IfError(KRNO_IfError(A1,#REF!),\"x\")", text("x")},
                         });
}

// Tests write the errors they expect by the names the sheet shows; each name must be the code the
// add-in puts in its records, and failure messages must show the name back.
TEST(ErrorNamesTest, NamesAreTheAddinsCodes) {
  const struct {
    const char* name;
    std::uint16_t code;
  } cases[] = {{"#NULL!", xlerrNull}, {"#DIV/0!", xlerrDiv0}, {"#VALUE!", xlerrValue},
               {"#REF!", xlerrRef},   {"#NAME?", xlerrName},  {"#NUM!", xlerrNum},
               {"#N/A", xlerrNA}};
  for (const auto& c : cases) {
    const host::Value e = support::error(c.name);
    // The cast lets the stored error be compared with the xlerr constants.
    EXPECT_EQ(static_cast<std::uint16_t>(e.error()), c.code) << c.name;
    EXPECT_EQ(support::describe(e), c.name);
  }
  // A misspelled name and a bare number are both rejected rather than mapped to a code.
  EXPECT_THROW(support::error("#NA"), std::invalid_argument);
  EXPECT_THROW(support::error("15"), std::invalid_argument);
  // A code without a name is not shown as one.
  EXPECT_EQ(support::describe(host::Value::ofError(static_cast<host::ErrorValue>(43))), "error 43");
}

}  // namespace
