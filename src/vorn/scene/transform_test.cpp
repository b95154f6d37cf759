/*
 * Tests of the local transforms and of how a scene turns them into world and render matrices. Most
 * cases build a small tree through the fixture's scene s, change it, and read the result back
 * through a world query or after UpdateTransforms. Where a structural change such as Reparent or
 * Destroy must have taken effect, the test calls Flush first. The remaining cases cover the 2D and
 * 3D space rules, the conversion between both forms, and presentation overrides, which affect
 * render matrices but not world ones.
 */
#include "vorn/scene/transform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "vorn/scene/fixture_test.hpp"

namespace {

namespace scene = vorn::scene;
namespace mathx = vorn::core::mathx;
using scenetest::SceneFixture;
using H = scene::NodeHandle;

// The type of got picks the overload, so callers can write want as a bare braced list. The
// tolerance is absolute and applies to each component; it absorbs the rounding left by float
// rotations such as a quarter turn.
void expectNear(mathx::Vec2 got, mathx::Vec2 want) {
  EXPECT_NEAR(got.X, want.X, 1e-5);
  EXPECT_NEAR(got.Y, want.Y, 1e-5);
}
void expectNear(mathx::Vec3 got, mathx::Vec3 want) {
  EXPECT_NEAR(got.X, want.X, 1e-5);
  EXPECT_NEAR(got.Y, want.Y, 1e-5);
  EXPECT_NEAR(got.Z, want.Z, 1e-5);
}

TEST(Transforms, LocalMatrices) {
  // A zero-valued transform must act as the identity, which works because the scale (0, 0) is read
  // as (1, 1).
  EXPECT_EQ((scene::Transform2D{{0, 0}, 0, {0, 0}}.Matrix()), mathx::Mat3Identity());
  const mathx::Mat3 flat = scene::Transform2D{{0, 0}, 0, {0, 2}}.Matrix();
  EXPECT_EQ(flat.M[0], 0.0f);  // a single zero is kept
  EXPECT_EQ(flat.M[4], 2.0f);
  // The translation (1, 2, 3) sits in elements 12 to 14, so the matrix is stored column by column.
  // The zero quaternion and zero scale leave the rest as the identity.
  EXPECT_EQ((scene::Transform3D{{1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0}}.Matrix()),
            (mathx::Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}));
  const mathx::Quat q = mathx::QuatAxisAngle({0, 1, 0}, 0.7f);
  const mathx::Mat4 unit = scene::Transform3D{{0, 0, 0}, q, {1, 1, 1}}.Matrix();
  // Doubling all four parts of the quaternion keeps its direction, so after normalising both
  // matrices must agree. Without that step the longer quaternion would distort the result.
  const mathx::Mat4 twice = scene::Transform3D{{0, 0, 0}, {q.X * 2, q.Y * 2, q.Z * 2, q.W * 2}, {1, 1, 1}}.Matrix();
  EXPECT_TRUE(unit.NearlyEqual(twice, 1e-6f));
}

TEST_F(SceneFixture, WorldMatricesComposeParentsFirst) {
  // A chain of three: g under c under p. For g, the scale 2 and offset 1 of c give 1 × 2 + 1 = 3
  // along X; the quarter turn of p makes that (0, 3), and its position adds 10 to X, giving (10,
  // 3).
  const H p = s->Create({}, "p"), c = s->Create(p, "c"), g = s->Create(c, "g");
  s->SetLocal(p, {{10, 0}, float(M_PI / 2), {1, 1}});
  s->SetLocal(c, {{1, 0}, 0, {2, 2}});
  s->SetLocal(g, {{1, 0}, 0, {1, 1}});
  EXPECT_FALSE(s->EffectiveEnabled(g));  // not yet visited by a pass
  // Asking for a world position brings the tree up to date by itself, which is why the active flag
  // turns true on the next line without an explicit UpdateTransforms.
  expectNear(s->WorldPosition(g), {10, 3});
  EXPECT_TRUE(s->EffectiveEnabled(g));
  // Moving the parent marks every descendant dirty again.
  s->SetPosition(p, {0, 0});
  // Read the flag before the next WorldPosition call, because that call recomputes the matrix.
  // SetPosition left the quarter turn of p in place, so the new result is (0, 3).
  EXPECT_TRUE(s->nodeFlags(g) & scene::flagWorldDirty);
  expectNear(s->WorldPosition(g), {0, 3});
  // A node that was moved by the flush is dirty with its subtree.
  const H q = s->Create({}, "q");
  s->SetPosition(q, {100, 0});
  // This pass leaves the tree up to date, so the new position of g further down can only come from
  // the move itself.
  s->UpdateTransforms();
  ASSERT_TRUE(s->Reparent(c, q, -1));
  s->Flush();
  // Under q the quarter turn of p no longer applies: 100 + 1 + 1 × 2 = 103 on X.
  expectNear(s->WorldPosition(g), {103, 0});
}

// The pass keeps two rows of each world matrix: what it keeps, with the implied (0, 0, 1),
// is the full 3×3 product of the locals from the top, bit for bit, zero and mirrored
// scales and half turns included.
TEST_F(SceneFixture, WorldMatricesAreTheFullProductsBitForBit) {
  // Each entry becomes the child of the one before it, so the zero Y scale of the third node also
  // runs through the products of those below it. The negative zeros are there because their sign
  // survives only if the arithmetic is the same.
  const scene::Transform2D chain[] = {
      {{10, -4}, float(M_PI), {1, 1}},      {{0, 0}, 0, {-1, 1}},         {{-0.0f, 3}, float(-M_PI / 3), {0, 2}},
      {{1e6f, 1e-6f}, 0.25f, {1e-3f, -7}}, {{0, 0}, float(M_PI / 2), {0, 0}}, {{2, 2}, -0.0f, {-1, -1}},
  };
  H parent{};
  mathx::Mat3 want = mathx::Mat3Identity();
  std::vector<std::pair<H, mathx::Mat3>> nodes;
  for (const auto& local : chain) {
    const H h = s->Create(parent, "n");
    s->SetLocal(h, local);
    // The product grows from the top with the parent on the left. Grouping the same factors
    // differently could round differently and fail the exact comparison.
    want = want.Mul(local.Matrix());
    nodes.emplace_back(h, want);
    parent = h;
  }
  for (size_t i = 0; i < nodes.size(); i++) {
    const mathx::Mat3 got = s->World(nodes[i].first);
    // The bits are compared because == on floats treats 0.0 and -0.0 as equal.
    for (int k = 0; k < 9; k++)
      EXPECT_EQ(std::bit_cast<uint32_t>(got.M[k]), std::bit_cast<uint32_t>(nodes[i].second.M[k]))
          << "node " << i << " element " << k;
  }
}

TEST_F(SceneFixture, TransformSettersDoNotChangeTheRevision) {
  const H a = s->Create({}, "a");
  struct tc {
    const char* name;
    std::function<void()> op;
    // How much the revision must grow through op: 0 for no change, 1 for one step.
    uint64_t rises;
  };
  // The order matters: "SetEnabled same" relies on the node still being enabled, and the case
  // after it disables it. SetLayers raises the revision even when given the current value, unlike
  // SetEnabled.
  const tc cases[] = {
      {"SetPosition", [&] { s->SetPosition(a, {1, 2}); }, 0},
      {"SetLocal", [&] { s->SetLocal(a, scene::Identity2D); }, 0},
      {"SetEnabled same", [&] { s->SetEnabled(a, true); }, 0},
      {"SetEnabled change", [&] { s->SetEnabled(a, false); }, 1},
      {"SetLayers same", [&] { s->SetLayers(a, s->Layers(a)); }, 1},
  };
  for (const auto& c : cases) {
    // Read anew for each case, so that a rise in one does not count in the next.
    const uint64_t rev = s->Revision();
    c.op();
    EXPECT_EQ(s->Revision(), rev + c.rises) << c.name;
  }
}

TEST_F(SceneFixture, ActiveFollowsEnabledAncestors) {
  const H p = s->Create({}, "p"), c = s->Create(p, "c");
  s->UpdateTransforms();
  s->SetEnabled(p, false);
  EXPECT_TRUE(s->Enabled(c));
  EXPECT_TRUE(s->EffectiveEnabled(c));  // until the next pass
  s->UpdateTransforms();
  EXPECT_FALSE(s->EffectiveEnabled(c));
  // The parent is enabled again first, so that the queued destruction is the one remaining reason
  // for c to be inactive. No Flush follows, so c can still be queried.
  s->SetEnabled(p, true);
  s->Destroy(c);
  s->UpdateTransforms();
  EXPECT_FALSE(s->EffectiveEnabled(c));  // queued for destruction
  // The root's active flag follows its own enabled flag alone.
  s->SetEnabled(s->Root(), false);
  s->UpdateTransforms();
  EXPECT_FALSE(s->EffectiveEnabled(s->Root()));
  // The own flag of p is still true here; it is inactive because the root above it is disabled.
  EXPECT_FALSE(s->EffectiveEnabled(p));
}

// A pass is skipped while nothing it reads changed since the last one. After a pass, each
// kind of change must still reach the next one: every node's world matrix and active
// flag then equal those of a scene that took the same change with no pass before it.
TEST_F(SceneFixture, EveryChangeAfterAPassReachesTheNext) {
  using change = void (*)(scene::Scene&);
  // The changes find their nodes by path instead of capturing handles, so one function can run on
  // both scenes.
  const std::pair<const char*, change> changes[] = {
      {"move", [](scene::Scene& t) { t.SetPosition(t.Find(t.Root(), "a"), {5, 6}); }},
      {"disable", [](scene::Scene& t) { t.SetEnabled(t.Find(t.Root(), "a"), false); }},
      {"reparent",
       [](scene::Scene& t) {
         // Reparent is followed by Flush so that the move is in place before the compared pass.
         ASSERT_TRUE(t.Reparent(t.Find(t.Root(), "a/b"), t.Find(t.Root(), "c"), -1));
         t.Flush();
       }},
      {"destroy",
       [](scene::Scene& t) {
         t.Destroy(t.Find(t.Root(), "a"));
         t.Flush();
       }},
      {"destroy queued", [](scene::Scene& t) { t.Destroy(t.Find(t.Root(), "a")); }},
      {"create", [](scene::Scene& t) { t.SetPosition(t.Create(t.Find(t.Root(), "c"), "d"), {1, 1}); }},
      {"space", [](scene::Scene& t) { ASSERT_TRUE(t.SetSpace(t.Find(t.Root(), "c"), scene::Space::ThreeD)); }},
      {"rotate 3d",
       [](scene::Scene& t) {
         const H c = t.Find(t.Root(), "c");
         ASSERT_TRUE(t.SetSpace(c, scene::Space::ThreeD));
         // This pass lies inside the change and so runs in both scenes. It makes the node's 3D
         // state current, so that the position set next has to be noticed on its own.
         t.UpdateTransforms();
         t.SetPosition3D(c, {1, 2, 3});
       }},
  };
  // Gives both scenes the same nodes in the same creation order: a with child b and grandchild
  // leaf, and c beside a. The comparison by index below depends on that.
  auto build = [](scene::Scene& t) {
    const H a = t.Create({}, "a"), b = t.Create(a, "b"), c = t.Create({}, "c");
    t.SetLocal(a, {{10, 0}, 0.5f, {2, 2}});
    t.SetPosition(b, {1, 0});
    t.SetPosition(c, {0, 7});
    t.Create(b, "leaf");
  };
  for (const auto& [what, apply] : changes) {
    SCOPED_TRACE(what);
    // New scenes for each change, so that no case sees the effects of an earlier one. They share
    // the fixture's type table.
    auto passed = scene::New(types), fresh = scene::New(types);
    build(*passed);
    build(*fresh);
    passed->UpdateTransforms();
    passed->UpdateTransforms();  // nothing changed: skipped
    apply(*passed);
    apply(*fresh);
    passed->UpdateTransforms();
    fresh->UpdateTransforms();
    // Asserted, not just expected, because the loop indexes both orders with one counter.
    ASSERT_EQ(passed->PreOrder().size(), fresh->PreOrder().size());
    for (size_t i = 0; i < fresh->PreOrder().size(); ++i) {
      const H f = fresh->PreOrder()[i], p = passed->PreOrder()[i];
      // Handles from two scenes are not compared directly; equal paths show that the pair stands
      // for the same node.
      ASSERT_EQ(passed->Path(p), fresh->Path(f));
      EXPECT_EQ(passed->World(p), fresh->World(f)) << fresh->Path(f);
      EXPECT_EQ(passed->World4(p), fresh->World4(f)) << fresh->Path(f);
      EXPECT_EQ(passed->EffectiveEnabled(p), fresh->EffectiveEnabled(f)) << fresh->Path(f);
    }
    EXPECT_EQ(passed->validate(), "");
  }
}

TEST_F(SceneFixture, ThreeDNodesAndTwoDNodesUnderThem) {
  const H n3 = s->Create3D({}, "n3");
  ASSERT_FALSE(n3.IsZero());
  s->SetLocal3D(n3, {{1, 2, 3}, mathx::QuatIdentity(), {1, 1, 1}});
  // A 3D node directly under the root: its world is its local matrix, its 2D position
  // the mirrored translation.
  expectNear(s->WorldPosition3D(n3), {1, 2, 3});
  expectNear(s->WorldPosition(n3), {1, -2});
  // A 2D child of a 3D node is placed relative to it, with Y flipped into 3D.
  const H c = s->Create(n3, "c");
  EXPECT_EQ(s->Space(c), scene::Space::ThreeD);  // inherits
  const H flat = s->Create2D(n3, "flat");
  s->SetPosition(flat, {1, 2});
  expectNear(s->WorldPosition(flat), {1, 2});
  // Lifting flat's (1, 2) gives (1, -2, 0); adding the parent's (1, 2, 3) gives (2, 0, 3). The 2D
  // world position on the line before leaves the 3D parent out and stays (1, 2).
  expectNear(s->WorldPosition3D(flat), {2, 0, 3});
  EXPECT_TRUE(s->Under3D(flat));
  // 2D setters ignore 3D nodes and the other way round; SetPose only the own space.
  s->SetPosition(n3, {9, 9});
  s->SetPosition3D(flat, {9, 9, 9});
  // The pose names the other space, while its T2 has position (0, 0). If SetPose applied T2
  // regardless of that, the check for (1, 2) below would fail.
  s->SetPose(flat, scene::Pose{scene::Space::ThreeD, scene::Identity2D, scene::Identity3D});
  expectNear(s->WorldPosition3D(n3), {1, 2, 3});
  expectNear(s->Local(flat).Position, {1, 2});
  EXPECT_EQ(s->Pose(n3).T3.Position.Z, 3.0f);
}

TEST_F(SceneFixture, SpaceRulesForCreationAndMoves) {
  const H p2 = s->Create({}, "p2");
  // CreateIn reports the mismatch as an error value instead of creating the node in the parent's
  // space.
  auto bad = s->CreateIn(p2, "x", {}, scene::Space::ThreeD);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "scene.space_mismatch: a 3D node needs a 3D parent or the scene root node=x parent=p2");
  // The handle refers to no live node, so the message can name the new node but not its parent.
  EXPECT_EQ(s->CreateIn(H{77, 1}, "x", {}, scene::Space::TwoD).error().Text(),
            "scene.dead_node: parent is not alive node=x");
  const H n3 = s->Create3D({}, "n3");
  EXPECT_EQ(s->Reparent(n3, p2, -1).error().Code(), "scene.space_mismatch");

  // The default space governs the root's children only.
  s->SetDefaultSpace(scene::Space::ThreeD);
  // Setting the default space to the value it already has must leave the revision alone.
  const uint64_t rev = s->Revision();
  s->SetDefaultSpace(scene::Space::ThreeD);
  EXPECT_EQ(s->Revision(), rev);
  EXPECT_EQ(s->Space(s->Create({}, "d")), scene::Space::ThreeD);
  // p2 is 2D, and a child takes its parent's space over the scene's default.
  EXPECT_EQ(s->Space(s->Create(p2, "d2")), scene::Space::TwoD);
  EXPECT_EQ(s->Space(s->Root()), scene::Space::TwoD);
}

TEST_F(SceneFixture, ConvertingBetweenSpaces) {
  const H a = s->Create({}, "a");
  s->SetLocal(a, {{3, 4}, 0.5f, {2, 2}});
  record();
  ASSERT_TRUE(s->SetSpace(a, scene::Space::ThreeD));
  EXPECT_EQ(log(), std::vector<std::string>{"SpaceChanged:a"});
  // The conversion follows Lift: (3, 4) becomes (3, -4, 0), the angle 0.5 becomes -0.5 about Z,
  // and the scale gets a Z of 1.
  const scene::Transform3D t3 = s->Local3D(a);
  expectNear(t3.Position, {3, -4, 0});
  expectNear(t3.Scale, {2, 2, 1});
  EXPECT_NEAR(t3.Rotation.Euler().Z, -0.5f, 1e-6);
  // While the node is 3D its 2D local reads as the identity, so the old 2D values are not kept;
  // the way back has to compute them from the 3D ones.
  EXPECT_EQ(s->Local(a), scene::Identity2D);
  ASSERT_TRUE(s->SetSpace(a, scene::Space::TwoD));
  expectNear(s->Local(a).Position, {3, 4});
  EXPECT_NEAR(s->Local(a).Rotation, 0.5f, 1e-6);
  expectNear(s->Local(a).Scale, {2, 2});

  clearLog();
  const uint64_t rev = s->Revision();
  ASSERT_TRUE(s->SetSpace(a, scene::Space::TwoD));  // already: nothing
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(s->Revision(), rev);

  const H zero = s->Create({}, "zero");
  s->SetScale(zero, {0, 0});
  ASSERT_TRUE(s->SetSpace(zero, scene::Space::ThreeD));
  expectNear(s->Local3D(zero).Scale, {1, 1, 1});

  // Records are reused last freed first.
  const H b = s->Create({}, "b"), c = s->Create({}, "c");
  ASSERT_TRUE(s->SetSpace(b, scene::Space::ThreeD));
  ASSERT_TRUE(s->SetSpace(c, scene::Space::ThreeD));
  const size_t used = 3;
  // Both nodes give up their 3D form and then take it again in the opposite order, c before b, for
  // three rounds.
  for (int round = 0; round < 3; round++) {
    ASSERT_TRUE(s->SetSpace(b, scene::Space::TwoD));
    ASSERT_TRUE(s->SetSpace(c, scene::Space::TwoD));
    ASSERT_TRUE(s->SetSpace(c, scene::Space::ThreeD));
    ASSERT_TRUE(s->SetSpace(b, scene::Space::ThreeD));
  }
  // The root, a, zero, b and c: converting a node neither adds nor removes one.
  EXPECT_EQ(s->Stats().Nodes, 5);
  (void)used;
}

TEST_F(SceneFixture, SpaceConversionRefusals) {
  const H p = s->Create({}, "p"), child = s->Create(p, "child");
  const H body = s->Create({}, "body");
  scene::Add<scenetest::Body2D>(*s, body);
  const H dead = s->Create({}, "dead");
  // Without a Flush the node is only queued for destruction, yet SetSpace must already refuse it
  // as dead.
  s->Destroy(dead);
  struct tc {
    H node;
    scene::Space to;
    const char* text;
  };
  // Each row breaks one rule: p may be 3D as a child of the root but has a child itself, while
  // child has no children but a 2D parent.
  const tc cases[] = {
      {dead, scene::Space::ThreeD, "scene.dead_node: node is not alive"},
      {s->Root(), scene::Space::ThreeD, "scene.space_mismatch: the scene root has no space of its own"},
      {p, scene::Space::ThreeD, "scene.space_mismatch: a node with children cannot change its space node=p"},
      {child, scene::Space::ThreeD,
       "scene.space_mismatch: a 3D node needs a 3D parent or the scene root node=child parent=p"},
      {body, scene::Space::ThreeD,
       "scene.space_mismatch: a component on the node is tied to its current space node=body "
       "component=scenetest.Body2D"},
  };
  for (const auto& c : cases) {
    auto st = s->SetSpace(c.node, c.to);
    // A success here must stop the test, since the next line reads error(), which a successful
    // result does not have.
    ASSERT_FALSE(st) << c.text;
    EXPECT_EQ(st.error().Text(), c.text);
  }
  // A component of space "any" does not block.
  const H knobs = s->Create({}, "k");
  scene::Add<scenetest::Knobs>(*s, knobs);
  EXPECT_TRUE(s->SetSpace(knobs, scene::Space::ThreeD));
  // The node is 3D by now, so it refuses the component tied to 2D. The null handle below has no
  // space to clash with and accepts that type, but an unknown type id is refused even there.
  EXPECT_FALSE(s->Accepts(knobs, typeOf<scenetest::Body2D>()));
  EXPECT_TRUE(s->Accepts(knobs, typeOf<scenetest::Knobs>()));
  EXPECT_TRUE(s->Accepts(H{}, typeOf<scenetest::Body2D>()));
  EXPECT_FALSE(s->Accepts(H{}, 12345));
}

TEST_F(SceneFixture, Under3DAfterAMoveUnderA3DNode) {
  const H n3 = s->Create3D({}, "n3");
  const H p = s->Create({}, "p"), c = s->Create(p, "c");
  // The pass settles the first answer as false, so the later true must come from the move. It
  // reaches c through its parent p, while n3 itself does not count as under 3D.
  s->UpdateTransforms();
  EXPECT_FALSE(s->Under3D(c));
  ASSERT_TRUE(s->Reparent(p, n3, -1));
  s->Flush();
  EXPECT_TRUE(s->Under3D(c));
  EXPECT_FALSE(s->Under3D(n3));
}

TEST(Spaces, LiftAndFlattenRoundTrip) {
  // The angle 2.5 lies beyond π/2, so an inverse that covers just a half turn could not recover
  // it.
  const scene::Transform2D t{{3, -7}, 2.5f, {0.5f, 3}};
  const scene::Transform2D back = scene::Flatten(scene::Lift(t));
  EXPECT_NEAR(back.Position.X, 3, 1e-6);
  EXPECT_NEAR(back.Position.Y, -7, 1e-6);
  EXPECT_NEAR(back.Rotation, 2.5f, 1e-5);
  EXPECT_NEAR(back.Scale.X, 0.5f, 1e-6);
  EXPECT_EQ(scene::String(scene::Space::ThreeD), "3d");
  // The enum has a fixed underlying type, so 7 is a legal value although no enumerator names it.
  EXPECT_EQ(scene::String(scene::Space(7)), "2d");
}

// ---- presentation ---------------------------------------------------------------------------

TEST_F(SceneFixture, PresentationChangesOnlyTheRenderMatrices) {
  const H p = s->Create({}, "p"), c = s->Create(p, "c");
  s->SetPosition(c, {1, 0});
  s->UpdateTransforms();
  s->SetPresentationLocal(p, {{10, 0}, 0, {1, 1}});
  EXPECT_TRUE(s->HasPresentation());
  // Elements 6 and 7 of the 3×3 matrix hold the translation. The override moves p by 10 and c adds
  // its own 1, giving 11, while the world position below stays at 1.
  expectNear(mathx::Vec2{s->RenderWorld(c).M[6], s->RenderWorld(c).M[7]}, {11, 0});
  expectNear(s->WorldPosition(c), {1, 0});
  EXPECT_EQ(s->PresentationLocal(p).Local.Position.X, 10.0f);

  // Dropping the first of three keeps the others reachable.
  const H q = s->Create({}, "q"), r = s->Create({}, "r");
  // Three overrides now exist, on p, q and r. Dropping the oldest must not make the lookup for q
  // or r return another node's values.
  s->SetPresentationLocal(q, {{2, 0}, 0, {1, 1}});
  s->SetPresentationLocal(r, {{3, 0}, 0, {1, 1}});
  s->DropPresentationLocal(p);
  EXPECT_FALSE(s->PresentationLocal(p).Has);
  EXPECT_EQ(s->PresentationLocal(q).Local.Position.X, 2.0f);
  EXPECT_EQ(s->PresentationLocal(r).Local.Position.X, 3.0f);
  s->ClearPresentation();
  EXPECT_FALSE(s->HasPresentation());
  // After clearing, a pass is run before the render matrices are compared with the world ones
  // again.
  s->UpdateTransforms();
  EXPECT_EQ(s->RenderWorld(c), s->World(c));
  EXPECT_EQ(s->RenderWorld(q), s->World(q));
}

TEST_F(SceneFixture, PresentationIgnoresThreeDAndLeavesWithItsNode) {
  const H n3 = s->Create3D({}, "n3");
  // A presentation override is a 2D transform, so a 3D node ignores it and the scene still reports
  // none.
  s->SetPresentationLocal(n3, scene::Identity2D);
  EXPECT_FALSE(s->HasPresentation());
  const H flat = s->Create(s->Create2D(n3, "mid"), "flat");
  // The first child of n3 is the node "mid" created inside the call above.
  const H top = s->FirstChild(n3);
  s->SetPresentationLocal(top, {{5, 6}, 0, {1, 1}});
  // Under 3D the render matrix is the override relative to the 3D parent.
  EXPECT_EQ(s->RenderWorld(top), (scene::Transform2D{{5, 6}, 0, {1, 1}}.Matrix()));
  // flat has no offset of its own, so it shows the override of its parent unchanged.
  expectNear(mathx::Vec2{s->RenderWorld(flat).M[6], s->RenderWorld(flat).M[7]}, {5, 6});
  // The override goes away with its node once the destruction is flushed; no separate drop is
  // needed.
  s->Destroy(top);
  s->Flush();
  EXPECT_FALSE(s->HasPresentation());
  s->ClearPresentation();  // nothing to clear
}

}  // namespace
