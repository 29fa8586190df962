/*
 * Checks how a Value keeps its kind, converts to numbers and text, shares its containers and
 * writes JSON. Nil is exercised throughout: it reads as false, ignores an append and has a count
 * of 0, so callers can use a missing value without testing for it first.
 */
#include "Platform/base/Value.h"

#include <gtest/gtest.h>

TEST(Value, NumberKindsStayApartAndPrintAsThePlatform) {
  struct Case {
    Value v;
    const char *text;
    Value::Type type;
  } cases[] = {
      {Value(true), "1", Value::Type::Bool},     {Value(300), "300", Value::Type::Integer},
      {Value(0.8), "0.8", Value::Type::Real},    {Value(0.8f), "0.800000011920929", Value::Type::Real},
      {Value(30.0), "30", Value::Type::Real},    {Value(), "(null)", Value::Type::Nil},
      {Value("x"), "x", Value::Type::String},
  };
  // 0.8f shows its rounding because the text carries more digits than a float holds. 30.0 prints
  // like an integer but its type stays Real, so the text alone doesn't tell the kind.
  for (auto &c : cases) {
    EXPECT_EQ(c.v.description(), c.text);
    EXPECT_EQ(c.v.type(), c.type);
  }
  EXPECT_EQ(Value(1), Value(true)); // numbers compare by value across kinds
  EXPECT_EQ(Value(2), Value(2.0));
  EXPECT_NE(Value("2"), Value(2));
}

TEST(Value, StringNumbersReadTheirLeadingNumber) {
  EXPECT_EQ(Value("  42abc").intValue(), 42);
  EXPECT_DOUBLE_EQ(Value("0.5 s").doubleValue(), 0.5);
  EXPECT_EQ(Value("abc").intValue(), 0);
  EXPECT_TRUE(Value("YES").boolValue());
  EXPECT_TRUE(Value("12").boolValue());
  EXPECT_FALSE(Value("0").boolValue());
  EXPECT_FALSE(Value("NO").boolValue());
  EXPECT_FALSE(Value().boolValue());
}

TEST(Value, ContainersAreSharedUntilCopied) {
  Value d = Value::dictionary({{"alarmName", "Wake"}});
  Value alias = d;
  alias.set("alarmSnooze", 600);
  EXPECT_EQ(d["alarmSnooze"].intValue(), 600);
  Value deep = d.copy();
  deep.set("alarmName", "Other");
  EXPECT_EQ(d["alarmName"].stringValue(), "Wake");
  d.set("alarmName", Value()); // nil removes
  EXPECT_FALSE(d.has("alarmName"));
  // Nil counts as an element in an array, unlike in a dictionary, where setting it removes the
  // key.
  Value a = Value::array({1, "two", Value()});
  EXPECT_EQ(a.count(), 3u);
  EXPECT_TRUE(a.at(7).isNil());
  EXPECT_EQ(a.indexOf("two"), 1);
  Value nil;
  nil.append(1); // a message to nothing does nothing
  EXPECT_EQ(nil.count(), 0u);
}

TEST(Value, JSONAndDescription) {
  Value d = Value::dictionary({{"a", Value::array({1, 0.5, true, "q\""})}, {"t", Value::date(0)}});
  // JSON keeps true apart from 1, although a Bool's description is "1".
  EXPECT_EQ(d.toJSON(), R"({"a":[1,0.5,true,"q\""],"t":"2001-01-01T00:00:00Z"})");
  EXPECT_EQ(Value::date(0).description(), "2001-01-01 00:00:00 +0000");
}
