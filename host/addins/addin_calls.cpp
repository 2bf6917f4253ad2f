// Calling a registered function on behalf of a formula: its arguments as the type letters want
// them, the call, and the result as the cell shows it.
#include <utility>

#include "host/addins/addin_host_impl.h"
#include "host/addins/type_letters.h"
#include "host/addins/xl_choices.h"
#include "host/core/host_choices.h"
#include "host/core/limits.h"
#include "host/core/single_value.h"
#include "host/formula/formula.h"

namespace host {

namespace {

// A number-like letter's argument: what it gives (a range of more than one cell gives #VALUE!:
// no implicit intersection here), before the host's rule for the letter.
Value numericSource(AddinHost::Impl& impl, const Argument& arg) {
  // singleValue calls this to read a cell when the value it is given is a reference.
  const auto readCell = [&](const Area& a) { return impl.resolveCell(a); };
  if (arg.kind == Argument::Kind::Reference)
    return singleValue(Value::ofReference(arg.area), Span::OneCell, readCell);
  if (arg.kind == Argument::Kind::Literal) return singleValue(arg.value, Span::OneCell, readCell);
  // Any other argument kind, such as an omitted one, reaches the letter's rule as an empty Value,
  // and that rule decides what it becomes.
  return Value{};
}

}  // namespace

// Rows and columns are counted in 64 bits so the product cannot overflow before the size check.
// For example, rows 1 to 1048576 across columns 1 to 16384 give 17179869184 cells. That is above
// the int32 range, so the narrowing casts below run only after the check has passed. A nullopt
// makes the caller show #VALUE!.
std::optional<XlOper> AddinHost::Impl::areaRecord(const Area& a, Block& block) {
  const std::int64_t rows = std::int64_t{a.lastRow} - a.firstRow + 1;
  const std::int64_t columns = std::int64_t{a.lastColumn} - a.firstColumn + 1;
  if (rows * columns > choices::maxArrayCells) return std::nullopt;
  // The area's values reach arrayRecord through a visitor passed to book.forEachValue, so no
  // intermediate Value array is built. The records go into the given block.
  return arrayRecord(
      static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns),
      [&](const auto& visit) { book.forEachValue(a, visit); },
      block);
}

// Fills frame.callArgs with one entry per declared argument. It returns a Value only when the
// add-in must not be called, and that Value is the cell's result. A nullopt means the frame is
// ready for the call.
std::optional<Value> AddinHost::Impl::prepareArguments(const Function& f,
                                                       const std::vector<Argument>& args,
                                                       CallFrame& frame) {
  const std::size_t arity = f.arguments.size();
  // A wrong argument count is rejected before the frame is touched.
  if (args.size() != arity) return Value::ofError(ErrorValue::Value);
  // One block per argument: a block holds one element array, and two array arguments must not
  // share it.
  if (frame.memory.size() < arity) frame.memory.resize(arity);
  // Records and callArgs are sized before the loop, so the pointers stored in callArgs stay valid.
  // Memory only grows, which keeps the blocks of earlier calls at this depth for reuse.
  frame.records.resize(arity);
  frame.callArgs.resize(arity);
  try {
    for (std::size_t i = 0; i < arity; ++i) {
      const TypeLetter& letter = *f.arguments[i];
      const Argument& arg = args[i];
      CallValue& out = frame.callArgs[i];
      // Resetting clears whatever a previous call at this depth left in the entry.
      out = CallValue{};
      // Number-like letters pass a plain number instead of a record. The letter's rule converts
      // the source, and an error from it becomes the result without calling the add-in.
      if (letter.number != nullptr) {
        const Value n = letter.number(numericSource(*this, arg));
        if (n.kind() == Value::Kind::Error) return n;
        out.number = n.number();
        continue;
      }
      XlOper& r = frame.records[i];
      Block& memory = frame.memory[i];
      if (arg.kind == Argument::Kind::Omitted) {
        r = XlOper{};
        r.xltype = xltypeMissing;
      } else if (arg.kind == Argument::Kind::Reference ||
                 arg.value.kind() == Value::Kind::Reference) {
        const Area a = arg.kind == Argument::Kind::Reference ? arg.area : arg.value.area();
        // A letter that keeps the reference hands the add-in the area itself, so both corners must
        // fit what an add-in's reference can carry. Otherwise the problem is noted in the book and
        // the cell shows #REF!.
        if (letter.keepsReference && !(limits::addinCanCarry(a.firstRow, a.firstColumn) &&
                                       limits::addinCanCarry(a.lastRow, a.lastColumn))) {
          // A single cell is named alone, as A1; any larger area gets both corners, as A1:B2.
          std::string where = cellName(a.firstRow, a.firstColumn);
          if (a.lastRow != a.firstRow || a.lastColumn != a.firstColumn)
            where += ":" + cellName(a.lastRow, a.lastColumn);
          book.noteProblem(f.name + "'s argument " + std::to_string(i + 1) + " refers to " + where +
                           ", beyond IV65536, the most an add-in's reference carries: shows #REF!");
          return Value::ofError(ErrorValue::Ref);
        }
        // An area on another sheet needs a full reference record built in the argument's block.
        // One on the current sheet fits in an xltypeSRef holding a single area, which uses no
        // block memory.
        if (letter.keepsReference && a.sheet != book.currentSheet()) {
          r = referenceRecord(a, memory);
        } else if (letter.keepsReference) {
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
      // The pointer targets frame.records, which the frame owns for the whole call.
      out.record = &r;
    }
  } catch (const CannotRepresent& e) {
    // Record builders throw CannotRepresent for a value they cannot encode, and its error becomes
    // the cell's result.
    return Value::ofError(e.error);
  }
  rethrowPending();
  return std::nullopt;
}

// The Handover marks control as inside the add-in for the call's duration. When measuring, the
// time the add-in's callbacks spent in the host is taken out. For example, 10 ms in all with 3 ms
// of callbacks adds 7 ms to addinTime.
CallValue AddinHost::Impl::timedCall(const Function& f, const std::vector<CallValue>& args) {
  Handover handover(*this, Control::Inside);
  if (!instruments.measuring) return f.signature.call(f.entry, args);
  const auto callbacksBefore = instruments.callbackTime;
  const auto start = std::chrono::steady_clock::now();
  const CallValue raw = f.signature.call(f.entry, args);
  instruments.addinTime +=
      std::chrono::steady_clock::now() - start - (instruments.callbackTime - callbacksBefore);
  return raw;
}

Value AddinHost::Impl::callFunction(const Function& f, const std::vector<Argument>& args) {
  // One frame per depth of nested calls (a callback may evaluate cells that call the add-in
  // again), kept for its memory.
  if (callDepth == frames.size()) frames.emplace_back();
  CallFrame& frame = frames[callDepth];
  // On every exit from callFunction, including early returns and exceptions, this guard empties
  // the frame's blocks for reuse and steps the depth back. callDepth is incremented only after the
  // frame reference has been taken.
  struct Depth {
    CallFrame& frame;
    std::size_t& depth;
    ~Depth() {
      for (Block& b : frame.memory) b.clear();
      --depth;
    }
  } depth{frame, ++callDepth};
  // An argument failure is the cell's result, and the add-in is never called.
  if (auto notCalled = prepareArguments(f, args, frame)) return std::move(*notCalled);

  // Every host value the add-in holds when it returns counts as kept past its return and is logged
  // as a problem.
  const std::size_t liveBefore = ledger.live();
  const CallValue raw = timedCall(f, frame.callArgs);
  if (ledger.live() != liveBefore) {
    ledger.problems().push_back(f.name + " kept " + std::to_string(ledger.live() - liveBefore) +
                                " host value(s) past its return");
  }
  // A result letter with a shown rule reads the number; any other result goes through the returned
  // record.
  Value shown = f.result->shown != nullptr ? f.result->shown(raw.number) : resultValue(raw.record);
  rethrowPending();
  return shown;
}

// The record is converted before xlAutoFree runs, since freeing may invalidate it. dllFreeResults
// and autoFreeCalls are compared later by memoryProblems.
Value AddinHost::Impl::resultValue(const XlOper* record) {
  if (record == nullptr) return choices::shownResult(nullptr, Value{});
  Value v;
  try {
    v = choices::shownResult(record, source(*record));
  } catch (const CannotRepresent& e) {
    v = Value::ofError(e.error);
  }
  if (record->xltype & xlbitDLLFree) {
    ++dllFreeResults;
    if (autoFree == nullptr) {
      ledger.problems().push_back("a result asks for xlAutoFree, which the add-in does not export");
    } else {
      Handover handover(*this, Control::InsideAutoFree);
      ++autoFreeCalls;
      // The cast is needed because the add-in's xlAutoFree takes a non-const pointer.
      autoFree(const_cast<XlOper*>(record));
    }
  }
  return v;
}

std::optional<std::chrono::nanoseconds> AddinHost::timeAlone(std::int32_t id,
                                                             const std::vector<Argument>& args,
                                                             int rounds) {
  Impl& impl = *impl_;
  if (id < 0 || static_cast<std::size_t>(id) >= impl.registered.size()) return std::nullopt;
  const Impl::Function& f = impl.registered[static_cast<std::size_t>(id)];
  Instruments& in = impl.instruments;
  using Replay = Instruments::Replay;
  // This guard restores replay, answers and ledger settings on every way out, including exceptions
  // from the recording call.
  struct Reset {
    Impl& impl;
    ~Reset() {
      impl.instruments.replay = Replay::Off;
      impl.instruments.answers.clear();
      impl.ledger.keepGivenBack(false);
      impl.ledger.keepNone();
    }
  } reset{impl};
  in.answers.clear();
  in.replay = Replay::Recording;
  // A recorded answer's memory must outlive its own xlFree: the replay hands it out again.
  impl.ledger.keepGivenBack(true);
  // One real call records the host's answers to every callback, and the timed loop replays them.
  impl.callFunction(f, args);
  impl.ledger.keepGivenBack(false);
  in.replay = Replay::Off;
  Impl::CallFrame frame;
  // The argument records are built once, outside the clock, in a local frame separate from the
  // call stack's frames.
  if (impl.prepareArguments(f, args, frame)) return std::nullopt;  // never reaches the add-in
  in.replay = Replay::Replaying;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Each round replays the recorded answers from the first one.
    in.nextAnswer = 0;
    CallValue raw;
    {
      Impl::Handover handover(impl, Impl::Control::Inside);
      raw = f.signature.call(f.entry, frame.callArgs);
    }
    if (raw.record != nullptr && (raw.record->xltype & xlbitDLLFree) && impl.autoFree != nullptr) {
      Impl::Handover handover(impl, Impl::Control::InsideAutoFree);
      impl.autoFree(raw.record);
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // If the last round did not use exactly the recorded answers, its callbacks differed from the
  // recording, and no time is given.
  if (in.nextAnswer != in.answers.size()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

}  // namespace host
