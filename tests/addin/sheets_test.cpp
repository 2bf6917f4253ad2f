// The add-in on a book of several sheets: reference arguments on another sheet arrive with that
// sheet's id and read that sheet; a current-sheet reference the add-in builds reads the calling
// cell's sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/addins/addin_host.h"
#include "host/core/book_data.h"
#include "host/core/typed_entry.h"
#include "host/engine/workbook.h"
#include "tests/support/sheets.h"

namespace {

double hm(int h, int m) {
  return (h * 3600 + m * 60) / 86400.0;
}

using support::sheetOf;

TEST(SheetsTest, ReferenceArgumentsReadTheSheetTheyName) {
  const std::string args = ",Log!A1:A10,'Shift table'!$A$1:$F$2,1,1,1)";
  host::BookData data;
  data.sheets.push_back(sheetOf("Log", {{"07:55"}, {"12:02"}, {"12:58"}, {"17:05"}}));
  // The day's own sheet holds a decoy log and table where the others' lie: read, they would give
  // other figures.
  data.sheets.push_back(sheetOf(
      "Day", {{"=KRNO_Calculate(0,6" + args, "=KRNO_Calculate(0,9" + args,
               "=KRNO_CalcBaseWorkingTime('Shift table'!A1:F1)", "=KRNO_AutoFill(1,F3:K3,A1:F2,-1)",
               "9:00", "10:00"},
              {"=KRNO_Calculate(0,0" + args, "=KRNO_Calculate(0,3" + args},
              {"", "", "", "", "", "11:11", "x"}}));
  data.sheets.push_back(sheetOf("Shift table", {{"08:00", "12:00", "13:00", "17:00"}}));
  host::Workbook book = host::Workbook::fromData(std::move(data), "book.xlsx");
  host::AddinHost addin(book);
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
  book.setFunctions(&addin);
  const std::int32_t day = 1;
  EXPECT_DOUBLE_EQ(book.cellValue(day, 0, 0).number(), hm(7, 55));
  EXPECT_DOUBLE_EQ(book.cellValue(day, 0, 1).number(), hm(17, 5));
  EXPECT_DOUBLE_EQ(book.cellValue(day, 1, 0).number(), hm(8, 0));
  EXPECT_DOUBLE_EQ(book.cellValue(day, 1, 1).number(), hm(17, 0));
  EXPECT_DOUBLE_EQ(book.cellValue(day, 0, 2).number(), hm(8, 0));
  // Without a shift, auto-fill shows the punch cell itself: on the calling cell's sheet.
  EXPECT_EQ(book.cellValue(day, 0, 3).kind(), host::Value::Kind::Text);
  EXPECT_EQ(book.cellValue(day, 0, 3).text(), "x");
  book.setFunctions(nullptr);
  EXPECT_EQ(addin.liveHostValues(), 0u);
  EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{});
}

}  // namespace

namespace {

// The bench's replay: the add-in's callbacks answered from one recorded call, the memory they
// point to kept until the end, and nothing left with the host afterwards.
TEST(TimeAloneTest, ReplaysTheRecordedCallbacks) {
  host::BookData data;
  data.sheets.push_back(sheetOf("Day", {{"07:55", "12:02", "12:58", "17:05"},
                                        {"08:00", "12:00", "13:00", "17:00"}}));
  host::Workbook book = host::Workbook::fromData(std::move(data), "book.xlsx");
  host::AddinHost addin(book);
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
  book.setFunctions(&addin);
  auto reference = [](std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1) {
    host::Argument a;
    a.kind = host::Argument::Kind::Reference;
    a.area = host::Area{r0, r1, c0, c1};
    return a;
  };
  auto literal = [](host::Value v) {
    host::Argument a;
    a.kind = host::Argument::Kind::Literal;
    a.value = std::move(v);
    return a;
  };
  const std::vector<host::Argument> calculate = {
      literal(host::Value::ofNumber(0)), literal(host::Value::ofNumber(6)), reference(0, 0, 0, 3),
      reference(1, 1, 0, 5), literal(host::Value::ofNumber(1)), literal(host::Value::ofNumber(1)),
      literal(host::Value::ofNumber(1))};
  const std::vector<host::Argument> display = {reference(0, 0, 0, 0),
                                               literal(host::Value::ofText("hh:mm"))};
  EXPECT_TRUE(addin.timeAlone(addin.find("KRNO_Calculate"), calculate, 50));
  EXPECT_TRUE(addin.timeAlone(addin.find("krno_timetodisplayformat"), display, 50));
  EXPECT_FALSE(addin.timeAlone(addin.find("KRNO_IsOdd"), {}, 5));  // never called: wrong count
  book.setFunctions(nullptr);
  EXPECT_EQ(addin.liveHostValues(), 0u);
  EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{});
}

}  // namespace
