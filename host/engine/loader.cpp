/*
 * Builds a Workbook's in-memory form from a file reader's callbacks. BookLoader receives formats,
 * sheets, tables, defined names and cells, and lays each sheet out through a Layout whose row
 * width grows while the file is read and is fixed in finish. Formulas go through enterFormula,
 * which reuses a parsed shape when a formula reads like a recent one in the same column, and
 * keptFormula, which dedups the shape plus its numbers in an open-addressed table. Names and
 * tables are bound to indexes when shapes are kept, so evaluation looks them up by number. finish
 * compacts the sheets, orders the problems found and calls finishLoading.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "host/core/array_values.h"
#include "host/core/limits.h"
#include "host/engine/workbook_impl.h"
#include "host/functions/function_library.h"

namespace host {

namespace {

// Names and tables are matched by ASCII upper case, so table1 and TABLE1 share one key.
std::string capitals(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = upperAscii(c);
  return key;
}

using Index = std::unordered_map<std::string, std::int32_t>;

// A name no name of the book's but a table's is the table's data (Table1).
void bindNames(Expr& e, const Index& names, const Index& tables) {
  // A call to a sheet function keeps its index, so evaluation can pick sheetCall without a lookup.
  if (e.kind == Expr::Kind::Call)
    e.sheetFunction = static_cast<std::int16_t>(sheetFunctionIndex(e.name->text));
  if (e.kind == Expr::Kind::Name) {
    const std::string key = capitals(e.name->text);
    const auto found = names.find(key);
    e.definedName = found != names.end() ? found->second : -1;
    // A bare name that is not a defined name but matches a table becomes a reference to that
    // table's data rows.
    if (found == names.end() && tables.count(key) != 0) {
      e.kind = Expr::Kind::Table;
      e.table = std::make_unique<const Expr::TableReference>(
          Expr::TableReference{e.name->text, {}, {}});
      e.name = nullptr;
    }
  }
  if (e.kind == Expr::Kind::Table && !e.table->table.empty()) {
    const auto found = tables.find(capitals(e.table->table));
    e.table->index = found != tables.end() ? found->second : -1;
  }
  for (Expr& a : e.args) bindNames(a, names, tables);
}

bool namesTables(const Expr& e) {
  return e.kind == Expr::Kind::Table ||
         std::any_of(e.args.begin(), e.args.end(), [](const Expr& a) { return namesTables(a); });
}

template <class F>
void forEachName(const Expr& e, const F& f) {
  if (e.kind == Expr::Kind::Name && e.definedName >= 0) f(e.definedName);
  for (const Expr& a : e.args) forEachName(a, f);
}

}  // namespace

std::unique_ptr<const Expr> Workbook::Impl::keptShape(Expr shape) const {
  bindNames(shape, nameIndex, tableIndex);
  return std::make_unique<const Expr>(std::move(shape));
}

void Workbook::Impl::defineTables(std::vector<Table> defined) {
  for (Table& t : defined) {
    const Area& a = t.area;
    const bool fits = a.sheet >= 0 && static_cast<std::size_t>(a.sheet) < sheets.size() &&
                      a.firstRow >= 0 && a.firstColumn >= 0 && a.firstRow <= a.lastRow &&
                      a.firstColumn <= a.lastColumn && limits::onSheet(a.lastRow, a.lastColumn);
    // A table must lie on an existing sheet within the sheet limits, its header and totals rows
    // must fit in its rows, and it needs one column name per column. For example, rows 2..11 hold
    // at most 10 header and totals rows together.
    if (t.name.empty() || !fits || t.headerRows < 0 || t.totalsRows < 0 ||
        t.headerRows + t.totalsRows > a.lastRow - a.firstRow + 1 ||
        t.columns.size() != static_cast<std::size_t>(a.lastColumn - a.firstColumn + 1))
      throw InputError(fileName + ": table " + t.name + " does not fit its sheet or its columns");
    if (!tableIndex.try_emplace(capitals(t.name), static_cast<std::int32_t>(tables.size())).second)
      throw InputError(fileName + ": two tables are named " + t.name);
    tables.push_back(std::move(t));
  }
}

std::int32_t Workbook::Impl::tableAt(const Place& at) const {
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Area& a = tables[i].area;
    if (a.sheet == at.sheet && at.row >= a.firstRow && at.row <= a.lastRow &&
        at.column >= a.firstColumn && at.column <= a.lastColumn)
      return static_cast<std::int32_t>(i);
  }
  return -1;
}

namespace {

// Finds the reference's columns in table `index` once for as long as it names the same table;
// false when one is not there.
bool findColumns(const Expr::TableReference& ref, std::int32_t index, const Table& table) {
  // The column positions are cached on the reference itself, together with the table index they
  // were found for. An empty first column means every column, and a reversed pair is put in order.
  if (ref.columnsOf != index) {
    auto find = [&](const std::string& name) {
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (equalsIgnoringCase(table.columns[i], name)) return static_cast<std::int32_t>(i);
      }
      return std::int32_t{-1};
    };
    const bool every = ref.firstColumn.empty();
    const std::int32_t first = every ? 0 : find(ref.firstColumn);
    const std::int32_t last =
        every ? static_cast<std::int32_t>(table.columns.size()) - 1 : find(ref.lastColumn);
    ref.first = std::min(first, last);
    ref.last = std::max(first, last);
    ref.columnsOf = index;
  }
  // A missing name gives -1 and min keeps it, so a missing first or last column both fail.
  return ref.first >= 0;
}

}  // namespace

Value Workbook::Impl::tableReference(const Expr& e, const Place& at) const {
  const Expr::TableReference& ref = *e.table;
  const std::int32_t index = ref.table.empty() ? tableAt(at) : ref.index;
  if (index < 0) return Value::ofError(ErrorValue::Ref);
  const Table& table = tables[static_cast<std::size_t>(index)];
  if (!findColumns(ref, index, table)) return Value::ofError(ErrorValue::Ref);
  const Area& all = table.area;
  Area a{all.firstRow, all.lastRow, all.firstColumn + ref.first, all.firstColumn + ref.last,
         all.sheet};
  // No row flags means data rows. For a table on rows 2..11 with one header row and one totals
  // row, data rows are 3..10, the header row is 2, totals are row 11, and header plus data is
  // 2..10.
  const std::uint8_t rows = e.absolute != 0 ? e.absolute : std::uint8_t{Expr::DataRows};
  if ((rows & Expr::ThisRow) != 0) {
    // The row the formula stands in, on whichever sheet, as where one value is wanted.
    if (at.row < all.firstRow || at.row > all.lastRow) return Value::ofError(ErrorValue::Value);
    a.firstRow = a.lastRow = at.row;
    return Value::ofReference(a);
  }
  const std::int32_t firstData = all.firstRow + table.headerRows;
  const std::int32_t firstTotals = all.lastRow - table.totalsRows + 1;
  if ((rows & (Expr::AllRows | Expr::HeaderRows)) == 0)
    a.firstRow = (rows & Expr::DataRows) != 0 ? firstData : firstTotals;
  if ((rows & (Expr::AllRows | Expr::TotalsRows)) == 0)
    a.lastRow = (rows & Expr::DataRows) != 0 ? firstTotals - 1 : firstData - 1;
  // Asking for totals of a table with none puts the first row past the last, which is #REF!.
  if (a.firstRow > a.lastRow) return Value::ofError(ErrorValue::Ref);  // no such rows
  return Value::ofReference(a);
}

void Workbook::Impl::checkTables(const Expr& e, std::int32_t own) const {
  if (e.kind == Expr::Kind::Table) {
    const Expr::TableReference& ref = *e.table;
    // A reference without a table name belongs to `own`, the table the formula stands in; -1 means
    // none.
    const std::int32_t index = ref.table.empty() ? own : ref.index;
    if (index < 0) {
      throw ParseError{ref.table.empty() ? "a reference to a table's columns outside any table"
                                         : "no table " + ref.table,
                       ErrorValue::Ref};
    }
    const Table& table = tables[static_cast<std::size_t>(index)];
    if (!findColumns(ref, index, table)) {
      const bool firstThere = std::any_of(table.columns.begin(), table.columns.end(),
                                          [&](const std::string& c) {
                                            return equalsIgnoringCase(c, ref.firstColumn);
                                          });
      throw ParseError{"no column " + (firstThere ? ref.lastColumn : ref.firstColumn) +
                           " in table " + table.name,
                       ErrorValue::Ref};
    }
    // Rows a table lacks (#Totals of one without them) are the same wherever it is read.
    if ((e.absolute & Expr::ThisRow) == 0 &&
        tableReference(e, {table.area.sheet, table.area.firstRow, table.area.firstColumn})
                .kind() == Value::Kind::Error) {
      throw ParseError{"table " + table.name + " has no such rows", ErrorValue::Ref};
    }
  }
  for (const Expr& a : e.args) checkTables(a, own);
}

void Workbook::Impl::defineNames(std::vector<DefinedName> defined) {
  for (DefinedName& n : defined) {
    if (n.name.empty()) continue;
    // A name keeps at most one meaning per scope: the sheet index, or -1 for the whole book. A
    // later duplicate for the same scope, or a sheet past the book's, is ignored.
    const auto [found, added] =
        nameIndex.try_emplace(capitals(n.name), static_cast<std::int32_t>(bookNames.size()));
    if (added) bookNames.push_back({n.name, {}});
    BookName& name = bookNames[static_cast<std::size_t>(found->second)];
    const bool again = std::any_of(name.meanings.begin(), name.meanings.end(),
                                   [&](const NameMeaning& m) { return m.sheet == n.sheet; });
    if (again || n.sheet >= static_cast<std::int32_t>(sheets.size())) continue;
    NameMeaning& m = name.meanings.emplace_back();
    m.sheet = n.sheet < 0 ? -1 : n.sheet;
    m.formula = std::move(n.formula);
    m.problem = n.unreadable ? "the file's formula cannot be read" : "";
  }
  // Every name is known before any is read: one may read another defined after it.
  for (BookName& name : bookNames) {
    for (NameMeaning& m : name.meanings) {
      if (!m.problem.empty() || m.shape != nullptr) continue;
      try {
        // Names are read as if standing in A1, so their relative references count from there.
        ParsedFormula parsed = parseFormula(m.formula, 0, 0, &names);
        m.shape = keptShape(std::move(parsed.shape));
        checkTables(*m.shape, -1);
        m.parameters = std::move(parsed.parameters);
      } catch (const ParseError& e) {
        m.shape = nullptr;
        m.problem = e.message;
        m.shows = e.shows;
      }
    }
  }
  markUnusableNames();
}

// Heights by a walk with its own stack: a chain of names as long as a file may hold must not
// exhaust the stack, nor a web of names that share others cost more than one look at each.
void Workbook::Impl::markUnusableNames() {
  std::vector<NameMeaning*> all;
  for (BookName& name : bookNames) {
    for (NameMeaning& m : name.meanings) all.push_back(&m);
  }
  std::unordered_map<const NameMeaning*, std::size_t> id;
  for (std::size_t i = 0; i < all.size(); ++i) id.emplace(all[i], i);
  // reads[i] lists every meaning, under any scope, of each name meaning i uses. A name is resolved
  // by sheet only at evaluation, so all its meanings count.
  std::vector<std::vector<std::size_t>> reads(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i]->shape == nullptr) continue;
    forEachName(*all[i]->shape, [&](std::int32_t index) {
      for (const NameMeaning& other : bookNames[static_cast<std::size_t>(index)].meanings)
        reads[i].push_back(id.at(&other));
    });
  }
  enum : std::uint8_t { Unseen, OnPath, Done };
  std::vector<std::uint8_t> state(all.size(), Unseen);
  std::vector<int> height(all.size(), 0);
  std::vector<bool> circular(all.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> path;  // a meaning, and the next it reads
  // This is a depth-first walk with an explicit path. Each path entry holds a meaning and the
  // index of the next meaning it reads.
  for (std::size_t root = 0; root < all.size(); ++root) {
    if (state[root] != Unseen) continue;
    state[root] = OnPath;
    path.push_back({root, 0});
    while (!path.empty()) {
      auto& [at, next] = path.back();
      if (next < reads[at].size()) {
        const std::size_t to = reads[at][next++];
        if (state[to] == Unseen) {
          state[to] = OnPath;
          path.push_back({to, 0});
        } else {
          // On the path: a circle, which every name on the way reaches.
          circular[at] = circular[at] || state[to] == OnPath || circular[to];
          // Height is the longest chain of reads below a meaning: if A reads B and B reads C, C is
          // 0, B is 1 and A is 2.
          height[at] = std::max(height[at], height[to] + 1);
        }
        continue;
      }
      const std::size_t done = at;
      state[done] = Done;
      path.pop_back();
      if (!path.empty()) {
        const std::size_t parent = path.back().first;
        circular[parent] = circular[parent] || circular[done];
        height[parent] = std::max(height[parent], height[done] + 1);
      }
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!circular[i] && height[i] <= maxNameDepth) continue;
    // A circular or too deep meaning loses its shape, so evaluation reports its problem rather
    // than following it.
    all[i]->shape = nullptr;
    all[i]->problem = circular[i] ? "it reads itself, through names or directly"
                                  : "it nests names deeper than " + std::to_string(maxNameDepth);
  }
}

void Workbook::Impl::addSheet(std::string name, std::size_t rows, std::size_t columns) {
  // Rows times columns must fit INT32_MAX, so a row-major index into `cells` stays in int32 range.
  if (rows > INT32_MAX || columns > INT32_MAX / 2 || rows * columns > INT32_MAX) {
    throw InputError(fileName + ": the sheet is too large");
  }
  Sheet& s = sheets.emplace_back();
  s.rows = static_cast<std::int32_t>(rows);
  s.columns = static_cast<std::int32_t>(columns);
  s.cells.resize(rows * columns);
  names.push_back(std::move(name));
}

void Workbook::Impl::enterFormula(Cell& cell, std::string_view formula, const Place& at,
                                  std::int32_t rows, std::int32_t columns) {
  // A column repeats its formula down the rows with other numbers and cells: read like the one
  // above, only those are read, and its shape is the one above's.
  constexpr std::size_t mostModels = 1024;
  const auto column = static_cast<std::size_t>(at.column);
  // At most 1024 columns keep models; formulas in columns further right are always read in full.
  if (column < mostModels && columnModels.size() <= column) columnModels.resize(column + 1);
  ColumnModel* model = column < mostModels ? &columnModels[column] : nullptr;
  bool alike = false;
  if (model != nullptr) {
    auto& models = model->models;
    // Models are kept most recently used first, and the scan stops at the first empty slot. A
    // model that matches is moved to the front.
    for (auto m = models.begin(); m != models.end() && m->shape != nullptr && !alike; ++m) {
      alike = reader.readLike(m->reader, formula, at.row, at.column);
      if (alike) std::rotate(models.begin(), m, m + 1);
    }
  }
  const Expr* shape = alike ? model->models.front().shape : readShape(formula, at);
  // A reference to the columns of the table the cell stands in depends on the cell.
  if (!tableShapes.empty() && tableShapes.count(shape) != 0) checkTables(*shape, tableAt(at));
  const Formula entered{shape, nullptr, rows, columns};
  // Relative references keep a column's formula the same from row to row: the one above is
  // taken without looking it up.
  const bool again = model != nullptr && model->last != 0 &&
                     sameFormula(model->last, entered, reader.parameters());
  cell.formula = again ? model->last : keptFormula(entered, reader.parameters());
  cell.state = State::Pending;
  std::vector<std::uint32_t>& unready = sheets[static_cast<std::size_t>(at.sheet)].unready;
  if (unready.size() <= column) unready.resize(column + 1);
  ++unready[column];
  if (model == nullptr) return;
  if (!alike) {
    // The one read like longest ago makes way.
    auto& models = model->models;
    // The last model, the one matched least recently, is rotated to the front and overwritten with
    // this read.
    std::rotate(models.begin(), models.end() - 1, models.end());
    models.front().reader.keepAsModel(reader);
    models.front().shape = shape;
  }
  model->last = cell.formula;
}

const Expr* Workbook::Impl::readShape(std::string_view formula, const Place& at) {
  reader.read(formula, at.row, at.column);
  // An empty key means the reader could not form a shape. parse is called to throw its own, more
  // precise, error; if it does not throw, the generic error is used.
  if (reader.shapeKey().empty()) {
    reader.parse(&names);  // throws, saying what no formula may hold
    throw ParseError{"the formula cannot be read"};
  }
  const auto [shape, newShape] = shapeByKey.try_emplace(reader.shapeKey(), nullptr);
  if (newShape) {
    try {
      shapes.push_back(keptShape(reader.parse(&names)));
    } catch (const ParseError&) {
      // The placeholder entry is removed, so shapeByKey never holds a null shape for a key.
      shapeByKey.erase(shape);
      throw;
    }
    shape->second = shapes.back().get();
    if (namesTables(*shape->second)) tableShapes.insert(shape->second);
  }
  return shape->second;
}

bool Workbook::Impl::sameFormula(std::uint32_t kept, const Formula& formula,
                                 const std::vector<double>& own) const {
  // `kept` is a 1-based index into `formulas`; 0 means no formula.
  const Formula& f = formulas[kept - 1];
  // Byte for byte, as formulaHash reads them.
  return f.shape == formula.shape && f.rows == formula.rows && f.columns == formula.columns &&
         f.count == own.size() &&
         (own.empty() ||
          std::memcmp(parametersOf(f), own.data(), own.size() * sizeof(double)) == 0);
}

namespace {

// splitmix64's finish: every bit of `h` moves every bit of the result (a parameter that is a
// small whole number differs from another only in a double's high bits).
std::uint64_t mixed(std::uint64_t h) {
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
  return h ^ (h >> 31);
}

}  // namespace

std::uint64_t Workbook::Impl::formulaHash(const Formula& formula, const double* own,
                                          std::size_t count) {
  // The shape's address and the block size seed the hash, so two formulas of one shape differ only
  // through their numbers.
  std::uint64_t h = mixed(reinterpret_cast<std::uintptr_t>(formula.shape) ^
                          (std::uint64_t{static_cast<std::uint32_t>(formula.rows)} << 32 |
                           static_cast<std::uint32_t>(formula.columns)));
  // One multiply a parameter, not a whole mix: the chain of mixes was the look-up's latency. The
  // rotation brings a double's high bits (where small whole numbers differ) down for the next
  // multiply to spread, and the last mix moves every bit again.
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, own + i, sizeof bits);
    // The numbers are hashed by their bits, matching sameFormula's byte comparison: 0.0 and -0.0
    // hash apart.
    h = std::rotl((h ^ bits) * 0x9E3779B97F4A7C15u, 29);
  }
  return mixed(h);
}

const double* Workbook::Impl::keptParameters(const std::vector<double>& own) {
  // Parameters are copied into blocks that never move, so the pointers handed out stay valid for
  // the book's life.
  if (own.empty()) return nullptr;
  if (own.size() > parametersLeft) {
    // From 256 numbers for a small book, doubling up to 64 Ki.
    const std::size_t blockSize = std::size_t{256} << std::min<std::size_t>(parameterBlocks.size(), 8);
    const std::size_t size = std::max(blockSize, own.size());
    parameterBlocks.emplace_back(new double[size]);
    nextParameter = parameterBlocks.back().get();
    parametersLeft = size;
  }
  double* kept = nextParameter;
  std::copy(own.begin(), own.end(), kept);
  nextParameter += own.size();
  parametersLeft -= own.size();
  return kept;
}

std::uint32_t Workbook::Impl::keptFormula(const Formula& formula, const std::vector<double>& own) {
  const auto tagOf = [](std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); };
  // The table grows before it is more than half full, doubling from 1024 slots. With 1024 slots
  // and 512 formulas, entering one more rebuilds it at 2048, rehashing every kept formula.
  if (2 * (formulas.size() + 1) > formulaSlots.size()) {
    // Kept at most half full: a search ends at a free slot soon.
    std::vector<FormulaSlot> slots(std::max<std::size_t>(1024, 2 * formulaSlots.size()));
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t n = 1; n <= formulas.size(); ++n) {
      const Formula& f = formulas[n - 1];
      const std::uint64_t hash = formulaHash(f, parametersOf(f), f.count);
      std::size_t i = hash & mask;
      while (slots[i].formula != 0) i = (i + 1) & mask;
      slots[i] = {n, tagOf(hash)};
    }
    formulaSlots = std::move(slots);
  }
  const std::size_t mask = formulaSlots.size() - 1;
  const std::uint64_t hash = formulaHash(formula, own.data(), own.size());
  const std::uint32_t tag = tagOf(hash);
  // Linear probing from the hash's low bits. The high 32 bits serve as a tag, so most mismatches
  // are rejected without comparing parameters.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    FormulaSlot& slot = formulaSlots[i];
    if (slot.formula != 0) {
      if (slot.tag == tag && sameFormula(slot.formula, formula, own)) return slot.formula;
      continue;
    }
    // Because the table was grown first, a free slot is always reached. There the formula is
    // appended and its 1-based index stored.
    if (formulas.size() >= UINT32_MAX - 1) throw ParseError{"too many distinct formulas"};
    if (own.size() > UINT32_MAX) throw ParseError{"too many numbers and cells in one formula"};
    formulas.push_back({formula.shape, keptParameters(own), formula.rows, formula.columns,
                        static_cast<std::uint32_t>(own.size())});
    slot = {static_cast<std::uint32_t>(formulas.size()), tag};
    return slot.formula;
  }
}

void Workbook::Impl::enterBlockCell(Cell& cell, const Place& at, std::int32_t up,
                                    std::int32_t left) {
  dropFormula(cell, at);
  // A block cell keeps, in the rows and columns fields, its offset from the anchor with no shape.
  // Every cell at the same offset shares one kept record.
  cell.formula = keptFormula({nullptr, nullptr, up, left}, {});
  cell.state = State::Pending;
  std::vector<std::uint32_t>& unready = sheets[static_cast<std::size_t>(at.sheet)].unready;
  const auto column = static_cast<std::size_t>(at.column);
  if (unready.size() <= column) unready.resize(column + 1);
  ++unready[column];
}

void Workbook::Impl::dropFormula(Cell& cell, const Place& at) {
  if (cell.formula == 0) return;
  // Only a cell not yet Ready is still counted as unready, so only then does the column count go
  // down.
  if (cell.state != State::Ready)
    --sheets[static_cast<std::size_t>(at.sheet)].unready[static_cast<std::size_t>(at.column)];
  cell.formula = 0;
  cell.state = State::Ready;
}

// A sheet while a file is read: its width is known only at the end, so rows are laid out with
// room to spare and closed up then.
class Workbook::Layout {
 public:
  Layout(Impl& impl, std::size_t sheet) : impl_(impl), sheet_(sheet) {}

  // The cell at (row, column), laying out rows and columns up to it.
  Impl::Cell& at(std::size_t row, std::size_t column) {
    // Reaching to column+1 columns makes sure `column` lies inside the stride before indexing
    // row*stride_+column.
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
      // Rows are added with the current stride. resize can move the cells, so a Cell reference
      // taken earlier is stale after a call that adds rows or widens.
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
      // Rows are packed to the final width in place. Each row moves to an earlier or the same
      // position, so moving forward row by row never overwrites a row not yet moved.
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
    // A stride above INT32_MAX/2, or rows times stride above INT32_MAX, fails the load, keeping
    // indexes in int32 range as addSheet does.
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

// The sheets of a book as a file reader hands them, cell by cell.
class Workbook::BookLoader : public BookReceiver {
 public:
  BookLoader(Workbook& book, const std::string& fileName, Formulas formulas)
      : impl_(*book.impl_), formulas_(formulas) {
    impl_.fileName = fileName;
  }

  void formats(std::vector<std::string> codes) override {
    // A format index must fit 16 bits, and at least one format must exist, because cells fall back
    // to format 0.
    if (codes.empty() || codes.size() > UINT16_MAX)
      throw InputError(impl_.fileName + ": the workbook's number formats cannot be held");
    impl_.formats = std::move(codes);
  }

  void dateSystem(DateSystem system) override { impl_.dates = system; }

  void sheets(std::vector<std::string> names) override {
    if (names.empty()) throw InputError(impl_.fileName + ": the workbook has no sheet");
    if (names.size() > INT16_MAX) throw InputError(impl_.fileName + ": too many sheets");
    for (auto& name : names) {
      // Each sheet starts empty, 0 by 0; its Layout grows it as cells arrive.
      if (impl_.findSheetIndex(name) >= 0)
        throw InputError(impl_.fileName + ": two sheets are named " + name);
      layouts_.emplace_back(impl_, impl_.sheets.size());
      impl_.addSheet(std::move(name), 0, 0);
    }
  }

  void tables(std::vector<Table> tables) override { impl_.defineTables(std::move(tables)); }

  void definedNames(std::vector<DefinedName> names) override {
    impl_.defineNames(std::move(names));
  }

  void cell(std::size_t sheet, CellData&& c) override {
    if (sheet >= layouts_.size()) throw InputError(impl_.fileName + ": a cell of no sheet");
    if (!limits::onSheet(c.row, c.column)) {
      throw InputError(impl_.fileName + ": sheet " + impl_.names[sheet] + ": cell " +
                       cellName(c.row, c.column) + " lies beyond XFD1048576, the sheet's reach");
    }
    const Impl::Place at{static_cast<std::int32_t>(sheet), c.row, c.column};
    // An array formula's block is laid out first: entering its cells moves no cell then.
    if (c.isFormula && !c.unreadable && c.arrayRows > 0 && c.arrayColumns > 0 &&
        std::int64_t{c.arrayRows} * c.arrayColumns <= maxArrayElements &&
        limits::addinCanCarry(std::int64_t{c.row} + c.arrayRows - 1,
                              std::int64_t{c.column} + c.arrayColumns - 1))
      layouts_[sheet].reach(static_cast<std::size_t>(c.row + c.arrayRows - 1),
                            static_cast<std::size_t>(c.column + c.arrayColumns));
    // Cells within the add-in's reach live in the bulk; others go to the sheet's far map.
    Impl::Cell& cell = limits::addinCanCarry(c.row, c.column)
                           ? layouts_[sheet].at(static_cast<std::size_t>(c.row),
                                                static_cast<std::size_t>(c.column))
                           : farCell(sheet, c.row, c.column);
    // A format index the book does not have falls back to format 0.
    cell.format = c.format < impl_.formats.size() ? c.format : 0;
    // A block's cell keeps the result it stored only where no array formula of ours fills it.
    if (c.arrayMember && cell.formula != 0) return;
    impl_.dropFormula(cell, at);
    if (!c.isFormula) {
      impl_.store(cell, std::move(c.value));
      return;
    }
    // With MustParse, a formula that cannot be read fails the whole load.
    if (formulas_ == Formulas::MustParse) {
      enterFormula(cell, c, at);  // throws ParseError
      return;
    }
    std::string why = "the file's formula cannot be read";
    ErrorValue shows = ErrorValue::Name;
    if (!c.unreadable) {
      try {
        enterFormula(cell, c, at);
        return;
      } catch (const ParseError& e) {
        why = e.message;
        shows = e.shows;
      }
    }
    // A failed formula shows its error, records a problem for the report, and keeps the file's
    // text and block size in `unreadable`.
    impl_.dropFormula(cell, at);  // an array formula refused on the way
    impl_.store(cell, Value::ofError(shows));
    problems_.push_back({at, impl_.placeName(at) + ": formula " + c.formula + " shows " +
                                 std::string(errorText(shows)) + ": " + why});
    impl_.unreadable.emplace(at, Impl::Unreadable{std::move(c.formula), c.arrayRows, c.arrayColumns});
  }

  // A formula, and for an array formula the cells of its block.
  void enterFormula(Impl::Cell& cell, const CellData& c, const Impl::Place& at) {
    if (c.arrayRows == 0 && c.arrayColumns == 0) {
      impl_.enterFormula(cell, c.formula, at);
      return;
    }
    const std::int64_t lastRow = std::int64_t{at.row} + c.arrayRows - 1;
    const std::int64_t lastColumn = std::int64_t{at.column} + c.arrayColumns - 1;
    // The block's name is built for messages only, its far corner clamped so an oversized block
    // still prints.
    const std::string block = cellName(at.row, at.column) + ":" +
                              cellName(static_cast<std::int32_t>(std::min<std::int64_t>(lastRow, INT32_MAX)),
                                       static_cast<std::int32_t>(std::min<std::int64_t>(lastColumn, INT32_MAX)));
    // Blocks are laid out in the sheet's bulk, its cells within IV65536.
    if (c.arrayRows < 1 || c.arrayColumns < 1 || !limits::addinCanCarry(at.row, at.column) ||
        !limits::addinCanCarry(lastRow, lastColumn))
      throw ParseError{"its array block " + block +
                       " lies beyond IV65536, where this host lays out blocks"};
    if (std::int64_t{c.arrayRows} * c.arrayColumns > maxArrayElements)
      throw ParseError{"its array block " + block + " holds more than " +
                       std::to_string(maxArrayElements) + " cells"};
    impl_.enterFormula(cell, c.formula, at, c.arrayRows, c.arrayColumns);
    Layout& layout = layouts_[static_cast<std::size_t>(at.sheet)];
    // Every other cell of the block gets its offset from the anchor. A 2-by-3 block at B2 makes C2
    // and D2 offsets (0,1) and (0,2), and B3 through D3 offsets (1,0) through (1,2).
    for (std::int32_t r = 0; r < c.arrayRows; ++r) {
      for (std::int32_t k = 0; k < c.arrayColumns; ++k) {
        if (r == 0 && k == 0) continue;
        const Impl::Place p{at.sheet, at.row + r, at.column + k};
        impl_.enterBlockCell(layout.at(static_cast<std::size_t>(p.row), static_cast<std::size_t>(p.column)),
                             p, r, k);
      }
    }
  }

  void widths(std::size_t sheet, std::vector<ColumnWidth> widths) override {
    if (sheet < impl_.sheets.size()) impl_.sheets[sheet].widths = std::move(widths);
  }

  void extent(std::size_t sheet, std::size_t rows, std::size_t columns) override {
    if (sheet >= layouts_.size()) throw InputError(impl_.fileName + ": a cell of no sheet");
    // An extent of zero rows lays out nothing. Otherwise the bulk is laid out only up to the
    // add-in's limits, and the full extent is remembered for far cells.
    if (rows == 0) return;
    if (rows > static_cast<std::size_t>(limits::sheetRows) ||
        columns > static_cast<std::size_t>(limits::sheetColumns))
      throw InputError(impl_.fileName + ": sheet " + impl_.names[sheet] +
                       " reaches beyond XFD1048576, the sheet's reach");
    layouts_[sheet].reach(std::min<std::size_t>(rows, limits::addinRows) - 1,
                          std::min<std::size_t>(columns, limits::addinColumns));
    reachFar(sheet, static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns));
  }

  void iteration(const Iteration& asked) override { impl_.iteration = asked; }

  void expectRows(std::size_t sheet, std::size_t rows) override {
    if (sheet >= layouts_.size()) return;
    Layout& layout = layouts_[sheet];
    // The product is taken in double, so an unlikely row count cannot overflow; reserving is
    // skipped when the cells would pass INT32_MAX.
    if (static_cast<double>(rows) * static_cast<double>(layout.stride()) < INT32_MAX)
      layout.reserveRows(rows);
  }

  void finish() {
    if (layouts_.empty()) throw InputError(impl_.fileName + ": the workbook has no sheet");
    for (std::size_t s = 0; s < layouts_.size(); ++s) {
      // Each sheet's Layout is finished before its extent is read, so rows and columns are final.
      layouts_[s].finish();
      reachFar(s, impl_.sheets[s].rows, impl_.sheets[s].columns);
    }
    // A file may hold a sheet's cells in any order; problems are told in the sheet's.
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& problem : problems_) impl_.problems.push_back(std::move(problem.second));
    impl_.finishLoading();
    // Problems found while reading are counted, so those added later can be told apart.
    impl_.readProblems = impl_.problems.size();
  }

 private:
  Impl::Cell& farCell(std::size_t sheet, std::int32_t row, std::int32_t column) {
    reachFar(sheet, row + 1, column + 1);
    // operator[] creates an empty far cell when the place was not yet held.
    return impl_.sheets[sheet].far[Impl::farKey(row, column)];
  }
  void reachFar(std::size_t sheet, std::int32_t rows, std::int32_t columns) {
    Impl::Sheet& s = impl_.sheets[sheet];
    s.extentRows = std::max(s.extentRows, rows);
    s.extentColumns = std::max(s.extentColumns, columns);
  }

  Impl& impl_;
  Formulas formulas_;
  std::vector<Layout> layouts_;
  std::vector<std::pair<Impl::Place, std::string>> problems_;
};

Workbook Workbook::fromReader(const std::string& fileName,
                              const std::function<void(BookReceiver&)>& read, Formulas formulas) {
  Workbook book;
  BookLoader loader(book, fileName, formulas);
  // The reader drives all the callbacks; finish must follow, since the sheets are not compacted
  // until then.
  read(loader);
  loader.finish();
  return book;
}

Workbook Workbook::fromData(BookData&& data, const std::string& fileName) {
  return fromReader(fileName, [&](BookReceiver& to) { std::move(data).sendTo(to); });
}

}  // namespace host
