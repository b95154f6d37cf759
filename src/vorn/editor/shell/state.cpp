// What the editor remembers of a project between sessions: the workspace, the open scenes
// with their views, expanded rows and selection, the script tabs, the scene tool settings
// and collapsed sections, written at shutdown and restored at start-up.
#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/state.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/editor/core/services/codehost.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell {

namespace logx = vorn::core::log;
namespace st = vorn::editor::core::state;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;

// An unknown or empty name gives 0, the mode that playDiffName writes as "if-changes", so the two
// functions round-trip for 0 to 2.
uint8_t playDiffMode(std::string_view name) {
  if (name == "always") return 1;
  if (name == "never") return 2;
  return 0;
}

// DiffMode() hands out a writable reference, so a value beyond the table is possible here; 3, for
// instance, is written as "if-changes" instead of reading past the end.
std::string_view playDiffName(uint8_t mode) {
  static constexpr std::string_view names[] = {"if-changes", "always", "never"};
  return names[mode < 3 ? mode : 0];
}

// Without a project nothing is restored. An empty hand-off falls through to the state file, so a
// supervised start with nothing pending behaves like a normal one.
void EditorState::Restore() {
  if (d_.Project == nullptr) return;
  // After a native rebuild the previous editor's hand-off replaces the state file, once.
  if (d_.Supervised && d_.TakeHandoff)
    if (auto h = d_.TakeHandoff()) {
      Apply(h->State, &h->Scenes);
      d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.session_restored_after_the_native",
                                              "Session restored after the native rebuild"));
      return;
    }
  // A load error is only logged: Apply still runs, with the state that Load returned beside the
  // error.
  st::Loaded l = st::Load(d_.Project->Root);
  if (l.Err) d_.Log->Warn("editor state is unreadable", logx::F("err", l.Err.Text()));
  Apply(l.State);
}

// Pushes a saved state into the live services, the counterpart of Collect: a field added to one
// needs its line in the other. Agent, play host and code editor are skipped when absent, while the
// workspace, hub and document manager are used unchecked. Scenes are opened one by one, and the
// active scene and its selection are settled only after the last.
void EditorState::Apply(const st::Editor& e, const std::map<std::string, std::string, std::less<>>* scenes) {
  if (!e.Workspace.empty()) d_.Workspace->Switch(e.Workspace);
  if (d_.Agent != nullptr) d_.Agent->load(e);
  diffMode_ = playDiffMode(e.PlayDiff);
  diffAll_ = e.PlayDiffAll;
  // The play host is made after this object, so it is asked for at the time of use and may still
  // be null.
  if (auto* p = d_.Play ? d_.Play() : nullptr) p->SetWatches(e.Watches);
  if (auto* code = d_.Code) {
    code->SetOptions({.Autosave = e.Autosave,
                      .Hints = e.InlayHints,
                      .Minimap = e.Minimap,
                      .Rainbow = e.RainbowBrackets,
                      .Block = e.HighlightBlock});
    code->Reopen({.Paths = e.Scripts, .Active = e.ActiveScript});
  }
  auto& set = d_.Hub->Settings;
  set.Tool = uint8_t(e.Tool);
  set.Grid = e.Grid;
  set.Snap = e.Snap;
  set.SnapMove = e.SnapMove;
  set.SnapRotate = e.SnapRotate;
  set.SnapScale = e.SnapScale;
  // Sections are only added as collapsed; those already collapsed in the hub and missing from the
  // list stay as they are.
  for (const auto& k : e.Collapsed) d_.Hub->Collapsed[k] = true;
  docns::SceneDocument* active = nullptr;
  // Points into e.Docs, which stays valid because e is not changed during this call.
  const std::vector<st::NodeID>* activeSel = nullptr;
  for (const auto& d : e.Docs) {
    const std::string* text = nullptr;
    if (scenes != nullptr)
      if (auto it = scenes->find(d.Path); it != scenes->end()) text = &it->second;
    // A scene with handed-off text opens from that text, so its unsaved edits come back; the
    // others are read from their path.
    auto doc = text != nullptr ? d_.Docs->OpenData(d.Path, *text, true) : d_.Docs->Open(d.Path);
    if (!doc) {
      // One scene that fails to open is logged and skipped, and the rest are still restored.
      d_.Log->Warn("cannot reopen scene", logx::F("path", d.Path), logx::F("err", doc.error().Text()));
      continue;
    }
    auto& v = (*doc)->View;
    v.Camera.Position = d.Camera.Position;
    // A zoom of 0 or less is replaced by 64, while 0.5 is kept.
    v.Camera.Zoom = d.Camera.Zoom > 0 ? d.Camera.Zoom : 64;
    v.Camera.Rotation = d.Camera.Rotation;
    // Only modes 1 and 2 are taken over; a stored 3 becomes 0 rather than an enum value outside
    // the known ones.
    v.Mode = docns::ViewMode(d.Mode == 1 || d.Mode == 2 ? d.Mode : 0);
    v.Orbit.Target = d.Orbit.Target;
    v.Orbit.Distance = d.Orbit.Distance;
    v.Orbit.Yaw = d.Orbit.Yaw;
    v.Orbit.Pitch = d.Orbit.Pitch;
    v.Orbit.FOV = d.Orbit.FOV;
    v.Orbit.Ortho = d.Orbit.Ortho;
    for (const auto& n : d.Expanded) (*v.Expanded)[n] = true;
    // This choice is provisional: the saved active scene, if it was opened, replaces it after the
    // loop. If it was not, the last scene opened from handed-off text was the last one activated
    // here.
    if (text != nullptr) d_.Docs->SetActive((*doc)->ID);
    if (d.Path == e.Active) {
      active = *doc;
      activeSel = &d.Selection;
    }
  }
  // Without the saved active scene its selection has no meaning, so the hub's selection is left
  // alone.
  if (active == nullptr) return;
  d_.Docs->SetActive(active->ID);
  // The scene may have changed since the selection was saved, so nodes that are no longer alive in
  // it are dropped. If none remain, an empty selection is set.
  std::vector<vorn::core::ids::NodeID> keep;
  if (auto* s = active->Scene())
    for (const auto& n : *activeSel)
      if (s->IsAlive(s->Handle(n))) keep.push_back(n);
  d_.Hub->Select(keep);
}

// Builds on the defaults, so the fields of an absent agent, play host, code editor or engine keep
// their default values instead of being left blank. Nothing in the editor is changed.
st::Editor EditorState::Collect(bool forHandoff) const {
  st::Editor e = st::Default();
  e.Workspace = d_.Workspace->Current().ID;
  if (d_.Agent != nullptr) d_.Agent->save(e);
  e.PlayDiff = std::string(playDiffName(diffMode_));
  e.PlayDiffAll = diffAll_;
  if (auto* p = d_.Play ? d_.Play() : nullptr) e.Watches = p->Watches();
  if (auto* code = d_.Code) {
    const auto o = code->Options();
    e.Autosave = o.Autosave;
    e.InlayHints = o.Hints;
    e.Minimap = o.Minimap;
    e.RainbowBrackets = o.Rainbow;
    e.HighlightBlock = o.Block;
    auto tabs = code->Tabs();
    e.Scripts = std::move(tabs.Paths);
    e.ActiveScript = std::move(tabs.Active);
  }
  const auto& set = d_.Hub->Settings;
  e.Tool = set.Tool;
  e.Grid = set.Grid;
  e.Snap = set.Snap;
  e.SnapMove = set.SnapMove;
  e.SnapRotate = set.SnapRotate;
  e.SnapScale = set.SnapScale;
  // Entries that were expanded again stay in the map as false and are left out. Sorting makes the
  // list the same for the same set of sections, whatever order the map yields.
  for (const auto& [k, on] : d_.Hub->Collapsed)
    if (on) e.Collapsed.push_back(k);
  std::sort(e.Collapsed.begin(), e.Collapsed.end());
  if (d_.Engine != nullptr) {
    e.WindowW = d_.Engine->Metrics().LogicalW;
    e.WindowH = d_.Engine->Metrics().LogicalH;
  }
  const auto* act = d_.Docs->Active();
  for (const auto& d : d_.Docs->Docs()) {
    // A scene that was never saved has no file to be reopened from, so only a hand-off, which can
    // carry its text, records it.
    if (!d->OnDisk && !forHandoff) continue;
    st::Doc out{.Path = d->Path};
    out.Camera = {d->View.Camera.Position, d->View.Camera.Zoom, d->View.Camera.Rotation};
    out.Mode = d->View.Mode;
    out.Orbit = {d->View.Orbit.Target, d->View.Orbit.Distance, d->View.Orbit.Yaw,
                 d->View.Orbit.Pitch, d->View.Orbit.FOV,      d->View.Orbit.Ortho};
    for (const auto& [n, open] : *d->View.Expanded)
      if (open) out.Expanded.push_back(n);
    st::SortNodes(out.Expanded);
    // Selection is stored for the active scene alone, the only one Apply reads it for; items that
    // belong to other documents are filtered out by their document ID.
    if (d.get() == act) {
      e.Active = d->Path;
      for (const auto& it : d_.Selection->Items())
        if (it.Doc == d->ID) out.Selection.push_back(it.Node);
    }
    e.Docs.push_back(std::move(out));
  }
  return e;
}

void EditorState::Save() {
  if (d_.Project == nullptr) return;
  if (auto err = failureOf(st::Save(d_.Project->Root, Collect())))
    d_.Hub->Notify(ctxns::LevelWarning, i18n::Tr("editor.shell.cannot_save_the_editor_state",
                                               "cannot save the editor state: {error}", {i18n::Str("error", err.Text())}));
}

// Pairs the collected state with the text of the changed scenes, keyed by the same path that Apply
// looks up. Unchanged scenes carry no text and are read from disk again.
core::session::Handoff EditorState::Handoff() const {
  core::session::Handoff h;
  h.State = Collect(true);
  for (const auto& d : d_.Docs->Docs())
    if (d->Dirty() && d->Scene() != nullptr) h.Scenes[d->Path] = scene::sceneio::Save(*d->Scene());
  return h;
}

}  // namespace vorn::editor::shell
