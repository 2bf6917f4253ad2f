// The host's memory checks against an add-in that breaks each rule on purpose: each fault must
// show among the host's problems, and a well-behaved call must show none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/addin_host.h"

namespace {

struct MemoryCase {
  const char* library;
  const char* function;
  const char* shown;
  std::vector<std::string> problems;  // each must appear in one of the host's problems
  int cells = 1;                      // cells in a row calling the function, each its own call
};

std::string problemsOf(const host::AddinHost& addin) {
  std::string all;
  for (const std::string& p : addin.memoryProblems()) all += p + "\n";
  return all;
}

TEST(MemoryChecksTest, EachFaultOfTheAddinIsCaught) {
  const MemoryCase cases[] = {
      {ROGUE_PATH, "ROGUE_Behaves", "1", {}},
      {ROGUE_PATH, "ROGUE_ReturnsNull", "#NUM!", {}},
      {ROGUE_PATH,
       "ROGUE_Keeps",
       "2",
       {"ROGUE_Keeps kept 1 host value(s) past its return", "1 host value(s) never given back"}},
      {ROGUE_PATH, "ROGUE_FreesTwice", "3", {"a host value was given back twice"}},
      {ROGUE_PATH, "ROGUE_FreesOwn", "4", {"xlFree of a value the host did not hand out"}},
      // The host forgets what was given back once a call returns; a stale one is still a stranger.
      {ROGUE_PATH,
       "ROGUE_FreesAgainLater",
       "6,7",
       {"xlFree of a value the host did not hand out"},
       2},
      {ROGUE_PATH, "ROGUE_CallsInFree", "5", {"Excel4v(16393) called inside xlAutoFree"}},
      {ROGUE_NOFREE_PATH,
       "ROGUE_Behaves",
       "1",
       {"a result asks for xlAutoFree, which the add-in does not export",
        "results to free: 1, handed to xlAutoFree: 0"}},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.function);
    std::string row;
    for (int i = 0; i < c.cells; ++i)
      row += std::string(i > 0 ? "," : "") + "\"=" + c.function + "(\"\"abc\"\")\"";
    host::Workbook book = host::Workbook::fromCsv(row + "\n", "m.csv");
    host::AddinHost addin(book);
    ASSERT_TRUE(addin.load(c.library)) << addin.lastError();
    ASSERT_EQ(problemsOf(addin), "");
    book.setFunctions(&addin);
    EXPECT_EQ(book.toCsv(), std::string(c.shown) + "\n");
    const std::string problems = problemsOf(addin);
    if (c.problems.empty()) {
      EXPECT_EQ(problems, "");
    }
    for (const std::string& p : c.problems)
      EXPECT_NE(problems.find(p), std::string::npos) << problems;
    book.setFunctions(nullptr);
  }
}

}  // namespace
