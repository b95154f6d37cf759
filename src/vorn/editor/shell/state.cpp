// What the editor remembers of a project between sessions: the workspace, the open scenes
// with their views, expanded rows and selection, the scene tool settings and collapsed
// sections, written at shutdown and restored at start-up.
#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::shell {

namespace logx = vorn::core::log;
namespace st = vorn::editor::core::state;

void App::restoreState() {
  if (opt_.Project == nullptr) return;
  st::Loaded l = st::Load(opt_.Project->Root);
  if (l.Err) log_.Warn("editor state is unreadable", logx::F("err", l.Err.Text()));
  applyState(l.State);
}

void App::applyState(const st::Editor& e) {
  if (!e.Workspace.empty()) ws_->Switch(e.Workspace);
  auto& set = ctx_->Settings;
  set.Tool = uint8_t(e.Tool);
  set.Grid = e.Grid;
  set.Snap = e.Snap;
  set.SnapMove = e.SnapMove;
  set.SnapRotate = e.SnapRotate;
  set.SnapScale = e.SnapScale;
  for (const auto& k : e.Collapsed) ctx_->Collapsed[k] = true;
  docns::SceneDocument* active = nullptr;
  const std::vector<st::NodeID>* activeSel = nullptr;
  for (const auto& d : e.Docs) {
    auto doc = docs_->Open(d.Path);
    if (!doc) {
      log_.Warn("cannot reopen scene", logx::F("path", d.Path), logx::F("err", doc.error().Text()));
      continue;
    }
    auto& v = (*doc)->View;
    v.Camera.Position = d.Camera.Position;
    v.Camera.Zoom = d.Camera.Zoom > 0 ? d.Camera.Zoom : 64;
    v.Camera.Rotation = d.Camera.Rotation;
    v.Mode = docns::ViewMode(d.Mode == 1 || d.Mode == 2 ? d.Mode : 0);
    v.Orbit.Target = d.Orbit.Target;
    v.Orbit.Distance = d.Orbit.Distance;
    v.Orbit.Yaw = d.Orbit.Yaw;
    v.Orbit.Pitch = d.Orbit.Pitch;
    v.Orbit.FOV = d.Orbit.FOV;
    v.Orbit.Ortho = d.Orbit.Ortho;
    for (const auto& n : d.Expanded) (*v.Expanded)[n] = true;
    if (d.Path == e.Active) {
      active = *doc;
      activeSel = &d.Selection;
    }
  }
  if (active == nullptr) return;
  docs_->SetActive(active->ID);
  std::vector<vorn::core::ids::NodeID> keep;
  if (auto* s = active->Scene())
    for (const auto& n : *activeSel)
      if (s->IsAlive(s->Handle(n))) keep.push_back(n);
  ctx_->Select(keep);
}

st::Editor App::collect() const {
  st::Editor e = st::Default();
  e.Workspace = ws_->Current().ID;
  const auto& set = ctx_->Settings;
  e.Tool = set.Tool;
  e.Grid = set.Grid;
  e.Snap = set.Snap;
  e.SnapMove = set.SnapMove;
  e.SnapRotate = set.SnapRotate;
  e.SnapScale = set.SnapScale;
  for (const auto& [k, on] : ctx_->Collapsed)
    if (on) e.Collapsed.push_back(k);
  std::sort(e.Collapsed.begin(), e.Collapsed.end());
  if (eng_ != nullptr) {
    e.WindowW = eng_->Metrics().LogicalW;
    e.WindowH = eng_->Metrics().LogicalH;
  }
  const auto* act = docs_->Active();
  for (const auto& d : docs_->Docs()) {
    if (!d->OnDisk) continue;
    st::Doc out{.Path = d->Path};
    out.Camera = {d->View.Camera.Position, d->View.Camera.Zoom, d->View.Camera.Rotation};
    out.Mode = d->View.Mode;
    out.Orbit = {d->View.Orbit.Target, d->View.Orbit.Distance, d->View.Orbit.Yaw,
                 d->View.Orbit.Pitch, d->View.Orbit.FOV,      d->View.Orbit.Ortho};
    for (const auto& [n, open] : *d->View.Expanded)
      if (open) out.Expanded.push_back(n);
    st::SortNodes(out.Expanded);
    if (d.get() == act) {
      e.Active = d->Path;
      for (const auto& it : sel_->Items())
        if (it.Doc == d->ID) out.Selection.push_back(it.Node);
    }
    e.Docs.push_back(std::move(out));
  }
  return e;
}

void App::saveState() {
  if (opt_.Project == nullptr) return;
  if (auto err = failureOf(st::Save(opt_.Project->Root, collect()))) log_.Warn("cannot save the editor state", logx::F("err", err.Text()));
}

}  // namespace vorn::editor::shell
