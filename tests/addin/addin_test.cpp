// The add-in as the host meets it: loaded, opened, registered, called from formulas, closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/xlcall.h"
#include "host/addin_host.h"

namespace {

struct Row {
  std::string procedure;
  std::string typeText;
};

const std::vector<Row> expectedRows = {
    {"KRNO_Calculate", "PJJRRJJJ"},
    {"KRNO_TimeToDisplayFormat", "PPP"},
    {"KRNO_DisplayFormatToTime", "PP"},
    {"KRNO_IfError", "PPP"},
    {"KRNO_IsOdd", "AJ"},
    {"KRNO_IsEven", "AJ"},
    {"KRNO_CalcTimeZone", "PPPJJ"},
    {"KRNO_UnionTimeZones", "PRJJJJPJJ"},
    {"KRNO_AutoFill", "PJRRJ"},
};

class AddinTest : public ::testing::Test {
 protected:
  host::Workbook book = host::Workbook::fromCsv("#N/A,hello,,TRUE,2.5\n1,2,3,4,5\n", "book.csv");
  host::AddinHost addin{book};

  void TearDown() override { EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{}); }
};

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

TEST_F(AddinTest, RefusedRegistrationStopsAtThatRow) {
  for (std::size_t k = 1; k <= expectedRows.size(); ++k) {
    SCOPED_TRACE(k);
    host::Workbook otherBook = host::Workbook::fromCsv("1\n", "b.csv");
    host::AddinHost other(otherBook);
    other.refuse(xlfRegister, k, xlretFailed);
    EXPECT_FALSE(other.load(PUNCHCALC_PATH));
    ASSERT_EQ(other.registrations().size(), k - 1);
    for (std::size_t i = 0; i + 1 < k; ++i)
      EXPECT_EQ(other.registrations()[i].procedure, expectedRows[i].procedure);
    EXPECT_EQ(other.calls(xlfRegister), k);
    // The file name went back too.
    EXPECT_EQ(other.liveHostValues(), 0u);
    EXPECT_EQ(other.memoryProblems(), std::vector<std::string>{});
  }
}

TEST_F(AddinTest, MissingEntryOrLibraryFailsTheOpen) {
  EXPECT_FALSE(addin.load("no-such-addin.xll"));
  EXPECT_FALSE(addin.lastError().empty());
}

TEST_F(AddinTest, CloseRemovesNamesInTableOrder) {
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH));
  EXPECT_EQ(addin.close(), 1);
  std::vector<std::string> names;
  for (const Row& row : expectedRows) names.push_back(row.procedure);
  EXPECT_EQ(addin.removedNames(), names);
  EXPECT_TRUE(addin.registeredNames().empty());
}

TEST_F(AddinTest, RefusedRemovalStopsTheClose) {
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH));
  addin.refuse(xlfSetName, 2, xlretFailed);
  EXPECT_EQ(addin.close(), 0);
  EXPECT_EQ(addin.removedNames(), std::vector<std::string>{expectedRows[0].procedure});
  EXPECT_EQ(addin.registeredNames().size(), expectedRows.size() - 1);
  EXPECT_EQ(addin.calls(xlfSetName), 2u);
}

// Sheet row 1: #N/A, hello, (empty), TRUE, 2.5; row 2: 1..5.
struct FormulaCase {
  const char* formula;
  const char* shown;
};

const FormulaCase formulaCases[] = {
    {"=KRNO_IsOdd(-3)", "TRUE"},
    {"=KRNO_IsEven(-3)", "FALSE"},
    {"=KRNO_IsOdd(0)", "FALSE"},
    {"=KRNO_IsEven(0)", "TRUE"},
    {"=krno_isodd(E1)", "TRUE"},  // 2.5 rounds half away from zero to 3
    {"=KRNO_IsEven(-2.5)", "FALSE"},
    {"=KRNO_IsOdd(B1)", "#VALUE!"},
    {"=KRNO_IsOdd(A1)", "#N/A"},
    {"=KRNO_IsOdd(C1)", "FALSE"},
    {"=KRNO_IsOdd(1,2)", "#VALUE!"},
    {"=KRNO_IfError(A1,B1)", "hello"},
    {"=KRNO_IfError(B1,A1)", "hello"},
    {"=KRNO_IfError(#DIV/0!,7)", "7"},
    {"=KRNO_IfError(D1,1)", "TRUE"},
    {"=KRNO_IfError(A1,C1)", "0"},
    {"=KRNO_IfError(A1,)", "0"},
    {"=KRNO_IfError(A1:E1,1)", "#N/A"},  // an array holding an error is no error
    {"=KRNO_IfError(A2:B2,1)", "1"},
    {"=KRNO_IfError(A2:B2,A1:E1)", "1"},  // two array arguments, each in memory of its own
    {"=KRNO_IfError(KRNO_IfError(A1,#REF!),\"x\")", "x"},
};

TEST_F(AddinTest, FunctionsFromFormulas) {
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH));
  for (const FormulaCase& c : formulaCases) {
    SCOPED_TRACE(c.formula);
    std::string field;
    for (const char* p = c.formula; *p != 0; ++p) field += *p == '"' ? "\"\"" : std::string(1, *p);
    host::Workbook sheet =
        host::Workbook::fromCsv("#N/A,hello,,TRUE,2.5\n1,2,3,4,5\n\"" + field + "\"\n", "f.csv");
    sheet.setFunctions(&addin);
    const std::string csv = sheet.toCsv();
    const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, last.find_first_of(",\r\n")), c.shown);
  }
  EXPECT_EQ(addin.liveHostValues(), 0u);
}

}  // namespace
