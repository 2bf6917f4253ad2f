#include "host/workbook.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

#include "host/csv.h"
#include "host/formula.h"
#include "host/host_choices.h"
#include "host/sheet_functions.h"
#include "host/typed_entry.h"

namespace host {

Value Value::ofNumber(double n) {
  Value v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

Value Value::ofText(std::string t) {
  Value v;
  v.kind = Kind::Text;
  v.text = std::move(t);
  return v;
}

Value Value::ofBoolean(bool b) {
  Value v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  return v;
}

Value Value::ofError(ErrorValue e) {
  Value v;
  v.kind = Kind::Error;
  v.error = e;
  return v;
}

Value Value::ofReference(Area a) {
  Value v;
  v.kind = Kind::Reference;
  v.area = a;
  return v;
}

namespace {

constexpr std::size_t maxEvaluationDepth = 1000;

const Value& emptyValue() {
  static const Value empty;
  return empty;
}

const Value& circularValue() {
  static const Value value = Value::ofError(ErrorValue::Value);
  return value;
}

}  // namespace

// ---- the workbook -----------------------------------------------------------------------------

struct Workbook::Impl {
  enum class State : std::uint8_t { Ready, Pending, Evaluating };
  struct Cell {
    Value value;
    std::unique_ptr<Expr> formula;
    State state = State::Ready;
    std::uint32_t visit = 0;  // == Impl::visits while the current dependency walk has seen it
  };

  std::string fileName;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<Cell> cells;
  Functions* functions = nullptr;
  // Cells being evaluated, outermost first: a cell met again closes a circle.
  std::vector<std::pair<std::int32_t, std::int32_t>> evaluating;
  // The first circular reference met. Callees (the add-in) sit between a cell and the cells it
  // reads, so nothing may be thrown through them: inner reads answer #VALUE! and the outermost
  // call throws this.
  std::string circle;
  std::uint32_t visits = 0;
  // Large areas whose every cell is calculated: a cell once calculated stays so, and a month
  // refers to the same punch log from every cell of it.
  struct AreaHash {
    std::size_t operator()(const Area& a) const {
      std::uint64_t h = static_cast<std::uint32_t>(a.firstRow);
      for (std::int32_t v : {a.lastRow, a.firstColumn, a.lastColumn})
        h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(v);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  static constexpr std::int64_t smallArea = 16;
  std::unordered_set<Area, AreaHash> readyAreas;

  Cell* find(std::int32_t row, std::int32_t column) {
    if (row < 0 || column < 0 || row >= rows || column >= columns) return nullptr;
    return &cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(column)];
  }

  const Value& cellValue(Workbook& book, std::int32_t row, std::int32_t column);
  void evaluateDependenciesFirst(Workbook& book, std::int32_t row, std::int32_t column);
  Value evaluate(Workbook& book, const Expr& e);
  Value call(Workbook& book, const Expr& e);
  Value sheetCall(Workbook& book, const Expr& e);
  // A reference read (a range of more than one cell is #VALUE!), an array's first element.
  Value single(Workbook& book, Value v);
  Value shown(Workbook& book, Value v);
  void throwIfCircular() const {
    if (!circle.empty() && evaluating.empty()) throw CircularReference(circle);
  }
};

const Value& Workbook::Impl::cellValue(Workbook& book, std::int32_t row, std::int32_t column) {
  Cell* c = find(row, column);
  if (c == nullptr) return emptyValue();
  if (c->state == State::Ready) return c->value;
  if (c->state == State::Evaluating) {
    if (circle.empty()) {
      // Named from the cell that comes first on the sheet, whichever the evaluation met first.
      std::vector<std::pair<std::int32_t, std::int32_t>> cycle(
          std::find(evaluating.begin(), evaluating.end(), std::pair{row, column}),
          evaluating.end());
      std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
      circle = fileName + ": circular reference: ";
      for (const auto& [r, k] : cycle) circle += cellName(r, k) + " -> ";
      circle += cellName(cycle.front().first, cycle.front().second);
    }
    return circularValue();
  }
  if (evaluating.size() >= maxEvaluationDepth) {
    // A chain this long would exhaust the stack; the run fails the same way as a circle.
    if (circle.empty()) {
      circle = fileName + ": references chained deeper than " + std::to_string(maxEvaluationDepth) +
               " cells at " + cellName(row, column);
    }
    return circularValue();
  }
  c->state = State::Evaluating;
  evaluating.emplace_back(row, column);
  struct Unwind {
    Impl& impl;
    Cell& cell;
    bool done = false;
    ~Unwind() {
      impl.evaluating.pop_back();
      if (!done) cell.state = State::Pending;
    }
  } unwind{*this, *c};
  Value v = shown(book, evaluate(book, *c->formula));
  // `c` stays valid: the cells never move once loaded.
  c->value = std::move(v);
  c->state = State::Ready;
  unwind.done = true;
  return c->value;
}

// Evaluating on demand alone nests one evaluation per cell of a chain (A1 waits for A2, which
// waits for A3, ...) and a long chain would exhaust the stack. So the cells a formula refers to
// are evaluated first, deepest first, by a walk with its own stack, as a spreadsheet follows its
// dependency tree. Evaluation itself stays on demand: the walk changes only the order.
void Workbook::Impl::evaluateDependenciesFirst(Workbook& book, std::int32_t row,
                                               std::int32_t column) {
  struct Step {
    std::int32_t row;
    std::int32_t column;
    bool expanded;
  };
  if (++visits == 0) {  // wrapped: forget every old mark
    for (auto& c : cells) c.visit = 0;
    visits = 1;
  }
  std::vector<Step> steps{{row, column, false}};
  while (!steps.empty() && circle.empty()) {
    Step step = steps.back();
    Cell* c = find(step.row, step.column);
    if (c == nullptr || c->state != State::Pending || (!step.expanded && c->visit == visits)) {
      steps.pop_back();
      continue;
    }
    if (step.expanded) {
      steps.pop_back();
      cellValue(book, step.row, step.column);
      continue;
    }
    steps.back().expanded = true;
    c->visit = visits;  // on the walk's path or done: a circle back to it is not followed
    forEachReference(*c->formula, [&](const Area& a) {
      const bool large =
          std::int64_t{a.lastRow - a.firstRow + 1} * (a.lastColumn - a.firstColumn + 1) > smallArea;
      if (large && readyAreas.count(a) != 0) return;
      bool ready = true;
      for (std::int32_t r = std::max(a.firstRow, 0); r <= std::min(a.lastRow, rows - 1); ++r) {
        for (std::int32_t k = std::max(a.firstColumn, 0); k <= std::min(a.lastColumn, columns - 1);
             ++k) {
          const Cell* d = find(r, k);
          ready = ready && d->state == State::Ready;
          if (d->state == State::Pending && d->visit != visits) steps.push_back({r, k, false});
        }
      }
      if (large && ready) readyAreas.insert(a);
    });
  }
}

Value Workbook::Impl::shown(Workbook& book, Value v) {
  switch (v.kind) {
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Reference:
      return shown(book, cellValue(book, v.area.firstRow, v.area.firstColumn));
    case Value::Kind::Array:
      if (v.elements.empty()) return Value::ofError(ErrorValue::Value);
      return shown(book, std::move(v.elements.front()));
    case Value::Kind::Number:
      if (!std::isfinite(v.number)) return Value::ofError(ErrorValue::Num);
      return v;
    default:
      return v;
  }
}

Value Workbook::Impl::evaluate(Workbook& book, const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Omitted:
      return Value{};
    case Expr::Kind::Constant:
      return e.constant();
    case Expr::Kind::Reference:
      return Value::ofReference(e.area);
    case Expr::Kind::Call:
      return call(book, e);
    case Expr::Kind::Operator: {
      const Value left = single(book, evaluate(book, e.args[0]));
      if (e.args.size() == 1) return applyOperator(e.op, left, left);
      // The left operand's error comes first; the right one is still needed for nothing else.
      if (left.kind == Value::Kind::Error) return left;
      return applyOperator(e.op, left, single(book, evaluate(book, e.args[1])));
    }
  }
  return Value{};
}

Value Workbook::Impl::single(Workbook& book, Value v) {
  if (v.kind == Value::Kind::Reference) {
    const Area& r = v.area;
    if (r.firstRow != r.lastRow || r.firstColumn != r.lastColumn)
      return Value::ofError(ErrorValue::Value);
    return cellValue(book, r.firstRow, r.firstColumn);
  }
  if (v.kind == Value::Kind::Array) {
    if (v.elements.empty()) return Value::ofError(ErrorValue::Value);
    return std::move(v.elements.front());
  }
  return v;
}

// Its own frame: a chain of cells nests one call per cell, and the add-in's path must not carry
// these locals at every level.
Value Workbook::Impl::sheetCall(Workbook& book, const Expr& e) {
  const SheetFunction& f = sheetFunction(e.sheetFunction);
  if (e.args.size() < f.minArgs || e.args.size() > f.maxArgs)
    return Value::ofError(ErrorValue::Value);
  if (f.style == ArgumentStyle::Lazy) {
    Value first = evaluate(book, e.args[0]);
    if (f.name == "IFERROR") {
      // A range passes whole (SUM(IFERROR(A1:D1,0))); only a single value can be an error.
      const Area& a = first.area;
      const bool range = first.kind == Value::Kind::Reference &&
                         (a.firstRow != a.lastRow || a.firstColumn != a.lastColumn);
      if (!range && single(book, first).kind == Value::Kind::Error)
        return evaluate(book, e.args[1]);
      return first;
    }
    const Value condition = choices::toBoolean(single(book, std::move(first)));
    if (condition.kind != Value::Kind::Boolean) return condition;
    const std::size_t branch = condition.boolean ? 1 : 2;
    if (branch >= e.args.size()) return Value::ofBoolean(false);
    return evaluate(book, e.args[branch]);
  }
  std::vector<Value> args;
  args.reserve(e.args.size());
  for (const Expr& a : e.args) {
    Value v = evaluate(book, a);
    args.push_back(f.style == ArgumentStyle::Single ? single(book, std::move(v)) : std::move(v));
  }
  return callSheetFunction(e.sheetFunction, args, book);
}

Value Workbook::Impl::call(Workbook& book, const Expr& e) {
  if (e.sheetFunction >= 0) return sheetCall(book, e);
  if (functions == nullptr || !functions->has(e.name)) return Value::ofError(ErrorValue::Name);
  std::vector<Argument> args(e.args.size());
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    const Expr& a = e.args[i];
    Argument& arg = args[i];
    if (a.kind == Expr::Kind::Omitted) continue;
    Value v = evaluate(book, a);
    if (v.kind == Value::Kind::Reference) {
      arg.kind = Argument::Kind::Reference;
      arg.area = v.area;
    } else {
      arg.kind = Argument::Kind::Literal;
      arg.value = std::move(v);
    }
  }
  return functions->call(e.name, args, book);
}

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::fromCsv(std::string_view text, const std::string& fileName) {
  // Two passes over the text, the first for the sheet's size: a month's records held whole
  // would cost more memory than its cells.
  std::size_t rows = 0;
  std::size_t width = 0;
  forEachCsvRecord(text, fileName, [&](const std::vector<std::string>& fields) {
    ++rows;
    width = std::max(width, fields.size());
  });
  if (rows > INT32_MAX || width > INT32_MAX / 2 || rows * width > INT32_MAX) {
    throw InputError(fileName + ": the sheet is too large");
  }
  Workbook book;
  Impl& impl = *book.impl_;
  impl.fileName = fileName;
  impl.rows = static_cast<std::int32_t>(rows);
  impl.columns = static_cast<std::int32_t>(width);
  impl.cells.resize(rows * width);
  std::size_t r = 0;
  forEachCsvRecord(text, fileName, [&](const std::vector<std::string>& fields) {
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string& field = fields[c];
      Impl::Cell& cell = impl.cells[r * width + c];
      if (field.empty() || field[0] != '=') {
        cell.value = typedValue(field);
        continue;
      }
      try {
        cell.formula = std::make_unique<Expr>(parseFormula(std::string_view(field).substr(1)));
      } catch (const ParseError& e) {
        throw InputError(locateCell(fileName, r, c) + ": formula " + field +
                         " does not parse: " + e.message);
      }
      cell.state = Impl::State::Pending;
    }
    ++r;
  });
  return book;
}

Workbook Workbook::readCsvFile(const std::string& path) {
  // Read errors must not pass for the end of the file: a directory opens on Linux, then fails to
  // read, and streams would take that for an empty sheet.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  std::string content;
  if (file != nullptr) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) != 0) content.append(buffer, n);
  }
  if (file == nullptr || std::ferror(file.get()) != 0)
    throw InputError(path + ": cannot read the file");
  return fromCsv(content, path);
}

void Workbook::setFunctions(Functions* functions) {
  impl_->functions = functions;
}

std::int32_t Workbook::rows() const {
  return impl_->rows;
}
std::int32_t Workbook::columns() const {
  return impl_->columns;
}

const Value& Workbook::cellValue(std::int32_t row, std::int32_t column) {
  if (impl_->evaluating.empty()) impl_->evaluateDependenciesFirst(*this, row, column);
  const Value& v = impl_->cellValue(*this, row, column);
  impl_->throwIfCircular();
  return v;
}

bool Workbook::isCalculated(std::int32_t row, std::int32_t column) const {
  const Impl::Cell* c = const_cast<Impl&>(*impl_).find(row, column);
  return c == nullptr || c->state == Impl::State::Ready;
}

Value Workbook::evaluateText(std::string_view text) {
  if (!text.empty() && text[0] == '=') text.remove_prefix(1);
  Expr e;
  try {
    e = parseFormula(text);
  } catch (const ParseError&) {
    return Value::ofError(ErrorValue::Value);
  }
  Value v = impl_->evaluate(*this, e);
  impl_->throwIfCircular();
  return v;
}

std::string Workbook::toCsv() {
  std::string out;
  for (std::int32_t r = 0; r < impl_->rows; ++r) {
    for (std::int32_t c = 0; c < impl_->columns; ++c) {
      if (c > 0) out += ',';
      const Value& v = cellValue(r, c);
      switch (v.kind) {
        case Value::Kind::Number:
          out += formatNumber(v.number);
          break;
        case Value::Kind::Text:
          appendCsvField(out, v.text);
          break;
        case Value::Kind::Boolean:
          out += v.boolean ? "TRUE" : "FALSE";
          break;
        case Value::Kind::Error:
          out += errorText(v.error);
          break;
        default:  // empty: a formula never leaves a cell empty, a typed cell may be
          break;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace host
