/*
 * Gives Value its compact form: a kind, a few packed fields, and a union. The union either holds a
 * reference's corners in place or points to a part held aside on the heap (text, a far-off area,
 * an array), and held_ tells which. The of* factories build each form, the accessors read it back
 * with a neutral answer for any other kind, and drop frees the held part according to the kind
 * that made it.
 */
#include "host/value.h"

#include <limits>

namespace host {

struct Value::HeldText : Held {
  explicit HeldText(std::string t) : text(std::move(t)) {}
  std::string text;
};

struct Value::HeldArea : Held {
  explicit HeldArea(const Area& a) : area(a) {}
  Area area;
};

struct Value::HeldArray : Held {
  HeldArray(std::int32_t r, std::int32_t c, std::vector<Value> e)
      : rows(r), columns(c), elements(std::move(e)) {}
  std::int32_t rows;
  std::int32_t columns;
  std::vector<Value> elements;
};

namespace {

// text() and elements() return these for values that hold none, so callers always get something to
// read.
const std::string noText;
const std::vector<Value> noElements;

bool fitsShort(std::int32_t n) {
  return n >= std::numeric_limits<std::int16_t>::min() &&
         n <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

Value Value::ofText(std::string t) {
  Value v;
  v.kind_ = Kind::Text;
  // An empty text allocates nothing; text() answers it from noText.
  if (t.empty()) return v;  // nothing to hold
  v.u_.held = new HeldText(std::move(t));
  v.held_ = true;
  return v;
}

Value Value::ofReference(const Area& a) {
  Value v;
  v.kind_ = Kind::Reference;
  // Every area a sheet can name packs in place; one moved far off a sheet is held aside.
  if (fitsShort(a.sheet) && fitsShort(a.firstColumn) && fitsShort(a.lastColumn)) {
    v.sheet_ = static_cast<std::int16_t>(a.sheet);
    v.firstRow_ = a.firstRow;
    v.u_.corners = {a.lastRow, static_cast<std::int16_t>(a.firstColumn),
                    static_cast<std::int16_t>(a.lastColumn)};
  } else {
    v.u_.held = new HeldArea(a);
    v.held_ = true;
  }
  return v;
}

Value Value::ofArray(std::int32_t rows, std::int32_t columns, std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::Array;
  v.u_.held = new HeldArray(rows, columns, std::move(elements));
  v.held_ = true;
  return v;
}

const std::string& Value::text() const noexcept {
  if (kind_ != Kind::Text || !held_) return noText;
  return static_cast<const HeldText*>(u_.held)->text;
}

Area Value::area() const noexcept {
  if (kind_ != Kind::Reference) return Area{};
  if (held_) return static_cast<const HeldArea*>(u_.held)->area;
  return Area{firstRow_, u_.corners.lastRow, u_.corners.firstColumn, u_.corners.lastColumn,
              sheet_};
}

std::int32_t Value::rows() const noexcept {
  return kind_ == Kind::Array ? static_cast<const HeldArray*>(u_.held)->rows : 0;
}

std::int32_t Value::columns() const noexcept {
  return kind_ == Kind::Array ? static_cast<const HeldArray*>(u_.held)->columns : 0;
}

const std::vector<Value>& Value::elements() const noexcept {
  if (kind_ != Kind::Array) return noElements;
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
