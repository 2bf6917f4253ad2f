/*
 * Builds, copies, hands over and frees the host's value records, and makes every call into the
 * host through one bound callback. Zero-length strings, area lists and arrays all use shared
 * constant empties, which the free paths recognise by address or length and skip. An Oper owns
 * what it builds. `release` moves an Oper's record to the heap with the ownership bit set, so the
 * host later returns it to `autoFree`. HostOper holds one host result and gives it back with
 * xlFree. Until `bindExcel4v` runs, host calls fail with xlretFailed and give-backs are skipped.
 */
#include "addin/oper.h"

#include <cstring>
#include <new>

namespace xll {

namespace {

// Null until bindExcel4v; callHostv and HostOper::reset both test it before calling.
Excel4vProc excel4v = nullptr;

// Shared empties (recognised and never freed) and the one #VALUE! result. Constant, so they sit in
// read-only memory: a stray write faults at once instead of changing every later result. The
// host's record fields are not const, hence the casts where they are handed out.
constexpr unsigned char emptyString[1] = {0};
// Returned by allocAreaList for zero areas; freeAreaList skips it by comparing addresses.
constexpr XlAreaList emptyAreaList = {0, {{0, 0, 0, 0}}};
// Returned by copyElements for zero elements; freeContent skips it by comparing addresses.
constexpr XlOper emptyArray[1] = {xlNilRecord()};
constexpr XlOper valueError = xlErrorRecord(xlerrValue);

// Only the count is set; the caller fills the areas, as copyRecord does with memcpy.
XlAreaList* allocAreaList(std::size_t count) {
  if (count == 0) return const_cast<XlAreaList*>(&emptyAreaList);
  // Allocated as raw bytes: the list is 2 + 6 * count bytes, not a C++ array of lists.
  auto* list = static_cast<XlAreaList*>(::operator new(xlAreaListSize(count)));
  list->count = static_cast<std::uint16_t>(count);
  return list;
}

// Only lists from allocAreaList's heap path reach operator delete.
void freeAreaList(XlAreaList* list) noexcept {
  if (list != &emptyAreaList) ::operator delete(list);
}

// Declared ahead because copyElements and copyRecord call each other for nested arrays.
XlOper copyRecord(const XlOper& source);

// Each element is its own owned record; on failure everything copied so far is freed.
XlOper* copyElements(const XlOper* source, std::size_t count) {
  if (count == 0) return const_cast<XlOper*>(emptyArray);
  auto* elements = new XlOper[count];
  // Every slot is made nil before any copy, so the catch path can run freeContent over all count
  // slots; on a slot not yet reached it only resets it to nil.
  for (std::size_t i = 0; i < count; ++i) elements[i] = xlNilRecord();
  try {
    for (std::size_t i = 0; i < count; ++i) elements[i] = copyRecord(source[i]);
  } catch (...) {
    for (std::size_t i = 0; i < count; ++i) freeContent(elements[i]);
    delete[] elements;
    throw;
  }
  return elements;
}

// Deep copy into a bare record whose content the caller owns.
XlOper copyRecord(const XlOper& source) {
  // Zero-initialised; the kind is stored last, so a throw leaves nothing half-typed.
  XlOper copy{};
  const std::uint16_t kind = xlKindOf(source);
  switch (kind) {
    case xltypeStr: {
      const unsigned char* s = source.val.str;
      // A null string copies as empty. For "abc" the source is [3,'a','b','c']: length 3, so 4
      // bytes are allocated and 3 copied after the length byte. For length 0 the shared empty
      // string comes back, which must not be written, hence the check below.
      const std::size_t length = s == nullptr ? 0 : s[0];
      unsigned char* counted = allocCountedString(length);
      if (length != 0) std::memcpy(counted + 1, s + 1, length);
      copy.val.str = counted;
      break;
    }
    case xltypeRef: {
      // A null area list gives an empty span, so the copy gets the shared empty list.
      const ReferenceView ref = OperView(source).asReference();
      XlAreaList* list = allocAreaList(ref.areas.size());
      if (!ref.areas.empty())
        std::memcpy(list->areas, ref.areas.data(), ref.areas.size() * sizeof(XlArea));
      copy.val.mref.areas = list;
      copy.val.mref.sheet = ref.sheet;
      break;
    }
    case xltypeMulti: {
      // asArray gives an empty span when elements are null or rows times columns is 0;
      // copyElements then returns the shared empty array while rows and columns are still copied.
      const ArrayView array = OperView(source).asArray();
      copy.val.array.elements = copyElements(array.elements.data(), array.elements.size());
      copy.val.array.rows = array.rows;
      copy.val.array.columns = array.columns;
      break;
    }
    default:
      // Any other kind is copied as its raw value; nothing it might point to is copied.
      copy.val = source.val;
      break;
  }
  // The stored kind is the one from xlKindOf, not the source's full xltype.
  copy.xltype = kind;
  return copy;
}

}  // namespace

// The host's code is kept for code().
XllException::XllException(int code)
    : base::Exception(L"[XLL] Excel4v() returned error."), code_(code) {}

TypeException::TypeException() : base::Exception(L"[XLL] Incompatible data type.") {}

void bindExcel4v(Excel4vProc entry) {
  excel4v = entry;
}

bool excel4vBound() {
  return excel4v != nullptr;
}

// Points into read-only memory; the host only reads results.
XlOper* valueErrorResult() {
  return const_cast<XlOper*>(&valueError);
}

// Character bytes are left unset for the caller. For n = 255, 256 bytes are allocated with s[0] =
// 255; n = 256 throws because the length byte could not hold it.
unsigned char* allocCountedString(std::size_t n) {
  if (n == 0) return const_cast<unsigned char*>(emptyString);
  if (n > 255)
    throw base::Exception(L"[XLL] Cannot allocate string which is longer than 255 characters.");
  auto* s = new unsigned char[n + 1];
  s[0] = static_cast<unsigned char>(n);
  return s;
}

// Strings, area lists and element arrays are freed; any other kind owns nothing. The record ends
// as nil, so a second call does nothing.
void freeContent(XlOper& record) noexcept {
  switch (xlKindOf(record)) {
    case xltypeStr:
      // allocCountedString never allocates a zero-length string, so a zero length byte marks the
      // shared empty string, which must not be deleted.
      if (record.val.str != nullptr && record.val.str[0] != 0) delete[] record.val.str;
      break;
    case xltypeRef:
      freeAreaList(record.val.mref.areas);
      break;
    case xltypeMulti: {
      XlOper* elements = record.val.array.elements;
      if (elements != nullptr && elements != emptyArray) {
        // The count is rows times columns, the same size copyElements allocated. Nested elements
        // are freed before the array itself.
        const std::size_t count =
            std::size_t{record.val.array.rows} * std::size_t{record.val.array.columns};
        for (std::size_t i = 0; i < count; ++i) freeContent(elements[i]);
        delete[] elements;
      }
      break;
    }
    default:
      break;
  }
  record.xltype = xltypeNil;
}

// ---- Oper

Oper::Oper() : record_(xlNilRecord()) {}

Oper::Oper(double number) : record_{} {
  record_.val.num = number;
  record_.xltype = xltypeNum;
}

Oper::Oper(std::int16_t integer) : record_{} {
  record_.val.w = integer;
  record_.xltype = xltypeInt;
}

// If allocCountedString throws, record_ holds nothing yet, so nothing leaks. For "abc" the result
// is [3,'a','b','c'].
Oper::Oper(std::string_view text) : record_{} {
  unsigned char* s = allocCountedString(text.size());
  if (!text.empty()) std::memcpy(s + 1, text.data(), text.size());
  record_.val.str = s;
  record_.xltype = xltypeStr;
}

Oper::Oper(const XlArea& area) : record_{} {
  record_.val.sref.count = 1;
  record_.val.sref.area = area;
  record_.xltype = xltypeSRef;
}

// If copyRecord throws, the nil Oper is destroyed; copyElements has already freed its partial
// copies.
Oper Oper::copyOf(const XlOper& source) {
  Oper copy;
  copy.record_ = copyRecord(source);
  return copy;
}

// The source is left nil so its destructor frees nothing it no longer owns.
Oper::Oper(Oper&& other) noexcept : record_(other.record_) {
  other.record_ = xlNilRecord();
}

Oper& Oper::operator=(Oper&& other) noexcept {
  // Without this guard, a self-move would free the content and then copy the freed pointers back.
  if (this != &other) {
    freeContent(record_);
    record_ = other.record_;
    other.record_ = xlNilRecord();
  }
  return *this;
}

Oper::~Oper() {
  freeContent(record_);
}

XlOper* release(Oper& oper) {
  // If new throws here, the Oper still owns its content and frees it normally.
  auto* handed = new XlOper(oper.record_);
  handed->xltype = static_cast<std::uint16_t>(handed->xltype | xlbitDLLFree);
  // The host now holds the content, so the Oper must not free it in its destructor.
  oper.record_ = xlNilRecord();
  return handed;
}

void autoFree(XlOper* record) noexcept {
  // Null is ignored. Content is freed first, then the record that release allocated with new.
  if (record == nullptr) return;
  freeContent(*record);
  delete record;
}

// ---- OperView

std::uint16_t OperView::requireType(std::uint16_t kind) const {
  const std::uint16_t actual = xlKindOf(*record_);
  if (actual != kind) throw TypeException();
  return actual;
}

// The length comes from the first byte, so the text is at most 255 characters and is not read up
// to a zero byte. A null string gives an empty text.
std::string OperView::asText() const {
  requireType(xltypeStr);
  const unsigned char* s = record_->val.str;
  if (s == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

ReferenceView OperView::asReference() const {
  requireType(xltypeRef);
  const XlAreaList* list = record_->val.mref.areas;
  ReferenceView view;
  view.sheet = record_->val.mref.sheet;
  // A null list gives a view with no areas.
  if (list != nullptr) view.areas = std::span<const XlArea>(list->areas, list->count);
  return view;
}

ArrayView OperView::asArray() const {
  requireType(xltypeMulti);
  ArrayView view;
  view.rows = record_->val.array.rows;
  view.columns = record_->val.array.columns;
  // Multiplied as size_t: 65535 times 65535 is 4294836225, past the range of int, which 16-bit
  // operands would be promoted to.
  const std::size_t count = std::size_t{view.rows} * std::size_t{view.columns};
  if (record_->val.array.elements != nullptr && count != 0)
    view.elements = std::span<const XlOper>(record_->val.array.elements, count);
  return view;
}

// ---- host calls

void HostOper::reset() noexcept {
  // The flag is cleared before the call, so a repeated reset does nothing. When the callback is
  // unbound, the value is only dropped.
  if (!hostOwned_) return;
  hostOwned_ = false;
  XlOper* args[1] = {&record_};
  // Giving back cannot fail in a way the add-in could act on.
  if (excel4v != nullptr) excel4v(xlFree, nullptr, 1, args);
  record_ = xlNilRecord();
}

int callHostv(int function, HostOper& target, int count, XlOper** args) {
  if (excel4v == nullptr) return xlretFailed;
  // The result goes to a local, so a failing call leaves the target's old value in place. Only
  // after success is the old value given back and replaced.
  XlOper result = xlNilRecord();
  const int code = excel4v(function, &result, count, args);
  if (code != xlretSuccess) return code;
  target.reset();
  target.record_ = result;
  target.hostOwned_ = true;
  return code;
}

// ---- conversions

bool coerceTo(HostOper& target, std::uint16_t kind, const XlOper* source) {
  if (source == nullptr) return false;
  const std::uint16_t from = xlKindOf(*source);
  // Omitted or empty sources fail for numbers, integers and references without a host call, but go
  // to the host when text is wanted.
  if (kind != xltypeStr && (from == xltypeMissing || from == xltypeNil)) return false;
  XlOper wanted{};
  wanted.val.w = static_cast<std::int16_t>(kind);
  wanted.xltype = xltypeInt;
  if (tryCallHost(xlCoerce, target, *source, wanted) != xlretSuccess) return false;
  // A success code alone is not enough; the result must also be of the requested kind.
  return target.kind() == kind;
}

bool toNumber(double& out, const XlOper* source) {
  if (source == nullptr) return false;
  switch (xlKindOf(*source)) {
    case xltypeNum:
      // On any failure below, out is left unchanged.
      out = source->val.num;
      return true;
    case xltypeErr:
    case xltypeMissing:
    case xltypeNil:
      return false;
    default:
      break;
  }
  HostOper number;
  if (!coerceTo(number, xltypeNum, source)) return false;
  out = number.value().val.num;
  return true;
}

bool toShort(std::int16_t& out, const XlOper* source) {
  HostOper integer;
  // Always goes through the host, even when the source is already an integer.
  if (!coerceTo(integer, xltypeInt, source)) return false;
  out = integer.value().val.w;
  return true;
}

bool toText(std::string& out, const XlOper* source) {
  // A text is already what the host would give.
  if (source != nullptr && xlKindOf(*source) == xltypeStr) {
    out = OperView(*source).asText();
    return true;
  }
  HostOper text;
  if (!coerceTo(text, xltypeStr, source)) return false;
  out = text.view().asText();
  return true;
}

std::optional<double> optionalNumber(const XlOper* source) {
  double value = 0;
  // The 0 is never returned; a failed conversion gives no value.
  if (!toNumber(value, source)) return std::nullopt;
  return value;
}

std::optional<ArrayView> readArray(HostOper& holder, const XlOper* source) {
  // A range passed by value arrives as an array already: converting it again would only cost a
  // host call.
  const bool isArray = source != nullptr && xlKindOf(*source) == xltypeMulti;
  if (!isArray && !coerceTo(holder, xltypeMulti, source)) return std::nullopt;
  // An array source is viewed in place and the holder stays empty; otherwise the view points into
  // the holder's host value.
  const ArrayView values = OperView(isArray ? *source : holder.value()).asArray();
  // A null element pointer gives an empty span. For example, 3 rows by 2 columns with null
  // elements gives 0 elements instead of 6, so no array is returned.
  if (values.elements.size() != std::size_t{values.rows} * values.columns) return std::nullopt;
  return values;
}

std::optional<SheetArea> readFirstArea(HostOper& holder, const XlOper* source) {
  // A reference is read as it came: converting it to one would only cost a host call.
  if (source != nullptr && xlKindOf(*source) == xltypeSRef)
    return SheetArea{source->val.sref.area, 0, true};
  const bool isReference = source != nullptr && xlKindOf(*source) == xltypeRef;
  if (!isReference && !coerceTo(holder, xltypeRef, source)) return std::nullopt;
  const ReferenceView reference = OperView(isReference ? *source : holder.value()).asReference();
  if (reference.areas.empty()) return std::nullopt;
  // Only the first area is used; any further areas are ignored.
  return SheetArea{reference.areas.front(), reference.sheet, false};
}

AreaRef::AreaRef(int firstRow, int lastRow, int firstColumn, int lastColumn, const SheetArea& on)
    : list_{1, {{}}}, record_{} {
  // Casts keep only the low bits: row 70000 becomes 4464, and column 300 becomes 44.
  const XlArea area{static_cast<std::uint16_t>(firstRow), static_cast<std::uint16_t>(lastRow),
                    static_cast<std::uint8_t>(firstColumn), static_cast<std::uint8_t>(lastColumn)};
  // On the calling sheet, an SRef is built and list_ is not used.
  if (on.callingSheet) {
    record_.val.sref.count = 1;
    record_.val.sref.area = area;
    record_.xltype = xltypeSRef;
    return;
  }
  list_.areas[0] = area;
  record_.val.mref.areas = &list_;
  record_.val.mref.sheet = on.sheet;
  record_.xltype = xltypeRef;
}

}  // namespace xll
