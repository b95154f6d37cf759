// The palette's two modes: opening, placement, the create-menu variant, and carrying out
// a pick as one undoable step on the document the palette was opened for.

#include <algorithm>
#include <memory>
#include <utility>

#include "vorn/core/check/check.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::shell::addpalette {

namespace {

namespace cmds = vorn::editor::core::history::commands;
namespace ctxns = vorn::editor::core::context;

constexpr size_t kRecentKeys = 8;
// More target nodes than this and a component or script pick asks first.
constexpr size_t kAskAbove = 10;

errs::Error paletteMissing(std::string msg) { return errs::New("editor.command", std::move(msg)); }

}  // namespace

Service::Service(Deps d) : d_(std::move(d)), pal_(ui::core::IDOf("addpalette")) {
  // Without a registry from the caller the service makes its own. ownMeta_ owns it and d_.Meta is
  // a plain pointer to it, so ownMeta_ must stay as long as d_.Meta is used.
  if (d_.Meta == nullptr) {
    ownMeta_ = std::make_unique<ext::inspect::Registry>();
    d_.Meta = ownMeta_.get();
  }
  pal_.CategoryIcon = [](std::string_view c) { return CategoryIcon(c); };
  pal_.CategoryTitle = [](std::string_view c) { return CategoryTitle(c); };
  pal_.Describe = [this](ui::core::Context& c, Rect r, int64_t i) { describe(c, r, i); };
}

// A non-null result also proves that d_.Ctx is set, which is why callers that have tested it read
// d_.Ctx->UI without another test.
core::document::SceneDocument* Service::active() const {
  return d_.Ctx != nullptr && d_.Ctx->Docs != nullptr ? d_.Ctx->Doc() : nullptr;
}

std::string Service::displayName(const schema::TypeDescriptor& t) const {
  if (t.DisplayName.empty()) return t.FullName;
  return schema::Title(schema::EngineCatalog(), t);
}

void Service::AddComponent(std::span<const NodeID> nodes, std::optional<Vec2> at) {
  core::document::SceneDocument* doc = active();
  if (doc == nullptr || nodes.empty() || d_.Ctx->UI == nullptr) return;
  // This has to come before doc_ is set, because closing the menu goes through Close(), which
  // resets doc_ to null.
  CloseCreateMenu();
  mode_ = ModeComponents;
  doc_ = doc;
  // A node named twice is one target.
  nodes_.clear();
  for (const NodeID n : nodes)
    if (std::find(nodes_.begin(), nodes_.end(), n) == nodes_.end()) nodes_.push_back(n);
  at_ = at;
  open();
}

Service::~Service() = default;

void Service::OpenAddComponent(std::span<const NodeID> nodes, Vec2 anchor, std::string_view query) {
  if (d_.Ctx == nullptr || d_.Ctx->UI == nullptr || d_.Ctx->UI->ModalActive()) return;
  AddComponent(nodes, anchor);
  // AddComponent() reports nothing back, so whether there is a palette to receive the query is
  // read from pal_.
  if (!pal_.Active() || query.empty()) return;
  pal_.SetQuery(query);
  pal_.Refresh();
}

// Parent, place and callback are kept in members because the template is only instantiated later,
// in pick(). nodes_ has to be emptied, since validate() rejects a create mode that has target
// nodes.
void Service::CreateNode(NodeID parent, const core::templates::Place& place, std::optional<Vec2> at,
                         std::function<void(std::span<const NodeID>)> created) {
  core::document::SceneDocument* doc = active();
  if (doc == nullptr || d_.Templates == nullptr || d_.Ctx->UI == nullptr) return;
  CloseCreateMenu();
  mode_ = ModeCreate;
  doc_ = doc;
  nodes_.clear();
  at_ = at;
  parent_ = parent;
  place_ = place;
  created_ = std::move(created);
  open();
}

void Service::open() {
  ui::core::Context& c = *d_.Ctx->UI;
  c.CloseAllPopups();
  // The create mode sets Describe to null, so the components mode must install it again on each
  // opening.
  if (mode_ == ModeComponents)
    pal_.Describe = [this](ui::core::Context& u, Rect r, int64_t i) { describe(u, r, i); };
  else
    pal_.Describe = nullptr;
  load();
  collect();
  pal_.Show(c);
  apply();
}

// Lays the current mode's record over items_. The record names items by key while the palette
// works with positions, so this must run again after each rebuild of items_. A recent key with no
// matching item is skipped here but stays in the record.
void Service::apply() {
  const modeState& m = store_.modes[mode_];
  pal_.Recent.clear();
  for (const std::string& k : m.recent)
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].Key == k) {
        pal_.Recent.push_back(int64_t(i));
        break;
      }
  pal_.Open.clear();
  for (const std::string& cat : m.open) pal_.Open[cat] = true;
  for (auto& it : items_) {
    it.Starred = std::find(m.favs.begin(), m.favs.end(), it.Key) != m.favs.end();
    const auto u = store_.uses.find(it.Key);
    it.Uses = u == store_.uses.end() ? 0 : u->second;
  }
  pal_.SetItems(&items_);
  // No item has index -2, so the details cannot take an index from before the rebuild for the
  // current one.
  desc_.item = -2;
  VORN_VALIDATE(validate());
}

// Needs a valid index, which pick() has checked. Erasing the key before inserting it at the front
// keeps it unique: with recent a, b, c, a pick of c gives c, a, b.
void Service::used(int64_t item) {
  const ui::widgets::palette::Item& it = items_[size_t(item)];
  modeState& m = store_.modes[mode_];
  std::erase(m.recent, it.Key);
  m.recent.insert(m.recent.begin(), it.Key);
  if (m.recent.size() > kRecentKeys) m.recent.resize(kRecentKeys);
  if (std::find(m.open.begin(), m.open.end(), it.Category) == m.open.end()) m.open.push_back(it.Category);
  ++store_.uses[it.Key];
  VORN_VALIDATE(validate());
  save();
}

void Service::star(int64_t item) {
  if (item < 0 || size_t(item) >= items_.size()) return;
  ui::widgets::palette::Item& it = items_[size_t(item)];
  std::vector<std::string>& favs = store_.modes[mode_].favs;
  if (const auto f = std::find(favs.begin(), favs.end(), it.Key); f != favs.end())
    favs.erase(f);
  else
    favs.push_back(it.Key);
  // Changed together with the list, so that item and favourites agree without another apply();
  // validate() compares the two.
  it.Starred = !it.Starred;
  VORN_VALIDATE(validate());
  save();
  pal_.Refresh();
}

// In a 1280 by 720 window the components mode is 700 by 440. Opened at (1000, 500) it is pushed
// back to (572, 272) to keep a margin of 8; with no position it is centred at x 290, with y at
// 86.4.
Rect Service::rect() const {
  const vorn::core::mathx::Vec2 size = d_.Ctx->UI->Size();
  const float W = size.X, H = size.Y;
  const bool comps = mode_ == ModeComponents;
  const float w = std::min(comps ? 700.0f : 800.0f, W - 40);
  const float h = std::min(comps ? 440.0f : 560.0f, H - 60);
  // h is at most H - 60, so maxY is at least 52 and the clamps below get a lower bound that is not
  // above the upper one, as std::clamp requires.
  const float maxY = std::max(8.0f, H - h - 8);
  if (at_) {
    const float x = std::clamp(at_->X, 8.0f, std::max(8.0f, W - w - 8));
    const float y = std::clamp(at_->Y, 8.0f, maxY);
    return {x, y, w, h};
  }
  return {(W - w) / 2, std::clamp(0.12f * H, 8.0f, maxY), w, h};
}

void Service::Draw() {
  // While menuID_ is set the same pal_ is drawn by DrawCreateMenu(), so this must stay out of the
  // way.
  if (!pal_.Active() || menuID_ != 0) return;
  if (active() != doc_) {
    Close();
    return;
  }
  ui::core::Context& c = *d_.Ctx->UI;
  const ui::widgets::palette::Result r = pal_.Draw(c, rect());
  if (mode_ == ModeComponents) desc_.keys(c);
  result(r);
}

// At most one outcome is handled: Close wins over Star, and Star over Pick. A negative index means
// that nothing was starred or picked.
void Service::result(const ui::widgets::palette::Result& r) {
  if (r.Close) {
    Close();
  } else if (r.Star >= 0) {
    star(r.Star);
  } else if (r.Pick >= 0) {
    pick(r.Pick, r.Keep);
  }
}

// Templates need an open document, but a pipeline is enough by itself, so the menu can be open
// with doc_ null.
bool Service::CanCreateMenu() const {
  if (d_.Ctx == nullptr) return false;
  return (active() != nullptr && d_.Templates != nullptr) || d_.Ctx->Pipeline != nullptr;
}

bool Service::createMenuCurrent() const { return menuID_ != 0 && active() == doc_ && CanCreateMenu(); }

void Service::DrawCreateMenu(uint64_t popup, NodeID parent, float maxH) {
  if (d_.Ctx == nullptr || d_.Ctx->UI == nullptr) return;
  ui::core::Context& c = *d_.Ctx->UI;
  // A zero menuID_ marks the first call for a popup, which sets up the state; later calls only
  // check that it is still current and draw.
  if (menuID_ == 0) {
    if (!CanCreateMenu() || pal_.Active()) return;
    mode_ = ModeCreate;
    doc_ = active();
    nodes_.clear();
    at_.reset();
    parent_ = parent;
    place_ = {};
    created_ = nullptr;
    menuID_ = popup;
    pal_.Describe = nullptr;
    load();
    collect();
    pal_.ShowPopup(c);
    apply();
  }
  if (!createMenuCurrent()) {
    Close();
    return;
  }
  result(pal_.DrawPopup(c, maxH));
}

// Covers a popup that went away without Close(): menuID_ would otherwise stay set and keep Draw()
// from drawing.
void Service::SyncCreateMenu() {
  if (menuID_ == 0) return;
  if (!d_.Ctx->UI->PopupOpen(menuID_) || !createMenuCurrent()) Close();
}

void Service::CloseCreateMenu() {
  if (menuID_ != 0) Close();
}

// parent_, place_ and created_ are left as they are, because pick() closes the palette before it
// runs a step that still reads them.
void Service::Close() {
  if (d_.Ctx == nullptr || d_.Ctx->UI == nullptr) return;
  ui::core::Context& c = *d_.Ctx->UI;
  if (menuID_ != 0) {
    if (c.PopupOpen(menuID_)) c.ClosePopup(menuID_);
    menuID_ = 0;
  }
  pal_.Hide(c);
  doc_ = nullptr;
}

void Service::pick(int64_t item, bool keep) {
  if (item < 0 || size_t(item) >= items_.size() || !items_[size_t(item)].Disabled.empty()) return;
  // Entry, label and choices are copied, since the step may run after Close() or after the answer
  // to a question, and collect() may have rebuilt the lists by then.
  const entry e = entries_[size_t(item)];
  // The document is kept by ID and looked up when the step runs. It may be closed while the
  // question waits, and a kept pointer would then dangle.
  const uint32_t docID = doc_ != nullptr ? doc_->ID : 0;
  const std::string label = items_[size_t(item)].Label;
  const std::vector<int> picks = desc_.picks;
  const std::vector<const schema::TypeDescriptor*> extras = desc_.extras();
  std::function<errs::Status()> step;
  switch (e.kind) {
    case entryComponent:
      step = [this, e, picks, extras, docID]() -> errs::Status {
        core::document::SceneDocument* doc = target(docID);
        if (doc == nullptr) return std::unexpected(paletteMissing("the scene document is no longer open"));
        return add(*doc, e, picks, extras);
      };
      break;
    case entryScript:
      step = [this, e, docID]() -> errs::Status {
        core::document::SceneDocument* doc = target(docID);
        if (doc == nullptr) return std::unexpected(paletteMissing("the scene document is no longer open"));
        return attach(*doc, e);
      };
      break;
    case entryTemplate:
      step = [this, e]() -> errs::Status {
        auto made = core::templates::InstantiatePlace(*d_.Ctx, parent_, -1, place_, e.tpl);
        if (!made) return std::unexpected(made.error());
        if (created_) created_(*made);
        return {};
      };
      break;
    case entryAction:
      step = [this, e]() -> errs::Status {
        if (!e.act.Run) return std::unexpected(paletteMissing("the action cannot run"));
        return e.act.Run(parent_);
      };
      break;
  }
  used(item);
  if (!keep) Close();
  auto carry = [this, step, keep] {
    if (auto st = step(); !st) d_.Ctx->Notify(ctxns::LevelError, st.error().Text());
    // With keep the palette stays open, so the items are collected again to match the changed
    // document. The query is copied first and put back after the rebuild.
    if (keep && pal_.Active()) {
      const std::string q(pal_.Query());
      collect();
      apply();
      pal_.SetQuery(q);
      pal_.Refresh();
    }
  };
  // Ten target nodes are changed at once, eleven ask first. Templates and actions run without a
  // question whatever the count.
  const bool many = (e.kind == entryComponent || e.kind == entryScript) && e.nodes.size() > kAskAbove;
  if (!many) {
    carry();
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.addpalette.add_name", "Add {name}", {i18n::Str("name", label)});
  const i18n::Arg args[] = {i18n::Str("name", label), i18n::Int("n", int64_t(e.nodes.size()))};
  q.Message = i18n::TrN("editor.addpalette.add_changes", int64_t(e.nodes.size()), "Add {name} changes {n} node.",
                        "Add {name} changes {n} nodes.", args);
  q.Buttons = {i18n::Tr("editor.common.apply", "Apply"), i18n::Tr("editor.common.cancel", "Cancel")};
  q.Then = [carry](int button) {
    // Button 0 is Apply, by the order of q.Buttons, so the two must change together. Any other
    // answer leaves the document as it is.
    if (button == 0) carry();
  };
  d_.Ctx->Ask(std::move(q));
}

// Falls back to a lookup among the open documents, so a pick confirmed after the user switched
// documents still goes to the one it was made in.
core::document::SceneDocument* Service::target(uint32_t id) const {
  core::document::SceneDocument* a = active();
  if (a != nullptr && a->ID == id) return a;
  return d_.Ctx != nullptr && d_.Ctx->Docs != nullptr ? d_.Ctx->Docs->Get(id) : nullptr;
}

// Runs everything for all target nodes in one transaction, so a single undo takes the pick back. A
// failure aborts the whole transaction, not just the node it happened on.
errs::Status Service::add(core::document::SceneDocument& doc, const entry& e, const std::vector<int>& picks,
                          const std::vector<const schema::TypeDescriptor*>& extras) {
  if (doc.Scene() == nullptr || e.td == nullptr) return std::unexpected(paletteMissing("no scene document is open"));
  scene::Scene& s = *doc.Scene();
  const std::string label = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", displayName(*e.td))});
  std::shared_ptr<core::history::Transaction> tx = doc.History.Begin(label);
  cmds::AddHookFor hook;
  if (core::context::Editor* ed = d_.Ctx) hook = [ed, &s](const schema::TypeDescriptor& t) { return ed->OnAdd(t, s); };
  scene::mutate::Env env = cmds::WithOnAdd(cmds::EnvFor(s, d_.Ctx->Hooks), std::move(hook));
  auto fail = [&](errs::Error err) -> errs::Status {
    tx->Abort();
    return std::unexpected(std::move(err));
  };
  for (const NodeID id : e.nodes) {
    const scene::NodeHandle h = s.Handle(id);
    if (h.IsZero() || !s.IsAlive(h)) continue;
    // Required types come first in the list and the picked type after them, so a component is
    // added once what it needs is there.
    auto list = scene::mutate::RequiredPick(s, *e.td, h, picks);
    if (!list) return fail(list.error());
    list->push_back(e.td);
    for (const schema::TypeDescriptor* x : extras) {
      auto req = scene::mutate::RequiredPick(s, *x, h, {});
      // An extra whose requirements cannot be met is left out, while the same failure for the
      // picked type above ends the whole pick.
      if (!req) continue;
      list->insert(list->end(), req->begin(), req->end());
      list->push_back(x);
    }
    for (const schema::TypeDescriptor* t : *list) {
      // Types the node already has or does not accept are passed over, so nodes with different
      // components each get only what they lack.
      if (s.GetByType(h, t->ID) != nullptr || !s.Accepts(h, t->ID)) continue;
      std::vector<cmds::FieldValue> values;
      if (d_.Meta != nullptr)
        for (auto& v : d_.Meta->Defaults(t->ID)) values.push_back({v.Field, std::move(v.Value)});
      std::string one = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", displayName(*t))});
      scene::mutate::Tx mtx{one, {cmds::AddComp(s, id, *t, values)}};
      if (auto st = tx->Exec(std::make_unique<cmds::Mutation>(one, env, std::move(mtx))); !st) return fail(st.error());
    }
  }
  tx->Commit();
  return {};
}

// Like add(), one transaction for all nodes, aborted at the first failure. The script is passed by
// its full type name, not by the displayed one.
errs::Status Service::attach(core::document::SceneDocument& doc, const entry& e) {
  if (e.td == nullptr) return std::unexpected(paletteMissing("no script type"));
  const std::string label = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", displayName(*e.td))});
  std::shared_ptr<core::history::Transaction> tx = doc.History.Begin(label);
  for (const NodeID id : e.nodes) {
    if (auto st = tx->Exec(std::make_unique<cmds::AddScript>(id, e.td->FullName)); !st) {
      tx->Abort();
      return st;
    }
  }
  tx->Commit();
  return {};
}

}  // namespace vorn::editor::shell::addpalette
