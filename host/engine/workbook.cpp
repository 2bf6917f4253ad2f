#include "host/engine/workbook.h"

#include <unordered_map>
#include <utility>

#include "host/engine/workbook_impl.h"

namespace host {

void Workbook::Impl::store(Cell& c, Value v) {
  const bool heldText = c.kind == Value::Kind::Text;
  c.kind = v.kind();
  switch (v.kind()) {
    case Value::Kind::Number:
      c.number = v.number();
      break;
    case Value::Kind::Text:
      // A cell calculated again (iteration) takes its old text's place.
      if (heldText) {
        texts[c.detail] = std::move(v);
        break;
      }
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

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::string Workbook::Impl::problemOf(const Expr& e, std::int32_t sheet) const {
  if (e.kind == Expr::Kind::Call && e.sheetFunction < 0 && !functions->has(e.name->text))
    return "no function " + e.name->text + ": shows #NAME?";
  if (e.kind == Expr::Kind::Name) {
    const NameMeaning* m = meaningOf(e.definedName, sheet);
    if (m == nullptr) return "no name " + e.name->text + ": shows #NAME?";
    if (m->shape == nullptr) {
      return "name " + e.name->text + " (" + m->problem + "): shows " +
             std::string(errorText(m->shows));
    }
  }
  if (e.kind == Expr::Kind::Constant && e.other != nullptr &&
      e.other->kind() == Value::Kind::Error && e.other->error() == ErrorValue::Ref)
    return "a reference to a cell or sheet that is not there: shows #REF!";
  for (const Expr& a : e.args) {
    std::string problem = problemOf(a, sheet);
    if (!problem.empty()) return problem;
  }
  return {};
}

void Workbook::setFunctions(Functions* functions) {
  impl_->functions = functions;
  impl_->lookupIndexes.clear();
  if (++impl_->functionsStamp == 0) impl_->functionsStamp = 1;
  impl_->problems.resize(impl_->readProblems);
  impl_->noted.clear();
  impl_->allProblemsMade = false;
  if (functions == nullptr) return;
  impl_->functionsVersion = functions->version();
  // Each distinct formula is checked once per sheet (a sheet may define names of its own),
  // however many cells share it.
  std::unordered_map<const Expr*, std::string> problems;
  for (std::size_t s = 0; s < impl_->sheets.size(); ++s) {
    problems.clear();
    const auto check = [&](std::int32_t row, std::int32_t column, const Impl::Cell& cell) {
      if (cell.formula == 0) return;
      const Expr* formula = impl_->formulaOf(cell).shape;
      if (formula == nullptr) return;  // a cell of an array formula's block
      auto [found, added] = problems.try_emplace(formula);
      if (added) found->second = impl_->problemOf(*formula, static_cast<std::int32_t>(s));
      if (found->second.empty()) return;
      const Impl::Place at{static_cast<std::int32_t>(s), row, column};
      impl_->problems.push_back(impl_->placeName(at) + ": " + found->second);
    };
    Impl::forEachHeld(impl_->sheets[s], check);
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
  return impl_->sheets.at(static_cast<std::size_t>(sheet)).extentRows;
}
std::int32_t Workbook::columns(std::int32_t sheet) const {
  return impl_->sheets.at(static_cast<std::size_t>(sheet)).extentColumns;
}

std::size_t Workbook::heldCells(std::int32_t sheet) const {
  const Impl::Sheet& s = impl_->sheets.at(static_cast<std::size_t>(sheet));
  return s.cells.size() + s.far.size();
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

void Workbook::forEachValue(const Area& block, const void* visit,
                            void (*call)(const void* visit, const Value& value)) {
  Impl& impl = *impl_;
  // From outside any evaluation each cell goes through cellValue: its walk, its failure.
  if (impl.evaluating.empty()) {
    for (std::int32_t row = block.firstRow; row <= block.lastRow; ++row) {
      for (std::int32_t column = block.firstColumn; column <= block.lastColumn; ++column)
        call(visit, cellValue(block.sheet, row, column));
    }
    return;
  }
  // Inside one, a calculated cell of the bulk is read in place (cells never move once loaded);
  // any other is cellValue's to evaluate or find.
  Impl::Sheet* s = block.sheet >= 0 && static_cast<std::size_t>(block.sheet) < impl.sheets.size()
                       ? &impl.sheets[static_cast<std::size_t>(block.sheet)]
                       : nullptr;
  for (std::int32_t row = block.firstRow; row <= block.lastRow; ++row) {
    const Impl::Cell* cells =
        s != nullptr && row >= 0 && row < s->rows
            ? s->cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(s->columns)
            : nullptr;
    for (std::int32_t column = block.firstColumn; column <= block.lastColumn; ++column) {
      const Impl::Cell* c = cells != nullptr && column >= 0 && column < s->columns
                                ? cells + static_cast<std::size_t>(column)
                                : nullptr;
      if (c != nullptr && c->state == Impl::State::Ready)
        call(visit, Impl::valueOf(*c, impl.texts));
      else
        call(visit, impl.cellValue(*this, {block.sheet, row, column}));
    }
  }
}

bool Workbook::isCalculated(std::int32_t sheet, std::int32_t row, std::int32_t column) const {
  const Impl::Cell* c = const_cast<Impl&>(*impl_).find({sheet, row, column});
  return c == nullptr || c->state == Impl::State::Ready;
}

Value Workbook::evaluateText(std::string_view text) {
  if (!text.empty() && text[0] == '=') text.remove_prefix(1);
  Impl& impl = *impl_;
  // The add-in evaluates the same few formulas with other numbers (TEXT(0.33,"hh:mm")): each
  // shape is read once, up to a bound, and a text like the last one read afresh is read as a
  // column's formulas are, only its numbers.
  constexpr std::size_t mostShapesKept = 4096;
  FormulaReader& reader = impl.textReader;
  // It stands in no cell: read and evaluated as if one row above and one column left of A1, its
  // references name what they say and a range where one value is wanted meets no cell (#VALUE!).
  constexpr std::int32_t nowhere = -1;
  const Expr* shape = nullptr;
  std::unique_ptr<const Expr> unkept;
  if (impl.textModelShape != nullptr && reader.readLike(impl.textModel, text, nowhere, nowhere)) {
    shape = impl.textModelShape;
  } else {
    reader.read(text, nowhere, nowhere);
    if (reader.shapeKey().empty()) return Value::ofError(ErrorValue::Value);
    if (const auto found = impl.textShapes.find(reader.shapeKey()); found != impl.textShapes.end()) {
      shape = found->second.get();
    } else {
      try {
        unkept = impl.keptShape(reader.parse(&impl.names));
      } catch (const ParseError&) {
        return Value::ofError(ErrorValue::Value);
      }
      shape = unkept.get();
      if (impl.textShapes.size() < mostShapesKept)
        impl.textShapes.emplace(reader.shapeKey(), std::move(unkept));
    }
    if (unkept == nullptr) {
      impl.textModel.keepAsModel(reader);
      impl.textModelShape = shape;
    }
  }
  // Its own copy: what it calls may evaluate text in turn.
  ListsByDepth<double>::Scope scope(impl.textParameterLists);
  std::vector<double>& parameters = scope.list();
  parameters = reader.parameters();
  Value v = impl.evaluate(*this, *shape, {{currentSheet(), nowhere, nowhere}, parameters.data()});
  impl.throwIfCircular();
  return v;
}

void Workbook::Impl::calculateAll(Workbook& book) {
  for (std::int32_t s = 0; s < book.sheetCount(); ++s) {
    // Evaluation moves no cell: the walk's place stays good.
    const auto calculate = [&](std::int32_t row, std::int32_t column, const Cell& cell) {
      if (cell.state != State::Ready) book.cellValue(s, row, column);
    };
    forEachHeld(sheets[static_cast<std::size_t>(s)], calculate);
  }
}

void Workbook::Impl::uncalculate() {
  for (Sheet& sheet : sheets) {
    forEachHeld(sheet, [&](std::int32_t, std::int32_t column, Cell& cell) {
      if (cell.formula == 0 || cell.state != State::Ready) return;
      cell.state = State::Pending;
      ++sheet.unready[static_cast<std::size_t>(column)];
    });
  }
  readyAreas.clear();
  lookupIndexes.clear();
}

void Workbook::calculate() {
  Impl& impl = *impl_;
  impl.calculateAll(*this);
  // With iteration asked for, the whole book again while a circle's results still move: each
  // pass reads the values the last one left.
  for (std::int32_t pass = 1; pass < impl.iteration.count && !impl.circles.empty(); ++pass) {
    std::vector<double> before;
    for (const Impl::Place& p : impl.inCircles) before.push_back(impl.find(p)->number);
    impl.uncalculate();
    impl.calculateAll(*this);
    double moved = 0;
    std::size_t i = 0;
    for (const Impl::Place& p : impl.inCircles) {
      const double now = impl.find(p)->number;
      moved = std::max(moved, i < before.size() ? std::abs(now - before[i]) : 0.0);
      ++i;
    }
    if (moved <= impl.iteration.change) break;
  }
}

SheetData Workbook::sheetData(std::int32_t sheet) {
  SheetData out;
  out.name = sheetName(sheet);
  out.widths = impl_->sheets.at(static_cast<std::size_t>(sheet)).widths;
  out.rows = rows(sheet);
  out.columns = impl_->sheets.at(static_cast<std::size_t>(sheet)).columns;
  // Cell by cell, each built in the same place: a month written out is not held a second time.
  out.eachCell = [this, sheet](const SheetData::CellVisitor& visit, SheetData::Detail detail) {
    Impl::Sheet& s = impl_->sheets[static_cast<std::size_t>(sheet)];
    // Structured references as the areas they name: the file written may hold no tables.
    struct Areas final : TableAreas {
      const Impl& impl;
      std::int32_t sheet;
      Areas(const Impl& i, std::int32_t s) : impl(i), sheet(s) {}
      Value areaOf(const Expr& reference, std::int32_t row, std::int32_t column) const override {
        return impl.tableReference(reference, {sheet, row, column});
      }
    } const areas(*impl_, sheet);
    const bool values = detail != SheetData::Detail::Places;
    const bool everything = detail == SheetData::Detail::Everything;
    CellData c;
    Impl::forEachHeld(s, [&](std::int32_t r, std::int32_t k, const Impl::Cell& cell) {
      // Only a formula's value is made: whether a constant is there is known without it.
      if (cell.formula == 0 && cell.kind == Value::Kind::Empty && cell.format == 0) return;
      const Impl::Place at{sheet, r, k};
      c.row = r;
      c.column = k;
      c.format = cell.format;
      c.value = values ? cellValue(sheet, r, k) : Value{};
      c.isFormula = false;
      c.unreadable = false;
      c.arrayMember = false;
      c.arrayRows = c.arrayColumns = 0;
      c.formula.clear();
      if (cell.formula != 0 && impl_->formulaOf(cell).shape == nullptr) {
        c.arrayMember = true;
      } else if (cell.formula != 0) {
        const Impl::Formula& formula = impl_->formulaOf(cell);
        c.isFormula = true;
        c.arrayRows = formula.rows;
        c.arrayColumns = formula.columns;
        if (everything)
          c.formula =
              formulaText(*formula.shape, impl_->parametersOf(formula), impl_->names, r, k, &areas);
      } else if (const auto kept = impl_->unreadable.find(at); kept != impl_->unreadable.end()) {
        c.isFormula = true;
        c.unreadable = true;
        c.formula = kept->second.formula;
        c.arrayRows = kept->second.arrayRows;
        c.arrayColumns = kept->second.arrayColumns;
      }
      visit(c);
    });
  };
  return out;
}

DateSystem Workbook::dateSystem() const {
  return impl_->dates;
}

void Workbook::setNow(double daysSince1899) {
  impl_->moment = daysSince1899;
}

const std::vector<std::string>& Workbook::formats() const {
  return impl_->formats;
}

const std::vector<std::string>& Workbook::circles() const {
  return impl_->circles;
}

const std::vector<std::string>& Workbook::problems() const {
  Impl& impl = *impl_;
  if (impl.noted.empty()) return impl.problems;
  if (!impl.allProblemsMade) {
    impl.allProblems = impl.problems;
    for (const auto& [at, why] : impl.noted) impl.allProblems.push_back(why);
    impl.allProblemsMade = true;
  }
  return impl.allProblems;
}

void Workbook::noteProblem(const std::string& why) {
  if (impl_->evaluating.empty()) return;  // no cell's: the caller sees the error itself
  const Impl::Place& at = impl_->evaluating.back();
  if (impl_->noted.try_emplace(at, impl_->placeName(at) + ": " + why).second)
    impl_->allProblemsMade = false;
}

}  // namespace host
