// The hook's registrations and their order-dependent failures, the eight commands over the
// editor's overlay switches, and the problems lookup by node and collider type.
#include <gtest/gtest.h>

#include "vorn/modules/physics/editor/editor.hpp"
#include "vorn/modules/physics/editor/fixture_test.hpp"

namespace vorn::modules::physics::editor {
namespace {

using pedtest::Rig;

// The totals follow from the hook's tables: 5 collider kinds and 2 joints give 7 gizmos, 5
// colliders and the body give 6 inspectors, and bounds exist for the 5 colliders alone. A new
// kind, layer or keyword changes these numbers.
TEST(PhysicsEditorHook, RegistersEveryToolAndSwitchesTheDefaultOverlaysOn) {
  Rig r;
  ASSERT_TRUE(r.reg->Run("physics", Hook()));
  const vorn::editor::ext::Owned* o = r.reg->owned("physics");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->gizmos.size(), 7u);
  EXPECT_EQ(o->inspectors.size(), 6u);
  EXPECT_EQ(o->vectors.size(), 5u);
  EXPECT_EQ(o->commands.size(), 8u + 5u);  // its own eight and the five layer toggles
  EXPECT_EQ(r.shapes->AllBounds().size(), 5u);
  EXPECT_EQ(r.shapes->Overlays().size(), 1u);
  EXPECT_TRUE(r.shapes->Overlays()[0].Game);
  EXPECT_TRUE(r.ed.Pages->Has("physics"));
  EXPECT_EQ(r.ed.Pages->All()[0].Keywords.size(), 14u);
  EXPECT_EQ(r.ed.Profiler->All().size(), 1u);
  for (const char* on : {"physics.debug", "physics.debug.shapes", "physics.debug.joints"})
    EXPECT_TRUE(r.ed.Overlay.On(on)) << on;
  for (const char* off : {"physics.debug.contacts", "physics.debug.aabbs", "physics.debug.islands"})
    EXPECT_FALSE(r.ed.Overlay.On(off)) << off;
  // A second run fails at the first collider gizmo.
  auto again = RunHook(*r.reg);
  // The second run builds its record without trouble, as that only reads the schema, and then
  // meets the gizmo already held by the first collider type.
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Text().find("a gizmo is already registered"), std::string::npos) << again.error().Text();
}

// Gizmos, bounds and inspectors pass without an editor, so the error has to name the vector layer,
// the first later step that needs one. Run then marks the module as disabled.
TEST(PhysicsEditorHook, WithoutAnEditorTheVectorLayersAreRefused) {
  Rig r(false);
  auto st = r.reg->Run("physics", Hook());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("vector layer"), std::string::npos) << st.error().Text();
  EXPECT_TRUE(r.reg->IsDisabled("physics"));
}

// Calls newPlugin directly with a null editor, which it accepts, so the empty schema is the sole
// cause of the failure.
TEST(PhysicsEditorHook, AMissingComponentTypeStopsBeforeAnyRegistration) {
  auto empty = schema::NewRegistry();
  auto p = newPlugin(nullptr, empty.get());
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().Text().find("physics component is not registered"), std::string::npos);
}

// Checks both directions: the command changes the switch, and a change made past the command shows
// in its check mark.
TEST(PhysicsEditorHook, CommandsFollowTheirSwitchWhoeverChangesIt) {
  Rig r;
  ASSERT_TRUE(r.reg->Run("physics", Hook()));
  for (const char* id : {"physics.debug", "physics.debug.aabbs", "physics.debug.broadphase"}) {
    auto [desc, ok] = r.cmds.Get(id);
    ASSERT_TRUE(ok) << id;
    const auto* d = &desc;
    EXPECT_EQ(d->Category, "Physics");
    const bool was = r.ed.Overlay.On(id);
    ASSERT_TRUE(d->Run());
    // Two runs cancel out, so the test needs no knowledge of whether the switch starts on or off.
    ASSERT_TRUE(d->Run());
    EXPECT_EQ(r.ed.Overlay.On(id), was) << id;
    r.ed.Overlay.Toggle(id);
    EXPECT_EQ(d->Checked(), !was) << id;
  }
  // Without a settings panel the settings command does nothing and reports nothing.
  auto [sd, sok] = r.cmds.Get("physics.settings");
  ASSERT_TRUE(sok);
  const auto* s = &sd;
  EXPECT_TRUE(s->Run());
  // An empty Checked function marks the command as a plain action.
  EXPECT_FALSE(s->Checked);
}

// Three rules of the lookup: of two problems with the same node and type the later one wins, a
// problem from another source such as scripts is ignored, and the index follows the diagnostics'
// revision.
TEST(PhysicsProblems, LookupByNodeAndColliderTypeFollowsTheRevision) {
  Rig r;
  auto p = pedtest::Plugin(r);
  const auto n = r.node("n");
  r.problem(n, "physics.PolygonCollider2D", "first");
  r.problem(n, "physics.PolygonCollider2D", "second");
  r.problem(n, "physics.BoxCollider2D", "foreign", "scripts");
  EXPECT_EQ(p->issue(r.s->ID(n), "physics.PolygonCollider2D").first, "second");
  EXPECT_FALSE(p->issue(r.s->ID(n), "physics.BoxCollider2D").second);
  r.diags.clear();
  // The revision has to move along with the cleared list; with the old number the lookup could go
  // on answering from the index it has already built.
  ++r.diagRev;
  EXPECT_FALSE(p->issue(r.s->ID(n), "physics.PolygonCollider2D").second);
}

}  // namespace
}  // namespace vorn::modules::physics::editor
