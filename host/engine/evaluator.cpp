/*
 * Evaluates the cells of a loaded workbook on demand. cellValue returns a Ready cell's stored
 * value and otherwise runs evaluateCell, which marks the cell Evaluating, evaluates its formula's
 * expression tree through evaluate, stores the shown result and marks it Ready. The per-sheet
 * `unready` column counters, the `evaluating` stack and the `inCircles` set are shared between
 * this on-demand path and evaluateDependenciesFirst, which only reorders work so dependencies are
 * ready before they are asked for. Sheet functions reach the book through a FunctionContext
 * adapter in sheetCall, and add-in functions get their arguments through call.
 */
#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "host/core/array_values.h"
#include "host/engine/operators.h"
#include "host/engine/workbook_impl.h"
#include "host/functions/function_library.h"

namespace host {

namespace {

// The cells two references share (A1:C3 B2:D4 is B2:C3): #NULL! when none, #VALUE! for what is
// no reference; an error operand passes through.
Value intersect(const Value& left, const Value& right) {
  // Errors are checked before kinds, so an error on either side wins over a non-reference operand,
  // the left error first.
  for (const Value* v : {&left, &right}) {
    if (v->kind() == Value::Kind::Error) return *v;
  }
  if (left.kind() != Value::Kind::Reference || right.kind() != Value::Kind::Reference)
    return Value::ofError(ErrorValue::Value);
  const Area a = left.area();
  const Area b = right.area();
  const Area both{std::max(a.firstRow, b.firstRow), std::min(a.lastRow, b.lastRow),
                  std::max(a.firstColumn, b.firstColumn), std::min(a.lastColumn, b.lastColumn),
                  a.sheet};
  // Both areas are clipped together first; a different sheet or an empty overlap is then #NULL!.
  // For example, A1:A3 with C1:C3 gives columns 2..0, which is #NULL!.
  if (a.sheet != b.sheet || both.firstRow > both.lastRow || both.firstColumn > both.lastColumn)
    return Value::ofError(ErrorValue::Null);
  return Value::ofReference(both);
}

// The areas of both (A1,B2:C3): an error operand passes through, what is no reference is
// #VALUE!.
Value join(const Value& left, const Value& right) {
  std::vector<Area> areas;
  for (const Value* v : {&left, &right}) {
    if (v->kind() == Value::Kind::Error) return *v;
    if (v->kind() == Value::Kind::Reference) {
      areas.push_back(v->area());
    } else if (v->kind() == Value::Kind::Areas) {
      // An operand that is already several areas (a union or a 3-D reference) is flattened, so
      // joins nest without nesting values.
      for (const Value& a : v->elements()) areas.push_back(a.area());
    } else {
      return Value::ofError(ErrorValue::Value);
    }
  }
  return Value::ofAreas(areas);
}

}  // namespace

Value Workbook::Impl::cellValue(Workbook& book, const Place& at) {
  Cell* c = find(at);
  if (c == nullptr) return Value{};
  if (c->state == State::Ready) return valueOf(*c, texts);
  return evaluateCell(book, at, c);
}

Value Workbook::Impl::evaluateCell(Workbook& book, const Place& at, Cell* c) {
  // A block member's formula has no shape, only its offset from the anchor, so its value comes
  // from evaluating the anchor's array formula.
  if (c->state == State::Pending && formulaOf(*c).shape == nullptr) {
    // A cell of an array formula's block: the formula fills it (a circle back into its own block
    // leaves it as the circle's cells are, 0).
    const Place anchor = anchorOf(*c, at);
    cellValue(book, anchor);
    return c->state == State::Ready ? valueOf(*c, texts) : Value::ofNumber(0);
  }
  // Meeting a cell that is already being evaluated means a circle. With iteration on, a cell that
  // already holds a value gives that value; otherwise the circle reads 0.
  if (c->state == State::Evaluating) {
    closeCircle(at);
    if (iteration.count > 0 && c->kind != Value::Kind::Empty) return valueOf(*c, texts);
    return Value::ofNumber(0);
  }
  // The limit bounds recursion through nested cellValue calls; once `failure` is set,
  // evaluateDependenciesFirst also stops.
  if (evaluating.size() >= maxEvaluationDepth) {
    // A chain this long would exhaust the stack: the run fails.
    if (failure.empty()) {
      failure = fileName + ": references chained deeper than " +
                std::to_string(maxEvaluationDepth) + " cells at " + placeName(at);
    }
    return Value::ofError(ErrorValue::Value);
  }
  c->state = State::Evaluating;
  evaluating.push_back(at);
  // If evaluation throws or returns early, the destructor pops this cell off `evaluating` and puts
  // it back to Pending, so a later read tries again rather than seeing a false circle.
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
  const bool array = formula.rows > 0;
  Value v = evaluate(book, *formula.shape, {at, parametersOf(formula), array});
  // Without iteration, a cell found on a circle shows 0 whatever its formula produced this pass.
  if (iteration.count == 0 && !inCircles.empty() && inCircles.count(at) != 0)
    v = Value::ofNumber(0);
  v = array ? fillBlock(book, at, formula, std::move(v)) : shown(book, std::move(v));
  // `c` stays valid: the cells never move once loaded.
  store(*c, v);
  c->state = State::Ready;
  // The column's count of cells not yet Ready lets the dependency walk skip whole columns that are
  // all Ready.
  --sheets[static_cast<std::size_t>(at.sheet)].unready[static_cast<std::size_t>(at.column)];
  unwind.done = true;
  return v;
}

Value Workbook::Impl::fillBlock(Workbook& book, const Place& at, const Formula& formula,
                                Value result) {
  // References in the result are turned into arrays of cell values first, so each block cell gets
  // a plain element.
  result = arrayOf(std::move(result), [&](std::int32_t sheet, std::int32_t row, std::int32_t column) {
    return cellValue(book, {sheet, row, column});
  });
  Sheet& sheet = sheets[static_cast<std::size_t>(at.sheet)];
  for (std::int32_t r = 0; r < formula.rows; ++r) {
    for (std::int32_t k = 0; k < formula.columns; ++k) {
      if (r == 0 && k == 0) continue;
      const Place p{at.sheet, at.row + r, at.column + k};
      Cell* member = find(p);
      // Only the block's own cells: a file's cell laid over the block keeps its own.
      if (member == nullptr || member->formula == 0 || anchorOf(*member, p) != at) continue;
      store(*member, shown(book, elementAt(result, r, k)));
      // Block cells evaluated earlier are already Ready; only cells still Pending lower the column
      // count, so each cell is counted once.
      if (member->state != State::Ready) {
        member->state = State::Ready;
        --sheet.unready[static_cast<std::size_t>(p.column)];
      }
    }
  }
  return shown(book, elementAt(result, 0, 0));
}

void Workbook::Impl::closeCircle(const Place& at) {
  // The circle is the tail of `evaluating` from the first occurrence of the cell met again to the
  // top. All of those cells are recorded as in a circle.
  std::vector<Place> cycle(std::find(evaluating.begin(), evaluating.end(), at), evaluating.end());
  inCircles.insert(cycle.begin(), cycle.end());
  // Named from the cell that comes first in the book, whichever the evaluation met first.
  std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
  std::string name = fileName + ": circular reference: ";
  for (const Place& p : cycle) name += placeName(p) + " -> ";
  name += placeName(cycle.front());
  if (std::find(circles.begin(), circles.end(), name) == circles.end())
    circles.push_back(std::move(name));
}

// Evaluating on demand alone nests one evaluation per cell of a chain (A1 waits for A2, which
// waits for A3, ...) and a long chain would exhaust the stack. So the cells a formula refers to
// are evaluated first, deepest first, by a walk with its own stack, as a spreadsheet follows its
// dependency tree. Evaluation itself stays on demand: the walk changes only the order.
void Workbook::Impl::evaluateDependenciesFirst(Workbook& book, const Place& at) {
  // `visits` is a generation number: a cell counts as seen in this walk when its mark equals it,
  // so no clearing is needed between walks except when the counter wraps to 0.
  if (++visits == 0) {  // wrapped: forget every old mark
    for (auto& s : sheets) {
      for (auto& c : s.cells) c.visit = 0;
      for (auto& far : s.far) far.second.visit = 0;
    }
    visits = 1;
  }
  steps.clear();
  steps.push_back({at, false});
  while (!steps.empty() && failure.empty()) {
    Step step = steps.back();
    Cell* c = find(step.at);
    // A step is dropped when its cell is missing or not Pending, or when it was already reached in
    // this walk before being expanded. That last case stops a circle from being walked forever.
    if (c == nullptr || c->state != State::Pending || (!step.expanded && c->visit == visits)) {
      steps.pop_back();
      continue;
    }
    // The second time a step is on top, everything it pushed has been handled, so the cell is
    // evaluated while its dependencies are already Ready.
    if (step.expanded) {
      steps.pop_back();
      cellValue(book, step.at);
      continue;
    }
    steps.back().expanded = true;
    c->visit = visits;  // on the walk's path or done: a circle back to it is not followed
    const Formula& formula = formulaOf(*c);
    if (formula.shape == nullptr) {
      // A cell of an array formula's block waits for the formula.
      const Place anchor = anchorOf(*c, step.at);
      const Cell* a = find(anchor);
      if (a != nullptr && a->state == State::Pending && a->visit != visits)
        steps.push_back({anchor, false});
      continue;
    }
    const auto meaning = [&](const Expr& name) {
      const NameMeaning* m = meaningOf(name.definedName, step.at.sheet);
      return m != nullptr ? std::pair(m->shape.get(), m->parameters.data())
                          : std::pair<const Expr*, const double*>(nullptr, nullptr);
    };
    const auto table = [&](const Expr& reference) { return tableReference(reference, step.at); };
    // For each area the formula reads, every Pending, unseen cell is pushed. Columns with no
    // unready cell are skipped without looking at any cell.
    const auto wait = [&](const Area& a) {
      if (a.sheet < 0 || static_cast<std::size_t>(a.sheet) >= sheets.size()) return;
      Sheet& s = sheets[static_cast<std::size_t>(a.sheet)];
      const std::int32_t firstColumn = std::max(a.firstColumn, 0);
      const std::int32_t lastColumn =
          std::min(a.lastColumn, static_cast<std::int32_t>(s.unready.size()) - 1);
      bool unready = false;
      for (std::int32_t k = firstColumn; k <= lastColumn && !unready; ++k)
        unready = s.unready[static_cast<std::size_t>(k)] != 0;
      if (!unready) return;
      // Large areas found all Ready are remembered in readyAreas, so a formula repeated down a
      // column does not rescan the same big range each time.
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
      forEachFar(s, a, [&](std::int32_t row, std::int32_t column, const Cell& d) {
        ready = ready && d.state == State::Ready;
        if (d.state == State::Pending && d.visit != visits)
          steps.push_back({{a.sheet, row, column}, false});
        return true;
      });
      if (large && ready) readyAreas.insert(a);
    };
    for (const Expr* node : referenceNodesOf(*formula.shape)) {
      forEachReferenceOfNode(*node, parametersOf(formula), step.at.sheet, step.at.row,
                             step.at.column, wait, meaning, table);
    }
  }
}

const std::vector<const Expr*>& Workbook::Impl::referenceNodesOf(const Expr& shape) {
  // The reference nodes are found once per shared shape and cached by its address, since many
  // cells share a shape.
  const auto [found, added] = shapeReferences.try_emplace(&shape);
  if (added) appendReferenceNodes(shape, found->second);
  return found->second;
}

Value Workbook::Impl::shown(Workbook& book, Value v) {
  switch (v.kind()) {
    // An empty result shows as 0. A range, array or union shows its top-left value. Infinity and
    // NaN show as #NUM!.
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Reference:
    case Value::Kind::Array:
    case Value::Kind::Areas:
      return shown(book, single(book, std::move(v), Span::TopLeft, {}));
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
    case Expr::Kind::Reference: {
      Area a = e.areaAt(frame.at.sheet, frame.at.row, frame.at.column, frame.parameters);
      // A reference across sheets, such as one spanning sheets 1 to 3, becomes one area per sheet
      // with the same rows and columns.
      if (e.lastSheet < 0) return Value::ofReference(a);
      std::vector<Area> areas;
      for (; a.sheet <= e.lastSheet; ++a.sheet) areas.push_back(a);
      return Value::ofAreas(areas);
    }
    case Expr::Kind::Call:
      return call(book, e, frame);
    case Expr::Kind::Table:
      return tableReference(e, frame.at);
    case Expr::Kind::Name: {
      // Read where the formula stands: a name's relative references count from A1.
      const NameMeaning* m = meaningOf(e.definedName, frame.at.sheet);
      if (m == nullptr) return Value::ofError(ErrorValue::Name);
      if (m->shape == nullptr) return Value::ofError(m->shows);
      // The name's own shape is evaluated in the caller's frame, with the name's parameters,
      // keeping the array flag.
      return evaluate(book, *m->shape, {frame.at, m->parameters.data(), frame.array});
    }
    case Expr::Kind::Operator: {
      if (e.op == Expr::Op::Intersect)
        return intersect(evaluate(book, e.args[0], frame), evaluate(book, e.args[1], frame));
      if (e.op == Expr::Op::Union)
        return join(evaluate(book, e.args[0], frame), evaluate(book, e.args[1], frame));
      const Value left = operand(book, evaluate(book, e.args[0], frame), frame);
      const bool unary = e.args.size() == 1;
      // The left operand's error comes first; the right one is still needed for nothing else.
      if (left.kind() == Value::Kind::Error) return left;
      const Value right = unary ? left : operand(book, evaluate(book, e.args[1], frame), frame);
      if (left.kind() != Value::Kind::Array && right.kind() != Value::Kind::Array)
        return applyOperator(e.op, left, right);
      // Element by element, in the size the two meet in.
      ArraySize size;
      size.take(left);
      size.take(right);
      return arrayFrom(size, [&](std::int32_t row, std::int32_t column) {
        const Value a = elementAt(left, row, column);
        return applyOperator(e.op, a, unary ? a : elementAt(right, row, column));
      });
    }
  }
  return Value{};
}

// An operator's operand: an array stays whole; a range is taken whole in an array formula and
// meets the formula's cell in a plain one.
Value Workbook::Impl::operand(Workbook& book, Value v, const Frame& frame) {
  if (v.kind() == Value::Kind::Array) return v;
  // In a plain formula a range is reduced to one value by Span::Intersection with the formula's
  // own cell; in an array formula it is read whole.
  if (!frame.array) return single(book, std::move(v), Span::Intersection, frame.at);
  return arrayOf(std::move(v), [&](std::int32_t sheet, std::int32_t row, std::int32_t column) {
    return cellValue(book, {sheet, row, column});
  });
}

Value Workbook::Impl::single(Workbook& book, Value v, Span span, const Place& caller) {
  return singleValue(
      std::move(v), span,
      [&](const Area& a) { return cellValue(book, {a.sheet, a.firstRow, a.firstColumn}); },
      Area{caller.row, caller.row, caller.column, caller.column, caller.sheet});
}

// Its own frame: a chain of cells nests one call per cell, and the add-in's path must not carry
// these locals at every level.
Value Workbook::Impl::sheetCall(Workbook& book, const Expr& e, const Frame& frame) {
  // Adapts this evaluation to the FunctionContext that sheet functions use; it holds references
  // only and lives for the one call.
  struct Context final : FunctionContext {
    Impl& impl;
    Workbook& book;
    const Expr& call;
    const Frame& frame;
    Context(Impl& i, Workbook& b, const Expr& c, const Frame& f)
        : impl(i), book(b), call(c), frame(f) {}
    std::size_t count() const override { return call.args.size(); }
    Value evaluate(std::size_t index) override {
      return impl.evaluate(book, call.args[index], frame);
    }
    Value cell(std::int32_t sheet, std::int32_t row, std::int32_t column) override {
      return book.cellValue(sheet, row, column);
    }
    // Only as far as the sheet's cells reach: a whole column is 1,048,576 rows, mostly of nothing.
    void eachCell(const Area& a, CellVisitor& visitor) override {
      Sheet* s = a.sheet >= 0 && static_cast<std::size_t>(a.sheet) < impl.sheets.size()
                     ? &impl.sheets[static_cast<std::size_t>(a.sheet)]
                     : nullptr;
      if (s != nullptr && !s->far.empty()) return eachCellWithFar(*s, a, visitor);
      const std::int32_t rows = s != nullptr ? s->rows : 0;
      const std::int32_t columns = s != nullptr ? s->columns : 0;
      const std::int64_t width = std::int64_t{a.lastColumn} - a.firstColumn + 1;
      const std::int32_t lastRow = std::min(a.lastRow, rows - 1);
      const std::int32_t lastColumn = std::min(a.lastColumn, columns - 1);
      // When the area starts right of the stored columns, lastColumn is below firstColumn and the
      // whole width counts as past.
      const std::int64_t pastColumns = a.lastColumn - std::max(lastColumn, a.firstColumn - 1);
      std::int32_t row = a.firstRow;
      for (; row <= lastRow; ++row) {
        for (std::int32_t column = a.firstColumn; column <= lastColumn; ++column) {
          if (!visitor.visit(book.cellValue(a.sheet, row, column))) return;
        }
        if (pastColumns > 0 && !visitor.visitEmpty(pastColumns)) return;
      }
      if (row <= a.lastRow) visitor.visitEmpty((std::int64_t{a.lastRow} - row + 1) * width);
    }
    // The same over a sheet with cells beyond its bulk: each visited where it lies in row order,
    // the empty places between them in runs.
    void eachCellWithFar(Sheet& s, const Area& a, CellVisitor& visitor) {
      const std::int64_t width = std::int64_t{a.lastColumn} - a.firstColumn + 1;
      std::int64_t next = 0;  // the area's places passed so far, in row order
      const auto visitAt = [&](std::int32_t row, std::int32_t column) {
        // A cell's place is its row-major index within the area, and `next` is the first index not
        // yet reported. The gap between them is one visitEmpty run, so each place is counted
        // exactly once while places keep rising.
        const std::int64_t place =
            (std::int64_t{row} - a.firstRow) * width + (column - a.firstColumn);
        if (place > next && !visitor.visitEmpty(place - next)) return false;
        next = place + 1;
        return visitor.visit(book.cellValue(a.sheet, row, column));
      };
      const std::int32_t lastRow = std::min(a.lastRow, s.rows - 1);
      const std::int32_t lastColumn = std::min(a.lastColumn, s.columns - 1);
      // The far map is searched from the area's first row. farUpTo then walks it forward, skipping
      // columns outside the area.
      auto far = s.far.lower_bound(farKey(std::max(a.firstRow, 0), 0));
      // The far cells of the area up to row `last`.
      const auto farUpTo = [&](std::int32_t last) {
        for (; far != s.far.end() && farRow(far->first) <= last; ++far) {
          const std::int32_t column = farColumn(far->first);
          if (column < a.firstColumn || column > a.lastColumn) continue;
          if (!visitAt(farRow(far->first), column)) return false;
        }
        return true;
      };
      for (std::int32_t row = a.firstRow; row <= lastRow; ++row) {
        for (std::int32_t column = a.firstColumn; column <= lastColumn; ++column) {
          if (!visitAt(row, column)) return;
        }
        // Far cells up to this row are visited after the row's bulk cells. The call after the loop
        // covers far rows below the bulk.
        if (!farUpTo(row)) return;
      }
      if (!farUpTo(a.lastRow)) return;
      const std::int64_t places = (std::int64_t{a.lastRow} - a.firstRow + 1) * width;
      if (places > next) visitor.visitEmpty(places - next);
    }
    bool inArray() const override { return frame.array; }
    Area caller() const override {
      return {frame.at.row, frame.at.row, frame.at.column, frame.at.column, frame.at.sheet};
    }
    Area extent(std::int32_t sheet) const override {
      if (sheet < 0 || static_cast<std::size_t>(sheet) >= impl.sheets.size()) return {0, 0, 0, 0, sheet};
      const Sheet& s = impl.sheets[static_cast<std::size_t>(sheet)];
      return {0, s.rows, 0, s.columns, sheet};
    }
    void outliers(const Area& area,
                  std::vector<std::pair<std::int32_t, std::int32_t>>& places) override {
      if (area.sheet < 0 || static_cast<std::size_t>(area.sheet) >= impl.sheets.size()) return;
      forEachFar(impl.sheets[static_cast<std::size_t>(area.sheet)], area,
                 [&](std::int32_t row, std::int32_t column, const Cell&) {
                   places.emplace_back(row, column);
                   return true;
                 });
    }
    bool holdsFormula(std::int32_t sheet, std::int32_t row, std::int32_t column) override {
      const Cell* c = impl.find({sheet, row, column});
      return c != nullptr && c->formula != 0;
    }
    bool formulaCalls(std::int32_t sheet, std::int32_t row, std::int32_t column,
                      int function) override {
      const Cell* c = impl.find({sheet, row, column});
      if (c == nullptr || c->formula == 0) return false;
      const Cell* anchor = impl.find(impl.anchorOf(*c, {sheet, row, column}));
      return anchor != nullptr && anchor->formula != 0 && impl.formulaOf(*anchor).shape != nullptr &&
             calls(*impl.formulaOf(*anchor).shape, function);
    }
    LookupIndexes* lookupIndexes() override { return &impl.lookupIndexes; }
    bool settled(const Area& a) const override {
      // An area is settled when none of its cells is part of the current evaluation chain.
      return std::none_of(impl.evaluating.begin(), impl.evaluating.end(), [&](const Place& p) {
        return p.sheet == a.sheet && p.row >= a.firstRow && p.row <= a.lastRow &&
               p.column >= a.firstColumn && p.column <= a.lastColumn;
      });
    }
    DateSystem dateSystem() const override { return impl.dates; }
    double now() override { return impl.now(); }
    Value reference(std::string_view text) override {
      return impl.referenceOfText(text, frame.at.sheet);
    }
    static bool calls(const Expr& e, int function) {
      if (e.kind == Expr::Kind::Call && e.sheetFunction == function) return true;
      return std::any_of(e.args.begin(), e.args.end(),
                         [&](const Expr& a) { return calls(a, function); });
    }
  } context(*this, book, e, frame);
  ListsByDepth<Value>::Scope args(sheetArgumentLists);
  return callSheetFunction(sheetFunction(e.sheetFunction), context, args.list());
}

double Workbook::Impl::now() {
  // The moment is read once per evaluation run and then reused, so every NOW-like call in a run
  // agrees.
  if (!moment) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // Days count from 1899-12-30, so 1900-01-01 is day 2, and the time of day is added as a
    // fraction: noon adds 0.5.
    const std::int64_t day = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                           static_cast<unsigned>(local.tm_mday)) -
                             daysFromCivil(1899, 12, 30);
    moment = static_cast<double>(day) +
             (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
  }
  return *moment;
}

Value Workbook::Impl::referenceOfText(std::string_view text, std::int32_t sheet) const {
  const Value none = Value::ofError(ErrorValue::Ref);
  FormulaReader named;
  named.read(text, 0, 0);
  // Text that does not form a formula key, or that does not parse, gives #REF!, as does anything
  // that parses but is not a reference or a table reference.
  if (named.shapeKey().empty()) return none;
  try {
    const std::unique_ptr<const Expr> e = keptShape(named.parse(&names));
    // A table's columns by their names (Table1[Hours]); it stands in no row of a table.
    if (e->kind == Expr::Kind::Table) return tableReference(*e, {sheet, -1, -1});
    if (e->kind != Expr::Kind::Reference) return none;
    return Value::ofReference(e->areaAt(sheet, 0, 0, named.parameters().data()));
  } catch (const ParseError&) {
    return none;
  }
}

std::int32_t Workbook::Impl::functionOf(const Expr::CallName& name) {
  if (functions == nullptr) return -1;
  // When the function library changes, the stamp moves on and every cached name is looked up
  // again. 0 is skipped on wrap-around.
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
  // Built-in sheet functions go first; the add-in library is asked only for other names, and an
  // unknown name is #NAME!.
  if (e.sheetFunction >= 0) return sheetCall(book, e, frame);
  const std::int32_t function = functionOf(*e.name);
  if (function < 0) return Value::ofError(ErrorValue::Name);
  ListsByDepth<Argument>::Scope scope(argumentLists);
  std::vector<Argument>& args = scope.list();
  args.resize(e.args.size());
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    const Expr& a = e.args[i];
    Argument& arg = args[i];
    arg.kind = Argument::Kind::Omitted;
    if (a.kind == Expr::Kind::Omitted) continue;
    // Omitted arguments stay Omitted. A single reference is passed as its area, unread, and any
    // other value is passed as a literal.
    Value v = evaluate(book, a, frame);
    // Several areas are beyond what an add-in's argument can be here.
    if (v.kind() == Value::Kind::Areas) return Value::ofError(ErrorValue::Value);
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

}  // namespace host
