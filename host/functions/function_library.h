// The sheet's own worksheet functions: one row each (its name, how many arguments it takes, the
// kind of each, its flags and its body), grouped by category in math.cpp, aggregate.cpp,
// criteria.cpp, logical.cpp, info.cpp, text.cpp, datetime.cpp and lookup.cpp. One dispatcher checks the count, converts each argument
// by its kind with the sheet's rules and returns the first error before the body runs, so a body
// sees plain values. The engine binds a formula's names to rows once, when it keeps the formula's
// shape. What they make of each kind of argument is listed with the host's other choices
// (host/core/host_choices.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/array_values.h"
#include "host/core/serial_date.h"
#include "host/core/single_value.h"
#include "host/core/value.h"

namespace host {

class LookupIndexes;

// One letter per argument kind:
//   n  a number (the single value converted as arithmetic converts it)
//   b  a truth value
//   t  text
//   v  any single value (a reference read as one cell)
//   r  a range as it is: a reference, an array, or a single value written directly
//   l  lazy: evaluated only when the body asks (FunctionContext::evaluate)
// Errors among n, b, t and v arguments end the call before the body runs unless the row takes
// errors; r and l arguments are the body's to look at.
namespace kinds {
inline constexpr char number = 'n';
inline constexpr char truth = 'b';
inline constexpr char text = 't';
inline constexpr char single = 'v';
inline constexpr char range = 'r';
inline constexpr char lazy = 'l';
}  // namespace kinds

enum FunctionFlag : std::uint8_t {
  TakesErrors = 1,  // errors among converted arguments reach the body
  NeedsCell = 2,    // the body asks where it is called from (FunctionContext::caller)
  Volatile = 4,     // its result may change from one calculation to the next
};

// Visits cells one by one; false stops the walk.
class CellVisitor {
 public:
  virtual bool visit(const Value& cell) = 0;
  // `count` empty cells in a row, beyond the sheet's extent (a whole column's rows past the last
  // one holding anything): one call for all of them. A visitor that ignores empty cells skips
  // them here.
  virtual bool visitEmpty(std::int64_t count) {
    const Value empty;
    for (std::int64_t i = 0; i < count; ++i) {
      if (!visit(empty)) return false;
    }
    return true;
  }

 protected:
  ~CellVisitor() = default;
};

// What a body may ask of the workbook, given by the engine for one call.
class FunctionContext {
 public:
  // The arguments as the formula wrote them (omitted ones included).
  virtual std::size_t count() const = 0;
  // Argument `index` as its expression gives it: a reference stays one; an omitted one is Empty.
  virtual Value evaluate(std::size_t index) = 0;
  // The value of a cell, evaluating its formula on first use.
  virtual Value cell(std::int32_t sheet, std::int32_t row, std::int32_t column) = 0;
  // Each cell of `area` in row order, empty ones included, each evaluated on first use; the
  // empty ones beyond the sheet's extent in runs (CellVisitor::visitEmpty).
  virtual void eachCell(const Area& area, CellVisitor& visitor) = 0;
  // Skip: empty cells beyond the sheet's extent are not visited (they change nothing to `f`).
  enum class Empty { Visit, Skip };
  template <class F>  // bool(const Value&)
  void forEachCell(const Area& area, const F& f, Empty empty = Empty::Visit) {
    struct Adapter final : CellVisitor {
      const F& f;
      Empty empty;
      Adapter(const F& g, Empty e) : f(g), empty(e) {}
      bool visit(const Value& cell) override { return f(cell); }
      bool visitEmpty(std::int64_t count) override {
        return empty == Empty::Skip || CellVisitor::visitEmpty(count);
      }
    } adapter(f, empty);
    eachCell(area, adapter);
  }
  // The cell whose formula calls the function (its area's first corner; one cell).
  virtual Area caller() const = 0;
  // How far a sheet's cells reach in bulk: one past its last row and column holding anything
  // within IV65536 (0 for a sheet the book lacks). Every place beyond is empty but the outliers.
  virtual Area extent(std::int32_t sheet) const = 0;
  // The places of `area` beyond the bulk that hold anything (a few stray cells far out), row by
  // row, appended to `places` as (row, column).
  virtual void outliers(const Area& area,
                        std::vector<std::pair<std::int32_t, std::int32_t>>& places) = 0;
  // Whether a cell holds a formula, and whether that formula calls the sheet's function of that
  // index (sheetFunctionIndex) anywhere in it.
  virtual bool holdsFormula(std::int32_t sheet, std::int32_t row, std::int32_t column) = 0;
  virtual bool formulaCalls(std::int32_t sheet, std::int32_t row, std::int32_t column,
                            int function) = 0;
  // The book's date system.
  virtual DateSystem dateSystem() const = 0;
  // The moment of this run as days since 1899-12-30, local time: the same for every call (a run
  // may fix it, Workbook::setNow).
  virtual double now() = 0;
  // The reference that text names as a formula names one (`B2`, `$A$1:C3`, `'Punch log'!A1`),
  // on the calling cell's sheet unless it names another; #REF! when it names none.
  virtual Value reference(std::string_view text) = 0;
  // Indexes of lines searched for exact matches, kept for this calculation (nullptr: none kept).
  virtual LookupIndexes* lookupIndexes() = 0;
  // Whether every cell of `area` holds its value for the rest of this calculation: none is still
  // being evaluated (a circle read from inside).
  virtual bool settled(const Area& area) const = 0;
  // Whether the call is part of an array formula (host/core/array_values.h): where one value is
  // wanted, a range or array is then read element by element.
  virtual bool inArray() const { return false; }
  // A reference as the array of its cells' values, as an array formula reads it.
  Value arrayOf(Value v) {
    return host::arrayOf(std::move(v), [&](std::int32_t sheet, std::int32_t row,
                                           std::int32_t column) { return cell(sheet, row, column); });
  }
  // Where a single value is wanted (host/core/single_value.h): a range meets the calling cell.
  Value single(Value v, Span span = Span::Intersection) {
    return singleValue(
        std::move(v), span,
        [&](const Area& a) { return cell(a.sheet, a.firstRow, a.firstColumn); }, caller());
  }

 protected:
  ~FunctionContext() = default;
};

// The arguments a body sees: converted by their kinds (a range and a lazy argument as they are).
class Arguments {
 public:
  explicit Arguments(const std::vector<Value>& values) : values_(values) {}
  std::size_t count() const { return values_.size(); }
  double number(std::size_t i) const { return values_[i].number(); }
  bool truth(std::size_t i) const { return values_[i].boolean(); }
  const std::string& text(std::size_t i) const { return values_[i].text(); }
  const Value& value(std::size_t i) const { return values_[i]; }
  const std::vector<Value>& all() const { return values_; }

 private:
  const std::vector<Value>& values_;
};

struct SheetFunction {
  std::string_view name;
  std::uint8_t minArgs;
  std::uint8_t maxArgs;
  // A letter per argument (namespace kinds); past its end the last `repeat` letters repeat.
  std::string_view kinds;
  std::uint8_t repeat;
  std::uint8_t flags;
  Value (*body)(const Arguments& args, FunctionContext& context);

  char kindOf(std::size_t argument) const {
    if (argument < kinds.size()) return kinds[argument];
    const std::size_t past = argument - kinds.size();
    return kinds[kinds.size() - repeat + past % repeat];
  }
};

// The index of the function called `name` (any case), or -1 when the sheet has none.
int sheetFunctionIndex(std::string_view name);
const SheetFunction& sheetFunction(int index);

// Seeds RAND and RANDBETWEEN, for a run that must repeat; unseeded (and without the environment
// variable TALLYHAND_RANDOM_SEED, a decimal number) they start from the system's entropy.
void seedSheetRandom(std::uint64_t seed);

// Calls the function as the dispatcher does: count, arguments evaluated in order and converted,
// the first error, then the body. `scratch` holds the converted arguments (its memory reused).
Value callSheetFunction(const SheetFunction& f, FunctionContext& context,
                        std::vector<Value>& scratch);

}  // namespace host
