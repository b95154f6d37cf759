// The gameplay editor part: what the hook registers with and without an editor, the
// knockback arrow, the health bar and label of the inspector, the overlays by view and
// switch, and the profiler's rates across a new play world.
#include <gtest/gtest.h>

#include <regex>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/gameplay/editor/editor.hpp"
#include "vorn/modules/gameplay/editor/plugin.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::gameplay::editor {
namespace {

namespace ext = vorn::editor::ext;

// The shared setup of these tests: the loaded engine, physics, scripting and gameplay modules, one
// open document with an empty scene, and the registries an editor part adds to. The editor holds
// plain pointers to the document manager and the UI driver, and s points into the document, so the
// rig has to outlive whatever uses them.
struct gpRig {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<engine::module::Manifest> manifest;
  vorn::editor::core::context::Editor ed;
  vorn::editor::core::command::Registry cmds;
  ext::inspect::Registry insp;
  ext::Gizmos gizmos;
  ext::Templates templates;
  ext::Shapes shapes;
  std::unique_ptr<vorn::editor::core::document::Manager> docs;
  ui::uitest::Driver ui{400, 300};
  scene::Scene* s = nullptr;

  gpRig() {
    types = *engine::base::NewTypes();
    auto bindings = std::make_shared<script::bind::Registry>();
    auto m = engine::module::Load(types, bindings,
                                  {std::make_shared<engine::base::Core>(),
                                   std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{}),
                                   physics::New(), gameplay::New()});
    EXPECT_TRUE(m) << m.error().Text();
    manifest = *m;
    vorn::editor::core::document::Options o;
    o.Root = "/proj";
    o.Types = types;
    // The manager has to exist before the scene is made and before ed.Docs is set, since ed only
    // borrows it from the unique_ptr.
    docs = std::make_unique<vorn::editor::core::document::Manager>(std::move(o));
    s = (*docs->New("main.vnscene", scene::New(types, nullptr)))->Scene();
    ed.Docs = docs.get();
    ed.UI = &ui.Ctx();
  }
  // Passing a null editor is how a test reaches the hook's branch for running without one. The
  // registry gets addresses of the rig's own members, so it must be destroyed before the rig;
  // declaring it after the rig in a test does that.
  std::unique_ptr<ext::Registry> registry(bool withEditor) {
    return std::make_unique<ext::Registry>(
        ext::Deps{withEditor ? &ed : nullptr, nullptr, &insp, &gizmos, &templates, &shapes, &cmds, types->Schema()});
  }
};

// Counts lines from vertices, two to a line. Dropped vertices are added back, so a full buffer
// can't make a drawing look smaller than it was: 6 vertices kept or dropped are 3 lines.
int64_t gpLines(const render::debug::Draw& d) { return (d.Counts().World + int64_t(d.Dropped())) / 2; }

TEST(GameplayEditorHook, WithoutAnEditorOnlyGizmosInspectorsAndOverlays) {
  gpRig r;
  auto reg = r.registry(false);
  ASSERT_TRUE(reg->Run("gameplay", Hook()));
  EXPECT_EQ(reg->owned("gameplay")->gizmos.size(), 5u);
  EXPECT_EQ(reg->owned("gameplay")->inspectors.size(), 3u);
  EXPECT_EQ(r.shapes.Overlays().size(), 2u);
  EXPECT_TRUE(reg->owned("gameplay")->commands.empty());
  // With an editor the switch is on and the command toggles it; a second run joins the
  // errors of every gizmo and inspector.
  gpRig e;
  auto full = e.registry(true);
  ASSERT_TRUE(full->Run("gameplay", Hook()));
  EXPECT_TRUE(e.ed.Overlay.On("gameplay.areas"));
  ASSERT_TRUE(e.cmds.Run("gameplay.areas"));
  EXPECT_FALSE(e.ed.Overlay.On("gameplay.areas"));
  // The hook is called directly here, against a registry that already holds its entries, so each
  // of the 5 gizmos and 3 inspectors is refused. Their 8 messages are joined by 7 newlines, which
  // is the count checked below.
  auto again = RunHook(*full);
  ASSERT_FALSE(again);
  const std::string text = again.error().Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
}

TEST(GameplayEditorGizmo, TheKnockbackArrowOfAHitBox) {
  gpRig r;
  const auto n = r.s->Create2D(r.s->Root(), "hit");
  auto* h = scene::Add<Hitbox2D>(*r.s, n);
  h->Area = {0, 0, 2, 2};
  h->Knockback = {10, 0};
  // The arrow is placed through the node's world transform, so transforms are brought up to date
  // before drawing.
  r.s->UpdateTransforms();
  render::debug::Draw d;
  gizmo::DrawCtx c;
  c.Debug = &d;
  drawKnockback(&c, *r.s, n);
  // One shaft and two strokes for the head.
  EXPECT_EQ(gpLines(d), 3);
  const auto& v = d.Vertices(render::debug::SpaceWorld);
  ASSERT_GE(v.size(), 2u);
  // Knockback 10 is drawn at 0.15 of its length, giving 1.5. The shaft starts at x = 0 + 2 / 2 =
  // 1, the middle of the area, as the node sits at the origin.
  EXPECT_FLOAT_EQ(v[1].Pos.X - v[0].Pos.X, 1.5f) << "the shaft from the centre";
  EXPECT_FLOAT_EQ(v[0].Pos.X, 1);
  // Knockback away from the centre has no fixed direction to show, so no arrow is drawn. The reset
  // is needed because the three earlier lines would still be counted.
  h->KnockbackFromCenter = true;
  d.Reset();
  drawKnockback(&c, *r.s, n);
  EXPECT_EQ(gpLines(d), 0);
}

TEST(GameplayEditorInspector, TheHealthBarAndLabel) {
  struct Row {
    int32_t max, current;
    bool dead;
    // A Current of 0 on a living Health reads as full, since Health takes its Max only at its
    // first step; with Dead set the same 0 is shown as it is. Values above Max or below zero are
    // not clamped in the label, and a Max of 0 gives neither bar nor label.
    const char* label;  // empty: nothing below the rows
  } rows[] = {{10, 0, false, "10 / 10"}, {10, 0, true, "0 / 10"}, {10, 15, false, "15 / 10"},
              {10, -3, false, "-3 / 10"}, {0, 5, false, ""}};
  for (const auto& row : rows) {
    gpRig r;
    const auto n = r.s->Create2D(r.s->Root(), "h");
    auto* h = scene::Add<Health>(*r.s, n);
    h->Max = row.max;
    h->Current = row.current;
    h->Dead = row.dead;
    const core::ids::NodeID one[] = {r.s->ID(n)};
    int rowsDrawn = 0;
    auto& l = r.ui.Frame([&](ui::core::Context& c) {
      c.Cursor() = {0, 0, 200, 20, 2, 2};
      // The callback stands for the default component rows. It only counts its calls and draws
      // nothing, so any text in the dump comes from the inspector itself.
      healthInspector()->Draw(&r.ed, one, [&] { ++rowsDrawn; });
    });
    EXPECT_EQ(rowsDrawn, 1);
    const std::string dump = ui::uitest::DumpLayer(l, 0);
    if (*row.label == 0)
      EXPECT_EQ(dump.find("text"), std::string::npos) << dump;
    else
      EXPECT_NE(dump.find(std::string("\"") + row.label + "\""), std::string::npos) << row.label << "\n" << dump;
  }
}

// The motion and state-machine read-outs of one selected node, and nothing but the rows
// for two selected nodes that both carry the component, or a state machine in no state.
TEST(GameplayEditorInspector, MotionAndStateReadOutsOfOneNodeOnly) {
  gpRig r;
  const auto a = r.s->Create2D(r.s->Root(), "a");
  const auto b = r.s->Create2D(r.s->Root(), "b");
  for (auto n : {a, b}) {
    auto* m = scene::Add<Motion2D>(*r.s, n);
    // A 3-4-5 triangle, so the speed read-out is exactly 5.00.
    m->Velocity = {3, 4};
    m->Grounded = true;
    m->FloorAngle = 12;
    auto* f = scene::Add<StateMachine>(*r.s, n);
    f->Current = "Idle";
    f->Time = 2.5f;
  }
  const core::ids::NodeID one[] = {r.s->ID(a)}, two[] = {r.s->ID(a), r.s->ID(b)};
  struct inspected {
    const char* what;
    std::shared_ptr<const ext::inspect::Custom> insp;
    // A span does not own its nodes; it refers to the arrays one and two above, which live to the
    // end of the test.
    std::span<const core::ids::NodeID> nodes;
    std::vector<std::string> want;  // empty: nothing below the rows
  };
  // A filled circle marks a contact that holds, a hollow one a contact that doesn't. The state
  // line ends after "before " because the test sets no earlier state.
  const inspected cases[] = {
      {"motion, one node", motionInspector(), one, {"Grounded \u25cf   Wall \u25cb   Ceiling \u25cb", "Speed 5.00   Floor 12\u00b0"}},
      {"motion, two nodes", motionInspector(), two, {}},
      {"state, one node", fsmInspector(), one, {"State Idle for 2.5 s, before "}},
      {"state, two nodes", fsmInspector(), two, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int rowsDrawn = 0;
    auto& l = r.ui.Frame([&](ui::core::Context& ctx) {
      ctx.Cursor() = {0, 0, 300, 20, 2, 2};
      c.insp->Draw(&r.ed, c.nodes, [&] { ++rowsDrawn; });
    });
    EXPECT_EQ(rowsDrawn, 1) << "the default rows come first, always";
    const std::string dump = ui::uitest::DumpLayer(l, 0);
    if (c.want.empty()) EXPECT_EQ(dump.find("text "), std::string::npos) << dump;
    for (const auto& w : c.want) EXPECT_NE(dump.find("\"" + w + "\""), std::string::npos) << w << "\n" << dump;
  }
  // With two nodes the read-out was missing because of the selection; here a single node is
  // selected and the empty state name alone has to suppress it.
  scene::Get<StateMachine>(*r.s, a)->Current.clear();
  auto& l = r.ui.Frame([&](ui::core::Context&) { fsmInspector()->Draw(&r.ed, one, [] {}); });
  EXPECT_EQ(ui::uitest::DumpLayer(l, 0).find("text "), std::string::npos) << "no state: nothing below the rows";
}

TEST(GameplayEditorOverlay, ViewsSwitchAndEnabledNodes) {
  gpRig r;
  auto reg = r.registry(true);
  ASSERT_TRUE(reg->Run("gameplay", Hook()));
  scene::Scene& s = *r.s;
  const auto zoneOn = s.Create2D(s.Root(), "kill");
  scene::Add<KillZone2D>(s, zoneOn)->Area = {0, 0, 1, 1};
  const auto off = s.Create2D(s.Root(), "off");
  // The zone sits on an enabled child of a disabled parent, so the overlays must respect the
  // parent's state too. Drawn like the other zone, it would raise both counts below.
  s.SetEnabled(off, false);
  scene::Add<KillZone2D>(s, s.Create2D(off, "hidden"))->Area = {0, 0, 1, 1};
  const auto hit = s.Create2D(s.Root(), "hit");
  auto* hb = scene::Add<Hitbox2D>(s, hit);
  hb->Area = {0, 0, 1, 1};
  hb->Active = false;
  const auto hp = s.Create2D(s.Root(), "hp");
  auto* h = scene::Add<Health>(s, hp);
  h->Max = 10;
  h->Current = 5;
  s.Flush();
  s.UpdateTransforms();
  // Plays the part of a view: the scene view runs every overlay, the game view only those marked
  // for it. Each call draws into a fresh buffer, so counts don't add up between calls.
  auto draw = [&](bool game) {
    render::debug::Draw d;
    shape::OverlayCtx c;
    c.Scene = &s;
    c.Debug = &d;
    c.Game = game;
    for (const auto& o : r.shapes.Overlays())
      if (!game || o.Game) o.Fn(c);
    return gpLines(d);
  };
  // Scene view: dim zone and hit box (4 + 4), then the coloured zone (4) and the bar (2).
  EXPECT_EQ(draw(false), 14);
  // Game view: the coloured zone and the bar; the inactive hit box shows nothing.
  EXPECT_EQ(draw(true), 6);
  // The one switch governs both overlays, so both views go empty.
  r.ed.Overlay.Set("gameplay.areas", false);
  EXPECT_EQ(draw(false), 0);
  EXPECT_EQ(draw(true), 0);
}

TEST(GameplayEditorProfiler, RatesStartAgainWhenTheCountersGoDown) {
  // Rates are differences per step: over 20 - 10 = 10 steps, controllers give (60 - 40) / 10 = 2
  // and casts (125 - 100) / 10 = 2.5. Swapped samples or equal step counts must give 0 instead of
  // a negative rate or a division by zero.
  const Stats a{.Hits = 0, .Deaths = 0, .Respawns = 0, .Pickups = 0, .Controllers = 40, .Casts = 100, .Steps = 10};
  const Stats b{.Hits = 0, .Deaths = 0, .Respawns = 0, .Pickups = 0, .Controllers = 60, .Casts = 125, .Steps = 20};
  EXPECT_DOUBLE_EQ(stepRates(a, b).controllers, 2);
  EXPECT_DOUBLE_EQ(stepRates(a, b).casts, 2.5);
  EXPECT_EQ(stepRates(b, a).controllers, 0) << "a new play world";
  EXPECT_EQ(stepRates(b, b).casts, 0) << "no step since the last draw";
}

}  // namespace
}  // namespace vorn::modules::gameplay::editor
