#include "host/workbook.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/book_data.h"
#include "host/csv.h"
#include "host/formula.h"
#include "host/operators.h"
#include "host/sheet_functions.h"
#include "host/typed_entry.h"

namespace host {

namespace {

constexpr std::size_t maxEvaluationDepth = 1000;

}  // namespace

// ---- the workbook -----------------------------------------------------------------------------

struct Workbook::Impl {
  enum class State : std::uint8_t { Ready, Pending, Evaluating };
  // A month holds millions of cells, most of them empty: each keeps its value in place, in 24
  // bytes with its bookkeeping; text is held aside, in `texts`, and shared by every read of it.
  struct Cell {
    double number = 0;          // Number
    std::uint32_t formula = 0;  // one of `formulas`, counted from 1; 0 for none
    std::uint32_t visit = 0;    // == Impl::visits while the current dependency walk has seen it
    std::uint32_t detail = 0;   // Text: index into `texts`; Boolean: 0 or 1; Error: its code
    std::uint16_t format = 0;   // index into `formats`
    Value::Kind kind = Value::Kind::Empty;  // never Reference or Array
    State state = State::Ready;
  };
  struct Sheet {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<Cell> cells;  // rows x columns, row by row
    std::vector<ColumnWidth> widths;
    // Per column, its cells not yet calculated: a reference to columns of constants, or of
    // formulas all calculated, needs no look at its cells.
    std::vector<std::uint32_t> unready;
  };
  struct Place {
    std::int32_t sheet;
    std::int32_t row;
    std::int32_t column;
    auto operator<=>(const Place&) const = default;
  };
  // A formula as cells hold it: a shape that every formula differing only in its numbers and
  // cell coordinates shares, and where its own of those start in `parameters`.
  struct Formula {
    const Expr* shape;
    std::size_t parameters;
  };
  // Where a formula is being evaluated: its cell, and its parameters.
  struct Frame {
    Place at;
    const double* parameters;
  };

  std::string fileName;
  SheetNames names;  // one per sheet, in order
  std::vector<Sheet> sheets;
  std::vector<std::string> formats{"General"};
  std::vector<Value> texts;  // each a Text value
  // Each shape once, each distinct formula once: the cells that repeat one share it.
  std::vector<std::unique_ptr<const Expr>> shapes;
  std::vector<Formula> formulas;
  std::vector<double> parameters;
  // What a file held where our language reads nothing, kept to be written back.
  std::map<Place, std::string> unreadable;
  // What reading left unreadable first (readProblems of them), then the cells whose functions the
  // functions set last lack: set again, only the latter are made anew.
  std::vector<std::string> problems;
  std::size_t readProblems = 0;
  Functions* functions = nullptr;
  // Moves whenever the functions set or their version change: a call resolved under another
  // stamp resolves its name again. 0 is no stamp.
  std::uint32_t functionsStamp = 1;
  std::uint64_t functionsVersion = 0;
  // Argument lists of add-in calls, one per depth of calls nested inside others' arguments or
  // callbacks; a deque, so an outer call's list stays put while inner ones are added.
  std::deque<std::vector<Argument>> argumentLists;
  std::size_t callDepth = 0;
  // Cells being evaluated, outermost first: a cell met again closes a circle.
  std::vector<Place> evaluating;
  // The first circular reference met. Callees (the add-in) sit between a cell and the cells it
  // reads, so nothing may be thrown through them: inner reads answer #VALUE! and the outermost
  // call throws this.
  std::string circle;
  std::uint32_t visits = 0;
  struct Step {
    Place at;
    bool expanded;
  };
  std::vector<Step> steps;  // the dependency walk's, kept for its memory
  // Large areas whose every cell is calculated: a cell once calculated stays so, and a month
  // refers to the same punch log from every cell of it.
  struct AreaHash {
    std::size_t operator()(const Area& a) const {
      std::uint64_t h = static_cast<std::uint32_t>(a.firstRow);
      for (std::int32_t v : {a.lastRow, a.firstColumn, a.lastColumn, a.sheet})
        h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(v);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  static constexpr std::int64_t smallArea = 16;
  std::unordered_set<Area, AreaHash> readyAreas;
  // Shapes of formulas evaluated as text, by their keys.
  FormulaReader textReader;
  std::unordered_map<std::string, std::unique_ptr<const Expr>> textShapes;
  // While loading: each shape by its key, each formula by its shape and parameters.
  FormulaReader reader;
  std::vector<FormulaReader> columnModels;  // the last formula read afresh in each column
  std::unordered_map<std::string, const Expr*> shapeByKey;
  std::unordered_map<std::string, std::uint32_t> formulaByKey;
  std::string key;

  Cell* find(const Place& at) {
    if (at.sheet < 0 || static_cast<std::size_t>(at.sheet) >= sheets.size()) return nullptr;
    Sheet& s = sheets[static_cast<std::size_t>(at.sheet)];
    if (at.row < 0 || at.column < 0 || at.row >= s.rows || at.column >= s.columns) return nullptr;
    return &s.cells[static_cast<std::size_t>(at.row) * static_cast<std::size_t>(s.columns) +
                    static_cast<std::size_t>(at.column)];
  }

  std::string placeName(const Place& at) const {
    std::string name = cellName(at.row, at.column);
    if (sheets.size() < 2) return name;
    return quoteSheetName(names[static_cast<std::size_t>(at.sheet)]) + "!" + name;
  }

  std::int32_t findSheetIndex(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (equalsIgnoringCase(names[i], name)) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  void addSheet(std::string name, std::size_t rows, std::size_t columns);
  // Enters a formula (no "=") into a cell of the sheet being loaded; throws ParseError.
  void enterFormula(Cell& cell, std::string_view formula, const Place& at);
  // Frees what loading alone needs.
  void finishLoading() {
    reader = {};
    columnModels = {};
    shapeByKey = {};
    formulaByKey = {};
    key = {};
  }
  Value cellValue(Workbook& book, const Place& at);
  static Value valueOf(const Cell& c, const std::vector<Value>& texts);
  // Keeps `v` (never a Reference or Array) in the cell.
  void store(Cell& c, Value v);
  void evaluateDependenciesFirst(Workbook& book, const Place& at);
  const Formula& formulaOf(const Cell& c) const { return formulas[c.formula - 1]; }
  const double* parametersOf(const Formula& f) const { return parameters.data() + f.parameters; }
  // `frame` is the cell whose formula `e` belongs to, and that formula's parameters.
  Value evaluate(Workbook& book, const Expr& e, const Frame& frame);
  Value call(Workbook& book, const Expr& e, const Frame& frame);
  // The function a call names, resolved once for the functions now set.
  std::int32_t functionOf(const Expr::CallName& name);
  Value sheetCall(Workbook& book, const Expr& e, const Frame& frame);
  // A reference read (a range of more than one cell is #VALUE!), an array's first element.
  Value single(Workbook& book, Value v);
  Value shown(Workbook& book, Value v);
  void throwIfCircular() const {
    if (!circle.empty() && evaluating.empty()) throw CircularReference(circle);
  }
};

void Workbook::Impl::addSheet(std::string name, std::size_t rows, std::size_t columns) {
  if (rows > INT32_MAX || columns > INT32_MAX / 2 || rows * columns > INT32_MAX) {
    throw InputError(fileName + ": the sheet is too large");
  }
  Sheet& s = sheets.emplace_back();
  s.rows = static_cast<std::int32_t>(rows);
  s.columns = static_cast<std::int32_t>(columns);
  s.cells.resize(rows * columns);
  names.push_back(std::move(name));
}

void Workbook::Impl::enterFormula(Cell& cell, std::string_view formula, const Place& at) {
  // A column repeats its formula down the rows with other numbers and cells: read like the one
  // above, only those are read.
  constexpr std::size_t mostModels = 1024;
  const auto column = static_cast<std::size_t>(at.column);
  if (column < mostModels && columnModels.size() <= column) columnModels.resize(column + 1);
  const bool alike =
      column < mostModels && reader.readLike(columnModels[column], formula, at.row, at.column);
  if (!alike) reader.read(formula, at.row, at.column);
  if (reader.shapeKey().empty()) {
    reader.parse(&names);  // throws, saying what no formula may hold
    throw ParseError{"the formula cannot be read"};
  }
  const auto [shape, newShape] = shapeByKey.try_emplace(reader.shapeKey(), nullptr);
  if (newShape) {
    try {
      shapes.push_back(std::make_unique<const Expr>(reader.parse(&names)));
    } catch (const ParseError&) {
      shapeByKey.erase(shape);
      throw;
    }
    shape->second = shapes.back().get();
  }
  const std::vector<double>& own = reader.parameters();
  key.assign(reinterpret_cast<const char*>(&shape->second), sizeof shape->second);
  key.append(reinterpret_cast<const char*>(own.data()), own.size() * sizeof(double));
  const auto [known, added] = formulaByKey.try_emplace(key, 0);
  if (added) {
    if (formulas.size() >= UINT32_MAX - 1) throw ParseError{"too many distinct formulas"};
    formulas.push_back({shape->second, parameters.size()});
    parameters.insert(parameters.end(), own.begin(), own.end());
    known->second = static_cast<std::uint32_t>(formulas.size());
  }
  cell.formula = known->second;
  cell.state = State::Pending;
  std::vector<std::uint32_t>& unready = sheets[static_cast<std::size_t>(at.sheet)].unready;
  if (unready.size() <= column) unready.resize(column + 1);
  ++unready[column];
  if (!alike && column < mostModels) columnModels[column].keepAsModel(reader);
}

Value Workbook::Impl::valueOf(const Cell& c, const std::vector<Value>& texts) {
  switch (c.kind) {
    case Value::Kind::Number:
      return Value::ofNumber(c.number);
    case Value::Kind::Text:
      return texts[c.detail];
    case Value::Kind::Boolean:
      return Value::ofBoolean(c.detail != 0);
    case Value::Kind::Error:
      return Value::ofError(static_cast<ErrorValue>(c.detail));
    default:
      return Value{};
  }
}

void Workbook::Impl::store(Cell& c, Value v) {
  c.kind = v.kind();
  switch (v.kind()) {
    case Value::Kind::Number:
      c.number = v.number();
      break;
    case Value::Kind::Text:
      if (texts.size() >= UINT32_MAX) throw InputError(fileName + ": too many texts");
      c.detail = static_cast<std::uint32_t>(texts.size());
      texts.push_back(std::move(v));
      break;
    case Value::Kind::Boolean:
      c.detail = v.boolean() ? 1 : 0;
      break;
    case Value::Kind::Error:
      c.detail = static_cast<std::uint32_t>(v.error());
      break;
    default:
      c.kind = Value::Kind::Empty;
      break;
  }
}

Value Workbook::Impl::cellValue(Workbook& book, const Place& at) {
  Cell* c = find(at);
  if (c == nullptr) return Value{};
  if (c->state == State::Ready) return valueOf(*c, texts);
  if (c->state == State::Evaluating) {
    if (circle.empty()) {
      // Named from the cell that comes first in the book, whichever the evaluation met first.
      std::vector<Place> cycle(std::find(evaluating.begin(), evaluating.end(), at),
                               evaluating.end());
      std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
      circle = fileName + ": circular reference: ";
      for (const Place& p : cycle) circle += placeName(p) + " -> ";
      circle += placeName(cycle.front());
    }
    return Value::ofError(ErrorValue::Value);
  }
  if (evaluating.size() >= maxEvaluationDepth) {
    // A chain this long would exhaust the stack; the run fails the same way as a circle.
    if (circle.empty()) {
      circle = fileName + ": references chained deeper than " + std::to_string(maxEvaluationDepth) +
               " cells at " + placeName(at);
    }
    return Value::ofError(ErrorValue::Value);
  }
  c->state = State::Evaluating;
  evaluating.push_back(at);
  struct Unwind {
    Impl& impl;
    Cell& cell;
    bool done = false;
    ~Unwind() {
      impl.evaluating.pop_back();
      if (!done) cell.state = State::Pending;
    }
  } unwind{*this, *c};
  const Formula& formula = formulaOf(*c);
  Value v = shown(book, evaluate(book, *formula.shape, {at, parametersOf(formula)}));
  // `c` stays valid: the cells never move once loaded.
  store(*c, v);
  c->state = State::Ready;
  --sheets[static_cast<std::size_t>(at.sheet)].unready[static_cast<std::size_t>(at.column)];
  unwind.done = true;
  return v;
}

// Evaluating on demand alone nests one evaluation per cell of a chain (A1 waits for A2, which
// waits for A3, ...) and a long chain would exhaust the stack. So the cells a formula refers to
// are evaluated first, deepest first, by a walk with its own stack, as a spreadsheet follows its
// dependency tree. Evaluation itself stays on demand: the walk changes only the order.
void Workbook::Impl::evaluateDependenciesFirst(Workbook& book, const Place& at) {
  if (++visits == 0) {  // wrapped: forget every old mark
    for (auto& s : sheets)
      for (auto& c : s.cells) c.visit = 0;
    visits = 1;
  }
  steps.clear();
  steps.push_back({at, false});
  while (!steps.empty() && circle.empty()) {
    Step step = steps.back();
    Cell* c = find(step.at);
    if (c == nullptr || c->state != State::Pending || (!step.expanded && c->visit == visits)) {
      steps.pop_back();
      continue;
    }
    if (step.expanded) {
      steps.pop_back();
      cellValue(book, step.at);
      continue;
    }
    steps.back().expanded = true;
    c->visit = visits;  // on the walk's path or done: a circle back to it is not followed
    const Formula& formula = formulaOf(*c);
    forEachReference(*formula.shape, parametersOf(formula), step.at.sheet, step.at.row,
                     step.at.column, [&](const Area& a) {
      if (a.sheet < 0 || static_cast<std::size_t>(a.sheet) >= sheets.size()) return;
      const Sheet& s = sheets[static_cast<std::size_t>(a.sheet)];
      const std::int32_t firstColumn = std::max(a.firstColumn, 0);
      const std::int32_t lastColumn =
          std::min({a.lastColumn, s.columns - 1, static_cast<std::int32_t>(s.unready.size()) - 1});
      bool unready = false;
      for (std::int32_t k = firstColumn; k <= lastColumn && !unready; ++k)
        unready = s.unready[static_cast<std::size_t>(k)] != 0;
      if (!unready) return;
      const bool large =
          std::int64_t{a.lastRow - a.firstRow + 1} * (a.lastColumn - a.firstColumn + 1) > smallArea;
      if (large && readyAreas.count(a) != 0) return;
      bool ready = true;
      for (std::int32_t r = std::max(a.firstRow, 0); r <= std::min(a.lastRow, s.rows - 1); ++r) {
        for (std::int32_t k = std::max(a.firstColumn, 0);
             k <= std::min(a.lastColumn, s.columns - 1); ++k) {
          const Place p{a.sheet, r, k};
          const Cell* d = find(p);
          ready = ready && d->state == State::Ready;
          if (d->state == State::Pending && d->visit != visits) steps.push_back({p, false});
        }
      }
      if (large && ready) readyAreas.insert(a);
    });
  }
}

Value Workbook::Impl::shown(Workbook& book, Value v) {
  switch (v.kind()) {
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Reference: {
      const Area a = v.area();
      return shown(book, cellValue(book, {a.sheet, a.firstRow, a.firstColumn}));
    }
    case Value::Kind::Array:
      if (v.elements().empty()) return Value::ofError(ErrorValue::Value);
      return shown(book, v.elements().front());
    case Value::Kind::Number:
      if (!std::isfinite(v.number())) return Value::ofError(ErrorValue::Num);
      return v;
    default:
      return v;
  }
}

Value Workbook::Impl::evaluate(Workbook& book, const Expr& e, const Frame& frame) {
  switch (e.kind) {
    case Expr::Kind::Omitted:
      return Value{};
    case Expr::Kind::Constant:
      return e.constant(frame.parameters);
    case Expr::Kind::Reference:
      return Value::ofReference(
          e.areaAt(frame.at.sheet, frame.at.row, frame.at.column, frame.parameters));
    case Expr::Kind::Call:
      return call(book, e, frame);
    case Expr::Kind::Operator: {
      const Value left = single(book, evaluate(book, e.args[0], frame));
      if (e.args.size() == 1) return applyOperator(e.op, left, left);
      // The left operand's error comes first; the right one is still needed for nothing else.
      if (left.kind() == Value::Kind::Error) return left;
      return applyOperator(e.op, left, single(book, evaluate(book, e.args[1], frame)));
    }
  }
  return Value{};
}

Value Workbook::Impl::single(Workbook& book, Value v) {
  if (v.kind() == Value::Kind::Reference) {
    const Area r = v.area();
    if (r.firstRow != r.lastRow || r.firstColumn != r.lastColumn)
      return Value::ofError(ErrorValue::Value);
    return cellValue(book, {r.sheet, r.firstRow, r.firstColumn});
  }
  if (v.kind() == Value::Kind::Array) {
    if (v.elements().empty()) return Value::ofError(ErrorValue::Value);
    return v.elements().front();
  }
  return v;
}

// Its own frame: a chain of cells nests one call per cell, and the add-in's path must not carry
// these locals at every level.
Value Workbook::Impl::sheetCall(Workbook& book, const Expr& e, const Frame& frame) {
  const SheetFunction& f = sheetFunction(e.sheetFunction);
  if (e.args.size() < f.minArgs || e.args.size() > f.maxArgs)
    return Value::ofError(ErrorValue::Value);
  if (f.style == ArgumentStyle::Lazy) {
    struct Arguments final : LazyArguments {
      Impl& impl;
      Workbook& book;
      const Expr& call;
      const Frame& frame;
      Arguments(Impl& i, Workbook& b, const Expr& e, const Frame& f)
          : impl(i), book(b), call(e), frame(f) {}
      std::size_t count() const override { return call.args.size(); }
      Value evaluate(std::size_t index) override {
        return impl.evaluate(book, call.args[index], frame);
      }
      Value single(Value v) override { return impl.single(book, std::move(v)); }
    } lazy(*this, book, e, frame);
    return f.callLazy(lazy);
  }
  std::vector<Value> args;
  args.reserve(e.args.size());
  for (const Expr& a : e.args) {
    Value v = evaluate(book, a, frame);
    args.push_back(f.style == ArgumentStyle::Single ? single(book, std::move(v)) : std::move(v));
  }
  return f.call(args, book);
}

std::int32_t Workbook::Impl::functionOf(const Expr::CallName& name) {
  if (functions == nullptr) return -1;
  if (functions->version() != functionsVersion) {
    functionsVersion = functions->version();
    if (++functionsStamp == 0) functionsStamp = 1;
  }
  const std::uint32_t stamp = functionsStamp;
  if (name.resolvedFor != stamp) {
    name.function = functions->find(name.text);
    name.resolvedFor = stamp;
  }
  return name.function;
}

Value Workbook::Impl::call(Workbook& book, const Expr& e, const Frame& frame) {
  if (e.sheetFunction >= 0) return sheetCall(book, e, frame);
  const std::int32_t function = functionOf(*e.name);
  if (function < 0) return Value::ofError(ErrorValue::Name);
  // One argument list per depth of nested calls, kept for its memory: a month makes half a
  // million calls.
  if (callDepth == argumentLists.size()) argumentLists.emplace_back();
  std::vector<Argument>& args = argumentLists[callDepth];
  struct Depth {
    std::size_t& depth;
    ~Depth() { --depth; }
  } depth{++callDepth};
  args.resize(e.args.size());
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    const Expr& a = e.args[i];
    Argument& arg = args[i];
    arg.kind = Argument::Kind::Omitted;
    if (a.kind == Expr::Kind::Omitted) continue;
    Value v = evaluate(book, a, frame);
    if (v.kind() == Value::Kind::Reference) {
      arg.kind = Argument::Kind::Reference;
      arg.area = v.area();
    } else {
      arg.kind = Argument::Kind::Literal;
      arg.value = std::move(v);
    }
  }
  return functions->call(function, args, book);
}

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

// A sheet while a file is read: its width is known only at the end, so rows are laid out with
// room to spare and closed up then.
class Workbook::Layout {
 public:
  Layout(Impl& impl, std::size_t sheet) : impl_(impl), sheet_(sheet) {}

  // The cell at (row, column), laying out rows and columns up to it.
  Impl::Cell& at(std::size_t row, std::size_t column) {
    reach(row, column + 1);
    return impl_.sheets[sheet_].cells[row * stride_ + column];
  }
  // Lays out rows up to `row` and `columns` columns.
  void reach(std::size_t row, std::size_t columns) {
    // Early rows cost little to lay out again, so the width is exact there; a late wider row
    // leaves room for more.
    if (columns > stride_)
      widen(rows_ < 4096 ? columns : std::max(columns, stride_ + stride_ / 8));
    if (row >= rows_) {
      if (row >= static_cast<std::size_t>(INT32_MAX) ||
          (row + 1) * stride_ > static_cast<std::size_t>(INT32_MAX))
        throw InputError(impl_.fileName + ": the sheet is too large");
      impl_.sheets[sheet_].cells.resize((row + 1) * stride_);
      rows_ = row + 1;
    }
    width_ = std::max(width_, columns);
  }
  std::size_t rows() const { return rows_; }
  std::size_t stride() const { return stride_; }
  void reserveRows(std::size_t rows) { impl_.sheets[sheet_].cells.reserve(rows * stride_); }

  void finish() {
    Impl::Sheet& sheet = impl_.sheets[sheet_];
    if (width_ < stride_) {
      for (std::size_t r = 0; r < rows_; ++r) {
        std::move(sheet.cells.begin() + static_cast<std::ptrdiff_t>(r * stride_),
                  sheet.cells.begin() + static_cast<std::ptrdiff_t>(r * stride_ + width_),
                  sheet.cells.begin() + static_cast<std::ptrdiff_t>(r * width_));
      }
      sheet.cells.resize(rows_ * width_);  // the spare capacity stays: giving it back would copy
    }
    sheet.rows = static_cast<std::int32_t>(rows_);
    sheet.columns = static_cast<std::int32_t>(width_);
  }

 private:
  void widen(std::size_t stride) {
    if (stride > static_cast<std::size_t>(INT32_MAX) / 2 ||
        rows_ * stride > static_cast<std::size_t>(INT32_MAX))
      throw InputError(impl_.fileName + ": the sheet is too large");
    Impl::Sheet& sheet = impl_.sheets[sheet_];
    std::vector<Impl::Cell> wider(rows_ * stride);
    for (std::size_t r = 0; r < rows_; ++r) {
      std::move(sheet.cells.begin() + static_cast<std::ptrdiff_t>(r * stride_),
                sheet.cells.begin() + static_cast<std::ptrdiff_t>(r * stride_ + stride_),
                wider.begin() + static_cast<std::ptrdiff_t>(r * stride));
    }
    sheet.cells = std::move(wider);
    stride_ = stride;
  }

  Impl& impl_;
  std::size_t sheet_;
  std::size_t rows_ = 0;
  std::size_t width_ = 0;
  std::size_t stride_ = 0;
};

// The one sheet of a CSV book, record by record: the file is read once.
class Workbook::CsvLoader {
 public:
  CsvLoader(Workbook& book, const std::string& fileName)
      : impl_(*book.impl_), fileName_(fileName), layout_(impl_, 0) {
    impl_.fileName = fileName;
    impl_.addSheet(std::filesystem::path(fileName).stem().string(), 0, 0);
    impl_.formulaByKey.reserve(1024);
  }

  // The file's size, when known: the sheet's memory is then taken once, at its full size.
  void expectBytes(std::uintmax_t bytes) { expectedBytes_ = bytes; }

  void add(const std::vector<std::string>& fields) {
    const std::size_t row = layout_.rows();
    layout_.reach(row, fields.size());
    if (row == sampleRows && expectedBytes_ != 0 && bytes_ != 0) {
      // The rows to come, from the bytes of the first ones: one allocation, no regrowth.
      const double expected = static_cast<double>(expectedBytes_) / static_cast<double>(bytes_) *
                              static_cast<double>(row) * 1.02 + 1;
      if (expected * static_cast<double>(layout_.stride()) < static_cast<double>(INT32_MAX))
        layout_.reserveRows(static_cast<std::size_t>(expected));
    }
    for (const std::string& field : fields) bytes_ += field.size() + 1;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string& field = fields[c];
      Impl::Cell& cell = layout_.at(row, c);
      if (field.empty() || field[0] != '=') {
        if (!field.empty()) impl_.store(cell, typedValue(field));
        continue;
      }
      try {
        impl_.enterFormula(cell, std::string_view(field).substr(1),
                           {0, static_cast<std::int32_t>(row), static_cast<std::int32_t>(c)});
      } catch (const ParseError& e) {
        throw InputError(locateCell(fileName_, row, c) + ": formula " + field +
                         " does not parse: " + e.message);
      }
    }
  }

  void finish() {
    layout_.finish();
    impl_.finishLoading();
  }

 private:
  static constexpr std::size_t sampleRows = 1024;
  Impl& impl_;
  const std::string& fileName_;
  Layout layout_;
  std::uintmax_t expectedBytes_ = 0;
  std::uintmax_t bytes_ = 0;
};

Workbook Workbook::fromCsv(std::string_view text, const std::string& fileName) {
  Workbook book;
  CsvLoader loader(book, fileName);
  forEachCsvRecord(text, fileName, [&](const std::vector<std::string>& fields) { loader.add(fields); });
  loader.finish();
  return book;
}

Workbook Workbook::readCsvFile(const std::string& path) {
  Workbook book;
  CsvLoader loader(book, path);
  std::error_code unknown;
  if (const auto size = std::filesystem::file_size(path, unknown); !unknown)
    loader.expectBytes(size);
  forEachCsvRecordInFile(path, [&](const std::vector<std::string>& fields) { loader.add(fields); });
  loader.finish();
  return book;
}

// The sheets of a book as a file reader hands them, cell by cell.
class Workbook::BookLoader : public BookReceiver {
 public:
  BookLoader(Workbook& book, const std::string& fileName) : impl_(*book.impl_) {
    impl_.fileName = fileName;
    impl_.formulaByKey.reserve(1024);
  }

  void formats(std::vector<std::string> codes) override {
    if (codes.empty() || codes.size() > UINT16_MAX)
      throw InputError(impl_.fileName + ": the workbook's number formats cannot be held");
    impl_.formats = std::move(codes);
  }

  void sheets(std::vector<std::string> names) override {
    if (names.empty()) throw InputError(impl_.fileName + ": the workbook has no sheet");
    if (names.size() > INT16_MAX) throw InputError(impl_.fileName + ": too many sheets");
    for (auto& name : names) {
      if (impl_.findSheetIndex(name) >= 0)
        throw InputError(impl_.fileName + ": two sheets are named " + name);
      layouts_.emplace_back(impl_, impl_.sheets.size());
      impl_.addSheet(std::move(name), 0, 0);
    }
  }

  void cell(std::size_t sheet, CellData&& c) override {
    if (sheet >= layouts_.size()) throw InputError(impl_.fileName + ": a cell of no sheet");
    if (c.row < 0 || c.column < 0 || c.row >= 65536 || c.column >= 256) {
      throw InputError(impl_.fileName + ": sheet " + impl_.names[sheet] + ": cell " +
                       cellName(c.row, c.column) +
                       " lies beyond IV65536, the most this host holds");
    }
    const Impl::Place at{static_cast<std::int32_t>(sheet), c.row, c.column};
    Impl::Cell& cell = layouts_[sheet].at(static_cast<std::size_t>(c.row),
                                          static_cast<std::size_t>(c.column));
    cell.format = c.format < impl_.formats.size() ? c.format : 0;
    if (!c.isFormula) {
      impl_.store(cell, std::move(c.value));
      return;
    }
    std::string why = "the file's formula cannot be read";
    if (!c.unreadable) {
      try {
        impl_.enterFormula(cell, c.formula, at);
        return;
      } catch (const ParseError& e) {
        why = e.message;
      }
    }
    impl_.store(cell, Value::ofError(ErrorValue::Name));
    problems_.push_back({at, impl_.placeName(at) + ": formula " + c.formula +
                                 " shows #NAME?: " + why});
    impl_.unreadable.emplace(at, std::move(c.formula));
  }

  void widths(std::size_t sheet, std::vector<ColumnWidth> widths) override {
    if (sheet < impl_.sheets.size()) impl_.sheets[sheet].widths = std::move(widths);
  }

  void finish() {
    if (layouts_.empty()) throw InputError(impl_.fileName + ": the workbook has no sheet");
    for (Layout& layout : layouts_) layout.finish();
    // A file may hold a sheet's cells in any order; problems are told in the sheet's.
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& problem : problems_) impl_.problems.push_back(std::move(problem.second));
    impl_.finishLoading();
    impl_.readProblems = impl_.problems.size();
  }

 private:
  Impl& impl_;
  std::vector<Layout> layouts_;
  std::vector<std::pair<Impl::Place, std::string>> problems_;
};

Workbook Workbook::fromReader(const std::string& fileName,
                              const std::function<void(BookReceiver&)>& read) {
  Workbook book;
  BookLoader loader(book, fileName);
  read(loader);
  loader.finish();
  return book;
}

Workbook Workbook::fromData(BookData&& data, const std::string& fileName) {
  return fromReader(fileName, [&](BookReceiver& to) {
    std::vector<std::string> names;
    for (const SheetData& s : data.sheets) names.push_back(s.name);
    to.sheets(std::move(names));
    to.formats(std::move(data.formats));
    for (std::size_t i = 0; i < data.sheets.size(); ++i) {
      SheetData& sheet = data.sheets[i];
      to.widths(i, std::move(sheet.widths));
      for (CellData& c : sheet.cells) to.cell(i, std::move(c));
      sheet.cells = {};  // a large book is not held twice
    }
  });
}

namespace {

// The first function a formula calls that neither the sheet nor `functions` has, or null.
const std::string* missingFunction(const Expr& e, const Functions& functions) {
  if (e.kind == Expr::Kind::Call && e.sheetFunction < 0 && !functions.has(e.name->text))
    return &e.name->text;
  for (const Expr& a : e.args) {
    if (const std::string* name = missingFunction(a, functions)) return name;
  }
  return nullptr;
}

}  // namespace

void Workbook::setFunctions(Functions* functions) {
  impl_->functions = functions;
  if (++impl_->functionsStamp == 0) impl_->functionsStamp = 1;
  impl_->problems.resize(impl_->readProblems);
  if (functions == nullptr) return;
  impl_->functionsVersion = functions->version();
  // Each distinct formula is checked once, however many cells share it.
  std::unordered_map<const Expr*, const std::string*> missing;
  for (std::size_t s = 0; s < impl_->sheets.size(); ++s) {
    const Impl::Sheet& sheet = impl_->sheets[s];
    for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
      const Impl::Cell& cell = sheet.cells[i];
      if (cell.formula == 0) continue;
      const Expr* formula = impl_->formulaOf(cell).shape;
      auto [found, added] = missing.try_emplace(formula, nullptr);
      if (added) found->second = missingFunction(*formula, *functions);
      if (found->second == nullptr) continue;
      const auto columns = static_cast<std::size_t>(sheet.columns);
      const Impl::Place at{static_cast<std::int32_t>(s), static_cast<std::int32_t>(i / columns),
                           static_cast<std::int32_t>(i % columns)};
      impl_->problems.push_back(impl_->placeName(at) + ": no function " + *found->second +
                                ": shows #NAME?");
    }
  }
}

const std::string& Workbook::fileName() const {
  return impl_->fileName;
}

std::int32_t Workbook::sheetCount() const {
  return static_cast<std::int32_t>(impl_->sheets.size());
}

const std::string& Workbook::sheetName(std::int32_t sheet) const {
  return impl_->names.at(static_cast<std::size_t>(sheet));
}

std::int32_t Workbook::findSheet(std::string_view name) const {
  return impl_->findSheetIndex(name);
}

std::int32_t Workbook::rows(std::int32_t sheet) const {
  return impl_->sheets.at(static_cast<std::size_t>(sheet)).rows;
}
std::int32_t Workbook::columns(std::int32_t sheet) const {
  return impl_->sheets.at(static_cast<std::size_t>(sheet)).columns;
}

std::int32_t Workbook::currentSheet() const {
  return impl_->evaluating.empty() ? 0 : impl_->evaluating.back().sheet;
}

Value Workbook::cellValue(std::int32_t sheet, std::int32_t row, std::int32_t column) {
  const Impl::Place at{sheet, row, column};
  if (impl_->evaluating.empty() && !isCalculated(sheet, row, column))
    impl_->evaluateDependenciesFirst(*this, at);
  Value v = impl_->cellValue(*this, at);
  impl_->throwIfCircular();
  return v;
}

bool Workbook::isCalculated(std::int32_t sheet, std::int32_t row, std::int32_t column) const {
  const Impl::Cell* c = const_cast<Impl&>(*impl_).find({sheet, row, column});
  return c == nullptr || c->state == Impl::State::Ready;
}

Value Workbook::evaluateText(std::string_view text) {
  if (!text.empty() && text[0] == '=') text.remove_prefix(1);
  Impl& impl = *impl_;
  // The add-in evaluates the same few formulas with other numbers (TEXT(0.33,"hh:mm")): each
  // shape is read once, up to a bound.
  constexpr std::size_t mostShapesKept = 4096;
  FormulaReader& reader = impl.textReader;
  reader.read(text, 0, 0);
  if (reader.shapeKey().empty()) return Value::ofError(ErrorValue::Value);
  const Expr* shape = nullptr;
  std::unique_ptr<const Expr> unkept;
  if (const auto found = impl.textShapes.find(reader.shapeKey()); found != impl.textShapes.end()) {
    shape = found->second.get();
  } else {
    try {
      unkept = std::make_unique<const Expr>(reader.parse(&impl.names));
    } catch (const ParseError&) {
      return Value::ofError(ErrorValue::Value);
    }
    shape = unkept.get();
    if (impl.textShapes.size() < mostShapesKept)
      impl.textShapes.emplace(reader.shapeKey(), std::move(unkept));
  }
  // Its own copy: what it calls may evaluate text in turn.
  const std::vector<double> parameters = reader.parameters();
  Value v = impl.evaluate(*this, *shape, {{currentSheet(), 0, 0}, parameters.data()});
  impl.throwIfCircular();
  return v;
}

void Workbook::calculate() {
  for (std::int32_t s = 0; s < sheetCount(); ++s) {
    for (std::int32_t r = 0; r < rows(s); ++r) {
      for (std::int32_t c = 0; c < columns(s); ++c) {
        if (!isCalculated(s, r, c)) cellValue(s, r, c);
      }
    }
  }
}

std::string Workbook::toCsv(std::int32_t sheet) {
  std::string out;
  for (std::int32_t r = 0; r < rows(sheet); ++r) {
    for (std::int32_t c = 0; c < columns(sheet); ++c) {
      if (c > 0) out += ',';
      if (!isCalculated(sheet, r, c)) cellValue(sheet, r, c);
      // Read in place: a month prints millions of cells. Empty shows nothing: a formula never
      // leaves a cell empty, a typed cell may be.
      const Impl::Cell& cell = *impl_->find({sheet, r, c});
      if (cell.kind == Value::Kind::Number) {
        appendNumber(out, cell.number);
      } else if (cell.kind == Value::Kind::Text) {
        appendCsvField(out, impl_->texts[cell.detail].text());
      } else {
        appendScalarText(out, Impl::valueOf(cell, impl_->texts));
      }
    }
    out += '\n';
  }
  return out;
}

SheetData Workbook::sheetData(std::int32_t sheet) {
  SheetData out;
  out.name = sheetName(sheet);
  out.widths = impl_->sheets.at(static_cast<std::size_t>(sheet)).widths;
  // Cell by cell, each built in the same place: a month written out is not held a second time.
  out.eachCell = [this, sheet](const SheetData::CellVisitor& visit, SheetData::Detail detail) {
    const Impl::Sheet& s = impl_->sheets[static_cast<std::size_t>(sheet)];
    const bool everything = detail == SheetData::Detail::Everything;
    CellData c;
    for (std::int32_t r = 0; r < s.rows; ++r) {
      for (std::int32_t k = 0; k < s.columns; ++k) {
        const Impl::Place at{sheet, r, k};
        const Impl::Cell& cell = *impl_->find(at);
        // Only a formula's value is made: whether a constant is there is known without it.
        if (cell.formula == 0 && cell.kind == Value::Kind::Empty && cell.format == 0) continue;
        c.row = r;
        c.column = k;
        c.format = cell.format;
        c.value = everything ? cellValue(sheet, r, k) : Value{};
        c.isFormula = false;
        c.unreadable = false;
        c.formula.clear();
        if (cell.formula != 0) {
          const Impl::Formula& formula = impl_->formulaOf(cell);
          c.isFormula = true;
          if (everything)
            c.formula = formulaText(*formula.shape, impl_->parametersOf(formula), impl_->names, r, k);
        } else if (const auto kept = impl_->unreadable.find(at); kept != impl_->unreadable.end()) {
          c.isFormula = true;
          c.unreadable = true;
          c.formula = kept->second;
        }
        visit(c);
      }
    }
  };
  return out;
}

const std::vector<std::string>& Workbook::formats() const {
  return impl_->formats;
}

const std::vector<std::string>& Workbook::problems() const {
  return impl_->problems;
}

}  // namespace host
