/*
 * Checks how host values turn into machine values, each a pair of 64-bit words A and B, and how
 * they are read back. The first tests call the packing functions directly and compare raw words.
 * The rest ask a fresh registry for the codec of a C++ type, put a value into a small array of
 * values and inspect the words or get it back. Number, vector, transform and asset codecs are
 * given a null machine, while strings need a real one for its heap and curves need one for its
 * component hook.
 */
#include "vorn/script/bind/codec.hpp"

#include "vorn/core/curve/curve.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/harness_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <limits>

namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace mathx = vorn::core::mathx;

namespace vorn::testing_types {
// Two floats like a Vec2 but a type of its own. It is refused by default and crosses only in the
// test that registers it as a handle, which shows that codecs are chosen by type and not by
// layout.
struct Layout2 {
  float X, Y;
};
enum class Mode : uint8_t { A, B };

// A typed asset reference: identity first, a resolution cache behind it.
struct TexRef {
  core::ids::AssetID ID;
  float cachedU;
  uint32_t gen;
  bool ok;
  std::string_view AssetKind() const { return "texture"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  // Setting the identity already held returns early and keeps the resolved cache. A different one
  // clears the cache fields, since they belong to the old asset.
  void SetAssetRefID(core::ids::AssetID id) {
    if (id == ID) return;
    ID = id;
    cachedU = 0;
    gen = 0;
    ok = false;
  }
};
// A reference of a kind the engine does not carry by itself.
struct SkinRef {
  core::ids::AssetID ID;
  std::string_view AssetKind() const { return "skin"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(core::ids::AssetID id) { ID = id; }
};

// A curve source that knows one value.
struct OneCurve final : script::vm::Components, script::bind::CurveSource {
  core::curve::Curve c;
  core::errs::Status GetField(script::vm::Value, int, script::vm::Value&) override { return {}; }
  core::errs::Status SetField(script::vm::Value, int, script::vm::Value) override { return {}; }
  // Only values with A equal to 1 name the curve, and word B is not looked at. The pointer leads
  // to the member c, so it lasts as long as this source. The error for other values is plain, so
  // the test can tell it from the binding's own fault.
  core::errs::Result<const core::curve::Curve*> CurveOf(script::vm::Value v) override {
    if (v.A == 1) return &c;
    return std::unexpected(core::errs::Plain("component reference does not match the linked bindings"));
  }
};
// A component hook that does not derive from CurveSource, for the case where the machine has
// components but offers no curve lookup.
struct NoCurves final : script::vm::Components {
  core::errs::Status GetField(script::vm::Value, int, script::vm::Value&) override { return {}; }
  core::errs::Status SetField(script::vm::Value, int, script::vm::Value) override { return {}; }
};
}  // namespace vorn::testing_types

namespace {

namespace abi = vorn::script::abi;

// Lanes fill A from the low half up, then B the same way. As 1.0f is 0x3F800000 and 2.0f is
// 0x40000000, {1, 2} gives A = 0x400000003F800000. A third lane goes to the low half of B and a
// fourth to the high half, which is why the identity quaternion has only the top of B set. A node
// keeps its index low and its generation high in A; an asset identity takes both words whole.
TEST(BindPack, WordPatterns) {
  struct Case {
    const char* name;
    vm::Value got;
    uint64_t a, b;
  };
  const Case cases[] = {
      {"vec2", bind::Vec2Value({1, 2}), 0x400000003F800000, 0},
      {"vec3", bind::Vec3Value({1, 2, 3}), 0x400000003F800000, 0x40400000},
      {"color", bind::ColorValue({1, 0.5f, 0.25f, 1}), 0x3F0000003F800000, 0x3F8000003E800000},
      {"rect", bind::RectValue({10, 20, 100, 50}), 0x41A0000041200000, 0x4248000042C80000},
      {"node", bind::NodeValue({5, 2}), 0x0000000200000005, 0},
      {"identity quat", bind::QuatValue({0, 0, 0, 1}), 0, 0x3F80000000000000},
      {"asset", bind::AssetValue({7, 9}), 7, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.A, c.a) << c.name;
    EXPECT_EQ(c.got.B, c.b) << c.name;
  }
}

TEST(BindPack, UnpackingIgnoresUnusedBitsAndKeepsFloatBits) {
  const vm::Value v3 = bind::Vec3Value({1, 2, 3});
  EXPECT_EQ(bind::Vec2Of(v3).X, 1);
  EXPECT_EQ(bind::Vec2Of(v3).Y, 2);
  // A color read as a Vec3 gives its first three lanes and drops the fourth, 0.4.
  const mathx::Vec3 fromColor = bind::Vec3Of(bind::ColorValue({0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(fromColor.Z, 0.3f);
  // B is all ones here and must not disturb the handle, which lives in A alone.
  const auto h = bind::NodeOf(vm::Value{0x0000000200000005, ~uint64_t(0)});
  EXPECT_EQ(h.Index, 5u);
  EXPECT_EQ(h.Gen, 2u);
  // The zero value unpacks to an all-zero quaternion; it is not turned into the identity, whose W
  // is 1.
  EXPECT_EQ(bind::QuatOf(vm::Value{}).W, 0.0f);

  // Compared as bits below, because -0.0f == 0.0f would hide a lost sign and a NaN never equals
  // itself. The low bits of the NaN show that its payload survives too.
  const float negZero = -0.0f;
  const float nan = std::bit_cast<float>(0x7FC01234u);
  const mathx::Vec2 back = bind::Vec2Of(bind::Vec2Value({negZero, nan}));
  EXPECT_EQ(std::bit_cast<uint32_t>(back.X), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(back.Y), 0x7FC01234u);
}

// Decodes one value through the codec of T. The machine is null, so this suits only types whose
// codec does not touch it.
template <class T>
T roundTripIn(vm::Value v) {
  bind::Registry r;
  auto c = bind::codecOf<T>(r);
  EXPECT_TRUE(c) << c.error().Text();
  std::array<vm::Value, 1> w = {v};
  return c->get(nullptr, w);
}

// The opposite direction: encodes v into a zeroed slot and returns the raw value, also without a
// machine.
template <class T>
vm::Value out(T v) {
  bind::Registry r;
  auto c = bind::codecOf<T>(r);
  EXPECT_TRUE(c) << c.error().Text();
  std::array<vm::Value, 1> w{};
  c->put(nullptr, w, v);
  return w[0];
}

// Reading keeps the low bits of the script's 64-bit integer: 300 - 256 = 44 for uint8, and 128
// becomes -128 for int8. Writing widens by the host type's own sign, so the largest uint32 stays
// positive while int8 -1 stays -1.
TEST(BindCodec, IntegersWrapToTheHostWidth) {
  EXPECT_EQ(roundTripIn<uint8_t>(vm::Int(300)), 44);
  EXPECT_EQ(roundTripIn<uint32_t>(vm::Int(-1)), 4294967295u);
  EXPECT_EQ(roundTripIn<int8_t>(vm::Int(128)), -128);
  EXPECT_EQ(roundTripIn<int64_t>(vm::Int(-5)), -5);
  EXPECT_EQ(out<uint32_t>(4294967295u).Int(), 4294967295);
  EXPECT_EQ(out<int8_t>(-1).Int(), -1);
  // The sign of a negative number fills A only; B stays zero.
  EXPECT_EQ(out<int16_t>(-2).B, 0u);
}

TEST(BindCodec, FloatsAreSinglePrecisionInLaneZero) {
  EXPECT_EQ(out<float>(1.5f).A, 0x3FC00000u);
  EXPECT_EQ(out<float>(1.5f).B, 0u);
  EXPECT_EQ(roundTripIn<float>(vm::Value{0x3FC00000u, 0}), 1.5f);
  // 1e40 is beyond the largest float, about 3.4e38, so it becomes infinity.
  EXPECT_TRUE(std::isinf(out<double>(1e40).Float()));
  // 16777217 is 2^24 + 1, which a float cannot hold; it rounds to 2^24.
  EXPECT_EQ(out<double>(16777217.0).Float(), 16777216.0f);
  // A double read from a script is the widened float, so it equals double(0.1f) and not 0.1.
  EXPECT_EQ(roundTripIn<double>(vm::Float(0.1f)), double(0.1f));
  EXPECT_EQ(out<bool>(true).A, 1u);
  EXPECT_TRUE(roundTripIn<bool>(vm::Int(7)));
}

TEST(BindCodec, StringsLiveOnTheMachineHeap) {
  bind::Registry r;
  auto c = bind::codecOf<std::string>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.Kind, abi::Kind::String);
  vm::Machine m;
  std::array<vm::Value, 1> w{};
  // The empty string is the zero value and takes no heap object.
  c->put(&m, w, "");
  EXPECT_TRUE(w[0].IsZero());
  EXPECT_EQ(m.Stats().HeapObjects, 0);
  c->put(&m, w, "hello");
  const vm::Value first = w[0];
  // The same text put twice makes two objects, so equal strings can be different values. Comparing
  // the raw words is no test for equal text.
  c->put(&m, w, "hello");
  EXPECT_NE(first, w[0]);
  EXPECT_EQ(m.Stats().HeapObjects, 2);
  EXPECT_EQ(c->get(&m, w), "hello");
  // Interned strings are read by the same get as heap strings.
  w[0] = m.Intern("static");
  EXPECT_EQ(c->get(&m, w), "static");
  w[0] = vm::Value{(uint64_t(9) << 32) | 1, 0};  // a reference to no object
  EXPECT_EQ(c->get(&m, w), "");
  // A value that was never a string also reads as empty text; get does not fail.
  w[0] = vm::Int(3);
  EXPECT_EQ(c->get(&m, w), "");
}

// double shares the kind Float with float, so a script sees no difference between the two.
TEST(BindCodec, BuiltInValueTypesByIdentity) {
  bind::Registry r;
  struct Case {
    abi::Kind got, want;
  };
  const Case cases[] = {
      {bind::codecOf<mathx::Vec2>(r)->ref.Kind, abi::Kind::Vec2},
      {bind::codecOf<mathx::Vec3>(r)->ref.Kind, abi::Kind::Vec3},
      {bind::codecOf<mathx::Color>(r)->ref.Kind, abi::Kind::Color},
      {bind::codecOf<mathx::Quat>(r)->ref.Kind, abi::Kind::Quat},
      {bind::codecOf<mathx::Rect>(r)->ref.Kind, abi::Kind::Rect},
      {bind::codecOf<vorn::scene::NodeHandle>(r)->ref.Kind, abi::Kind::NodeRef},
      {bind::codecOf<int>(r)->ref.Kind, abi::Kind::Int},
      {bind::codecOf<double>(r)->ref.Kind, abi::Kind::Float},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // A lane codec writes its own value only.
  auto c = bind::codecOf<mathx::Vec2>(r);
  // The second slot holds 42 as a guard: put gets a span longer than it needs and must write just
  // the first slot.
  std::array<vm::Value, 2> w = {vm::Value{}, vm::Int(42)};
  c->put(nullptr, w, mathx::Vec2{1, 2});
  EXPECT_EQ(w[1], vm::Int(42));
  EXPECT_EQ(c->slots, 1);
}

TEST(BindCodec, RefusedTypes) {
  bind::Registry r;
  struct Case {
    std::string got, want;
  };
  // The type travels as an empty type_identity argument, so T is deduced and the table below can
  // list types as plain values.
  auto err = [&r]<class T>(std::type_identity<T>) { return bind::codecOf<T>(r).error().Text(); };
  // uint64 is refused although uint32 and int64 cross, and Vec4 although Color, Quat and Rect do.
  // The enum gets a message of its own because registering it would let it cross.
  const Case cases[] = {
      {err(std::type_identity<uint64_t>{}), "host type uint64 cannot cross the script boundary"},
      {err(std::type_identity<int*>{}), "host type *int32 cannot cross the script boundary"},
      {err(std::type_identity<std::vector<float>>{}), "host type []float32 cannot cross the script boundary"},
      {err(std::type_identity<mathx::Vec4>{}), "host type mathx.Vec4 cannot cross the script boundary"},
      {err(std::type_identity<vorn::testing_types::Layout2>{}),
       "host type testing_types.Layout2 cannot cross the script boundary"},
      {err(std::type_identity<vorn::testing_types::Mode>{}),
       "integer type testing_types.Mode is neither a builtin int nor a registered enum"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The three slots hold position, rotation and scale in that order. The fourth is a guard that must
// still be 7 after the put.
TEST(BindCodec, TransformsTakeThreeValues) {
  bind::Registry r;
  auto c2 = bind::codecOf<vorn::scene::Transform2D>(r);
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->slots, 3);
  std::array<vm::Value, 4> w{};
  w[3] = vm::Int(7);
  c2->put(nullptr, w, vorn::scene::Transform2D{{1, 2}, 1.5f, {1, 1}});
  EXPECT_EQ(w[0], (vm::Value{0x400000003F800000, 0}));
  EXPECT_EQ(w[1], (vm::Value{0x3FC00000, 0}));
  EXPECT_EQ(w[2], (vm::Value{0x3F8000003F800000, 0}));
  EXPECT_EQ(w[3], vm::Int(7));
  // The rotation is read from the low half of word A only.
  w[1] = vm::Value{0xFFFFFFFF3FC00000, 5};
  EXPECT_EQ(c2->get(nullptr, w).Rotation, 1.5f);

  auto c3 = bind::codecOf<vorn::scene::Transform3D>(r);
  ASSERT_TRUE(c3);
  // The slots still hold the 2D transform and the junk above, so the exact words below also show
  // that put replaces both words of each slot it uses.
  c3->put(nullptr, w, vorn::scene::Identity3D);
  EXPECT_EQ(w[0], (vm::Value{0, 0}));
  EXPECT_EQ(w[1], (vm::Value{0, 0x3F80000000000000}));
  EXPECT_EQ(w[2], (vm::Value{0x3F8000003F800000, 0x3F800000}));
  EXPECT_EQ(c3->get(nullptr, w), vorn::scene::Identity3D);
}

TEST(BindCodec, AssetReferencesCarryOnlyTheirIdentity) {
  namespace tt = vorn::testing_types;
  bind::Registry r;
  auto c = bind::codecOf<tt::TexRef>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "AssetRef<texture>");
  std::array<vm::Value, 1> w{};
  // The cache fields start filled, so finding them empty after the round trip shows that they did
  // not cross.
  c->put(nullptr, w, tt::TexRef{{7, 9}, 0.5f, 3, true});
  EXPECT_EQ(w[0], (vm::Value{7, 9}));
  const tt::TexRef back = c->get(nullptr, w);
  EXPECT_EQ(back.ID, (vorn::core::ids::AssetID{7, 9}));
  EXPECT_FALSE(back.ok);
  EXPECT_EQ(back.gen, 0u);
  // The zero value is a nil reference: it decodes to a zero identity without an error.
  w[0] = vm::Value{};
  EXPECT_TRUE(c->get(nullptr, w).ID.IsZero());
  // Other kinds cross only once registered.
  EXPECT_EQ(bind::codecOf<tt::SkinRef>(r).error().Text(),
            "host type testing_types.SkinRef cannot cross the script boundary");
}

TEST(BindCodec, CurvesResolveThroughTheCallingMachine) {
  namespace tt = vorn::testing_types;
  bind::Registry r;
  auto c = bind::codecOf<bind::Curve>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "Curve");
  vm::Machine m;
  tt::OneCurve src;
  m.Comps = &src;
  // A is 1, the one value OneCurve knows. B is an arbitrary 2, there to show that both words come
  // back from put below.
  std::array<vm::Value, 1> w{vm::Value{1, 2}};
  const bind::Curve cv = c->get(&m, w);
  ASSERT_TRUE(cv.Resolve());
  // Equal addresses: resolving hands out the component's own curve and makes no copy.
  EXPECT_EQ(*cv.Resolve(), &src.c);
  // What a function returns goes back unchanged.
  std::array<vm::Value, 1> out{};
  c->put(&m, out, cv);
  EXPECT_EQ(out[0], (vm::Value{1, 2}));

  using bind::bindtest::FaultOf;
  const std::string gone = "VNS6004 curve reference is nil or its owner is gone";
  EXPECT_EQ(FaultOf((bind::Curve{vm::Value{}, &m}.Resolve().error())), gone);
  // Not being zero does not mean a curve can be resolved: this value names one but has no machine
  // to ask.
  EXPECT_FALSE((bind::Curve{vm::Value{1, 0}, nullptr}.IsZero()));
  EXPECT_EQ(FaultOf((bind::Curve{vm::Value{1, 0}, nullptr}.Resolve().error())), gone);
  tt::NoCurves plain;
  m.Comps = &plain;
  EXPECT_EQ(FaultOf((bind::Curve{vm::Value{1, 0}, &m}.Resolve().error())), gone);
  // Once a source is installed, its own error comes through as it is, without the VNS6004 fault.
  m.Comps = &src;
  EXPECT_EQ((bind::Curve{vm::Value{2, 0}, &m}.Resolve().error().Text()),
            "component reference does not match the linked bindings");
}

TEST(BindCodec, RegisteredCodecsWinOverLaterRules) {
  namespace tt = vorn::testing_types;
  bind::Registry r;
  // A layout twin of a built-in type registered as a handle type: the handle wins.
  bind::Handle<tt::Layout2>(r.Module("vorn/t"), "Pair", false, [](uint64_t) { return tt::Layout2{1, 2}; },
                            [](const tt::Layout2&) { return uint64_t(5); });
  auto c = bind::codecOf<tt::Layout2>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "Handle<vorn/t.Pair>");
  // A built-in type cannot be taken over by registering it as a struct.
  bind::Struct<mathx::Vec2>(r.Module("vorn/t"), "V2", +[](vorn::schema::FieldList<mathx::Vec2>& f) {
    VORN_FIELD(X);
    VORN_FIELD(Y);
  });
  EXPECT_EQ(bind::codecOf<mathx::Vec2>(r)->ref.String(), "Vec2");
}

TEST(BindEncoder, WorksWithoutAMachine) {
  bind::Registry r;
  auto e = bind::NewEncoder<mathx::Vec2>(r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Type().String(), "Vec2");
  EXPECT_EQ(e->Slots(), 1);
  std::array<vm::Value, 1> w{};
  e->Put(w, {3, 4});
  EXPECT_EQ(e->Get(w).Y, 4);
  // An encoder is refused for the same types as a codec.
  EXPECT_FALSE(bind::NewEncoder<uint64_t>(r));
  // A default-made encoder has no codec and its Put writes nothing, so the 5 put just before must
  // still be there.
  bind::Encoder<float> empty;
  e->Put(w, {5, 6});
  empty.Put(w, 1.0f);
  EXPECT_EQ(bind::Vec2Of(w[0]).X, 5);
}

}  // namespace
