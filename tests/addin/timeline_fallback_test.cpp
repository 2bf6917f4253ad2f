// The punch log is read as one block of three day columns. When the host refuses that block, the
// add-in reads each column on its own, with its own day shift; the punches must be the same.
#include <gtest/gtest.h>

#include <string>

#include "xlcall/xlcall.h"
#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "host/engine/workbook.h"

namespace {

// An early shift (00:30-08:00): its clock-in window reaches back into the previous day, where the
// 23:55 punch lies; reading that column with the wrong day shift loses or moves it. Log: B..D.
const char* const sheet =
    "0:30,8:00,,,,\n"
    ",23:55,8:01,0:20,,\n"
    ",,,8:05,,\n";

struct Evaluation {
  host::Value value;
  std::size_t coerceCalls = 0;
};

// Refuses the n-th xlCoerce of the call (0: none).
Evaluation evaluate(int item, std::size_t refuse) {
  const std::string formula =
      "\"=KRNO_Calculate(1," + std::to_string(item) + ",$B$2:$D$3,$A$1:$F$1,1,1,1)\"";
  host::Workbook book = host::csvBook(std::string(sheet) + formula + "\n", "f.csv");
  host::AddinHost addin(book);
  EXPECT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
  book.setFunctions(&addin);
  if (refuse > 0) addin.refuse(xlCoerce, refuse, xlretFailed);
  Evaluation e{book.cellValue(3, 0), addin.calls(xlCoerce)};
  EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{});
  return e;
}

TEST(PunchLogFallback, ColumnByColumnGivesWhatTheBlockGives) {
  for (int item : {6, 7}) {
    SCOPED_TRACE(item);
    const Evaluation block = evaluate(item, 0);
    ASSERT_EQ(block.value.kind(), host::Value::Kind::Number);
    bool fellBack = false;
    for (std::size_t n = 1; n <= block.coerceCalls; ++n) {
      const Evaluation refused = evaluate(item, n);
      // Only the refused block makes the add-in read more: the three columns one by one.
      if (refused.coerceCalls <= block.coerceCalls) continue;
      fellBack = true;
      ASSERT_EQ(refused.value.kind(), host::Value::Kind::Number) << "refused call " << n;
      EXPECT_EQ(refused.value.number(), block.value.number()) << "refused call " << n;
    }
    EXPECT_TRUE(fellBack);
  }
  EXPECT_DOUBLE_EQ(evaluate(6, 0).value.number(),
                   (23 * 60 + 55) / 1440.0 - 1);  // 23:55 the day before
}

}  // namespace
