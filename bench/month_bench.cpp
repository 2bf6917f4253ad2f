// The table ./tallyhand bench prints:
//
//     month_bench TIMESHEET.csv PUNCHCALC [--phases BOOK.xlsx OUT.xlsx]
//                 [-- LABEL FORMULAS COMMAND... ]...
//
// First each worksheet function called through the host on cells of TIMESHEET (the sample
// month, evaluated first): host round trips and time per call, and for every function the
// add-in's own time (the host's answers to its callbacks recorded once and replayed, no clock
// read inside the timed loop). Then
// each COMMAND run once as a child process: wall time, peak memory (the largest resident set among
// it and its waited-for children) and time per formula, for FORMULAS formulas. With --phases,
// the time of each step of BOOK.xlsx's month in this process: reading it, calculating it,
// writing it whole to OUT.xlsx; and first the reader alone, its cells dropped, with the sheets'
// XML it reads per second.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "host/files/book_files.h"
#include "host/files/package_reader.h"
#include "host/files/xlsx_package.h"
#include "host/formula/formula.h"

namespace {

using Clock = std::chrono::steady_clock;

// One call of each function on the sample month's cells (Alice's day 1 unless noted).
const char* const calls[] = {
    "KRNO_Calculate(1,6,$AD$2:$BI$9,$BK$2:$BP$8,1,-1,1)",
    "KRNO_CalcBaseWorkingTime($BK$2:$BP$2)",
    "KRNO_CalcActualWorkingTime($BK$2:$BP$2,E2:J2,K2,L2)",
    "KRNO_CalcActualOvertime($BK$5:$BP$5,E95:J95,0,0,0.010416666666666666)",  // Dana
    "KRNO_CalcAbsentTime($BK$2:$BP$2,E2:J2,K2,L2)",
    "KRNO_CalcLateOrEarlyOutTime($BK$2,E2,0,K2,L2)",
    "KRNO_CalcTimeoff($BK$2:$BP$2,K2,L2)",
    "KRNO_IsRecordMissing($BK$2,E2,K2,L2)",
    "KRNO_TimeToDisplayFormat(E2,\"hh:mm\")",
    "KRNO_DisplayFormatToTime(\"14:00 (+)\")",
    "KRNO_IfError(I2,\"??:??\")",
    "KRNO_IsOdd(7)",
    "KRNO_IsEven(7)",
    "KRNO_CalcTimeZone($BS$2:$BS$8,$BT$2:$BT$8,0,2)",
    "KRNO_UnionTimeZones($BS$2:$BT$22,7,0,0,1,$BU$2:$BU$3,0,0)",
    "KRNO_AutoFill(1,E126:J126,$BK$2:$BP$8,5)",  // Erin
};

std::vector<host::Argument> arguments(const host::Expr& call, const double* parameters) {
  std::vector<host::Argument> args(call.args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const host::Expr& a = call.args[i];
    if (a.kind == host::Expr::Kind::Reference) {
      args[i].kind = host::Argument::Kind::Reference;
      args[i].area = a.areaAt(0, 0, 0, parameters);
    } else if (a.kind == host::Expr::Kind::Constant) {
      args[i].kind = host::Argument::Kind::Literal;
      args[i].value = a.constant(parameters);
    }
  }
  return args;
}

std::string fixed(double value, int decimals) {
  // Figures for a person, not cells: the C library's formatting is fine here.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

void row(const std::string& what, const std::string& a, const std::string& b,
         const std::string& c) {
  std::printf("%-64s %14s %14s %16s\n", what.c_str(), a.c_str(), b.c_str(), c.c_str());
}

int functionTable(const std::string& timesheet, const std::string& punchcalc) {
  host::Workbook book = host::readBook(timesheet);
  host::AddinHost addin(book);
  if (!addin.load(punchcalc)) {
    std::fprintf(stderr, "month_bench: %s\n", addin.lastError().c_str());
    return 1;
  }
  book.setFunctions(&addin);
  host::sheetCsv(book);  // every cell calculated: what follows times the calls alone
  row("function (through the host, on the sample month)", "round trips", "ns per call",
      "add-in's own ns");
  for (const char* text : calls) {
    const host::ParsedFormula parsed = host::parseFormula(text);
    const host::Expr& call = parsed.shape;
    const auto args = arguments(call, parsed.parameters.data());
    const std::int32_t id = addin.find(call.name->text);
    constexpr int warmUp = 200;
    constexpr int rounds = 20000;
    for (int i = 0; i < warmUp; ++i) addin.call(id, args, book);
    const std::size_t before = addin.allCalls();
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) addin.call(id, args, book);
    const auto elapsed = Clock::now() - start;
    const double trips = static_cast<double>(addin.allCalls() - before) / rounds;
    // The add-in alone: the host's answers replayed, no clock read inside the loop.
    const auto own = addin.timeAlone(id, args, rounds);
    row("  " + call.name->text, fixed(trips, 1),
        fixed(std::chrono::duration<double, std::nano>(elapsed).count() / rounds, 0),
        own ? fixed(std::chrono::duration<double, std::nano>(*own).count() / rounds, 0)
            : std::string("?"));
  }
  book.setFunctions(nullptr);
  addin.close();
  if (!addin.memoryProblems().empty()) {
    std::fprintf(stderr, "month_bench: %s\n", addin.memoryProblems().front().c_str());
    return 1;
  }
  return 0;
}

// The bytes of BOOK.xlsx's sheets' XML, inflated: what reading speed is counted in.
std::uint64_t sheetXmlBytes(const std::string& book) {
  class Count : public host::XmlHandler {
   public:
    std::uint64_t seen = 0;
    void start(const host::XmlName&, const host::XmlAttributes&) override {}
    void end(const host::XmlName&) override {}
    void text(std::string_view) override {}
    bool wantsText() const override { return false; }
    void bytes(std::string_view piece) override { seen += piece.size(); }
  };
  host::Package package(book);
  Count count;
  for (const host::XlsxSheet& sheet : host::xlsxBook(package).sheets) package.parse(sheet.part, count);
  return count.seen;
}

// Takes every cell the reader hands on and keeps none: the reader's own time.
class DropCells : public host::BookReceiver {
 public:
  void sheets(std::vector<std::string>) override {}
  void formats(std::vector<std::string>) override {}
  void cell(std::size_t, host::CellData&&) override {}
  void widths(std::size_t, std::vector<host::ColumnWidth>) override {}
};

int phaseTable(const std::string& book, const std::string& out, const std::string& punchcalc) {
  auto seconds = [](Clock::duration d) { return fixed(std::chrono::duration<double>(d).count(), 2); };
  const double megabytes = static_cast<double>(sheetXmlBytes(book)) / 1e6;
  auto rate = [&](Clock::duration d) {
    return fixed(megabytes / std::chrono::duration<double>(d).count(), 0);
  };
  // On a shared machine the CPU time tells the reader's own speed better than the wall.
  const std::clock_t readerCpu = std::clock();
  const auto readerStart = Clock::now();
  DropCells dropped;
  host::readXlsx(book, dropped);
  const auto readerTime = Clock::now() - readerStart;
  const double readerCpuSeconds = static_cast<double>(std::clock() - readerCpu) / CLOCKS_PER_SEC;
  // The steps of `sheethost calc BOOK --out OUT`; beside each one's wall time, this thread's CPU
  // time: what the other threads (inflating, the XML, deflating) do not take off its path.
  const auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double cpuStart = threadCpu();
  const auto start = Clock::now();
  host::Workbook workbook = host::readBook(book);
  const auto read = Clock::now();
  const double cpuRead = threadCpu();
  host::AddinHost addin(workbook);
  if (!addin.load(punchcalc)) {
    std::fprintf(stderr, "month_bench: %s\n", addin.lastError().c_str());
    return 1;
  }
  workbook.setFunctions(&addin);
  workbook.calculate();
  workbook.setFunctions(nullptr);
  const auto calculated = Clock::now();
  const double cpuCalculated = threadCpu();
  const host::BookOut whole{
      static_cast<std::size_t>(workbook.sheetCount()), workbook.formats(),
      [&](std::size_t i) { return workbook.sheetData(static_cast<std::int32_t>(i)); }};
  host::writeXlsxInPlace(book, out, whole);
  const auto written = Clock::now();
  const double cpuWritten = threadCpu();
  addin.close();
  std::printf("\n");
  row("the three-sheet xlsx month, step by step in one process", "wall s", "sheet XML MB/s",
      "MB/s of CPU time");
  row("  the reader alone (" + fixed(megabytes, 1) + " MB of sheet XML: inflate, XML, cells)",
      seconds(readerTime), rate(readerTime), fixed(megabytes / readerCpuSeconds, 0));
  row("", "wall s", "this thread's CPU s", "");
  row("  read (" + book + ", formulas entered)", seconds(read - start),
      fixed(cpuRead - cpuStart, 2), "");
  row("  calculate", seconds(calculated - read), fixed(cpuCalculated - cpuRead, 2), "");
  row("  write over a copy of the book (formulas' results)", seconds(written - calculated),
      fixed(cpuWritten - cpuCalculated, 2), "");
  return 0;
}

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = 0;
};

std::optional<Run> runOnce(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);  // or the child's copy of the buffer prints the table twice
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Only the measured program's figures go to the table.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return std::nullopt;
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: month_bench TIMESHEET.csv PUNCHCALC [-- LABEL FORMULAS COMMAND...]...\n");
    return 2;
  }
  if (int rc = functionTable(argv[1], argv[2]); rc != 0) return rc;
  int first = 3;
  if (argc >= 6 && std::string(argv[3]) == "--phases") {
    try {
      if (int rc = phaseTable(argv[4], argv[5], argv[2]); rc != 0) return rc;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "month_bench: %s\n", e.what());
      return 1;
    }
    first = 6;
  }
  std::vector<std::vector<std::string>> runs;
  for (int i = first; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      runs.emplace_back();
    } else if (!runs.empty()) {
      runs.back().emplace_back(argv[i]);
    }
  }
  std::printf("\n");
  row("whole month, one run each", "wall s", "peak MB", "us per formula");
  std::optional<double> firstPerFormula;
  long firstPeak = 0;
  for (auto& r : runs) {
    if (r.size() < 3) continue;
    const std::string label = r[0];
    const double formulas = std::atof(r[1].c_str());
    auto run = runOnce(std::vector<std::string>(r.begin() + 2, r.end()));
    if (!run || run->status != 0) {
      row("  " + label, "failed", "", "");
      continue;
    }
    row("  " + label + " (" + fixed(formulas, 0) + " formulas)", fixed(run->seconds, 2),
        fixed(static_cast<double>(run->peakKilobytes) / 1024, 0),
        fixed(run->seconds * 1e6 / formulas, 2));
    if (!firstPerFormula) {
      firstPerFormula = run->seconds / formulas;
      firstPeak = run->peakKilobytes;
    } else {
      row("    time per formula and peak memory against the first",
          fixed(run->seconds / formulas / *firstPerFormula, 1) + "x",
          fixed(static_cast<double>(run->peakKilobytes) / static_cast<double>(firstPeak), 1) + "x",
          "");
    }
  }
  return 0;
}
