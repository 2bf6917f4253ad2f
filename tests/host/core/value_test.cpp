// The host's value: 16 bytes that share what they hold aside, yet behave as plain values.
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "host/core/value.h"

namespace {

using host::Area;
using host::ErrorValue;
using host::Value;

TEST(ValueTest, ReferenceGivesBackItsAreaPackedOrHeldAside) {
  const Area areas[] = {
      {0, 0, 0, 0, 0},
      {65535, 65535, 255, 255, 3},
      {-7, 70000, -2, 300, 1},  // moved off the sheet
      {2, 3, 40000, 40001, 0},  // columns beyond a packed corner
      {1, 1, -40000, 5, 0},
      {INT_MIN, INT_MAX, 0, 0, 32767},
      {4, 5, 6, 7, 40000},  // a sheet index beyond a packed one
      {4, 5, 6, 7, -1},
  };
  for (const Area& a : areas) {
    const Value v = Value::ofReference(a);
    EXPECT_EQ(v.kind(), Value::Kind::Reference);
    EXPECT_TRUE(v.area() == a) << a.firstRow << " " << a.firstColumn << " " << a.sheet;
    const Value copy = v;
    EXPECT_TRUE(copy.area() == a);
  }
}

// Copies share text and arrays; none sees another's assignment, and the last one frees them
// (the sanitizer build checks that nothing leaks or is freed twice).
TEST(ValueTest, CopiesShareWhatIsHeldAndStayIndependent) {
  Value text = Value::ofText("a text too long to sit in a small string's own bytes");
  Value copy = text;
  text = Value::ofNumber(2);
  EXPECT_EQ(copy.text(), "a text too long to sit in a small string's own bytes");
  EXPECT_EQ(text.number(), 2);

  Value moved = std::move(copy);
  EXPECT_EQ(copy.kind(), Value::Kind::Empty);
  EXPECT_EQ(moved.text(), "a text too long to sit in a small string's own bytes");

  Value array = Value::ofArray(1, 2, {Value::ofText("left"), Value::ofError(ErrorValue::NA)});
  Value same = array;
  const Value& alias = same;
  same = alias;
  EXPECT_EQ(same.rows(), 1);
  EXPECT_EQ(same.columns(), 2);
  // An array replaced by its own element: the element outlives the array it came from.
  array = array.elements().front();
  EXPECT_EQ(array.text(), "left");
  EXPECT_EQ(same.elements().at(1).error(), ErrorValue::NA);

  std::vector<Value> many(1000, Value::ofText("shared by a thousand copies"));
  many.resize(1);
  EXPECT_EQ(many.front().text(), "shared by a thousand copies");
}

// What a reader of the wrong kind sees: the old members' defaults, which comparisons rely on.
TEST(ValueTest, AnotherKindReadsAsDefaults) {
  const Value values[] = {Value{}, Value::ofNumber(3), Value::ofText("x"),
                          Value::ofBoolean(true), Value::ofError(ErrorValue::Div0),
                          Value::ofReference({1, 2, 3, 4, 0}), Value::ofArray(0, 0, {})};
  for (const Value& v : values) {
    const auto k = v.kind();
    EXPECT_EQ(v.number(), k == Value::Kind::Number ? 3 : 0);
    EXPECT_EQ(v.text(), k == Value::Kind::Text ? "x" : "");
    EXPECT_EQ(v.boolean(), k == Value::Kind::Boolean);
    EXPECT_EQ(v.error(), k == Value::Kind::Error ? ErrorValue::Div0 : ErrorValue::Value);
    EXPECT_TRUE(v.area() == (k == Value::Kind::Reference ? Area{1, 2, 3, 4, 0} : Area{}));
    EXPECT_TRUE(v.elements().empty());
  }
  EXPECT_EQ(Value::ofText("").kind(), Value::Kind::Text);
}

}  // namespace
