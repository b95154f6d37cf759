/*
 * Checks the order of entries in a bag, what a clone shares, and the accessors that bagAccessors
 * installs, used through the descriptor's own Get and Set. names reduces a bag to its list of
 * names, so one comparison covers order, count and spelling. scriptField builds a descriptor
 * without a default, which a test may add before it calls bagAccessors.
 */
#include "vorn/schema/bag.hpp"

#include <gtest/gtest.h>

namespace schema = vorn::schema;
using schema::Kind;
using schema::Value;

namespace {

std::vector<std::string> names(const schema::PropertyBag& b) {
  std::vector<std::string> out;
  for (const auto& p : b.Props) out.push_back(p.Name);
  return out;
}

TEST(PropertyBag, Operations) {
  schema::PropertyBag b;
  b.Set("a", Value{.Kind = Kind::Int64, .I = 1});
  b.Set("b", Value{.Kind = Kind::Int64, .I = 2});
  b.Set("a", Value{.Kind = Kind::Int64, .I = 3});
  b.Set("A", Value{.Kind = Kind::Int64, .I = 4});  // another property
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", "b", "A"}));
  ASSERT_NE(b.Get("a"), nullptr);
  EXPECT_EQ(b.Get("a")->I, 3);
  EXPECT_EQ(b.Get("missing"), nullptr);

  // An empty Value still makes an entry: c lands after A, and removing a closes the gap without
  // reordering the rest.
  b.Set("c", Value{});
  EXPECT_TRUE(b.Delete("a"));
  EXPECT_EQ(names(b), (std::vector<std::string>{"b", "A", "c"}));
  EXPECT_FALSE(b.Delete("a"));
  EXPECT_EQ(names(b), (std::vector<std::string>{"b", "A", "c"}));
}

TEST(PropertyBag, GetSharesCloneDoesNot) {
  auto items = std::make_shared<const std::vector<Value>>(std::vector<Value>{Value{.Kind = Kind::Int64, .I = 1}});
  schema::PropertyBag b;
  b.Set("xs", Value{.Kind = Kind::List, .List = items});
  EXPECT_EQ(b.Get("xs")->List, items);
  schema::PropertyBag c = b.Clone();
  ASSERT_NE(c.Get("xs"), nullptr);
  EXPECT_NE(c.Get("xs")->List, items);
  EXPECT_EQ(c.Get("xs")->Items()[0].I, 1);
}

schema::FieldDescriptor scriptField(const char* name, Kind k) {
  schema::FieldDescriptor f;
  f.Name = name;
  f.Kind = k;
  return f;
}

TEST(BagAccessors, FallbacksAndExactKinds) {
  schema::FieldDescriptor speed = scriptField("speed", Kind::Float64);
  // Set before bagAccessors, which copies it into the fallback; the empty bag then reads as 2.5.
  speed.Default = Value{.Kind = Kind::Float64, .F = 2.5};
  speed.HasDefault = true;
  schema::bagAccessors(speed);
  schema::FieldDescriptor rot = scriptField("rot", Kind::Quat);
  schema::bagAccessors(rot);
  schema::FieldDescriptor hits = scriptField("hits", Kind::Int64);
  schema::bagAccessors(hits);

  schema::PropertyBag b;
  Value v;
  speed.Get(&b, v);
  EXPECT_EQ(v.F, 2.5);
  rot.Get(&b, v);
  EXPECT_EQ(v.Kind, Kind::Quat);
  EXPECT_EQ(v.Q, (vorn::core::mathx::Quat{0, 0, 0, 1}));
  hits.Get(&b, v);
  EXPECT_EQ(v.Kind, Kind::Int64);
  EXPECT_EQ(v.I, 0);

  // No numeric conversion: exactly the field's kind.
  auto st = speed.Set(&b, Value{.Kind = Kind::Int64, .I = 1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "schema.bad_value: value kind does not match the field field=speed got=int64 want=float64");
  // The kind check comes before the write, so a refused value leaves no entry behind.
  EXPECT_TRUE(b.Props.empty());
  ASSERT_TRUE(speed.Set(&b, Value{.Kind = Kind::Float64, .F = 1.0}));
  speed.Get(&b, v);
  EXPECT_EQ(v.F, 1.0);

  // A stored entry of another kind reads as the fallback and stays in the bag.
  b.Set("hits", Value{.Kind = Kind::String, .S = "many"});
  hits.Get(&b, v);
  EXPECT_EQ(v.Kind, Kind::Int64);
  EXPECT_EQ(v.I, 0);
  EXPECT_EQ(b.Get("hits")->S, "many");
  ASSERT_TRUE(hits.Set(&b, Value{.Kind = Kind::Int64, .I = 3}));
  // The accepted write replaced the mistyped string in place: hits is listed once and still
  // follows speed.
  EXPECT_EQ(names(b), (std::vector<std::string>{"speed", "hits"}));
}

}  // namespace
