// The Debug Draw panel over a playing world's service: presets by channel name, choices
// that a later run's service receives again, toggles and count labels drawn through the
// UI driver, and the placeholder without a play world.
#include <gtest/gtest.h>

#include "vorn/contracts/debugdraw/debugdraw.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/modules/debug/editor/editor.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::debug::editor {
namespace {

namespace ext = vorn::editor::ext;
namespace dd = vorn::contracts::debugdraw;

// The rows pin how each preset matches names: preset 2 wants the prefix "physics.", so "camera"
// fails, while preset 3 searches the whole name, so "body.velocity" and "velocity" both pass. The
// search is case-sensitive, which is why "Velocity" stays hidden. "aim" passes preset 4 because
// its prefix "ai" has no dot.
TEST(DebugEditorPresets, NamesDecide) {
  struct Row {
    int preset;
    std::string_view channel;
    bool shown;
  } rows[] = {{2, "physics.contacts", true}, {2, "ai.path", false},     {2, "camera", false},
              {4, "aim", true},              {3, "body.velocity", true}, {3, "velocity", true},
              {3, "Velocity", false},        {5, "camera.rig", true},    {1, "x", false},
              {0, "x", true}};
  for (const auto& r : rows) EXPECT_EQ(PresetShows(r.preset, r.channel), r.shown) << r.preset << " " << r.channel;
}

// Stands in for the editor's play bridge. The world pointer is null until a test sets it, which is
// the state the panel treats as no play running. The bridge doesn't own the world, so the test
// must keep it alive while frames are drawn.
class playBridge final : public vorn::editor::core::services::PlayBridge {
 public:
  bool CanCopyToEdit(std::span<const core::ids::NodeID>, uint64_t) override { return false; }
  core::errs::Status CopyToEdit(std::span<const core::ids::NodeID>, uint64_t) override { return {}; }
  vorn::editor::core::services::WorldRef World() override { return world; }
  engine::World* world = nullptr;
};

// A minimal editor around the real hook. The registry gets raw pointers to ed, ws, shapes and
// schemaReg, so reg is declared after them and is destroyed before them.
struct debugRig {
  vorn::editor::core::context::Editor ed;
  std::unique_ptr<vorn::editor::core::workspace::Workspace> ws =
      vorn::editor::core::workspace::Workspace::New("/proj", nullptr);
  std::shared_ptr<schema::Registry> schemaReg = schema::NewRegistry();
  ext::Shapes shapes;
  std::unique_ptr<ext::Registry> reg;
  std::shared_ptr<playBridge> play = std::make_shared<playBridge>();
  ui::uitest::Driver ui{400, 400};

  debugRig() {
    // Stub storage: the loaders return an empty string and false, the writers return success, so
    // the workspace reads and saves no files through these callbacks.
    vorn::editor::core::workspace::StateFiles none;
    none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    none.LoadWorkspaces = none.LoadLayout;
    none.RemoveLayout = [](std::string_view) { return core::errs::Status{}; };
    none.SaveWorkspaces = [](std::string_view, std::string_view) { return core::errs::Status{}; };
    ws->Files = none;
    ed.Play = play;
    ed.UI = &ui.Ctx();
    reg = std::make_unique<ext::Registry>(
        ext::Deps{&ed, ws.get(), nullptr, nullptr, nullptr, &shapes, nullptr, schemaReg.get()});
    // The hook registers the panel and the overlay just as it would in the editor; frame() then
    // finds the panel by its ID.
    EXPECT_TRUE(reg->Run("debug", Hook()));
  }
  // One frame of the panel; the draw list as text.
  std::string frame() {
    auto [p, ok] = ws->Panel("debug.panel");
    EXPECT_TRUE(ok);
    if (!ok) return {};
    auto& l = ui.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, ui.Time, true};
      p->Draw(f, {0, 0, 400, 400});
    });
    return ui::uitest::DumpLayer(l, 0);
  }
};

// A play world whose debug-draw service has a few channels with primitives.
std::unique_ptr<engine::World> playWorld(std::shared_ptr<Service>& svc) {
  auto w = engine::NewWorld("play");
  // Zero limits select the defaults, so three lines fit easily.
  svc = std::make_shared<Service>(true, 0, 0);
  w->SetService("debugdraw", engine::ServiceValue::Of<dd::Draw>(svc));
  dd::Style st{};
  // One line per channel gives a total of 3 primitives and a count of 1 on each toggle. No system
  // runs in these tests, so nothing expires between frames.
  for (const char* ch : {"physics.contacts", "ai.path", "camera"}) {
    st.Channel = ch;
    svc->Line({0, 0}, {1, 1}, st);
  }
  return w;
}

TEST(DebugEditorPanel, PresetsWriteTheChannelsAndTheNextRunGetsThemAgain) {
  debugRig r;
  // The bridge has no world yet, so the panel draws its placeholder.
  EXPECT_NE(r.frame().find("Debug channels appear here while Play runs"), std::string::npos);
  std::shared_ptr<Service> svc;
  auto w = playWorld(svc);
  r.play->world = w.get();
  std::string dump = r.frame();
  EXPECT_NE(dump.find("\"3 primitives   0 dropped\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"ai.path   1\""), std::string::npos) << dump;
  // The Collision preset: the third button of the preset row.
  const float rowY = r.ui.Ctx().Theme.Padding + r.ui.Ctx().Theme.RowHeight + r.ui.Ctx().Theme.Spacing;
  // The panel splits the padded row into six equal slots and draws each button slightly narrower
  // than its slot, so the centre of a slot still hits its button.
  const float bw = (400 - 2 * r.ui.Ctx().Theme.Padding) / 6;
  // The press and the release each get a frame of their own, so the button sees a complete click.
  r.ui.Move(r.ui.Ctx().Theme.Padding + 2 * bw + bw / 2, rowY + r.ui.Ctx().Theme.RowHeight / 2).Press();
  r.frame();
  r.ui.Release();
  r.frame();
  EXPECT_TRUE(svc->Wants("physics.contacts"));
  EXPECT_FALSE(svc->Wants("ai.path"));
  EXPECT_FALSE(svc->Wants("camera"));
  // A new run: a new service, the same choices as soon as the panel draws.
  std::shared_ptr<Service> next;
  auto w2 = playWorld(next);
  r.play->world = w2.get();
  // The new service starts with the channel shown; the hidden state arrives with the next panel
  // draw, where Choices::Apply runs.
  EXPECT_TRUE(next->Wants("ai.path"));
  r.frame();
  EXPECT_FALSE(next->Wants("ai.path"));
  EXPECT_TRUE(next->Wants("physics.contacts"));
}

TEST(DebugEditorPanel, TheOverlayDrawsOnlyIn2DViewsOfAWorldWithAService) {
  debugRig r;
  std::shared_ptr<Service> svc;
  auto w = playWorld(svc);
  render::debug::Draw d;
  vorn::editor::core::shape::OverlayCtx c;
  c.World = w.get();
  c.Debug = &d;
  c.Mode3D = true;
  for (const auto& o : r.shapes.Overlays()) o.Fn(c);
  // Dropped lines are added to the stored ones so that the check sees each attempt to draw,
  // whatever room the draw list has.
  EXPECT_EQ(d.Counts().World + int64_t(d.Dropped()), 0);
  c.Mode3D = false;
  for (const auto& o : r.shapes.Overlays()) o.Fn(c);
  EXPECT_GT(d.Counts().World + int64_t(d.Dropped()), 0);
  EXPECT_FALSE(r.shapes.Overlays()[0].Game) << "not a game-view overlay";
}

}  // namespace
}  // namespace vorn::modules::debug::editor
