// The inspector's services from the editor hub. The clipboard environment and the
// thumbnail source follow the hub's, which are set after the panels are made.
#include "vorn/editor/shell/inspector.hpp"

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::editor::shell {

namespace {

namespace insp = editor::panels::inspector;

// Adapts the inspector panel to the workspace and ties it to the editor hub. The constructor wires
// what stays the same, and Draw refreshes what the hub may set or replace later, before passing
// the frame on. The functions after the class look for this type behind a general panel pointer to
// reach the inner panel. The hub is held by reference and must outlive the host.
class inspectorHost final : public core::workspace::Panel {
 public:
  inspectorHost(core::context::Editor& ed, const InspectorServices& svc) : ed_(ed) {
    env_.Clip = ed.Clipboard;
    auto& d = panel_.d;
    d.Docs = &ed;
    d.Selection = &ed;
    d.Commands = ed.Commands;
    d.Notices = &ed;
    d.Nav = &ed;
    d.Problems = &ed;
    d.Sections = ed.Sections;
    d.Play = ed.Play.get();
    d.Pipeline = ed.Pipeline;
    d.Thumbs = ed.Thumbs.get();
    // Read through the hub at each call, so a code service set after this constructor is still
    // found.
    d.Code = [&ed] { return ed.Code; };
    // The panel keeps the address of this object's own env_, so Draw can change the contents in
    // place, and the host must stay where it was built; NewInspector makes it on the heap.
    d.Clip = &env_;
    d.Collapsed = &ed.Collapsed;
    d.Assets = svc.Assets;
    d.Scenes = svc.Scenes;
    d.Prefabs = svc.Prefabs;
    d.Presets = svc.Presets;
    d.Watch = svc.Watch;
    d.Data = svc.Data;
    d.Presence = svc.Presence;
    d.AgentSel = svc.AgentSel;
    d.Defer = svc.Defer;
    d.StopFollowing = svc.StopFollowing;
    // A field the previewed clip drives is shown read-only.
    d.Driven = [&ed](insp::SceneDocument* doc, insp::NodeID node, insp::TypeID type, insp::FieldID field) {
      // With no animation registry, no document or no service for that document, no field counts
      // as driven.
      core::animedit::Service* s = ed.Anim != nullptr && doc != nullptr ? ed.Anim->Find(*doc) : nullptr;
      return s != nullptr && s->Driven(node, type, field);
    };
    d.AssetView = svc.AssetView;
    // The shell's own way of adding a component comes first. The fallback looks up the hub's
    // palette when it is used and does nothing while there is none.
    if (svc.AddComponent)
      d.AddComponent = svc.AddComponent;
    else
      d.AddComponent = [&ed](std::span<const insp::NodeID> nodes, insp::Vec2 anchor, std::string_view query) {
        if (ed.Palette != nullptr) ed.Palette->OpenAddComponent(nodes, anchor, query);
      };
    // A registry passed in is shared with its other holders, so inspectors they register show up
    // here. Without one the panel gets its own, because the next line and the panel need one that
    // exists.
    panel_.reg = svc.Inspectors ? svc.Inspectors : std::make_shared<ext::inspect::Registry>();
    panel_.reg->SetEditor(&ed);
  }
  void Draw(core::services::Frame& frame, core::workspace::Rect r) override {
    env_.Types = ed_.Types;
    env_.Clip = ed_.Clipboard;
    // Taken from the types anew at each draw, and null while the hub has none.
    panel_.d.Schema = ed_.Types != nullptr ? ed_.Types->Schema() : nullptr;
    // The hub's thumbnail source is replaced once the preview service exists: read it at
    // draw time, never keep the first one.
    panel_.d.Thumbs = ed_.Thumbs.get();
    // Copied just when the path differs, which avoids a string copy per frame. With no project
    // open the last root stays.
    if (ed_.Project != nullptr && panel_.d.ProjectRoot != ed_.Project->Root) panel_.d.ProjectRoot = ed_.Project->Root;
    panel_.Draw(frame, r);
  }
  std::string ID() const override { return panel_.ID(); }
  std::string Title() const override { return panel_.Title(); }
  std::string Scope() const override { return panel_.Scope(); }
  insp::Panel& Inner() { return panel_; }

 private:
  // env_ is declared before panel_, so it is destroyed after the panel that points to it.
  core::context::Editor& ed_;
  core::clipboard::Env env_;
  insp::Panel panel_;
};

}  // namespace

// Gives back a maker of asset views, or an empty function when the panel is not this file's
// inspector; callers must test it before calling.
std::function<ext::DocumentDraw(vorn::core::ids::AssetID)> InspectorAssetViews(
    const std::shared_ptr<core::workspace::Panel>& inspector) {
  auto host = std::dynamic_pointer_cast<inspectorHost>(inspector);
  if (!host) return {};
  // The weak pointer keeps the maker from holding the inspector alive. Once the inspector is gone,
  // it returns an empty drawing function.
  return [weak = std::weak_ptr<inspectorHost>(host)](vorn::core::ids::AssetID asset) -> ext::DocumentDraw {
    auto h = weak.lock();
    if (!h) return {};
    // Each call makes a view of its own, so two open assets do not share one. The returned
    // function owns the view and keeps it for as long as it is held.
    std::shared_ptr<insp::Panel> view = h->Inner().NewAssetView();
    return [view, asset](core::services::Frame& f, core::workspace::Rect r) { view->DrawAsset(f, asset, r); };
  };
}

// Does nothing for a panel of another type or for null, since the cast then gives null.
void InspectorScrollTo(const std::shared_ptr<core::workspace::Panel>& inspector, std::string_view fullName) {
  if (auto host = std::dynamic_pointer_cast<inspectorHost>(inspector)) host->Inner().ScrollTo(fullName);
}

std::shared_ptr<core::workspace::Panel> NewInspector(core::context::Editor& ed, bool lockCommand,
                                                     std::function<void()> show, const InspectorServices& svc) {
  auto host = std::make_shared<inspectorHost>(ed, svc);
  // The panel works without a command registry; it just has no shortcuts and no lock command.
  if (ed.Commands == nullptr) return host;
  namespace cmd = core::command;
  // The commands below capture this bare pointer, which does not keep the panel alive, so they
  // must not run after the returned host is destroyed.
  insp::Panel* p = &host->Inner();
  constexpr uint16_t kC = 6, kV = 25, kW = 26;
  // Without a category they appear in no menu (the Edit menu has its own Copy and Paste):
  // they exist for their shortcuts over the inspector and for the search palette.
  std::vector<cmd::Desc> all = {
      {.ID = "inspector.copy",
       .Name = "Copy Field",
       .Scope = "inspector",
       .Shortcut = {kC, cmd::ModPrimary},
       .Enabled = [p] { return p->CanCopy(); },
       .Run = [p] { return p->CopyHovered(); }},
      {.ID = "inspector.paste",
       .Name = "Paste Field",
       .Scope = "inspector",
       .Shortcut = {kV, cmd::ModPrimary},
       .Enabled = [&ed] { return ed.Docs != nullptr && ed.Docs->Active() != nullptr; },
       .Run = [p] { return p->PasteHovered(); }},
      {.ID = "inspector.watch",
       .Name = "Add Field to Watch",
       .Scope = "inspector",
       .Shortcut = {kW, uint8_t(cmd::ModPrimary | cmd::ModAlt)},
       .Enabled = [p] { return p->CanWatch(); },
       .Run = [p] { return p->WatchHovered(); }},
  };
  // Optional, so that a caller making a further inspector can leave it out and not register the
  // same ID again.
  if (lockCommand)
    all.push_back({.ID = "inspector.lock",
                   .Name = "Lock Inspector",
                   .Category = "Window",
                   .Order = 865,
                   .Checked = [p] { return p->Locked(); },
                   .Run = [p, show]() -> core::command::errs::Status {
                     p->ToggleLock();
                     // Brings the inspector forward after the toggle, so the new lock state can be
                     // seen.
                     if (show) show();
                     return {};
                   }});
  // A refused command becomes a notice and the loop goes on, unlike in Help: the panel is returned
  // in any case, with whichever commands were accepted.
  for (auto& d : all)
    if (auto st = ed.Commands->Register(std::move(d)); !st) ed.Notify(core::context::LevelError, st.error().Text());
  return host;
}

}  // namespace vorn::editor::shell
