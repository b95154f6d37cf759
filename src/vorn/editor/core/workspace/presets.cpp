// Presets: named workspaces, building a layout from a preset's rule, switching, user
// workspaces, resets, loading and saving.
#include <algorithm>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::workspace {

namespace dock = vorn::ui::dock;

const Preset* Workspace::preset(std::string_view id) const {
  for (const auto& p : presets)
    if (p.ID == id) return &p;
  return nullptr;
}

// Both overloads return a pointer into the presets vector, so it dies with the next registration,
// sort or erase; look the id up again after one.
Preset* Workspace::preset(std::string_view id) {
  for (auto& p : presets)
    if (p.ID == id) return &p;
  return nullptr;
}

// Feeds the Order of a new user workspace: with two present the next gets 1002. After a deletion a
// number can repeat, and the stable sort then leaves the newer one behind.
int64_t Workspace::userCount() const {
  return std::count_if(presets.begin(), presets.end(), [](const Preset& p) { return p.User; });
}

errs::Status Workspace::RegisterPreset(Preset p) {
  if (p.ID.empty()) return std::unexpected(errs::New("editor.panel", "workspace needs an id"));
  if (preset(p.ID)) return std::unexpected(errs::New("editor.panel", "duplicate workspace id", errs::F("workspace", p.ID)));
  if (p.Title.empty()) p.Title = p.ID;
  presets.push_back(std::move(p));
  std::stable_sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.Order < b.Order; });
  // Only the first preset registered becomes current here: after A with Order 5 and then B with
  // Order 1 the list is B, A, but A stays current. No tree is built yet; that waits for apply.
  if (!hasCur) {
    cur = presets.front().ID;
    hasCur = true;
  }
  return {};
}

// The id is read again after the erase, so it must not be a view of the preset's own ID.
void Workspace::RemovePreset(std::string_view id) {
  auto it = std::find_if(presets.begin(), presets.end(), [&](const Preset& p) { return p.ID == id; });
  if (it == presets.end()) return;
  const bool wasCur = hasCur && cur == id;
  presets.erase(it);
  // Forgetting the arrangement makes a preset registered later under the same id start from its
  // rule.
  if (auto l = layouts.find(id); l != layouts.end()) layouts.erase(l);
  if (wasCur) {
    if (presets.empty()) {
      cur.clear();
      hasCur = false;
    } else {
      cur = presets.front().ID;
    }
    // No stash comes first: cur already names another preset, and the tree on screen still belongs
    // to the removed one.
    apply();
  }
  pending = true;
}

void Workspace::RemovePresets(std::string_view owner) {
  // Presets without an owner carry an empty string, so an empty argument would otherwise remove
  // all of those.
  if (owner.empty()) return;
  // Walking backwards keeps the indices still to visit valid while entries are erased, and the
  // copied ID outlives its preset.
  for (size_t i = presets.size(); i-- > 0;)
    if (i < presets.size() && presets[i].Owner == owner) RemovePreset(std::string(presets[i].ID));
}

// Returns a copy, which stays good when the preset list changes; without a current preset it is a
// stand-alone default with a translated title.
Preset Workspace::Current() const {
  if (const Preset* p = hasCur ? preset(cur) : nullptr) return *p;
  Preset d;
  d.ID = cur;
  d.Title = std::string(i18n::Lookup("editor.workspace.default", "Default"));
  return d;
}

// The stored choice wins over the preset's HideToolbar, and with no current preset the toolbar
// shows.
bool Workspace::Toolbar() const {
  const Preset* p = hasCur ? preset(cur) : nullptr;
  if (!p) return true;
  if (auto l = layouts.find(cur); l != layouts.end() && l->second.set) return l->second.toolbar;
  return !p->HideToolbar;
}

void Workspace::SetToolbar(bool on) {
  // This may create an entry whose tree is empty; apply reads an empty tree as "no arrangement
  // stored" and uses the preset's rule.
  auto& l = layouts[cur];
  l.toolbar = on;
  l.set = true;
  pending = true;
}

bool Workspace::Switch(std::string_view id) {
  if (!preset(id)) return false;
  // Until a layout has been applied, even the current id has to go through, or its tree would
  // never be built.
  if (hasCur && cur == id && applied) return true;
  // The live tree is filed under cur, so this must run before cur changes.
  stash();
  cur = std::string(id);
  hasCur = true;
  apply();
  pending = true;
  return true;
}

bool Workspace::ToggleMaximize(std::string_view id) {
  std::string target = id.empty() ? focused : std::string(id);
  if (target.empty() || !Tree->Has(target)) return false;
  return Tree->ToggleMaximize(target);
}

// Works byte by byte: "My Layout (2)" gives "my_layout_2", the space and bracket sharing one
// underscore and the closing bracket's being trimmed. Bytes of non-ASCII letters count as
// separators.
std::string slug(std::string_view name) {
  std::string s;
  for (char ch : name) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 'A' && b <= 'Z') b = b + 32;
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      s.push_back(char(b));
    } else if (!s.empty() && s.back() != '_') {
      s.push_back('_');
    }
  }
  while (!s.empty() && s.back() == '_') s.pop_back();
  while (!s.empty() && s.front() == '_') s.erase(s.begin());
  return s.empty() ? "workspace" : s;
}

namespace {
// Returns a view into the argument, so the callers copy it into a string of their own.
std::string_view wsTrim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

errs::Result<std::string> Workspace::SaveAs(std::string_view name) {
  const std::string title(wsTrim(name));
  if (title.empty()) return std::unexpected(errs::New("editor.panel", "a workspace needs a name"));
  // A copy, because registering the new preset can move the vector's elements.
  const Preset from = Current();
  const std::string base = "user." + slug(title);
  std::string id = base;
  // A second "My Layout" becomes "user.my_layout_2", the third "user.my_layout_3".
  for (int n = 2; preset(id); ++n) id = base + "_" + std::to_string(n);
  const bool toolbar = Toolbar();
  Preset p;
  p.ID = id;
  p.Title = title;
  p.Order = 1000 + userCount();
  p.User = true;
  p.Slots = from.Slots;
  p.Scopes = from.Scopes;
  p.Explicit = from.Explicit;
  p.Front = from.Front;
  p.FrontScopes = from.FrontScopes;
  p.Splits = from.Splits;
  p.LeftRatio = from.LeftRatio;
  p.CenterRatio = from.CenterRatio;
  p.HideToolbar = !toolbar;
  // Base skips over user workspaces, so saving a copy of a copy still refers to the preset the
  // first one came from.
  p.Base = from.User ? from.Base : from.ID;
  if (auto st = RegisterPreset(std::move(p)); !st) return std::unexpected(st.error());
  // cur still names the old workspace here, so it keeps its arrangement too. The new one takes the
  // tree already on screen, which is why nothing is applied.
  stash();
  auto& l = layouts[id];
  l.tree = Tree->Save();
  l.toolbar = toolbar;
  l.set = true;
  cur = id;
  hasCur = true;
  pending = true;
  return id;
}

errs::Status Workspace::Rename(std::string_view id, std::string_view title) {
  Preset* p = preset(id);
  if (!p) return std::unexpected(errs::New("editor.panel", "unknown workspace", errs::F("workspace", std::string(id))));
  const std::string t(wsTrim(title));
  if (t.empty()) return std::unexpected(errs::New("editor.panel", "a workspace needs a name"));
  p->Title = t;
  // The user's own name is no translation any more.
  p->TitleKey.clear();
  p->TitleEn.clear();
  pending = true;
  return {};
}

void Workspace::Retranslate() {
  for (Preset& p : presets)
    if (!p.TitleKey.empty()) p.Title = i18n::Tr(p.TitleKey, p.TitleEn);
}

errs::Status Workspace::Delete(std::string_view id) {
  const Preset* p = preset(id);
  if (!p || !p->User)
    return std::unexpected(
        errs::New("editor.panel", "only workspaces you saved can be deleted", errs::F("workspace", std::string(id))));
  // Moving to the base first keeps RemovePreset from falling back to the first preset. If the base
  // is gone, Switch returns false and that fallback is what happens.
  if (hasCur && cur == id) Switch(std::string(p->Base));
  RemovePreset(std::string(id));
  return {};
}

// Drops the arrangement and toolbar choice of all but the user's workspaces, including entries
// whose preset is no longer registered.
void Workspace::ResetFactoryLayouts() {
  const Preset* p = hasCur ? preset(cur) : nullptr;
  const bool user = p && p->User;
  if (user) stash();
  for (auto it = layouts.begin(); it != layouts.end();) {
    const Preset* q = preset(it->first);
    if (!q || !q->User) {
      it = layouts.erase(it);
    } else {
      ++it;
    }
  }
  // With its entry erased, a factory preset is rebuilt from its rule; a user workspace keeps the
  // tree on screen.
  if (!user) apply();
  pending = true;
}

// The panel's id is looked up first, then its scope, then Explicit decides between no place and
// the descriptor's slot. A preset without Slots leaves the descriptor's slot in force, and its
// Scopes and Explicit are not consulted.
Slot Workspace::slotIn(const Preset* p, const Desc& d) const {
  if (!p || !p->Slots) return d.Slot;
  if (auto it = p->Slots->find(d.Panel->ID()); it != p->Slots->end()) return it->second;
  bool scoped = false;
  const std::string scope = scopeOf(d, &scoped);
  if (scoped && p->Scopes)
    if (auto it = p->Scopes->find(scope); it != p->Scopes->end()) return it->second;
  if (p->Explicit) return SlotNone;
  return d.Slot;
}

std::unique_ptr<dock::Tree> Workspace::layoutFor(const Preset* p) const {
  dock::ColumnsSpec spec;
  // Indexed by the Slot value, so the order must follow the constants: SlotCenter (3) is CenterTop
  // and SlotBottom (4) is CenterBottom.
  std::vector<std::string>* lists[] = {nullptr, &spec.LeftTop, &spec.LeftBottom, &spec.CenterTop, &spec.CenterBottom,
                                       &spec.Right};
  const auto all = sorted();
  for (const Desc& d : all) {
    const Slot s = slotIn(p, d);
    // A slot from a preset's map has not passed the check in Register, so the upper bound guards
    // the array.
    if (s != SlotNone && s <= SlotRight) lists[s]->push_back(d.Panel->ID());
  }
  spec.LeftRatio = 0.22f;
  spec.CenterRatio = 0.78f;
  if (p) {
    // Only a ratio strictly between 0 and 1 counts; the field's default of 0 keeps 0.22.
    if (p->LeftRatio > 0 && p->LeftRatio < 1) spec.LeftRatio = p->LeftRatio;
    if (p->CenterRatio > 0 && p->CenterRatio < 1) spec.CenterRatio = p->CenterRatio;
  }
  auto t = dock::Tree::ColumnsWithRatios(spec);
  if (!p) return t;
  for (const PanelSplit& s : p->Splits) {
    // A split may name a panel that has no place in this layout; it is then skipped.
    if (s.Panel == s.Anchor || !t->Has(s.Panel) || !t->Has(s.Anchor)) continue;
    t->DockPanel(s.Panel, t->FindPanel(s.Anchor), s.Side);
    if (s.Side == dock::SideCenter) continue;
    // Looked up after docking, since docking changes which node holds the panel. Splits run in
    // list order, each on the tree the earlier ones left.
    const dock::NodeID holder = t->FindPanel(s.Panel);
    const dock::Node* hn = t->Node(holder);
    if (!hn || hn->Parent == 0) continue;
    const dock::NodeID split = hn->Parent;
    t->SetRatio(split, s.Ratio);
    if (s.AnchorSize > 0) t->SetInitialSplitSize(split, t->FindPanel(s.Anchor), s.AnchorSize, s.AnchorMaxShare);
  }
  for (const auto& id : p->Front) t->Activate(id);
  for (const auto& scope : p->FrontScopes) {
    std::string win;
    for (const Desc& d : all) {
      bool scoped = false;
      const std::string sc = scopeOf(d, &scoped);
      const std::string id = d.Panel->ID();
      if (!scoped || sc != scope || !t->Has(id)) continue;
      // The last panel of the scope in sorted order wins unless the focused one belongs to it: of
      // a, b, c the front is c, but b when b has the focus.
      win = id;
      if (id == focused) break;
    }
    if (!win.empty()) t->Activate(win);
  }
  return t;
}

std::unique_ptr<dock::Tree> Workspace::DefaultLayout() const { return layoutFor(hasCur ? preset(cur) : nullptr); }

void Workspace::stash() {
  // Before the first apply, Tree is only the constructor's empty one, and saving it would
  // overwrite a stored arrangement.
  if (!applied || !hasCur) return;
  layouts[cur].tree = Tree->Save();
}

// A new tree has none of the workspace's callbacks and may name panels no longer registered, so
// both are settled here.
void Workspace::install(std::unique_ptr<dock::Tree> t) {
  Tree = std::move(t);
  bind(*Tree);
  retain(*Tree);
}

// Replaces the live tree without saving it; a caller that wants to keep the old arrangement
// stashes first.
void Workspace::apply() {
  const Preset* p = hasCur ? preset(cur) : nullptr;
  std::unique_ptr<dock::Tree> t;
  if (auto l = layouts.find(cur); hasCur && l != layouts.end() && !l->second.tree.empty()) {
    auto loaded = dock::Tree::Load(l->second.tree);
    if (loaded) {
      t = std::move(*loaded);
    } else {
      warn("workspace layout is unreadable, using its default", loaded.error());
    }
  }
  if (!t) t = layoutFor(p);
  install(std::move(t));
  // A stored arrangement can lose its every panel when unregistered ones are dropped; the rule
  // then replaces it.
  if (Tree->Panels().empty()) install(layoutFor(p));
  applied = true;
}

// Register panels and presets before this: decode matches blocks to presets by id, and install
// drops panels it does not know. The older layout file is read only when the workspaces file could
// not be.
void Workspace::LoadLayout() {
  auto [bytes, ok] = Files.LoadWorkspaces(root);
  if (ok) {
    if (auto st = decode(bytes); !st) warn("workspaces are unreadable, using the defaults", st.error());
  } else if (auto [old, found] = Files.LoadLayout(root); found) {
    migrate(old);
  }
  if ((!hasCur || !preset(cur)) && !presets.empty()) {
    cur = presets.front().ID;
    hasCur = true;
  }
  apply();
}

void Workspace::migrate(std::string_view bytes) {
  const std::string target = preset("design") ? std::string("design") : cur;
  layouts[target].tree = std::string(bytes);
  // The old file goes only after the new one is written, so a failed save leaves it for the next
  // load.
  if (auto st = Files.SaveWorkspaces(root, encode()); !st) {
    warn("cannot save the imported layout", st.error());
    return;
  }
  if (auto st = Files.RemoveLayout(root); !st) warn("cannot remove the old layout file", st.error());
}

errs::Status Workspace::SaveLayout() {
  // encode reads the stored layouts, not the live tree, so the tree has to be filed first.
  stash();
  return Files.SaveWorkspaces(root, encode());
}

void Workspace::ResetLayout() {
  if (auto st = Files.RemoveLayout(root); !st) warn("cannot remove the saved layout", st.error());
  if (hasCur) {
    auto& l = layouts[cur];
    l.tree.clear();
    // The toolbar choice is forgotten as well, and Toolbar falls back to the preset's HideToolbar.
    l.set = false;
  }
  install(layoutFor(hasCur ? preset(cur) : nullptr));
  applied = true;
  // Cancels a running save delay; pending makes the next Tick start a fresh one.
  changedAt = 0;
  pending = true;
}

// Null for a block not marked as the user's, which decode then keeps as foreign. The file holds
// only the base's id, so the placing rule is copied from that preset; with the base missing,
// panels go to their own slots.
Preset* Workspace::restoreUser(const format::vntext::Node& block) {
  const auto* u = block.Attr("user");
  if (!u || !u->Bool()) return nullptr;
  Preset p;
  p.ID = block.Label;
  p.Order = 1000 + userCount();
  p.User = true;
  if (const auto* b = block.Attr("base")) p.Base = std::string(b->Str());
  if (const Preset* base = preset(p.Base)) {
    p.Slots = base->Slots;
    p.Scopes = base->Scopes;
    p.Splits = base->Splits;
    p.Front = base->Front;
    p.Explicit = base->Explicit;
    p.FrontScopes = base->FrontScopes;
    p.LeftRatio = base->LeftRatio;
    p.CenterRatio = base->CenterRatio;
  }
  const std::string id = p.ID;
  if (!RegisterPreset(std::move(p))) return nullptr;
  // Registering sorts the list, so the preset is found again by its id.
  return preset(id);
}

}  // namespace vorn::editor::core::workspace
