// Every worksheet function the add-in registers, called through the host with arbitrary arguments:
// numbers up to the extremes, texts (some past the host's 255 bytes), booleans, every error value,
// omitted arguments, single cells, ranges of any shape (one row, one column, written inverted),
// distant cells, nested calls and wrong argument counts, on a small sheet of mixed cells.
// After each evaluation the host's memory ledger must balance: every value the host handed out
// was given back once, every result the add-in marked was handed to xlAutoFree once, nothing else
// was freed. A crash, or an exception that escaped a function's barrier, is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "host/engine/workbook.h"

namespace {

constexpr int gridRows = 8;
constexpr int gridColumns = 8;
constexpr int formulaColumn = gridColumns;  // formulas go in column I, one per row

// The add-in stays loaded for the whole run, as in the spreadsheet; each input is a new sheet.
struct Session {
  host::Workbook book = host::csvBook("", "fuzz.csv");
  host::AddinHost addin{book};
  std::vector<host::AddinHost::Registration> functions;

  Session() {
    if (!addin.load(PUNCHCALC_PATH)) {
      std::fprintf(stderr, "cannot load the add-in: %s\n", addin.lastError().c_str());
      std::abort();
    }
    functions = addin.registrations();
  }
};

Session& session() {
  static Session s;
  return s;
}

std::string numberText(double n) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, result.ptr);
}

std::string columnName(int c) {
  std::string name;
  for (c += 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

std::string cellName(int row, int column) {
  return columnName(column) + std::to_string(row + 1);
}

std::string number(FuzzedDataProvider& in) {
  static const double edges[] = {0,           -0.0,        0.5,         1,           -1,
                                 2,           1.9999999,   0.9999999,   32767.5,     -32768.5,
                                 2147483647,  2147483648., -2147483649., 1e15,        -1e15,
                                 1e308,       -1e308,      4.9e-324,    1.0 / 86400, 65536};
  if (in.ConsumeBool()) return numberText(in.PickValueInArray(edges));
  return numberText(in.ConsumeFloatingPoint<double>());
}

// A cell entered as typed.
std::string cellText(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return "";
    case 1:
    case 2:
      return number(in);
    case 3: {  // a time of day, sometimes past 24 hours
      const int minutes = in.ConsumeIntegralInRange(0, 3 * 1440);
      return std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
             std::to_string(minutes % 60);
    }
    case 4:
      return in.ConsumeBool() ? "TRUE" : "FALSE";
    case 5:
      return in.PickValueInArray({"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"});
    default: {  // text, quoted for the CSV
      std::string text = in.ConsumeRandomLengthString(12);
      std::string quoted = "\"";
      for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      return quoted + "\"";
    }
  }
}

// A whole column is handed over cell by cell, 65,536 of them, some hundred times the cost of the
// rest of an input: at most one to an input, and then only now and again.
bool wholeColumnTaken = false;

std::string reference(FuzzedDataProvider& in) {
  auto row = [&] { return in.ConsumeIntegralInRange(0, gridRows + 2); };
  auto column = [&] { return in.ConsumeIntegralInRange(0, gridColumns + 1); };
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0:
    case 1:
      return cellName(row(), column());
    case 2:  // distant cells, and areas too large for the host to hand over
      return in.PickValueInArray({"IV65536", "A65536", "IV1", "$B$40000", "A1:IV65536", "B1:F65536"});
    case 3:
    case 4: {  // one row
      const int r = row();
      return cellName(r, column()) + ":" + cellName(r, column());
    }
    case 5:
    case 6: {  // one column
      const int c = column();
      return cellName(row(), c) + ":" + cellName(row(), c);
    }
    case 7:  // a whole column, as a punch log often is
      if (!wholeColumnTaken && in.ConsumeIntegralInRange(0, 15) == 0) {
        wholeColumnTaken = true;
        return columnName(column()) + "1:" + columnName(column()) + "65536";
      }
      [[fallthrough]];
    default:  // any block, its corners in any order
      return cellName(row(), column()) + ":" + cellName(row(), column());
  }
}

std::string call(FuzzedDataProvider& in, int depth);

std::string argument(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return "";  // omitted
    case 1:
    case 2:
      return number(in);
    case 3:
      return in.ConsumeBool() ? "TRUE" : "FALSE";
    case 4:
      return in.PickValueInArray({"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"});
    case 5: {
      std::string text = in.ConsumeBool() ? std::string(in.ConsumeIntegralInRange(250, 300), 'x')
                                          : in.ConsumeRandomLengthString(10);
      std::string quoted = "\"";
      for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      return quoted + "\"";
    }
    case 6:
      if (depth < 2) return call(in, depth + 1);
      [[fallthrough]];
    default:
      return reference(in);
  }
}

std::string call(FuzzedDataProvider& in, int depth) {
  const auto& functions = session().functions;
  const auto& f = functions[in.ConsumeIntegralInRange<std::size_t>(0, functions.size() - 1)];
  int count = static_cast<int>(f.typeText.size()) - 1;
  if (in.ConsumeIntegralInRange(0, 15) == 0) count += in.ConsumeBool() ? 1 : -1;
  std::string text = f.functionText + "(";
  for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + argument(in, depth);
  return text + ")";
}

void check(const host::AddinHost& addin, const std::string& csv) {
  const auto problems = addin.memoryProblems();
  if (addin.liveHostValues() == 0 && problems.empty()) return;
  std::fprintf(stderr, "memory ledger out of balance (%zu live host values):\n",
               addin.liveHostValues());
  for (const auto& p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
  std::fprintf(stderr, "sheet:\n%s\n", csv.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Session& s = session();
  wholeColumnTaken = false;
  // Each input's sheet goes with the input: one left behind for the next would make every input
  // look like a leak, and libFuzzer would run each one again to look for it.
  struct BlankAfterwards {
    Session& s;
    ~BlankAfterwards() { s.book = host::csvBook("", "fuzz.csv"); }
  } blank{s};
  const int formulas = in.ConsumeIntegralInRange(1, gridRows);
  std::string csv;
  for (int r = 0; r < gridRows; ++r) {
    for (int c = 0; c < gridColumns; ++c) csv += cellText(in) + ",";
    if (r < formulas) csv += "\"=" + call(in, 0) + "\"";
    csv += "\n";
  }
  try {
    s.book = host::csvBook(csv, "fuzz.csv");
    s.book.setFunctions(&s.addin);
  } catch (const host::InputError&) {
    return 0;  // a formula the host does not parse (a wrong count, a number it cannot read)
  }
  for (int r = 0; r < formulas; ++r) {
    try {
      s.book.cellValue(r, formulaColumn);
    } catch (const host::ChainTooDeep&) {
    }
    check(s.addin, csv);
  }
  return 0;
}
