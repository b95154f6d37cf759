/*
 * Checks the script type records and what is built on them: predeclared types, struct layout into
 * slots, constants and their conversion to a type, and the interner that turns host references
 * into types and back. Struct tests build records by hand through makeStruct and call Layout
 * before relying on slot numbers, since a fresh struct reports one slot. Interner tests fill an
 * abi::Table first and convert references against it; there the layout is already done when
 * FromABI returns. Types are compared by pointer, so an interner has to hand out the same record
 * for the same key.
 */
#include "vorn/script/types/types.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::script::types {
namespace {

namespace abi = vorn::script::abi;

// A struct type with the given fields, owned by the caller's list.
Type* makeStruct(std::vector<std::unique_ptr<Type>>& own, std::string name,
                 std::vector<std::pair<std::string, Type*>> fields) {
  // The list holds the record through a unique_ptr, so the raw pointer returned here stays valid
  // while the vector grows, and structs may point at one another until the list is destroyed.
  own.push_back(NewStruct("game/items", name));
  Type* t = own.back().get();
  // Slot 0 and lane -1 are placeholders until Layout assigns the real slots.
  for (auto& [n, ft] : fields) t->Fields.push_back(Field{n, ft, 0, -1});
  return t;
}

TEST(TypesPredeclared, Records) {
  // Invalid still takes one slot, while void takes none.
  EXPECT_EQ(Invalid->Slots(), 1);
  EXPECT_EQ(Void->Slots(), 0);
  EXPECT_EQ(UntypedInt->Name, "untyped int");
  EXPECT_EQ(Int->Local, "int");
  EXPECT_EQ(Int->Qualified(), "int");
  EXPECT_EQ(Transform2D->Slots(), 3);
  // Color's parts are lanes of a single value, so a field is found by its lane number: A is the
  // fourth, lane 3.
  ASSERT_EQ(Color->Fields.size(), 4u);
  EXPECT_EQ(Color->Fields[3].Name, "A");
  EXPECT_EQ(Color->Fields[3].Lane, 3);
  EXPECT_EQ(Color->Fields[3].Type, Float);
  // Transform3D is spread over slots instead: Rotation has a slot of its own, and lane -1 says
  // that it is no part of a vector.
  const Field* rot = Transform3D->Field("Rotation");
  ASSERT_NE(rot, nullptr);
  EXPECT_EQ(rot->Type, Quat);
  EXPECT_EQ(rot->Slot, 1);
  EXPECT_EQ(rot->Lane, -1);
  EXPECT_EQ(Transform2D->Field("Scale")->Type, Vec2);
  EXPECT_EQ(Vec2->Field("Z"), nullptr);
  // Default gives an untyped constant type its concrete type and returns a type that is already
  // concrete unchanged.
  EXPECT_EQ(Default(UntypedInt), Int);
  EXPECT_EQ(Default(UntypedFloat), Float);
  EXPECT_EQ(Default(String), String);
}

TEST(TypesPredicates, ByKind) {
  struct Case {
    Type* t;
    bool numeric, integer, vector, ref, heap, ordered, comparable;
  };
  // The flags follow the order of the members above. Heap and ref are separate: String is heap but
  // no ref, NodeRef is a ref but not heap. Vectors differ among themselves too, as Rect can be
  // compared and Quat cannot.
  const Case cases[] = {
      {Int, true, true, false, false, false, true, true},
      {UntypedFloat, true, false, false, false, false, true, true},
      {String, false, false, false, false, true, true, true},
      {Rect, false, false, true, false, false, false, true},
      {Quat, false, false, true, false, false, false, false},
      {Transform2D, false, false, false, false, false, false, false},
      {NodeRef, false, false, false, true, false, false, true},
      {Coroutine, false, false, false, true, false, false, true},
      {Curve, false, false, false, false, false, false, false},
      {Nil, false, false, false, false, false, false, true},
      {Invalid, false, false, false, false, false, false, false},
      {Void, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t->IsNumeric(), c.numeric) << c.t->Name;
    EXPECT_EQ(c.t->IsInteger(), c.integer) << c.t->Name;
    EXPECT_EQ(c.t->IsVector(), c.vector) << c.t->Name;
    EXPECT_EQ(c.t->IsRef(), c.ref) << c.t->Name;
    EXPECT_EQ(c.t->IsHeap(), c.heap) << c.t->Name;
    EXPECT_EQ(c.t->Ordered(), c.ordered) << c.t->Name;
    EXPECT_EQ(c.t->Comparable(), c.comparable) << c.t->Name;
  }
  EXPECT_TRUE(UntypedInt->IsUntyped());
  EXPECT_FALSE(Int->IsUntyped());
}

TEST(TypesStruct, LayoutAndHeapSlots) {
  std::vector<std::unique_ptr<Type>> own;
  Type* s = makeStruct(own, "S", {{"A", Int}, {"B", Vec3}, {"C", Transform2D}});
  // Name uses just the last part of the package path, while Qualified keeps the whole path, so two
  // packages with the same last part stay distinct there.
  EXPECT_EQ(s->Name, "items.S");
  EXPECT_EQ(s->Local, "S");
  EXPECT_EQ(s->Pkg, "game/items");
  EXPECT_EQ(s->Qualified(), "game/items.S");
  EXPECT_EQ(s->Slots(), 1);  // not laid out yet
  ASSERT_TRUE(s->Layout());
  // A takes slot 0, B fits its three lanes into slot 1, and C spreads over slots 2 to 4, which
  // makes five in all.
  EXPECT_EQ(s->Fields[0].Slot, 0);
  EXPECT_EQ(s->Fields[1].Slot, 1);
  EXPECT_EQ(s->Fields[2].Slot, 2);
  EXPECT_EQ(s->Fields[2].Lane, -1);
  EXPECT_EQ(s->Slots(), 5);

  Type* empty = makeStruct(own, "E", {});
  ASSERT_TRUE(empty->Layout());
  EXPECT_EQ(empty->Slots(), 1);  // one zero slot: only void is slot-less
  // Empty structs inside structs keep their slot, so the fields after them move on.
  Type* pair = makeStruct(own, "P", {{"L", empty}, {"R", empty}});
  // N is slot 0, the empty E keeps slot 1, S follows at 2, and Es takes 3 and 4 for its two empty
  // structs. Laying out M also lays out the nested pair, whose second field lands at 1.
  Type* mid = makeStruct(own, "M", {{"N", Int}, {"E", empty}, {"S", String}, {"Es", pair}});
  ASSERT_TRUE(mid->Layout());
  EXPECT_EQ(mid->Fields[2].Slot, 2);
  EXPECT_EQ(mid->Fields[3].Slot, 3);
  EXPECT_EQ(mid->Fields[3].Type->Fields[1].Slot, 1);
  EXPECT_EQ(mid->Slots(), 5);

  Type* h = makeStruct(own, "H", {{"N", Int}, {"Name", String}});
  ASSERT_TRUE(h->Layout());
  std::vector<int> seen;
  // The first argument is the base slot added to what is reported: Name is slot 1 of H, so base 10
  // yields 11. The int field N is not reported.
  h->HeapSlots(10, [&](int slot) { seen.push_back(slot); });
  EXPECT_EQ(seen, std::vector<int>{11});

  // Nested: a struct laid out on demand inside its parent's layout.
  Interner in;
  Type* inner = makeStruct(own, "In", {{"T", Transform3D}, {"Tags", in.SliceOf(String)}});
  Type* outer = makeStruct(own, "Out", {{"Flag", Bool}, {"In", inner}, {"Label", String}});
  // Inner needs three slots for T and one for Tags. In the parent, Flag is 0, In covers 1 to 4 and
  // Label is 5, so the heap slots are 4 for the nested Tags and 5 for Label.
  ASSERT_TRUE(outer->Layout());
  EXPECT_EQ(inner->Slots(), 4);
  EXPECT_EQ(outer->Slots(), 6);
  seen.clear();
  outer->HeapSlots(0, [&](int slot) { seen.push_back(slot); });
  EXPECT_EQ(seen, (std::vector<int>{4, 5}));
}

TEST(TypesStruct, LayoutCycles) {
  std::vector<std::unique_ptr<Type>> own;
  Type* a = makeStruct(own, "A", {{"N", Int}});
  Type* b = makeStruct(own, "B", {{"A", a}, {"S", String}});
  // The cycle can be closed only after both records exist, so A gets its B field by hand.
  a->Fields.push_back(Field{"B", b, 0, -1});
  // The call that meets the cycle returns false and leaves both structs at one slot. That result
  // is final: later calls return true because the layout counts as done, so a caller has to act on
  // the first answer.
  EXPECT_FALSE(a->Layout());
  EXPECT_EQ(a->Slots(), 1);
  EXPECT_EQ(b->Slots(), 1);
  EXPECT_TRUE(a->Layout());
  EXPECT_TRUE(b->Layout());
  // Walks over the cyclic types end.
  EXPECT_TRUE(a->Comparable());
  int visits = 0;
  // The one visit is the string S inside B; the walk must not enter A a second time.
  a->HeapSlots(0, [&](int) { ++visits; });
  EXPECT_EQ(visits, 1);

  Type* self = makeStruct(own, "Self", {});
  self->Fields.push_back(Field{"Me", self, 0, -1});
  EXPECT_FALSE(self->Layout());
  EXPECT_EQ(self->Slots(), 1);

  // A deep chain of nested structs lays out without recursion.
  Type* prev = makeStruct(own, "Leaf", {{"V", Int}});
  // Each wrapper adds no slot of its own, so the outermost of 50,000 levels still has the single
  // slot of the leaf.
  for (int i = 0; i < 50000; ++i) prev = makeStruct(own, "N", {{"X", prev}});
  EXPECT_TRUE(prev->Layout());
  EXPECT_EQ(prev->Slots(), 1);
  EXPECT_TRUE(prev->Comparable());
}

TEST(TypesStruct, SlotCountsSaturate) {
  // Doubling at each level passes 2^31 at level 31: counts and offsets stop at the
  // ceiling instead of wrapping, and stay exact below it.
  std::vector<std::unique_ptr<Type>> own;
  std::vector<Type*> chain{makeStruct(own, "A0", {{"V", Int}})};
  // Both fields share one child, so level k needs 2^k slots while the chain holds just 71 records.
  // A layout that walked each path instead of reusing a finished child would face 2^70 leaves and
  // never end.
  for (int k = 1; k <= 70; ++k) chain.push_back(makeStruct(own, "A", {{"L", chain.back()}, {"R", chain.back()}}));
  ASSERT_TRUE(chain.back()->Layout());
  EXPECT_EQ(chain[16]->Slots(), 65536);
  // The second field starts where the first child ends, so at level 29 it is the 2^28 slots of
  // level 28.
  EXPECT_EQ(chain[29]->Fields[1].Slot, 1 << 28);
  EXPECT_EQ(chain[30]->Slots(), kSlotCeiling);
  for (size_t k = 30; k < chain.size(); ++k) {
    EXPECT_EQ(chain[k]->Slots(), kSlotCeiling) << k;
    // Level 30 is the first whose size is capped, yet its second field still starts at the exact
    // 2^29. From level 31 on, the child is capped as well and so is the offset.
    EXPECT_EQ(chain[k]->Fields[1].Slot, k == 30 ? 1 << 29 : kSlotCeiling) << k;
  }
  EXPECT_EQ(AddSlots(kSlotCeiling - 1, 1), kSlotCeiling);
  // Adding two ceilings must not overflow the integer, and the sum stays at the ceiling.
  EXPECT_EQ(AddSlots(kSlotCeiling, kSlotCeiling), kSlotCeiling);
  // The slot limit lies below the ceiling, so a count just over it is still exact and can be told
  // from one within it.
  EXPECT_EQ(AddSlots(kMaxSlots, 1), kMaxSlots + 1);
}

TEST(TypesStruct, Comparable) {
  std::vector<std::unique_ptr<Type>> own;
  EXPECT_FALSE(makeStruct(own, "Q", {{"R", Quat}})->Comparable());
  EXPECT_TRUE(makeStruct(own, "R", {{"R", Rect}, {"C", Color}})->Comparable());
  // One field that cannot be compared spoils the struct, also when it sits a level down: Curve in
  // D makes W not comparable.
  Type* deep = makeStruct(own, "D", {{"C", Curve}});
  EXPECT_FALSE(makeStruct(own, "W", {{"N", Int}, {"D", deep}})->Comparable());
}

TEST(TypesEnum, Members) {
  auto e = NewEnum("game", "Mood", {"Calm", "Angry"});
  EXPECT_EQ(e->Name, "game.Mood");
  EXPECT_EQ(e->Member("Angry"), 1);
  // An unknown name gives an empty result and not a number, since 0 is the valid value of Calm.
  EXPECT_FALSE(e->Member("Sad"));
  EXPECT_FALSE(e->Host);
  EXPECT_EQ(e->Slots(), 1);
}

TEST(TypesConst, TextAndKey) {
  // The key puts a number for the kind before the text, so the integer 7 and the float 7 get
  // different keys although they may print alike.
  EXPECT_EQ(IntConst(7)->Key(), "0:7");
  EXPECT_EQ(IntConst(-7)->String(), "-7");
  EXPECT_EQ(BoolConst(true)->Key(), "2:true");
  EXPECT_EQ(FloatConst(1e6)->String(), "1e+06");
  EXPECT_EQ(FloatConst(0.5)->String(), "0.5");
  EXPECT_EQ(FloatConst(0.00001)->Key(), "1:1e-05");
  EXPECT_EQ(FloatConst(NAN)->String(), "NaN");
  // The lane count decides how much is printed; the fourth value, 9, is left out for three lanes.
  EXPECT_EQ(LanesConst({1, 0.1, 3, 9}, 3)->String(), "{1, 0.1, 3}");
  EXPECT_EQ(LanesConst({1, 2, 3, 4}, 4)->Key(), "4:{1, 2, 3, 4}");
  // Quotes, backslashes and control bytes are escaped. The byte ff is no valid UTF-8 and comes out
  // as a hex escape, while the valid é stays readable.
  EXPECT_EQ(StringConst("a\"b\\c\n\x01\x7f\xff\u00e9")->String(), "\"a\\\"b\\\\c\\n\\x01\\x7f\\xffé\"");
  // U+200B is valid but invisible, so it is escaped to keep it noticeable in the text.
  EXPECT_EQ(StringConst("\u200b")->String(), "\"\\u200b\"");
  EXPECT_EQ(IntConst(3)->Float64(), 3.0);
}

TEST(TypesConst, Represent) {
  auto ok = [](const ConstPtr& c, Type* t) {
    auto r = Represent(c, t);
    EXPECT_TRUE(r) << c->String() << " as " << t->Name;
    return r ? *r : nullptr;
  };
  auto err = [](const ConstPtr& c, Type* t) {
    auto r = Represent(c, t);
    return r ? std::string("ok") : r.error();
  };
  EXPECT_EQ(err(FloatConst(2.5), Int), "would be truncated");
  EXPECT_EQ(err(FloatConst(NAN), Int), "would be truncated");
  EXPECT_EQ(err(FloatConst(1e19), Int), "overflows int");
  EXPECT_EQ(err(FloatConst(INFINITY), UntypedInt), "overflows int");
  // This is 2^63, one more than the largest int64_t. The negative bound on the next line is
  // exactly INT64_MIN and still fits, so the range check is not symmetric.
  EXPECT_EQ(err(FloatConst(9223372036854775808.0), Int), "overflows int");
  EXPECT_EQ(ok(FloatConst(-9223372036854775808.0), Int)->Int, INT64_MIN);
  auto three = ok(FloatConst(3.0), Int);
  EXPECT_EQ(three->Kind, ConstKind::Int);
  EXPECT_EQ(three->Int, 3);
  auto seven = IntConst(7);
  // Comparing the pointers proves that no copy is made.
  EXPECT_EQ(ok(seven, Int), seven);  // the same record when nothing changes

  EXPECT_EQ(err(FloatConst(1e39), Float), "overflows float");
  // Losing digits is allowed here, unlike a fraction converted to int: the value is rounded to the
  // nearest float and just its range can fail.
  EXPECT_EQ(err(IntConst(INT64_MAX), Float), "ok");
  auto tenth = ok(FloatConst(0.1), Float);
  // The constant holds a double, but after conversion its value is the one a 32-bit float can
  // store, so folding sees the same number as the running script.
  EXPECT_EQ(tenth->Float, static_cast<double>(0.1f));
  EXPECT_NE(tenth->Float, 0.1);
  EXPECT_EQ(ok(IntConst(2), Float)->Kind, ConstKind::Float);
  // An integer goes straight to its nearest 32-bit float: 2^60 + 2^36 + 1 lies just
  // above the midpoint between 2^60 and the next float 2^60 + 2^37, so it rounds up;
  // rounding to a 64-bit float first would land on the midpoint and round down.
  constexpr int64_t kAboveMid = (int64_t{1} << 60) + (int64_t{1} << 36) + 1;
  // In hex notation this is 2^60 + 2^37, the upper neighbour of the midpoint.
  EXPECT_EQ(ok(IntConst(kAboveMid), Float)->Float, 0x1.000002p60);
  EXPECT_EQ(ok(IntConst(-kAboveMid), Float)->Float, -0x1.000002p60);
  // An untyped float keeps 64-bit range and precision, so the value refused for Float above passes
  // unchanged.
  EXPECT_EQ(ok(FloatConst(1e39), UntypedFloat)->Float, 1e39);
  EXPECT_EQ(ok(IntConst(5), UntypedFloat)->Float, 5.0);

  EXPECT_EQ(err(StringConst("x"), Bool), "mismatched types");
  auto t = BoolConst(true);
  EXPECT_EQ(ok(t, Bool), t);
  EXPECT_EQ(err(BoolConst(true), Int), "mismatched types");
  EXPECT_EQ(err(IntConst(1), String), "mismatched types");
  // Lanes are refused even for a vector type with the same number of lanes.
  EXPECT_EQ(err(LanesConst({1, 2, 0, 0}, 2), Vec2), "mismatched types");
  EXPECT_EQ(err(IntConst(1), Vec2), "mismatched types");
}

TEST(TypesAssets, Table) {
  EXPECT_EQ(AssetKind("Clip"), "audio");
  EXPECT_EQ(AssetKind("AnimController"), "animctrl");
  // The two lookups run in opposite directions, type name to kind and kind to type name, and both
  // report an unknown entry as empty.
  EXPECT_FALSE(AssetKind("Font"));
  EXPECT_EQ(AssetTypeName("texture"), "Texture");
  EXPECT_FALSE(AssetTypeName("font"));
  EXPECT_EQ(shortPkg("vorn/physics"), "physics");
  EXPECT_EQ(shortPkg("game"), "game");
  EXPECT_EQ(shortPkg(""), "");
}

TEST(TypesInterner, NamedTypes) {
  Interner in;
  Type* body = in.Handle("vorn/physics.Body", true);
  EXPECT_EQ(body->Name, "physics.Body");
  EXPECT_EQ(body->Pkg, "vorn/physics");
  EXPECT_EQ(body->Local, "Body");
  EXPECT_EQ(body->Handle, "vorn/physics.Body");
  EXPECT_TRUE(body->Await);
  EXPECT_TRUE(body->Host);
  EXPECT_EQ(in.Handle("vorn/physics.Body", true), body);
  Type* bare = in.Handle("Body", false);
  EXPECT_EQ(bare->Pkg, "");
  // Without a package the dot stays in front of the name.
  EXPECT_EQ(bare->Name, ".Body");

  EXPECT_EQ(in.AssetRef("audio")->Name, "AssetRef<Clip>");
  EXPECT_EQ(in.AssetRef("data:Enemy")->Name, "AssetRef<Enemy>");
  // A prefix before the colon changes the printed form: data shows the bare name, and table
  // switches to TableRef.
  EXPECT_EQ(in.AssetRef("table:Loot")->Name, "TableRef<Loot>");
  EXPECT_EQ(in.AssetRef("table:Loot")->Local, "TableRef");
  // A kind that has no entry in the asset table is not refused; its own text stands in for the
  // type name.
  EXPECT_EQ(in.AssetRef("font")->Name, "AssetRef<font>");
  EXPECT_EQ(in.AssetRef("font"), in.AssetRef("font"));
  EXPECT_EQ(in.AssetRef("font")->Asset, "font");

  Type* sr = in.ScriptRef("game/enemies.Goblin");
  EXPECT_EQ(sr->Name, "ScriptRef<Goblin>");
  EXPECT_EQ(sr->Local, "ScriptRef");
  EXPECT_EQ(sr->Script, "game/enemies.Goblin");

  Type* ints = in.SliceOf(Int);
  EXPECT_EQ(ints->Name, "[]int");
  EXPECT_EQ(ints->Local, "[]int");
  EXPECT_EQ(in.SliceOf(Int), ints);
  EXPECT_EQ(in.SliceOf(ints)->Name, "[][]int");

  auto comp = std::make_shared<abi::Component>();
  comp->Name = "engine.SpriteRenderer";
  comp->Short = "SpriteRenderer";
  Type* cr = in.ComponentRef(comp);
  EXPECT_EQ(cr->Name, "ComponentRef<SpriteRenderer>");
  EXPECT_FALSE(cr->Host);
  EXPECT_EQ(in.ComponentRef(comp), cr);
}

TEST(TypesInterner, FromABIAndBack) {
  abi::Table tab;
  // Dynamic has the value 2 at position 1, so the lookup further down proves that values are
  // carried over and not positions.
  ASSERT_TRUE(tab.AddEnum(std::make_shared<abi::EnumDef>(
      abi::EnumDef{"vorn/physics", "BodyType", {{"Static", 0}, {"Dynamic", 2}}})));
  ASSERT_TRUE(tab.AddStruct(std::make_shared<abi::StructDef>(abi::StructDef{
      "vorn/physics", "Hit",
      {{"Point", abi::T(abi::Kind::Vec2)}, {"At", abi::T(abi::Kind::Transform2D)},
       {"Kind", abi::TypeRef{abi::Kind::Enum, "vorn/physics.BodyType", nullptr}}},
      5})));
  ASSERT_TRUE(tab.AddHandle("vorn/tween.Tween", true));
  auto sprite = std::make_shared<abi::Component>();
  sprite->Name = "engine.Sprite";
  ASSERT_TRUE(tab.AddComponent(sprite));
  tab.Freeze();

  Interner in;
  using abi::Kind;
  auto from = [&](std::string_view text) {
    auto r = abi::Parse(text);
    EXPECT_TRUE(r) << text;
    return in.FromABI(*r, &tab);
  };
  EXPECT_EQ(from("int"), Int);
  EXPECT_EQ(from("void"), Void);
  EXPECT_EQ(from("Curve"), Curve);
  EXPECT_EQ(from("Transform3D"), Transform3D);
  EXPECT_EQ(from("AssetRef<texture>")->Name, "AssetRef<Texture>");
  EXPECT_EQ(from("ScriptRef<a.B>")->Name, "ScriptRef<B>");
  EXPECT_EQ(from("[]Vec2"), in.SliceOf(Vec2));

  Type* e = from("enum:vorn/physics.BodyType");
  EXPECT_EQ(e->Kind, types::Kind::Enum);
  EXPECT_EQ(e->Name, "physics.BodyType");
  EXPECT_TRUE(e->Host);
  EXPECT_EQ(e->Member("Dynamic"), 2);
  EXPECT_EQ(from("enum:vorn/physics.BodyType"), e);  // one record per enum
  EXPECT_EQ(from("enum:vorn/physics.Nope"), Invalid);
  EXPECT_EQ(from("enum:.BodyType"), Invalid);

  Type* hit = from("struct:vorn/physics.Hit");
  EXPECT_EQ(hit->Kind, types::Kind::Struct);
  // Point takes slot 0, At takes 1 to 3 and Kind takes 4.
  EXPECT_EQ(hit->Slots(), 5);
  EXPECT_EQ(hit->Field("Kind")->Type, e);
  EXPECT_EQ(hit->Field("Kind")->Slot, 4);

  EXPECT_EQ(from("Handle<vorn/tween.Tween>")->Name, "tween.Tween");
  EXPECT_TRUE(from("Handle<vorn/tween.Tween>")->Await);
  EXPECT_EQ(from("Handle<vorn/tween.Timer>"), Invalid);
  // The table finds the component by its short name, although it was added as engine.Sprite; the
  // way back below writes the full name.
  EXPECT_EQ(from("ComponentRef<Sprite>")->Component, sprite);
  EXPECT_EQ(from("ComponentRef<Nope>"), Invalid);
  // A slice without an element type and a kind number outside the enum must both end in Invalid
  // instead of a crash.
  EXPECT_EQ(in.FromABI(abi::T(Kind::Slice), &tab), Invalid);
  EXPECT_EQ(in.FromABI(abi::T(static_cast<Kind>(40)), &tab), Invalid);

  // Without a surface, references that need a lookup are invalid.
  Interner bare;
  EXPECT_EQ(bare.FromABI(*abi::Parse("enum:vorn/physics.BodyType"), nullptr), Invalid);
  EXPECT_EQ(bare.FromABI(*abi::Parse("ComponentRef<Sprite>"), nullptr), Invalid);
  EXPECT_EQ(bare.FromABI(*abi::Parse("Handle<vorn/tween.Tween>"), nullptr), Invalid);
  EXPECT_EQ(bare.FromABI(*abi::Parse("int"), nullptr), Int);

  // Back to host references.
  for (std::string_view text : {"bool", "int", "float", "string", "Vec2", "Rect", "Transform2D", "NodeRef",
                                "Coroutine", "Connection", "Curve", "AssetRef<data:Enemy>", "AssetRef<audio>",
                                "ComponentRef<engine.Sprite>", "enum:vorn/physics.BodyType",
                                "struct:vorn/physics.Hit", "[][]AssetRef<texture>", "ScriptRef<a.B>",
                                "Handle<vorn/tween.Tween>"}) {
    // Text to type to text must be lossless, which is why the list spells components with their
    // full name.
    EXPECT_EQ(ToABI(from(text)).String(), text);
  }
  // Host references have no untyped kinds, so these map to their concrete ones, and Nil and
  // Invalid both fall back to void.
  EXPECT_EQ(ToABI(UntypedFloat).Kind, Kind::Float);
  EXPECT_EQ(ToABI(UntypedInt).Kind, Kind::Int);
  EXPECT_EQ(ToABI(Nil).Kind, Kind::Void);
  EXPECT_EQ(ToABI(Invalid).Kind, Kind::Void);
  auto script = NewStruct("game/items", "Sword");
  EXPECT_EQ(ToABI(script.get()).String(), "struct:game/items.Sword");
}

TEST(TypesInterner, SelfReferentialHostStruct) {
  abi::Table tab;
  // Host tables refuse nothing about nesting, so a struct may name itself; conversion
  // must end and the layout reports the cycle by leaving one slot.
  ASSERT_TRUE(tab.AddStruct(std::make_shared<abi::StructDef>(
      abi::StructDef{"m", "Loop", {{"Next", abi::TypeRef{abi::Kind::Struct, "m.Loop", nullptr}}}, 1})));
  Interner in;
  Type* t = in.FromABI(abi::TypeRef{abi::Kind::Struct, "m.Loop", nullptr}, &tab);
  EXPECT_EQ(t->Kind, types::Kind::Struct);
  // The field points back at the very record being converted, so that record has to be known
  // before its fields are converted.
  EXPECT_EQ(t->Field("Next")->Type, t);
  EXPECT_EQ(t->Slots(), 1);
}

TEST(TypesInterner, DeepChainOfHostStructs) {
  // A table rebuilt from a manifest may nest host structs by value a hundred thousand
  // deep; converting the outermost must not recurse once per level.
  constexpr int kDepth = 100'000;
  abi::Table tab;
  auto name = [](int i) { return "S" + std::to_string(i); };
  for (int i = 0; i < kDepth; ++i) {
    abi::StructDef d{"m", name(i), {}, 1};
    // The last struct has no Next, which ends the chain. Structs refer to each other by name, so
    // S0 can be added before S1 exists.
    if (i + 1 < kDepth) d.Fields.push_back({"Next", abi::TypeRef{abi::Kind::Struct, "m." + name(i + 1), nullptr}});
    d.Fields.push_back({"N", abi::T(abi::Kind::Int)});
    ASSERT_TRUE(tab.AddStruct(std::make_shared<abi::StructDef>(std::move(d))));
  }
  Interner in;
  Type* outer = in.FromABI(abi::TypeRef{abi::Kind::Struct, "m.S0", nullptr}, &tab);
  ASSERT_EQ(outer->Kind, types::Kind::Struct);
  // Each level adds one int: the last struct has one slot, S0 has 100,000, and its N comes after
  // the 99,999 slots of Next. The 1 given in the definitions does not decide the size.
  EXPECT_EQ(outer->Slots(), kDepth);
  EXPECT_EQ(outer->Field("N")->Slot, kDepth - 1);
  Type* second = outer->Field("Next")->Type;
  // Converting S0 already created the record for S1, so asking for it directly returns that one.
  EXPECT_EQ(second, in.FromABI(abi::TypeRef{abi::Kind::Struct, "m.S1", nullptr}, &tab));
  EXPECT_EQ(second->Slots(), kDepth - 1);
  EXPECT_TRUE(second->Host);
}

TEST(TypesInterner, HostStructsHoldingEachOtherAreACycle) {
  // A holds B and B holds A by value. Converting A meets A again while its fields are
  // still being converted; both must come out as a cycle (one slot each), not as a B
  // laid out around an A that had no fields yet.
  abi::Table tab;
  auto ref = [](std::string n) { return abi::TypeRef{abi::Kind::Struct, std::move(n), nullptr}; };
  ASSERT_TRUE(tab.AddStruct(std::make_shared<abi::StructDef>(
      abi::StructDef{"m", "A", {{"B", ref("m.B")}, {"X", abi::T(abi::Kind::Transform2D)}}, 4})));
  ASSERT_TRUE(tab.AddStruct(std::make_shared<abi::StructDef>(
      abi::StructDef{"m", "B", {{"Back", ref("m.A")}, {"Y", abi::T(abi::Kind::Float)}}, 5})));
  Interner in;
  Type* a = in.FromABI(ref("m.A"), &tab);
  Type* b = in.FromABI(ref("m.B"), &tab);
  // Both field lists must be complete, in spite of A being met again halfway through its own
  // conversion.
  ASSERT_EQ(a->Fields.size(), 2u);
  ASSERT_EQ(b->Fields.size(), 2u);
  EXPECT_EQ(a->Field("B")->Type, b);
  EXPECT_EQ(b->Field("Back")->Type, a);
  EXPECT_EQ(a->Slots(), 1);
  EXPECT_EQ(b->Slots(), 1);
  EXPECT_TRUE(a->Layout());  // the cycle was met once; later calls find the layout done
}

}  // namespace
}  // namespace vorn::script::types
