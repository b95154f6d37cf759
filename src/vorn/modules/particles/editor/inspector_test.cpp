// The particle editor's inspector side: the gradient editor's key rules and its strip as the
// pointer drives it (a drag is one commit, a plain click none), the fields each emitter shows,
// and the live preview transport of the selected emitter.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/modules/particles/editor/types_test.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::particles::editor {
namespace {

namespace docns = vorn::editor::core::document;
using mathx::Color;

// Tests the particle inspector in three layers: the gradient key functions called directly, the
// strip driven through simulated pointer input, and the inspector, preview and transport over a
// document with two emitters. The UI is rebuilt on every frame, so a test queues pointer input and
// then runs a frame to let the widgets see it. GradientStrip plays the document's part by writing
// commits back into its own key list. ParticleEditorRig also stands in as the previewControls the
// inspector calls, recording which node the transport was shown for.
std::vector<float> timesOf(const std::vector<ColorKey>& k) {
  std::vector<float> t;
  for (const auto& e : k) t.push_back(e.Time);
  return t;
}

TEST(ParticleGradient, AddKeyFillsTheEndsThenTheWidestGapWithoutChangingTheLook) {
  auto [one, i1] = addColor({});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(one[0].Time, 0);
  EXPECT_EQ(one[0].Color.R, 1);
  EXPECT_EQ(one[0].Color.A, 1);
  // A colour other than the default white makes it visible that the key added at 1 takes its
  // colour from the gradient and not from the default.
  one[0].Color = {0.2f, 0.4f, 0.6f, 1};
  auto [two, i2] = addColor(one);
  EXPECT_EQ(timesOf(two), (std::vector<float>{0, 1}));
  EXPECT_EQ(i2, 1);
  EXPECT_FLOAT_EQ(two[1].Color.G, 0.4f);  // the last key's colour
  auto [three, i3] = addColor(two);
  EXPECT_EQ(timesOf(three), (std::vector<float>{0, 0.5f, 1}));
  EXPECT_EQ(i3, 1);
  // The gaps are 0.2 and 0.8, so the new key belongs in the middle of the second: 0.2 + 0.8 / 2 =
  // 0.6, at index 2.
  const std::vector<ColorKey> uneven = {{0, {1, 0, 0, 1}}, {0.2f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
  auto [four, i4] = addColor(uneven);
  EXPECT_EQ(timesOf(four), (std::vector<float>{0, 0.2f, 0.6f, 1}));
  EXPECT_EQ(i4, 2);
  // The expected colour comes from the list before the insertion, which is what "without changing
  // the look" means.
  const Color mid = GradientAt(uneven, 0.6f);
  EXPECT_FLOAT_EQ(four[2].Color.G, mid.G);
  EXPECT_FLOAT_EQ(four[2].Color.B, mid.B);
  // A list that does not start at 0 gets its key there first.
  EXPECT_EQ(timesOf(addColor({{0.3f, {}}}).first), (std::vector<float>{0, 0.3f}));
  // The times play no part here; a full list is returned before they are looked at.
  std::vector<ColorKey> full(GradientEditor::kMaxKeys, ColorKey{0.5f, {}});
  EXPECT_EQ(addColor(full).first.size(), GradientEditor::kMaxKeys);
}

TEST(ParticleGradient, AKeyNeverCrossesOrMeetsItsNeighbours) {
  struct row {
    std::vector<float> times;
    int64_t sel;
    float to, want;
  };
  // The neighbouring float values themselves, since a key may come as close as one step to another
  // key but not share its time.
  const float below05 = std::nextafter(0.5f, 0.0f), above02 = std::nextafter(0.2f, 1.0f);
  const row rows[] = {
      {{0, 0.2f, 0.5f}, 1, 0.9f, below05},  // stops one float step short of the next key
      {{0, 0.2f, 0.5f}, 1, -1, std::nextafter(0.0f, 1.0f)},
      {{0, 0.2f, 0.5f}, 2, -3, above02},
      {{0.1f, 0.4f}, 0, -1, 0},             // the first key reaches 0
      {{0.1f, 0.4f}, 1, 5, 1},              // the last reaches 1
      {{0.3f, 0.3f, 0.3f}, 1, 0.9f, 0.3f},  // squeezed between equal times: does not move
  };
  // The draft is filled by hand, without begin, because move reads only the draft and the
  // selection.
  for (const auto& r : rows) {
    GradientEditor g;
    for (float t : r.times) g.draft.push_back({t, {}});
    g.sel = r.sel;
    g.move(r.to);
    // Exact equality on purpose: a tolerance of a few float steps would also accept the
    // neighbour's own time, which is the case being excluded.
    EXPECT_EQ(g.draft[size_t(r.sel)].Time, r.want) << "key " << r.sel << " to " << r.to;
  }
}

// The strip as the pointer uses it: 400 pixels wide at x 0, 28 high below the label row.
class GradientStrip : public ::testing::Test {
 protected:
  void SetUp() override { drv.Ctx().Theme = ui::theme::Editor(); }
  // Runs one UI frame with the layout set afresh, so the strip stays at the same place. The
  // callback records the commit and then replaces keys, as a real document would, so the next
  // frame sees the written list.
  void frame() {
    drv.Frame([&](ui::core::Context& c) {
      ui::core::Cursor& k = c.Cursor();
      // With no spacing the label takes y 0 to 20 and the strip 20 to 48, which makes kStripY its
      // middle.
      k = {.X = 0, .Y = 0, .W = 400, .RowH = 20, .Pad = 4, .Space = 0};
      g.Draw(c, keys, [&](std::vector<ColorKey> k2) {
        commits.push_back(k2);
        keys = std::move(k2);
      });
    });
  }
  static constexpr float kStripY = 20 + 14;  // the label row, then the strip's middle
  ui::uitest::Driver drv{400, 300};
  GradientEditor g;
  std::vector<ColorKey> keys = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
  std::vector<std::vector<ColorKey>> commits;
};

TEST_F(GradientStrip, ADragIsOneCommitAndAPlainClickNone) {
  frame();
  // 190 of 400 pixels is 0.475, nearest to the key at 0.5. The key lies 0.025 away from the
  // pointer, and without the stored distance it would jump there and cause a commit.
  drv.Move(190, kStripY).Press();
  frame();
  EXPECT_EQ(g.sel, 1);  // the key nearest the press
  drv.Release();
  frame();
  EXPECT_TRUE(commits.empty()) << "a click without movement records nothing";

  // This press is exactly on the key, 200 / 400 = 0.5, so the key follows the pointer without a
  // distance and ends at 300 / 400 = 0.75.
  drv.Move(200, kStripY).Press();
  frame();
  drv.Move(260, kStripY);
  frame();
  drv.Move(300, kStripY);
  frame();
  EXPECT_TRUE(commits.empty()) << "nothing is written while dragging";
  drv.Release();
  frame();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_FLOAT_EQ(commits[0][1].Time, 0.75f);
  EXPECT_FLOAT_EQ(commits[0][1].Color.G, 1);
}

TEST_F(GradientStrip, AListChangedDuringADragEndsItWithoutWriting) {
  frame();
  drv.Move(200, kStripY).Press();
  frame();
  drv.Move(260, kStripY);
  frame();
  // Changes a key that is not being dragged, which shows that the whole list is compared and not
  // only the selected key.
  keys[2].Color = {1, 1, 1, 1};  // an undo elsewhere
  frame();
  // The frame before has already ended the edit, so this release finds nothing to commit.
  drv.Release();
  frame();
  EXPECT_TRUE(commits.empty());
  EXPECT_FALSE(g.editing);
}

// An edit scene with one emitter in a document manager, the editor over it, the inspector.
class ParticleEditorRig : public ::testing::Test, public previewControls {
 protected:
  // The document has to be active before the tests run, because the inspector looks up emitters
  // through the manager's active scene. The editor context and the adapter hold plain pointers to
  // members of this rig.
  void SetUp() override {
    types = particleEditorTypes();
    ASSERT_NE(types, nullptr);
    docns::Options o;
    o.Root = ::testing::TempDir();
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    auto d = docs->New("fx.vnscene", std::shared_ptr<scene::Scene>(scene::New(types)));
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
    docs->SetActive(doc->ID);
    sc = doc->Scene();
    a = emitter("a");
    b = emitter("b");
    drv.Ctx().Theme = ui::theme::Editor();
    ed.UI = &drv.Ctx();
    ed.Docs = docs.get();
    ed.Selection = &selection;
    ad.ed = &ed;
    td = sc->Registry()->ByName("particles.ParticleSystem2D");
    ASSERT_NE(td, nullptr);
  }
  // Returns the ID, which selection and undo work with, instead of a component pointer.
  NodeID emitter(const char* name) {
    const scene::NodeHandle n = sc->Create2D(sc->Root(), name);
    auto* p = scene::Add<ParticleSystem2D>(*sc, n);
    *p = DefaultParticleSystem2D();
    sc->UpdateTransforms();
    return sc->ID(n);
  }
  // Looked up on each call, so no test keeps a component pointer across an edit or an undo.
  ParticleSystem2D* comp(NodeID n) { return scene::Get<ParticleSystem2D>(*sc, sc->Handle(n)); }
  void select(std::vector<NodeID> ns) { ed.Select(ns); }
  void controls(EditorCtx*, NodeID n) override { shownFor.push_back(n); }
  // Does what Draw does around the field list: sets the section, asks, and puts it back to -1.
  // Without the reset the next direct question would be filtered by this section.
  bool visible(const particleInspector& in, std::vector<NodeID> ns, int section, const char* field) {
    in.section = section;
    const bool v = in.FieldVisible(&ed, ns, *td->Field(field));
    in.section = -1;
    return v;
  }

  std::shared_ptr<scene::Types> types;
  std::unique_ptr<docns::Manager> docs;
  docns::SceneDocument* doc = nullptr;
  scene::Scene* sc = nullptr;
  NodeID a{}, b{};
  vorn::editor::core::selection::Service selection;
  EditorCtx ed;
  ui::uitest::Driver drv{400, 600};
  adapter ad;
  const schema::TypeDescriptor* td = nullptr;
  std::vector<NodeID> shownFor;
};

TEST_F(ParticleEditorRig, FieldsFollowTheShapeTheSwitchesAndTheErrors) {
  particleInspector in(this, td);
  struct row {
    Shape shape;
    int section;
    const char* field;
    bool want;
  };
  // The numbers are positions in the inspector's section table: 0 playback, 2 shape, 3 initial
  // values, 4 over life, 5 forces and 7 accessibility. The rows for killY and reducedRate rely on
  // their switches being off in the default emitter.
  const row rows[] = {
      {Shape::Circle, 2, "radius", true},    {Shape::Rect, 2, "radius", false},  {Shape::Rect, 2, "rectSize", true},
      {Shape::Edge, 2, "edgeB", true},       {Shape::Point, 2, "mask", false},   {Shape::SpriteMask, 2, "mask", true},
      {Shape::Circle, 3, "radius", false},   // another section's field
      {Shape::Circle, 4, "colorOverLife", false}, {Shape::Circle, 5, "killY", false},
      {Shape::Circle, 7, "reducedRate", false},   {Shape::Circle, 0, "seed", true},
  };
  select({a});
  for (const auto& r : rows) {
    comp(a)->Shape = r.shape;
    EXPECT_EQ(visible(in, {a}, r.section, r.field), r.want) << r.field << " in section " << r.section;
  }
  comp(a)->KillYEnabled = true;
  EXPECT_TRUE(visible(in, {a}, 5, "killY"));
  // Several nodes: only the section lists filter; the gradient gives way to the plain list.
  EXPECT_TRUE(visible(in, {a, b}, 2, "edgeA"));
  EXPECT_TRUE(visible(in, {a, b}, 4, "colorOverLife"));
  // With no section set, even an edge field shows on an emitter of another shape.
  EXPECT_TRUE(visible(in, {a}, -1, "edgeA"));
  EXPECT_TRUE(in.NormalizedCurve(&ed, {}, *td->Field("alphaOverLife")));
  EXPECT_FALSE(in.NormalizedCurve(&ed, {}, *td->Field("colorOverLife")));
}

TEST_F(ParticleEditorRig, TheInspectorMarksInvalidFieldsAndShowsTheTransportForOneNode) {
  particleInspector in(this, td);
  comp(a)->Shape = Shape::Rect;
  // The other emitter stays valid, so the mark must come from collecting the errors of both.
  comp(b)->Radius = -1;  // invalid on one of the two
  std::vector<NodeID> both{a, b};
  int drawn = 0;
  bool radiusShown = false;
  drv.Frame([&](ui::core::Context& c) {
    c.Cursor() = {.X = 0, .Y = 0, .W = 300, .RowH = 20, .Pad = 4, .Space = 2};
    // This callback stands where the field list would be drawn; section holds the index of the
    // open section only while it runs, so visibility has to be asked in here.
    in.Draw(&ed, both, [&] {
      ++drawn;
      if (in.section == 2) radiusShown = in.FieldVisible(&ed, both, *td->Field("radius"));
    });
  });
  EXPECT_EQ(drawn, 2) << "Emission and Shape start open";
  EXPECT_TRUE(radiusShown);
  EXPECT_TRUE(shownFor.empty()) << "no transport for several nodes";
  // The reset at the end of Draw, without which the section drawn last would still filter.
  EXPECT_EQ(in.section, -1);
  // FieldError answers from the names gathered by the Draw above, so it would return nothing
  // before a first frame.
  EXPECT_EQ(in.FieldError(&ed, both, *td->Field("radius")),
            "Invalid value; check the allowed range and related fields.");
  EXPECT_EQ(in.FieldError(&ed, both, *td->Field("rate")), "");

  // One node with a rectangle shape and an invalid radius: the radius still shows.
  comp(a)->Radius = -1;
  radiusShown = false;
  std::vector<NodeID> one{a};
  drv.Frame([&](ui::core::Context& c) {
    c.Cursor() = {.X = 0, .Y = 0, .W = 300, .RowH = 20, .Pad = 4, .Space = 2};
    in.Draw(&ed, one, [&] {
      if (in.section == 2) radiusShown = in.FieldVisible(&ed, one, *td->Field("radius"));
    });
  });
  // The stronger of the two radius checks: with several nodes a section shows its whole list
  // anyway, while here the rectangle would hide the radius if the error did not override that.
  EXPECT_TRUE(radiusShown);
  // The node appears once, from the second frame only; the first had two nodes selected and shows
  // no transport.
  EXPECT_EQ(shownFor, std::vector<NodeID>{a});
}

TEST_F(ParticleEditorRig, SetGradientIsOneUndoStep) {
  const std::vector<ColorKey> keys = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0}}};
  std::vector<NodeID> ns{a, b};
  ASSERT_TRUE(setGradient(doc, td, ns, keys));
  ASSERT_EQ(comp(b)->ColorOverLife.size(), 2u);
  EXPECT_EQ(comp(b)->ColorOverLife[1].Color.B, 1);
  // One Set covers both nodes, so a single undo is enough. The check after it relies on the
  // default gradient not having two keys.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_NE(comp(a)->ColorOverLife.size(), 2u);
  EXPECT_FALSE(setGradient(doc, nullptr, ns, keys));
}

TEST_F(ParticleEditorRig, TheSelectedEmitterPlaysAndOnlyASingleActive2DOneQualifies) {
  // Leaves an emitter that would show nothing by itself: it does not start, has no rate and has no
  // bursts.
  comp(a)->PlayOnStart = false;
  comp(a)->Rate = 0;
  comp(a)->Bursts.clear();
  select({a});
  ad.tick();
  ASSERT_TRUE(ad.sel.sim);
  EXPECT_EQ(ad.sel.sim->Count(), 8) << "an on-demand effect gets a burst to show";
  // These values differ from the defaults on purpose, so that switching to the other emitter shows
  // whether the transport state starts afresh.
  ad.sel.seed = 99;
  ad.sel.locked = false;
  ad.sel.speed = 3;
  ad.sel.paused = true;
  select({b});
  ad.tick();
  ASSERT_TRUE(ad.sel.sim);
  EXPECT_EQ(ad.sel.seed, 42u);
  EXPECT_TRUE(ad.sel.locked);
  EXPECT_EQ(ad.sel.speed, 1);
  EXPECT_FALSE(ad.sel.paused);
  select({a, b});
  ad.tick();
  EXPECT_FALSE(ad.sel.sim) << "two selected: the preview is released";
  // Selects a single emitter again and confirms its preview, so that the release below can only
  // come from disabling the node.
  select({b});
  ad.tick();
  ASSERT_TRUE(ad.sel.sim);
  sc->SetEnabled(sc->Handle(b), false);
  sc->UpdateTransforms();
  ad.tick();
  EXPECT_FALSE(ad.sel.sim) << "an inactive node shows no preview";
}

// Assigning a drawing's frames to an emitter refuses a stale target before it looks at the
// drawing, and a drawing that is not open after that; the component stays as it was.
TEST_F(ParticleEditorRig, DrawingFramesNeedTheSelectedEmitterAndAnOpenDrawing) {
  const std::string stale = "The selected particle system is no longer editable.";
  struct row {
    const char* name;
    std::vector<NodeID> selected;
    NodeID target;
    std::string want;
  };
  const std::vector<row> rows = {
      {"nothing selected", {}, a, stale},
      {"another node selected", {b}, a, stale},
      {"two selected", {a, b}, a, stale},
      {"no drawing", {a}, a, "The selected drawing is no longer open."},
  };
  for (const row& r : rows) {
    // No row has a drawing. The first three must fail on the target before that matters; only the
    // last gets past the target check and reports the drawing, which proves the order of the
    // checks.
    select(r.selected);
    auto st = assignSceneDrawing(&ed, doc, r.target, td, nullptr);
    ASSERT_FALSE(st) << r.name;
    EXPECT_EQ(st.error().Text(), r.want) << r.name;
    EXPECT_TRUE(comp(a)->Frames.empty()) << r.name;
  }
  select({a});
  EXPECT_EQ(assignSceneDrawing(&ed, doc, a, nullptr, nullptr).error().Text(), stale) << "no descriptor";
  // Refusals come before the history transaction is opened, so not even an empty step is left
  // behind.
  EXPECT_FALSE(doc->History.CanUndo()) << "nothing was recorded";
}

TEST_F(ParticleEditorRig, AnInvalidEditKeepsTheLastPreviewAndShowsTheError) {
  select({a});
  ad.tick();
  ASSERT_TRUE(ad.sel.sim);
  const float spread = ad.sel.cfg.Spread;
  // A copy, so the scene's emitter stays valid and can be used below to clear the error.
  ParticleSystem2D bad = *comp(a);
  bad.Spread = 7;  // above 2π
  ad.sel.configure(&ed, false, bad);
  EXPECT_FALSE(ad.sel.bad.empty());
  // The rejected settings must not reach cfg, which still describes the preview that is running.
  EXPECT_EQ(ad.sel.cfg.Spread, spread);
  ad.sel.configure(&ed, false, *comp(a));
  EXPECT_TRUE(ad.sel.bad.empty());
}

TEST(ParticleTransport, ButtonsShareARowOnlyWhenTheyFit) {
  struct row {
    float W;
    int want;
  };
  // Buttons 50 wide with gaps of 4 need 4 * 50 + 3 * 4 = 212 for four and 104 for two. At 211
  // three would fit in 158, yet two is expected: a row holds four, two or one. Zero width still
  // gives one.
  const row rows[] = {{4 * 50 + 12, 4}, {4 * 50 + 11, 2}, {2 * 50 + 4, 2}, {2 * 50 + 3, 1}, {0, 1}};
  for (const auto& r : rows) EXPECT_EQ(transport::columns(r.W, 50), r.want) << r.W;
}

TEST(ParticleTransport, RestartWithAnUnlockedSeedTakesTheNextOne) {
  transport t;
  ParticleSystem2D c = DefaultParticleSystem2D();
  // Runs without an editor context or a scene, so the transport can be tested by itself.
  t.configure(nullptr, true, c);
  ASSERT_TRUE(t.sim);
  EXPECT_EQ(t.seed, 42u);
  ui::uitest::Driver drv(400, 300);
  drv.Ctx().Theme = ui::theme::Editor();
  EditorCtx ed;
  ed.UI = &drv.Ctx();
  // Unlocked, a restart moves the seed on from 42 to 43. The simulation's own seed is checked too,
  // since changing the number alone would not alter what plays.
  t.locked = false;
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& cx) {
      cx.Cursor() = {.X = 0, .Y = 0, .W = 400, .RowH = 20, .Pad = 4, .Space = 0};
      t.buttons(&ed);
    });
  };
  frame();
  // Four columns of 100 pixels: Restart is the second.
  drv.Click(150, 10);
  frame();
  EXPECT_EQ(t.seed, 43u);
  EXPECT_EQ(t.sim->Seed(), 43u);
  // Locked, the same click restarts with the seed as it stands.
  t.locked = true;
  drv.Click(150, 10);
  frame();
  EXPECT_EQ(t.seed, 43u);
  // Pause, then Play continues without a restart.
  drv.Click(50, 10);
  frame();
  EXPECT_TRUE(t.paused);
  drv.Click(50, 10);
  frame();
  EXPECT_FALSE(t.paused);
}

}  // namespace
}  // namespace vorn::modules::particles::editor
