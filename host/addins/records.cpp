/*
 * Builds the records the host hands out, in a Block, and reads the records an add-in passes in. A
 * Block keeps text in fixed-size chunks, array elements in one reused vector, and a one-area list.
 * Under AddressSanitizer it marks what it holds but has not handed out as unreadable, so the
 * sanitizer reports any access to it. The builders throw CannotRepresent with the error to show
 * when a value does not fit a record. sourceValue maps each record kind back to a Value and checks
 * reference sheet ids against the sheet count.
 */
#include "host/addins/records.h"

#include <algorithm>
#include <cstring>

// Where AddressSanitizer watches, a block marks what it keeps but has not handed out.
#if defined(__SANITIZE_ADDRESS__)
#define TALLYHAND_MARKS_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLYHAND_MARKS_MEMORY 1
#endif
#endif
#ifdef TALLYHAND_MARKS_MEMORY
#include <sanitizer/asan_interface.h>
#endif

#include "host/addins/xl_choices.h"
#include "host/core/host_choices.h"

namespace host {

namespace {

#ifdef TALLYHAND_MARKS_MEMORY
void unreadable(const void* p, std::size_t n) {
  __asan_poison_memory_region(p, n);
}
void readable(const void* p, std::size_t n) {
  __asan_unpoison_memory_region(p, n);
}
#else
void unreadable(const void*, std::size_t) {}
void readable(const void*, std::size_t) {}
#endif

// Strings start on this boundary, the sanitizer's unit, so each is marked to its last byte.
constexpr std::size_t textAlignment = 8;

}  // namespace

unsigned char* Block::textBytes(std::size_t n) {
  // Rounds up to a multiple of 8, e.g. 13 becomes 16, so each string starts on its own sanitizer
  // unit.
  used_ = (used_ + textAlignment - 1) / textAlignment * textAlignment;
  // A string that does not fit in the rest of the chunk starts the next one; what is left of the
  // current chunk stays unused.
  if (used_ + n > chunkSize) {
    ++chunk_;
    used_ = 0;
  }
  // A chunk is only made when the index passes the last one, so chunks already made are reused.
  if (chunk_ == chunks_.size()) {
    chunks_.push_back(std::make_unique<unsigned char[]>(chunkSize));
    unreadable(chunks_.back().get(), chunkSize);
  }
  unsigned char* bytes = chunks_[chunk_].get() + used_;
  // Only the n bytes handed out become readable; the padding and the rest of the chunk stay
  // marked.
  readable(bytes, n);
  used_ += n;
  return bytes;
}

XlOper* Block::elements(std::size_t count) {
  // The whole capacity is made readable first, since assign may write anywhere in it.
  readable(elements_.data(), elements_.capacity() * sizeof(XlOper));
  // At least one element, so even an empty array has a pointer for the ledger to track it by.
  elements_.assign(std::max<std::size_t>(count, 1), XlOper{});
  unreadable(elements_.data() + elements_.size(),
             (elements_.capacity() - elements_.size()) * sizeof(XlOper));
  return elements_.data();
}

XlAreaList* Block::areaList() {
  // The one-area list is allocated once per block and reused after that.
  if (!areas_) areas_.reset(::operator new(xlAreaListSize(1)));
  readable(areas_.get(), xlAreaListSize(1));
  return static_cast<XlAreaList*>(areas_.get());
}

// Only marks memory; nothing is freed, so take can hand the block out again.
void Block::release() {
  for (const auto& chunk : chunks_) unreadable(chunk.get(), chunkSize);
  unreadable(elements_.data(), elements_.capacity() * sizeof(XlOper));
  if (areas_) unreadable(areas_.get(), xlAreaListSize(1));
}

// What a record owns, if anything: the pointer the host tracks it by.
const void* ownedPointer(const XlOper& r) {
  // Only strings, references and arrays own memory; any other kind gives null, which the ledger
  // treats as nothing to track.
  switch (xlKindOf(r)) {
    case xltypeStr:
      return r.val.str;
    case xltypeRef:
      return r.val.mref.areas;
    case xltypeMulti:
      return r.val.array.elements;
    default:
      return nullptr;
  }
}

XlOper textRecord(std::string_view text, Block& block) {
  // The first byte holds the length, so 255 characters is the most a string record can carry;
  // longer text is #VALUE!.
  if (text.size() > 255) throw CannotRepresent{ErrorValue::Value};
  unsigned char* bytes = block.textBytes(text.size() + 1);
  bytes[0] = static_cast<unsigned char>(text.size());
  if (!text.empty()) std::memcpy(bytes + 1, text.data(), text.size());
  XlOper r{};
  r.val.str = bytes;
  r.xltype = xltypeStr;
  return r;
}

XlArea toXlArea(const Area& a) {
  // Rows must fit 16 bits and columns 8, so row 65536 or column 256 gives #REF!.
  if (a.firstRow < 0 || a.lastRow > 0xffff || a.firstColumn < 0 || a.lastColumn > 0xff)
    throw CannotRepresent{ErrorValue::Ref};
  return XlArea{static_cast<std::uint16_t>(a.firstRow), static_cast<std::uint16_t>(a.lastRow),
                static_cast<std::uint8_t>(a.firstColumn), static_cast<std::uint8_t>(a.lastColumn)};
}

XlOper scalarRecord(const Value& v, Block& block) {
  XlOper r{};
  switch (v.kind()) {
    case Value::Kind::Empty:
      r.xltype = xltypeNil;
      break;
    case Value::Kind::Number:
      r.val.num = v.number();
      r.xltype = xltypeNum;
      break;
    case Value::Kind::Text:
      r = textRecord(v.text(), block);
      break;
    case Value::Kind::Boolean:
      r.val.xbool = v.boolean() ? 1 : 0;
      r.xltype = xltypeBool;
      break;
    case Value::Kind::Error:
      r = xlErrorRecord(static_cast<std::uint16_t>(v.error()));
      break;
    default:
      throw CannotRepresent{ErrorValue::Value};
  }
  // One record returned from every case, built where the caller wants it: a copy out of a
  // record built in pieces stalled on reading back what was just written.
  return r;
}

XlOper arrayRecord(std::int32_t rows, std::int32_t columns, const std::vector<Value>& values,
                   Block& block) {
  return arrayRecord(
      rows, columns,
      [&](const auto& visit) {
        for (const Value& v : values) visit(v);
      },
      block);
}

XlOper referenceRecord(const Area& area, Block& block) {
  const XlArea a = toXlArea(area);
  XlAreaList* list = block.areaList();
  list->count = 1;
  list->areas[0] = a;
  XlOper r{};
  r.val.mref.areas = list;
  r.val.mref.sheet = sheetIdOf(area.sheet);
  r.xltype = xltypeRef;
  return r;
}

// The host's view of a record the add-in passed in.
XlSheetId sheetIdOf(std::int32_t sheet) {
  // Sheet index 0 becomes choices::sheetId; sourceValue subtracts the same base.
  return choices::sheetId + static_cast<XlSheetId>(sheet);
}

Value sourceValue(const XlOper& r, std::int32_t currentSheet, std::int32_t sheetCount) {
  switch (xlKindOf(r)) {
    case xltypeNum:
      return Value::ofNumber(r.val.num);
    case xltypeInt:
      return Value::ofNumber(r.val.w);
    case xltypeBool:
      return Value::ofBoolean(r.val.xbool != 0);
    case xltypeErr:
      return Value::ofError(static_cast<ErrorValue>(r.val.err));
    case xltypeStr: {
      const unsigned char* s = r.val.str;
      // Reads the length from the first byte, then that many bytes after it; a null pointer reads
      // as empty text.
      return Value::ofText(s == nullptr ? std::string()
                                        : std::string(reinterpret_cast<const char*>(s + 1), s[0]));
    }
    case xltypeNil:
    case xltypeMissing:
      return Value{};
    case xltypeSRef: {
      const XlArea& a = r.val.sref.area;
      // An SRef carries no sheet, so it is placed on the current sheet.
      return Value::ofReference(
          Area{a.firstRow, a.lastRow, a.firstColumn, a.lastColumn, currentSheet});
    }
    case xltypeRef: {
      const XlAreaList* list = r.val.mref.areas;
      const XlSheetId id = r.val.mref.sheet;
      // Only a single area on an existing sheet is accepted; with 3 sheets, ids from the base up
      // to the base plus 2.
      if (list == nullptr || list->count != 1 || id < choices::sheetId ||
          id - choices::sheetId >= static_cast<XlSheetId>(sheetCount))
        throw CannotRepresent{ErrorValue::Ref};
      const XlArea& a = list->areas[0];
      return Value::ofReference(Area{a.firstRow, a.lastRow, a.firstColumn, a.lastColumn,
                                     static_cast<std::int32_t>(id - choices::sheetId)});
    }
    case xltypeMulti: {
      const std::int32_t rows = r.val.array.rows;
      const std::int32_t columns = r.val.array.columns;
      const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
      if (n != 0 && r.val.array.elements == nullptr) throw CannotRepresent{ErrorValue::Value};
      std::vector<Value> elements;
      for (std::size_t i = 0; i < n; ++i) {
        Value element = sourceValue(r.val.array.elements[i], currentSheet, sheetCount);
        // Elements must be scalars: a nested reference or array is #VALUE!.
        if (element.kind() == Value::Kind::Reference || element.kind() == Value::Kind::Array)
          throw CannotRepresent{ErrorValue::Value};
        elements.push_back(std::move(element));
      }
      return Value::ofArray(rows, columns, std::move(elements));
    }
    default:
      throw CannotRepresent{ErrorValue::Value};
  }
}

}  // namespace host
