// The inspector's lock, the agent's view and their bars.
#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/lockbars.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/widgets/presence/presence.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;

void LockBars::Toggle() {
  if (locked_) {
    locked_ = false;
    lockNodes_.clear();
    return;
  }
  // A missing document or selection service counts as nothing selected and ends in the notice.
  SceneDocument* active = p_.d.Docs ? p_.d.Docs->Doc() : nullptr;
  auto sel = p_.d.Selection ? p_.d.Selection->Selected() : std::span<const NodeID>{};
  if (active != nullptr && !sel.empty()) {
    // The ids are copied because the selection can change while the lock holds. The document is
    // kept by id, not by pointer, so that Target can find out that it has been closed.
    lockNodes_.assign(sel.begin(), sel.end());
    lockDoc_ = active->ID;
    locked_ = true;
    return;
  }
  p_.d.Notices->Notify(editor::core::context::LevelInfo,
                    i18n::Note("editor.inspector.select_the_nodes_to_keep", "Select the nodes to keep in the Inspector"));
}

// May drop the lock, so it has to run before Source, which would otherwise hand out locked nodes
// for a different document.
SceneDocument* LockBars::Target() {
  SceneDocument* active = p_.d.Docs ? p_.d.Docs->Doc() : nullptr;
  if (!locked_) return active;
  if (active != nullptr && active->ID == lockDoc_) return active;
  if (auto* m = p_.d.Docs ? p_.d.Docs->Documents() : nullptr)
    for (const auto& sd : m->Docs())
      if (sd->ID == lockDoc_) return sd.get();
  locked_ = false;
  lockNodes_.clear();
  return active;
}

// The result is a view into the lock's nodes, the agent's nodes or the selection, and holds only
// until that list changes. The lock wins over the agent's view.
std::span<const LockBars::NodeID> LockBars::Source(SceneDocument* sd) {
  const Deps& d = p_.d;
  std::span<const NodeID> src = locked_ ? std::span<const NodeID>(lockNodes_) : d.Selection->Selected();
  agentView_ = false;
  if (d.Presence != nullptr && d.Presence->Following() && d.AgentSel != nullptr && !locked_) {
    agentNodes_.clear();
    // Items from other documents are left out. If none remain, the user's own selection stays in
    // src and Following() is false.
    for (const auto& it : d.AgentSel->Items())
      if (it.Doc == sd->ID) agentNodes_.push_back(it.Node);
    if (!agentNodes_.empty()) {
      agentView_ = true;
      src = agentNodes_;
    }
  }
  return src;
}

void LockBars::Release() {
  // lockDoc_ keeps its old id, which does no harm because Target reads it only while locked_ is
  // set.
  locked_ = false;
  lockNodes_.clear();
}

namespace {
Rect lockBarsBelow(ui::core::Context& c, Rect row, Rect r) {
  // For an area at Y 100 with H 300, a row of height 20 at its top and spacing 4, the rest starts
  // at 124 and is 276 high. The clamp keeps the height from going negative when the row fills the
  // area.
  float y = row.Y + row.H + c.Theme.Spacing;
  return {r.X, y, r.W, std::max(0.f, r.Y + r.H - y)};
}
}  // namespace

LockBars::Rect LockBars::LockBar(SceneDocument* sd, Rect r) {
  auto& c = *p_.f.UI;
  const auto& t = c.Theme;
  Rect row = c.Cursor().Next(c.Cursor().RowH);
  if (locked_) {
    Color fill = t.Accent;
    fill.A = 0.15f;
    c.Rect(row, fill);
    const i18n::Arg args[] = {i18n::Int("n", int64_t(p_.nodes.size())), i18n::Str("doc", sd->Label())};
    std::string text = i18n::TrN("editor.inspector.locked_to", int64_t(p_.nodes.size()), "Locked to {n} node in {doc}",
                                 "Locked to {n} nodes in {doc}", args);
    // Leaves out the square button on the right and the 4 of padding on the left: a row 200 wide
    // and 20 high has room for 176.
    float room = std::max(0.f, row.W - row.H - 4);
    c.Text(wd::fitLabel(c, text, room), row.X + 4, c.TextY(row), t.Text);
  }
  Rect btn{row.X + row.W - row.H, row.Y, row.H, row.H};
  UIID id = c.ID("lock");
  // Toggling here means the fill and text above still show the old state in this frame, while the
  // icon and tooltip below show the new one.
  if (c.Clicked(id, btn)) Toggle();
  if (c.Hot() == id) c.Rect(btn, t.WidgetHot);
  wd::IconIn(c, locked_ ? "ui.lock" : "ui.unlock", {btn.X + 3, btn.Y + 3, btn.W - 6, btn.H - 6},
             locked_ ? t.Accent : t.TextDim);
  wd::TooltipAfter(c, id,
                   locked_ ? i18n::Tr("editor.inspector.unlock.tip", "Unlock the Inspector")
                          : i18n::Tr("editor.inspector.lock.tip", "Lock the Inspector to this selection"),
                   0.5);
  return lockBarsBelow(c, row, r);
}

LockBars::Rect LockBars::AgentBar(Rect r) {
  auto& c = *p_.f.UI;
  const auto& t = c.Theme;
  Rect row = c.Cursor().Next(c.Cursor().RowH);
  Color fill = t.Agent.Presence;
  fill.A = 0.16f;
  c.List().RoundRect(row, t.Radius.Button, fill, ui::draw::CornersAll);
  ui::widgets::presence::Marker(c, row.X + 4, row.Y + (row.H - 14) * 0.5f, 14, 14, 0);
  std::string mine = i18n::Tr("editor.inspector.show_mine", "Show My Selection");
  float bw = c.TextSize(mine).X + 20;
  Rect btn{row.X + row.W - bw, row.Y, bw, row.H};
  // The button is drawn even when no StopFollowing callback is set; pressing it then does nothing.
  if (wd::ButtonRect(c, c.ID("mine"), mine, btn) && p_.d.StopFollowing) p_.d.StopFollowing();
  // The 30 covers the text's offset of 24 and a gap of 6. With W 300 and bw 120 the text may take
  // 150, ending at 174, and the button starts at 180.
  std::string text = wd::Elide(c, i18n::Tr("editor.inspector.following_agent", "Following the agent"),
                               std::max(0.f, row.W - bw - 30));
  c.Text(text, row.X + 24, c.TextY(row), t.Text);
  return lockBarsBelow(c, row, r);
}

}  // namespace vorn::editor::panels::inspector
