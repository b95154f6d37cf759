// The extension registry's test rig: a schema with two component types, an editor hub
// with a workspace, command, inspector, gizmo, template and shape registries, a document
// manager, one project section, the in-memory preview service and a UI driver, and the
// registry over all of them; crash reports and error notices are collected.
#pragma once

#include "vorn/editor/core/services/crashes_test.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace exttest {
namespace schema = vorn::schema;
struct LampComp {
  float power = 1;
  static void vorn_fields(schema::FieldList<LampComp>& f) { VORN_FIELD(power); }
};
struct FanComp {
  float speed = 2;
  static void vorn_fields(schema::FieldList<FanComp>& f) { VORN_FIELD(speed); }
};
}  // namespace exttest

namespace vorn::editor::ext::rig {

using core::context::Editor;
using core::context::LevelError;

class StandIn : public workspace::Panel {
 public:
  explicit StandIn(std::string id) : id(std::move(id)) {}
  void Draw(core::services::Frame&, workspace::Rect) override {
    ++draws;
    if (throws) throw std::runtime_error("boom");
  }
  std::string ID() const override { return id; }
  std::string Title() const override { return id; }
  std::string id;
  int draws = 0;
  bool throws = false;
};

// The project section "light", titled "Lighting", in place 7.
inline std::shared_ptr<const engine::module::Section> lightSection() {
  auto s = std::make_shared<engine::module::Section>();
  s->ID = "light";
  s->Title = "Lighting";
  s->Order = 7;
  return s;
}

struct Rig {
  std::shared_ptr<schema::Registry> schemaReg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(schemaReg);
  Editor ed;
  std::unique_ptr<workspace::Workspace> ws = workspace::Workspace::New("/proj", nullptr);
  command::Registry cmds;
  inspect::Registry insp;
  Gizmos gizmos;
  Templates templates;
  Shapes shapes;
  std::unique_ptr<core::document::Manager> docs;
  engine::module::Sections sections{{lightSection()}};
  std::shared_ptr<core::preview::MemoryService> previews = std::make_shared<core::preview::MemoryService>();
  ui::uitest::Driver ui{400, 300};
  std::vector<std::string> crashes;
  vorn::editor::core::services::CrashList crashSink{crashes};
  std::unique_ptr<Registry> reg;

  Rig() {
    EXPECT_TRUE(scene::RegisterComponent<exttest::LampComp>(*types, {schema::Name("light.Lamp")}));
    EXPECT_TRUE(scene::RegisterComponent<exttest::FanComp>(*types, {schema::Name("air.Fan")}));
    workspace::StateFiles none;
    none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    none.LoadWorkspaces = none.LoadLayout;
    none.RemoveLayout = [](std::string_view) { return errs::Status{}; };
    none.SaveWorkspaces = [](std::string_view, std::string_view) { return errs::Status{}; };
    ws->Files = none;
    ws->Notices = &ed;
    ed.Crashes = &crashSink;
    core::document::Options o;
    o.Root = "/proj";
    o.Types = types;
    docs = std::make_unique<core::document::Manager>(std::move(o));
    ed.Docs = docs.get();
    ed.Sections = &sections;
    ed.Thumbs = previews;
    ed.UI = &ui.Ctx();
    reg = std::make_unique<Registry>(Deps{&ed, ws.get(), &insp, &gizmos, &templates, &shapes, &cmds, schemaReg.get()});
  }
  schema::TypeID id(const char* name) { return schemaReg->ByName(name)->ID; }
  std::vector<std::string> errorNotices() {
    std::vector<std::string> out;
    for (const auto& n : ed.Notices())
      if (n.Level == LevelError) out.push_back(n.Text);
    return out;
  }
  // Opens an asset document of a kind at a path through the manager's handlers.
  errs::WithPartial<AssetDocument*> open(AssetID id, std::string path, std::string kind) {
    core::document::AssetRequest r;
    r.Asset = id;
    r.Path = std::move(path);
    r.Kind = std::move(kind);
    return docs->OpenAsset(r);
  }
  // Draws one frame of the workspace's panel into a rectangle; the draw list as text.
  std::string draw(std::string_view panel, workspace::Rect r) {
    auto [p, ok] = ws->Panel(panel);
    if (!ok) return {};
    auto& l = ui.Frame([&](ui::core::Context& c) {
      core::services::Frame f{&c, nullptr, ui.Time, true};
      p->Draw(f, r);
    });
    return ui::uitest::DumpLayer(l, 0);
  }
};

inline command::Desc cmd(std::string id, std::function<errs::Status()> run) {
  command::Desc d;
  d.ID = std::move(id);
  d.Run = std::move(run);
  return d;
}

}  // namespace vorn::editor::ext::rig
