// The host's memory checks against an add-in that breaks each rule on purpose: each fault must
// show among the host's problems, and a well-behaved call must show none.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "host/addins/memory_ledger.h"
#include "host/addins/records.h"
#include "host/core/book_data.h"
#include "tests/support/sanitizers.h"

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
    host::Workbook book = host::csvBook(row + "\n", "m.csv");
    host::AddinHost addin(book);
    ASSERT_TRUE(addin.load(c.library)) << addin.lastError();
    ASSERT_EQ(problemsOf(addin), "");
    book.setFunctions(&addin);
    EXPECT_EQ(host::sheetCsv(book), std::string(c.shown) + "\n");
    const std::string problems = problemsOf(addin);
    if (c.problems.empty()) {
      EXPECT_EQ(problems, "");
    }
    for (const std::string& p : c.problems)
      EXPECT_NE(problems.find(p), std::string::npos) << problems;
    book.setFunctions(nullptr);
  }
}

// Blocks are reused, but none given back during a hand-over before it ends: a second xlFree
// must still find its record among the given back, not in a new one built in the same memory.
TEST(MemoryChecksTest, LedgerReusesBlocksOnlyOnceControlIsBack) {
  host::MemoryLedger ledger;
  const auto text = [&](const char* t) {
    return ledger.handOut([&](host::Block& b) { return host::textRecord(t, b); });
  };
  const XlOper first = text("first");
  ledger.giveBack(first);
  const XlOper second = text("second");
  EXPECT_NE(second.val.str, first.val.str);
  ledger.giveBack(first);
  ledger.giveBack(second);
  EXPECT_EQ(ledger.problems(), std::vector<std::string>{"a host value was given back twice"});
  EXPECT_EQ(ledger.live(), 0u);

  ledger.handoverEnded();
  const XlOper again = text("again");
  EXPECT_TRUE(again.val.str == first.val.str || again.val.str == second.val.str);
  EXPECT_EQ(ledger.live(), 1u);
  // A record that could not be built keeps no block from the next.
  EXPECT_THROW(
      ledger.handOut([&](host::Block& b) { return host::textRecord(std::string(300, 'x'), b); }),
      host::CannotRepresent);
  const XlOper next = text("next");
  EXPECT_TRUE(next.val.str == first.val.str || next.val.str == second.val.str);
  EXPECT_NE(next.val.str, again.val.str);
}

// Every kind of record the ledger hands out, call after call, in each way a call can end (given
// back, a build that fails on the way, a recorded answer kept for replay, then let go): once
// warm, the ledger holds no block more. A reuse lost once per call would add one per round.
TEST(MemoryChecksTest, LedgerBlocksStayBoundedCallAfterCall) {
  using Build = std::function<XlOper(host::Block&)>;
  const std::vector<host::Value> three(3, host::Value::ofNumber(1));
  const std::pair<const char*, Build> kinds[] = {
      {"number", [](host::Block& b) { return host::scalarRecord(host::Value::ofNumber(1), b); }},
      {"truth value",
       [](host::Block& b) { return host::scalarRecord(host::Value::ofBoolean(true), b); }},
      {"error",
       [](host::Block& b) {
         return host::scalarRecord(host::Value::ofError(host::ErrorValue::NA), b);
       }},
      {"text", [](host::Block& b) { return host::textRecord("abc", b); }},
      {"array", [&](host::Block& b) { return host::arrayRecord(1, 3, three, b); }},
      {"reference", [](host::Block& b) { return host::referenceRecord(host::Area{0, 2, 0, 1, 0}, b); }},
  };
  enum class End { GivenBack, FailedBuild, KeptForReplay };
  for (const End end : {End::GivenBack, End::FailedBuild, End::KeptForReplay}) {
    for (const auto& kind : kinds) {
      const Build& build = kind.second;
      SCOPED_TRACE(std::string(kind.first) + ", way " + std::to_string(static_cast<int>(end)));
      host::MemoryLedger ledger;
      // One call: two records out at once, given back, control back with the host.
      const auto call = [&] {
        if (end == End::KeptForReplay) ledger.keepGivenBack(true);
        const XlOper first = ledger.handOut(build);
        if (end == End::FailedBuild) {
          EXPECT_THROW(ledger.handOut([](host::Block& b) {
            return host::textRecord(std::string(300, 'x'), b);
          }),
                       host::CannotRepresent);
        }
        const XlOper second = ledger.handOut(build);
        ledger.giveBack(second);
        ledger.giveBack(first);
        ledger.handoverEnded();
        if (end == End::KeptForReplay) {
          ledger.keepGivenBack(false);
          ledger.keepNone();
        }
      };
      call();
      const std::size_t warm = ledger.blocks();
      EXPECT_LE(warm, 3u);
      for (int i = 0; i < 50; ++i) call();
      EXPECT_EQ(ledger.blocks(), warm);
      EXPECT_EQ(ledger.live(), 0u);
      EXPECT_EQ(ledger.problems(), std::vector<std::string>{});
    }
  }
}

// The sample month through the add-in, then every formula of it again and again, each a call of
// the add-in with the letters of its type text (A, B, J, P and R all among them): once the first
// round has warmed the host, the rounds after it take no block more.
TEST(MemoryChecksTest, CallsOfEveryTypeLetterReuseTheHostsBlocks) {
  std::ifstream in(std::string(TALLYHAND_SOURCE_DIR) + "/examples/timesheet.csv", std::ios::binary);
  std::stringstream csv;
  csv << in.rdbuf();
  ASSERT_FALSE(csv.str().empty());
  host::Workbook book = host::csvBook(csv.str(), "timesheet.csv");
  host::AddinHost addin(book);
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
  book.setFunctions(&addin);
  book.calculate();

  std::vector<std::string> formulas;
  std::set<char> letters;
  book.sheetData(0).forEachCell([&](const host::CellData& c) {
    if (!c.isFormula) return;
    formulas.push_back(c.formula);
    for (const auto& r : addin.registrations())
      if (c.formula.find(r.functionText + "(") != std::string::npos)
        letters.insert(r.typeText.begin(), r.typeText.end());
  });
  ASSERT_EQ(std::string(letters.begin(), letters.end()), "ABJPR");

  const auto round = [&] {
    for (const std::string& f : formulas) book.evaluateText(f);
  };
  round();
  const std::size_t warm = addin.hostBlocks();
  const std::size_t callsBefore = addin.allCalls();
  for (int i = 0; i < 3; ++i) round();
  EXPECT_GT(addin.allCalls() - callsBefore, 3 * formulas.size());
  EXPECT_EQ(addin.hostBlocks(), warm);
  EXPECT_EQ(addin.liveHostValues(), 0u);
  EXPECT_EQ(problemsOf(addin), "");
  book.setFunctions(nullptr);
}

// Reused memory must fail an add-in's stray read as memory of its own would: past a string's
// end, past an array's elements, or after the record was given back.
#ifdef TALLYHAND_ASAN
unsigned char readByte(const void* p) {
  return *static_cast<const volatile unsigned char*>(p);
}

TEST(MemoryChecksDeathTest, StrayReadsOfReusedMemoryAreCaught) {
  host::MemoryLedger ledger;
  const XlOper text =
      ledger.handOut([&](host::Block& b) { return host::textRecord("abc", b); });
  EXPECT_EQ(readByte(text.val.str + 3), 'c');
  EXPECT_DEATH(readByte(text.val.str + 4), "use-after-poison");
  const std::vector<host::Value> three(3, host::Value::ofNumber(1));
  const XlOper wide =
      ledger.handOut([&](host::Block& b) { return host::arrayRecord(1, 3, three, b); });
  ledger.giveBack(wide);
  ledger.handoverEnded();
  const XlOper narrow = ledger.handOut(
      [&](host::Block& b) { return host::arrayRecord(1, 1, std::vector{three[0]}, b); });
  ASSERT_EQ(narrow.val.array.elements, wide.val.array.elements);  // the same memory, reused
  EXPECT_DEATH(readByte(narrow.val.array.elements + 1), "use-after-poison");
  ledger.giveBack(text);
  EXPECT_DEATH(readByte(text.val.str + 1), "use-after-poison");
}
#endif

}  // namespace
