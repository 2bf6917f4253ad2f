/*
 * Implements the two record-reading choices: turning one value into the kinds an xlCoerce request
 * names, and turning a record a function returned, plus the host's reading of it, into what a cell
 * shows.
 */
#include "host/addins/xl_choices.h"

#include "host/core/host_choices.h"
#include "host/core/single_value.h"

namespace host::choices {

Value coerceValue(const Value& single, std::uint16_t kinds) {
  const bool asked = single.kind() == Value::Kind::Error ||
                     ((kinds & xltypeNum) && single.kind() == Value::Kind::Number) ||
                     ((kinds & xltypeStr) && single.kind() == Value::Kind::Text) ||
                     ((kinds & xltypeBool) && single.kind() == Value::Kind::Boolean);
  if (asked) return single;
  // Number is tried before text and boolean, so the order of these checks decides the result; for
  // example, kinds of xltypeStr|xltypeBool with the Number 1 miss the check above and give
  // toText(1).
  if (kinds & xltypeNum) return toNumber(single);
  if (kinds & xltypeStr) return toText(single);
  if (kinds & xltypeBool) return toBoolean(single);
  if (kinds & xltypeInt) return toShortNumber(single);
  return Value::ofError(ErrorValue::Value);
}

// A null pointer is tested before the record is dereferenced.
Value shownResult(const XlOper* record, Value read) {
  if (record == nullptr) return Value::ofError(ErrorValue::Num);
  if (xlKindOf(*record) == xltypeMissing || xlKindOf(*record) == xltypeNil)
    return Value::ofNumber(0);
  if (read.kind() == Value::Kind::Array) return firstElement(read);
  return read;
}

}  // namespace host::choices
