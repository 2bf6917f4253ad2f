/*
 * Holds the out-of-line half of Value: the block that arrays and multi-area references share, the
 * factories that allocate held blocks, the accessors that look inside them, and drop, which frees
 * a block once its last holder is gone. Each new block starts with a count of 1 from Held.
 */
#include "host/core/value.h"

namespace host {

// Serves both Array and Areas, so drop frees either through its default branch.
struct Value::HeldArray : Held {
  HeldArray(std::int32_t r, std::int32_t c, std::vector<Value> e)
      : rows(r), columns(c), elements(std::move(e)) {}
  std::int32_t rows;
  std::int32_t columns;
  std::vector<Value> elements;
};

// Returned by reference when a value holds no text, so callers get a string that outlives the
// value; noElements does the same for elements().
const std::string Value::noText;

namespace {

const std::vector<Value> noElements;

}  // namespace

Value Value::ofText(std::string t) {
  Value v;
  v.kind_ = Kind::Text;
  // Empty text keeps held_ false, and text() then returns noText.
  if (t.empty()) return v;  // nothing to hold
  v.u_.held = new HeldText(std::move(t));
  v.held_ = true;
  return v;
}

Value Value::heldReference(const Area& a) {
  Value v;
  v.kind_ = Kind::Reference;
  v.u_.held = new HeldArea(a);
  v.held_ = true;
  return v;
}

Value Value::ofArray(std::int32_t rows, std::int32_t columns, std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::Array;
  v.u_.held = new HeldArray(rows, columns, std::move(elements));
  v.held_ = true;
  return v;
}

Value Value::ofAreas(const std::vector<Area>& areas) {
  std::vector<Value> references;
  references.reserve(areas.size());
  for (const Area& a : areas) references.push_back(ofReference(a));
  Value v;
  v.kind_ = Kind::Areas;
  // Areas are stored as one row of references, yet rows() and columns() report 0 for them, as they
  // read only arrays.
  v.u_.held = new HeldArray(1, static_cast<std::int32_t>(areas.size()), std::move(references));
  v.held_ = true;
  return v;
}

std::int32_t Value::rows() const noexcept {
  return kind_ == Kind::Array ? static_cast<const HeldArray*>(u_.held)->rows : 0;
}

std::int32_t Value::columns() const noexcept {
  return kind_ == Kind::Array ? static_cast<const HeldArray*>(u_.held)->columns : 0;
}

const std::vector<Value>& Value::elements() const noexcept {
  if (kind_ != Kind::Array && kind_ != Kind::Areas) return noElements;
  return static_cast<const HeldArray*>(u_.held)->elements;
}

void Value::drop() noexcept {
  switch (kind_) {
    case Kind::Text:
      delete static_cast<HeldText*>(u_.held);
      break;
    case Kind::Reference:
      delete static_cast<HeldArea*>(u_.held);
      break;
    default:
      delete static_cast<HeldArray*>(u_.held);
      break;
  }
}

}  // namespace host
