// KRNO_Calculate through the host as a recalculation of the sample month calls it: one cell at a
// time, every reference read afresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "host/cli/books.h"
#include "host/addins/addin_host.h"

namespace {

host::Argument number(double n) {
  host::Argument a;
  a.kind = host::Argument::Kind::Literal;
  a.value = host::Value::ofNumber(n);
  return a;
}

host::Argument reference(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                         std::int32_t lastColumn) {
  host::Argument a;
  a.kind = host::Argument::Kind::Reference;
  a.area = {firstRow, lastRow, firstColumn, lastColumn};
  return a;
}

// Alice's block of examples/month.csv: log R4:AW9 (day 0 = the previous month), shift table
// K2:P5, shift rows in row 3.
void monthOfCells(benchmark::State& state) {
  host::Workbook book = host::readBook(MONTH_PATH);
  host::AddinHost addin(book);
  if (!addin.load(PUNCHCALC_PATH)) {
    state.SkipWithError(addin.lastError().c_str());
    return;
  }
  const host::Argument log = reference(3, 8, 17, 48);
  const host::Argument shifts = reference(1, 4, 10, 15);
  const std::int32_t calculate = addin.find("KRNO_Calculate");
  for (auto _ : state) {
    for (int day = 1; day <= 30; ++day) {
      for (int item = 6; item < 12; ++item) {
        const std::vector<host::Argument> args = {number(day), number(item), log,      shifts,
                                                  number(1),   number(1),    number(1)};
        benchmark::DoNotOptimize(addin.call(calculate, args, book));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 30 * 6);
  addin.close();
}
BENCHMARK(monthOfCells)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
