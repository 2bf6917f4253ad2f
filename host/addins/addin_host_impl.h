// AddinHost's state, one member per concern, each concern's code in its own file:
//   addin_host.cpp      the library's lifetime and the public interface
//   callbacks.cpp       Excel4v: the dispatch of the add-in's callbacks and their answers
//   addin_calls.cpp    calling a registered function: its argument records and its result
//   memory_ledger.cpp   what is handed out and given back
//   instruments.cpp     counts, refusals, timing
//   type_letters.h      the type letters, one row each
#pragma once

#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/addins/addin_host.h"
#include "host/addins/call_by_type.h"
#include "host/addins/instruments.h"
#include "host/addins/memory_ledger.h"
#include "host/addins/records.h"
#include "host/addins/type_letters.h"
#include "winapi/win32.h"

namespace host {

struct AddinHost::Impl {
  explicit Impl(Workbook& b) : book(b) {}

  Workbook& book;

  // ---- the library (addin_host.cpp)
  HMODULE library = nullptr;
  XlAutoCloseProc autoClose = nullptr;
  XlAutoFreeProc autoFree = nullptr;
  bool open = false;
  std::string lastError;
  std::string fileName;

  // ---- registered functions (callbacks.cpp registers them)
  struct Function {
    std::string name;  // as registered
    FARPROC entry = nullptr;
    CallSignature signature;
    const TypeLetter* result;  // the type text's rows, looked up once
    std::vector<const TypeLetter*> arguments;
  };
  // Every registration's function, an id an index; a name's newest registration in the map.
  // Removing or replacing a name moves `version`, so no formula keeps a stale id.
  std::deque<Function> registered;
  std::map<std::string, std::int32_t, std::less<>> functions;  // by upper-case name
  std::uint64_t version = 0;
  std::vector<Registration> registrations;
  std::vector<std::string> removedNames;
  double nextRegisterId = 1;
  // The id of the function registered under `name` in any case, or -1.
  std::int32_t findFunction(std::string_view name) const;

  // ---- control and the callbacks (callbacks.cpp)
  enum class Control { None, Inside, InsideAutoFree } control = Control::None;
  std::exception_ptr pending;  // raised by the workbook inside a callback; rethrown after it
  // Scope of one hand-over of control to the add-in.
  class Handover {
   public:
    Handover(Impl& impl, Control c) : impl_(impl), saved_(impl.control) { impl.control = c; }
    ~Handover() {
      impl_.control = saved_;
      if (saved_ == Control::None) impl_.ledger.handoverEnded();
    }
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;

   private:
    Impl& impl_;
    Control saved_;
  };
  // Rethrows what a callback raised, once control is back.
  void rethrowPending() {
    if (pending) std::rethrow_exception(std::exchange(pending, nullptr));
  }
  int excel4v(int function, XlOper* result, int count, XlOper* args[]);
  int answerCall(int function, XlOper* result, int count, XlOper* args[]);
  int answer(int function, XlOper& result, int count, XlOper* args[]);
  int coerce(XlOper& result, const XlOper& source, std::uint16_t kinds);
  XlOper handOutValue(const Value& v);
  Value resolveCell(const Area& a) { return book.cellValue(a.sheet, a.firstRow, a.firstColumn); }
  Value source(const XlOper& record) {
    return sourceValue(record, book.currentSheet(), book.sheetCount());
  }

  // ---- the memory handed out, and the instruments
  MemoryLedger ledger;
  Instruments instruments;
  std::size_t dllFreeResults = 0;
  std::size_t autoFreeCalls = 0;

  // ---- calling a registered function (addin_calls.cpp)
  // What one call of an add-in function holds, kept for the next call at the same depth.
  struct CallFrame {
    std::vector<Block> memory;
    std::vector<XlOper> records;
    std::vector<CallValue> callArgs;
  };
  std::deque<CallFrame> frames;
  std::size_t callDepth = 0;
  Value callFunction(const Function& f, const std::vector<Argument>& args);
  // The records and call arguments of a call into `frame`; the value to show instead when the
  // function is not to be called (a wrong count, an argument the letters refuse).
  std::optional<Value> prepareArguments(const Function& f, const std::vector<Argument>& args,
                                        CallFrame& frame);
  // The cells of an area as an array record, row by row, memory into `block`; nothing, before
  // anything is built, when the area is larger than the host hands over (see
  // choices::maxArrayCells).
  std::optional<XlOper> areaRecord(const Area& a, Block& block);
  // Reads an add-in's result record, then hands it to xlAutoFree if the add-in asked to.
  Value resultValue(const XlOper* record);
  // The add-in's function, timed with its callbacks' time taken out while measuring.
  CallValue timedCall(const Function& f, const std::vector<CallValue>& args);
};

}  // namespace host
