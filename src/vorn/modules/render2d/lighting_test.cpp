/*
 * Tests the validators of the 2D light, occluder and environment components, then the per-world
 * state that turns such components into a frame's lighting input. The validator tests call the
 * checks directly on edited default components. The state tests share a fixture that attaches a
 * state to a fresh world; some run whole frames, while others call prepare, appendContour, record
 * and finish by hand to look at the state in between. Problems gather in pending during a frame,
 * and finish publishes them under a revision that moves when the list changes. Contour entries
 * outlive the frame, which is what lets the tests compare revisions across epochs.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/fixture_test.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"

namespace vorn::modules::render2d {
namespace {

namespace lighting = vorn::render::lighting;
using core::ids::NodeID;
using core::mathx::Vec2;
using r2dtest::World;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Passes a default node handle and a null resolver, so a light with a cookie set cannot have it
// resolved here.
std::vector<engine::problems::Diagnostic> checkLight(Light2D l, scene::Scene* s = nullptr) {
  return validateLight2D(engine::module::ValidateContext{s, {}, nullptr}, l);
}

// Several rows hold two faults at once, which pins the order of the checks: type 4 with a NaN
// intensity reports the type, and a directional light with elevation 0 and shadows reports LGT001
// rather than LGT002. Reordering the checks breaks these rows even if each check stays right.
TEST(Light2DCheck, CodesFollowTheFirstFailedTest) {
  struct Case {
    const char* what;
    void (*edit)(Light2D&);
    const char* msg;  // empty: clean
  } cases[] = {
      {"default", [](Light2D&) {}, ""},
      {"type 4 before NaN", [](Light2D& l) { l.Type = lighting::Type(4); l.Intensity = kNaN; },
       "LGT001: unknown light type"},
      {"NaN alpha", [](Light2D& l) { l.Color.A = kNaN; }, "LGT001: light contains NaN or infinity"},
      {"negative alpha", [](Light2D& l) { l.Color.A = -1; }, ""},
      {"directional range 0", [](Light2D& l) { l.Type = lighting::TypeDirectional; l.Range = 0; }, ""},
      {"point range 0", [](Light2D& l) { l.Range = 0; }, "LGT001: local light range must be positive"},
      {"spot wide open",
       [](Light2D& l) { l.Type = lighting::TypeSpot; l.InnerAngle = 0; l.OuterAngle = 3.1415927f; }, ""},
      {"spot outer 0", [](Light2D& l) { l.Type = lighting::TypeSpot; l.OuterAngle = 0; l.InnerAngle = 0; },
       "LGT001: spot requires 0 <= innerAngle <= outerAngle <= pi"},
      {"elevation first",
       [](Light2D& l) { l.Type = lighting::TypeDirectional; l.Elevation = 0; l.Shadows = true; },
       "LGT001: directional elevation must be in (0, pi/2]"},
      {"directional shadows", [](Light2D& l) { l.Type = lighting::TypeDirectional; l.Shadows = true; },
       "LGT002: directional shadows are not supported; use local light shadows"},
  };
  for (const Case& c : cases) {
    Light2D l = DefaultLight2D();
    c.edit(l);
    auto d = checkLight(l);
    if (*c.msg == 0) {
      EXPECT_TRUE(d.empty()) << c.what << ": " << (d.empty() ? "" : d[0].Message);
      continue;
    }
    // Fatal on purpose: the lines below read d[0], which does not exist when the list is empty. A
    // failure here also skips the remaining rows.
    ASSERT_EQ(d.size(), 1u) << c.what;
    EXPECT_EQ(d[0].Message, c.msg) << c.what;
    // The message starts with its own code, so the first six characters of the expected text, such
    // as "LGT001", double as the expected code.
    EXPECT_EQ(d[0].Code, std::string_view(c.msg).substr(0, 6)) << c.what;
    EXPECT_TRUE(d[0].BlocksPlay);
  }
  // A cookie without a resolver is an unresolved warning that does not block play.
  Light2D cookie = DefaultLight2D();
  cookie.Cookie.ID = {3, 3};
  auto d = checkLight(cookie);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "LGT006");
  EXPECT_FALSE(d[0].BlocksPlay);
}

TEST(LightingComponents, OccluderAndEnvironmentChecks) {
  World w;
  scene::Scene& s = *w.scene;
  auto occ = [&](LightOccluder2D o, scene::NodeHandle n = {}) {
    return validateLightOccluder2D(engine::module::ValidateContext{&s, n, nullptr}, o);
  };
  auto msg = [](const std::vector<engine::problems::Diagnostic>& d) { return d.empty() ? std::string() : d[0].Message; };
  EXPECT_TRUE(occ(DefaultLightOccluder2D()).empty());
  LightOccluder2D two = DefaultLightOccluder2D();
  // The default contour is closed, so two points are one short of three. Opening it further down
  // makes the same two points a valid chain.
  two.Polygon = {{0, 0}, {1, 0}};
  auto d = occ(two);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "LGT004");
  EXPECT_EQ(d[0].Message, "a chain needs two points and a closed contour needs three");
  two.Closed = false;
  EXPECT_TRUE(occ(two).empty());
  LightOccluder2D bad = DefaultLightOccluder2D();
  bad.Source = OccluderSource(3);
  EXPECT_EQ(msg(occ(bad)), "Unknown occluder source or culling mode.");

  scene::NodeHandle n = w.Node2D("o");
  // The sprite is looked up on the node being validated, hence the handle passed to occ. The same
  // component goes from refused to accepted once the node gets a sprite.
  LightOccluder2D alpha = DefaultLightOccluder2D();
  alpha.Source = SourceSpriteAlpha;
  EXPECT_EQ(msg(occ(alpha, n)), "Sprite alpha shadows require a sprite on this node.");
  w.AddSprite(n);
  EXPECT_TRUE(occ(alpha, n).empty());

  // Without a ShapeNode the provider source is accepted; a reference to a node that does not exist
  // gives LGT005, which does not block play.
  LightOccluder2D shaped = DefaultLightOccluder2D();
  shaped.Source = SourceShapeProvider;
  EXPECT_TRUE(occ(shaped, n).empty());
  shaped.ShapeNode.SetNodeRefID(NodeID{77, 77});
  d = occ(shaped, n);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "LGT005");
  EXPECT_FALSE(d[0].BlocksPlay);
  EXPECT_EQ(shaped.ShapeNode.ID, (NodeID{77, 77}));

  // The clone shares no points with its source.
  LightOccluder2D src = DefaultLightOccluder2D(), copy{};
  cloneLightOccluder(copy, src);
  copy.Polygon[0].X = 9;
  EXPECT_EQ(src.Polygon[0].X, -0.5f);

  // Environments: value checks, then the camera, then overlaps among active ones.
  auto env = [&](scene::NodeHandle h) {
    // Fetches the component anew on each call, so edits made through Get between calls are seen.
    // The node must already have the component, as the result is dereferenced unchecked.
    return validateLightingEnvironment2D(engine::module::ValidateContext{&s, h, nullptr},
                                         *scene::Get<LightingEnvironment2D>(s, h));
  };
  auto addEnv = [&](const char* name) {
    scene::NodeHandle h = w.Node2D(name);
    *scene::Add<LightingEnvironment2D>(s, h) = DefaultLightingEnvironment2D();
    s.Flush();
    s.UpdateTransforms();  // checks walk the active nodes
    return h;
  };
  scene::NodeHandle a = addEnv("a");
  EXPECT_TRUE(env(a).empty());
  scene::Get<LightingEnvironment2D>(s, a)->Exposure = 0;
  ASSERT_EQ(env(a).size(), 1u);
  EXPECT_EQ(env(a)[0].Message, "LGT003: invalid color mode or exposure");
  // Restored before the second environment is added, so that the single problem expected next can
  // only be the overlap.
  scene::Get<LightingEnvironment2D>(s, a)->Exposure = 1;
  // Neither a nor b names a camera, so they compete for the same outputs and both report it.
  // Giving them different cameras below clears both.
  scene::NodeHandle b = addEnv("b");
  ASSERT_EQ(env(a).size(), 1u);
  EXPECT_EQ(env(a)[0].Message, "Several LightingEnvironment2D components apply to the same camera output.");
  EXPECT_EQ(env(b).size(), 1u);
  scene::NodeHandle camA = w.Node2D("camA"), camB = w.Node2D("camB");
  w.AddCamera(camA);
  w.AddCamera(camB);
  scene::Get<LightingEnvironment2D>(s, a)->Camera.Set(&s, camA);
  scene::Get<LightingEnvironment2D>(s, b)->Camera.Set(&s, camB);
  EXPECT_TRUE(env(a).empty());
  EXPECT_TRUE(env(b).empty());
  scene::Get<LightingEnvironment2D>(s, b)->Camera.Set(&s, n);  // a node without Camera2D
  ASSERT_EQ(env(b).size(), 1u);
  EXPECT_EQ(env(b)[0].Message, "Lighting environment refers to a missing Camera2D; the NodeID is preserved.");
}

// ---- the per-world state ----------------------------------------------------------------------

struct StateFixture : ::testing::Test {
  World w;
  // Not owned by the fixture. Once a state for another scene is attached to the world, this
  // pointer must no longer be used.
  lightingState* st = nullptr;
  void SetUp() override { st = attachLighting(nullptr, w.world.get(), w.scene.get()); }
  scene::Scene& s() { return *w.scene; }
  // Only sets up the node and component; a test that calls prepare itself must first flush the
  // scene and update its transforms.
  scene::NodeHandle light(Vec2 at, lighting::Type t = lighting::TypePoint) {
    scene::NodeHandle n = w.Node2D("light");
    w.scene->SetPosition(n, at);
    Light2D* l = scene::Add<Light2D>(s(), n);
    *l = DefaultLight2D();
    l->Type = t;
    return n;
  }
  scene::NodeHandle occluder() {
    scene::NodeHandle n = w.Node2D("occ");
    *scene::Add<LightOccluder2D>(s(), n) = DefaultLightOccluder2D();
    return n;
  }
  // Reads pending, not the published list, so call it after prepare and before finish.
  int count(std::string_view code) {
    int c = 0;
    for (const auto& d : st->pending) c += d.Code == code;
    return c;
  }
};

TEST_F(StateFixture, AttachKeepsAStateOfTheSameSceneAndReplacesAnother) {
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(attachLighting(nullptr, w.world.get(), w.scene.get()), st);
  auto other = scene::New(w.types, nullptr);
  // The scene argument guards the removal: detaching with a scene the state does not serve leaves
  // the state in place.
  detachLighting(w.world.get(), other.get());
  EXPECT_EQ(lightingOf(w.world.get()), st);
  lightingState* next = attachLighting(nullptr, w.world.get(), other.get());
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(next->scene, other.get());
  detachLighting(w.world.get(), other.get());
  EXPECT_EQ(lightingOf(w.world.get()), nullptr);
  EXPECT_EQ(LightingDiagnostics(w.world.get()).Revision, 0u);
}

TEST_F(StateFixture, LightsAreCollectedWithinTheBudget) {
  // 1030 plain lights overfill the budget of 1024 by six before the special ones are added. The
  // problems expected from those later lights show that collecting goes on checking after the
  // budget is full.
  for (int i = 0; i < 1030; i++) light({0, 0});
  scene::NodeHandle flat = light({0, 0});
  // A zero X scale collapses the axis, which leaves the light without a usable direction and leads
  // to LGT007.
  w.scene->SetScale(flat, {0, 1});
  scene::NodeHandle cookie = light({0, 0});
  scene::Get<Light2D>(s(), cookie)->Cookie.ID = {4, 4};
  scene::Get<Light2D>(s(), light({0, 0}))->Range = -1;  // invalid: dropped, takes no place
  w.scene->Flush();
  w.scene->UpdateTransforms();
  st->prepare(*w.runner, w.world.get());
  EXPECT_EQ(st->input.Lights.size(), kMaxLights);
  EXPECT_EQ(count("LGT008"), 1);
  EXPECT_EQ(count("LGT001"), 1);
  EXPECT_EQ(count("LGT007"), 1);  // the flat light's direction; it is beyond the budget
  EXPECT_EQ(count("LGT006"), 1);
  for (const auto& d : st->pending)
    if (d.Code == "LGT008") {
      // The overflow belongs to the world rather than to one light, so it carries a zero node and
      // appears once, however many lights are left over.
      EXPECT_TRUE(d.Subject.Node.IsZero());
    }
}

TEST_F(StateFixture, ProblemsAreDeduplicatedCappedAndPublishedOnChange) {
  st->prepare(*w.runner, w.world.get());
  // The changing NodeID makes 1100 distinct keys, of which 1024 are kept and the last 76 dropped.
  // The message is not part of the key, so "again" for node {1, 0} is a repeat of the first entry.
  for (uint64_t i = 0; i < 1100; i++) st->record("LGT004", engine::problems::Error, "x", NodeID{1, i}, "f");
  st->record("LGT004", engine::problems::Error, "again", NodeID{1, 0}, "f");
  EXPECT_EQ(st->pending.size(), kMaxPending);
  st->finish();
  EXPECT_EQ(LightingDiagnostics(w.world.get()).List.size(), kMaxPending);
  EXPECT_EQ(LightingDiagnostics(w.world.get()).Revision, 1u);

  st->prepare(*w.runner, w.world.get());
  st->record("LGT004", engine::problems::Error, "x", NodeID{1, 0}, "f");
  st->record("LGT004", engine::problems::Error, "x", NodeID{1, 0}, "f");
  st->finish();
  // The list shrank from 1024 entries to one, so the revision goes from 1 to 2. The second record
  // of this frame had the same key and added nothing.
  EXPECT_EQ(LightingDiagnostics(w.world.get()).Revision, 2u);
  ASSERT_EQ(LightingDiagnostics(w.world.get()).List.size(), 1u);
  st->prepare(*w.runner, w.world.get());
  st->record("LGT004", engine::problems::Error, "x", NodeID{1, 0}, "f");
  st->finish();
  EXPECT_EQ(LightingDiagnostics(w.world.get()).Revision, 2u);  // the same problems
}

TEST_F(StateFixture, ContourRevisionsFollowGeometryAndTransform) {
  const NodeID id{5, 5};
  std::vector<Vec2> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  core::mathx::Mat3 pose = core::mathx::Mat3Identity();
  // Imitates a new frame without prepare: the input and the pending problems start empty while the
  // cache stays, so the returned revisions can be compared with earlier ones. The source revision
  // passed is always 0, so a change has to be noticed from the points themselves. Either one
  // occluder or a problem must come out, not both.
  auto frame = [&] {
    st->epoch++;
    st->input.Reset();
    st->pending.clear();
    st->appendContour(id, 0, id, 0, true, lighting::CullNone, quad, ~0ull, pose);
    EXPECT_EQ(st->input.Occluders.size(), st->pending.empty() ? 1u : 0u);
    return st->input.Occluders.empty() ? lighting::Occluder{} : st->input.Occluders[0];
  };
  const lighting::Occluder first = frame();
  ASSERT_EQ(first.Count, 4);
  const lighting::Occluder same = frame();
  EXPECT_EQ(same.GeometryRevision, first.GeometryRevision);
  EXPECT_EQ(same.TransformRevision, first.TransformRevision);
  // Element 6 is the X translation, so the corner (0, 0) lands at X 3 and only the transform
  // revision moves.
  pose.M[6] = 3;
  const lighting::Occluder moved = frame();
  EXPECT_EQ(moved.GeometryRevision, first.GeometryRevision);
  EXPECT_NE(moved.TransformRevision, first.TransformRevision);
  EXPECT_EQ(st->input.Points[0].X, 3.0f);
  quad[0].X = -0.0f;  // bit-for-bit: -0 is a change
  const lighting::Occluder edited = frame();
  // An ordinary float comparison calls -0 and 0 equal and would miss this edit. The pose is
  // unchanged, so the transform revision must hold still.
  EXPECT_NE(edited.GeometryRevision, moved.GeometryRevision);
  EXPECT_EQ(edited.TransformRevision, moved.TransformRevision);

  pose.M[0] = 0;  // degenerate
  frame();
  ASSERT_EQ(st->pending.size(), 1u);
  EXPECT_EQ(st->pending[0].Message, "Occluder presentation transform is degenerate; no shadow geometry is emitted.");
  pose.M[0] = 1;
  // The outline was not touched, so its validated geometry survives the bad pose. The transform
  // revision still rises, although the pose equals the last good one, because the pose changed to
  // the degenerate one and back.
  const lighting::Occluder back = frame();
  EXPECT_EQ(back.GeometryRevision, edited.GeometryRevision);
  EXPECT_GT(back.TransformRevision, edited.TransformRevision);

  // A bow tie: the edge from (0, 0) to (1, 1) crosses the edge from (1, 0) to (0, 1) at (0.5,
  // 0.5).
  std::vector<Vec2> crossed = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
  st->pending.clear();
  st->appendContour(NodeID{6, 6}, 0, id, 0, true, lighting::CullNone, crossed, ~0ull, pose);
  ASSERT_EQ(st->pending.size(), 1u);
  EXPECT_EQ(st->pending[0].Code, "LGT004");
  EXPECT_EQ(st->pending[0].Message, "shape contour intersects itself");

  // One point over kMaxPointsPerContour, which is 256.
  std::vector<Vec2> big(257);
  st->pending.clear();
  st->appendContour(NodeID{7, 7}, 0, id, 0, false, lighting::CullNone, big, ~0ull, pose);
  ASSERT_EQ(st->pending.size(), 1u);
  EXPECT_EQ(st->pending[0].Message, "Occluder geometry exceeds the bounded contour or point budget.");
}

TEST_F(StateFixture, UnusedEntriesAreEvictedAndQuadsRecycled) {
  const std::vector<Vec2> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const core::mathx::Mat3 pose = core::mathx::Mat3Identity();
  st->epoch++;
  st->appendContour(NodeID{1, 1}, 0, NodeID{1, 1}, 0, true, lighting::CullNone, quad, ~0ull, pose);
  ASSERT_EQ(st->cache.size(), 1u);
  // Kept to compare identity later. The entry is held by unique_ptr, so its address survives the
  // move from the cache to spareQuads.
  contourCache* entry = st->cache.begin()->second.get();
  st->finish();
  EXPECT_EQ(st->cache.size(), 1u);  // used this frame
  // A new epoch with no append leaves the entry unseen, so finish evicts it. Being a quad, it goes
  // to spareQuads with its geometry revision set back to 0.
  st->epoch++;
  st->finish();
  EXPECT_TRUE(st->cache.empty());
  ASSERT_EQ(st->spareQuads.size(), 1u);
  EXPECT_EQ(st->spareQuads[0]->geometryRevision, 0u);

  st->epoch++;
  st->input.Reset();
  // A different node and part take over the spare entry, since a recycled quad keeps no tie to its
  // old key. The revision above 0 shows that its geometry was processed anew.
  st->appendContour(NodeID{2, 2}, 1, NodeID{2, 2}, 0, true, lighting::CullNone, quad, ~0ull, pose);
  EXPECT_TRUE(st->spareQuads.empty());
  EXPECT_EQ(st->cache.begin()->second.get(), entry);  // reused
  ASSERT_EQ(st->input.Occluders.size(), 1u);
  EXPECT_GT(st->input.Occluders[0].GeometryRevision, 0u);
}

TEST_F(StateFixture, ViewsGetTheLightsThatReachThemAndOneEnvironment) {
  scene::NodeHandle camA = w.Node2D("A"), camB = w.Node2D("B");
  w.AddCamera(camA);
  w.AddCamera(camB)->Viewport = {0, 0, 0.5f, 0.5f};
  light({0, 0});
  light({500, 0});  // far outside
  scene::Get<Light2D>(s(), light({0, 0}))->Intensity = 0;
  // A directional light has no range to limit it, so its distant position does not matter. With
  // the point light at the origin it makes the two lights expected per view; the far one and the
  // one of zero intensity are left out.
  light({900, 900}, lighting::TypeDirectional);
  occluder();
  auto env = [&](const char* name, scene::NodeHandle cam) {
    scene::NodeHandle h = w.Node2D(name);
    LightingEnvironment2D* e = scene::Add<LightingEnvironment2D>(s(), h);
    *e = DefaultLightingEnvironment2D();
    e->AmbientIntensity = 0.25f;
    if (!cam.IsZero()) e->Camera.Set(&s(), cam);
    return h;
  };
  env("global", {});
  // Camera A now has two candidates, the global environment and its own, so its view gets none and
  // LGT003 is reported. Camera B has just the global one and receives its ambient intensity of
  // 0.25.
  scene::NodeHandle onA = env("onA", camA);
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const lighting::Input& in = w.runner->Bucket(i).Lighting;
    EXPECT_EQ(in.Lights.size(), 2u);
    EXPECT_EQ(in.Occluders.size(), 1u);
    EXPECT_EQ(in.Points.size(), 4u);
  }
  // The order of the views is not assumed; the bucket of each camera is found through the node in
  // the view's ID.
  const bool aFirst = w.runner->Views()[0].ID.Node == s().ID(camA);
  const lighting::Input& a = w.runner->Bucket(aFirst ? 0 : 1).Lighting;
  const lighting::Input& b = w.runner->Bucket(aFirst ? 1 : 0).Lighting;
  EXPECT_FALSE(a.HasEnvironment);
  EXPECT_TRUE(b.HasEnvironment);
  EXPECT_EQ(b.Environment.AmbientIntensity, 0.25f);
  auto pub = LightingDiagnostics(w.world.get());
  ASSERT_EQ(pub.List.size(), 1u);
  EXPECT_EQ(pub.List[0].Code, "LGT003");
  EXPECT_EQ(pub.List[0].Subject.Node, s().ID(onA));  // the last counted environment
}

}  // namespace
}  // namespace vorn::modules::render2d
