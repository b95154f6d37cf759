// The inspectors' edits: the mass drag as one undo step (also when the inspector stops
// drawing mid-gesture), Snap to Sprite over the other bounds of each node, and the
// collider bounds; the physics page's layer names, collision matrix and preview maths.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "vorn/editor/core/history/history.hpp"
#include "vorn/modules/physics/editor/fixture_test.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::physics::editor {
namespace {

using pedtest::H;
using pedtest::Rig;
namespace shape = vorn::editor::core::shape;

// Calls the editor's functions on a small rig and reads the results back from components,
// settings, the undo history or a text dump of the drawn layer. The edit tests check both the
// written values and how many undo steps they make. The widget tests look up a label's position in
// the dump, move the pointer there and run further frames, because a pointer change shows its
// effect only once a frame is drawn.
TEST(PhysicsInspector, AMassDragIsOneStepEvenWhenTheFieldStopsDrawing) {
  Rig r;
  auto p = pedtest::Plugin(r);
  const H n = r.node("n");
  r.add(n, comp::Body2D{.Type = comp::BodyDynamic, .MassMode = comp::MassOverride, .Mass = 1});
  const NodeID one[] = {r.s->ID(n)};
  editMass(*p, r.ed, one, {.changed = true, .started = true, .value = 1.5});
  // Writes 1.5, 2, 2.5 and 3, all exact in binary, so the loop does reach 3. No call sets
  // finished, which leaves the transaction open.
  for (double v = 1.5; v <= 3; v += 0.5) editMass(*p, r.ed, one, {.changed = true, .value = v});
  EXPECT_TRUE(p->tx);
  // The inspector stopped drawing the field: the next tick commits what the drag wrote.
  p->settleMass();
  EXPECT_FALSE(p->tx);
  EXPECT_EQ(scene::Get<comp::Body2D>(*r.s, n)->Mass, 3);
  // One undo takes 3 back to 1 with nothing left to undo, so all five writes were one step.
  ASSERT_TRUE(r.ed.History()->Undo());
  EXPECT_EQ(scene::Get<comp::Body2D>(*r.s, n)->Mass, 1);
  EXPECT_FALSE(r.ed.History()->CanUndo());
}

TEST(PhysicsInspector, SnapToSpriteFitsEachKindToTheOtherBounds) {
  Rig r;
  auto p = pedtest::Plugin(r);
  // A stand-in for the sprite's bounds: (-1, -0.5, 2, 1) on nodes named "sprite".
  const auto spriteType = r.types->Schema()->ByName("physics.Body2D")->ID;
  // Registered for Body2D's type, so a node with a body has these bounds. Order keeps its default,
  // which must not be negative or snapToSprite would skip the shape.
  ASSERT_TRUE(r.shapes->Register("test", spriteType, [](scene::Scene&, const asset::Resolver*, H) {
    shape::Shape s;
    s.Kind = shape::KindRect;
    s.Local = {-1, -0.5f, 2, 1};
    return std::pair{s, true};
  }));
  struct Row {
    comp::Kind kind;
    const char* field;
    float want;
  } rows[] = {{comp::KindBox, "size", 2}, {comp::KindCircle, "radius", 1}, {comp::KindCapsule, "length", 2}};
  for (const auto& row : rows) {
    // The node sits away from the origin while the bounds are local: an offset of 0 shows that the
    // position does not leak in.
    const H n = r.node("sprite", {5, 5});
    r.add(n, comp::Body2D{});
    const NodeID one[] = {r.s->ID(n)};
    // The starting offset of 3 and sizes of 9 differ from the wanted values, so a skipped write
    // fails the test.
    if (row.kind == comp::KindBox) r.add(n, comp::BoxCollider2D{.Common = {.Offset = {3, 3}}, .Size = {9, 9}});
    if (row.kind == comp::KindCircle) r.add(n, comp::CircleCollider2D{.Common = {.Offset = {3, 3}}, .Radius = 9});
    if (row.kind == comp::KindCapsule)
      r.add(n, comp::CapsuleCollider2D{.Common = {.Offset = {3, 3}}, .Length = 9, .Radius = 9});
    snapToSprite(*p, r.ed, one, row.kind);
    comp::Collider c{};
    ASSERT_TRUE(comp::Read(*r.s, n, row.kind, c));
    EXPECT_EQ(c.Common.Offset.X, 0) << row.field;
    EXPECT_EQ(c.Common.Offset.Y, 0) << row.field;
    const float got = row.kind == comp::KindBox ? c.Size.X : row.kind == comp::KindCircle ? c.Radius : c.Length;
    EXPECT_EQ(got, row.want) << row.field;
    if (row.kind == comp::KindCapsule) EXPECT_EQ(c.Radius, 0.5f);
  }
  // Nodes without other bounds: a notice and no undo step.
  const H bare = r.node("bare");
  r.add(bare, comp::BoxCollider2D{.Common = {}, .Size = {1, 1}});
  // The bare node now has bounds too, but only those of its own collider, and they must not count
  // as a sprite.
  r.shapes->Register("physics", comp::ColliderTypeIDs[0], bounds(comp::KindBox));
  const size_t steps = size_t(r.ed.History()->Cursor());
  const NodeID one[] = {r.s->ID(bare)};
  snapToSprite(*p, r.ed, one, comp::KindBox);
  EXPECT_EQ(size_t(r.ed.History()->Cursor()), steps);
  ASSERT_FALSE(r.ed.Notices().empty());
  EXPECT_EQ(r.ed.Notices().back().Text, "No sprite on the selected nodes");
}

TEST(PhysicsInspector, ColliderBoundsPadTheOutline) {
  Rig r;
  const H n = r.node("n");
  r.add(n, comp::CircleCollider2D{.Common = {}, .Radius = 1});
  auto [s, ok] = bounds(comp::KindCircle)(*r.s, nullptr, n);
  ASSERT_TRUE(ok);
  // The leftmost outline point is -1, less 0.05 of padding; the width is 2 plus 0.05 on both
  // sides.
  EXPECT_NEAR(s.Local.X, -1.05f, 1e-5);
  EXPECT_NEAR(s.Local.W, 2.1f, 1e-5);
  EXPECT_EQ(s.Order, std::numeric_limits<int32_t>::min());
}

TEST(PhysicsLayers, RenamesAndClearsFollowTheRules) {
  settings::Project s = settings::Default();
  s.LayerNames = {"Default", "Player", "Enemy"};
  // Rules refer to layers by name, so a rename must reach the rule's own layer and the lists of
  // the other rules.
  s.Collide = {{"Enemy", {"Player", "Enemy"}}, {"Player", {"Enemy"}}};
  ASSERT_TRUE(renameLayer(s, 2, "Foe").second);
  EXPECT_EQ(s.Collide[0].Layer, "Foe");
  EXPECT_EQ(s.Collide[0].With, (std::vector<std::string>{"Player", "Foe"}));
  EXPECT_EQ(s.Collide[1].With, (std::vector<std::string>{"Foe"}));
  // An empty name clears the layer: its own rule goes and it leaves Player's list. Player's rule
  // stays, although its list is now empty.
  ASSERT_TRUE(renameLayer(s, 2, "").second);
  ASSERT_EQ(s.Collide.size(), 1u);
  EXPECT_TRUE(s.Collide[0].With.empty());
  EXPECT_EQ(s.LayerNames[1], "Player") << "other layers keep their index";
  for (const char* bad : {"1st", "two words", "true"}) {
    auto [msg, ok] = renameLayer(s, 3, bad);
    EXPECT_FALSE(ok) << bad;
    EXPECT_NE(msg.find("is not a valid layer name"), std::string::npos) << msg;
  }
  EXPECT_EQ(renameLayer(s, 3, "Player").first, "layer Player already exists");
  EXPECT_TRUE(renameLayer(s, 0, "").second) << "layer 0 may be cleared through its field";
}

TEST(PhysicsLayers, AddLayerTakesTheFirstFreeIndex) {
  settings::Project s = settings::Default();
  ASSERT_TRUE(addLayer(s));
  EXPECT_EQ(s.LayerNames, (std::vector<std::string>{"Default", "Layer1"}));
  s.LayerNames = {"Default", "A", "B"};
  // Indices 0 to 2 are taken, so the new layer lands at 3 and its name carries that number.
  ASSERT_TRUE(addLayer(s));
  EXPECT_EQ(s.LayerNames[3], "Layer3");
  s.LayerNames.assign(32, "");
  s.LayerNames[31] = "Last";
  // Index 0 is empty here as well but is passed over, so the first free index is 1.
  ASSERT_TRUE(addLayer(s));
  EXPECT_EQ(s.LayerNames[1], "Layer1");
}

// Where the driver drew a text: its top-left corner.
std::pair<Vec2, bool> textAt(const std::string& dump, const std::string& text) {
  // The quotes pin the whole text, so "1" does not match a longer label. The text enters the
  // pattern unescaped, so callers must pass none with special regex characters.
  std::regex re("text (-?[0-9.]+),(-?[0-9.]+) \"" + text + "\"");
  std::smatch m;
  if (!std::regex_search(dump, m, re)) return {{}, false};
  return {{std::stof(m[1]), std::stof(m[2])}, true};
}

TEST(PhysicsLayers, MatrixClicksFlipBothBitsThroughSetMatrix) {
  Rig r;
  settings::Project s = settings::Default();
  s.LayerNames = {"Default", "Player", "Enemy"};
  auto frame = [&] {
    bool changed = false;
    auto& l = r.ui.Frame([&](ui::core::Context& c) {
      // Setting the cursor anew gives each frame the same layout, so positions from the first dump
      // still hold for the click.
      c.Cursor() = {10, 10, 500, 24, 4, 2};
      changed = matrix(c, s);
    });
    return std::pair{ui::uitest::DumpLayer(l, 0), changed};
  };
  auto [dump, changed] = frame();
  EXPECT_FALSE(changed);
  // The cell of row Enemy (2) and column Player (1): column header "1", row label "2  Enemy".
  auto [col, okc] = textAt(dump, "1");
  auto [row, okr] = textAt(dump, "2  Enemy");
  ASSERT_TRUE(okc && okr) << dump;
  const auto before = s.Matrix();
  ASSERT_TRUE((before[2] >> 1 & 1u) != 0) << "named layers collide by default";
  r.ui.Move(col.X + 3, row.Y + 4).Press();
  // The press and the release get a frame each; the change is expected from the frame after the
  // release.
  frame();
  r.ui.Release();
  EXPECT_TRUE(frame().second);
  const auto after = s.Matrix();
  // Bit b of row a says whether layers a and b collide. A pair is held in both rows, so one click
  // must clear bit 1 of row 2 and bit 2 of row 1.
  EXPECT_EQ(after[2] >> 1 & 1u, 0u);
  EXPECT_EQ(after[1] >> 2 & 1u, 0u);
  EXPECT_NE(after[1] >> 1 & 1u, 0u) << "other pairs keep colliding";
  EXPECT_FALSE(s.Collide.empty()) << "the matrix is stored as rules";
}

TEST(PhysicsPreview, ResponseFormulasAndTheDefaultThrow) {
  // At a damping of 1 the curve is (1 + x) * exp(-x) with x = 0.1 * 10 = 1.
  EXPECT_DOUBLE_EQ(response(0.1, 10, 1), (1 + 1.0) * std::exp(-1.0));
  // Just below and just above a damping of 1 the curve must still start at 1, with no jump where
  // the closed form changes.
  EXPECT_NEAR(response(0, 10, 0.999), 1, 1e-9);
  EXPECT_NEAR(response(0, 10, 1.001), 1, 1e-9);
  EXPECT_NEAR(response(0.05, 2 * 3.14159265358979, 0), std::cos(0.05 * 2 * 3.14159265358979), 1e-9);
  EXPECT_EQ(throwSteps({0, 9.81f}, 200, 170), 84);
  // Upward gravity never lands: the throw stops at the top margin, the edge or 240 steps.
  EXPECT_LT(throwSteps({0, -9.81f}, 200, 170), 240);
}

}  // namespace
}  // namespace vorn::modules::physics::editor

namespace vorn::modules::physics::editor {
namespace {

// The page on a draft section through the UI driver: engine defaults in place of zero,
// the topic of the field under the pointer, and the page's refusal of other values.
TEST(PhysicsSettingsPage, DefaultsShowAndTheHoveredFieldSetsTheTopic) {
  Rig r;
  auto p = pedtest::Plugin(r);
  auto draft = std::make_shared<settings::Project>(settings::Default());
  // Zero stands for the engine's default, so the page must show 4 and 30 marked as default instead
  // of 0.
  draft->Substeps = 0;
  draft->ContactHertz = 0;
  engine::module::SectionValue v(draft);
  std::string dump;
  auto frame = [&] {
    bool changed = false;
    auto& l = r.ui.Frame([&](ui::core::Context& c) {
      c.Cursor() = {0, 0, 560, 22, 4, 2};
      changed = p->settingsPage(r.ed, v);
    });
    dump = ui::uitest::DumpLayer(l, 0);
    return changed;
  };
  EXPECT_FALSE(frame());
  EXPECT_NE(dump.find("30  default"), std::string::npos) << dump;
  EXPECT_NE(dump.find("4  default"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Gravity 9.81 m/s²"), std::string::npos) << "the section sets no gravity: the default shows";
  EXPECT_EQ(p->focus, "");
  // Hover the Restitution Threshold row: its label's line.
  auto [at, ok] = textAt(dump, "Restitution Threshold");
  ASSERT_TRUE(ok) << dump;
  // Only Y comes from the label. X 400 is well inside the 560 wide page, so hovering the row sets
  // the topic, not just its label.
  r.ui.Move(400, at.Y + 6);
  frame();
  frame();
  EXPECT_EQ(p->focus, "bounce");
  r.ui.Move(5, 5);
  frame();
  EXPECT_EQ(p->focus, "");
  // A section that holds another type must be refused. The flag starts as true, so the false has
  // to come from the page.
  engine::module::SectionValue other(std::make_shared<int>(1));
  bool changed = true;
  r.ui.Frame([&](ui::core::Context&) { changed = p->settingsPage(r.ed, other); });
  EXPECT_FALSE(changed);
}

TEST(PhysicsProfiler, OutsidePlayOneLine) {
  Rig r;
  auto p = pedtest::Plugin(r);
  auto& l = r.ui.Frame([&](ui::core::Context& c) {
    c.Cursor() = {0, 0, 400, 22, 4, 2};
    p->profile(r.ed);
  });
  const std::string dump = ui::uitest::DumpLayer(l, 0);
  EXPECT_NE(dump.find("Physics is not attached to the play world"), std::string::npos) << dump;
  // A second drawn line would add another newline to the dump, so this catches anything shown
  // besides the notice.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1) << dump;
}

}  // namespace
}  // namespace vorn::modules::physics::editor
