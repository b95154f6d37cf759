// Isolation: the user looks at a few nodes and their subtrees alone; every other node
// leaves the scene view's drawing, picking, box selection and overlays. The isolated
// nodes live per document in its view state; the panel caches the visible set and
// rebuilds it when the scene's structure revision moves (creation, deletion, reparenting
// by any path) or isolation is toggled.
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::sceneview {

// Collects the nodes that remain visible during isolation, caches them in the panel and draws the
// bar that ends it. A node is visible when it or an ancestor below the root is in the isolated
// table; the ancestors of an isolated node are not visible through it. ToggleIsolation changes
// only the document's table and isoVer_, and updateIsolation later brings iso_ in line, so it must
// run before drawing or picking relies on Hidden.
void Visible(scene::Scene& s, const std::unordered_map<ids::NodeID, bool>& isolated,
             std::unordered_set<ids::NodeID>& out) {
  out.clear();
  const scene::NodeHandle root = s.Root();
  for (scene::NodeHandle h : s.PreOrder()) {
    if (h == root || !s.IsAlive(h)) continue;
    // Bounded by the tree's depth; a handle that leaves the tree ends the walk.
    for (scene::NodeHandle up = h; up != root && s.IsAlive(up); up = s.Parent(up)) {
      if (isolated.contains(s.ID(up))) {
        out.insert(s.ID(h));
        break;
      }
    }
  }
}

void Panel::updateIsolation(docns::SceneDocument& doc) {
  const auto& table = doc.View.Isolated;
  scene::Scene* s = doc.Scene();
  // A missing table and an empty one both mean that isolation is off, here as in Isolated and the
  // bar.
  if (!table || table->empty() || s == nullptr) {
    iso_.on = false;
    iso_.visible.clear();
    return;
  }
  const uint64_t rev = s->StructureRevision();
  // The structure revision does not cover a change of the isolated nodes, hence isoVer_ in the
  // key; the scene pointer catches a document whose scene object was replaced.
  if (iso_.on && iso_.doc == doc.ID && iso_.rev == rev && iso_.ver == isoVer_ && iso_.scene == s) return;
  Visible(*s, *table, iso_.visible);
  iso_.on = true;
  iso_.doc = doc.ID;
  iso_.rev = rev;
  iso_.ver = isoVer_;
  iso_.scene = s;
}

bool Panel::Isolated() const {
  docns::SceneDocument* d = doc();
  return d != nullptr && d->View.Isolated && !d->View.Isolated->empty();
}

vorn::core::errs::Status Panel::ToggleIsolation() {
  docns::SceneDocument* d = doc();
  if (d == nullptr) return {};
  // Raised on both paths, so ending isolation and isolating other nodes between two updates still
  // forces a rebuild.
  ++isoVer_;
  auto& table = d->View.Isolated;
  if (table && !table->empty()) {
    table.reset();
    return {};
  }
  const auto sel = d_.Selection != nullptr ? d_.Selection->Selected() : std::span<const ids::NodeID>{};
  if (sel.empty()) {
    if (d_.Notices != nullptr)
      d_.Notices->Notify(core::context::LevelInfo,
                         i18n::Tr("editor.sceneview.select_the_nodes_to_isolate", "Select the nodes to isolate"));
    return {};
  }
  // A new table is made instead of refilling the earlier one, so another holder of that shared
  // pointer keeps its contents.
  table = std::make_shared<std::unordered_map<ids::NodeID, bool>>();
  // Only the keys count: Visible asks contains and does not read the value.
  for (ids::NodeID id : sel) (*table)[id] = true;
  return {};
}

void Panel::isolationBar() {
  docns::SceneDocument* d = doc();
  if (d == nullptr || !d->View.Isolated || d->View.Isolated->empty()) return;
  ui::core::Context& c = *UI();
  const auto& th = c.Theme;
  const float H = th.BarHeight > 0 ? th.BarHeight : 28;
  const std::string label = i18n::Tr("editor.sceneview.isolated_n_node_s", "Isolated: {n} node(s)",
                                     {i18n::Int("n", int64_t(d->View.Isolated->size()))});
  const std::string show = i18n::Tr("editor.sceneview.show_all", "Show All");
  const float sw = c.Font() != nullptr ? c.TextSize(show).X : 0, lw = c.Font() != nullptr ? c.TextSize(label).X : 0;
  // The 40 points beside the two texts are 8 before the label, a gap of 12, 16 of button padding
  // and 4 at the right edge. In a narrow panel the width is capped, and the button, placed from
  // the right and drawn last, covers the end of the label.
  const Rect bar{rect_.X + 6, rect_.Y + rect_.H - H - 6, std::min(16 + sw + lw + 24, rect_.W - 12), H};
  c.Shadow(bar, th.Radius.Popup);
  c.RoundRect(bar, th.Radius.Popup, th.BarBg);
  c.Outline(bar, th.Accent);
  c.PushClip(bar);
  c.Text(label, bar.X + 8, c.TextY(bar), th.Text);
  const uint64_t id = c.ID("isolation.exit");
  const Rect btn{bar.X + bar.W - (16 + sw) - 4, bar.Y + 3, 16 + sw, H - 6};
  const bool clicked = c.Clicked(id, btn);
  c.RoundRect(btn, th.Radius.Button, c.Hot() == id ? th.ButtonHover : th.Widget);
  c.TextIn(show, ui::core::AlignCenter, btn, th.Text);
  c.PopClip();
  std::string shortcut;
  if (d_.Commands != nullptr) shortcut = d_.Commands->Shortcut("scene.isolate");
  ui::widgets::TooltipAfter(c, id,
                            i18n::Tr("editor.sceneview.leave_isolation_commandisolate",
                                     "Leave isolation ({commandisolate})", {i18n::Str("commandisolate", shortcut)}),
                            0.5);
  // Acted on after the bar and its tooltip are finished, so this frame still shows them whole;
  // iso_ follows at the next updateIsolation.
  if (clicked) (void)ToggleIsolation();
}

}  // namespace vorn::editor::panels::sceneview
