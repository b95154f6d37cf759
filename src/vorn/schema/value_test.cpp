/*
 * Pins down how a Value reads, tests for emptiness, copies and compares. Values are built directly
 * with designated initialisers, so a payload member can be set without regard to the kind, and
 * several checks rely on that. The larger tests are tables whose rows carry a label, printed on
 * failure, so a new rule needs only a new row. The tests share no state and run in any order.
 */
#include "vorn/schema/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
namespace curve = vorn::core::curve;
using schema::Kind;
using schema::Value;

namespace {

// A cast can produce a Kind that has no name; 19 and 255 must both give the one text "unknown",
// without their number.
TEST(Value, KindNames) {
  EXPECT_EQ(schema::String(Kind::Invalid), "invalid");
  EXPECT_EQ(schema::String(Kind::AssetRef), "assetRef");
  EXPECT_EQ(schema::String(Kind::NodeRef), "nodeRef");
  EXPECT_EQ(schema::String(Kind::Curve), "curve");
  EXPECT_EQ(schema::String(static_cast<Kind>(19)), "unknown");
  EXPECT_EQ(schema::String(static_cast<Kind>(255)), "unknown");
}

TEST(Value, Readers) {
  // Conversion cuts toward zero, so 2.9 gives 2 and -2.9 gives -2, where rounding down would give
  // -3.
  EXPECT_EQ((Value{.Kind = Kind::Float64, .F = 2.9}).AsInt(), 2);
  EXPECT_EQ((Value{.Kind = Kind::Float64, .F = -2.9}).AsInt(), -2);
  // A plain C++ cast of NaN or of 1e300 to int64_t is undefined, so these inputs need defined
  // answers: 0 for NaN and the largest int64_t for a value too big.
  EXPECT_EQ((Value{.Kind = Kind::Float64, .F = NAN}).AsInt(), 0);
  EXPECT_EQ((Value{.Kind = Kind::Float64, .F = 1e300}).AsInt(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ((Value{.Kind = Kind::Int64, .I = 3}).AsFloat(), 3.0);
  EXPECT_EQ((Value{.Kind = Kind::Float32, .F = 1.5}).AsFloat(), 1.5);
  // The integer part decides AsBool whatever the kind; a float value has none.
  EXPECT_FALSE((Value{.Kind = Kind::Float32, .F = 1.5}).AsBool());
  // Any nonzero integer counts as true, negative ones included.
  EXPECT_TRUE((Value{.Kind = Kind::Int32, .I = -1}).AsBool());
}

TEST(Value, Empty) {
  curve::Curve noKeys{};
  // Emptiness is judged by the payload of the value's own kind. -0.0 is empty because it compares
  // equal to 0, while NaN is not. The identity quaternion and opaque black differ from zero only
  // in their fourth component, which is enough. A list is empty both without a vector and with a
  // vector of no elements, but a struct is empty only without an object: zero fields still count
  // as content. A curve without keys and an unknown kind are never empty.
  const struct {
    const char* what;
    Value v;
    bool empty;
  } cases[] = {
      {"zero value", Value{}, true},
      {"int 0", Value{.Kind = Kind::Int32}, true},
      {"enum 2", Value{.Kind = Kind::Enum, .I = 2}, false},
      {"-0.0", Value{.Kind = Kind::Float32, .F = -0.0}, true},
      {"NaN", Value{.Kind = Kind::Float64, .F = NAN}, false},
      {"zero quat", Value{.Kind = Kind::Quat}, true},
      {"identity quat", Value{.Kind = Kind::Quat, .Q = {0, 0, 0, 1}}, false},
      {"opaque black", Value{.Kind = Kind::Color, .C = {0, 0, 0, 1}}, false},
      {"zero rect", Value{.Kind = Kind::Rect}, true},
      {"empty string", Value{.Kind = Kind::String}, true},
      {"string", Value{.Kind = Kind::String, .S = "a"}, false},
      {"zero asset", schema::Asset(ids::AssetID{}), true},
      {"asset", schema::Asset(ids::AssetID{0, 1}), false},
      {"node", Value{.Kind = Kind::NodeRef, .Node = {1, 0}}, false},
      {"absent list", Value{.Kind = Kind::List}, true},
      {"empty list", Value{.Kind = Kind::List, .List = std::make_shared<const std::vector<Value>>()}, true},
      {"struct without object", Value{.Kind = Kind::Struct}, true},
      {"struct with zero fields",
       Value{.Kind = Kind::Struct, .Obj = std::make_shared<const schema::Object>(schema::Object{1, {Value{}}})},
       false},
      {"curve without keys", Value{.Kind = Kind::Curve, .Cv = noKeys}, false},
      {"unknown kind", Value{.Kind = static_cast<Kind>(40)}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.Empty(), c.empty) << c.what;
  Value a = schema::Asset(ids::AssetID{5, 6});
  EXPECT_EQ(a.Kind, Kind::AssetRef);
  EXPECT_EQ(a.Asset, (ids::AssetID{5, 6}));
  EXPECT_EQ(a.I, 0);
}

TEST(Value, CloneSharesNothingAtAnyDepth) {
  // A list of records whose fields are lists, and a curve with keys.
  auto inner = std::make_shared<std::vector<Value>>(std::vector<Value>{Value{.Kind = Kind::Int32, .I = 7}});
  // The test keeps its own pointers to the inner list and the record, so that it can compare
  // addresses with those in the copy at each level.
  auto obj = std::make_shared<schema::Object>(schema::Object{42, {Value{.Kind = Kind::List, .List = inner}}});
  auto outer = std::make_shared<std::vector<Value>>(std::vector<Value>{Value{.Kind = Kind::Struct, .Obj = obj}});
  Value src{.Kind = Kind::List, .List = outer};
  // The keys sit on a value whose kind is List, so Clone has to copy the curve whatever the kind
  // says.
  src.Cv.Keys.push_back(curve::Key{0, 1, 0, 0, {}, {}});

  Value copy = src.Clone();
  // Compares the pointers, not the contents: equal contents at a shared address would still fail.
  ASSERT_NE(copy.List, src.List);
  const Value& rec = (*copy.List)[0];
  ASSERT_NE(rec.Obj, obj);
  EXPECT_EQ(rec.Obj->Type, 42u);
  ASSERT_NE(rec.Obj->Fields[0].List, inner);
  EXPECT_EQ((*rec.Obj->Fields[0].List)[0].I, 7);

  // Lists are never changed in place; the curve's keys are, and the source keeps its own.
  copy.Cv.Keys[0].V = 5;
  EXPECT_EQ(src.Cv.Keys[0].V, 1);
}

// The two modes agree wherever a value has one reading and part where it has two; the
// table holds one row per rule, each with the answer of both modes.
TEST(Value, EqualModes) {
  // F is a double even for Float32, so a value can carry digits that its kind cannot store; the
  // precision rows depend on this.
  auto f32 = [](double x) { return Value{.Kind = Kind::Float32, .F = x}; };
  auto col = [](float r, float a) { return Value{.Kind = Kind::Color, .C = {r, 0, 0, a}}; };
  auto list = [](std::vector<Value> v) {
    return Value{.Kind = Kind::List, .List = std::make_shared<const std::vector<Value>>(std::move(v))};
  };
  const double near1 = 1.0 + 1e-12;  // rounds to 1.0f
  struct row {
    const char* what;
    Value a, b;
    bool exact, stored;
  };
  // Exact refuses an invalid or unknown kind even against itself, while Stored accepts both. For
  // colours, 0.5 and 0.5001 times 255 are 127.5 and 127.53, the same 8-bit step, but 0.6 gives
  // 153; a channel of 2 is clamped to 1. Opposite quaternions describe the same rotation and still
  // differ in both modes.
  const row rows[] = {
      {"kinds differ", Value{.Kind = Kind::Int32, .I = 1}, Value{.Kind = Kind::Int64, .I = 1}, false, false},
      {"NaN", Value{.Kind = Kind::Float64, .F = NAN}, Value{.Kind = Kind::Float64, .F = NAN}, false, false},
      {"signed zero", Value{.Kind = Kind::Float64, .F = 0.0}, Value{.Kind = Kind::Float64, .F = -0.0}, true, true},
      {"float32 below its precision", f32(1.0), f32(near1), false, true},
      {"float64 below float32's precision", Value{.Kind = Kind::Float64, .F = 1.0},
       Value{.Kind = Kind::Float64, .F = near1}, false, false},
      {"colour within one 8-bit step", col(0.5f, 1), col(0.5001f, 1), false, true},
      {"colour a step apart", col(0.5f, 1), col(0.6f, 1), false, false},
      {"colour beyond the clamp", col(1, 1), col(2, 1), false, true},
      {"invalid", Value{}, Value{}, false, true},
      {"unknown kind", Value{.Kind = Kind(40)}, Value{.Kind = Kind(40)}, false, true},
      {"lists in the element's mode", list({f32(1.0)}), list({f32(near1)}), false, true},
      {"lists of other lengths", list({f32(1.0)}), list({}), false, false},
      {"absent records", Value{.Kind = Kind::Struct}, Value{.Kind = Kind::Struct}, true, true},
      {"quaternion sign", Value{.Kind = Kind::Quat, .Q = {0, 0, 0, 1}}, Value{.Kind = Kind::Quat, .Q = {0, 0, 0, -1}},
       false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(schema::Equal(r.a, r.b, schema::EqualMode::Exact), r.exact) << r.what;
    EXPECT_EQ(schema::Equal(r.a, r.b, schema::EqualMode::Stored), r.stored) << r.what;
    // Stored compares after a reduction of both sides, so the answer must not depend on which
    // operand comes first.
    EXPECT_EQ(schema::Equal(r.b, r.a, schema::EqualMode::Stored), r.stored) << r.what << " (swapped)";
  }
}

}  // namespace
