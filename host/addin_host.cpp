/*
 * Loads one add-in library, answers its Excel4v callbacks and calls the functions it registers on
 * behalf of the workbook. A global pointer routes each callback through trampoline into
 * Impl::excel4v, which replays, records or times the call and passes it to answerCall; answerCall
 * checks the hand-over state, planned refusals and the argument list before answer dispatches on
 * the function number. Memory handed out as callback answers is tracked in `live` until xlFree
 * moves it to `givenBack`, which is cleared when the outermost Handover ends. callFunction builds
 * arguments in a frame per nesting depth, calls through the signature inside a Handover, converts
 * the result and passes results marked for freeing to xlAutoFree. Exceptions raised by the
 * workbook during a callback are parked in `pending` and rethrown once control is back with the
 * host.
 */
#include "host/addin_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "host/call_by_type.h"
#include "host/host_choices.h"
#include "host/records.h"
#include "host/typed_entry.h"
#include "host/xlcall32.h"
#include "winapi/win32.h"

namespace host {

// ---- the host's state

struct AddinHost::Impl {
  // Holds the workbook by reference, so the workbook must outlive the host.
  explicit Impl(Workbook& b) : book(b) {}

  Workbook& book;
  // Non-null once a load got a handle, even if xlAutoOpen then failed; only the destructor frees
  // it, so a second load is refused.
  HMODULE library = nullptr;
  // Null when the add-in does not export the entry; close() then does nothing.
  XlAutoCloseProc autoClose = nullptr;
  // Null when not exported; a result asking for xlAutoFree is then only recorded as a problem.
  XlAutoFreeProc autoFree = nullptr;
  // Set as soon as xlAutoOpen has run, whatever it returned, so close() or the destructor runs
  // xlAutoClose.
  bool open = false;
  std::string lastError;
  // Absolute path of the add-in when it could be made absolute; xlGetName returns it and
  // xlfRegister accepts only a module text equal to it.
  std::string fileName;

  struct Function {
    std::string name;  // as registered
    std::string typeText;
    FARPROC entry = nullptr;
    // Built once from the type text at registration; its letters decide how arguments and the
    // result travel.
    CallSignature signature;
  };
  // Every registration's function, an id an index; a name's newest registration in the map.
  // Removing or replacing a name moves `version`, so no formula keeps a stale id.
  std::deque<Function> registered;
  // Keys are upper-cased with upperAscii, so lookup ignores case for ASCII letters only; values
  // index `registered`.
  std::map<std::string, std::int32_t, std::less<>> functions;  // by upper-case name
  // Moves on every successful xlfRegister and on every xlfSetName.
  std::uint64_t version = 0;
  // Every successful registration in order, including those later replaced or removed.
  std::vector<Registration> registrations;
  std::vector<std::string> removedNames;
  // Handed to the add-in as the register id: starts at 1 and grows by one per registration,
  // independent of the index in `registered`.
  double nextRegisterId = 1;

  // Excel4v bookkeeping.
  std::map<int, std::size_t> callCounts;
  // Counts every callback that reaches answerCall, refused or invalid ones included.
  std::size_t allCalls = 0;
  bool measuring = false;
  std::chrono::nanoseconds addinTime{0};
  std::chrono::nanoseconds callbackTime{0};             // inside Excel4v, while measuring
  std::map<int, std::pair<std::size_t, int>> refusals;  // function → (call number, code)
  std::map<const void*, std::unique_ptr<Block>> live;   // handed out, not yet given back
  // Given back during the current hand-over, to tell a second xlFree from a stranger's pointer.
  // Forgotten when control comes back: the add-in holds nothing of ours past its return, and a
  // host that keeps its add-in loaded for good must not grow with every call.
  std::set<const void*> givenBack;
  // Accumulated for memoryProblems; nothing here clears it.
  std::vector<std::string> problems;
  std::size_t dllFreeResults = 0;
  std::size_t autoFreeCalls = 0;
  // Inside is add-in code running; InsideAutoFree allows only xlFree; None rejects any callback.
  enum class Control { None, Inside, InsideAutoFree } control = Control::None;
  std::exception_ptr pending;  // raised by the workbook inside a callback; rethrown after it

  // Scope of one hand-over of control to the add-in.
  class Handover {
   public:
    // Saves the previous state so hand-overs nest, for example a callback evaluating a cell that
    // calls the add-in again.
    Handover(Impl& impl, Control c) : impl_(impl), saved_(impl.control) { impl.control = c; }
    ~Handover() {
      impl_.control = saved_;
      // Only the outermost scope forgets given-back pointers, so a double xlFree across nested
      // calls is still told apart.
      if (saved_ == Control::None) impl_.givenBack.clear();
    }
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;

   private:
    Impl& impl_;
    Control saved_;
  };

  int excel4v(int function, XlOper* result, int count, XlOper* args[]);
  int answerCall(int function, XlOper* result, int count, XlOper* args[]);
  int answer(int function, XlOper& result, int count, XlOper* args[]);

  // Hands a record to the add-in, tracking what it owns.
  XlOper handOut(XlOper record, std::unique_ptr<Block> block) {
    // Records that own no memory are returned untracked and their block is dropped.
    if (const void* p = ownedPointer(record)) {
      // Keeps `live` and `givenBack` disjoint when an address is reused by a new allocation.
      givenBack.erase(p);
      live.emplace(p, std::move(block));
    }
    return record;
  }
  XlOper handOutValue(const Value& v);
  void giveBack(const XlOper& record);

  // Only the top-left cell of the area is read.
  Value resolveCell(const Area& a) { return book.cellValue(a.sheet, a.firstRow, a.firstColumn); }
  Value source(const XlOper& record) {
    return sourceValue(record, book.currentSheet(), book.sheetCount());
  }
  // The cells of an area as an array record, row by row, memory into `block`; nothing, before
  // anything is built, when the area is larger than the host hands over (see
  // choices::maxArrayCells).
  std::optional<XlOper> areaRecord(const Area& a, Block& block);
  int coerce(XlOper& result, const XlOper& source, std::uint16_t kinds);

  // What one call of an add-in function holds, kept for the next call at the same depth.
  struct CallFrame {
    std::vector<Block> memory;
    std::vector<XlOper> records;
    std::vector<CallArgument> callArgs;
  };
  // A deque, so a frame reference held by an outer call stays valid when a nested call adds a
  // deeper frame.
  std::deque<CallFrame> frames;
  std::size_t callDepth = 0;
  Value callFunction(const Function& f, const std::vector<Argument>& args);
  // The records and call arguments of a call into `frame`; the value to show instead when the
  // function is not to be called (a wrong count, an argument the letters refuse).
  std::optional<Value> prepareArguments(const Function& f, const std::vector<Argument>& args,
                                        CallFrame& frame);

  // Timing the add-in alone: one call's callbacks recorded with the host's answers (and what
  // they point to kept), then the same answers replayed to the same callbacks.
  enum class Replay { Off, Recording, Replaying } replay = Replay::Off;
  // One recorded callback: its function number, the result record as handed out, and the return
  // code.
  struct Answer {
    int function;
    XlOper result;
    int code;
  };
  std::vector<Answer> answers;
  std::size_t nextAnswer = 0;
  // Memory of recorded answers, held past their xlFree so replayed rounds can hand the same
  // pointers out again.
  std::vector<std::unique_ptr<Block>> keptBlocks;
  // The id of the function registered under `name` in any case, or -1.
  std::int32_t findFunction(std::string_view name) const {
    // Upper-cases the same way keys are stored, so "myfunc" finds "MYFUNC".
    std::string upper(name);
    for (char& c : upper) c = upperAscii(c);
    const auto it = functions.find(upper);
    return it == functions.end() ? -1 : it->second;
  }
  Value resultValue(const XlOper* record);
};

namespace {

// Only one host receives callbacks at a time: the one constructed last, until its destructor runs.
AddinHost::Impl* current = nullptr;

int trampoline(int function, XlOper* result, int count, XlOper* args[]) {
  // With no host, any result gets #VALUE! and the call fails.
  if (current == nullptr) {
    if (result != nullptr) *result = xlErrorRecord(xlerrValue);
    return xlretFailed;
  }
  return current->excel4v(function, result, count, args);
}

}  // namespace

int AddinHost::Impl::excel4v(int function, XlOper* result, int count, XlOper* args[]) {
  // Replayed answers must come in the recorded order and match only by function number; arguments
  // are not compared.
  if (replay == Replay::Replaying) {
    if (nextAnswer >= answers.size() || answers[nextAnswer].function != function) {
      problems.push_back("a replayed call made other callbacks than the recorded one");
      return xlretFailed;
    }
    const Answer& a = answers[nextAnswer++];
    // Copies the recorded record; what it points to lives in keptBlocks.
    if (result != nullptr) *result = a.result;
    return a.code;
  }
  if (replay == Replay::Recording) {
    const int code = answerCall(function, result, count, args);
    // Records failed answers too, with a nil record when the add-in passed no result.
    answers.push_back({function, result != nullptr ? *result : xlNilRecord(), code});
    return code;
  }
  if (!measuring) return answerCall(function, result, count, args);
  const auto start = std::chrono::steady_clock::now();
  const int code = answerCall(function, result, count, args);
  // Accumulated callback time is subtracted from addinTime in callFunction.
  callbackTime += std::chrono::steady_clock::now() - start;
  return code;
}

int AddinHost::Impl::answerCall(int function, XlOper* result, int count, XlOper* args[]) {
  // Counted before any check, so refused and rejected calls take part in the numbering refuse()
  // uses.
  ++allCalls;
  ++callCounts[function];
  XlOper scratch = xlNilRecord();
  XlOper& out = result != nullptr ? *result : scratch;
  // Preset to #VALUE!, so every early return leaves an error record in the result.
  out = xlErrorRecord(xlerrValue);
  if (control == Control::None) {
    problems.push_back("Excel4v called while the host had not handed over control");
    return xlretFailed;
  }
  if (control == Control::InsideAutoFree && function != xlFree) {
    problems.push_back("Excel4v(" + std::to_string(function) + ") called inside xlAutoFree");
    return xlretFailed;
  }
  // Matches when this function's count reaches the stored number: refuse(xlCoerce, 2, code) after
  // three calls stores 5, so the fifth xlCoerce returns code and the entry is dropped.
  if (auto it = refusals.find(function);
      it != refusals.end() && it->second.first == callCounts[function]) {
    const int code = it->second.second;
    refusals.erase(it);
    return code;
  }
  // A negative count, or a positive count with no argument array, fails before any argument is
  // read.
  if (count < 0 || (count > 0 && args == nullptr)) return xlretInvCount;
  for (int i = 0; i < count; ++i)
    if (args[i] == nullptr) return xlretInvXloper;
  try {
    XlOper answered = xlErrorRecord(xlerrValue);
    const int code = answer(function, answered, count, args);
    if (code != xlretSuccess) return code;
    out = answered;
    // A result nobody can give back is given back here.
    if (result == nullptr) giveBack(answered);
    return code;
  } catch (const CannotRepresent& e) {
    // A value the host cannot represent becomes an error record with success, not a failed call.
    out = xlErrorRecord(static_cast<std::uint16_t>(e.error));
    return xlretSuccess;
  } catch (...) {
    // Keeps only the first exception; the add-in sees a failed call and unwinds through its own
    // code before the host rethrows.
    if (!pending) pending = std::current_exception();
    return xlretFailed;
  }
}

XlOper AddinHost::Impl::handOutValue(const Value& v) {
  // Numbers, booleans and errors own nothing: no block to track (the common xlCoerce answer).
  switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Number:
    case Value::Kind::Boolean:
    case Value::Kind::Error: {
      Block none;
      return scalarRecord(v, none);
    }
    default:
      break;
  }
  auto block = std::make_unique<Block>();
  XlOper record{};
  switch (v.kind()) {
    case Value::Kind::Reference:
      record = referenceRecord(v.area(), *block);
      break;
    case Value::Kind::Array:
      record = arrayRecord(v.rows(), v.columns(), v.elements(), *block);
      break;
    default:
      record = scalarRecord(v, *block);
      break;
  }
  return handOut(record, std::move(block));
}

void AddinHost::Impl::giveBack(const XlOper& record) {
  const void* p = ownedPointer(record);
  if (p == nullptr) return;  // nothing to free: harmless
  if (auto node = live.extract(p)) {
    // A recorded answer's memory must outlive its own xlFree: the replay hands it out again.
    if (replay == Replay::Recording) keptBlocks.push_back(std::move(node.mapped()));
    givenBack.insert(p);
  } else if (givenBack.count(p) != 0) {
    problems.push_back("a host value was given back twice");
  } else {
    problems.push_back("xlFree of a value the host did not hand out");
  }
}

// Sizes are computed in 64 bits so a very large area cannot overflow before the cell limit check;
// A1:C2 gives 2 rows times 3 columns, 6 cells.
std::optional<XlOper> AddinHost::Impl::areaRecord(const Area& a, Block& block) {
  const std::int64_t rows = std::int64_t{a.lastRow} - a.firstRow + 1;
  const std::int64_t columns = std::int64_t{a.lastColumn} - a.firstColumn + 1;
  if (rows * columns > choices::maxArrayCells) return std::nullopt;
  const auto width = static_cast<std::size_t>(columns);
  // Element i lies at row i / width and column i % width: with width 3, element 4 is one row down
  // and one column right.
  return arrayRecord(
      static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns),
      [&](std::size_t i) {
        return book.cellValue(a.sheet, a.firstRow + static_cast<std::int32_t>(i / width),
                              a.firstColumn + static_cast<std::int32_t>(i % width));
      },
      block);
}

int AddinHost::Impl::coerce(XlOper& result, const XlOper& sourceRecord, std::uint16_t kinds) {
  const std::uint16_t from = xlKindOf(sourceRecord);
  const bool isReference = from == xltypeRef || from == xltypeSRef;
  const Value source = this->source(sourceRecord);

  // A reference request is checked first and only a reference source satisfies it.
  if (kinds & xltypeRef) {
    if (!isReference) return xlretInvXloper;
    result = handOutValue(source);
    return xlretSuccess;
  }
  // Multi: a reference becomes the array of its cells, or fails when too large; a single value
  // becomes a 1 by 1 array.
  if (kinds & xltypeMulti) {
    if (source.kind() == Value::Kind::Reference) {
      auto block = std::make_unique<Block>();
      const auto record = areaRecord(source.area(), *block);
      if (!record) return xlretFailed;
      result = handOut(*record, std::move(block));
      return xlretSuccess;
    }
    result = handOutValue(source.kind() == Value::Kind::Array
                              ? source
                              : Value::ofArray(1, 1, std::vector<Value>{source}));
    return xlretSuccess;
  }

  // One value: the top-left cell or element.
  Value single = source;
  if (single.kind() == Value::Kind::Reference) single = resolveCell(single.area());
  if (single.kind() == Value::Kind::Array)
    single =
        single.elements().empty() ? Value::ofError(ErrorValue::Value) : single.elements().front();

  // An error passes whatever the mask; otherwise at least one scalar kind must be asked for.
  if (single.kind() != Value::Kind::Error &&
      !(kinds & (xltypeNum | xltypeStr | xltypeBool | xltypeInt)))
    return xlretInvXloper;
  const Value converted = choices::coerceValue(single, kinds);
  // A number where none was asked for is the 16-bit integer that was.
  if (converted.kind() == Value::Kind::Number && !(kinds & xltypeNum)) {
    // Truncates to a 16-bit integer: 3.7 becomes 3.
    result = XlOper{};
    result.val.w = static_cast<std::int16_t>(converted.number());
    result.xltype = xltypeInt;
    return xlretSuccess;
  }
  result = handOutValue(converted);
  return xlretSuccess;
}

int AddinHost::Impl::answer(int function, XlOper& result, int count, XlOper* args[]) {
  // A non-string argument throws CannotRepresent, which answerCall turns into #VALUE! with
  // success.
  auto text = [&](int i) -> std::string {
    if (xlKindOf(*args[i]) != xltypeStr) throw CannotRepresent{ErrorValue::Value};
    return source(*args[i]).text();
  };
  switch (function) {
    case xlFree:
      // Every argument is given back; unknown or repeated pointers become problems, never a failed
      // call.
      for (int i = 0; i < count; ++i) giveBack(*args[i]);
      result = xlNilRecord();
      return xlretSuccess;

    case xlCoerce: {
      if (count < 1 || count > 2) return xlretInvCount;
      // Without a second argument any scalar, error or array is acceptable.
      std::uint16_t kinds = xltypeNum | xltypeStr | xltypeBool | xltypeErr | xltypeMulti;
      if (count == 2) {
        if (xlKindOf(*args[1]) != xltypeInt) return xlretInvXloper;
        // The second argument must be an integer record holding the wanted type mask.
        kinds = static_cast<std::uint16_t>(args[1]->val.w);
      }
      return coerce(result, *args[0], kinds);
    }

    case xlGetName:
      if (count != 0) return xlretInvCount;
      result = handOutValue(Value::ofText(fileName));
      return xlretSuccess;

    case xlfRegister: {
      // Arguments past the fourth are ignored.
      if (count < 4) return xlretInvCount;
      const std::string module = text(0), procedure = text(1), typeText = text(2),
                        functionText = text(3);
      // Only the letters A, B, J, P and R are accepted; the first is the return type, the rest one
      // per argument.
      const bool lettersKnown =
          !typeText.empty() && typeText.find_first_not_of("ABJPR") == std::string::npos;
      // The procedure is looked up only in the loaded library and only when the module text names
      // that same file.
      FARPROC entry = module == fileName && lettersKnown && !functionText.empty()
                          ? GetProcAddress(library, procedure.c_str())
                          : nullptr;
      if (entry == nullptr) throw CannotRepresent{ErrorValue::Value};
      registrations.push_back({module, procedure, typeText, functionText});
      std::string key;
      for (char c : functionText) key.push_back(upperAscii(c));
      // The older entry stays in `registered`, so an id already handed out still calls the
      // function it was registered with; the name now maps to the newest.
      registered.push_back(Function{functionText, typeText, entry, CallSignature(typeText)});
      functions[key] = static_cast<std::int32_t>(registered.size() - 1);
      ++version;
      result = handOutValue(Value::ofNumber(nextRegisterId++));
      return xlretSuccess;
    }

    case xlfSetName: {
      // Defining a name (a second argument) is nothing this host offers.
      if (count != 1) return xlretInvCount;
      const std::string name = text(0);
      removedNames.push_back(name);
      // Removes every key equal to the name ignoring case; the entries in `registered` stay.
      std::erase_if(functions,
                    [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
      ++version;
      result = handOutValue(Value::ofBoolean(true));
      return xlretSuccess;
    }

    case xlfEvaluate: {
      if (count != 1) return xlretInvCount;
      // Exceptions from evaluation are parked by answerCall; a reference result is replaced by its
      // top-left cell's value.
      Value v = book.evaluateText(text(0));
      if (v.kind() == Value::Kind::Reference) v = resolveCell(v.area());
      result = handOutValue(v);
      return xlretSuccess;
    }

    default:
      return xlretInvXlfn;
  }
}

// ---- calling a registered function

namespace {

// A, B or J: what the argument gives (a range of more than one cell gives #VALUE!), before the
// host's rules for the letter.
Value numericSource(AddinHost::Impl& impl, const Argument& arg) {
  // An omitted argument leaves the value default-constructed.
  Value v;
  if (arg.kind == Argument::Kind::Reference) {
    // A range of more than one cell gives #VALUE! without reading any cell.
    if (arg.area.firstRow != arg.area.lastRow || arg.area.firstColumn != arg.area.lastColumn)
      return Value::ofError(ErrorValue::Value);
    v = impl.resolveCell(arg.area);
  } else if (arg.kind == Argument::Kind::Literal) {
    v = arg.value;
    // A literal array gives its first element, or #VALUE! when empty.
    if (v.kind() == Value::Kind::Array)
      v = v.elements().empty() ? Value::ofError(ErrorValue::Value) : v.elements().front();
    if (v.kind() == Value::Kind::Reference) v = impl.resolveCell(v.area());
  }
  return v;
}

}  // namespace

std::optional<Value> AddinHost::Impl::prepareArguments(const Function& f,
                                                       const std::vector<Argument>& args,
                                                       CallFrame& frame) {
  // Registration guarantees a non-empty type text, so the arity is the letters after the return
  // letter.
  const std::size_t arity = f.typeText.size() - 1;
  if (args.size() != arity) return Value::ofError(ErrorValue::Value);
  // One block per argument: a block holds one element array, and two array arguments must not
  // share it.
  frame.memory.resize(arity);
  frame.records.resize(arity);
  // Resizing reuses the frame's vectors from the previous call at this depth.
  frame.callArgs.resize(arity);
  try {
    for (std::size_t i = 0; i < arity; ++i) {
      const char letter = f.typeText[i + 1];
      const Argument& arg = args[i];
      CallArgument& out = frame.callArgs[i];
      // Reset so nothing from the previous call at this depth carries over.
      out = CallArgument{};
      out.letter = letter;
      if (letter == 'A' || letter == 'B' || letter == 'J') {
        const Value n = choices::numericArgument(letter, numericSource(*this, arg));
        // A refused numeric argument is shown in place of calling the function.
        if (n.kind() == Value::Kind::Error) return n;
        if (letter == 'B')
          out.number = n.number();
        else
          out.integer = static_cast<std::int32_t>(n.number());
        continue;
      }
      // P and R: a record.
      XlOper& r = frame.records[i];
      Block& memory = frame.memory[i];
      if (arg.kind == Argument::Kind::Omitted) {
        r = XlOper{};
        // An omitted argument reaches the add-in as a missing record.
        r.xltype = xltypeMissing;
      } else if (arg.kind == Argument::Kind::Reference ||
                 arg.value.kind() == Value::Kind::Reference) {
        const Area a = arg.kind == Argument::Kind::Reference ? arg.area : arg.value.area();
        // R on another sheet gets a full reference with its sheet; on the current sheet a one-area
        // reference without one.
        if (letter == 'R' && a.sheet != book.currentSheet()) {
          r = referenceRecord(a, memory);
        } else if (letter == 'R') {
          r = XlOper{};
          r.val.sref.count = 1;
          r.val.sref.area = toXlArea(a);
          r.xltype = xltypeSRef;
        } else if (a.firstRow == a.lastRow && a.firstColumn == a.lastColumn) {
          r = scalarRecord(resolveCell(a), memory);
        } else {
          const auto array = areaRecord(a, memory);
          if (!array) return Value::ofError(ErrorValue::Value);
          r = *array;
        }
      } else if (arg.value.kind() == Value::Kind::Array) {
        r = arrayRecord(arg.value.rows(), arg.value.columns(), arg.value.elements(), memory);
      } else {
        r = scalarRecord(arg.value, memory);
      }
      // Points into frame.records, which stays unchanged until the next call at this depth.
      out.record = &r;
    }
  } catch (const CannotRepresent& e) {
    return Value::ofError(e.error);
  }
  // An exception parked during argument building is raised before the add-in is called.
  if (pending) std::rethrow_exception(std::exchange(pending, nullptr));
  return std::nullopt;
}

Value AddinHost::Impl::callFunction(const Function& f, const std::vector<Argument>& args) {
  // One frame per depth of nested calls (a callback may evaluate cells that call the add-in
  // again), kept for its memory.
  if (callDepth == frames.size()) frames.emplace_back();
  CallFrame& frame = frames[callDepth];
  struct Depth {
    CallFrame& frame;
    std::size_t& depth;
    // Runs on every exit, early returns and exceptions included: frees argument memory and
    // restores the depth.
    ~Depth() {
      for (Block& b : frame.memory) b.clear();
      --depth;
    }
  } depth{frame, ++callDepth};
  // An argument problem returns its value without calling the add-in.
  if (auto notCalled = prepareArguments(f, args, frame)) return std::move(*notCalled);

  // Values handed out during this call, nested calls included, must be given back before it
  // returns.
  const std::size_t liveBefore = live.size();
  CallResult raw;
  {
    Handover handover(*this, Control::Inside);
    if (measuring) {
      const auto callbacksBefore = callbackTime;
      const auto start = std::chrono::steady_clock::now();
      raw = f.signature.call(f.entry, frame.callArgs);
      // Time spent answering callbacks during this call is subtracted, leaving the add-in's own
      // time.
      addinTime += std::chrono::steady_clock::now() - start - (callbackTime - callbacksBefore);
    } else {
      raw = f.signature.call(f.entry, frame.callArgs);
    }
  }
  if (live.size() != liveBefore) {
    problems.push_back(f.name + " kept " + std::to_string(live.size() - liveBefore) +
                       " host value(s) past its return");
  }
  Value shown;
  // The first letter of the type text is the return type.
  switch (f.typeText[0]) {
    case 'A':
      shown = Value::ofBoolean(raw.integer != 0);
      break;
    case 'B':
      shown = Value::ofNumber(raw.number);
      break;
    case 'J':
      shown = Value::ofNumber(raw.integer);
      break;
    default:
      // P and R return a record pointer, copied into a value.
      shown = resultValue(raw.record);
      break;
  }
  if (pending) std::rethrow_exception(std::exchange(pending, nullptr));
  return shown;
}

// Copies an add-in's result record, then hands it back to xlAutoFree if the add-in asked to.
Value AddinHost::Impl::resultValue(const XlOper* record) {
  // No record at all is shown as shownResult decides for a null result.
  if (record == nullptr) return choices::shownResult(nullptr, Value{});
  Value v;
  try {
    v = choices::shownResult(record, source(*record));
  } catch (const CannotRepresent& e) {
    v = Value::ofError(e.error);
  }
  // The add-in keeps ownership of such a result; it is handed back only after copying.
  if (record->xltype & xlbitDLLFree) {
    ++dllFreeResults;
    if (autoFree == nullptr) {
      problems.push_back("a result asks for xlAutoFree, which the add-in does not export");
    } else {
      Handover handover(*this, Control::InsideAutoFree);
      ++autoFreeCalls;
      // xlAutoFree takes a non-const pointer, while the record is only read here.
      autoFree(const_cast<XlOper*>(record));
    }
  }
  return v;
}

// ---- AddinHost

namespace {

template <typename Proc>
Proc entryPoint(HMODULE library, const char* name) {
  FARPROC entry = GetProcAddress(library, name);
  // Converts through a plain function pointer type rather than directly from FARPROC.
  return entry == nullptr ? nullptr : reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(entry));
}

std::wstring widen(const std::string& text) {
  // Each byte becomes one wide character, so the path is taken as single-byte text.
  return std::wstring(text.begin(), text.end());
}

}  // namespace

AddinHost::AddinHost(Workbook& book) : impl_(std::make_unique<Impl>(book)) {
  // The newest host takes over the global callback route.
  current = impl_.get();
  xlcallSetHandler(&trampoline);
}

// Runs `body` as if inside the add-in, so its callbacks are accepted, then raises any exception
// parked meanwhile.
void AddinHost::handOver(const std::function<void()>& body) {
  {
    Impl::Handover handover(*impl_, Impl::Control::Inside);
    body();
  }
  if (impl_->pending) std::rethrow_exception(std::exchange(impl_->pending, nullptr));
}

AddinHost::~AddinHost() {
  if (impl_->open) {
    try {
      close();
    } catch (...) {
      // Too late to report: a caller that wants to know calls close() itself.
    }
  }
  if (impl_->library != nullptr) FreeLibrary(impl_->library);
  // Clears the route only when no later host has taken it.
  if (current == impl_.get()) {
    current = nullptr;
    xlcallSetHandler(nullptr);
  }
}

bool AddinHost::load(const std::string& path) {
  Impl& impl = *impl_;
  if (impl.library != nullptr) {
    impl.lastError = "an add-in is already loaded";
    return false;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Falls back to the given text when no absolute path can be formed.
  impl.fileName = ec ? path : absolute.string();
  impl.library = LoadLibraryW(widen(impl.fileName).c_str());
  if (impl.library == nullptr) {
    impl.lastError = "cannot load the add-in " + path;
    return false;
  }
  auto autoOpen = entryPoint<XlAutoOpenProc>(impl.library, "xlAutoOpen");
  impl.autoClose = entryPoint<XlAutoCloseProc>(impl.library, "xlAutoClose");
  impl.autoFree = entryPoint<XlAutoFreeProc>(impl.library, "xlAutoFree");
  // The library stays loaded on failure; only the destructor frees it.
  if (autoOpen == nullptr) {
    impl.lastError = "the add-in " + path + " has no xlAutoOpen";
    return false;
  }
  int opened = 0;
  {
    Impl::Handover handover(impl, Impl::Control::Inside);
    opened = autoOpen();
  }
  // Set before the checks below, so xlAutoClose still runs after a failing xlAutoOpen or a parked
  // exception.
  impl.open = true;
  if (impl.pending) std::rethrow_exception(std::exchange(impl.pending, nullptr));
  if (opened != 1) {
    impl.lastError = "xlAutoOpen of " + path + " failed";
    return false;
  }
  return true;
}

int AddinHost::close() {
  Impl& impl = *impl_;
  // Clearing `open` first means a throwing xlAutoClose is not run again by the destructor.
  if (!impl.open || impl.autoClose == nullptr) return 0;
  impl.open = false;
  int closed = 0;
  {
    Impl::Handover handover(impl, Impl::Control::Inside);
    closed = impl.autoClose();
  }
  if (impl.pending) std::rethrow_exception(std::exchange(impl.pending, nullptr));
  return closed;
}

const std::string& AddinHost::lastError() const {
  return impl_->lastError;
}

std::int32_t AddinHost::find(std::string_view name) const {
  return impl_->findFunction(name);
}

std::uint64_t AddinHost::version() const {
  return impl_->version;
}

Value AddinHost::call(std::int32_t id, const std::vector<Argument>& args, Workbook&) {
  // An id outside the registered range shows #NAME?.
  if (id < 0 || static_cast<std::size_t>(id) >= impl_->registered.size())
    return Value::ofError(ErrorValue::Name);
  // Calls evaluate against the host's own workbook; the parameter is unused.
  return impl_->callFunction(impl_->registered[static_cast<std::size_t>(id)], args);
}

const std::vector<AddinHost::Registration>& AddinHost::registrations() const {
  return impl_->registrations;
}

std::vector<std::string> AddinHost::registeredNames() const {
  std::vector<std::string> names;
  // Upper-case keys in map order, one per name still registered.
  for (const auto& entry : impl_->functions) names.push_back(entry.first);
  return names;
}

const std::vector<std::string>& AddinHost::removedNames() const {
  return impl_->removedNames;
}

const std::string& AddinHost::addinFileName() const {
  return impl_->fileName;
}

std::size_t AddinHost::calls(int function) const {
  auto it = impl_->callCounts.find(function);
  return it == impl_->callCounts.end() ? 0 : it->second;
}

std::size_t AddinHost::allCalls() const {
  return impl_->allCalls;
}

void AddinHost::measureAddinTime(bool on) {
  impl_->measuring = on;
}

std::chrono::nanoseconds AddinHost::addinTime() const {
  return impl_->addinTime;
}

std::optional<std::chrono::nanoseconds> AddinHost::timeAlone(std::int32_t id,
                                                             const std::vector<Argument>& args,
                                                             int rounds) {
  Impl& impl = *impl_;
  if (id < 0 || static_cast<std::size_t>(id) >= impl.registered.size()) return std::nullopt;
  const Impl::Function& f = impl.registered[static_cast<std::size_t>(id)];
  // Restores the normal state on every exit, and drops recorded answers and kept memory.
  struct Reset {
    Impl& impl;
    ~Reset() {
      impl.replay = Impl::Replay::Off;
      impl.answers.clear();
      impl.keptBlocks.clear();
    }
  } reset{impl};
  impl.answers.clear();
  impl.replay = Impl::Replay::Recording;
  // A full normal call that records each callback answer and keeps its memory.
  impl.callFunction(f, args);
  impl.replay = Impl::Replay::Off;
  Impl::CallFrame frame;
  // A frame of its own, apart from the depth frames; arguments that would not reach the add-in
  // mean no timing.
  if (impl.prepareArguments(f, args, frame)) return std::nullopt;  // never reaches the add-in
  impl.replay = Impl::Replay::Replaying;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Each round replays from the first recorded answer.
    impl.nextAnswer = 0;
    CallResult raw;
    {
      Impl::Handover handover(impl, Impl::Control::Inside);
      raw = f.signature.call(f.entry, frame.callArgs);
    }
    // Frees here are not counted in autoFreeCalls.
    if (raw.record != nullptr && (raw.record->xltype & xlbitDLLFree) && impl.autoFree != nullptr) {
      Impl::Handover handover(impl, Impl::Control::InsideAutoFree);
      impl.autoFree(raw.record);
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The final round must have used every recorded answer, or the timing is discarded.
  if (impl.nextAnswer != impl.answers.size()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

void AddinHost::refuse(int function, std::size_t nth, int code) {
  // Counted from this function's calls so far: nth 1 refuses the next one; a later refusal
  // replaces an earlier one for the same function.
  impl_->refusals[function] = {calls(function) + nth, code};
}

std::vector<std::string> AddinHost::memoryProblems() const {
  // Adds, at the time of asking, values still live and a mismatch between results to free and
  // xlAutoFree calls.
  std::vector<std::string> problems = impl_->problems;
  if (!impl_->live.empty())
    problems.push_back(std::to_string(impl_->live.size()) + " host value(s) never given back");
  if (impl_->autoFreeCalls != impl_->dllFreeResults)
    problems.push_back("results to free: " + std::to_string(impl_->dllFreeResults) +
                       ", handed to xlAutoFree: " + std::to_string(impl_->autoFreeCalls));
  return problems;
}

std::size_t AddinHost::liveHostValues() const {
  return impl_->live.size();
}

}  // namespace host
