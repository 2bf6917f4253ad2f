// The value layer: the only code of the add-in that touches the host's value records and Excel4v.
// Calculation code uses the conversions and views below and returns what `release` or
// `valueErrorResult` gives.
//
// Who owns what:
//   Oper      a record the add-in built; owns its string / area list / elements; moved, never
//             shared.
//   HostOper  the result of one host call; handed back with xlFree when destroyed or replaced.
//   OperView  a non-owning look at a record the add-in did not allocate (arguments, HostOper
//             values).
//   AreaRef   a one-area reference built on the stack to read cells through coerceTo; owns
//             nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "xlcall/xlcall.h"
#include "base/exception.h"

namespace xll {

// Excel4v returned a non-zero code in a call that had to succeed.
class XllException : public base::Exception {
 public:
  explicit XllException(int code);
  int code() const { return code_; }

 private:
  int code_;
};

// A view accessor met a record of another kind.
class TypeException : public base::Exception {
 public:
  TypeException();
};

// ---- binding

// The host's callback, bound once by xlAutoOpen; every host call goes through it.
void bindExcel4v(Excel4vProc entry);
bool excel4vBound();

// ---- kinds

// The static #VALUE! record (no ownership bit: the host never hands it to xlAutoFree). Constant:
// the host only reads a result.
XlOper* valueErrorResult();

// ---- add-in owned values

// A counted string of n characters (length byte set, characters not). n = 0 is the shared empty
// string, constant: never written or freed; n > 255 throws base::Exception.
unsigned char* allocCountedString(std::size_t n);

class Oper {
 public:
  Oper();  // xltypeNil
  explicit Oper(double number);
  explicit Oper(std::int16_t integer);
  explicit Oper(std::string_view text);  // throws base::Exception beyond 255 characters
  explicit Oper(const XlArea& area);     // xltypeSRef on the calling sheet
  // Deep copy of any record; ownership bits are dropped.
  static Oper copyOf(const XlOper& source);

  Oper(Oper&& other) noexcept;
  Oper& operator=(Oper&& other) noexcept;
  Oper(const Oper&) = delete;
  Oper& operator=(const Oper&) = delete;
  ~Oper();

  const XlOper& record() const { return record_; }
  std::uint16_t kind() const { return xlKindOf(record_); }

 private:
  friend XlOper* release(Oper& oper);
  XlOper record_;
};

// Hands an Oper to the host: a fresh heap record marked xlbitDLLFree, which the host gives back
// through xlAutoFree. The Oper is left as xltypeNil.
XlOper* release(Oper& oper);

// What xlAutoFree does with a record `release` made: frees its content, then the record.
void autoFree(XlOper* record) noexcept;

// Frees what an add-in owned record points to (not the record itself); leaves it xltypeNil.
void freeContent(XlOper& record) noexcept;

// ---- views

struct ReferenceView {
  std::span<const XlArea> areas;
  XlSheetId sheet = 0;
};

struct ArrayView {
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  std::span<const XlOper> elements;  // row by row
  const XlOper& at(std::size_t row, std::size_t column) const {
    return elements[row * columns + column];
  }
};

// Every accessor checks the kind first and throws TypeException on a mismatch.
class OperView {
 public:
  explicit OperView(const XlOper& record) : record_(&record) {}

  std::uint16_t kind() const { return xlKindOf(*record_); }
  std::uint16_t requireType(std::uint16_t kind) const;
  std::string asText() const;
  ReferenceView asReference() const;
  ArrayView asArray() const;
  const XlOper& record() const { return *record_; }

 private:
  const XlOper* record_;
};

// ---- host calls

class HostOper {
 public:
  HostOper() = default;
  ~HostOper() { reset(); }
  HostOper(const HostOper&) = delete;
  HostOper& operator=(const HostOper&) = delete;

  const XlOper& value() const { return record_; }
  OperView view() const { return OperView(record_); }
  std::uint16_t kind() const { return xlKindOf(record_); }
  bool holdsHostValue() const { return hostOwned_; }
  // Gives a held host value back (xlFree) and becomes empty.
  void reset() noexcept;

 private:
  friend int callHostv(int function, HostOper& target, int count, XlOper** args);
  XlOper record_{{}, xltypeNil};
  bool hostOwned_ = false;
};

// One Excel4v call. On success the result replaces the target's content; otherwise the target is
// left as it was and the code is returned.
int callHostv(int function, HostOper& target, int count, XlOper** args);

// Non-throwing form: returns Excel4v's code.
template <typename... Args>
int tryCallHost(int function, HostOper& target, const Args&... args) {
  static_assert(sizeof...(Args) <= 4, "the layer makes calls of 0, 1, 2 or 4 arguments");
  static_assert((std::is_same_v<Args, XlOper> && ...));
  // Excel4v does not write through its argument pointers.
  XlOper* pointers[sizeof...(Args) + 1] = {const_cast<XlOper*>(&args)..., nullptr};
  return callHostv(function, target, static_cast<int>(sizeof...(Args)), pointers);
}

// Throwing form: XllException with the code on failure.
template <typename... Args>
void callHost(int function, HostOper& target, const Args&... args) {
  const int code = tryCallHost(function, target, args...);
  if (code != xlretSuccess) throw XllException(code);
}

// ---- conversions (sources are records the add-in does not own)

// xlCoerce into target; true when the result is of the requested kind. An omitted or empty source
// converts to nothing but text, without asking the host.
bool coerceTo(HostOper& target, std::uint16_t kind, const XlOper* source);

// A number converts without a host call, an error, omitted or empty source fails without one;
// everything else goes through xlCoerce. toText takes a text as it is.
bool toNumber(double& out, const XlOper* source);
bool toShort(std::int16_t& out, const XlOper* source);
bool toText(std::string& out, const XlOper* source);
std::optional<double> optionalNumber(const XlOper* source);

// The readers of arguments. Each gives a view of what `holder` keeps, so the view lives as long
// as the holder does.
//
// `source` as an array: taken as it is when it is one already, else converted by the host; none
// when it does not convert or its elements do not fill its rows and columns.
std::optional<ArrayView> readArray(HostOper& holder, const XlOper* source);

// The first area of a reference and the sheet it is on: `sheet`, or the calling sheet (the
// reference came as an SRef, which names no sheet).
struct SheetArea {
  XlArea area;
  XlSheetId sheet = 0;
  bool callingSheet = false;
  std::int64_t width() const { return std::int64_t{area.lastColumn} - area.firstColumn + 1; }
  std::int64_t height() const { return std::int64_t{area.lastRow} - area.firstRow + 1; }
};

// The first area of `source`: a reference as it came (no host call), anything else converted by
// the host into one; none when it does not convert or has no area.
std::optional<SheetArea> readFirstArea(HostOper& holder, const XlOper* source);

// A one-area reference on the sheet of a reference the add-in was given (an SRef on the calling
// sheet), for reading cells with coerceTo / toNumber. Rows are cut to 16 bits and columns to 8
// bits.
class AreaRef {
 public:
  AreaRef(int firstRow, int lastRow, int firstColumn, int lastColumn, const SheetArea& on);
  AreaRef(const AreaRef&) = delete;
  AreaRef& operator=(const AreaRef&) = delete;

  const XlOper* get() const { return &record_; }

 private:
  XlAreaList list_;
  XlOper record_;
};

// ---- the exception barrier

// Every export runs its body through this, and only this: no exception reaches the host; any
// failure gives the export's fallback.
template <typename Result, typename Body>
Result barrier(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// Record results fall back to #VALUE!.
template <typename Body>
XlOper* resultBarrier(Body&& body) noexcept {
  return barrier(valueErrorResult(), body);
}

// Boolean results (type letter A, a 16-bit 0 or 1) fall back to FALSE.
template <typename Body>
short booleanBarrier(Body&& body) noexcept {
  return barrier<short>(0, [&]() -> short { return body() ? 1 : 0; });
}

}  // namespace xll
