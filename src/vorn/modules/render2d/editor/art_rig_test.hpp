// A project folder with one drawing open in the pixel-art panel, for the panel's tests and
// benchmark: an editor with a workspace, a document manager and the extension registry
// (without editor commands, so the panel answers Ctrl chords itself), the renderer on the
// null device and a UI driver. A test fixture, not a user feature.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vorn/art/art.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render2d::editor::arttest {

struct Rig {
  std::filesystem::path root;
  vorn::ui::uitest::Driver drv;
  float width, height;
  vorn::editor::core::context::Editor ed;
  std::unique_ptr<vorn::editor::core::workspace::Workspace> workspace;
  std::unique_ptr<vorn::editor::core::document::Manager> docs;
  gpu::null::Device device;
  std::unique_ptr<vfs::FS> files;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<vorn::editor::ext::Registry> reg;
  std::shared_ptr<artPluginState> plugin;
  std::shared_ptr<artPanel> panel;

  Rig(float w, float h) : drv(w, h, 1), width(w), height(h) {}
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig() {
    // Panels and views hold textures of the device: they go first.
    panel.reset();
    plugin.reset();
    reg.reset();
    workspace.reset();
    docs.reset();
    renderer.reset();
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  // The project with an empty side × side drawing at assets/hero.vnart; the error text,
  // empty when all is ready.
  std::string make(const std::string& name, int64_t side) {
    namespace docns = vorn::editor::core::document;
    namespace wsns = vorn::editor::core::workspace;
    root = std::filesystem::temp_directory_path() / ("vorn-art-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "assets");
    auto d = art::New(side, side, "rgba", {});
    if (!d) return d.error().Text();
    auto bytes = (*d)->Encode();
    std::ofstream(root / "assets/hero.vnart", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    workspace = wsns::Workspace::New(root.string(), nullptr);
    wsns::StateFiles none;
    none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    none.LoadWorkspaces = none.LoadLayout;
    none.RemoveLayout = [](std::string_view) { return core::errs::Status{}; };
    none.SaveWorkspaces = [](std::string_view, std::string_view) { return core::errs::Status{}; };
    workspace->Files = none;
    workspace->Notices = &ed;
    docns::Options o;
    o.Root = root.string();
    o.Types = scene::NewTypes(schema::NewRegistry());
    docs = std::make_unique<docns::Manager>(std::move(o));
    ed.Docs = docs.get();
    ed.UI = &drv.Ctx();
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    if (!v) return v.error().Text();
    files = std::move(*v);
    auto r = render::Renderer::New(device, files.get(), nullptr, device.Caps(), {});
    if (!r) return r.error().Text();
    renderer = std::move(*r);
    ed.Renderer = renderer.get();
    reg = std::make_unique<vorn::editor::ext::Registry>(
        vorn::editor::ext::Deps{&ed, workspace.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    auto st = artPlugin(*reg);
    if (!st) return st.error().Text();
    plugin = *st;
    return {};
  }
  // Opens the drawing through the manager's handlers, finds its panel and draws a frame;
  // the error text, empty on success.
  std::string open() {
    vorn::editor::core::document::AssetRequest req;
    req.Asset = {5, 5};
    req.Path = "assets/hero.vnart";
    req.Kind = "texture";
    auto [doc, err] = docs->OpenAsset(req);
    if (doc == nullptr || err) return err ? err.Text() : "no document";
    panel = plugin->docks->active;
    if (panel == nullptr || !workspace->Has(panel->ID())) return "no panel";
    frame();
    return {};
  }
  // One frame of the registered panel over the whole driver, then the ticks.
  void frame() {
    auto [p, ok] = workspace->Panel(panel->ID());
    if (!ok) return;
    drv.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      p->Draw(f, {0, 0, width, height});
    });
    reg->RunTicks();
  }
  // Puts the dock panel into the layout and draws it over r in one frame (focused unless
  // told), then the ticks; the frame's drawing as the driver dumps it.
  std::string dock(std::string_view id, ui::core::Rect r, bool focused = true) {
    if (!reg->PanelVisible(id)) reg->ShowPanel(id);
    auto [p, ok] = workspace->Panel(std::string(id));
    if (!ok) return {};
    std::string out = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, focused};
      p->Draw(f, {r.X, r.Y, r.W, r.H});
    }));
    reg->RunTicks();
    return out;
  }
  std::string dock(std::string_view id) { return dock(id, {0, 0, width, height}); }
  // Takes the panel out of the layout.
  void undock(std::string_view id) {
    if (workspace->Tree) workspace->Tree->Retain([&](std::string_view p) { return p != id; });
  }
  // The screen point over the centre of canvas pixel (x, y).
  Vec2 at(double x, double y) const {
    const artView& v = *panel->view;
    const auto& r = v.canvasRect;
    return {float((x + 0.5 - v.viewport.Center.X) * v.viewport.Zoom) + r[0] + r[2] / 2,
            float((y + 0.5 - v.viewport.Center.Y) * v.viewport.Zoom) + r[1] + r[3] / 2};
  }
  void moveTo(double x, double y) {
    const Vec2 s = at(x, y);
    drv.Move(s.X, s.Y);
  }
};

// The rig as a test fixture: a 900 × 700 driver over a 16 × 16 drawing named after the
// test.
class Fixture : public ::testing::Test, public Rig {
 protected:
  Fixture() : Rig(900, 700) {}
  void SetUp() override {
    const std::string why = make(::testing::UnitTest::GetInstance()->current_test_info()->name(), 16);
    ASSERT_TRUE(why.empty()) << why;
  }
  void open() {
    const std::string why = Rig::open();
    ASSERT_TRUE(why.empty()) << why;
  }
};

}  // namespace vorn::modules::render2d::editor::arttest
