/*
 * Attaches the physics module to an editor world and follows one node's box and capsule through
 * the outline service. The same buffer and provider are used throughout, so each step builds on
 * the one before: first build, cached reads, a broken box, then detach. Revisions show whether an
 * outline was rebuilt.
 */
#include "vorn/contracts/shapes2d/shapes2d.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

namespace sh = vorn::contracts::shapes2d;

TEST(PhysicsOutlines, ProviderAppendsCachedOutlinesOfANodesColliders) {
  Fixture f;
  auto w = engine::NewWorld("edit");
  const engine::module::AttachContext ctx{.World = w.get(), .Scene = f.scene.get(), .Log = {}, .Editor = true,
                                          .Play = false};
  ASSERT_TRUE(f.module->AttachWorld(ctx));
  auto p = engine::ServiceOf<sh::Provider>(w.get(), sh::ServiceID);
  ASSERT_TRUE(p);
  H n = f.Node("N");
  f.Box(n, {2, 4})->Common.Offset = {1, 0};
  auto* cap = scene::Add<CapsuleCollider2D>(*f.scene, n);
  *cap = DefaultCapsule();
  const auto id = f.scene->ID(n);
  sh::Buffer buf{};
  ASSERT_TRUE(p->Append(id, "", &buf));
  ASSERT_EQ(buf.Contours.size(), 2u);
  EXPECT_EQ(buf.Contours[0].Key, "physics.BoxCollider2D");
  EXPECT_EQ(buf.Contours[0].ID.Part, 1u);
  // Half of {2, 4} is (1, 2), so the corner (-1, -2) plus the offset (1, 0) is (0, -2).
  EXPECT_EQ(buf.Vertices(buf.Contours[0])[0], (Vec2{0, -2}));
  // Two arcs of 17 points each.
  EXPECT_EQ(buf.Contours[1].Count, 34);
  const uint64_t rev = buf.Contours[0].Revision;

  // Unchanged colliders keep their revision; a changed one gets a new one.
  buf.Reset();
  ASSERT_TRUE(p->Append(id, "physics.BoxCollider2D", &buf));
  EXPECT_EQ(buf.Contours[0].Revision, rev);
  // Friction does not shape the outline, so the cached entry must still match.
  scene::Get<BoxCollider2D>(*f.scene, n)->Common.Friction = 0.1f;
  buf.Reset();
  ASSERT_TRUE(p->Append(id, "physics.BoxCollider2D", &buf));
  EXPECT_EQ(buf.Contours[0].Revision, rev);
  scene::Get<BoxCollider2D>(*f.scene, n)->Size = {0, 1};
  buf.Reset();
  // Naming the capsule skips the broken box, and leaves one contour in the buffer for the failing
  // call below.
  ASSERT_TRUE(p->Append(id, "physics.CapsuleCollider2D", &buf));
  const auto bad = p->Append(id, "", &buf);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "physics.BoxCollider2D: box dimensions must be positive and finite");
  EXPECT_EQ(buf.Contours.size(), 1u) << "a failed call leaves the buffer as it was";
  EXPECT_EQ(p->Append(id, "physics.EdgeCollider2D", &buf).error().Text(),
            "selected shape does not exist on the source node");
  EXPECT_EQ(p->Append(core::ids::NewNodeID(), "", &buf).error().Text(), "shape source node does not exist");
  EXPECT_FALSE(p->Append(id, "", nullptr));

  // A second attach for the same scene keeps the provider; detaching closes it.
  ASSERT_TRUE(f.module->AttachWorld(ctx));
  EXPECT_EQ(engine::ServiceOf<sh::Provider>(w.get(), sh::ServiceID), p);
  f.module->DetachWorld(ctx);
  EXPECT_FALSE(w->ServiceAny(sh::ServiceID));
  // The test still holds p, so the removed provider can be called and must refuse.
  EXPECT_EQ(p->Append(id, "", &buf).error().Text(), "shape provider is closed");
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
