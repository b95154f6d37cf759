// The tree: rows rebuilt every frame from the scene, the expansion table and the filter,
// drawn as a virtual list; selection by mouse; revealing nodes selected elsewhere.
#include <algorithm>
#include <map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/widgets/presence/presence.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::hierarchy {

namespace widgets = vorn::ui::widgets;
namespace props = vorn::editor::core::props;
using scene::NodeHandle;

namespace {

constexpr uint64_t kTreePrime = 0x100000001b3ull;

// Whether the name holds the lower-case needle, comparing without case and without
// allocating (the filter runs over every node each frame).
bool containsFolded(std::string_view name, std::string_view needle) {
  if (needle.size() > name.size()) return false;
  // Only the name is folded here, so the needle must come in lower case, as build prepares it. For
  // "MainCamera" and "cam" the start runs from 0 to at most 7 and matches at 4.
  for (size_t i = 0; i + needle.size() <= name.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && vorn::core::strs::LowerASCII(name[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The first alive handle from h on along the sibling chain; a node queued for
// destruction is skipped with its subtree.
NodeHandle nextAlive(const scene::Scene& s, NodeHandle h) {
  while (!h.IsZero() && !s.IsAlive(h)) {
    // A handle without an identity ends the search instead of being followed to a sibling.
    if (s.ID(h).IsZero()) return {};
    h = s.NextSibling(h);
  }
  return h;
}

}  // namespace

// The outer quarters mean before (0) and after (2), the middle half means into (1). For a row at
// 100 with height 20, mouse 104 gives 0.2 and zone 0, 105 gives exactly 0.25 and zone 1, 116 gives
// 0.8 and zone 2. A row without height counts as its middle, which avoids the division by zero.
int DropZone(float mouseY, float rowY, float rowH) {
  const float f = rowH > 0 ? (mouseY - rowY) / rowH : 0.5f;
  if (f < 0.25f) return 0;
  if (f > 0.75f) return 2;
  return 1;
}

// Mixes the low four bytes of Lo into Hi, lowest byte first. The id depends on the node and not on
// its row index, so press and drag state stays with the node when rows above it open or close.
uint64_t RowID(NodeID id) {
  uint64_t h = id.Hi;
  for (int i = 0; i < 4; ++i) h = (h ^ ((id.Lo >> (8 * i)) & 0xff)) * kTreePrime;
  return h;
}

Panel::Panel(Deps deps) : d(std::move(deps)) {}
Panel::~Panel() = default;

std::string Panel::Title() const { return i18n::Tr("editor.hierarchy.title", "Hierarchy"); }

void Panel::report(const errs::Error& err) {
  if (err && d.Notices != nullptr) d.Notices->Notify(core::context::LevelError, err.Text());
}

// Marks the current selection revision as already seen. Call it after every selection change the
// panel makes itself, or track takes the change for one from elsewhere and scrolls to it on the
// next frame.
void Panel::remember() { lastRev = d.Selection->SelectionState()->Revision(); }

void Panel::selectOnly(NodeID node) {
  d.Selection->Select(std::span<const NodeID>(&node, 1));
  remember();
}

// The ancestors open at once, but scrolling waits for the next Draw, since the row's index is
// known only after build.
void Panel::Reveal(Document* document, NodeID node) {
  expandTo(document, node);
  reveal = node;
}

// The filter is cleared because it could hide the row that is to be edited. No document is at hand
// here, so Draw opens the ancestors while renameStart is set.
void Panel::StartRename(NodeID node) {
  renaming = node;
  renameStart = true;
  reveal = node;
  filter.clear();
}

void Panel::track(Document* document) {
  auto* sel = d.Selection->SelectionState();
  if (sel->Revision() == lastRev) return;
  // Stored before the early returns, so a change that needs no reveal (an empty selection, or a
  // last node from another document) is not looked at again each frame.
  lastRev = sel->Revision();
  if (sel->Len() == 0) return;
  const auto& last = sel->Items().back();
  if (last.Doc != document->ID) return;
  expandTo(document, last.Node);
  reveal = last.Node;
}

// Opens the ancestors but not the node itself. The climb stops below the root, which has no row,
// and at a parent without an identity.
void Panel::expandTo(Document* document, NodeID node) {
  scene::Scene* s = document->Scene();
  const NodeHandle h = s->Handle(node);
  if (h.IsZero()) return;
  auto& expanded = *document->View.Expanded;
  for (NodeHandle p = s->Parent(h); !p.IsZero() && p != s->Root() && !s->ID(p).IsZero(); p = s->Parent(p))
    expanded[s->ID(p)] = true;
}

// Adds the visible rows below parent depth first: a child, then its subtree if the expansion table
// has it open. A node missing from the table counts as closed, so its subtree costs nothing.
void Panel::walk(scene::Scene& s, Document* document, NodeHandle parent, int64_t depth, uint64_t lines) {
  const auto& expanded = *document->View.Expanded;
  NodeHandle child = nextAlive(s, s.FirstChild(parent));
  while (!child.IsZero()) {
    // The next sibling is needed before the child is added, since it decides both the row's last
    // flag and whether a guide line runs on past the subtree.
    const NodeHandle next = nextAlive(s, s.NextSibling(child));
    const NodeID id = s.ID(child);
    const bool has = s.ChildCount(child) > 0;
    rows.push_back({child, id, depth, has, next.IsZero(), lines});
    if (has) {
      auto it = expanded.find(id);
      if (it != expanded.end() && it->second) {
        uint64_t sub = lines;
        // Bit depth - 1 tells the rows below that this level has more siblings to come: a node at
        // depth 1 with a next sibling sets bit 0 for its descendants. Depth 0 has no bit, and
        // beyond 64 the shift would leave the 64 bits.
        if (!next.IsZero() && depth >= 1 && depth <= 64) sub |= uint64_t(1) << (depth - 1);
        walk(s, document, child, depth + 1, sub);
      }
    }
    child = next;
  }
}

// Refills rows, which drawRow and press address by index, so it must run before the list is drawn.
// Without a filter the rows follow the expansion table; with one they are a flat list at depth 0
// that ignores it.
void Panel::build(Document* document) {
  rows.clear();
  ambig.clear();
  scene::Scene& s = *document->Scene();
  if (filter.empty()) {
    walk(s, document, s.Root(), 0, 0);
    return;
  }
  std::string& f = folded;
  f.clear();
  vorn::core::strs::AppendLowerASCII(f, filter);
  std::map<std::string_view, int> seen;
  for (NodeHandle h : s.PreOrder()) {
    if (h == s.Root() || !s.IsAlive(h)) continue;
    if (!containsFolded(s.Name(h), f)) continue;
    rows.push_back({h, s.ID(h), 0, false, false, 0});
    ++seen[s.Name(h)];
  }
  // Names that more than one match shares, such as two nodes called "Light", are noted so that
  // drawRow can ask for a label that tells them apart.
  for (const auto& [name, n] : seen)
    if (n > 1) ambig.emplace(name);
}

// The order matters: track and a starting rename open ancestors first, build then makes the rows,
// the reveal scrolls to one of them, and only then is the list drawn. The menus come last because
// the rows and the empty area open them.
void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  Document* document = d.Docs->Doc();
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, r);
  if (document == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.hierarchy.no_scene_open", "No scene open"));
    return;
  }
  // Scroll position, range anchor and a running rename belong to the document shown before and are
  // dropped on a switch.
  if (document->ID != doc) {
    doc = document->ID;
    scroll = 0;
    anchor = {};
    renaming = {};
    renameStart = false;
  }
  menuID = c.ID("menu");
  sceneMenuID = c.ID("scenemenu");
  track(document);
  if (renameStart) expandTo(document, renaming);

  const float R = th.RowHeight;
  // The search line with the add button at its end.
  const Rect line = c.Cursor().Next(R);
  if (widgets::SearchField(c, c.ID("search"), &filter, {line.X, line.Y, line.W - R - 4, R})) scroll = 0;
  {
    const uint64_t id = c.ID("add");
    const Rect b{line.X + line.W - R, line.Y, R, R};
    const bool down = c.Pressed(id, b);
    c.Rect(b, c.Active() == id ? th.WidgetDown : (c.Hot() == id ? th.WidgetHot : th.Widget));
    c.TextIn("+", ui::core::AlignCenter, b, th.Text);
    if (down) {
      NodeID parent{};
      auto* sel = d.Selection->SelectionState();
      // The node selected last is handed on as the parent for the new one if it is in this
      // document; otherwise the parent stays zero.
      if (sel->Len() > 0 && sel->Items().back().Doc == document->ID) parent = sel->Items().back().Node;
      create(document, parent, {b.X, b.Y + R});
    }
  }
  const Rect header = c.Cursor().Next(R);
  drawHeader(f, document, header);
  const float top = header.Y + R + th.Spacing;
  listTop = top;

  build(document);
  const float viewH = std::max(0.0f, r.Y + r.H - top);
  if (!reveal.IsZero()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id != reveal) continue;
      const float y = float(i) * R;
      if (scroll > y) scroll = y;
      // Scrolls just far enough to show the row: with rows of 20, a view of 200 and row 15 at y
      // 300, a scroll of 0 becomes 120.
      if (y + R > scroll + viewH) scroll = y + R - viewH;
      break;
    }
    // Cleared even when no row matched, so a node hidden by the filter does not cause a jump
    // later.
    reveal = {};
  }
  widgets::VirtualList(c, c.ID("list"), {r.X, top, r.W, viewH}, int64_t(rows.size()), R, scroll,
                       [&](int64_t i, Rect rr) { drawRow(f, document, i, rr); });
  // Once a drag runs, the press was no click, so the waiting reduction to a single node is dropped
  // and the selection stays whole.
  if (f.DnD != nullptr && f.DnD->Active()) pendingSingle = {};
  const float rowsBottom = top + float(rows.size()) * R - scroll;
  // When the rows are scrolled so far that they end above the list, the empty area still starts at
  // the list's top and does not reach into the header.
  const float a = std::max(rowsBottom, top);
  if (top + viewH > a) emptyArea(f, document, {r.X, a, r.W, top + viewH - a});
  nodeMenu(f, document);
  sceneMenu(f, document);
}

void Panel::drawRow(services::Frame& f, Document* document, int64_t i, Rect r) {
  auto& c = *f.UI;
  const Row row = rows[size_t(i)];
  scene::Scene& s = *document->Scene();
  const bool selected = d.Selection->IsSelected(row.id);
  if (row.id == renaming) {
    drawRename(f, document, row, r, selected);
    return;
  }
  const bool filtered = !filter.empty();
  const props::Label label = props::NodeLabel(s, row.h, filtered && ambig.contains(std::string(s.Name(row.h))));
  const props::NodeIcon icon = props::NodeIconOf(s, row.h);
  const uint64_t id = RowID(row.id);
  if (d.Presence != nullptr) {
    float glow = 0;
    for (const auto& fl : d.Presence->Flashes()) {
      // Takes flashes for the node as a whole: one that names a type or a field is passed over.
      // The document is compared by path here, not by ID.
      if (fl.Kind != 1 || fl.Spot.Doc != document->Path || fl.Spot.Node != row.id || !fl.Spot.Type.empty() ||
          !fl.Spot.Field.empty())
        continue;
      const double age = f.Now - fl.At;
      // Fades in a straight line, from 1 at age 0 over 0.75 at age 0.5 to nothing at 2. Of several
      // flashes on one node the brightest counts.
      if (age >= 0 && age < 2) glow = std::max(glow, float(1 - age / 2));
    }
    if (glow > 0) ui::widgets::presence::Light(c, r.X, r.Y, r.W, r.H, glow);
  }
  auto& expanded = *document->View.Expanded;
  const auto ex = expanded.find(row.id);
  widgets::TreeRow tr;
  tr.Depth = int(row.depth);
  tr.Label = label.Name;
  tr.HasChildren = row.has;
  tr.Open = ex != expanded.end() && ex->second;
  tr.Selected = selected;
  tr.Focused = f.Focused;
  tr.Disabled = !s.EffectiveEnabled(row.h);
  tr.Icon = icon.Bare ? std::string_view() : std::string_view(icon.Icon);
  tr.Dot = icon.Bare;
  tr.Guides = !filtered;
  tr.Last = row.last;
  tr.Lines = row.lines;
  const widgets::TreeResult res = widgets::TreeRowRect(c, id, r, tr);
  if (filtered && !label.Path.empty()) widgets::TooltipAfter(c, id, label.Path, 0.5);
  decorate(f, document, row, r);
  // The rows of this frame are already built, so the subtree appears or goes with the next build.
  if (res.Toggled) expanded[row.id] = !tr.Open;
  if (res.Pressed) press(f, document, i);
  if (res.DoubleClicked) focus(row.id);
  // Completes what press put off: a click that ended on the same row without a drag reduces the
  // selection to that node.
  if (res.Clicked && pendingSingle == row.id) {
    pendingSingle = {};
    selectOnly(row.id);
  }
  if (res.RightClicked) {
    // A right click inside the selection keeps it, so the menu opens over all selected nodes;
    // outside it the row is selected first.
    if (!selected) selectOnly(row.id);
    menuNode = row.id;
    menuAt = c.Mouse();
    c.OpenPopup(menuID, c.Mouse());
  }
  if (f.DnD != nullptr) {
    // The payload copies the whole selection, so it is built just for the row that holds the mouse
    // and not for every row drawn.
    if (c.Active() == id) {
      auto p = payload(document);
      f.DnD->Source(c, id, p.Kind, p.Label, std::move(p.Data));
    }
    dropRow(f, document, r, row);
  }
}

void Panel::press(services::Frame& f, Document* document, int64_t i) {
  (void)document;
  const uint16_t mods = f.UI->Mods();
  const bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
  const NodeID id = rows[size_t(i)].id;
  if (ctrl) {
    d.Selection->ToggleSelection(id);
  } else {
    int64_t k = -1;
    // The anchor counts only while it has a row; if it was filtered out or its parent closed, k
    // stays -1 and the press acts as a plain one.
    if (shift && !anchor.IsZero())
      for (size_t j = 0; j < rows.size(); ++j)
        if (rows[j].id == anchor) k = int64_t(j);
    if (k >= 0) {
      std::vector<NodeID> range;
      // With the anchor at row 5, a shift press on row 2 selects rows 2 to 5 in list order. The
      // anchor is left where it is, so a further shift press spans from row 5 again.
      for (int64_t j = std::min(i, k); j <= std::max(i, k); ++j) range.push_back(rows[size_t(j)].id);
      d.Selection->Select(range);
      d.Selection->Picked(ID());
      remember();
      return;
    }
    // Pressing one of several selected nodes may start a drag of all of them, so the selection is
    // left alone until drawRow sees the click.
    if (d.Selection->IsSelected(id) && d.Selection->SelectionState()->Len() > 1)
      pendingSingle = id;
    else
      d.Selection->Select(std::span<const NodeID>(&id, 1));
  }
  d.Selection->Picked(ID());
  anchor = id;
  remember();
}

void Panel::focus(NodeID node) {
  selectOnly(node);
  pendingSingle = {};
  if (d.Tools->Tool == 0) d.Tools->Tool = 1;
  // The command is looked up first, so an editor without it only selects the node and reports no
  // error.
  if (d.Commands->Get("scene.frame_selection").second)
    if (auto st = d.Commands->Run("scene.frame_selection"); !st) report(st.error());
}

void Panel::decorate(services::Frame& f, Document* document, const Row& row, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const float s = r.H - 6;
  services::PrefabStatus status = services::StatusNone;
  if (d.Prefabs != nullptr) {
    const services::PrefabRow pr = d.Prefabs->Row(document, row.id);
    status = pr.Status;
    std::string_view icon;
    vorn::core::mathx::Color col{};
    switch (status) {
      case services::StatusRoot: icon = "file.prefab", col = th.Accent; break;
      case services::StatusNested: icon = "file.prefab", col = th.TextDim; break;
      case services::StatusAdded: icon = "ui.plus", col = th.Accent; break;
      case services::StatusMissing: icon = "status.warning", col = th.Error; break;
      default: break;
    }
    // Orphans replace the symbol and colour of an instance root; the stripe drawn below takes the
    // same colour. Other statuses keep their own look.
    if (pr.Orphans && status == services::StatusRoot) icon = "status.warning", col = th.Warn;
    if (!icon.empty()) widgets::IconAt(c, icon, {r.X + r.W - s - 4, r.Y + 3, s, s}, col);
    if (status == services::StatusRoot || status == services::StatusNested || status == services::StatusMissing)
      c.Rect({r.X, r.Y + 2, 2, r.H - 4}, col);
  }
  if (d.Presence != nullptr) {
    for (const auto& a : d.Presence->Present()) {
      if (a.Spot.Doc != document->Path || a.Spot.Node.IsZero() || a.Spot.Node != row.id) continue;
      const double age = f.Now - a.At;
      if (age >= 5) continue;
      float x = r.X + r.W - s - 4;
      // The prefab symbol already holds the right end, so the marker moves one slot left. In a row
      // 26 high, s is 20 and the shift 24.
      if (d.Prefabs != nullptr && status != services::StatusNone) x -= 4 + s;
      ui::widgets::presence::Marker(c, x, r.Y + 3, s, s, age);
      break;
    }
  }
  if (d.AgentSel != nullptr && d.AgentSel->Contains(document->ID, row.id)) c.Outline(r, th.Agent.Presence);
}

}  // namespace vorn::editor::panels::hierarchy
