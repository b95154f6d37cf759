/*
 * Exercises the field accessors through registered descriptors: a test fills a plain record, reads
 * or writes it by field name through type-erased values, and compares both the record and the
 * exact error text. The fixture tests share one record type with many kinds of field, while the
 * enumeration and struct tests build small registries of their own. Much of the work is at the
 * edges, such as range limits, truncation, wrong kinds, short objects and what a failed write
 * leaves behind. Scalars, curves and lists stay as they were after a refusal, but a nested record
 * may be partly written.
 */
#include "vorn/schema/access.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/schema/registry.hpp"
#include "vorn/schema/test_types_test.hpp"

namespace schema = vorn::schema;
namespace errs = vorn::core::errs;
using schema::Kind;
using schema::Value;

namespace game {
namespace {

Value i64(int64_t i) { return Value{.Kind = Kind::Int64, .I = i}; }
Value f64(double f) { return Value{.Kind = Kind::Float64, .F = f}; }

class Accessors : public ::testing::Test {
 protected:
  std::shared_ptr<schema::Registry> r = everythingRegistry();
  // A reference into the registry, so r has to be declared before it and live as long as it.
  const schema::TypeDescriptor& t = *r->ByNativeType<Everything>();
  Everything rec{};

  // The lookup result is dereferenced at once, so the name must be one that the record type lists.
  const schema::FieldDescriptor& field(const char* name) { return *t.Field(name); }
  Value get(const char* name) {
    Value v;
    field(name).Get(&rec, v);
    return v;
  }
  errs::Status set(const char* name, const Value& v) { return field(name).Set(&rec, v); }
};

TEST_F(Accessors, ScalarsReadWhatTheRecordHolds) {
  rec.alive = true;
  rec.lives = -3;
  // Needs more than 32 bits: cut to its low half, 2^40 would read as 0.
  rec.score = int64_t(1) << 40;
  // 1.25 is exact in 32 bits, so it can be compared with a double without tolerance.
  rec.speed = 1.25f;
  rec.weight = 0.1;
  rec.pos = {1, 2};
  rec.tint = {0.5f, 0.25f, 1, 1};
  rec.box = {1, 2, 3, 4};
  rec.name = "hero";
  rec.mode = Mode::On;
  rec.lut.ID = {1, 2};
  rec.target.ID = {3, 4};
  rec.v3 = {1, 2, 3};
  rec.v4 = {1, 2, 3, 4};
  rec.rot = {0, 0, 0, 1};
  rec.plain = Plain32::A;

  EXPECT_EQ(get("alive").Kind, Kind::Bool);
  EXPECT_EQ(get("alive").I, 1);
  EXPECT_EQ(get("lives").I, -3);
  EXPECT_EQ(get("score").I, int64_t(1) << 40);
  EXPECT_EQ(get("speed").Kind, Kind::Float32);
  EXPECT_EQ(get("speed").F, 1.25);
  EXPECT_EQ(get("weight").F, 0.1);
  EXPECT_EQ(get("pos").V, (mathx::Vec2{1, 2}));
  EXPECT_EQ(get("tint").C, (mathx::Color{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(get("box").R, (mathx::Rect{1, 2, 3, 4}));
  EXPECT_EQ(get("name").S, "hero");
  EXPECT_EQ(get("mode").Kind, Kind::Enum);
  EXPECT_EQ(get("mode").I, 1);
  EXPECT_EQ(get("lut").Asset, (ids::AssetID{1, 2}));
  EXPECT_EQ(get("target").Node, (ids::NodeID{3, 4}));
  EXPECT_EQ(get("v3").V3, (mathx::Vec3{1, 2, 3}));
  EXPECT_EQ(get("v4").V4, (mathx::Vec4{1, 2, 3, 4}));
  EXPECT_EQ(get("rot").Q.W, 1);
  // The getter copies the kind from the descriptor, and for this field that is int32, not enum.
  EXPECT_EQ(get("plain").Kind, Kind::Int32);

  // A scratch value read into again holds only the new kind's part.
  Value v;
  // The string read comes first so that leftovers would show: without the reset, "hero" would
  // still sit in the value after the float read.
  field("name").Get(&rec, v);
  field("speed").Get(&rec, v);
  EXPECT_EQ(v.Kind, Kind::Float32);
  EXPECT_TRUE(v.S.empty());
  EXPECT_EQ(v.I, 0);
}

TEST_F(Accessors, NumericConversions) {
  // Floats are cut toward zero before they are stored, so 3.7 gives 3 and -3.7 gives -3. The
  // lowest int32 is accepted because the lower bound is inclusive. 2^24 + 1 has no 32-bit float
  // and rounds to 2^24.
  const struct {
    const char* field;
    Value in;
    int64_t wantI;  // for integer fields
    double wantF;   // for float fields
  } cases[] = {
      {"lives", f64(3.7), 3, 0},
      {"lives", f64(-3.7), -3, 0},
      {"lives", Value{.Kind = Kind::Bool, .I = 1}, 1, 0},
      {"lives", Value{.Kind = Kind::String, .S = "12"}, 0, 0},  // takes I, which is 0
      {"lives", i64(-2147483648), -2147483648, 0},
      {"score", f64(-1e18), -1000000000000000000, 0},
      {"speed", i64((1 << 24) + 1), 0, double(1 << 24)},  // the nearest 32-bit float
      {"speed", Value{.Kind = Kind::Int32, .I = -2}, 0, -2},
      {"weight", Value{.Kind = Kind::Float32, .F = 0.5}, 0, 0.5},
      {"mode", i64(1), 1, 0},
  };
  // The record is carried from case to case. The string case expects 0 right after the bool case
  // stored 1, which proves that it really writes.
  for (const auto& c : cases) {
    auto st = set(c.field, c.in);
    ASSERT_TRUE(st) << c.field << ": " << st.error().Text();
    Value v = get(c.field);
    // The kind read back picks the column to compare; the other column is just a filler 0.
    if (v.Kind == Kind::Float32 || v.Kind == Kind::Float64) {
      EXPECT_EQ(v.F, c.wantF) << c.field;
    } else {
      EXPECT_EQ(v.I, c.wantI) << c.field;
    }
  }
}

TEST_F(Accessors, IntegersThatDoNotFitAreRefused) {
  rec.lives = 7;
  rec.mode = Mode::On;
  // Each input lies outside the storage type. 2^32 + 5 would become 5 if cut to 32 bits, NaN fails
  // both bound comparisons, and 1e19 is above 2^63. For mode the limit is its unsigned 8-bit
  // storage, not its list of members.
  const struct {
    const char* field;
    Value in;
    const char* text;
  } cases[] = {
      {"lives", i64((int64_t(1) << 32) + 5),
       "schema.bad_value: value does not fit the field field=lives value=4294967301 want=int32"},
      {"lives", f64(3e9), "schema.bad_value: value does not fit the field field=lives value=3e+09 want=int32"},
      {"lives", f64(NAN), "schema.bad_value: value does not fit the field field=lives value=NaN want=int32"},
      {"score", f64(1e19), "schema.bad_value: value does not fit the field field=score value=1e+19 want=int64"},
      {"mode", i64(300), "schema.bad_value: value does not fit the field field=mode value=300 want=enum"},
      {"mode", i64(-1), "schema.bad_value: value does not fit the field field=mode value=-1 want=enum"},
  };
  for (const auto& c : cases) {
    auto st = set(c.field, c.in);
    ASSERT_FALSE(st) << c.field;
    EXPECT_EQ(st.error().Text(), c.text);
  }
  // The fit check runs before the store, so a refused write leaves the earlier value.
  EXPECT_EQ(rec.lives, 7);
  EXPECT_EQ(rec.mode, Mode::On);
}

TEST_F(Accessors, SameKindFieldsRefuseOtherKinds) {
  rec.pos = {1, 1};
  // These fields take only their own kind. A bool field refuses the integer 1, although an integer
  // field accepts a bool, and a struct value without an object is refused even though its kind
  // matches.
  const struct {
    const char* field;
    Value in;
    const char* got;
    const char* want;
  } cases[] = {
      {"alive", i64(1), "int64", "bool"},
      {"pos", Value{.Kind = Kind::Vec3}, "vec3", "vec2"},
      {"tint", Value{.Kind = Kind::Vec4}, "vec4", "color"},
      {"name", i64(1), "int64", "string"},
      {"lut", Value{.Kind = Kind::NodeRef}, "nodeRef", "assetRef"},
      {"target", schema::Asset({}), "assetRef", "nodeRef"},
      {"ints", i64(1), "int64", "list"},
      {"inner", Value{.Kind = Kind::Struct}, "struct", "struct"},  // no object
      {"falloff", Value{}, "invalid", "curve"},
      {"rot", Value{.Kind = Kind::Vec4}, "vec4", "quat"},
  };
  for (const auto& c : cases) {
    auto st = set(c.field, c.in);
    ASSERT_FALSE(st) << c.field;
    EXPECT_EQ(st.error().Text(), std::string("schema.bad_value: value kind does not match the field field=") +
                                     c.field + " got=" + c.got + " want=" + c.want);
  }
  EXPECT_EQ(rec.pos, (mathx::Vec2{1, 1}));
}

TEST_F(Accessors, References) {
  ASSERT_TRUE(set("lut", schema::Asset({7, 8})));
  EXPECT_EQ(rec.lut.ID, (ids::AssetID{7, 8}));
  // Identifier, cached handle and the flag that marks the handle as resolved.
  rec.target = {{1, 1}, 99, true};
  ASSERT_TRUE(set("target", Value{.Kind = Kind::NodeRef, .Node = {1, 1}}));
  EXPECT_TRUE(rec.target.ok);  // the same identifier keeps the cached handle
  ASSERT_TRUE(set("target", Value{.Kind = Kind::NodeRef, .Node = {2, 2}}));
  EXPECT_EQ(rec.target.ID, (ids::NodeID{2, 2}));
  // The setter goes through the reference type's own method instead of storing bytes. That lets a
  // new identifier clear the cache, which would otherwise still describe {1, 1}.
  EXPECT_FALSE(rec.target.ok);
  EXPECT_EQ(rec.target.handle, 0u);
}

// Storage types of different width and sign. Unsigned 64 bits is absent because such numbers do
// not fit the signed integer of a value, so no integer accessors are made for it.
enum class U8 : uint8_t {};
enum class S8 : int8_t {};
enum class U16 : uint16_t {};
enum class S64 : int64_t {};
struct Widths {
  U8 u8;
  S8 s8;
  U16 u16;
  S64 s64;
  static void vorn_fields(schema::FieldList<Widths>& f) {
    VORN_FIELD(u8);
    VORN_FIELD(s8);
    VORN_FIELD(u16);
    VORN_FIELD(s64);
  }
};

TEST(EnumAccessors, WidthsAndSigns) {
  auto r = schema::NewRegistry();
  // Each enumeration names only the number 0, so the other numbers used below belong to no member.
  ASSERT_TRUE(schema::RegisterEnum<U8>(*r, "game.U8", {{"A", 0}}));
  ASSERT_TRUE(schema::RegisterEnum<S8>(*r, "game.S8", {{"A", 0}}));
  ASSERT_TRUE(schema::RegisterEnum<U16>(*r, "game.U16", {{"A", 0}}));
  ASSERT_TRUE(schema::RegisterEnum<S64>(*r, "game.S64", {{"A", 0}}));
  auto d = schema::Register<Widths>(*r);
  ASSERT_TRUE(d) << d.error().Text();
  const schema::TypeDescriptor& t = **d;
  EXPECT_TRUE(t.Field("u8")->Unsigned);
  EXPECT_FALSE(t.Field("s8")->Unsigned);
  EXPECT_TRUE(t.Field("u16")->Unsigned);
  EXPECT_FALSE(t.Field("s64")->Unsigned);

  Widths w{};
  // The same byte goes into both fields. Read as unsigned it is 200, read as signed it is 200 -
  // 256 = -56, so the getter must widen by the storage type's sign.
  std::memset(&w.u8, 200, 1);
  std::memset(&w.s8, 200, 1);
  Value v;
  t.Field("u8")->Get(&w, v);
  EXPECT_EQ(v.I, 200);
  t.Field("s8")->Get(&w, v);
  EXPECT_EQ(v.I, -56);

  // Numbers that name no member are stored unchanged; limits are the validators' job.
  ASSERT_TRUE(t.Field("u8")->Set(&w, i64(255)));
  EXPECT_EQ(static_cast<int>(w.u8), 255);
  ASSERT_TRUE(t.Field("s8")->Set(&w, i64(-128)));
  EXPECT_EQ(static_cast<int>(w.s8), -128);
  // Truncation comes before the range check: 65535.9 becomes 65535, which is below the excluded
  // limit of 65536.
  ASSERT_TRUE(t.Field("u16")->Set(&w, f64(65535.9)));
  EXPECT_EQ(static_cast<int>(w.u16), 65535);
  ASSERT_TRUE(t.Field("s64")->Set(&w, i64(INT64_MIN)));
  EXPECT_EQ(static_cast<int64_t>(w.s64), INT64_MIN);
  // One step past the limit in each case: 256 above 255, 128 above 127, and -1 below 0.
  EXPECT_FALSE(t.Field("u8")->Set(&w, i64(256)));
  EXPECT_FALSE(t.Field("s8")->Set(&w, i64(128)));
  EXPECT_FALSE(t.Field("u16")->Set(&w, i64(-1)));
}

struct Three {
  int32_t a;
  int32_t b;
  int32_t c;
  static void vorn_fields(schema::FieldList<Three>& f) {
    VORN_FIELD(a);
    VORN_FIELD(b);
    VORN_FIELD(c);
  }
};
struct Holder {
  Three three;
  std::vector<Three> many;
  static void vorn_fields(schema::FieldList<Holder>& f) {
    VORN_FIELD(three);
    VORN_FIELD(many);
  }
};

// Builds a struct value whose fields are matched by position. The write path never reads the type
// identifier, so callers pass arbitrary numbers for it.
Value object(schema::TypeID type, std::vector<Value> fields) {
  return Value{.Kind = Kind::Struct, .Obj = std::make_shared<const schema::Object>(schema::Object{type, std::move(fields)})};
}
Value list(std::vector<Value> items) {
  return Value{.Kind = Kind::List, .List = std::make_shared<const std::vector<Value>>(std::move(items))};
}

TEST(StructAccessors, ReadAndWriteByPosition) {
  auto r = schema::NewRegistry();
  // The nested type goes in first, because registering the holder resolves it.
  ASSERT_TRUE(schema::RegisterStruct<Three>(*r));
  auto d = schema::Register<Holder>(*r);
  ASSERT_TRUE(d);
  const schema::FieldDescriptor& three = *(*d)->Field("three");
  const schema::FieldDescriptor& many = *(*d)->Field("many");
  Holder h{{1, 2, 3}, {}};

  Value v;
  three.Get(&h, v);
  ASSERT_EQ(v.Kind, Kind::Struct);
  ASSERT_TRUE(v.Obj);
  EXPECT_EQ(v.Obj->Type, schema::HashName("game.Three"));
  ASSERT_EQ(v.Obj->Fields.size(), 3u);
  EXPECT_EQ(v.Obj->Fields[2].I, 3);

  // Two fields on a three-field record: the third stays; the object's type is not checked.
  ASSERT_TRUE(three.Set(&h, object(12345, {i64(10), i64(20)})));
  EXPECT_EQ(h.three.a, 10);
  EXPECT_EQ(h.three.b, 20);
  EXPECT_EQ(h.three.c, 3);
  // A failing nested field stops the write; the fields before it stay written.
  auto st = three.Set(&h, object(0, {i64(11), i64(int64_t(1) << 40), i64(33)}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Msg(), "value does not fit the field");
  EXPECT_EQ(h.three.a, 11);
  EXPECT_EQ(h.three.b, 20);
  // 33 is never tried, since the loop returns at the second field.
  EXPECT_EQ(h.three.c, 3);

  // Lists of records.
  h.many = {{1, 1, 1}};
  ASSERT_TRUE(many.Set(&h, list({object(0, {i64(5)}), object(0, {i64(6), i64(7)})})));
  ASSERT_EQ(h.many.size(), 2u);
  EXPECT_EQ(h.many[0].a, 5);
  // The list is built anew from zeroed records, so an omitted field is 0 and not the 1 of the old
  // element.
  EXPECT_EQ(h.many[0].b, 0);
  EXPECT_EQ(h.many[1].b, 7);
  EXPECT_EQ(h.many.capacity(), 2u);
  // The first element converts to 9, but only in the temporary list, which is dropped when the
  // second one turns out to have no object.
  st = many.Set(&h, list({object(0, {i64(9)}), Value{.Kind = Kind::Struct}}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "schema.bad_value: cannot assign struct element");
  EXPECT_EQ(h.many[0].a, 5);  // the field keeps its old list
  many.Get(&h, v);
  ASSERT_EQ(v.Items().size(), 2u);
  EXPECT_EQ(v.Items()[1].Obj->Fields[1].I, 7);

  // A nested type the registry does not know reads without an object and is not written
  // (registration resolves the nested type of every native field; a descriptor made by
  // hand may carry only the identity).
  schema::FieldDescriptor orphan = three;
  auto empty = schema::NewRegistry();
  // With the direct pointer cleared, the lookup falls back to the identifier in this empty
  // registry and finds nothing. The descriptor holds a raw pointer, so the registry must stay
  // alive while orphan is used.
  orphan.reg = empty.get();
  orphan.nested = nullptr;
  orphan.Get(&h, v);
  EXPECT_EQ(v.Kind, Kind::Struct);
  EXPECT_FALSE(v.Obj);
  // An object without fields is still an object, so the write passes the kind check and fails at
  // the type lookup.
  EXPECT_EQ(orphan.Set(&h, object(0, {})).error().Text(),
            "schema.unknown_type: nested struct type is not registered field=three");
}

TEST_F(Accessors, Lists) {
  rec.ints = {1, 2, 3};
  Value a = get("ints"), b = get("ints");
  ASSERT_EQ(a.Items().size(), 3u);
  EXPECT_NE(a.List, b.List);  // two reads share nothing
  EXPECT_EQ(a.Items()[2].Kind, Kind::Int32);
  rec.ints.clear();
  // An empty field reads as a list value with no storage behind it, and Items() still has to give
  // an empty span.
  EXPECT_TRUE(get("ints").Items().empty());

  ASSERT_TRUE(set("ints", list({f64(1.9), f64(-2.5), i64(4)})));
  EXPECT_EQ(rec.ints, (std::vector<int32_t>{1, -2, 4}));
  // 2^33 is too wide for int32. The error carries the element's index, and the 1 already converted
  // before it is not kept.
  auto st = set("ints", list({i64(1), i64(int64_t(1) << 33)}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "schema.bad_value: value does not fit the field field=ints index=1 value=8589934592 want=int32");
  EXPECT_EQ(rec.ints, (std::vector<int32_t>{1, -2, 4}));

  ASSERT_TRUE(set("modes", list({i64(1), i64(0)})));
  EXPECT_EQ(rec.modes, (std::vector<Mode>{Mode::On, Mode::Off}));
  EXPECT_EQ(get("modes").Items()[0].Kind, Kind::Enum);

  // List elements are not checked for kind, unlike a single bool field: any nonzero integer counts
  // as true, so 5 is stored as true and reads back as 1.
  ASSERT_TRUE(set("flags", list({Value{.Kind = Kind::Bool, .I = 1}, i64(0), i64(5)})));
  EXPECT_EQ(rec.flags, (std::vector<bool>{true, false, true}));
  Value fl = get("flags");
  ASSERT_EQ(fl.Items().size(), 3u);
  EXPECT_EQ(fl.Items()[2].I, 1);
}

TEST_F(Accessors, Curves) {
  using curve::Key;
  Value in{.Kind = Kind::Curve};
  // The keys are given out of order, at times 1 and 0, so that the sorting done on write can be
  // seen.
  in.Cv.Keys = {Key{1, 10, 0, 0, {}, {}}, Key{0, 5, 0, 0, {}, {}}};
  ASSERT_TRUE(set("falloff", in));
  ASSERT_EQ(rec.falloff.Keys.size(), 2u);
  EXPECT_EQ(rec.falloff.Keys[0].T, 0);  // stored in time order
  EXPECT_EQ(in.Cv.Keys[0].T, 1);       // the value passed in keeps its order
  Value out = get("falloff");
  out.Cv.Keys[0].V = 99;
  EXPECT_EQ(rec.falloff.Keys[0].V, 5);  // the read has its own keys
}

}  // namespace
}  // namespace game
