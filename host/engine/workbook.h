// The substitute spreadsheet's sheet: cells holding values or formulas, evaluated on demand.
// It knows nothing of the add-in's C interface: functions beyond its own reach it through
// host::Functions, which the add-in loader implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/errors.h"
#include "host/core/serial_date.h"
#include "host/core/value.h"

namespace host {

struct BookData;
class BookReceiver;
struct SheetData;
class Workbook;

// Worksheet functions other than the sheet's own (TEXT, VALUE).
class Functions {
 public:
  virtual ~Functions() = default;
  // The function a formula names, compared without regard to case, or -1. An id stays good while
  // version() is unchanged, so a formula resolves its name once, not on every call.
  virtual std::int32_t find(std::string_view name) const = 0;
  virtual std::uint64_t version() const = 0;
  // Wrong argument counts are the callee's to answer (#VALUE!). A callee may read cells of `book`
  // (cellValue) while it runs.
  virtual Value call(std::int32_t id, const std::vector<Argument>& args, Workbook& book) = 0;
  bool has(std::string_view name) const { return find(name) >= 0; }
};

// A chain of references too deep to evaluate (it would exhaust the stack): the message names
// where.
class ChainTooDeep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Workbook {
 public:
  // What becomes of a formula the language cannot read: it shows #NAME? and is listed in
  // problems() (the files of other programs), or it stops the read with its ParseError (a CSV
  // written for this host).
  enum class Formulas { MayFail, MustParse };
  // The sheets a file reader hands as it reads (`read` calls the receiver), so a large book is
  // never held whole.
  static Workbook fromReader(const std::string& fileName,
                             const std::function<void(BookReceiver&)>& read,
                             Formulas formulas = Formulas::MayFail);
  // The sheets a file reader gave (consumed sheet by sheet); the same rules.
  static Workbook fromData(BookData&& data, const std::string& fileName);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  void setFunctions(Functions* functions);

  // The file it was read from, as given.
  const std::string& fileName() const;
  std::int32_t sheetCount() const;
  const std::string& sheetName(std::int32_t sheet) const;
  // The sheet of that name (compared without regard to ASCII case), or -1.
  std::int32_t findSheet(std::string_view name) const;
  // The extent of a sheet (the first by default): one past its last row and column holding
  // anything.
  std::int32_t rows(std::int32_t sheet = 0) const;
  std::int32_t columns(std::int32_t sheet = 0) const;
  // How many cells the sheet keeps, the empty ones of its bulk included: those within IV65536 are
  // laid out up to its last row and column holding anything there, each beyond it alone.
  std::size_t heldCells(std::int32_t sheet = 0) const;
  // The sheet of the cell being evaluated (the calling cell of an add-in function); 0 outside
  // any evaluation.
  std::int32_t currentSheet() const;

  // The cell's value, evaluating its formula on first use; zero-based. A cell outside the sheet
  // is empty. A formula's value is never Empty, Reference or Array: those show as 0, the
  // referenced (top-left) cell's value and the top-left element. Called from outside any
  // evaluation, a chain of references too deep to follow throws ChainTooDeep; inside one (a
  // callee reading cells) the cell reads as #VALUE! and the outermost call throws.
  Value cellValue(std::int32_t sheet, std::int32_t row, std::int32_t column);
  Value cellValue(std::int32_t row, std::int32_t column) { return cellValue(0, row, column); }
  // The values of a block of cells, row by row, each as cellValue gives it: visit(value). One
  // entry for the block, not one per cell (the add-in reads the punch log whole on every call).
  template <class Visit>
  void forEachValue(const Area& block, const Visit& visit) {
    forEachValue(block, &visit, [](const void* v, const Value& value) {
      (*static_cast<const Visit*>(v))(value);
    });
  }
  // Whether the cell's value is known without evaluating anything.
  bool isCalculated(std::int32_t sheet, std::int32_t row, std::int32_t column) const;
  bool isCalculated(std::int32_t row, std::int32_t column) const {
    return isCalculated(0, row, column);
  }
  // Evaluates text as a formula (leading "=" optional), for the host's own evaluate. The result
  // is the formula's own (it may be a Reference, Empty or Array); #VALUE! when it does not parse.
  Value evaluateText(std::string_view text);

  // Evaluates every formula of every sheet, in sheet order (throws ChainTooDeep).
  void calculate();
  // A sheet as a writer takes it: every cell holding anything, formulas with their computed
  // results, formats and column widths; its cells are handed one at a time (eachCell) while the
  // workbook lives.
  SheetData sheetData(std::int32_t sheet);
  // The number format codes sheetData's cells index; [0] is "General".
  const std::vector<std::string>& formats() const;
  // The date system the book counts its serial days in, as its file said.
  DateSystem dateSystem() const;
  // Fixes the moment TODAY and NOW see (days since 1899-12-30, local time), for a run that must
  // repeat; unfixed, it is the system's clock when a formula first asks.
  void setNow(double daysSince1899);

  // The circular references met so far, each "FILE: circular reference: A1 -> B1 -> A1", named
  // from the cell that comes first in the book. As the spreadsheet does with iteration off, every
  // cell of a circle shows 0 and the cells that read them compute with that.
  const std::vector<std::string>& circles() const;

  // Formulas that read as #NAME? or #REF! for want of our language, a function, a name, a cell
  // or sheet, or another workbook: "Sheet!A1: why", in sheet order. Functions are checked against
  // those set by setFunctions when it is called; then come those a callee met while evaluating
  // (noteProblem).
  const std::vector<std::string>& problems() const;
  // A callee (the add-in host) tells why the cell being evaluated shows an error it could not
  // avoid: listed in problems() once per cell until setFunctions is called again.
  void noteProblem(const std::string& why);

 private:
  Workbook();
  class Layout;
  class BookLoader;
  struct Impl;
  void forEachValue(const Area& block, const void* visit,
                    void (*call)(const void* visit, const Value& value));
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
