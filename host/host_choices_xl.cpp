// The choices that read the add-in interface's kinds of record, in the add-in host's library: the
// workbook's own (host_choices.cpp) never see that interface.
#include <type_traits>

#include "addin/xlcall.h"
#include "host/host_choices.h"

namespace host::choices {

// Fails the build if sheetId's type stops matching the interface's XlSheetId, so references built
// with it keep the interface's sheet-id type.
static_assert(std::is_same_v<decltype(sheetId), const XlSheetId>);

Value coerceValue(const Value& single, std::uint16_t kinds) {
  // An error counts as asked for whatever `kinds` holds, so it passes through unchanged. xltypeInt
  // is not tested here, so a Number asked for only as xltypeInt still goes through toShortNumber.
  const bool asked = single.kind() == Value::Kind::Error ||
                     ((kinds & xltypeNum) && single.kind() == Value::Kind::Number) ||
                     ((kinds & xltypeStr) && single.kind() == Value::Kind::Text) ||
                     ((kinds & xltypeBool) && single.kind() == Value::Kind::Boolean);
  if (asked) return single;
  // The order gives number precedence: TRUE asked for as xltypeNum | xltypeStr becomes a number,
  // not text.
  if (kinds & xltypeNum) return toNumber(single);
  if (kinds & xltypeStr) return toText(single);
  if (kinds & xltypeBool) return toBoolean(single);
  if (kinds & xltypeInt) return toShortNumber(single);
  return Value::ofError(ErrorValue::Value);
}

Value shownResult(const XlOper* record, Value read) {
  if (record == nullptr) return Value::ofError(ErrorValue::Num);
  if (xlKindOf(*record) == xltypeMissing || xlKindOf(*record) == xltypeNil)
    return Value::ofNumber(0);
  // An empty array shows #VALUE!, since it has no top-left element.
  if (read.kind() == Value::Kind::Array)
    return read.elements().empty() ? Value::ofError(ErrorValue::Value)
                                   : Value(read.elements().front());
  return read;
}

}  // namespace host::choices
