// The edit-world overlay's colours and joint links, the play world's debug channels that
// follow the editor's switches, and the gravity vector layer without a simulation.
#include <gtest/gtest.h>

#include <map>

#include "vorn/contracts/debugdraw/debugdraw.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/editor/fixture_test.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::modules::physics::editor {
namespace {

using pedtest::H;
using pedtest::Rig;
namespace shape = vorn::editor::core::shape;

// The packed colour the debug list stores for c.
uint32_t packed(Color c) {
  // The colour goes through a real draw list and is read back from the first vertex, so expected
  // and actual colours meet the same float-to-packed conversion and can be compared exactly.
  render::debug::Draw d;
  d.Line({0, 0}, {1, 0}, c);
  return d.Vertices(render::debug::SpaceWorld)[0].Color;
}

// Pins the order of the colour rules with nodes that match more than one. The trigger and the
// broken box both sit under the disabled node: the trigger comes out grey, so disabled outranks
// trigger, while the broken one comes out red, so a problem outranks disabled. The circle has no
// body of its own and must take the dynamic colour from its parent.
TEST(PhysicsOverlay, ColoursByTheFirstRuleThatApplies) {
  Rig r;
  auto p = pedtest::Plugin(r);
  const H off = r.node("off");
  r.s->SetEnabled(off, false);
  const H trigger = r.node("trigger", {}, off);
  r.add(trigger, comp::BoxCollider2D{.Common = {.IsTrigger = true}, .Size = {1, 1}});
  const H broken = r.node("broken", {}, off);
  r.add(broken, comp::BoxCollider2D{.Common = {}, .Size = {1, 1}});
  // Filed under the node and the component type name, the pair by which the plug-in's problem
  // lookup finds it.
  r.problem(broken, "physics.BoxCollider2D", "too thin");
  const H body = r.node("body");
  r.add(body, comp::Body2D{.Type = comp::BodyDynamic});
  const H child = r.node("child", {}, body);
  r.add(child, comp::CircleCollider2D{.Common = {}, .Radius = 1});
  const H kin = r.node("kin");
  r.add(kin, comp::Body2D{.Type = comp::BodyKinematic});
  r.add(kin, comp::BoxCollider2D{.Common = {}, .Size = {1, 1}});
  const H loose = r.node("loose");
  r.add(loose, comp::BoxCollider2D{.Common = {}, .Size = {1, 1}});
  struct Row {
    const char* name;
    H n;
    comp::Kind k;
    Color want;
  } rows[] = {
      {"trigger on a disabled node", trigger, comp::KindBox, {0.55f, 0.55f, 0.55f, 0.6f}},
      {"problem even when disabled", broken, comp::KindBox, {1.0f, 0.3f, 0.3f, 1.0f}},
      {"child of a dynamic body", child, comp::KindCircle, {0.95f, 0.7f, 0.55f, 1.0f}},
      {"kinematic", kin, comp::KindBox, {0.5f, 0.6f, 0.95f, 1.0f}},
      {"no body", loose, comp::KindBox, {0.5f, 0.85f, 0.5f, 1.0f}},
  };
  r.s->UpdateTransforms();
  for (const auto& row : rows) {
    // colorOf is handed just the node and the kind, so the collider is first read into p->col, the
    // scratch collider the whole record shares.
    ASSERT_TRUE(comp::Read(*r.s, row.n, row.k, p->col)) << row.name;
    const Color got = p->colorOf(*r.s, row.n, row.k);
    EXPECT_EQ(packed(got), packed(row.want)) << row.name;
  }
}

// Counts the lines the overlay emits in four states: normal, in the game view, after the joints'
// target is destroyed, and with the master switch off.
TEST(PhysicsOverlay, TheMasterSwitchAndJointsWithLostTargets) {
  Rig r;
  auto p = pedtest::Plugin(r);
  const H a = r.node("a");
  r.add(a, comp::BoxCollider2D{.Common = {}, .Size = {1, 1}});
  const H gone = r.node("gone", {3, 0});
  auto* dj = r.add(a, comp::DefaultDistance());
  // The joint stores the target's ID and not a handle, so the reference outlives the node and
  // simply stops resolving once the node is destroyed below.
  dj->Target.SetNodeRefID(r.s->ID(gone));
  auto* rj = r.add(a, comp::DefaultRevolute());
  rj->Target.SetNodeRefID(r.s->ID(gone));
  auto lines = [&](bool game) {
    render::debug::Draw d;
    shape::OverlayCtx c;
    c.Scene = r.s;
    c.Debug = &d;
    c.Px = 0.01f;
    c.Game = game;
    p->overlay(c);
    // A line takes two vertices, hence the halving. Dropped vertices are added back so the result
    // does not depend on how many the list had room for.
    return (d.Counts().World + int64_t(d.Dropped())) / 2;
  };
  for (const char* on : {"physics.debug", "physics.debug.shapes", "physics.debug.joints"}) r.ed.Overlay.Set(on, true);
  // The box (4), the distance link (1), the revolute circle (12) and its link (1).
  EXPECT_EQ(lines(false), 18);
  EXPECT_EQ(lines(true), 0) << "the game view of the edit world shows nothing";
  r.s->Destroy(gone);
  r.s->Flush();
  // Both link lines go with the target, 18 - 2 = 16, which leaves the box (4) and the revolute
  // circle (12).
  EXPECT_EQ(lines(false), 16) << "a revolute joint keeps its anchor circle";
  // The shapes and joints switches stay on here, so the zero shows that the master switch
  // overrides them.
  r.ed.Overlay.Set("physics.debug", false);
  EXPECT_EQ(lines(false), 0);
}

// A debug draw service that draws nothing and remembers which channels were hidden. Enabled and
// Wants answer true, so the code under test sees a service that is ready for everything.
class recordingDraw final : public contracts::debugdraw::Draw {
 public:
  bool Enabled() const override { return true; }
  void HideByDefault(std::string_view) override {}
  void ClearChannel(std::string_view) override {}
  bool Wants(std::string_view) const override { return true; }
  contracts::debugdraw::Prim Line(core::mathx::Vec2, core::mathx::Vec2, const contracts::debugdraw::Style&) override {
    return 0;
  }
  contracts::debugdraw::Prim Circle(core::mathx::Vec2, float, const contracts::debugdraw::Style&) override { return 0; }
  contracts::debugdraw::Prim AABB(core::mathx::Vec2, core::mathx::Vec2, const contracts::debugdraw::Style&) override {
    return 0;
  }
  // Keyed by channel, so a repeated call overwrites the earlier state: the map's size counts
  // distinct channels, and after a second applyChannels it holds the newest values.
  void Hide(std::string_view channel, bool hidden) override { this->hidden[std::string(channel)] = hidden; }
  std::map<std::string, bool> hidden;
};

// Checks how the editor's switches become hidden flags on the play world's service, first with one
// switch off and then with the game overlays off as a whole.
TEST(PhysicsOverlay, PlayChannelsNeedTheGameOverlaysAndTheMasterSwitch) {
  Rig r;
  auto p = pedtest::Plugin(r);
  auto w = engine::NewWorld("play");
  auto dd = std::make_shared<recordingDraw>();
  // Registered as a pointer to the interface, since the world's users know the service by that
  // type and not by recordingDraw.
  w->SetService("debugdraw", std::shared_ptr<contracts::debugdraw::Draw>(dd));
  for (const char* on : {"physics.debug", "physics.debug.shapes", "physics.debug.contacts", "physics.debug.aabbs",
                         "physics.debug.joints", "physics.debug.islands", "physics.debug.broadphase"})
    r.ed.Overlay.Set(on, true);
  r.ed.Overlay.Set("view.game.overlays", true);
  r.ed.Overlay.Set("physics.debug.aabbs", false);
  p->applyChannels(w.get());
  // Seven switches are set above but six channels are expected, because physics.debug is the
  // master and has no channel of its own.
  ASSERT_EQ(dd->hidden.size(), 6u);
  // Switch and channel names differ: physics.debug.aabbs was turned off, so physics.aabbs alone
  // must be hidden.
  for (const auto& [ch, hid] : dd->hidden) EXPECT_EQ(hid, ch == "physics.aabbs") << ch;
  r.ed.Overlay.Set("view.game.overlays", false);
  p->applyChannels(w.get());
  for (const auto& [ch, hid] : dd->hidden) EXPECT_TRUE(hid) << ch;
}

// Three bodies cover the cases of the gravity layer: scale -1 differs from the default and gets an
// arrow, while scale 1 and the static body with scale 0 get none.
TEST(PhysicsVectors, WithoutASimulationOnlyGravityDraws) {
  Rig r;
  auto p = pedtest::Plugin(r);
  const H a = r.node("a", {2, 0});
  r.add(a, comp::Body2D{.Type = comp::BodyDynamic, .GravityScale = -1});
  const H b = r.node("b");
  r.add(b, comp::Body2D{.Type = comp::BodyDynamic, .GravityScale = 1});
  const H c = r.node("c");
  r.add(c, comp::Body2D{.Type = comp::BodyStatic, .GravityScale = 0});
  r.s->Flush();
  r.s->UpdateTransforms();
  struct arrow {
    Vec2 from, to;
  };
  std::vector<arrow> got;
  vorn::editor::core::context::VectorSink sink;
  sink.Line = [&](Vec2 from, Vec2 to, vorn::editor::core::context::VectorSink::Colour) { got.push_back({from, to}); };
  render::view::View v;
  v.Camera = {{0, 0}, 0, 64};
  v.Viewport = {0, 0, 640, 640};
  v.TargetW = v.TargetH = 640;
  v.PixelsPerUnit = 1;
  // The sink gets a scene but no World. simOf answers null for such a sink, which is what puts the
  // layers below in the case without a simulation.
  sink.Scene = r.s;
  sink.View = &v;
  // World units per pixel, the inverse of the camera's 64; the two must agree, or the 60 pixel
  // inset checked below would not come out as 60 / 64 units.
  sink.Px = 1.0f / 64;
  sink.Fixed = true;
  for (auto fn : {&plugin::velocity, &plugin::angular, &plugin::forces, &plugin::contacts}) ((*p).*fn)(sink);
  EXPECT_TRUE(got.empty());
  p->gravity(sink);
  // The corner arrow and one for the body with scale -1; its shaft points up (against +Y).
  ASSERT_FALSE(got.empty());
  const auto box = v.VisibleBounds();
  // The first recorded line has to be the shaft of the corner arrow, so this also fixes the
  // drawing order: corner first, bodies after it. The inset is 60 / 64 = 0.9375 units from the
  // left edge.
  EXPECT_NEAR(got.front().from.X, box.Min.X + 60.0f / 64, 1e-4);
  EXPECT_GT(got.front().to.Y, got.front().from.Y) << "default gravity points along +Y";
  bool up = false;
  // The shaft is recognised by its start at x = 2, where node a was placed; the other two bodies
  // sit at x = 0.
  for (const auto& s : got)
    if (s.from.X == 2 && s.to.Y < s.from.Y) up = true;
  EXPECT_TRUE(up);
  EXPECT_EQ(got.size(), 6u) << "a shaft and two head strokes each: the corner and the body of scale -1";
}

}  // namespace
}  // namespace vorn::modules::physics::editor
