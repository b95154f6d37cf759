// The Missing References panel: missing assets and broken node references with their fixes.
#include <algorithm>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/panels/references/references.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::references {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

namespace {

// Returns the part after the last slash, so "art/props/door.png" gives "door.png". A path without
// a slash comes back whole and one ending in a slash gives an empty view. The result points into
// the caller's text.
std::string_view missingLast(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Missing::Title() const { return i18n::Tr("editor.missingrefs.title", "Missing References"); }

// Takes new lists and notes the pipeline revision and the time, which Draw compares to decide on
// the next scan. The time comes from the frame Draw stored. Row indices from before this call no
// longer apply.
void Missing::Refresh() {
  if (d.Refs != nullptr) {
    assets = d.Refs->MissingAssets();
    nodes = d.Refs->MissingNodes();
  }
  rev = d.Pipeline != nullptr ? d.Pipeline->Revision() : 0;
  at = f.Now;
  scanned = true;
}

// Replaces the missing asset by its suggested one. The entry is copied because the callback
// refreshes, and that replaces the list a reference would point into.
void Missing::use(size_t i) {
  const prefs::Missing m = assets[i];
  runReplace(m.ID, m.Suggest,
             i18n::Tr("editor.history.resolve", "Resolve {name}", {i18n::Str("name", missingLast(m.Label()))}),
             [this] { Refresh(); }, d);
}

// Works like use() with an empty replacement ID, which clears the references instead of
// redirecting them. The copy is needed for the same reason.
void Missing::clearAsset(size_t i) {
  const prefs::Missing m = assets[i];
  runReplace(m.ID, {}, i18n::Tr("editor.history.clear", "Clear {name}", {i18n::Str("name", missingLast(m.Label()))}),
             [this] { Refresh(); }, d);
}

// A failure is reported as an error notice when notices are available. The lists are rescanned in
// either case, so the rows show what is there now.
void Missing::clearNode(size_t i) {
  if (d.Refs != nullptr)
    if (auto st = d.Refs->ClearNode(nodes[i]); !st && d.Notices != nullptr)
      d.Notices->Notify(ctxns::LevelError, st.error().Text());
  Refresh();
}

void Missing::selectNode(size_t i) {
  const auto& n = nodes[i];
  prefs::Ref ref;
  ref.Path = n.Scene;
  // The extension alone decides: anything that does not end in .vnprefab is opened as a scene.
  ref.Kind = n.Scene.ends_with(".vnprefab") ? "prefab" : "scene";
  prefs::Place place;
  place.Node = n.Node;
  openPlace(ref, place, d);
}

// Lays the buttons out from the right edge inwards, so the last label ends up rightmost, and
// returns the index of the clicked label or -1. With the row's right edge at 200, a label 30 wide
// takes 152 to 196 and the next button ends at 148.
int Missing::buttons(uint64_t base, std::span<const std::string> labels, Rect r) {
  auto& c = *f.UI;
  float right = r.X + r.W - 4;
  int clicked = -1;
  for (int k = int(labels.size()) - 1; k >= 0; --k) {
    const float w = c.TextSize(labels[size_t(k)]).X + 14;
    if (widgets::ButtonRect(c, ui::core::IDSeq(base, k), labels[size_t(k)], {right - w, r.Y + 2, w, r.H - 4})) clicked = k;
    right -= w + 4;
  }
  return clicked;
}

void Missing::Draw(services::Frame& frame, Rect r) {
  // Stored before anything else, since Refresh and the row methods read the UI and the time from
  // this copy.
  f = frame;
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  // The first draw scans at once. Later a changed revision triggers a scan only when more than a
  // second has passed: after a scan at 10.0, a change at 10.4 is picked up once the time exceeds
  // 11.0.
  if (!scanned || (d.Pipeline != nullptr && d.Pipeline->Revision() != rev && f.Now - at > 1)) Refresh();
  const Rect head = c.Cursor().Next(th.RowHeight);
  const std::string rescan = i18n::Tr("editor.references.rescan", "Rescan");
  const float bw = c.TextSize(rescan).X + 16;
  c.TextIn(i18n::Tr("editor.references.assets_missing_asset_s_nodes",
                    "{assets} missing asset(s), {nodes} missing node reference(s)",
                    {i18n::Str("assets", std::to_string(assets.size())), i18n::Str("nodes", std::to_string(nodes.size()))}),
           ui::core::AlignLeft, {head.X, head.Y, head.W - bw - 4, head.H}, th.TextDim);
  if (widgets::ButtonRect(c, c.ID("rescan"), rescan, {head.X + head.W - bw, head.Y, bw, head.H})) Refresh();
  if (Count() == 0) {
    widgets::LabelDim(c, i18n::Tr("editor.references.every_reference_resolves", "Every reference resolves"));
    return;
  }
  const float top = c.Cursor().Y;
  const uint64_t list = c.ID("rows");
  // Both lists share one run of rows, assets first. With 3 missing assets, row 4 is node 1.
  const auto na = int64_t(assets.size());
  widgets::VirtualList(c, list, {r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)}, Count(), th.RowHeight + 4, scroll,
                       [&](int64_t i, Rect rr) {
                         if (i < na)
                           assetRow(size_t(i), rr, ui::core::IDSeq(list, i));
                         else
                           nodeRow(size_t(i - na), rr, ui::core::IDSeq(list, i));
                       });
  // A fix rescans the lists: it runs once the rows of this frame are drawn.
  if (auto fn = std::move(deferred)) {
    // A moved-from std::function has an unspecified state, so it is emptied explicitly or the same
    // fix might run again next frame. Doing this before the call keeps anything the fix itself
    // might defer.
    deferred = nullptr;
    fn();
  }
}

void Missing::assetRow(size_t i, Rect r, uint64_t id) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const prefs::Missing& m = assets[i];
  widgets::IconAt(c, "status.warning", {r.X + 2, r.Y + (r.H - 16) / 2, 16, 16}, th.Warn);
  std::vector<std::string> labels;
  if (!m.Suggest.IsZero())
    labels.push_back(i18n::Tr("editor.references.use", "Use {name}", {i18n::Str("name", missingLast(m.Path))}));
  labels.push_back(i18n::Tr("editor.references.show", "Show"));
  labels.push_back(i18n::Tr("editor.references.replace_ellipsis", "Replace…"));
  labels.push_back(i18n::Tr("editor.references.clear", "Clear"));
  // 18 is the 14 of padding plus the gap of 4 that buttons() adds to each label, so the text is
  // clipped where the buttons begin. Both places have to change together.
  float used = 0;
  for (const auto& l : labels) used += c.TextSize(l).X + 18;
  c.PushClip({r.X, r.Y, std::max(0.0f, r.W - used), r.H});
  c.Text(i18n::Tr("editor.references.label_refs_referrer_s", "{label}  ·  {refs} referrer(s)",
                  {i18n::Str("label", m.Label()), i18n::Str("refs", std::to_string(m.Refs.size()))}),
         r.X + 22, c.TextY(r), th.Text);
  c.PopClip();
  c.MouseOver(id, r);
  if (c.Hot() == id) {
    std::string tip = i18n::Tr("editor.references.referenced_by", "Referenced by:");
    // Lists at most eight referrers. An ellipsis line follows only from the ninth on.
    for (size_t k = 0; k < m.Refs.size() && k < 8; ++k) tip += "\n" + m.Refs[k].Path;
    if (m.Refs.size() > 8) tip += "\n\u2026";
    widgets::TooltipAfter(c, id, tip, 0.5);
  }
  // Without a suggestion the Use button is absent and the remaining indices start one lower, so
  // Show, at index 0, still has to reach case 1.
  const int offset = m.Suggest.IsZero() ? 1 : 0;
  const int k = buttons(ui::core::IDSeq(id, 100), labels, r);
  const uint64_t popup = ui::core::IDSeq(id, 200);
  // No click must stay -1: adding the offset of 1 would turn it into 0 and run use() on an entry
  // without a suggestion.
  switch (k < 0 ? -1 : k + offset) {
    case 0: deferred = [this, i] { use(i); }; break;
    case 1:
      if (d.Show) d.Show(m.ID);
      break;
    case 2:
      // Only one row can own the picker. Choosing another row moves it there, with the previous
      // pick state cleared and open popups closed.
      picking = int64_t(i);
      pick.clear();
      c.CloseAllPopups();
      c.OpenPopup(popup, {r.X + r.W / 2, r.Y + r.H});
      break;
    case 3: deferred = [this, i] { clearAsset(i); }; break;
    default: break;
  }
  if (picking == int64_t(i)) {
    // Only a buried entry has a known kind to pass to the picker; otherwise the kind stays empty.
    const std::string kind = m.Buried ? m.Grave.Kind : std::string();
    if (auto [chosen, ok] = pickAsset(c, popup, d.Pipeline, kind, pick, {}); ok) {
      picking = -1;
      // The ID, the choice and the label are captured by value, because the refresh after the
      // replacement discards the entry m refers to.
      deferred = [this, from = m.ID, chosen,
                  label = i18n::Tr("editor.history.resolve", "Resolve {name}", {i18n::Str("name", missingLast(m.Label()))})] {
        runReplace(from, chosen, label, [this] { Refresh(); }, d);
      };
    }
  }
}

void Missing::nodeRow(size_t i, Rect r, uint64_t id) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const auto& n = nodes[i];
  widgets::IconAt(c, "cat.node", {r.X + 2, r.Y + (r.H - 16) / 2, 16, 16}, th.Warn);
  std::string_view nodePath = n.Path;
  // Without its leading slash the root's path is empty and is shown as a dot. "/Level/Door" shows
  // "Door" in the row and "Level/Door" in the tooltip.
  if (nodePath.starts_with('/')) nodePath.remove_prefix(1);
  // A fixed 130 is kept free for the two buttons. Unlike in assetRow it does not follow the width
  // of the translated labels.
  c.PushClip({r.X, r.Y, std::max(0.0f, r.W - 130), r.H});
  c.Text(i18n::Tr("editor.references.scene_node_owner_field_missing", "{scene}  ·  {node} · {owner}.{field} \u2192 missing node",
                  {i18n::Str("scene", n.Scene), i18n::Str("node", nodePath.empty() ? std::string_view(".") : missingLast(nodePath)),
                   i18n::Str("owner", n.Owner), i18n::Str("field", n.Field)}),
         r.X + 22, c.TextY(r), th.Text);
  c.PopClip();
  c.MouseOver(id, r);
  if (c.Hot() == id) widgets::TooltipAfter(c, id, nodePath, 0.5);
  const std::string labels[] = {i18n::Tr("editor.references.select", "Select"), i18n::Tr("editor.references.clear", "Clear")};
  const int k = buttons(ui::core::IDSeq(id, 100), labels, r);
  // Deferred like the asset fixes, so the index is used before any rescan can shift the rows.
  if (k == 0) deferred = [this, i] { selectNode(i); };
  if (k == 1) deferred = [this, i] { clearNode(i); };
}

}  // namespace vorn::editor::panels::references
