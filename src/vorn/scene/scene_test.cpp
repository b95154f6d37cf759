#include "vorn/scene/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/scene/noderef.hpp"

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace ids = vorn::core::ids;

std::unique_ptr<scene::Scene> newScene() { return scene::New(scene::NewTypes(schema::NewRegistry())); }

TEST(Scene, NewSceneHoldsOnlyTheRoot) {
  auto s = newScene();
  const auto root = s->Root();
  EXPECT_TRUE(s->IsAlive(root));
  EXPECT_FALSE(s->ID(root).IsZero());
  EXPECT_EQ(s->Name(root), "root");
  EXPECT_EQ(s->PreOrder(), std::vector<scene::NodeHandle>{root});
  EXPECT_EQ(s->Revision(), 0u);
  EXPECT_EQ(s->StructureRevision(), 0u);
}

TEST(Scene, CreateUnderRootStaleParentAndExistingIdentity) {
  auto s = newScene();
  const auto a = s->Create({}, "a");
  ASSERT_TRUE(s->IsAlive(a));
  EXPECT_EQ(s->Revision(), 2u);
  EXPECT_EQ(s->StructureRevision(), 1u);
  EXPECT_EQ(s->Create(scene::NodeHandle{a.Index, a.Gen + 1}, "x"), scene::NodeHandle{});
  EXPECT_EQ(s->CreateWithID({}, "again", s->ID(a)), a);
  EXPECT_EQ(s->ByID(s->ID(a)), a);
  EXPECT_EQ(s->Name(s->Create(a, "")), "Node");
}

TEST(Scene, PreOrderParentsBeforeChildrenInSiblingOrder) {
  auto s = newScene();
  const auto a = s->Create({}, "a");
  const auto b = s->Create({}, "b");
  const auto a1 = s->Create(a, "a1");
  const auto a2 = s->Create(a, "a2");
  const auto a11 = s->Create(a1, "a11");
  EXPECT_EQ(s->PreOrder(), (std::vector<scene::NodeHandle>{s->Root(), a, a1, a11, a2, b}));
}

TEST(Scene, DestroyIsQueuedUntilFlush) {
  auto s = newScene();
  const auto a = s->Create({}, "a");
  const auto child = s->Create(a, "child");
  const auto id = s->ID(child);
  s->Destroy(s->Root());
  s->Destroy(scene::NodeHandle{});
  EXPECT_EQ(s->Pending(), 0);

  s->SetLocal(child, {{3, 4}, 0, {1, 1}});
  s->Destroy(a);
  EXPECT_FALSE(s->IsAlive(a));
  EXPECT_FALSE(s->IsAlive(child));
  // Identity, name and local transform stay readable until the flush.
  EXPECT_EQ(s->ID(child), id);
  EXPECT_EQ(s->Name(child), "child");
  EXPECT_EQ(s->Local(child).Position.X, 3.0f);
  EXPECT_EQ(s->Pending(), 1);
  s->Destroy(child);  // already queued with its parent
  EXPECT_EQ(s->Pending(), 1);

  s->Flush();
  EXPECT_TRUE(s->ID(child).IsZero());
  EXPECT_EQ(s->Name(child), "");
  EXPECT_EQ(s->Local(child).Position.X, 0.0f);
  EXPECT_EQ(s->ByID(id), scene::NodeHandle{});
  EXPECT_EQ(s->PreOrder(), std::vector<scene::NodeHandle>{s->Root()});

  // The freed slot is handed out again with a higher generation.
  const auto c = s->Create({}, "c");
  EXPECT_FALSE(s->IsAlive(child));
  EXPECT_FALSE(s->IsAlive(a));
  EXPECT_TRUE(c.Index == a.Index || c.Index == child.Index);
}

// A transform pass (or any reader of the order) between Destroy and Flush rebuilds the
// order with the queued nodes still in it; the flush that frees them must drop them.
TEST(Scene, FlushDropsFreedNodesFromAnOrderReadAfterDestroy) {
  auto s = newScene();
  const auto a = s->Create({}, "a");
  const auto a1 = s->Create(a, "a1");
  const auto b = s->Create({}, "b");
  s->Destroy(a);
  s->UpdateTransforms();
  EXPECT_EQ(s->PreOrder(), (std::vector<scene::NodeHandle>{s->Root(), a, a1, b}));
  s->Flush();
  EXPECT_EQ(s->PreOrder(), (std::vector<scene::NodeHandle>{s->Root(), b}));
}

TEST(Scene, DeepTreesDoNotRecurse) {
  auto s = newScene();
  scene::NodeHandle top = s->Create({}, "top"), h = top;
  for (int i = 0; i < 200000; i++) h = s->Create(h, "n");
  EXPECT_EQ(s->PreOrder().size(), 200002u);
  s->SetLocal(top, {{1, 0}, 0, {1, 1}});
  EXPECT_EQ(s->WorldPosition(h).X, 1.0f);
  s->Destroy(top);
  s->Flush();
  EXPECT_EQ(s->PreOrder().size(), 1u);
}

TEST(Scene, WorldMatricesComposeParentsFirst) {
  auto s = newScene();
  const auto p = s->Create({}, "p");
  const auto c = s->Create(p, "c");
  const auto g = s->Create(c, "g");
  s->SetLocal(p, {{10, 0}, float(M_PI / 2), {1, 1}});
  s->SetLocal(c, {{1, 0}, 0, {2, 2}});
  s->SetLocal(g, {{1, 0}, 0, {1, 1}});
  EXPECT_FALSE(s->EffectiveEnabled(g));  // not yet visited by a pass
  const mathx::Vec2 w = s->WorldPosition(g);
  EXPECT_NEAR(w.X, 10, 1e-5);
  EXPECT_NEAR(w.Y, 3, 1e-5);
  EXPECT_TRUE(s->EffectiveEnabled(g));

  // Moving the parent makes the grandchild dirty again.
  s->SetLocal(p, {{0, 0}, 0, {1, 1}});
  EXPECT_NEAR(s->WorldPosition(g).X, 3, 1e-5);

  // A zero scale counts as one.
  EXPECT_EQ((scene::Transform2D{{0, 0}, 0, {0, 0}}.Matrix()), mathx::Mat3Identity());

  // A node queued for destruction turns inactive at the next pass.
  s->Destroy(c);
  s->UpdateTransforms();
  EXPECT_FALSE(s->EffectiveEnabled(c));
  EXPECT_EQ(s->World(scene::NodeHandle{}), mathx::Mat3Identity());
}

TEST(NodeRef, ChangingTheIdentityDropsTheCachedHandle) {
  scene::NodeRef r{ids::NodeID{1, 2}, scene::NodeHandle{3, 4}, 9, true};
  r.SetNodeRefID(ids::NodeID{1, 2});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.handle.Gen, 4u);
  r.SetNodeRefID(ids::NodeID{5, 6});
  EXPECT_EQ(r.NodeRefID(), (ids::NodeID{5, 6}));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.handle.IsZero());
  EXPECT_EQ(r.rev, 0u);
}

}  // namespace
