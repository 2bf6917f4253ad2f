// The workbook's state, shared by its files: workbook.cpp (the cell store and what the workbook
// shows), loader.cpp (sheets as a file reader hands them, formulas interned by shape) and
// evaluator.cpp (evaluation, the dependency walk, calls).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/core/book_data.h"
#include "host/core/single_value.h"
#include "host/core/typed_entry.h"
#include "host/engine/workbook.h"
#include "host/formula/formula.h"
#include "host/functions/lookup_index.h"

namespace host {

// One list per depth of nested calls; a deque, so an outer call's list stays put while inner
// ones are added.
template <class T>
class ListsByDepth {
 public:
  // The list of the next depth, for as long as the scope lasts.
  class Scope {
   public:
    explicit Scope(ListsByDepth& lists) : lists_(lists) {
      if (lists.depth_ == lists.lists_.size()) lists.lists_.emplace_back();
      list_ = &lists.lists_[lists.depth_++];
    }
    ~Scope() { --lists_.depth_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    std::vector<T>& list() { return *list_; }

   private:
    ListsByDepth& lists_;
    std::vector<T>* list_;
  };

 private:
  std::deque<std::vector<T>> lists_;
  std::size_t depth_ = 0;
};

// Deeper chains of cells than this fail the run as a circle does: they would exhaust the stack.
inline constexpr std::size_t maxEvaluationDepth = 1000;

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
    // The cells within the add-in interface's reach (limits.h), in bulk: one past the last row
    // and column holding anything there.
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<Cell> cells;  // rows x columns, row by row
    // The few beyond it, aside, row by row (farKey): a stray cell at XFD1048576 costs itself.
    std::map<std::uint64_t, Cell> far;
    // One past the last row and column holding anything, far cells included.
    std::int32_t extentRows = 0;
    std::int32_t extentColumns = 0;
    std::vector<ColumnWidth> widths;
    // Per column, its cells not yet calculated: a reference to columns of constants, or of
    // formulas all calculated, needs no look at its cells.
    std::vector<std::uint32_t> unready;
  };
  static std::uint64_t farKey(std::int32_t row, std::int32_t column) {
    return std::uint64_t(static_cast<std::uint32_t>(row)) << 32 |
           static_cast<std::uint32_t>(column);
  }
  static std::int32_t farRow(std::uint64_t key) { return static_cast<std::int32_t>(key >> 32); }
  static std::int32_t farColumn(std::uint64_t key) {
    return static_cast<std::int32_t>(key & 0xffffffffu);
  }
  // Every cell of the sheet, empty ones of the bulk included, row by row: f(row, column, cell).
  template <class F>
  static void forEachHeld(Sheet& s, const F& f) {
    auto far = s.far.begin();
    const auto columns = static_cast<std::size_t>(s.columns);
    for (std::int32_t r = 0; r < s.rows; ++r) {
      Cell* row = s.cells.data() + static_cast<std::size_t>(r) * columns;
      for (std::int32_t k = 0; k < s.columns; ++k) f(r, k, row[k]);
      // A far cell of a row of the bulk lies right of it.
      for (; far != s.far.end() && farRow(far->first) == r; ++far)
        f(r, farColumn(far->first), far->second);
    }
    for (; far != s.far.end(); ++far) f(farRow(far->first), farColumn(far->first), far->second);
  }
  // The far cells within `a`, row by row: f(row, column, cell) returns false to stop.
  template <class F>
  static bool forEachFar(Sheet& s, const Area& a, const F& f) {
    for (auto it = s.far.lower_bound(farKey(std::max(a.firstRow, 0), 0)); it != s.far.end(); ++it) {
      const std::int32_t row = farRow(it->first), column = farColumn(it->first);
      if (row > a.lastRow) break;
      if (column < a.firstColumn || column > a.lastColumn) continue;
      if (!f(row, column, it->second)) return false;
    }
    return true;
  }
  struct Place {
    std::int32_t sheet;
    std::int32_t row;
    std::int32_t column;
    auto operator<=>(const Place&) const = default;
  };
  // A formula as cells hold it: a shape that every formula differing only in its numbers and
  // cell coordinates shares, and its own of those (`count` of them, kept in `parameterBlocks`).
  //
  // An array formula fills a block of cells: its shape stands in the block's first cell, with the
  // block's size (1 x 1 for one cell; 0 x 0 for a plain formula). Each other cell of the block
  // holds a formula without a shape whose size is how far up and left that first cell lies.
  struct Formula {
    const Expr* shape;
    const double* parameters;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::uint32_t count = 0;
  };
  // Where a formula is being evaluated: its cell, its parameters, and whether it is an array
  // formula (host/core/array_values.h).
  struct Frame {
    Place at;
    const double* parameters;
    bool array = false;
  };

  std::string fileName;
  SheetNames names;  // one per sheet, in order
  std::vector<Sheet> sheets;
  std::vector<std::string> formats{"General"};
  DateSystem dates = DateSystem::From1900;
  // TODAY's and NOW's moment, read once for the whole run.
  std::optional<double> moment;
  std::vector<Value> texts;  // each a Text value
  // Each shape once, each distinct formula once: the cells that repeat one share it.
  std::vector<std::unique_ptr<const Expr>> shapes;
  std::vector<Formula> formulas;
  // The formulas' parameters, in blocks that never move: a month's millions of numbers are not
  // copied as they grow. One formula's lie in one block; the last block has `parametersLeft`
  // free from `nextParameter` on.
  std::vector<std::unique_ptr<double[]>> parameterBlocks;
  double* nextParameter = nullptr;
  std::size_t parametersLeft = 0;
  // What a file held where our language reads nothing, kept to be written back.
  struct Unreadable {
    std::string formula;
    std::int32_t arrayRows = 0;  // as CellData has them
    std::int32_t arrayColumns = 0;
  };
  std::map<Place, Unreadable> unreadable;
  // What reading left unreadable first (readProblems of them), then the cells whose functions the
  // functions set last lack: set again, only the latter are made anew.
  std::vector<std::string> problems;
  std::size_t readProblems = 0;
  // What callees met while evaluating, by cell; listed after `problems`, in sheet order.
  std::map<Place, std::string> noted;
  std::vector<std::string> allProblems;  // problems and then noted, made when asked
  bool allProblemsMade = false;
  Functions* functions = nullptr;
  // Moves whenever the functions set or their version change: a call resolved under another
  // stamp resolves its name again. 0 is no stamp.
  std::uint32_t functionsStamp = 1;
  std::uint64_t functionsVersion = 0;
  // Argument lists of add-in calls and of the sheet's own functions, one per depth of calls
  // nested inside others' arguments or callbacks, kept for their memory: a month makes half a
  // million calls.
  ListsByDepth<Argument> argumentLists;
  ListsByDepth<Value> sheetArgumentLists;
  // Cells being evaluated, outermost first: a cell met again closes a circle.
  std::vector<Place> evaluating;
  // A chain of references too deep to follow. Callees (the add-in) sit between a cell and the
  // cells it reads, so nothing may be thrown through them: inner reads answer #VALUE! and the
  // outermost call throws this.
  std::string failure;
  // Circular references, as the spreadsheet takes them with iteration off: every cell of a circle
  // shows 0, and the cells that read them compute with that. Each circle named once.
  std::set<Place> inCircles;
  std::vector<std::string> circles;
  // When the book asks for iterative calculation, a circle's cells are computed again instead:
  // a cell read while it is being evaluated gives the value it has so far.
  Iteration iteration;
  // Marks every formula to be evaluated again, its value kept until then (iteration).
  void uncalculate();
  std::uint32_t visits = 0;
  struct Step {
    Place at;
    bool expanded;
  };
  std::vector<Step> steps;  // the dependency walk's, kept for its memory
  // Per formula shape, the nodes the walk looks at (appendReferenceNodes), not every node.
  std::unordered_map<const Expr*, std::vector<const Expr*>> shapeReferences;
  const std::vector<const Expr*>& referenceNodesOf(const Expr& shape);
  // Large areas whose every cell is calculated: a cell once calculated stays so, and a month
  // refers to the same punch log from every cell of it.
  static constexpr std::int64_t smallArea = 16;
  std::unordered_set<Area, AreaHash> readyAreas;
  // Lines searched again and again by exact lookups, indexed while the values stand.
  LookupIndexes lookupIndexes;
  // Shapes of formulas evaluated as text, by their keys.
  FormulaReader textReader;
  std::unordered_map<std::string, std::unique_ptr<const Expr>> textShapes;
  FormulaReader textModel;  // the last text read afresh whose shape is kept, and that shape
  const Expr* textModelShape = nullptr;
  ListsByDepth<double> textParameterLists;  // each text's parameters while it is evaluated
  // While loading: each shape by its key, each formula by its shape and parameters.
  FormulaReader reader;
  // Per column, the last few formulas read afresh there with their shapes, the one read like
  // last first (the next ones read like one of them), and the formula entered last: a column
  // repeats both down its rows, and a month's cycles through a few shapes (an employee's first
  // day refers to no day before, the last to none after, a total row follows).
  struct Model {
    FormulaReader reader;
    const Expr* shape = nullptr;
  };
  static constexpr std::size_t modelsPerColumn = 4;
  struct ColumnModel {
    std::array<Model, modelsPerColumn> models;
    std::uint32_t last = 0;
  };
  std::vector<ColumnModel> columnModels;
  std::unordered_map<std::string, const Expr*> shapeByKey;
  // Each formula's number by its shape, block and parameters (formulaHash): an open-addressed
  // table, number 0 for a free slot, its size a power of two. A slot keeps its formula's hash's
  // high bits too, so a search passes other formulas without reading them (each a cache miss in
  // a month's table).
  struct FormulaSlot {
    std::uint32_t formula = 0;
    std::uint32_t tag = 0;
  };
  std::vector<FormulaSlot> formulaSlots;

  Cell* find(const Place& at) {
    if (at.sheet < 0 || static_cast<std::size_t>(at.sheet) >= sheets.size()) return nullptr;
    Sheet& s = sheets[static_cast<std::size_t>(at.sheet)];
    if (at.row < 0 || at.column < 0 || at.row >= s.rows || at.column >= s.columns)
      return s.far.empty() ? nullptr : findFar(s, at);
    return &s.cells[static_cast<std::size_t>(at.row) * static_cast<std::size_t>(s.columns) +
                    static_cast<std::size_t>(at.column)];
  }
  static Cell* findFar(Sheet& s, const Place& at) {
    if (at.row < 0 || at.column < 0) return nullptr;
    const auto found = s.far.find(farKey(at.row, at.column));
    return found == s.far.end() ? nullptr : &found->second;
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

  // The names the book defines: each name once, with its meaning for the whole book and for each
  // sheet that defines it for itself. A name nests at most this many others.
  static constexpr int maxNameDepth = 32;
  struct NameMeaning {
    std::int32_t sheet = -1;  // -1: the book's
    std::unique_ptr<const Expr> shape;  // null when it cannot be read or reaches itself
    std::vector<double> parameters;     // as a formula in A1 holds them
    std::string formula;                // as the file wrote it
    std::string problem;                // why it reads as `shows`
    ErrorValue shows = ErrorValue::Name;
  };
  struct BookName {
    std::string text;
    std::vector<NameMeaning> meanings;
  };
  std::vector<BookName> bookNames;
  std::unordered_map<std::string, std::int32_t> nameIndex;  // by the name in capitals
  void defineNames(std::vector<DefinedName> defined);
  // Makes every name that reads itself (through others or directly), or nests names too deeply,
  // unusable: it reads as #NAME?, with its problem said.
  void markUnusableNames();
  // What name `index` means in a formula on `sheet`: the sheet's own, else the book's; null when
  // neither defines it.
  const NameMeaning* meaningOf(std::int32_t index, std::int32_t sheet) const {
    if (index < 0) return nullptr;
    const NameMeaning* book = nullptr;
    for (const NameMeaning& m : bookNames[static_cast<std::size_t>(index)].meanings) {
      if (m.sheet == sheet) return &m;
      if (m.sheet < 0) book = &m;
    }
    return book;
  }

  // The tables the book defines, by their names in capitals; the shapes that name one, whose
  // tables and columns each cell entering them checks.
  std::vector<Table> tables;
  std::unordered_map<std::string, std::int32_t> tableIndex;
  std::unordered_set<const Expr*> tableShapes;
  void defineTables(std::vector<Table> defined);
  // The table whose block holds the cell, or -1.
  std::int32_t tableAt(const Place& at) const;
  // What a structured reference names in a formula of cell `at`: a reference, #REF! for a table,
  // column or rows that are not there, #VALUE! for this row outside the table.
  Value tableReference(const Expr& e, const Place& at) const;
  // Throws ParseError (#REF!) for the first structured reference in `e` whose table or columns
  // are not there, when it stands in table `own` (-1: in none).
  void checkTables(const Expr& e, std::int32_t own) const;

  void addSheet(std::string name, std::size_t rows, std::size_t columns);
  // Enters a formula (no "=") into a cell of the sheet being loaded, an array formula with its
  // block's size; throws ParseError.
  void enterFormula(Cell& cell, std::string_view formula, const Place& at, std::int32_t rows = 0,
                    std::int32_t columns = 0);
  // Makes the cell one of the block of the array formula `up` rows and `left` columns away.
  void enterBlockCell(Cell& cell, const Place& at, std::int32_t up, std::int32_t left);
  // A cell that held a formula holds none (a file's cell laid over another's block).
  void dropFormula(Cell& cell, const Place& at);
  // The shape of a formula read afresh, kept once per key; throws ParseError.
  const Expr* readShape(std::string_view formula, const Place& at);
  // Whether formula `kept` (counted from 1) is `formula` with the parameters `own`.
  bool sameFormula(std::uint32_t kept, const Formula& formula,
                   const std::vector<double>& own) const;
  // A formula with its own parameters, kept once however many cells hold it: its number,
  // counted from 1.
  std::uint32_t keptFormula(const Formula& formula, const std::vector<double>& own);
  static std::uint64_t formulaHash(const Formula& formula, const double* own, std::size_t count);
  // A copy of `own` where it stays put; null for none.
  const double* keptParameters(const std::vector<double>& own);
  // The first cell of the array block `at` belongs to; `at` itself when it is no block's.
  Place anchorOf(const Cell& c, const Place& at) const {
    if (c.formula == 0) return at;
    const Formula& f = formulaOf(c);
    if (f.shape != nullptr) return at;
    return {at.sheet, at.row - f.rows, at.column - f.columns};
  }
  // Fills the block of the array formula at `at` with `result`: each cell its element; the first
  // cell's is returned.
  Value fillBlock(Workbook& book, const Place& at, const Formula& formula, Value result);
  // A shape as the workbook keeps it: its calls bound to the sheet's own functions, its names to
  // the book's.
  std::unique_ptr<const Expr> keptShape(Expr shape) const;
  // Frees what loading alone needs.
  void finishLoading() {
    reader = {};
    columnModels = {};
    shapeByKey = {};
    formulaSlots = {};
  }
  Value cellValue(Workbook& book, const Place& at);
  // cellValue of a cell not yet calculated: a calculated cell, read most, is read without this
  // one's frame.
  Value evaluateCell(Workbook& book, const Place& at, Cell* c);
  // Read for every cell a formula or the add-in reads: kept inline.
  static Value valueOf(const Cell& c, const std::vector<Value>& texts) {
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
  // Keeps `v` (never a Reference or Array) in the cell.
  void store(Cell& c, Value v);
  void evaluateDependenciesFirst(Workbook& book, const Place& at);
  const Formula& formulaOf(const Cell& c) const { return formulas[c.formula - 1]; }
  static const double* parametersOf(const Formula& f) { return f.parameters; }
  // `frame` is the cell whose formula `e` belongs to, and that formula's parameters.
  Value evaluate(Workbook& book, const Expr& e, const Frame& frame);
  Value call(Workbook& book, const Expr& e, const Frame& frame);
  Value operand(Workbook& book, Value v, const Frame& frame);
  // Why a formula of `sheet` shows #NAME? or #REF! whatever it reads: the first function neither
  // the sheet nor the functions set has, a name the book lacks or cannot read, or a reference to
  // a cell or sheet that is not there ("no function X: shows #NAME?"); empty for none.
  std::string problemOf(const Expr& e, std::int32_t sheet) const;
  // The function a call names, resolved once for the functions now set.
  std::int32_t functionOf(const Expr::CallName& name);
  Value sheetCall(Workbook& book, const Expr& e, const Frame& frame);
  // The moment of this run (moment, from the system's clock when nothing fixed it).
  double now();
  // The reference a text names as a formula would, on `sheet` unless it names another; #REF!
  // for anything else.
  Value referenceOfText(std::string_view text, std::int32_t sheet) const;
  // Where one value is wanted (host/core/single_value.h), in a formula of `frame`'s cell.
  Value single(Workbook& book, Value v, Span span, const Place& caller);
  Value shown(Workbook& book, Value v);
  // The circle that reading `at` closes: its cells hold 0, and it is named.
  void closeCircle(const Place& at);
  // Evaluates every formula not yet calculated, in sheet order.
  void calculateAll(Workbook& book);
  void throwIfCircular() const {
    if (!failure.empty() && evaluating.empty()) throw ChainTooDeep(failure);
  }
};

}  // namespace host
