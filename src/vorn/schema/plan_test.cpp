/*
 * Checks that reading a record through its plan gives the same values as the field accessors, and
 * that Plan::Clone copies as each type was registered to copy. The tests start from a fresh,
 * unfrozen registry and freeze it before using a plan, because plan pointers are null until Freeze
 * builds them. The comparison walks a view and an accessor's Value in step, descending into lists
 * and nested records, and reports the path of the first mismatch.
 */
#include "vorn/schema/plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/schema/test_types_test.hpp"

namespace plantest {

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
using schema::Kind;
using schema::Value;

// A negative value in one byte of storage: the view must sign-extend it to -5, where zero
// extension would read 251.
enum class Tiny : int8_t { Neg = -5, Pos = 5 };

using Skin = game::SkinRef;

struct Odd {
  Tiny tiny;
  std::vector<Tiny> tinies;
  Skin skin;
  std::vector<Skin> skins;
  std::vector<std::string> words;
  std::vector<game::NodeLink> links;
  static void vorn_fields(schema::FieldList<Odd>& f) {
    VORN_FIELD(tiny);
    VORN_FIELD(tinies);
    VORN_FIELD(skin);
    VORN_FIELD(skins);
    VORN_FIELD(words);
    VORN_FIELD(links);
  }
};

// The counter is left out of the field list, so the plan has one entry although the record's size
// covers both members.
struct Counted {
  std::vector<int32_t> xs;
  int32_t clones;
  static void vorn_fields(schema::FieldList<Counted>& f) { VORN_FIELD(xs); }
};

namespace {

// Tiny has to be registered before Odd: a field's kind is chosen when its record is registered,
// and an unregistered one-byte enum has no kind to fall back on. The registry is returned unfrozen
// so that a test can look at it before and after Freeze.
std::shared_ptr<schema::Registry> registry() {
  auto r = game::everythingRegistry();
  EXPECT_TRUE(schema::RegisterEnum<Tiny>(*r, "plantest.Tiny", {{"Neg", -5}, {"Pos", 5}}));
  EXPECT_TRUE(schema::Register<Odd>(*r));
  EXPECT_TRUE(schema::Register<Counted>(*r, {schema::Clone<Counted>([](Counted& d, const Counted&) { d.clones++; })}));
  return r;
}

// Whether what the view reads equals the value the field's accessor reads, at any depth.
// Returns the path of the first difference, or "".
std::string differs(const schema::FieldView& f, const Value& v, const std::string& at) {
  // Kinds are compared first because a view's accessors trust the kind: reading a string out of
  // float storage would reinterpret its bytes.
  if (f.Kind() != v.Kind) return at + ": kind";
  bool same = true;
  switch (v.Kind) {
    case Kind::Bool: same = f.Bool() == (v.I != 0); break;
    case Kind::Int32: case Kind::Int64: case Kind::Enum: same = f.Int() == v.I; break;
    case Kind::Float32: case Kind::Float64: same = f.Float() == v.F; break;
    case Kind::Vec2: same = f.Vec2() == v.V; break;
    case Kind::Vec3: same = f.Vec3() == v.V3; break;
    case Kind::Vec4: same = f.Vec4() == v.V4; break;
    case Kind::Quat: same = f.Quat() == v.Q; break;
    case Kind::Color: same = f.Color() == v.C; break;
    case Kind::Rect: same = f.Rect() == v.R; break;
    case Kind::String: same = f.String() == v.S; break;
    case Kind::AssetRef: same = f.Asset() == v.Asset; break;
    case Kind::NodeRef: same = f.Node() == v.Node; break;
    case Kind::Curve: same = f.Curve().Keys == v.Cv.Keys && f.Curve().Ease == v.Cv.Ease; break;
    case Kind::List: {
      schema::ListView l = f.List();
      // Equal lengths are required before the loop, which indexes both sides with the same i.
      if (l.Len() != v.Items().size()) return at + ": length";
      for (size_t i = 0; i < l.Len(); ++i)
        if (auto d = differs(l.At(i), v.Items()[i], at + "[" + std::to_string(i) + "]"); !d.empty()) return d;
      break;
    }
    case Kind::Struct: {
      schema::RecordView r = f.Struct();
      if (!v.Obj || r.Len() != v.Obj->Fields.size()) return at + ": object";
      // Record fields are named by position in the path: "inners[1].2" is the third field of the
      // second element.
      for (size_t i = 0; i < r.Len(); ++i)
        if (auto d = differs(r.Field(i), v.Obj->Fields[i], at + "." + std::to_string(i)); !d.empty()) return d;
      break;
    }
    default: break;
  }
  return same ? "" : at;
}

// Returns void because the ASSERT macros return from the enclosing function; a failed one ends
// this call, not the calling test.
template <class T>
void expectViewsMatchAccessors(const schema::Registry& r, const T& rec) {
  const schema::TypeDescriptor& t = *r.ByNativeType<T>();
  ASSERT_NE(t.plan, nullptr);
  schema::RecordView view(*t.plan, &rec);
  ASSERT_EQ(view.Len(), t.Fields.size());
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    Value v;
    t.Fields[i].Get(&rec, v);
    EXPECT_EQ(differs(view.Field(i), v, t.Fields[i].Name), "");
  }
}

TEST(FieldPlan, ViewsReadWhatTheAccessorsRead) {
  auto r = registry();
  ASSERT_TRUE(r->Freeze());
  game::Everything e{};
  e.alive = true;
  e.lives = -3;
  // Needs more than 32 bits: a four-byte load of 2^50 on a little-endian machine would read 0.
  e.score = int64_t(1) << 50;
  e.speed = 0.1f;
  e.weight = -2.5;
  e.pos = {1, 2};
  e.tint = {0.5f, 0.25f, 0, 1};
  e.box = {1, 2, 3, 4};
  e.name = "a name longer than the small-string buffer";
  e.mode = game::Mode::On;
  e.lut = {{1, 2}};
  e.target = {{3, 4}, 9, true};
  e.ints = {-1, 2};
  e.inner = {1, 2, 3};
  e.v3 = {1, 2, 3};
  e.v4 = {1, 2, 3, 4};
  e.rot = {0, 0, 0, 1};
  e.falloff.Keys = {{0, 1, 0, 0, vorn::core::curve::Interp::Linear, vorn::core::curve::Tangent::Auto}};
  e.plain = game::Plain32(-7);
  e.inners = {{1, 2, 3}, {4, 5, 6}};
  e.modes = {game::Mode::On, game::Mode::Off};
  // A list of bool has no element storage to point at, so this goes through the Bit branch of
  // ListView::At.
  e.flags = {true, false, true};
  expectViewsMatchAccessors(*r, e);
  expectViewsMatchAccessors(*r, game::Everything{});

  Odd o{Tiny::Neg, {Tiny::Pos, Tiny::Neg}, {2, {5, 6}}, {{1, {7, 8}}}, {"", "w"}, {{{1, 2}, 3, true}}};
  expectViewsMatchAccessors(*r, o);
}

TEST(FieldPlan, BuiltByTheFreezeForNativeTypesOnly) {
  auto r = registry();
  // Taken before the freeze and still valid after it, since the registry keeps each descriptor in
  // its own allocation. The same object is seen going from no plan to a plan.
  const schema::TypeDescriptor& e = *r->ByNativeType<game::Everything>();
  EXPECT_EQ(e.plan, nullptr);
  ASSERT_TRUE(r->Freeze());
  ASSERT_NE(e.plan, nullptr);
  EXPECT_EQ(&e.plan->Type(), &e);
  EXPECT_EQ(e.plan->Size(), sizeof(game::Everything));
  ASSERT_EQ(e.plan->Names().size(), e.Fields.size());
  const schema::TypeDescriptor& inner = *r->ByNativeType<game::Inner>();
  for (size_t i = 0; i < e.Fields.size(); ++i) {
    const schema::FieldDescriptor& f = e.Fields[i];
    const schema::PlanField& p = e.plan->Fields()[i];
    EXPECT_EQ(e.plan->Names()[i], f.Name);
    EXPECT_EQ(p.Offset, f.Offset) << f.Name;
    EXPECT_EQ(p.Kind, f.Kind) << f.Name;
    EXPECT_EQ(p.Flags, f.Flags) << f.Name;
    // The nested record's plan is resolved once, for fields and list elements alike.
    if (f.Name == "inner") {
      EXPECT_EQ(p.Nested, inner.plan);
    }
    if (f.Name == "inners") {
      EXPECT_EQ(p.Item->Nested, inner.plan);
    }
  }

  schema::FieldDescriptor hp;
  hp.Name = "hp";
  hp.Kind = Kind::Int64;
  auto script = schema::NewScriptType("Enemy", {}, {hp});
  ASSERT_TRUE(script);
  // Script types can be set on a frozen registry; the plans were already built by then, and this
  // type gets none.
  ASSERT_TRUE(r->SetDynamic(std::vector<schema::TypeRef>{*script}));
  EXPECT_EQ(r->ByName("Enemy")->plan, nullptr);
}

TEST(FieldPlan, CloneCopiesAsTheTypeSays) {
  auto r = registry();
  ASSERT_TRUE(r->Freeze());
  // A flat record is copied as memory.
  const schema::Plan& inner = *r->ByNativeType<game::Inner>()->plan;
  EXPECT_TRUE(inner.Flat());
  game::Inner a{1, 2, 3}, b{};
  inner.Clone(&b, &a);
  EXPECT_EQ(b.c, 3);

  // A record with lists gets its own lists, and a kept destination keeps its storage.
  const schema::Plan& every = *r->ByNativeType<game::Everything>()->plan;
  EXPECT_FALSE(every.Flat());
  game::Everything src{}, dst{};
  src.ints = {1, 2, 3};
  src.name = "n";
  // The destination already holds as many elements as the source, so the vector assignment fits in
  // the existing storage and the data pointer must not change.
  dst.ints = {9, 9, 9};
  const int32_t* kept = dst.ints.data();
  every.Clone(&dst, &src);
  EXPECT_EQ(dst.ints, src.ints);
  EXPECT_EQ(dst.ints.data(), kept);
  EXPECT_NE(dst.ints.data(), src.ints.data());
  EXPECT_EQ(dst.name, "n");

  // A custom clone step still runs after the copy.
  const schema::Plan& counted = *r->ByNativeType<Counted>()->plan;
  // Both counters start at 0: the plain copy brings over xs and a 0, then the custom step raises
  // it to 1.
  Counted c1{{1}, 0}, c2{{}, 0};
  counted.Clone(&c2, &c1);
  EXPECT_EQ(c2.xs, c1.xs);
  EXPECT_EQ(c2.clones, 1);
}

}  // namespace
}  // namespace plantest
