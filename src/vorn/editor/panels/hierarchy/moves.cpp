// Drag and drop on the tree: the selection as a node payload, which payloads a row or the
// empty area takes, the three drop zones of a row, and node moves as one history step
// with the index corrections for nodes that leave the same parent first.
#include <algorithm>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::panels::hierarchy {

namespace cmds = vorn::editor::core::history::commands;
namespace clip = vorn::editor::core::clipboard;
using core::context::AssetPayload;
using core::context::NodesPayload;
using scene::NodeHandle;

namespace {

// The kinds a row or the empty area asks Target for once accepts has agreed. They must match the
// Kind strings that accepts and drop compare, or a payload would show as welcome and then do
// nothing.
constexpr std::string_view kDropKinds[] = {"nodes", "asset"};
constexpr std::string_view kRejectKinds[] = {"reject"};

// The last element of a name after its final "/", trailing slashes ignored: "." for an
// empty name and "/" for one of slashes only.
std::string dropName(std::string_view name) {
  if (name.empty()) return ".";
  size_t end = name.size();
  while (end > 0 && name[end - 1] == '/') --end;
  if (end == 0) return "/";
  const size_t slash = name.substr(0, end).rfind('/');
  // For "textures/ui/" end drops from 12 to 11, the slash before it is at 8, and the two
  // characters from 9 on give "ui". A name without any inner slash starts at 0.
  return std::string(name.substr(slash == std::string_view::npos ? 0 : slash + 1, end - (slash == std::string_view::npos ? 0 : slash + 1)));
}

NodeID rootID(const scene::Scene& s) { return s.Root().IsZero() ? NodeID{} : s.ID(s.Root()); }

}  // namespace

// Carries the whole selection, not just the row under the mouse: press has already put that row
// into the selection. The document's ID travels along so that accepts can refuse nodes of another
// document.
ui::dnd::Payload Panel::payload(Document* document) {
  const auto sel = d.Selection->Selected();
  NodesPayload p{document->ID, std::vector<NodeID>(sel.begin(), sel.end())};
  std::string label;
  scene::Scene& s = *document->Scene();
  // The name is shown for a single node that still resolves; a lone ID whose handle is zero falls
  // through to the count.
  if (p.Nodes.size() == 1 && !s.Handle(p.Nodes[0]).IsZero())
    label = std::string(s.Name(s.Handle(p.Nodes[0])));
  else
    label = i18n::Tr("editor.hierarchy.nodes_nodes", "{nodes} nodes",
                     {i18n::Arg{.name = "nodes", .kind = i18n::Arg::integer, .i = int64_t(p.Nodes.size())}});
  return {"nodes", std::move(label), std::move(p)};
}

// Decides from the kind and the typed data alone and changes nothing, since dropRow and emptyArea
// ask it again on every frame of a hover. The zone plays no part in the answer.
bool Panel::accepts(Document* document, const ui::dnd::Payload& p, NodeID target) {
  if (p.Kind == "asset") {
    const auto* a = p.Data.As<AssetPayload>();
    if (a == nullptr) return false;
    if (a->Kind == "script") {
      const scene::Scene& s = *document->Scene();
      if (s.Root().IsZero()) return !target.IsZero();
      // A script may not land on the scene root. As emptyArea passes the root as its target, this
      // also turns scripts away from the empty area.
      return target != rootID(s);
    }
    if (d.Templates == nullptr) return false;
    if (a->Kind == "prefab") return d.Templates->Prefabs() != nullptr;
    return d.Templates->Accepts(a->Kind, std::nullopt);
  }
  if (p.Kind == "nodes") {
    const auto* n = p.Data.As<NodesPayload>();
    // Node IDs are looked up in this document's scene by move, so a payload from another document
    // is refused. The test after it refuses a row that is itself being dragged.
    if (n == nullptr || n->Doc != document->ID) return false;
    return std::find(n->Nodes.begin(), n->Nodes.end(), target) == n->Nodes.end();
  }
  return false;
}

void Panel::dropRow(services::Frame& f, Document* document, Rect r, const Row& row) {
  auto& c = *f.UI;
  if (row.id == renaming || !f.DnD->Hovering(c, r)) return;
  const auto [p, active] = f.DnD->Payload();
  if (!active) return;
  if (!accepts(document, *p, row.id)) {
    // Asking for a kind that the payload does not have still registers the row as a target, but it
    // can't receive the drop.
    f.DnD->Target(c, kRejectKinds, r);
    return;
  }
  const int zone = DropZone(f.DnD->Pos(c).Y, r.Y, r.H);
  if (zone == 0) c.Rect({r.X, r.Y, r.W, 2}, c.Theme.Accent);
  if (zone == 2) c.Rect({r.X, r.Y + r.H - 2, r.W, 2}, c.Theme.Accent);
  if (auto [got, dropped] = f.DnD->Target(c, kDropKinds, r); dropped) drop(document, got, zone, row.id);
}

void Panel::emptyArea(services::Frame& f, Document* document, Rect r) {
  auto& c = *f.UI;
  const uint64_t id = c.ID("empty");
  const uint16_t mods = c.Mods();
  // Bits 1 and 2 are shift and ctrl, as press reads them. With either held, a press beside the
  // rows leaves a selection that is being built up alone.
  if (c.Pressed(id, r) && (mods & 3) == 0) {
    d.Selection->Select({});
    remember();
  }
  if (c.RightClicked(id, r)) {
    d.Selection->Select({});
    remember();
    menuNode = {};
    menuAt = c.Mouse();
    c.OpenPopup(menuID, c.Mouse());
  }
  if (f.DnD == nullptr || !f.DnD->Hovering(c, r)) return;
  const auto [p, active] = f.DnD->Payload();
  if (!active) return;
  // The empty area stands for the root: a drop here is passed on with zone 1, so it goes into the
  // root and not beside a row.
  const NodeID root = rootID(*document->Scene());
  if (!accepts(document, *p, root)) {
    f.DnD->Target(c, kRejectKinds, r);
    return;
  }
  if (auto [got, dropped] = f.DnD->Target(c, kDropKinds, r); dropped) drop(document, got, 1, root);
}

void Panel::drop(Document* document, const ui::dnd::Payload& p, int zone, NodeID target) {
  if (p.Kind == "asset") {
    const auto* a = p.Data.As<AssetPayload>();
    if (a == nullptr) return;
    if (a->Kind == "script") {
      d.Scenes->AttachScript(std::span<const NodeID>(&target, 1), a->ID);
      return;
    }
    scene::Scene& s = *document->Scene();
    NodeID parent = target;
    int64_t index = -1;
    // Beside a row the new node shares the row's parent. With the target at child index 3, zone 0
    // gives 3 and zone 2 gives 4; a target that no longer resolves leaves a zero parent and index
    // -1.
    if (zone != 1) {
      const NodeHandle h = s.Handle(target);
      const NodeHandle ph = h.IsZero() ? NodeHandle{} : s.Parent(h);
      parent = ph.IsZero() ? NodeID{} : s.ID(ph);
      index = h.IsZero() ? -1 : cmds::ChildIndex(s, h) + (zone == 2 ? 1 : 0);
    }
    if (d.Templates == nullptr) return;
    auto [t, ok] = d.Templates->ForAsset(a->Kind, std::nullopt, a->ID, dropName(a->Name));
    if (!ok) return;
    if (auto st = d.Scenes->Instantiate(t, parent, index); !st) report(st.error());
    return;
  }
  if (p.Kind == "nodes")
    if (const auto* n = p.Data.As<NodesPayload>()) move(document, n->Nodes, target, zone);
}

// Moves the nodes one by one inside a single transaction, so one undo takes all of them back and
// one failure aborts the lot. Indices are read from the scene again for each node, because every
// executed move shifts the siblings.
void Panel::move(Document* document, std::span<const NodeID> ids, NodeID target, int zone) {
  scene::Scene& s = *document->Scene();
  const NodeHandle th = s.Handle(target);
  if (th.IsZero()) return;
  const std::vector<NodeHandle> top = clip::TopLevel(s, ids);
  if (top.empty()) return;
  std::vector<NodeID> nodes;
  nodes.reserve(top.size());
  for (NodeHandle h : top) nodes.push_back(s.ID(h));
  const std::string label = i18n::Tr("editor.history.move", "Move");
  auto tx = document->History.Begin(label);
  // A parent handle as the move operation names it: the root by the zero identity.
  auto parentRef = [&](NodeHandle h) { return h.IsZero() || h == s.Root() ? NodeID{} : s.ID(h); };
  // For zone 2 the node just moved becomes the next reference. Dropping A and B below T thus gives
  // T, A, B; measuring from T each time would give T, B, A.
  NodeHandle prev = th;
  for (const NodeID n : nodes) {
    if (n == target) continue;
    const NodeHandle nh = s.Handle(n);
    const NodeHandle cur = s.Parent(nh);
    NodeHandle p;
    int64_t index = -1;
    if (zone == 0) {
      p = s.Parent(th);
      index = cmds::ChildIndex(s, th);
      // The index counts the siblings without the moved node. With the target at 4 and the node at
      // 1 under the same parent, taking the node out shifts the target to 3, so 3 puts it right
      // before the target.
      if (cur == p && cmds::ChildIndex(s, nh) < index) --index;
    } else if (zone == 2) {
      p = s.Parent(prev);
      const int64_t j = cmds::ChildIndex(s, prev);
      index = j + 1;
      // Same correction for the slot after prev: moving B behind D in A, B, C, D has j = 3 and B
      // at 1, so the index is 3 and not 4, giving A, C, D, B.
      if (cur == p && cmds::ChildIndex(s, nh) < j + 1) index = j;
    } else {
      p = th;
    }
    // The lock matters only when the parent changes, so reordering under the same parent passes. A
    // locked node aborts the whole transaction, including moves already executed for nodes before
    // it.
    if (d.Prefabs != nullptr && p != cur && d.Prefabs->Locked(document, n)) {
      tx->Abort();
      if (d.Notices != nullptr)
        d.Notices->Notify(core::context::LevelWarning,
                          i18n::Tr("editor.hierarchy.n_comes_from_a_prefab",
                                   "{n} comes from a prefab and keeps its parent, unpack the instance to move it",
                                   {i18n::Arg{.name = "n", .s = std::string(s.Name(nh))}}));
      return;
    }
    scene::mutate::Tx mt{label, {cmds::Move(n, parentRef(p), index, true)}};
    if (auto st = tx->Exec(std::make_unique<cmds::Mutation>(label, cmds::EnvFor(s), std::move(mt))); !st) {
      tx->Abort();
      report(st.error());
      return;
    }
    if (zone == 2) prev = s.Handle(n);
  }
  tx->Commit();
  // Opens the node that was dropped into so that the moved rows can be seen. The root has no row
  // of its own and needs no entry.
  if (zone == 1 && th != s.Root()) (*document->View.Expanded)[target] = true;
}

}  // namespace vorn::editor::panels::hierarchy
