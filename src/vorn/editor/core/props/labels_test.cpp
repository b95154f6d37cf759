/*
 * Checks icons, labels, ambiguous names and the angle cache against a small registry and scene.
 * The fixture registers five component types, gives three of them icons with priorities and hides
 * one, then creates a new scene for each test, so its tests share no nodes. The angle test needs
 * no scene and runs without the fixture.
 */
#include "vorn/editor/core/props/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace labeltest {

namespace schema = vorn::schema;

struct LampComp {
  float power;
  static void vorn_fields(schema::FieldList<LampComp>& f) { VORN_FIELD(power); }
};
struct CameraComp {
  float fov;
  static void vorn_fields(schema::FieldList<CameraComp>& f) { VORN_FIELD(fov); }
};
struct SpriteComp {
  float alpha;
  static void vorn_fields(schema::FieldList<SpriteComp>& f) { VORN_FIELD(alpha); }
};
struct SecretComp {
  int32_t n;
  static void vorn_fields(schema::FieldList<SecretComp>& f) { VORN_FIELD(n); }
};
struct PlainComp {
  int32_t n;
  static void vorn_fields(schema::FieldList<PlainComp>& f) { VORN_FIELD(n); }
};

}  // namespace labeltest

namespace vorn::editor::core::props {
namespace {

namespace mathx = vorn::core::mathx;
using namespace labeltest;

class Labels : public ::testing::Test {
 protected:
  // The order matters: offer and the Hidden line look up descriptors by native type, so the types
  // must be registered first. PlainComp is given no icon, to have a visible component that offers
  // none.
  void SetUp() override {
    // Registration order gives the ranks: Lamp before Camera before Sprite.
    ASSERT_TRUE(scene::RegisterComponent<LampComp>(*types));
    ASSERT_TRUE(scene::RegisterComponent<CameraComp>(*types));
    ASSERT_TRUE(scene::RegisterComponent<SpriteComp>(*types));
    ASSERT_TRUE(scene::RegisterComponent<SecretComp>(*types));
    ASSERT_TRUE(scene::RegisterComponent<PlainComp>(*types));
    offer<LampComp>("comp.lamp", 1);
    offer<CameraComp>("comp.camera", 2);
    offer<SpriteComp>("comp.sprite", 2);
    reg->ByNativeType(schema::NativeOf<SecretComp>())->Hidden = true;
    s = scene::New(types);
  }
  template <class T>
  void offer(const char* icon, int64_t prio) {
    // T must be registered by now, as the descriptor is used without a null check.
    auto* d = reg->ByNativeType(schema::NativeOf<T>());
    d->Icon = icon;
    d->NodeIcon = prio;
  }

  // Members are initialized in declaration order and types is built from reg, so reg must come
  // first.
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
};

TEST_F(Labels, IconsByPriorityThenRegistrationOrder) {
  auto node = [&](const char* name) { return s->Create(s->Root(), name); };
  auto both = node("both");
  scene::Add<LampComp>(*s, both);
  scene::Add<CameraComp>(*s, both);
  EXPECT_EQ(NodeIconOf(*s, both).Icon, "comp.camera");

  auto tie = node("tie");  // same priority: the type registered first wins, whatever the order here
  scene::Add<SpriteComp>(*s, tie);
  scene::Add<CameraComp>(*s, tie);
  // Both offer priority 2; camera was registered just before sprite, so its rank is the lower one.
  EXPECT_EQ(NodeIconOf(*s, tie).Icon, "comp.camera");

  auto hidden = node("hidden");
  scene::Add<SecretComp>(*s, hidden);
  EXPECT_TRUE(NodeIconOf(*s, hidden).Bare);
  EXPECT_EQ(NodeIconOf(*s, hidden).Icon, "");
  EXPECT_EQ(NodeLabel(*s, hidden, false).Icon, kNodeIcon);

  auto plain = node("plain");
  scene::Add<PlainComp>(*s, plain);
  // PlainComp is visible, so the node is not bare, but it offers no icon and the generic one
  // stands in.
  EXPECT_FALSE(NodeIconOf(*s, plain).Bare);
  EXPECT_EQ(NodeIconOf(*s, plain).Icon, kNodeIcon);
}

TEST_F(Labels, NamesPathsAndAmbiguity) {
  auto parent = s->Create(s->Root(), "Ship");
  auto child = s->Create(parent, "Gun");
  Label top = NodeLabel(*s, parent, true);
  EXPECT_EQ(top.Name, "Ship");  // a child of the root: no parent name
  EXPECT_EQ(top.Path, "Ship");
  Label l = NodeLabel(*s, child, true);
  EXPECT_EQ(l.Name, "Ship \u203a Gun");
  EXPECT_EQ(l.Path, "Ship/Gun");
  EXPECT_EQ(NodeLabel(*s, child, false).Name, "Gun");
  EXPECT_EQ(NodeLabel(*s, scene::NodeHandle{}, true).Name, "");

  auto a = s->Create(s->Root(), "Enemy");
  auto b = s->Create(parent, "Enemy");
  auto c = s->Create(s->Root(), "Boss");
  const scene::NodeHandle nodes[] = {a, b, c};
  // The two enemies have different parents, but only names are counted: Enemy twice, Boss once.
  EXPECT_EQ(Ambiguous(*s, nodes), (std::unordered_set<std::string>{"Enemy"}));
}

TEST(EulerAngles, ConversionsAndTheStableCache) {
  EXPECT_EQ(EulerDeg(mathx::Quat{0, 0, 0, 0}).X, 0.0f);
  const mathx::Vec3 id = EulerDeg(mathx::Quat{0, 0, 0, 1});
  EXPECT_EQ(id.X + id.Y + id.Z, 0.0f);
  // Exactly zero, never a negative zero that texts would show as "-0".
  EXPECT_FALSE(std::signbit(id.X) || std::signbit(id.Y) || std::signbit(id.Z));
  // 45° about y becomes y = sin 22.5° ≈ 0.3827 and w = cos 22.5° ≈ 0.9239; the way back rounds,
  // hence the tolerance.
  const mathx::Vec3 back = EulerDeg(QuatFromEulerDeg({0, 45, 0}));
  EXPECT_NEAR(back.Y, 45.0f, 1e-4f);
  EXPECT_NEAR(back.X, 0.0f, 1e-4f);

  EulerCache cache;
  const vorn::core::ids::NodeID n{0, 1};
  const mathx::Quat q = cache.Set(n, {180, 0, 0});
  const mathx::Vec3 kept = cache.Get(n, q);
  EXPECT_EQ(kept.X, 180.0f);  // as typed, not an equivalent triple
  // A change of 0.001 in z is enough to break the exact match, so Get replaces the typed entry of
  // the same node.
  const mathx::Quat moved{q.X, q.Y, q.Z + 1e-3f, q.W};
  const mathx::Vec3 fresh = cache.Get(n, moved);
  EXPECT_EQ(fresh.X, EulerDeg(moved).X);  // any change recomputes
  // Set and Get both wrote under n, so the cache holds one entry here and rejecting it empties the
  // cache.
  cache.Retain([](vorn::core::ids::NodeID) { return false; });
  EXPECT_EQ(cache.Len(), 0u);
}

}  // namespace
}  // namespace vorn::editor::core::props
