// The dock tree: nodes, docking, undocking, layout and lookups; floating and maximised
// panels; the saved "dock" block.
#include <algorithm>
#include <cmath>
#include <set>

#include "vorn/core/check/check.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::ui::dock {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;

// The fixed "dock.tab/" prefix keeps a tab's ID apart from one hashed from the panel name alone.
// The same name gives the same ID on each call.
core::ID tabID(std::string_view panel) { return core::HashBytes(core::IDOf("dock.tab/"), panel); }

// The flag is false for a split and for an empty group, so callers must test it before they use
// the name. The view points into Tabs and goes stale when that list changes.
std::pair<std::string_view, bool> Node::ActivePanel() const {
  if (Kind != KindTabs || Active < 0 || size_t(Active) >= Tabs.size()) return {{}, false};
  return {Tabs[size_t(Active)], true};
}

const dock::Node* Tree::Node(NodeID id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}
dock::Node* Tree::node(NodeID id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// IDs come from a counter that only steps up, so the ID of a removed node is not handed out again
// and looks up to null. The new node is not linked to anything: the caller sets its Kind and gives
// it a parent or makes it the root.
dock::Node& Tree::alloc() {
  const NodeID id = ++next_;
  dock::Node& n = nodes_[id];
  n.ID = id;
  return n;
}

NodeID Tree::newTabs(std::vector<std::string> tabs) {
  dock::Node& n = alloc();
  n.Kind = KindTabs;
  n.Tabs = std::move(tabs);
  return n.ID;
}

// Points both children at the new split, overwriting their old Parent. The split has no place in
// the tree yet, which suits building from the leaves up. DockPanel splits a node that is already
// placed and so links by hand.
NodeID Tree::newSplit(Axis a, float ratio, NodeID first, NodeID second) {
  dock::Node& n = alloc();
  n.Kind = KindSplit;
  n.Axis = a;
  n.Ratio = ratio;
  n.First = first;
  n.Second = second;
  if (dock::Node* f = node(first)) f->Parent = n.ID;
  if (dock::Node* s = node(second)) s->Parent = n.ID;
  return n.ID;
}

// Hangs `with` where `old` was, under the same parent or as the root. The Parent of `old` is left
// as it was, so a caller that keeps the node must set it afterwards.
void Tree::replace(NodeID old, NodeID with) {
  dock::Node* o = node(old);
  dock::Node* w = node(with);
  if (o == nullptr || w == nullptr) return;
  const NodeID parent = o->Parent;
  w->Parent = parent;
  if (dock::Node* p = node(parent)) {
    if (p->First == old) p->First = with;
    if (p->Second == old) p->Second = with;
  } else {
    root_ = with;
  }
}

// Follows First links down to the leftmost or topmost tab group, the default place to dock.
// Returns 0 if a link leads nowhere.
NodeID Tree::firstTabs() const {
  NodeID id = root_;
  for (;;) {
    const dock::Node* n = Node(id);
    if (n == nullptr) return 0;
    if (n->Kind == KindTabs) return id;
    id = n->First;
  }
}

int Tree::floatIndex(std::string_view panel) const {
  for (size_t i = 0; i < floats_.size(); ++i)
    if (floats_[i].Panel == panel) return int(i);
  return -1;
}

std::unique_ptr<Tree> Tree::New(std::span<const std::string> panels) {
  std::unique_ptr<Tree> t(new Tree());
  t->root_ = t->newTabs({panels.begin(), panels.end()});
  return t;
}

// Builds three columns, the left and centre ones each cut into a top and a bottom group.
// CenterRatio is a share of what the left column leaves: with the defaults the left takes 0.22,
// the centre 0.78 of the remaining 0.78 (about 0.61) and the right about 0.17, gaps aside.
std::unique_ptr<Tree> Tree::ColumnsWithRatios(const ColumnsSpec& s) {
  std::unique_ptr<Tree> t(new Tree());
  // The comparisons are also false for NaN, so an unset, out-of-range or NaN ratio falls back to
  // the default.
  const float left = s.LeftRatio > 0 && s.LeftRatio < 1 ? s.LeftRatio : 0.22f;
  const float centre = s.CenterRatio > 0 && s.CenterRatio < 1 ? s.CenterRatio : 0.78f;
  const NodeID lt = t->newTabs(s.LeftTop), lb = t->newTabs(s.LeftBottom);
  const NodeID lc = t->newSplit(AxisY, 0.6f, lt, lb);
  const NodeID ct = t->newTabs(s.CenterTop), cb = t->newTabs(s.CenterBottom);
  const NodeID cc = t->newSplit(AxisY, 0.78f, ct, cb);
  const NodeID r = t->newTabs(s.Right);
  const NodeID rest = t->newSplit(AxisX, centre, cc, r);
  t->root_ = t->newSplit(AxisX, left, lc, rest);
  // Groups given no panels can only be dropped now, because removeNode needs the parent links and
  // the root in place. With an empty Right, for example, the centre column takes over all the
  // space beside the left one.
  t->normalize();
  VORN_VALIDATE(t->Validate());
  return t;
}

// Removes a tab group together with its parent split, and moves the sibling up into the split's
// place. For a root split of A and B, removing A leaves B as the root. Only the node itself is
// erased, not what hangs below it, so it must be a leaf.
void Tree::removeNode(NodeID id) {
  dock::Node* n = node(id);
  // The root has no sibling to take its place, so it stays even when its last tab is gone.
  if (n == nullptr || id == root_) return;
  const NodeID parent = n->Parent;
  dock::Node* p = node(parent);
  if (p == nullptr) return;
  const NodeID sibling = p->First == id ? p->Second : p->First;
  const NodeID grand = p->Parent;
  // The IDs of the parent, sibling and grandparent were copied out above because both erased
  // nodes, and the pointers n and p, are gone after this.
  nodes_.erase(id);
  nodes_.erase(parent);
  dock::Node* s = node(sibling);
  if (s == nullptr) return;
  if (dock::Node* g = node(grand)) {
    if (g->First == parent) g->First = sibling;
    if (g->Second == parent) g->Second = sibling;
    s->Parent = grand;
  } else {
    root_ = sibling;
    // A root must have Parent 0; Validate refuses a layout where it does not.
    s->Parent = 0;
  }
  changed_ = true;
}

// Removes empty tab groups below the root, one per pass. The search starts over after each
// removal, since removeNode erases from the map being walked.
void Tree::normalize() {
  for (;;) {
    NodeID empty = 0;
    for (const auto& [id, n] : nodes_)
      if (n.Kind == KindTabs && n.Tabs.empty() && id != root_) {
        empty = id;
        break;
      }
    if (empty == 0) return;
    removeNode(empty);
  }
}

template <class F>
void Tree::walk(NodeID id, F&& f) const {
  // An explicit stack: a loaded layout sets the depth.
  std::vector<NodeID> stack{id};
  while (!stack.empty()) {
    const NodeID cur = stack.back();
    stack.pop_back();
    const dock::Node* n = Node(cur);
    if (n == nullptr) continue;
    if (n->Kind == KindSplit) {
      // First is pushed last so that it is popped first. Leaves are therefore visited left to
      // right and top to bottom, the order Panels reports them in.
      stack.push_back(n->Second);
      stack.push_back(n->First);
    } else {
      f(*n);
    }
  }
}

NodeID Tree::FindPanel(std::string_view panel) const {
  for (const auto& [id, n] : nodes_)
    if (n.Kind == KindTabs && std::find(n.Tabs.begin(), n.Tabs.end(), panel) != n.Tabs.end()) return id;
  return 0;
}

// Starting below zero lets a group of zero area win, so there is an answer before the first layout
// too. On a tie the group visited first is kept.
NodeID Tree::Largest() const {
  NodeID best = 0;
  float area = -1;
  walk(root_, [&](const dock::Node& n) {
    const float a = n.Rect.W * n.Rect.H;
    if (a > area) {
      area = a;
      best = n.ID;
    }
  });
  return best;
}

bool Tree::Has(std::string_view panel) const { return FindPanel(panel) != 0 || floatIndex(panel) >= 0; }

std::vector<std::string> Tree::Panels() const {
  std::vector<std::string> out;
  walk(root_, [&](const dock::Node& n) { out.insert(out.end(), n.Tabs.begin(), n.Tabs.end()); });
  for (const auto& f : floats_) out.push_back(f.Panel);
  return out;
}

// Brings a panel to the front and tells whether it was found. A floating panel moves to the end of
// floats_, which PanelAt searches first; a docked one becomes the active tab of its group.
// changed_ is set only if something moved.
bool Tree::Activate(std::string_view panel) {
  if (const int i = floatIndex(panel); i >= 0) {
    if (size_t(i) + 1 != floats_.size()) {
      dock::Float f = std::move(floats_[size_t(i)]);
      floats_.erase(floats_.begin() + i);
      floats_.push_back(std::move(f));
      changed_ = true;
    }
    return true;
  }
  if (dock::Node* n = node(FindPanel(panel))) {
    const int j = int(std::find(n->Tabs.begin(), n->Tabs.end(), panel) - n->Tabs.begin());
    if (n->Active != j) {
      n->Active = j;
      changed_ = true;
    }
    return true;
  }
  return false;
}

// Takes a panel out of the tree or the floats and returns false if it is in neither. A maximised
// panel's name stays in max_ until checkMax finds it gone.
bool Tree::Undock(std::string_view panel) {
  if (const int i = floatIndex(panel); i >= 0) {
    floats_.erase(floats_.begin() + i);
    changed_ = true;
    return true;
  }
  dock::Node* n = node(FindPanel(panel));
  if (n == nullptr) return false;
  const int j = int(std::find(n->Tabs.begin(), n->Tabs.end(), panel) - n->Tabs.begin());
  n->Tabs.erase(n->Tabs.begin() + j);
  // Keeps the same tab active when one before it goes: with A, B, C and C active at 2, removing A
  // gives 1, still C. If C itself goes, the clamp below turns 2 into 1 and B becomes active.
  if (j < n->Active) --n->Active;
  n->Active = std::max(0, std::min(n->Active, int(n->Tabs.size()) - 1));
  if (n->Tabs.empty()) removeNode(n->ID);
  changed_ = true;
  VORN_VALIDATE(Validate());
  return true;
}

// Moves a panel to a target group, either as a new active tab or into a fresh group split off at
// one side. A panel already in the tree is taken out first, so it is not listed twice.
void Tree::DockPanel(std::string_view panel, NodeID target, Side side) {
  // The copy is needed because the view may point into the very string that Undock erases.
  const std::string p(panel);
  if (Has(p)) Undock(p);
  // Looked up only after Undock, which may have deleted the target group if this panel was its
  // last tab. In that case, or if the target is a split, the first tab group is used.
  dock::Node* t = node(target);
  if (t == nullptr || t->Kind == KindSplit) {
    target = firstTabs();
    t = node(target);
  }
  changed_ = true;
  if (t == nullptr) return;
  // An empty group is not split, since that would leave an empty group below the root, which
  // Validate refuses. The panel just moves in.
  if (side != SideCenter && !t->Tabs.empty()) {
    const NodeID fresh = newTabs({p});
    Axis a = AxisX;
    // These values serve the left side. In each case the new group gets 30 percent: a ratio of 0.3
    // when it comes first, 0.7 when it comes second.
    NodeID first = fresh, second = target;
    float ratio = 0.3f;
    switch (side) {
      case SideRight: first = target, second = fresh, ratio = 0.7f; break;
      case SideTop: a = AxisY; break;
      case SideBottom: a = AxisY, first = target, second = fresh, ratio = 0.7f; break;
      default: break;
    }
    dock::Node& s = alloc();
    s.Kind = KindSplit;
    s.Axis = a;
    s.Ratio = ratio;
    s.First = first;
    s.Second = second;
    const NodeID sid = s.ID;
    // Must come before the Parent lines below: replace reads the target's old parent to find where
    // the split belongs. Setting the target's Parent first would make the split its own parent.
    replace(target, sid);
    node(first)->Parent = sid;
    node(second)->Parent = sid;
  } else {
    t->Tabs.push_back(p);
    t->Active = int(t->Tabs.size()) - 1;
  }
  VORN_VALIDATE(Validate());
}

void Tree::EnsurePanel(std::string_view panel) {
  if (!Has(panel)) DockPanel(panel, firstTabs(), SideCenter);
}

// Panels returns copies of the names, so the loop can undock as it goes.
void Tree::Retain(const std::function<bool(std::string_view)>& keep) {
  for (const std::string& p : Panels())
    if (!keep(p)) Undock(p);
}

// Written as a negated range test so that NaN is refused along with 0, 1 and anything outside
// them.
bool Tree::SetRatio(NodeID split, float ratio) {
  dock::Node* n = node(split);
  if (!n || n->Kind != KindSplit || !(ratio > 0 && ratio < 1)) return false;
  n->Ratio = ratio;
  changed_ = true;
  return true;
}

// Asks for one child to get a given size in pixels instead of a ratio. The request waits on the
// split until layout knows the real extent, and Save writes it out if it is still waiting.
bool Tree::SetInitialSplitSize(NodeID split, NodeID child, float size, float maxShare) {
  dock::Node* s = node(split);
  if (s == nullptr || s->Kind != KindSplit || (child != s->First && child != s->Second)) return false;
  if (!(size > 0) || !std::isfinite(size) || !(maxShare >= 0.5f) || !(maxShare < 1)) return false;
  s->initial = std::make_unique<initialSplitSize>(initialSplitSize{size, maxShare, child == s->First});
  changed_ = true;
  return true;
}

// The ratio applies to the extent without the gap. With a width of 1004, a gap of 4 and a ratio of
// 0.3, the first child gets 300 and the second 700, starting at 304. The second takes the
// remainder, so the two and the gap fill the rectangle.
std::pair<Rect, Rect> Tree::childRects(const dock::Node& s) const {
  const Rect r = s.Rect;
  const float g = gap_;
  if (s.Axis == AxisX) {
    const float d = (r.W - g) * s.Ratio;
    return {{r.X, r.Y, d, r.H}, {r.X + d + g, r.Y, r.W - d - g, r.H}};
  }
  const float d = (r.H - g) * s.Ratio;
  return {{r.X, r.Y, r.W, d}, {r.X, r.Y + d + g, r.W, r.H - d - g}};
}

Rect Tree::handleRect(const dock::Node& s) const {
  const auto [a, b] = childRects(s);
  if (s.Axis == AxisX) return {a.X + a.W, s.Rect.Y, gap_, s.Rect.H};
  return {s.Rect.X, a.Y + a.H, s.Rect.W, gap_};
}

// Hands rectangles down from a node to its leaves, parents before children. A waiting initial size
// is turned into a ratio on the way, before the children's rectangles are worked out from it.
void Tree::layout(NodeID id, Rect r) {
  std::vector<std::pair<NodeID, Rect>> stack{{id, r}};
  while (!stack.empty()) {
    const auto [cur, rect] = stack.back();
    stack.pop_back();
    dock::Node* n = node(cur);
    if (n == nullptr) continue;
    n->Rect = rect;
    if (n->Kind != KindSplit) continue;
    if (n->initial && rect.W > 0 && rect.H > 0) {
      const float avail = (n->Axis == AxisY ? rect.H : rect.W) - gap_;
      // With too little room for two children of MinSize the request is kept, and a later layout
      // with more space can still honour it.
      if (avail > 0 && avail >= 2 * MinSize) {
        float s = std::min(n->initial->size, n->initial->maxShare * avail);
        s = std::min(s, avail - MinSize);
        s = std::max(s, MinSize);
        // Ratio describes the first child, so a size meant for the second is turned round. With
        // 1000 available, a size of 300 gives 0.3 for the first child and 0.7 for the second. A
        // size of 700 with a share of 0.5 is first cut to 500.
        const float ratio = n->initial->first ? s / avail : 1 - s / avail;
        n->Ratio = std::clamp(ratio, 0.05f, 0.95f);
        n->initial.reset();
        changed_ = true;
      }
    }
    const auto [a, b] = childRects(*n);
    stack.push_back({n->Second, b});
    stack.push_back({n->First, a});
  }
}

void Tree::Layout(Rect r) { layout(root_, r); }

// Nothing clears max_ when a panel leaves the tree, so the queries that depend on it call this
// first.
void Tree::checkMax() {
  if (!max_.empty() && !Has(max_)) max_.clear();
}

namespace {
// The right and bottom edges do not count, so a point on the border of two touching rectangles
// belongs to just one.
bool dockInside(const Rect& r, Vec2 p) { return r.X <= p.X && p.X < r.X + r.W && r.Y <= p.Y && p.Y < r.Y + r.H; }
}  // namespace

// Gives the content area of a visible panel. While a panel is maximised the others have none, and
// neither does a tab that is not the active one.
std::pair<Rect, bool> Tree::PanelRect(std::string_view panel) {
  checkMax();
  if (!max_.empty()) return max_ == panel ? std::pair{maxRect_, true} : std::pair{Rect{}, false};
  if (const int i = floatIndex(panel); i >= 0) return {content(floats_[size_t(i)].Rect), true};
  if (const dock::Node* n = Node(FindPanel(panel))) {
    auto [ap, ok] = n->ActivePanel();
    if (ok && ap == panel) return {content(n->Rect), true};
  }
  return {{}, false};
}

// Descends by rectangle, so it needs an up-to-date layout. A point in the gap between two children
// fails the first child's test, then the second's at the top of the loop, and gives 0.
NodeID Tree::leafAt(NodeID id, Vec2 p) const {
  for (;;) {
    const dock::Node* n = Node(id);
    if (n == nullptr || !dockInside(n->Rect, p)) return 0;
    if (n->Kind == KindTabs) return id;
    const dock::Node* f = Node(n->First);
    if (f != nullptr && dockInside(f->Rect, p)) {
      id = n->First;
      continue;
    }
    id = n->Second;
  }
}

std::pair<std::string, bool> Tree::PanelAt(Vec2 p) {
  checkMax();
  if (!max_.empty()) return dockInside(maxRect_, p) ? std::pair{max_, true} : std::pair{std::string(), false};
  // The last float is the topmost, so the search runs backwards. A hit on a float outside its
  // content ends the search with no panel, so that nothing beneath it is reported.
  for (size_t i = floats_.size(); i-- > 0;) {
    if (!dockInside(floats_[i].Rect, p)) continue;
    if (dockInside(content(floats_[i].Rect), p)) return {floats_[i].Panel, true};
    return {{}, false};
  }
  if (const dock::Node* n = Node(leafAt(root_, p))) {
    auto [ap, ok] = n->ActivePanel();
    if (ok && dockInside(content(n->Rect), p)) return {std::string(ap), true};
  }
  return {{}, false};
}

// ---- floating and maximised ---------------------------------------------------------

Rect Tree::clampFloat(Rect r) const {
  const Rect b = bounds_;
  // Without bounds there is nothing to clamp to, so the rectangle is left alone.
  if (!(b.W > 0) || !(b.H > 0)) return r;
  r.W = std::clamp(r.W, 220.0f, std::max(220.0f, b.W));
  r.H = std::clamp(r.H, 140.0f, std::max(140.0f, b.H));
  // Leaves at least 80 units in reach at either side: in bounds 1000 wide from 0, a float 560 wide
  // may have X from -480 to 920. The width must be clamped first, since its minimum of 220 keeps
  // the lower limit below the upper one.
  r.X = std::clamp(r.X, b.X - r.W + 80, b.X + b.W - 80);
  // The top edge may not rise above the bounds, nor sink so far that less than tabH_ is left at
  // the bottom.
  r.Y = std::clamp(r.Y, b.Y, std::max(b.Y, b.Y + b.H - tabH_));
  return r;
}

void Tree::Float(std::string_view panel, Vec2 at) {
  const std::string p(panel);
  Undock(p);
  floats_.push_back({p, clampFloat({at.X - 60, at.Y - 12, 560, 380})});
  changed_ = true;
}

std::string_view Tree::Maximized() {
  checkMax();
  return max_;
}

bool Tree::Maximize(std::string_view panel) {
  if (!Has(panel)) return false;
  max_.assign(panel);
  return true;
}

// Returns whether the panel is maximised afterwards. Another maximised panel is simply replaced.
bool Tree::ToggleMaximize(std::string_view panel) {
  checkMax();
  if (!max_.empty() && max_ == panel) {
    max_.clear();
    return false;
  }
  return Maximize(panel);
}

void Tree::dockBack(std::string_view panel) { DockPanel(panel, firstTabs(), SideCenter); }

void Tree::close(std::string_view panel) {
  // A handler that returns true has dealt with the request, and the panel stays where it is.
  if (OnClose && OnClose(panel)) return;
  Undock(panel);
}

// ---- checks -------------------------------------------------------------------------

errs::Status Tree::Validate() const {
  auto bad = [](std::string msg) { return std::unexpected(errs::New("ui.bad_layout", std::move(msg))); };
  const dock::Node* r = Node(root_);
  if (r == nullptr) return bad("root missing");
  if (r->Parent != 0) return bad("root has a parent");
  std::set<std::string> seen;
  for (const auto& [id, n] : nodes_) {
    if (n.Kind == KindSplit) {
      const dock::Node* a = Node(n.First);
      const dock::Node* b = Node(n.Second);
      if (a == nullptr || b == nullptr || a->Parent != id || b->Parent != id) return bad("split children broken");
    } else {
      if (n.Tabs.empty() && id != root_) return bad("empty tab node below the root");
      if (!n.Tabs.empty() && (n.Active < 0 || size_t(n.Active) >= n.Tabs.size())) return bad("active out of range");
      for (const auto& t : n.Tabs)
        if (!seen.insert(t).second) return bad("panel twice: " + t);
    }
  }
  for (const auto& f : floats_)
    if (!seen.insert(f.Panel).second) return bad("panel twice: " + f.Panel);
  return {};
}

// ---- saved block --------------------------------------------------------------------

namespace {
// Children are written First then Second, and load reads them back by that position.
void dockSaveNode(const Tree& t, NodeID id, vntext::Node& parent) {
  const dock::Node* n = t.Node(id);
  if (n == nullptr) return;
  vntext::Node o;
  if (n->Kind == KindSplit) {
    o.Head = "split";
    o.Attrs.push_back({"axis", vntext::Ident(n->Axis == AxisY ? "y" : "x"), {}});
    o.Attrs.push_back({"ratio", vntext::Float32(n->Ratio), {}});
    if (n->initial) {
      o.Attrs.push_back({"initial_size", vntext::Float32(n->initial->size), {}});
      o.Attrs.push_back({"initial_max_share", vntext::Float32(n->initial->maxShare), {}});
      o.Attrs.push_back({"initial_first", vntext::Bool(n->initial->first), {}});
    }
    dockSaveNode(t, n->First, o);
    dockSaveNode(t, n->Second, o);
  } else {
    o.Head = "tabs";
    o.Attrs.push_back({"active", vntext::Int(n->Active), {}});
    vntext::ValueList items;
    for (const auto& p : n->Tabs) items.push_back(vntext::String(p));
    o.Fields.push_back({"panels", vntext::List(std::move(items)), {}});
  }
  parent.Blocks.push_back(std::move(o));
}
}  // namespace

// The tree comes first and the floats follow from bottom to top, so their stacking survives a
// reload. The maximised panel is not written.
std::string Tree::Save() const {
  vntext::Node d;
  d.Head = "dock";
  d.Attrs.push_back({"version", vntext::Int(2), {}});
  dockSaveNode(*this, root_, d);
  for (const auto& f : floats_) {
    vntext::Node o;
    o.Head = "float";
    o.Label = f.Panel;
    vntext::ValueList r;
    for (float v : {f.Rect.X, f.Rect.Y, f.Rect.W, f.Rect.H}) r.push_back(vntext::Float32(v));
    o.Fields.push_back({"rect", vntext::List(std::move(r)), {}});
    d.Blocks.push_back(std::move(o));
  }
  return vntext::Write(d);
}

// Builds nodes from a parsed block. `seen` gathers panel names over the whole tree, and Load goes
// on using it for the floats.
struct dockLoader {
  Tree& t;
  std::set<std::string> seen;

  static int64_t asInt(const vntext::Value* v) {
    if (v == nullptr) return 0;
    if (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat) return v->AsInt();
    return 0;
  }

  errs::Result<NodeID> load(const vntext::Node& o, int depth) {
    // Bounds the recursion, since the nesting depth comes from the saved text.
    if (depth > 64) return std::unexpected(errs::New("ui.bad_layout", "layout nests too deep"));
    if (o.Head == "tabs") {
      std::vector<std::string> tabs;
      if (const vntext::Value* ps = o.Field("panels"); ps != nullptr && ps->Kind() == vntext::KindList) {
        for (const vntext::Value& e : ps->List()) {
          const std::string s(e.Kind() == vntext::KindString ? e.Str() : std::string_view());
          if (s.empty() || !seen.insert(s).second)
            return std::unexpected(errs::New("ui.bad_layout", "panel is empty or listed twice", errs::F("panel", s)));
          tabs.push_back(s);
        }
      }
      const NodeID id = t.newTabs(std::move(tabs));
      dock::Node* n = t.node(id);
      if (const vntext::Value* a = o.Attr("active")) {
        const int64_t v = asInt(a);
        // An index outside the tabs is ignored and the node keeps its initial Active.
        if (v >= 0 && v < int64_t(n->Tabs.size())) n->Active = int(v);
      }
      return id;
    }
    if (o.Head == "split") {
      if (o.Blocks.size() != 2) return std::unexpected(errs::New("ui.bad_layout", "split needs exactly two children"));
      auto a = load(o.Blocks[0], depth + 1);
      if (!a) return a;
      auto b = load(o.Blocks[1], depth + 1);
      if (!b) return b;
      const vntext::Value* ax = o.Attr("axis");
      const Axis axis = ax != nullptr && ax->Kind() == vntext::KindIdent && ax->Ident() == "y" ? AxisY : AxisX;
      float ratio = 0.5f;
      if (const vntext::Value* r = o.Attr("ratio")) ratio = float(r->AsFloat());
      // Only NaN differs from itself. It has to be caught here because std::clamp would pass it
      // through.
      if (!(ratio == ratio)) ratio = 0.5f;
      ratio = std::clamp(ratio, 0.05f, 0.95f);
      const NodeID id = t.newSplit(axis, ratio, *a, *b);
      const vntext::Value* is = o.Attr("initial_size");
      const vntext::Value* im = o.Attr("initial_max_share");
      const vntext::Value* ifirst = o.Attr("initial_first");
      if (is != nullptr && im != nullptr && ifirst != nullptr) {
        const bool first = ifirst->Kind() == vntext::KindBool && ifirst->Bool();
        // The result is ignored: a size that is refused just leaves the split with its plain
        // ratio.
        t.SetInitialSplitSize(id, first ? *a : *b, float(is->AsFloat()), float(im->AsFloat()));
      }
      return id;
    }
    return std::unexpected(errs::New("ui.bad_layout", "unknown layout block", errs::F("head", o.Head)));
  }
};

// The first block is the tree and the rest are floats. A fault in the tree fails the whole load,
// while a float that is malformed or names a known panel is skipped. A missing version is
// accepted.
errs::Result<std::unique_ptr<Tree>> Tree::Load(std::string_view bytes) {
  auto doc = vntext::Parse(bytes, "layout.vntext");
  if (!doc) return std::unexpected(doc.error());
  const vntext::Node& d = *doc;
  if (d.Head != "dock" || d.Blocks.empty())
    return std::unexpected(errs::New("ui.bad_layout", "not a dock layout", errs::F("head", d.Head)));
  if (const vntext::Value* v = d.Attr("version")) {
    const int64_t ver = dockLoader::asInt(v);
    if (ver > 2)
      return std::unexpected(errs::New("ui.bad_layout", "layout was written by a newer editor", errs::F("version", ver)));
  }
  std::unique_ptr<Tree> t(new Tree());
  dockLoader l{*t, {}};
  auto root = l.load(d.Blocks[0], 0);
  if (!root) return std::unexpected(root.error());
  t->root_ = *root;
  for (size_t i = 1; i < d.Blocks.size(); ++i) {
    const vntext::Node& f = d.Blocks[i];
    if (f.Head != "float" || f.Label.empty() || l.seen.contains(f.Label)) continue;
    const vntext::Value* r = f.Field("rect");
    if (r == nullptr || r->Kind() != vntext::KindList || r->List().size() != 4) continue;
    l.seen.insert(f.Label);
    const auto& e = r->List();
    t->floats_.push_back({f.Label, {float(e[0].AsFloat()), float(e[1].AsFloat()), float(e[2].AsFloat()), float(e[3].AsFloat())}});
  }
  // Saved empty groups were allowed through by load and are removed here, once root_ is set.
  t->normalize();
  VORN_VALIDATE(t->Validate());
  return t;
}

}  // namespace vorn::ui::dock
