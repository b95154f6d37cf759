/*
 * Exercises the resolver that turns textual paths such as "Camera2D.zoom" into references, and
 * reads and writes node values through those references. The fixture builds a fresh scene for each
 * test, holding one 2D and one 3D node with the same components, so that differences in transform
 * shape come from the node's space alone. Two doubles stand behind the resolver: a script host
 * that keeps its fields as packed words, and a component whose parameters are reached through a
 * bound-property provider. Tests go through the helpers ok and fail, which expect either a usable
 * reference or an exact error reason, and then compare the component memory or the host's fields.
 */
#include "vorn/scene/propref/propref.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace proptest {
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;

enum class Mode : uint8_t { A = 0, B = 1 };

// Has a field for each kind of value the tests tell apart: float, four-lane rect, bool, enum,
// 32-bit and 64-bit integer, double and a read-only float. The order matters to
// WritesCheckLaneAndTarget, where viewport follows zoom.
struct Camera2D {
  float zoom;
  mathx::Rect viewport;
  bool follow;
  Mode mode;
  int32_t count;
  int64_t big;
  double fine;
  float locked;
  static void vorn_fields(schema::FieldList<Camera2D>& f) {
    VORN_FIELD(zoom);
    VORN_FIELD(viewport);
    VORN_FIELD(follow);
    VORN_FIELD(mode);
    VORN_FIELD(count);
    VORN_FIELD(big);
    VORN_FIELD(fine);
    VORN_FIELD(locked, "locked,readonly");
  }
};

struct SpriteRenderer {
  mathx::Color tint;
  static void vorn_fields(schema::FieldList<SpriteRenderer>& f) { VORN_FIELD(tint); }
};

// ThingA and ThingB are registered as a.Thing and b.Thing, so the short name "Thing" matches two
// types and must be refused, while "a.Thing.v" resolves.
struct ThingA {
  float v;
  static void vorn_fields(schema::FieldList<ThingA>& f) { VORN_FIELD(v); }
};
struct ThingB {
  float v;
  static void vorn_fields(schema::FieldList<ThingB>& f) { VORN_FIELD(v); }
};

// Holds parameters that are no fields: a bound-property provider serves them.
struct Material {
  // Key "Flash" reads and writes slot 0, key "Glow" slot 1.
  float params[4];
  // Copied into a binding when it is made. The binding counts as valid while both numbers are
  // equal, so a test invalidates it by changing this field.
  uint64_t gen;
  static void vorn_fields(schema::FieldList<Material>&) {}
};

}  // namespace proptest

namespace {

namespace scene = vorn::scene;
namespace propref = vorn::scene::propref;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
using H = scene::NodeHandle;
using propref::Lanes;

// A script host with one script "game.demo.Spin" holding Speed (float), Offset (Vec2),
// Count (int) and Name (string).
struct fakeScripts final : propref::ScriptFields {
  float speed = 1;
  float offset[2] = {0, 0};
  int64_t count = 0;
  // The result is told by the return value: an unknown field returns false after out has already
  // been partly filled, so out must be ignored then.
  bool ResolveField(H, std::string_view script, std::string_view field, propref::FieldRef& out) override {
    if (script != "game.demo.Spin") return false;
    out = {};
    out.Script = script;
    out.Field = field;
    out.Instance = 4;
    if (field == "Speed") out.Kind = propref::ScriptKind::Float;
    else if (field == "Offset") out.Kind = propref::ScriptKind::Vec2;
    else if (field == "Count") out.Kind = propref::ScriptKind::Int;
    else if (field == "Name") out.Kind = propref::ScriptKind::String;
    else return false;
    return true;
  }
  // Values travel as raw 64-bit words. A float takes the low 32 bits as its bit pattern, without
  // numeric conversion.
  bool LoadField(const propref::FieldRef& f, propref::VMValue& v) override {
    if (f.Field == "Speed") v = {std::bit_cast<uint32_t>(speed), 0};
    // Offset packs x into the low half and y into the high half. For {0, 3} the pattern of 3.0f is
    // 0x40400000, so the word is 0x4040000000000000.
    if (f.Field == "Offset")
      v = {uint64_t(std::bit_cast<uint32_t>(offset[0])) | uint64_t(std::bit_cast<uint32_t>(offset[1])) << 32, 0};
    if (f.Field == "Count") v = {uint64_t(count), 0};
    return true;
  }
  // The inverse of LoadField. For Offset both halves are overwritten, so a write to y alone has to
  // arrive with the current x in the low half.
  bool StoreField(const propref::FieldRef& f, propref::VMValue v) override {
    if (f.Field == "Speed") speed = std::bit_cast<float>(uint32_t(v.A));
    if (f.Field == "Offset") {
      offset[0] = std::bit_cast<float>(uint32_t(v.A));
      offset[1] = std::bit_cast<float>(uint32_t(v.A >> 32));
    }
    // The cast back from unsigned keeps the sign: -4 stored as a large unsigned word comes out as
    // -4 again.
    if (f.Field == "Count") count = int64_t(v.A);
    return true;
  }
};

// The validity check, the load and the store of a bound parameter. Each looks the component up on
// the node again instead of keeping a pointer, so a removed component yields false and not a
// dangling access.
const scene::PropertyAccess materialAccess{
    [](const scene::BoundProperty& b, scene::Scene& s, H h) {
      auto* m = static_cast<proptest::Material*>(s.GetByType(h, schema::HashName("proptest.Material")));
      return m && m->gen == b.Generation;
    },
    [](const scene::BoundProperty& b, scene::Scene& s, H h, schema::Value& out) {
      auto* m = static_cast<proptest::Material*>(s.GetByType(h, schema::HashName("proptest.Material")));
      if (!m) return false;
      // Keys other than "Flash" fall to slot 1, which is right because the provider in SetUp binds
      // no key but "Flash" and "Glow".
      out = schema::Value{.Kind = schema::Kind::Float32, .F = m->params[b.Key == "Flash" ? 0 : 1]};
      return true;
    },
    [](const scene::BoundProperty& b, scene::Scene& s, H h, const schema::Value& v) {
      auto* m = static_cast<proptest::Material*>(s.GetByType(h, schema::HashName("proptest.Material")));
      if (!m || v.Kind != schema::Kind::Float32) return false;
      m->params[b.Key == "Flash" ? 0 : 1] = float(v.F);
      return true;
    },
    };

struct RefFixture : ::testing::Test {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
  fakeScripts scripts;
  // Read by the resolver's callback at the time of each call, so a test can take the script host
  // away after references were made.
  bool scriptsRunning = true;
  // Holds a raw pointer to the scene and a callback into this fixture. Declared after both s and
  // scripts, it is destroyed before them.
  std::unique_ptr<propref::Resolver> r;
  H n2, n3;

  void SetUp() override {
    ASSERT_TRUE(schema::RegisterEnum<proptest::Mode>(*reg, "proptest.Mode", {{"A", 0}, {"B", 1}}));
    // The explicit name makes both "engine.Camera2D" and the short "Camera2D" usable in paths;
    // error reasons print the full one.
    ASSERT_TRUE(scene::RegisterComponent<proptest::Camera2D>(*types, {schema::Name("engine.Camera2D")}));
    ASSERT_TRUE(scene::RegisterComponent<proptest::SpriteRenderer>(*types));
    ASSERT_TRUE(scene::RegisterComponent<proptest::ThingA>(*types, {schema::Name("a.Thing")}));
    ASSERT_TRUE(scene::RegisterComponent<proptest::ThingB>(*types, {schema::Name("b.Thing")}));
    ASSERT_TRUE(scene::RegisterComponent<proptest::Material>(*types));
    // The provider has three outcomes: an error, an empty property for a key it does not serve or
    // a node without the component, and a full binding carrying the current generation.
    ASSERT_TRUE(types->RegisterBoundProperties(
        "proptest.Material", [](scene::Scene& sc, H h, std::string_view key) -> vorn::core::errs::Result<scene::BoundProperty> {
          // Lets a test check that a provider's own error reaches the caller as the reason of the
          // path error.
          if (key == "Broken") return std::unexpected(vorn::core::errs::New("material.bad", "broken parameter"));
          if (key != "Flash" && key != "Glow") return scene::BoundProperty{};
          auto* m = static_cast<proptest::Material*>(sc.GetByType(h, schema::HashName("proptest.Material")));
          if (!m) return scene::BoundProperty{};
          return scene::BoundProperty{std::string(key), schema::Kind::Float32, nullptr, m->gen, &materialAccess};
        }));
    s = scene::New(types);
    n2 = s->Create({}, "n2");
    n3 = s->Create3D({}, "n3");
    // ThingA is left out on purpose: ResolutionFailures needs a node without it, and the test that
    // resolves "a.Thing.v" adds it itself.
    for (H h : {n2, n3}) {
      scene::Add<proptest::Camera2D>(*s, h);
      scene::Add<proptest::SpriteRenderer>(*s, h);
      scene::Add<proptest::Material>(*s, h);
    }
    r = std::make_unique<propref::Resolver>(s.get(), [this]() -> propref::ScriptFields* {
      return scriptsRunning ? &scripts : nullptr;
    });
  }

  // Reports a failed resolution without ending the test, since fatal assertions need a function
  // returning void. The caller then goes on with a default reference.
  propref::Ref ok(H h, std::string_view path, bool any = false) {
    auto ref = any ? r->ResolveAny(h, path) : r->Resolve(h, path);
    EXPECT_TRUE(ref) << path << ": " << (ref ? "" : ref.error().Text());
    return ref ? *ref : propref::Ref{};
  }
  // Gives the reason text for comparison, after checking that the error is a PathError carrying
  // the path as it was passed in. A path that resolves against expectation gives "resolved", which
  // matches none of the expected reasons.
  std::string fail(H h, std::string_view path, bool any = false) {
    auto ref = any ? r->ResolveAny(h, path) : r->Resolve(h, path);
    if (ref) return "resolved";
    auto* pe = ref.error().As<propref::PathError>();
    EXPECT_NE(pe, nullptr);
    EXPECT_EQ(pe ? pe->Path : "", path);
    return pe ? pe->Reason : ref.error().Text();
  }
  proptest::Camera2D* cam(H h) { return scene::Get<proptest::Camera2D>(*s, h); }
};

TEST_F(RefFixture, PathsResolveToTheirShapeAndLane) {
  struct tc {
    H node;
    const char* path;
    propref::Owner owner;
    propref::Shape shape;
    // The index of the single component a path names, or -1 for the whole value: "Viewport.w"
    // gives 3, "Camera2D.zoom" gives -1.
    int lane;
  };
  // Field names match with either case of their first letter. A lane suffix keeps the shape of the
  // whole value, so "transform.position.x" is still Vec2. Rotation is one float in 2D and a
  // quaternion in 3D. In "a.Thing.v" the first dot belongs to the type name.
  const tc cases[] = {
      {n2, "transform.position.x", propref::Owner::Transform, propref::Shape::Vec2, 0},
      {n2, "transform.rotation", propref::Owner::Transform, propref::Shape::Float, -1},
      {n3, "transform.rotation", propref::Owner::Transform, propref::Shape::Quat, -1},
      {n3, "transform.Scale.z", propref::Owner::Transform, propref::Shape::Vec3, 2},
      {n2, "Camera2D.Zoom", propref::Owner::Component, propref::Shape::Float, -1},
      {n2, "Camera2D.zoom", propref::Owner::Component, propref::Shape::Float, -1},
      {n2, "Camera2D.zoom.x", propref::Owner::Component, propref::Shape::Float, 0},
      {n2, "engine.Camera2D.Viewport.w", propref::Owner::Component, propref::Shape::Vec4, 3},
      {n2, "SpriteRenderer.Tint.a", propref::Owner::Component, propref::Shape::Vec4, 3},
      {n2, "Camera2D.count", propref::Owner::Component, propref::Shape::Int, -1},
      {n2, "a.Thing.v", propref::Owner::Component, propref::Shape::Float, -1},
      {n2, "Material.Flash", propref::Owner::Component, propref::Shape::Float, -1},
      {n2, "script/game.demo.Spin.Speed", propref::Owner::Script, propref::Shape::Float, -1},
      {n2, "script/game.demo.Spin.Offset.y", propref::Owner::Script, propref::Shape::Vec2, 1},
  };
  scene::Add<proptest::ThingA>(*s, n2);
  for (const auto& c : cases) {
    const propref::Ref ref = ok(c.node, c.path);
    EXPECT_EQ(ref.Owner(), c.owner) << c.path;
    EXPECT_EQ(ref.Shape(), c.shape) << c.path;
    EXPECT_EQ(ref.Lane(), c.lane) << c.path;
  }
  // Both spellings must give the same identity, or two users of one field would not notice each
  // other.
  EXPECT_TRUE(ok(n2, "Camera2D.zoom").Same(ok(n2, "Camera2D.Zoom")));
}

TEST_F(RefFixture, ResolutionFailures) {
  struct tc {
    H node;
    const char* path;
    bool any;
    const char* reason;
  };
  // Reasons are compared in full, code and message. The locked field is tried with any set, to
  // show that read-only is refused even where discrete kinds are admitted.
  const tc cases[] = {
      {n2, "nodot", false, "needs Owner.Field"},
      {n2, ".zoom", false, "needs Owner.Field"},
      {n2, "Camera2D.", false, "needs Owner.Field"},
      {n3, "transform.rotation.x", false, "schema.unknown_type: unknown or ambiguous component transform.rotation"},
      {n2, "transform.size", false, "schema.bad_field: transform has position, rotation and scale"},
      {n2, "Thing.v", false, "schema.unknown_type: unknown or ambiguous component Thing"},
      {n2, "Camera2D.follow", false, "schema.bad_field: engine.Camera2D.follow has kind bool, which cannot be tweened"},
      {n2, "Camera2D.locked", true, "schema.bad_field: engine.Camera2D.locked is read-only"},
      {n2, "Camera2D.nothing", false, "schema.bad_field: engine.Camera2D has no field nothing"},
      {n2, "a.Thing.v", false, "scene.no_component: the node has no a.Thing"},
      {n2, "Material.Broken", false, "material.bad: broken parameter"},
      // The reason is that of the whole-path attempt.
      {n2, "Camera2D.zoom.y", false, "schema.unknown_type: unknown or ambiguous component Camera2D.zoom"},
      {n2, "script/game.demo.Spin.Name", false,
       "schema.bad_field: game.demo.Spin.Name has type string, which cannot be tweened"},
      {n2, "script/game.demo.Other.Speed", false,
       "schema.bad_field: the node has no script game.demo.Other with field Speed"},
  };
  for (const auto& c : cases) EXPECT_EQ(fail(c.node, c.path, c.any), c.reason) << c.path;
  // With no host the reason names the stopped scripts, which differs from the reason for a script
  // the node does not have.
  scriptsRunning = false;
  EXPECT_EQ(fail(n2, "script/game.demo.Spin.Speed"), "engine.module: scripts are not running in this world");
}

TEST_F(RefFixture, DiscreteValuesNeedResolveAny) {
  const propref::Ref follow = ok(n2, "Camera2D.follow", true);
  EXPECT_EQ(follow.Shape(), propref::Shape::Discrete);
  // A bool takes nonzero as true and stores it normalized: 7 goes in and the read below gives 1.
  ASSERT_TRUE(r->WriteDiscrete(follow, n2, 7, {}));
  EXPECT_TRUE(cam(n2)->follow);
  int64_t i = 0;
  vorn::core::ids::AssetID a;
  ASSERT_TRUE(r->ReadDiscrete(follow, n2, i, a));
  EXPECT_EQ(i, 1);
  const propref::Ref mode = ok(n2, "Camera2D.mode", true);
  ASSERT_TRUE(r->WriteDiscrete(mode, n2, 1, {}));
  EXPECT_EQ(cam(n2)->mode, proptest::Mode::B);
  Lanes l;
  // Discrete values have no lanes, so the lane-wise read must refuse them although the reference
  // itself is valid.
  EXPECT_FALSE(r->Read(follow, n2, l));
  EXPECT_EQ(fail(n2, "Camera2D.follow.x", true), "schema.unknown_type: unknown or ambiguous component Camera2D.follow");
}

TEST_F(RefFixture, WritesGoLaneByLane) {
  s->SetPosition(n2, {1, 2});
  // A reference to one lane takes its input from slot 0, whichever lane it names, and leaves the
  // others: {1, 2} becomes {5, 2}.
  ASSERT_TRUE(r->Write(ok(n2, "transform.position.x"), n2, {{5, 0, 0, 0}}));
  EXPECT_EQ(s->Local(n2).Position, (mathx::Vec2{5, 2}));
  ASSERT_TRUE(r->Write(ok(n2, "SpriteRenderer.Tint"), n2, {{1, 0.5f, 0.25f, 1}}));
  // The nines must be ignored. Had slot 3 been used for the alpha lane, tint.a would become 9 and
  // not 0.5.
  ASSERT_TRUE(r->Write(ok(n2, "SpriteRenderer.Tint.a"), n2, {{0.5f, 9, 9, 9}}));
  EXPECT_EQ(scene::Get<proptest::SpriteRenderer>(*s, n2)->tint, (mathx::Color{1, 0.5f, 0.25f, 0.5f}));
  Lanes got;
  // Reading one lane mirrors writing it: the value arrives in slot 0 and the second slot stays
  // zero.
  ASSERT_TRUE(r->Read(ok(n2, "SpriteRenderer.Tint.b"), n2, got));
  EXPECT_EQ(got.V[0], 0.25f);
  EXPECT_EQ(got.V[1], 0.0f);

  // Integers round halves away from zero; integer writes check the field's width.
  const propref::Ref count = ok(n2, "Camera2D.count");
  for (auto [in, want] : {std::pair{2.5f, 3}, std::pair{-2.5f, -3}, std::pair{2.4f, 2}}) {
    ASSERT_TRUE(r->Write(count, n2, {{in, 0, 0, 0}}));
    EXPECT_EQ(cam(n2)->count, want) << in;
  }
  // 3000000000 is above the 32-bit maximum of 2147483647, so the write is refused and the field
  // keeps the 2 from the loop above. The 64-bit field below takes the same number.
  EXPECT_FALSE(r->WriteInt(count, n2, 3000000000LL));
  EXPECT_EQ(cam(n2)->count, 2);
  ASSERT_TRUE(r->WriteInt(ok(n2, "Camera2D.big"), n2, 3000000000LL));
  EXPECT_EQ(cam(n2)->big, 3000000000LL);
  int64_t i = 0;
  ASSERT_TRUE(r->ReadInt(count, n2, i));
  EXPECT_EQ(i, 2);
  // 0.5 is exact in both float and double, so the widened value can be compared for equality.
  ASSERT_TRUE(r->Write(ok(n2, "Camera2D.fine"), n2, {{0.5f, 0, 0, 0}}));
  EXPECT_EQ(cam(n2)->fine, 0.5);

  // 3D transforms.
  ASSERT_TRUE(r->Write(ok(n3, "transform.position.z"), n3, {{7, 0, 0, 0}}));
  EXPECT_EQ(s->Local3D(n3).Position.Z, 7.0f);
}

// A reference given a lane its value does not have, or no longer matching its node,
// writes nothing.
TEST_F(RefFixture, WritesCheckLaneAndTarget) {
  // viewport lies right after zoom in the struct, so known values here would reveal a write that
  // ran past zoom's single float.
  cam(n2)->viewport = {1, 2, 3, 4};
  const propref::Ref zoom = ok(n2, "Camera2D.zoom");
  // WithLane yields a reference whose lane was not checked by path resolution, so Write itself has
  // to compare the lane with the shape.
  EXPECT_FALSE(r->Write(zoom.WithLane(3), n2, {{9, 9, 9, 9}}));
  // A quaternion is written whole or not at all; the path "transform.rotation.x" is refused for
  // the same node.
  EXPECT_FALSE(r->Write(ok(n3, "transform.rotation").WithLane(0), n3, {{9, 9, 9, 9}}));
  // One past the end: the four lanes of a rect are 0 to 3.
  EXPECT_FALSE(r->Write(ok(n2, "Camera2D.viewport").WithLane(4), n2, {{9, 9, 9, 9}}));
  EXPECT_EQ(cam(n2)->viewport, (mathx::Rect{1, 2, 3, 4}));
  EXPECT_EQ(cam(n2)->zoom, 0.0f);

  // The same field reference on a node without the component, or a stale node.
  const H bare = s->Create({}, "bare");
  // A reference is not tied to the node it was resolved on, so each use has to look for the
  // component on the node given.
  EXPECT_FALSE(r->Write(zoom, bare, {{1, 0, 0, 0}}));
  EXPECT_FALSE(r->Write(zoom, H{999, 1}, {{1, 0, 0, 0}}));

  // A transform reference made for 2D stops working after the node became 3D.
  const propref::Ref pos = ok(n2, "transform.position");
  ASSERT_TRUE(s->SetSpace(n2, scene::Space::ThreeD));
  Lanes l;
  EXPECT_FALSE(r->Read(pos, n2, l));
  EXPECT_FALSE(r->Write(pos, n2, l));
}

TEST_F(RefFixture, IdentityOfReferences) {
  cam(n2)->viewport = {};
  const propref::Ref whole = ok(n2, "Camera2D.viewport"), x = ok(n2, "Camera2D.viewport.x"),
                     y = ok(n2, "Camera2D.viewport.y");
  EXPECT_FALSE(x.Same(y));
  EXPECT_TRUE(x.Overlaps(whole));
  EXPECT_TRUE(y.Overlaps(whole));
  EXPECT_FALSE(x.Overlaps(y));
  // The hash leaves the lane out, so overlapping references share it and a lookup by hash can find
  // a lane when asked about the whole. Same and Overlaps then tell them apart.
  EXPECT_EQ(x.Hash(), whole.Hash());
  EXPECT_EQ(y.Hash(), whole.Hash());
  EXPECT_NE(ok(n2, "Camera2D.zoom").Hash(), whole.Hash());
  EXPECT_NE(ok(n2, "Material.Flash").Hash(), ok(n2, "Material.Glow").Hash());
  // The hash feed differs by lane.
  vorn::core::rewind::Hasher a, b;
  x.HashTo(a);
  y.HashTo(b);
  EXPECT_NE(a.Sum(), b.Sum());

  // A single lane fits where a float is wanted; a whole value fits its own shape, not a smaller
  // one.
  EXPECT_TRUE(x.Fits(propref::Shape::Float));
  EXPECT_FALSE(whole.Fits(propref::Shape::Float));
  EXPECT_TRUE(whole.Fits(propref::Shape::Vec4));
  EXPECT_FALSE(whole.Fits(propref::Shape::Vec2));
  EXPECT_EQ(whole.LaneCount(), 4);
  EXPECT_EQ(x.LaneCount(), 1);
}

TEST_F(RefFixture, ScriptFields) {
  ASSERT_TRUE(r->Write(ok(n2, "script/game.demo.Spin.Speed"), n2, {{2.5f, 0, 0, 0}}));
  EXPECT_EQ(scripts.speed, 2.5f);
  ASSERT_TRUE(r->Write(ok(n2, "script/game.demo.Spin.Offset.y"), n2, {{3, 0, 0, 0}}));
  EXPECT_EQ(scripts.offset[1], 3.0f);
  Lanes l;
  ASSERT_TRUE(r->Read(ok(n2, "script/game.demo.Spin.Offset"), n2, l));
  EXPECT_EQ(l.V[1], 3.0f);
  const propref::Ref count = ok(n2, "script/game.demo.Spin.Count");
  ASSERT_TRUE(r->WriteInt(count, n2, -4));
  int64_t i = 0;
  ASSERT_TRUE(r->ReadInt(count, n2, i));
  EXPECT_EQ(i, -4);
  // Stopping the scripts must also fail references resolved while they ran, as the host is fetched
  // again on use.
  scriptsRunning = false;
  EXPECT_FALSE(r->Read(count, n2, l));
}

TEST_F(RefFixture, BoundPropertiesReadWriteAndRebind) {
  propref::Ref flash = ok(n2, "Material.Flash");
  ASSERT_TRUE(r->Write(flash, n2, {{0.75f, 0, 0, 0}}));
  Lanes l;
  ASSERT_TRUE(r->Read(flash, n2, l));
  EXPECT_EQ(l.V[0], 0.75f);
  // The material changed: the binding is no longer valid and is bound again by key.
  scene::Get<proptest::Material>(*s, n2)->gen = 5;
  // Refresh may change the reference it is given, hence the non-const variables in this test.
  EXPECT_TRUE(r->Refresh(flash, n2));
  scene::Remove<proptest::Material>(*s, n2);
  scene::Get<proptest::Material>(*s, n3)->gen = 9;
  propref::Ref other = ok(n3, "Material.Flash");
  scene::Get<proptest::Material>(*s, n3)->gen = 10;
  // The node is merely queued for destruction, as no Flush follows, yet the outdated binding must
  // already fail to refresh.
  s->Destroy(n3);
  EXPECT_FALSE(r->Refresh(other, n3));
  // A plain field reference has no generation to renew, so Refresh succeeds even though another
  // component of the node was removed.
  propref::Ref zoom = ok(n2, "Camera2D.zoom");
  EXPECT_TRUE(r->Refresh(zoom, n2));
}

}  // namespace
