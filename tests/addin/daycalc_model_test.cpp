// KRNO_Calculate and KRNO_AutoFill against a plain model written from their description alone:
// small random workbooks (night shifts, joined periods, punches near midnight and near window
// edges, missing and extra punches, odd cells, unsorted columns, integer extremes) evaluated
// through the host and compared cell by cell, exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "host/engine/workbook.h"
#include "tests/addin/generated_workbooks.h"
#include "tests/support/formula_table.h"
#include "tests/support/host_values.h"

namespace {

using daymodel::Workbook;
using daymodel::formulaColumn;
namespace model = daymodel::model;
using host::Value;
using support::describe;

// ---- the comparison ----------------------------------------------------------------------------

// What the host shows for the model's result.
Value shown(const model::Result& r, const model::Grid& grid) {
  // Maps the model's result to what the host shows. A CellOf result copies that grid cell, but an
  // empty cell is shown as the number 0.
  switch (r.kind) {
    case model::Result::Kind::Number:
      return Value::ofNumber(r.number);
    case model::Result::Kind::ValueError:
      return support::valueError;
    case model::Result::Kind::CellOf: {
      const Value& cell = grid.at(r.row, r.column);
      return cell.kind() == Value::Kind::Empty ? Value::ofNumber(0) : cell;
    }
  }
  // Reached only for a kind outside the three cases above.
  return {};
}

// Exact comparison with no tolerance. Values of any other kind, such as Empty, are equal once
// their kinds match.
bool same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Number:
      return a.number() == b.number();
    case Value::Kind::Error:
      return a.error() == b.error();
    case Value::Kind::Text:
      return a.text() == b.text();
    case Value::Kind::Boolean:
      return a.boolean() == b.boolean();
    default:
      return true;
  }
}

// Counts over one batch of seeds; reported as test properties and used by the batch's checks.
struct Tally {
  std::size_t workbooks = 0;
  std::size_t cells = 0;
  std::size_t numbers = 0;
  std::size_t filled = 0;
  std::size_t mismatches = 0;
};

// Builds the seed's workbook, loads the add-in, and evaluates each formula row in formulaColumn
// against the model. Only the first five mismatches print in full, with the CSV, so output stays
// bounded; later ones are still counted.
void compare(std::uint32_t seed, Tally& tally) {
  const Workbook generated = daymodel::generate(seed);
  const std::string csv = generated.csv();
  host::Workbook book = host::csvBook(csv, "generated.csv");
  host::AddinHost addin(book);
  ASSERT_TRUE(addin.load(PUNCHCALC_PATH)) << addin.lastError();
  // From here on, the book's formulas resolve through the loaded add-in.
  book.setFunctions(&addin);
  const model::Grid grid = generated.grid();
  ++tally.workbooks;
  tally.filled += generated.filledCells;
  for (std::size_t i = 0; i < generated.formulas.size(); ++i) {
    const Value actual = book.cellValue(static_cast<std::int32_t>(i), formulaColumn);
    const Value expected = shown(generated.expected[i], grid);
    ++tally.cells;
    if (expected.kind() == Value::Kind::Number) ++tally.numbers;
    if (same(actual, expected)) continue;
    if (++tally.mismatches <= 5) {
      ADD_FAILURE() << "seed " << seed << ", row " << i + 1 << ": " << generated.formulas[i]
                    << "\n  add-in: " << describe(actual) << "\n  model:  " << describe(expected)
                    << "\nworkbook:\n"
                    << csv;
    }
  }
  // Checked after every cell is evaluated, so each value the host returned was freed.
  EXPECT_EQ(addin.liveHostValues(), 0u);
  EXPECT_EQ(addin.memoryProblems(), std::vector<std::string>{});
}

#if defined(__SANITIZE_ADDRESS__)
// Smaller batches under AddressSanitizer: 60 workbooks instead of 150.
constexpr std::uint32_t workbooksPerBatch = 60;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint32_t workbooksPerBatch = 60;
#else
constexpr std::uint32_t workbooksPerBatch = 150;
#endif
#else
constexpr std::uint32_t workbooksPerBatch = 150;
#endif

class DayCalcModelTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DayCalcModelTest, AddinAgreesWithTheModelOnGeneratedWorkbooks) {
  Tally tally;
  // Batch b covers seeds b*N to b*N+N-1. With N=150, batch 2 runs seeds 300 to 449.
  const std::uint32_t first = GetParam() * workbooksPerBatch;
  for (std::uint32_t seed = first; seed < first + workbooksPerBatch; ++seed) {
    compare(seed, tally);
    // An ASSERT inside compare leaves only compare, so the batch stops here.
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(tally.mismatches, 0u) << "of " << tally.cells << " cells";
  // About two a workbook: fewer means the books stopped reaching the auto-fill's joined blocks.
  EXPECT_GE(tally.filled, tally.workbooks);
  RecordProperty("workbooks", static_cast<int>(tally.workbooks));
  RecordProperty("cells", static_cast<int>(tally.cells));
  RecordProperty("numbers", static_cast<int>(tally.numbers));
  RecordProperty("filled", static_cast<int>(tally.filled));
}

// Four batches, 0 to 3: 600 seeds, or 240 under the sanitizer.
INSTANTIATE_TEST_SUITE_P(Seeds, DayCalcModelTest, ::testing::Range(0u, 4u));

}  // namespace
