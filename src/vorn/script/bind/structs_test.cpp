/*
 * Registers small host records as script structs and checks the description they get (slots,
 * leaves, field types), the values that cross in both directions, and the text of refusals. The
 * record types come first, and their vorn_fields lists set the order of the script fields. A test
 * builds its own Registry, registers through one of its modules, then inspects the returned
 * StructDesc or fetches a codec for the type. Order matters within a test: enums and nested
 * structs must be known before a record that uses them, and failed calls leave their messages in
 * r.Errors() in call order.
 */
#include "vorn/script/bind/structs.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace vorn::structtest {

namespace mathx = core::mathx;

// Two vectors and two handles sit side by side, so a leaf with a wrong offset or slot would pick
// up its neighbour.
struct RayHit {
  bool Hit;
  mathx::Vec2 Point;
  mathx::Vec2 Normal;
  float Distance;
  scene::NodeHandle Node;
  scene::NodeHandle Other;
  static void vorn_fields(schema::FieldList<RayHit>& f) {
    VORN_FIELD(Hit);
    VORN_FIELD(Point);
    VORN_FIELD(Normal);
    VORN_FIELD(Distance);
    VORN_FIELD(Node);
    VORN_FIELD(Other);
  }
};

enum class Layer : uint8_t { A, B };

struct Tagged {
  int32_t Count;
  Layer Kind;
  static void vorn_fields(schema::FieldList<Tagged>& f) {
    VORN_FIELD(Count);
    VORN_FIELD(Kind);
  }
};

// Mixes widths so that padding appears: Small is one byte at 8, yet Wide starts at 16 where double
// is aligned to 8. Leaves must go by real offsets, not by summed sizes.
struct Numbers {
  int64_t Big;
  uint8_t Small;
  double Wide;
  int16_t Mid;
  static void vorn_fields(schema::FieldList<Numbers>& f) {
    VORN_FIELD(Big);
    VORN_FIELD(Small);
    VORN_FIELD(Wide);
    VORN_FIELD(Mid);
  }
};

// An inner struct placed after 8 bytes of other fields.
struct Inner {
  // Three floats: 12 bytes but one slot, so Len lies at byte 12 and in slot 1 of an Inner.
  mathx::Vec3 Dir;
  float Len;
  static void vorn_fields(schema::FieldList<Inner>& f) {
    VORN_FIELD(Dir);
    VORN_FIELD(Len);
  }
};
struct Outer {
  double Weight;
  Inner In;
  bool On;
  static void vorn_fields(schema::FieldList<Outer>& f) {
    VORN_FIELD(Weight);
    VORN_FIELD(In);
    VORN_FIELD(On);
  }
};

// A string has no leaf kind, and the valid field A before it does not save the registration.
struct WithText {
  int32_t A;
  std::string Name;
  static void vorn_fields(schema::FieldList<WithText>& f) {
    VORN_FIELD(A);
    VORN_FIELD(Name);
  }
};
struct Hidden {
  int32_t visible;
  static void vorn_fields(schema::FieldList<Hidden>& f) { VORN_FIELD(visible); }
};

struct Empty {};

// 33 floats of one slot each, one more than the limit of 32.
struct Many {
  float F0, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32;
  static void vorn_fields(schema::FieldList<Many>& f) {
    VORN_FIELD(F0);
    VORN_FIELD(F1);
    VORN_FIELD(F2);
    VORN_FIELD(F3);
    VORN_FIELD(F4);
    VORN_FIELD(F5);
    VORN_FIELD(F6);
    VORN_FIELD(F7);
    VORN_FIELD(F8);
    VORN_FIELD(F9);
    VORN_FIELD(F10);
    VORN_FIELD(F11);
    VORN_FIELD(F12);
    VORN_FIELD(F13);
    VORN_FIELD(F14);
    VORN_FIELD(F15);
    VORN_FIELD(F16);
    VORN_FIELD(F17);
    VORN_FIELD(F18);
    VORN_FIELD(F19);
    VORN_FIELD(F20);
    VORN_FIELD(F21);
    VORN_FIELD(F22);
    VORN_FIELD(F23);
    VORN_FIELD(F24);
    VORN_FIELD(F25);
    VORN_FIELD(F26);
    VORN_FIELD(F27);
    VORN_FIELD(F28);
    VORN_FIELD(F29);
    VORN_FIELD(F30);
    VORN_FIELD(F31);
    VORN_FIELD(F32);
  }
};

}  // namespace vorn::structtest

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace mathx = vorn::core::mathx;
namespace st = vorn::structtest;
using bind::bindtest::Texts;

// Reduces the leaves to their kinds, in leaf order, so a test can compare the packing without
// spelling out offsets.
std::vector<bind::leafKind> kinds(const bind::StructDesc& d) {
  std::vector<bind::leafKind> k;
  for (const auto& l : d.leaves) k.push_back(l.kind);
  return k;
}

TEST(BindStruct, ARayHitTakesSixSlots) {
  bind::Registry r;
  const bind::StructDesc* d = bind::Struct<st::RayHit>(r.Module("vorn/physics"), "RayHit", bind::Doc("A hit."));
  // The streamed error text is evaluated only when the assertion fails, so front() is not called
  // on an empty error list after a success.
  ASSERT_NE(d, nullptr) << r.Errors().front().Text();
  EXPECT_EQ(d->Slots, 6);
  using K = bind::leafKind;
  EXPECT_EQ(kinds(*d), (std::vector<K>{K::Bool, K::Vec2, K::Vec2, K::F32, K::Node, K::Node}));
  EXPECT_EQ(d->Qualified(), "vorn/physics.RayHit");
  auto def = r.Table().Struct("vorn/physics", "RayHit");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Slots, 6);
  EXPECT_EQ(def->Fields[4].Type.String(), "NodeRef");
  EXPECT_EQ(r.Info("vorn/physics", "RayHit").Doc, "A hit.");

  // The struct crosses as one run of values, both ways.
  auto c = bind::codecOf<st::RayHit>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "struct:vorn/physics.RayHit");
  EXPECT_EQ(c->slots, 6);
  // Index and generation differ within and between the handles, so swapped halves or swapped
  // fields would show.
  const st::RayHit in{true, {1, 2}, {0, 1}, 2.5f, {5, 2}, {7, 1}};
  std::array<vm::Value, 6> w{};
  c->put(nullptr, w, in);
  EXPECT_EQ(w[0], vm::Int(1));
  // A Vec2 leaf must pack the same bits as Vec2Value, or a vector read out of a struct would
  // differ from one passed alone.
  EXPECT_EQ(w[1], bind::Vec2Value({1, 2}));
  EXPECT_EQ(w[3], vm::Float(2.5f));
  EXPECT_EQ(w[4], bind::NodeValue({5, 2}));
  const st::RayHit back = c->get(nullptr, w);
  EXPECT_EQ(back.Point, in.Point);
  EXPECT_EQ(back.Other, in.Other);
  EXPECT_TRUE(back.Hit);
}

TEST(BindStruct, IntegerAndFloatLeavesTruncateAndNarrow) {
  bind::Registry r;
  const bind::StructDesc* d = bind::Struct<st::Numbers>(r.Module("vorn/t"), "Numbers");
  ASSERT_NE(d, nullptr);
  std::array<vm::Value, 4> w{};
  st::Numbers n{-1, 0, 0.1, -3};
  bind::encodeLeaves(&n, d->leaves, w);
  // The int64_t -1 fills word A with ones.
  EXPECT_EQ(w[0].A, ~uint64_t(0));
  EXPECT_EQ(w[3].Int(), -3);
  // Decoding keeps just the low byte for a uint8_t, so 0x1FF comes back as 0xFF, and the 7 in word
  // B is ignored.
  w[1] = vm::Value{0x1FF, 7};
  bind::decodeLeaves(&n, d->leaves, w);
  EXPECT_EQ(n.Big, -1);
  EXPECT_EQ(n.Small, 0xFF);
  // 0.1 went out as the nearest 32-bit float and was widened again, so the round trip changes the
  // double in the record.
  EXPECT_EQ(n.Wide, 0.10000000149011612);
  EXPECT_EQ(n.Mid, -3);
}

TEST(BindStruct, EnumFieldsNeedTheEnumFirst) {
  bind::Registry r;
  auto& m = r.Module("vorn/t");
  // The failure is recorded but leaves nothing behind that would stop the same type and name from
  // registering below.
  EXPECT_EQ(bind::Struct<st::Tagged>(m, "Tagged"), nullptr);
  bind::Enum<st::Layer>(m, "Layer", {bind::Member("A", st::Layer::A)});
  const bind::StructDesc* d = bind::Struct<st::Tagged>(m, "Tagged");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Fields[1].Type.String(), "enum:vorn/t.Layer");
  EXPECT_EQ(Texts(r.Errors()),
            std::vector<std::string>{"vorn/t.Tagged: field Kind: integer type structtest.Layer is neither a builtin "
                                     "int nor a registered enum"});
}

TEST(BindStruct, NestedStructsAreFlattenedInPlace) {
  bind::Registry r;
  auto& m = r.Module("vorn/t");
  ASSERT_NE(bind::Struct<st::Inner>(m, "Inner"), nullptr);
  const bind::StructDesc* d = bind::Struct<st::Outer>(m, "Outer");
  ASSERT_NE(d, nullptr);
  // Weight takes slot 0, Dir slot 1, Len slot 2 and On slot 3; In has no leaf of its own.
  EXPECT_EQ(d->Slots, 4);
  ASSERT_EQ(d->leaves.size(), 4u);
  EXPECT_EQ(d->leaves[1].kind, bind::leafKind::Vec3);
  // In starts at byte 8 and Dir at byte 0 of it; Len, checked below, is 8 + 12 = 20.
  EXPECT_EQ(d->leaves[1].off, 8u);
  EXPECT_EQ(d->leaves[1].slot, 1);
  EXPECT_EQ(d->leaves[2].off, 20u);
  EXPECT_EQ(d->leaves[2].slot, 2);
  EXPECT_EQ(d->Fields[1].Type.String(), "struct:vorn/t.Inner");
  EXPECT_EQ(d->Fields[2].Slot, 3);
}

TEST(BindStruct, Refusals) {
  bind::Registry r;
  auto& m = r.Module("vorn/t");
  EXPECT_EQ(bind::Struct<st::WithText>(m, "WithText"), nullptr);
  EXPECT_EQ(bind::Struct<st::Hidden>(m, "Hidden"), nullptr);
  EXPECT_EQ(bind::Struct<mathx::Vec2>(m, "Vec"), nullptr);
  // This refusal must not mark the host type as taken, or the registration of RayHit in m further
  // down would fail.
  EXPECT_EQ(bind::Struct<st::RayHit>(r.Methods(abi::Kind::Int), "RayHit"), nullptr);
  EXPECT_EQ(bind::Struct<st::Empty>(m, "Empty"), nullptr);
  ASSERT_NE(bind::Struct<st::RayHit>(m, "RayHit"), nullptr);
  // One host type maps to one script struct, so a second name for it is refused even though the
  // name is free.
  EXPECT_EQ(bind::Struct<st::RayHit>(m, "RayHit2"), nullptr);
  EXPECT_EQ(Texts(r.Errors()), (std::vector<std::string>{
                                   "vorn/t.WithText: field Name: host type string cannot be a field of a script struct",
                                   "vorn/t.Hidden: field visible is not exported",
                                   "vorn/t.Vec: mathx.Vec2 is not a struct",
                                   "#int.RayHit: structs cannot live in a method module",
                                   "vorn/t.Empty: struct vorn/t.Empty has 0 value slots, the limit is 32",
                                   "vorn/t.RayHit2: host type structtest.RayHit is already registered as a script struct",
                               }));
  // A refused struct must leave no definition in the table.
  EXPECT_EQ(r.Table().Struct("vorn/t", "WithText"), nullptr);
}

TEST(BindStruct, SlotLimitAndHandDescribedRecords) {
  bind::Registry r;
  auto& m = r.Module("vorn/t");
  EXPECT_EQ(bind::Struct<st::Many>(m, "Many"), nullptr);
  EXPECT_EQ(Texts(r.Errors()),
            std::vector<std::string>{"vorn/t.Many: struct vorn/t.Many has 33 value slots, the limit is 32"});

  // A record that cannot list its own fields (mathx::Vec4) is described by hand.
  const bind::StructDesc* v4 = bind::Struct<mathx::Vec4>(m, "Vec4", +[](vorn::schema::FieldList<mathx::Vec4>& f) {
    VORN_FIELD(X);
    VORN_FIELD(Y);
    VORN_FIELD(Z);
    VORN_FIELD(W);
  });
  ASSERT_NE(v4, nullptr);
  // X, Y, Z and W are listed as separate floats, so each takes a slot; they are not packed into
  // one value, and w[3] below holds W alone.
  EXPECT_EQ(v4->Slots, 4);
  auto c = bind::codecOf<mathx::Vec4>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "struct:vorn/t.Vec4");
  std::array<vm::Value, 4> w{};
  c->put(nullptr, w, mathx::Vec4{1, 2, 3, 4});
  EXPECT_EQ(w[3], vm::Float(4));
}

}  // namespace
