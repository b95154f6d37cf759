#include "vorn/schema/hash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vorn/schema/test_types_test.hpp"

namespace schema = vorn::schema;
namespace vrewind = vorn::core::rewind;
using schema::Kind;
using schema::Value;

namespace game {
namespace {

vrewind::Digest valueDigest(const Value& v) {
  vrewind::Hasher h;
  schema::HashValue(h, v);
  return h.Sum();
}
// The digest of a byte stream written by hand, word by word.
template <class Fn>
vrewind::Digest streamDigest(Fn fn) {
  vrewind::Hasher h;
  fn(h);
  return h.Sum();
}

TEST(HashValue, ByteStreams) {
  // int32 5: the kind word 2, then 5.
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::Int32, .I = 5}), streamDigest([](vrewind::Hasher& h) {
              h.U64(2);
              h.U64(5);
            }));
  // The string ab: the kind word 9, the length 2, the bytes.
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::String, .S = "ab"}), streamDigest([](vrewind::Hasher& h) {
              h.U64(9);
              h.String("ab");
            }));
  // A list of true and false: 0D, 02, 01, 01, 01, 00.
  auto bools = std::make_shared<const std::vector<Value>>(
      std::vector<Value>{Value{.Kind = Kind::Bool, .I = 1}, Value{.Kind = Kind::Bool, .I = 0}});
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::List, .List = bools}), streamDigest([](vrewind::Hasher& h) {
              for (uint64_t w : {0x0D, 2, 1, 1, 1, 0}) h.U64(w);
            }));
  // Invalid and unknown kinds: the kind word alone.
  EXPECT_EQ(valueDigest(Value{}), streamDigest([](vrewind::Hasher& h) { h.U64(0); }));
  EXPECT_EQ(valueDigest(Value{.Kind = static_cast<Kind>(30), .I = 4}), streamDigest([](vrewind::Hasher& h) { h.U64(30); }));
  // A struct without an object: 0E then eight FF bytes.
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::Struct}), streamDigest([](vrewind::Hasher& h) {
              h.U64(0x0E);
              h.I64(-1);
            }));
  // Empty list and empty string: the kind word and a zero count.
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::List}), streamDigest([](vrewind::Hasher& h) {
              h.U64(13);
              h.Int(0);
            }));
  // A float32 value goes as a 64-bit float; vectors as 32-bit floats.
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::Float32, .F = 0.5}), streamDigest([](vrewind::Hasher& h) {
              h.U64(4);
              h.F64(0.5);
            }));
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::Rect, .R = {1, 2, 3, 4}}), streamDigest([](vrewind::Hasher& h) {
              h.U64(8);
              for (float f : {1.f, 2.f, 3.f, 4.f}) h.F32(f);
            }));
  // Asset references by their text; node references by their halves.
  EXPECT_EQ(valueDigest(schema::Asset({1, 0xab})), streamDigest([](vrewind::Hasher& h) {
              h.U64(11);
              h.String("000000000000000100000000000000ab");
            }));
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::NodeRef, .Node = {3, 4}}), streamDigest([](vrewind::Hasher& h) {
              h.U64(12);
              h.U64(3);
              h.U64(4);
            }));
  Value c{.Kind = Kind::Curve};
  c.Cv.Post = curve::Wrap::Loop;
  c.Cv.Keys = {curve::Key{0.5f, 1, 2, 3, curve::Interp::Step, curve::Tangent::Free}};
  EXPECT_EQ(valueDigest(c), streamDigest([](vrewind::Hasher& h) {
              for (uint64_t w : {18, 0, 0, 1, 1}) h.U64(w);
              for (float f : {0.5f, 1.f, 2.f, 3.f}) h.F32(f);
              h.U64(2);
              h.U64(2);
            }));
}

TEST(HashValue, FloatsByBitPattern) {
  EXPECT_NE(valueDigest(Value{.Kind = Kind::Float64, .F = 0.0}), valueDigest(Value{.Kind = Kind::Float64, .F = -0.0}));
  double nan1 = std::nan("1"), nan2 = std::nan("2");
  EXPECT_NE(valueDigest(Value{.Kind = Kind::Float64, .F = nan1}), valueDigest(Value{.Kind = Kind::Float64, .F = nan2}));
  // Two struct values of different types with equal fields hash equally.
  auto o1 = std::make_shared<const schema::Object>(schema::Object{1, {Value{.Kind = Kind::Int32, .I = 1}}});
  auto o2 = std::make_shared<const schema::Object>(schema::Object{2, {Value{.Kind = Kind::Int32, .I = 1}}});
  EXPECT_EQ(valueDigest(Value{.Kind = Kind::Struct, .Obj = o1}), valueDigest(Value{.Kind = Kind::Struct, .Obj = o2}));
}

struct Small {
  int32_t a;
  float rem;
  static void vorn_fields(schema::FieldList<Small>& f) {
    VORN_FIELD(a);
    VORN_FIELD(rem, "rem,transient");
  }
};
struct SmallRenamed {
  int32_t a;
  float rem;
  static void vorn_fields(schema::FieldList<SmallRenamed>& f) {
    VORN_FIELD(a, "b");
    VORN_FIELD(rem, "rem,transient");
  }
};

TEST(HashFields, EveryFieldByName) {
  auto r = schema::NewRegistry();
  auto d = schema::Register<Small>(*r);
  auto dr = schema::Register<SmallRenamed>(*r);
  ASSERT_TRUE(d && dr);
  auto fields = [](const schema::TypeDescriptor& t, const void* rec) {
    vrewind::Hasher h;
    schema::HashFields(h, t, rec);
    return h.Sum();
  };
  Small s{7, 0.5f};
  EXPECT_EQ(fields(**d, &s), streamDigest([](vrewind::Hasher& h) {
              h.String("a");
              h.U64(2);
              h.I64(7);
              h.String("rem");
              h.U64(4);
              h.F64(0.5);
            }));
  Small t = s;
  t.rem = 0.25f;  // transient fields count too
  EXPECT_NE(fields(**d, &s), fields(**d, &t));
  SmallRenamed sr{7, 0.5f};
  EXPECT_NE(fields(**d, &s), fields(**dr, &sr));

  // A whole record of every kind hashes the same twice and differs when a field does.
  auto er = everythingRegistry();
  const schema::TypeDescriptor& et = *er->ByNativeType<Everything>();
  Everything e{};
  e.name = "x";
  e.ints = {1, 2};
  e.inners = {Inner{1, 2, 3}};
  auto before = fields(et, &e);
  EXPECT_EQ(before, fields(et, &e));
  e.inners[0].c = 4;
  EXPECT_NE(before, fields(et, &e));
}

}  // namespace
}  // namespace game
