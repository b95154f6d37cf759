// Scene documents as the shell makes and opens them: saving a scene or a prefab, new
// unsaved scenes, new scene and prefab files, and the scene picker, a small search over
// the project's scene files.
#include <algorithm>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/fuzzy/fuzzy.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/scenes.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace docns = vorn::editor::core::document;
namespace ctxns = vorn::editor::core::context;

namespace {
// Two flows share this class. New documents start in sceneFor, which builds the scene in memory:
// NewUnsaved hands it straight to the document manager, while NewScene and NewPrefab write it to a
// file and open that path. The picker runs from OpenPicker, which gathers the paths, through
// Filter, which ranks them, to DrawPicker, which handles keys and clicks once a frame and passes
// the chosen row to Pick. The selection and Pick's argument are positions in view, and view holds
// positions in items, so Filter has to run again whenever items or the query change.
constexpr int kPickerEnter = 40, kPickerKeypadEnter = 88, kPickerEscape = 41, kPickerDown = 81, kPickerUp = 82;
constexpr int64_t kPickerRows = 14;
}  // namespace

errs::Status SceneDocs::Save(docns::SceneDocument* d) {
  // No document counts as success, so a caller may pass an absent one.
  if (d == nullptr) return {};
  // A prefab is written by the prefab service, which also updates the open instances.
  if (d->Path.ends_with(".vnprefab") && d_.Prefabs) return d_.Prefabs->SaveDocument(d);
  return d_.Docs->Save(d->ID);
}

// The space follows threeD even for a prefab, but prefab wins when the starting nodes are chosen.
// Without a template registry the scene keeps just what scene::New gave it.
errs::Result<std::shared_ptr<scene::Scene>> SceneDocs::sceneFor(bool threeD, bool prefab) {
  auto* loader = d_.Assets;
  std::shared_ptr<scene::Scene> s =
      scene::New(d_.Types, loader, 0, threeD ? scene::Space::ThreeD : scene::Space::TwoD);
  const auto root = s->Root();
  if (d_.Templates) {
    if (prefab) {
      d_.Templates->Spawn(*s, root, "engine.empty");
    } else if (threeD) {
      d_.Templates->Spawn(*s, root, "render3d.camera");
      d_.Templates->Spawn(*s, root, "render3d.plane");
      // The cube is lifted half a unit along y. The liveness test skips the move when the template
      // produced no node.
      if (auto cube = d_.Templates->Spawn(*s, root, "render3d.cube"); s->IsAlive(cube))
        s->SetPosition3D(cube, {0, 0.5f, 0});
    } else {
      d_.Templates->Spawn(*s, root, "render2d.camera");
    }
  }
  s->Flush();
  return s;
}

errs::Status SceneDocs::NewUnsaved(std::string_view path, bool threeD) {
  auto s = sceneFor(threeD, false);
  if (!s) return std::unexpected(s.error());
  // The scene is moved out of the shared pointer into the document, so s must not be used after
  // this call. No file is written here.
  auto d = d_.Docs->New(d_.Docs->UniquePath(path), std::move(*s));
  if (!d) return std::unexpected(d.error());
  if (threeD) (*d)->View.Mode = docns::View3D;
  // Only a real change of the selection is announced.
  if (!d_.Selection->Selected().empty()) d_.Selection->Select({});
  return {};
}

// The document is opened from the file just written, not from the scene in memory, so creation has
// to come first. A failure at either step returns before the view mode or the selection is
// touched.
errs::Status SceneDocs::NewScene(std::string_view path) {
  // Without a project the new scene is 2D.
  const bool threeD = d_.Project != nullptr && d_.Project->DefaultSpace == "3d";
  auto s = sceneFor(threeD, false);
  if (!s) return std::unexpected(s.error());
  if (auto [id, err] = d_.Files->CreateFile(path, scene::sceneio::Save(**s)); err) return std::unexpected(err);
  auto d = d_.Docs->Open(path);
  if (!d) return std::unexpected(d.error());
  if (threeD) (*d)->View.Mode = docns::View3D;
  if (!d_.Selection->Selected().empty()) d_.Selection->Select({});
  return {};
}

// Same order as NewScene, but the view mode and the selection are left as they are.
errs::Status SceneDocs::NewPrefab(std::string_view path) {
  const bool threeD = d_.Project != nullptr && d_.Project->DefaultSpace == "3d";
  auto s = sceneFor(threeD, true);
  if (!s) return std::unexpected(s.error());
  if (auto [id, err] = d_.Files->CreateFile(path, scene::sceneio::SavePrefab(**s)); err) return std::unexpected(err);
  if (auto d = d_.Docs->Open(path); !d) return std::unexpected(d.error());
  return {};
}

void SceneDocs::InstantiatePrefab(vorn::core::ids::AssetID prefab, std::string_view name) {
  docns::SceneDocument* doc = d_.Docs->Active();
  // With no active document, hub or template registry this ends quietly, without a notice.
  if (doc == nullptr || d_.Hub == nullptr || d_.Templates == nullptr) return;
  const scene::Scene* sc = doc->Scene();
  // A document without a scene passes no space at all to the template lookup.
  auto [t, ok] = d_.Templates->ForAsset("prefab", sc != nullptr ? std::optional(sc->DefaultSpace()) : std::nullopt,
                                        prefab, name);
  if (!ok) {
    d_.Notices->Notify(ctxns::LevelWarning, i18n::Tr("editor.shell.no_template_can_instantiate_name",
                                                     "no template can instantiate {name}", {i18n::Str("name", name)}));
    return;
  }
  // Under the last selected node when it belongs to this scene, else under the root.
  vorn::core::ids::NodeID parent{};
  if (auto sel = d_.Selection->Selected(); !sel.empty() && sc != nullptr && !sc->Handle(sel.back()).IsZero())
    parent = sel.back();
  if (auto made = core::templates::InstantiatePlace(*d_.Hub, parent, -1, {}, t); !made)
    d_.Notices->Notify(ctxns::LevelError, made.error().Text());
}

// ---- the scene picker ------------------------------------------------------------------

errs::Status SceneDocs::OpenPicker() {
  // Returns before open is set, so without a pipeline the picker does not appear.
  if (d_.Sources == nullptr) return {};
  picker_.items.clear();
  for (const auto& a : d_.Sources->Assets())
    if (a.Kind == "scene") picker_.items.push_back(a.Path);
  // This order is what an empty query shows and what breaks ties between equal scores.
  std::sort(picker_.items.begin(), picker_.items.end());
  picker_.open = true;
  // A one-time request: the next DrawPicker takes the keyboard focus and clears it.
  picker_.focus = true;
  picker_.query.clear();
  Filter();
  return {};
}

void SceneDocs::Filter() {
  picker_.view.clear();
  // The old position would point at a different scene once view is rebuilt, so the selection
  // returns to the best match.
  picker_.sel = 0;
  const std::string q(vorn::core::strs::TrimSpace(picker_.query));
  if (q.empty()) {
    // An empty query keeps every scene in path order: three items give view 0, 1, 2.
    for (size_t i = 0; i < picker_.items.size(); ++i) picker_.view.push_back(int64_t(i));
    return;
  }
  std::vector<std::pair<int64_t, int64_t>> scored;  // score, position
  std::vector<int> pos;
  for (size_t i = 0; i < picker_.items.size(); ++i)
    if (auto r = core::fuzzy::Match(q, picker_.items[i], pos); r.Matched) scored.emplace_back(r.Score, int64_t(i));
  // Equal scores keep path order.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Best score first: scores 5, 9, 5 for items 0, 1, 2 give view 1, 0, 2.
  for (const auto& [score, i] : scored) picker_.view.push_back(i);
}

// The picker closes before the position is checked, so Enter with no matches just dismisses it.
void SceneDocs::Pick(int64_t pos) {
  picker_.open = false;
  if (d_.UI) d_.UI->CancelFocus();
  if (pos < 0 || pos >= int64_t(picker_.view.size())) return;
  // Two lookups: with view {4, 1}, position 1 leads to items[1].
  const std::string path = picker_.items[size_t(picker_.view[size_t(pos)])];
  if (auto d = d_.Docs->Open(path); !d) {
    d_.Notices->Notify(ctxns::LevelError, d.error().Text());
    return;
  }
  d_.Workspace->Show("scene");
}

void SceneDocs::DrawPicker() {
  if (!picker_.open) return;
  auto& c = *d_.UI;
  // A dialog of the shell takes over.
  if (!d_.Modals->Empty()) {
    picker_.open = false;
    return;
  }
  const ui::core::ID id = ui::core::IDOf("editor.scenepicker");
  // This must come before the focus check below, or the picker would close in its first frame.
  if (picker_.focus) {
    c.SetFocus(id);
    auto& b = c.EditBuffer(id, picker_.query);
    b.SelectAll();
    picker_.focus = false;
  }
  // A click elsewhere took the keys: the picker goes.
  if (c.Focus() != id) {
    picker_.open = false;
    return;
  }
  if (c.KeyPressed(kPickerEscape)) {
    picker_.open = false;
    c.CancelFocus();
    return;
  }
  if (c.KeyPressed(kPickerEnter) || c.KeyPressed(kPickerKeypadEnter)) {
    Pick(picker_.sel);
    return;
  }
  const int64_t n = int64_t(picker_.view.size());
  // The selection stops at both ends instead of wrapping. With no rows, min(1, -1) is -1 and the
  // outer max brings it back to 0.
  if (c.KeyRepeat(kPickerDown)) picker_.sel = std::max<int64_t>(0, std::min(picker_.sel + 1, n - 1));
  if (c.KeyRepeat(kPickerUp)) picker_.sel = std::max<int64_t>(picker_.sel - 1, 0);

  const auto& th = c.Theme;
  const float rowH = c.LineHeight() + 6;
  const int64_t rows = std::min(n, kPickerRows);
  // At least 20 units stay free on each side: a window 400 wide gives a box of 360 at x 20, one
  // 1000 wide gives 520 at x 240.
  const float w = std::min(c.Size().X - 40, 520.0f);
  const float x = (c.Size().X - w) / 2, y = 2 * th.BarHeight + 8;
  // One row is kept even with no matches, for the message. The 12 is three gaps of 4: above the
  // field, below it and under the rows.
  const float h = rowH * float(std::max<int64_t>(rows, 1)) + 12 + th.RowHeight;
  const vorn::core::mathx::Rect box{x, y, w, h};
  c.BeginOverlay(2, box);
  c.Rect(box, th.PanelAlt);
  c.Outline(box, th.Border);
  if (ui::widgets::TextFieldRect(c, id, picker_.query, true, x + 4, y + 4, w - 8, th.RowHeight).Edited) Filter();
  // Typing may have filtered the rows in this very frame: the box keeps its size until the
  // next one, the rows drawn are the current ones.
  const int64_t shown = int64_t(picker_.view.size());
  // The selected row stays in sight.
  const int64_t first = std::max<int64_t>(0, std::min(shown - rows, picker_.sel - rows + 1));
  const float top = y + 4 + th.RowHeight + 4;
  int64_t pressed = -1;
  // With 20 matches, 14 rows and position 16 selected, first is min(6, 3) = 3, so rows 3 to 16 are
  // drawn. The second condition ends the loop early when typing has just left fewer matches than
  // rows.
  for (int64_t k = 0; k < rows && first + k < shown; ++k) {
    const int64_t at = first + k;
    const vorn::core::mathx::Rect r{x + 2, top + float(k) * rowH, w - 4, rowH};
    // The id belongs to the visible slot, not to the scene, so scrolling puts other scenes under
    // the same ids.
    const ui::core::ID rid = ui::core::IDSeq(id, k + 1);
    const bool over = c.MouseOver(rid, r);
    if (at == picker_.sel) c.Rect(r, th.Selection);
    else if (over) c.Rect(r, th.WidgetHot);
    const std::string& path = picker_.items[size_t(picker_.view[size_t(at)])];
    // Split at the last slash: "a/b/c" shows c with a/b dimmed beside it, and a path without a
    // slash shows "." as its folder.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    c.Text(name, x + 8, c.TextY(r), th.Text);
    c.Text(folder, x + 20 + c.TextSize(name).X, c.TextY(r), th.TextDim);
    if (over && c.MousePressed(0)) pressed = at;
  }
  if (shown == 0)
    c.TextIn(i18n::Tr("editor.shell.no_scenes_match", "No scenes match"), ui::core::AlignCenter,
             {x + 2, top, w - 4, rowH}, th.TextDisabled);
  c.EndOverlay();
  // Picking waits until the overlay is ended, because Pick drops the focus and opens a document.
  if (pressed >= 0) Pick(pressed);
}

}  // namespace vorn::editor::shell
