// The Project Settings panel: project.vorn as a form. The core project fields, an
// automatic form for every module section with a schema type (or the page a module's
// editor part registered for it), the player settings' project-wide starting values and a
// read-only view of the whole settings registry. Every edit goes to deep working copies;
// nothing reaches the project, the live sections or the settings store until Apply, and
// Revert throws the copies away. The form keeps its own undo history (one step a gesture)
// and offers its fields to the editor's search, which jumps to a field and highlights it.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/pages.hpp"
#include "vorn/editor/core/services/panelstates.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/settings/settingsui/settingsui.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::engine::module {
class Sections;
struct Section;
}  // namespace vorn::engine::module
namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::panels::projectsettings {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

// A scene asset the startup-scene choice offers.
struct Scene {
  vorn::core::ids::AssetID ID{};
  std::string Path;
};

struct Deps {
  project::Project* Project = nullptr;                 // the shared record; overwritten in place by Apply
  engine::module::Sections* Sections = nullptr;        // the module sections and their live values
  engine::settings::Store* Settings = nullptr;         // may be null: no registry, no defaults
  std::function<std::vector<services::SettingsPage>()> Pages{};  // registered pages; may be absent
  std::function<std::vector<Scene>()> Scenes{};        // scene assets by path; absent: no startup-scene row
  services::Notices* Notices = nullptr;
  std::function<std::string()> OnApply{};              // a note for the success notice; may be absent
};

// One search hit of the panel.
struct Ref {
  std::string Label, Detail, Page, Field;
  int Tab = 0;  // 1: open the page's Defaults tab; 0 leaves the tab alone
};

class Panel final : public core::workspace::Panel, public services::SettingsPanel {
 public:
  explicit Panel(Deps d);
  ~Panel() override;

  std::string ID() const override { return "project_settings"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.settings"; }
  std::string Scope() const override { return "project_settings"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Shows a page from its top; an empty id changes nothing.
  void Show(std::string_view page);
  // Shows the page (when given) and highlights the field with that label.
  void Focus(std::string_view page, std::string_view field);
  // The project file changed outside the panel.
  void Refresh();

  bool CanUndo() const override;
  bool CanRedo() const override;
  vorn::core::errs::Status Undo() override;
  vorn::core::errs::Status Redo() override;
  void SetPage(std::string_view page) override { Show(page); }

  std::vector<Ref> Index();
  void FocusRef(const Ref& r);

  // For the shell and tests.
  bool IsDirty() const { return dirty_; }
  const std::string& Error() const { return err_; }
  const std::string& Page() const { return page_; }
  int TabOf(std::string_view page) const;
  float ScrollOffset() const { return scroll_; }
  const project::Project* Working() const { return work_.get(); }
  // The ids of the page list in order.
  std::vector<std::string> PageIDs();
  // Runs Apply as the button does (only while dirty).
  void ApplyNow();
  void RevertNow() { reset(); }

 private:
  struct page;
  struct state {
    std::map<std::string, engine::module::SectionValue, std::less<>> drafts;
    std::shared_ptr<project::Project> work;
    std::optional<engine::settings::Values> proj;
  };
  struct ownerPage {
    std::string owner, title;
  };

  std::vector<page> pages();
  engine::module::SectionValue* draft(std::string_view id);
  void reset();
  void apply();
  void nav(ui::core::Context& c, const std::vector<page>& ps, Rect col);
  bool drawPage(ui::core::Context& c, const page& p);

  bool drawProject(ui::core::Context& c, project::Project& w);
  bool autoForm(ui::core::Context& c, const engine::module::Section& s, engine::module::SectionValue& v);
  std::vector<ownerPage> owners() const;
  bool hasDefaults(std::string_view owner) const;
  int tabs(ui::core::Context& c, const std::string& page);
  bool drawDefaults(ui::core::Context& c, std::string_view owner);
  bool drawRegistry(ui::core::Context& c);

  state capture() const;
  void restore(const state& s);
  void touch();
  void settle(ui::core::Context& c);
  void recheck();
  vorn::core::errs::Status checkProject() const;

  Deps d_;
  std::shared_ptr<project::Project> work_;
  std::shared_ptr<project::Project> origin_;  // the shared record as the working copy was made from it
  std::map<std::string, engine::module::SectionValue, std::less<>> drafts_;
  std::map<std::string, engine::module::SectionValue, std::less<>> draftOrigin_;  // live values the drafts began as
  engine::settings::Values proj_;
  bool projDirty_ = false;
  std::map<std::string, int, std::less<>> tab_;
  std::string filter_;
  engine::settings::settingsui::Editor ed_;
  std::string page_;
  bool dirty_ = false;
  std::string err_;
  float scroll_ = 0, content_ = 0;
  ui::widgets::ScrollState bar_;
  state base_;
  std::vector<state> undo_, redo_;
  bool gesture_ = false, touched_ = false;
  std::string flash_;
  double flashAt_ = 0;
  bool flashGo_ = false;
};

// The project record with every block deep-copied.
std::shared_ptr<project::Project> CloneProject(const project::Project& p);

}  // namespace vorn::editor::panels::projectsettings
