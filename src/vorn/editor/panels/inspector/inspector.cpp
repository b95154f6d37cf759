// The inspector's frame: choosing the document and the inspected nodes, scrolling, the
// lock, the background menu, and the one rule by which every edit step lands in the
// document's history (settle, apply).
#include "vorn/editor/panels/inspector/cardmenus.hpp"
#include "vorn/editor/panels/inspector/componentcards.hpp"
#include "vorn/editor/panels/inspector/dataview.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/lockbars.hpp"
#include "vorn/editor/panels/inspector/nodecard.hpp"
#include "vorn/editor/panels/inspector/prefabcard.hpp"
#include "vorn/editor/panels/inspector/scriptcards.hpp"
#include "vorn/editor/panels/inspector/transformcard.hpp"

#include <algorithm>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/rows.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/widgets/presence/presence.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;

// Runs the inspector panel by passing work to helper views that share the Panel's state. Draw
// first settles the edit step left open, picks the document and fills nodes, then draws the cards
// into a scrolled area. Edits come back through apply, which keeps one transaction in tx across
// frames so that a whole drag is a single undo step. Large one-step changes go through confirm,
// which keeps its own copy of nodes until the question is answered.
bool Panel::Locked() const { return lock_->Locked(); }
void Panel::ToggleLock() { lock_->Toggle(); }
void Panel::ScrollTo(std::string_view fullName) { cards_->ScrollTo(fullName); }
void Panel::OpenAdd(std::string_view query) { cards_->OpenAdd(query); }
errs::Status Panel::CopyHovered() { return menus_->CopyHovered(); }
errs::Status Panel::WatchHovered() { return menus_->WatchHovered(); }
errs::Status Panel::PasteHovered() { return menus_->PasteHovered(); }
void Panel::remove(SceneDocument* sd, const schema::TypeDescriptor& type) { cards_->Remove(sd, type); }
void Panel::reset(SceneDocument* sd, const schema::TypeDescriptor& type) { cards_->Reset(sd, type); }
schema::Value Panel::defaultValue(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const {
  return menus_->DefaultValue(type, field);
}

// The views receive the Panel while it is still being built, so their constructors may store the
// reference but must not use the Panel's members yet.
Panel::Panel()
    : data_(std::make_unique<DataView>(*this)),
      scripts_(std::make_unique<ScriptCards>(*this)),
      prefab_(std::make_unique<PrefabCard>(*this)),
      transform_(std::make_unique<TransformCard>(*this)),
      lock_(std::make_unique<LockBars>(*this)),
      node_(std::make_unique<NodeCard>(*this)),
      cards_(std::make_unique<ComponentCards>(*this)),
      menus_(std::make_unique<CardMenus>(*this)) {}
// Defined here, where the view headers are included, because unique_ptr needs the complete type to
// delete it.
Panel::~Panel() = default;

std::string Panel::Title() const { return i18n::Tr("editor.inspector.title", "Inspector"); }

// Prefers the document the latest Draw settled on, and falls back to the manager's current one
// when that is null.
SceneDocument* Panel::editDoc() const { return doc != nullptr ? doc : (d.Docs ? d.Docs->Doc() : nullptr); }

void Panel::report(const errs::Error& err) {
  if (err && d.Notices) d.Notices->Notify(editor::core::context::LevelError, err.Text());
}
void Panel::report(const errs::Status& st) {
  if (!st) report(st.error());
}

// ---- frame ----

void Panel::gather(SceneDocument* sd, std::span<const NodeID> src) {
  // Cleared before the scene check, so a document without a scene ends with no nodes. For the same
  // reason src must not point into nodes.
  nodes.clear();
  scene::Scene* s = sd->Scene();
  if (s == nullptr) return;
  for (NodeID id : src)
    if (s->IsAlive(s->Handle(id))) nodes.push_back(id);
}

void Panel::Draw(services::Frame& frame, Rect r) {
  f = frame;
  assetBoxes.clear();
  doc = nullptr;
  SceneDocument* sd = lock_->Target();
  // Runs ahead of all the early returns below, so an open step is closed even when the panel goes
  // on to show an asset or no document at all.
  settle(sd);
  auto& c = ui();
  hoverField = {};
  hoverType = 0;
  rightUsed = false;
  const UIID fieldMenu = c.ID("fieldmenu");
  menus_->Begin(c.ID("bgmenu"), fieldMenu);
  prefab_->Set(nullptr);

  // An inspected data asset takes the whole panel, unless the lock holds the panel on its nodes.
  // The AssetView hook gets the first chance, and data_ draws the card if it declines.
  if (d.Data != nullptr && !lock_->Locked()) {
    ids::AssetID a = d.Data->Inspected();
    if (a != ids::AssetID{}) {
      if (d.AssetView && d.AssetView(a)) return;
      c.PushCursor({r.X, r.Y, r.W, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      data_->Draw(a, r);
      c.PopCursor();
      return;
    }
  }
  ui::core::Cursor cur{r.X + c.Theme.Padding, r.Y + c.Theme.Padding, std::max(0.f, r.W - 2 * c.Theme.Padding),
                       c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing};
  c.PushCursor(cur);
  if (sd == nullptr) {
    wd::LabelDim(c, i18n::Tr("editor.inspector.no_scene_open", "No scene open"));
    c.PopCursor();
    return;
  }
  doc = sd;
  gather(sd, lock_->Source(sd));
  // If none of the locked nodes is alive any more, the lock is released and the live selection is
  // shown in the same frame.
  if (lock_->Locked() && nodes.empty()) {
    lock_->Release();
    gather(sd, d.Selection->Selected());
  }
  // This local Rect hides the member also called content, the height that drawBody measures. Each
  // bar returns the area left below it, and the rest of the frame uses that.
  Rect content = lock_->LockBar(sd, {cur.X, cur.Y, cur.W, r.Y + r.H - cur.Y});
  if (lock_->Following()) content = lock_->AgentBar(content);
  if (nodes.empty()) {
    wd::LabelDim(c, i18n::Tr("editor.inspector.nothing_selected", "Nothing selected"));
    c.PopCursor();
    return;
  }
  // Prefab details are looked up for a single node; with several selected the card keeps the null
  // set earlier in this frame.
  if (d.Prefabs != nullptr && nodes.size() == 1) {
    auto in = d.Prefabs->Info(sd, nodes[0]);
    if (in) prefab_->Set(std::move(in));
  }
  // Must come before drawBody, which shifts the cards by scroll.
  scrollWheel(content, c.ID("scroll"));
  drawBody(sd, content);
  menus_->Draw(sd, content);
  scripts_->Drop(sd, content);
  c.PopCursor();
}

void Panel::scrollWheel(Rect area, UIID id) {
  auto& c = ui();
  if (c.MouseOver(id, area) && c.Input() != nullptr) {
    Vec2 w = c.Input()->Wheel(), p = c.Input()->WheelPrecise();
    // The precise part of the wheel is taken out of the total, so it is not counted twice. With
    // rows 20 high, one full notch moves 60, while a precise movement of 0.5 moves 5.
    float dy = 3 * c.Theme.RowHeight * (w.Y - p.Y) + 10 * p.Y;
    if (dy != 0) scroll -= dy;
  }
  if (scroll < 0)
    scroll = 0;
  else
    scroll = std::min(scroll, std::max(0.f, content + 2 * c.Theme.Padding - area.H));
}

void Panel::drawBody(SceneDocument* sd, Rect area) {
  auto& c = ui();
  top = c.Cursor().Y;
  c.Cursor().Y -= scroll;
  c.PushClip(area);
  // One label column for every card, as wide as the longest label the last frame drew.
  c.LabelColumn = labelColumn;
  // Reset before the cards draw, so the column can shrink again once a long label is gone.
  c.LabelNeed = 0;
  node_->Draw(sd);
  prefab_->Draw(sd);
  transform_->Draw(sd);
  cards_->Draw(sd);
  scripts_->Draw(sd);
  cards_->AddButton(sd);
  scripts_->AddButton(sd);
  c.PopClip();
  labelColumn = c.LabelNeed;
  // Put back to zero so that the menus and anything else drawn after the cards do not inherit the
  // column.
  c.LabelColumn = 0;
  // The cursor began at top minus scroll, so adding scroll back gives the full height whatever the
  // position: top 40, scroll 100 and an end at 540 make 600.
  content = scroll + c.Cursor().Y - top;
}

// ---- edits ----

void Panel::settle(SceneDocument* sd) {
  if (!tx) return;
  // The step stays open while its own document is shown and the mouse is down or a widget has
  // focus. Switching document, or losing it, closes the step at once.
  if (sd != nullptr && sd->ID == txDoc && f.UI != nullptr && (f.UI->MouseDown(0) || f.UI->Focus() != 0)) return;
  // The member is emptied before Commit, so code that runs during the commit finds no open step.
  auto t = std::move(tx);
  tx = nullptr;
  if (t->Depth() > 0) t->Commit();
}

namespace {
// Runs one edit in a transaction of its own (nested into an open one), all or nothing.
errs::Status inOwnTransaction(SceneDocument* sd, std::string label, const EditFn& edit) {
  auto t = sd->History.Begin(std::move(label));
  if (auto st = edit(t.get()); !st) {
    t->Abort();
    return st;
  }
  t->Commit();
  return {};
}
}  // namespace

void Panel::apply(bool changed, bool began, bool ended, std::string_view label, const EditFn& edit) {
  SceneDocument* sd = editDoc();
  if (sd == nullptr) return;
  if (began) {
    // A change that begins and ends in one call on more than 10 nodes is asked about first: 10 go
    // straight through, 11 do not. Drags are not asked about. The label and edit are captured by
    // copy because the answer can arrive after apply has returned.
    if (changed && ended && !tx && nodes.size() > 10) {
      std::string l(label);
      confirm(sd, l, [sd, l, edit] { return inOwnTransaction(sd, l, edit); });
      return;
    }
    // A step that is already open is kept, and the new edit joins it.
    if (!tx) {
      tx = sd->History.Begin(std::string(label));
      txDoc = sd->ID;
    }
  }
  if (changed) {
    std::shared_ptr<Transaction> t = tx;
    // A change with no open step gets a transaction for just this call; otherwise it is added to
    // tx, which stays open until ended or settle.
    const bool own = !t;
    if (own) t = sd->History.Begin(std::string(label));
    if (auto st = edit(t.get()); !st) report(st.error());
    if (own) t->Commit();
  }
  if (ended && tx) {
    auto t = std::move(tx);
    tx = nullptr;
    if (t->Depth() > 0) t->Commit();
  }
}

// ---- confirmation ----

void Panel::confirm(SceneDocument* sd, std::string_view label, Action action) {
  // Copied now because the selection may change before the question is answered.
  std::vector<NodeID> snap = nodes;
  if (snap.size() <= 10) {
    report(action());
    return;
  }
  std::vector<std::string> names;
  if (sd != nullptr && sd->Scene() != nullptr) {
    scene::Scene* s = sd->Scene();
    // Looks at the first 8 nodes and skips dead ones. The message counts the rest by subtraction,
    // so 12 nodes with 8 names end in "and 4 more".
    for (size_t i = 0; i < snap.size() && i < 8; ++i) {
      auto h = s->Handle(snap[i]);
      if (s->IsAlive(h)) names.emplace_back(s->Name(h));
    }
  }
  std::string join;
  for (size_t i = 0; i < names.size(); ++i) join += (i ? ", " : "") + names[i];
  std::string msg = i18n::Tr("editor.inspector.label_changes_nodes_nodes_join", "{label} changes {nodes} nodes: {join}",
                             {i18n::Str("label", label), i18n::Int("nodes", int64_t(snap.size())), i18n::Str("join", join)});
  if (names.size() < snap.size())
    msg += i18n::Tr("editor.inspector.and_v_more", " and {v} more", {i18n::Int("v", int64_t(snap.size() - names.size()))});
  msg += ".";
  editor::core::context::Question q;
  q.Title = std::string(label);
  q.Message = std::move(msg);
  q.Buttons = {i18n::Tr("editor.common.apply", "Apply"), i18n::Tr("editor.common.cancel", "Cancel")};
  DocID asked = sd != nullptr ? sd->ID : 0;
  q.Then = [this, asked, snap = std::move(snap), action = std::move(action)](int button) {
    if (button != 0) return;
    SceneDocument* now = editDoc();
    // The answer is dropped if another document is being edited by then, since the node ids belong
    // to the one asked about.
    if (now == nullptr || now->ID != asked) return;
    std::vector<NodeID> saved = std::move(nodes);
    // The action reads the nodes member, so the snapshot is swapped in while it runs and the
    // current selection is put back afterwards.
    nodes = snap;
    auto st = action();
    nodes = std::move(saved);
    report(st);
  };
  d.Notices->Ask(std::move(q));
}

std::string Panel::mixedTip(SceneDocument* sd, TypeID type, FieldID field, std::string_view tip) {
  std::vector<std::pair<std::string, int64_t>> seen;
  auto* a = sd != nullptr ? sd->Props.get() : nullptr;
  const schema::FieldDescriptor* fd = nullptr;
  if (a != nullptr)
    if (auto desc = a->Descriptor(type, field); desc) fd = desc->second;
  // Reads at most 64 nodes to keep the tip cheap on a large selection, so the counts cover those
  // alone. Nodes that cannot give the field are skipped.
  for (size_t i = 0; a != nullptr && fd != nullptr && i < nodes.size() && i < 64; ++i) {
    auto v = a->Get(nodes[i], type, field);
    if (!v) continue;
    std::string s = summary(sd, *fd, *v);
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.first == s; });
    if (it == seen.end())
      seen.emplace_back(std::move(s), 1);
    else
      ++it->second;
  }
  std::string text = i18n::Tr("editor.inspector.values_differ", "Values differ:");
  for (size_t i = 0; i < seen.size(); ++i) {
    // Six distinct values are listed in the order first met; with nine, the last line says "3
    // more".
    if (i == 6) {
      text += "\n" + std::to_string(seen.size() - 6) + " more";
      break;
    }
    text += "\n" + seen[i].first + "   \u00d7" + std::to_string(seen[i].second);
  }
  if (tip.empty()) return text;
  return std::string(tip) + "\n\n" + text;
}

// ---- small shared widgets ----

std::string Panel::labelOf(const schema::TypeDescriptor* type, const schema::FieldDescriptor& field) {
  if (type != nullptr) return schema::FieldLabel(schema::EngineCatalog(), *type, field);
  if (!field.Hints.DisplayName.empty()) return field.Hints.DisplayName;
  // Names derived from the identifier are cached by field name, so Humanize runs once for each.
  if (auto it = labels.find(field.Name); it != labels.end()) return it->second;
  return labels[field.Name] = schema::Humanize(field.Name);
}

bool Panel::editing(ui::core::Context& c, UIID id) const {
  // Zero stands for no widget, so it must not match an idle Active or Focus.
  auto is = [&](UIID x) { return x != 0 && (c.Active() == x || c.Focus() == x); };
  if (is(id) || c.PopupOpen(id)) return true;
  for (int i = 1; i <= 4; ++i)
    if (is(ui::core::IDSeq(id, i))) return true;
  return false;
}

bool Panel::triCheck(ui::core::Context& c, UIID id, int state, float x, float y, float w, float h) {
  Rect r{x, y, w, h};
  // The whole rectangle takes the click, although the drawn box is inset by 3 on each side. The
  // state is not changed here; the caller picks the new value.
  bool clicked = c.Clicked(id, r);
  Rect box{x + 3, y + 3, std::max(0.f, w - 6), std::max(0.f, h - 6)};
  const auto& t = c.Theme;
  if (state == 1) {
    c.Rect(box, t.Accent);
    wd::CheckMark(c, box, t.Background);
    return clicked;
  }
  Color fill = c.Active() == id ? t.WidgetDown : (c.Hot() == id ? t.WidgetHot : t.Widget);
  c.Rect(box, fill);
  c.Outline(box, t.Border);
  // The mixed state is a bar 2 high across the middle: a box 14 high puts it 6 below the top.
  if (state == 2) c.Rect({box.X + 3, box.Y + box.H * 0.5f - 1, std::max(0.f, box.W - 6), 2}, t.Accent);
  return clicked;
}

}  // namespace vorn::editor::panels::inspector
