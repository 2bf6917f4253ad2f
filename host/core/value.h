// The sheet's basic values: what a cell holds or a formula gives, the blocks of cells references
// name, and a function call's arguments. Formula, record and file code need these alone, not the
// whole workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

enum class ErrorValue : std::uint16_t {
  Null = 0,
  Div0 = 7,
  Value = 15,
  Ref = 23,
  Name = 29,
  Num = 36,
  NA = 42
};

// A block of cells, zero-based and inclusive, on the sheet of that index (0 is the first).
struct Area {
  std::int32_t firstRow = 0;
  std::int32_t lastRow = 0;
  std::int32_t firstColumn = 0;
  std::int32_t lastColumn = 0;
  std::int32_t sheet = 0;
  bool operator==(const Area&) const = default;
};

struct AreaHash {
  std::size_t operator()(const Area& a) const {
    std::uint64_t h = static_cast<std::uint32_t>(a.firstRow);
    for (std::int32_t v : {a.lastRow, a.firstColumn, a.lastColumn, a.sheet})
      h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(v);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// A cell's value or a formula's result, in 16 bytes: a number, truth value, error or (mostly) a
// reference in place; text, an array, and a reference too far out to pack are held aside, shared
// by every copy of the value, so a copy is 16 bytes and a count. Its count is not atomic: a value
// and its copies stay on one thread.
class Value {
 public:
  // Areas: references to several areas at once (a union (A1,B2), a 3-D reference Jan:Mar!A1),
  // each element a Reference; only functions over ranges read one.
  enum class Kind : std::uint8_t { Empty, Number, Text, Boolean, Error, Reference, Array, Areas };

  Value() noexcept {}
  Value(const Value& other) noexcept
      : kind_(other.kind_),
        held_(other.held_),
        sheet_(other.sheet_),
        firstRow_(other.firstRow_),
        u_(other.u_) {
    if (held_) ++u_.held->count;
  }
  Value(Value&& other) noexcept
      : kind_(other.kind_),
        held_(other.held_),
        sheet_(other.sheet_),
        firstRow_(other.firstRow_),
        u_(other.u_) {
    other.kind_ = Kind::Empty;
    other.held_ = false;
  }
  Value& operator=(const Value& other) noexcept {
    Value copy(other);
    swap(copy);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    Value moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Value() {
    if (held_ && --u_.held->count == 0) drop();
  }
  void swap(Value& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(held_, other.held_);
    std::swap(sheet_, other.sheet_);
    std::swap(firstRow_, other.firstRow_);
    std::swap(u_, other.u_);
  }

  static Value ofNumber(double n) noexcept {
    Value v;
    v.kind_ = Kind::Number;
    v.u_.number = n;
    return v;
  }
  static Value ofText(std::string t);
  static Value ofBoolean(bool b) noexcept {
    Value v;
    v.kind_ = Kind::Boolean;
    v.u_.boolean = b;
    return v;
  }
  static Value ofError(ErrorValue e) noexcept {
    Value v;
    v.kind_ = Kind::Error;
    v.u_.error = e;
    return v;
  }
  static Value ofReference(const Area& a);
  // rows x columns elements, row by row.
  static Value ofArray(std::int32_t rows, std::int32_t columns, std::vector<Value> elements);
  static Value ofAreas(const std::vector<Area>& areas);

  Kind kind() const noexcept { return kind_; }
  // Each reads as a default (0, "", FALSE, #VALUE!, A1 of the first sheet, no elements) on a
  // value of another kind.
  double number() const noexcept { return kind_ == Kind::Number ? u_.number : 0; }
  const std::string& text() const noexcept;
  bool boolean() const noexcept { return kind_ == Kind::Boolean && u_.boolean; }
  ErrorValue error() const noexcept { return kind_ == Kind::Error ? u_.error : ErrorValue::Value; }
  Area area() const noexcept;
  std::int32_t rows() const noexcept;
  std::int32_t columns() const noexcept;
  // An array's elements; Areas' references, one per area.
  const std::vector<Value>& elements() const noexcept;

 private:
  struct Held {
    // As many as the values holding it, each of which takes memory of its own: it cannot wrap.
    std::size_t count = 1;
  };
  struct HeldText;
  struct HeldArea;
  struct HeldArray;
  // Frees what the last holder held.
  void drop() noexcept;
  static Value heldReference(const Area& a);
  static const std::string noText;

  Kind kind_ = Kind::Empty;
  bool held_ = false;  // u_.held is this value's share of what it holds aside
  // A reference in place: its sheet and first row here, the rest in u_.corners.
  std::int16_t sheet_ = 0;
  std::int32_t firstRow_ = 0;
  union Payload {
    double number;
    bool boolean;
    ErrorValue error;
    struct {
      std::int32_t lastRow;
      std::int16_t firstColumn;
      std::int16_t lastColumn;
    } corners;
    Held* held;
  } u_{0.0};
};
static_assert(sizeof(Value) == 16, "a value is a kind and 8 bytes of payload, on every target");

// Read on every step of an evaluation: kept inline.
struct Value::HeldText : Held {
  explicit HeldText(std::string t) : text(std::move(t)) {}
  std::string text;
};

struct Value::HeldArea : Held {
  explicit HeldArea(const Area& a) : area(a) {}
  Area area;
};

inline const std::string& Value::text() const noexcept {
  if (kind_ != Kind::Text || !held_) return noText;
  return static_cast<const HeldText*>(u_.held)->text;
}

inline Value Value::ofReference(const Area& a) {
  // Every area a sheet can name packs in place; one moved far off a sheet is held aside.
  constexpr std::int32_t low = INT16_MIN;
  constexpr std::int32_t high = INT16_MAX;
  if (a.sheet < low || a.sheet > high || a.firstColumn < low || a.firstColumn > high ||
      a.lastColumn < low || a.lastColumn > high)
    return heldReference(a);
  Value v;
  v.kind_ = Kind::Reference;
  v.sheet_ = static_cast<std::int16_t>(a.sheet);
  v.firstRow_ = a.firstRow;
  v.u_.corners = {a.lastRow, static_cast<std::int16_t>(a.firstColumn),
                  static_cast<std::int16_t>(a.lastColumn)};
  return v;
}

inline Area Value::area() const noexcept {
  if (kind_ != Kind::Reference) return Area{};
  if (held_) return static_cast<const HeldArea*>(u_.held)->area;
  return Area{firstRow_, u_.corners.lastRow, u_.corners.firstColumn, u_.corners.lastColumn, sheet_};
}

// One argument of a function call as the formula wrote it.
struct Argument {
  enum class Kind { Omitted, Literal, Reference };
  Kind kind = Kind::Omitted;
  Value value;  // Literal: the evaluated expression (a nested call's result, a constant)
  Area area;    // Reference: what the formula referred to
};

}  // namespace host
