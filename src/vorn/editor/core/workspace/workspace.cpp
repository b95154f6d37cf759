/*
 * Keeps the registered panels and draws them through the dock tree. Descriptors live in a map by
 * id, with a separate list for registration order, and the tree reaches them through callbacks
 * that look the id up at each call. Draw runs the tree, which calls back into drawPanel for a
 * panel's content; an exception there ends up as text in the failed map, and that text selects the
 * crash page on later frames. Showing a panel picks a neighbour by the current preset's slots, and
 * Tick turns layout changes into a delayed save.
 */
#include "vorn/editor/core/workspace/workspace.hpp"

#include <algorithm>

#include "vorn/core/trace/trace.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::workspace {

namespace dock = vorn::ui::dock;
namespace log = vorn::core::log;

std::unique_ptr<Workspace> Workspace::New(std::string root, log::ChannelLogger* lg) {
  return std::make_unique<Workspace>(std::move(root), lg);
}

// The empty tree keeps Tree usable before a layout is loaded; applied stays false, so stash never
// saves it.
Workspace::Workspace(std::string r, log::ChannelLogger* lg) : root(std::move(r)), log(lg) {
  Tree = dock::Tree::New({});
  bind(*Tree);
}

// Stores the descriptor only after every check has passed. The panel is not docked here: it
// appears through Show or when a layout is next built.
errs::Status Workspace::Register(Desc d) {
  if (!d.Panel) return std::unexpected(errs::New("editor.panel", "panel descriptor has no panel"));
  const std::string id = d.Panel->ID();
  if (id.empty()) return std::unexpected(errs::New("editor.panel", "panel needs an id"));
  if (d.Slot > SlotRight) return std::unexpected(errs::New("editor.panel", "panel has an unknown slot", errs::F("panel", id)));
  // Near and Slot are two answers to the same question, so at most one may be given.
  if (d.Slot != SlotNone && !d.Near.empty())
    return std::unexpected(errs::New("editor.panel", "panel has both a slot and a near panel", errs::F("panel", id)));
  if (descs.contains(id)) return std::unexpected(errs::New("editor.panel", "duplicate panel id", errs::F("panel", id)));
  descs.emplace(id, std::move(d));
  order.push_back(id);
  return {};
}

void Workspace::Unregister(std::string_view id) {
  auto it = descs.find(id);
  if (it == descs.end()) return;
  descs.erase(it);
  // The map and the order list must hold the same ids, because Panels and sorted use the lookup's
  // result without testing it.
  std::erase(order, id);
  Tree->Undock(id);
}

std::pair<std::shared_ptr<Panel>, bool> Workspace::Panel(std::string_view id) const {
  auto it = descs.find(id);
  if (it == descs.end()) return {nullptr, false};
  return {it->second.Panel, true};
}

std::vector<std::shared_ptr<Panel>> Workspace::Panels() const {
  // The namespace is spelled out because the member function Panel hides the type's name inside
  // the class.
  std::vector<std::shared_ptr<workspace::Panel>> out;
  for (const auto& id : order) out.push_back(descs.find(id)->second.Panel);
  return out;
}

std::vector<Desc> Workspace::sorted() const {
  std::vector<Desc> out;
  for (const auto& id : order) out.push_back(descs.find(id)->second);
  // Stable, so panels of equal Order stay in registration order.
  std::stable_sort(out.begin(), out.end(), [](const Desc& a, const Desc& b) { return a.Order < b.Order; });
  return out;
}

std::vector<Desc> Workspace::Menu() const {
  auto out = sorted();
  // Hidden affects only this list; layouts are built from sorted and still place such panels.
  std::erase_if(out, [](const Desc& d) { return d.Hidden; });
  return out;
}

// The flag tells a scope the panel named from the fallback to its id, which slotIn needs since it
// matches named scopes only.
std::string Workspace::scopeOf(const Desc& d, bool* has) const {
  std::string s = d.Panel->Scope();
  if (has) *has = !s.empty();
  return s.empty() ? d.Panel->ID() : s;
}

std::string Workspace::Scope(std::string_view id) const {
  auto it = descs.find(id);
  if (it == descs.end()) return std::string(id);
  return scopeOf(it->second, nullptr);
}

std::string Workspace::Failure(std::string_view id) const {
  auto it = failed.find(id);
  return it == failed.end() ? std::string() : it->second;
}

// The callbacks take the descriptor by id when called, so they follow a registration that was
// replaced and answer plainly for an id nobody registered.
void Workspace::bind(dock::Tree& t) {
  t.Title = [this](std::string_view id) {
    auto it = descs.find(id);
    return it == descs.end() ? std::string(id) : it->second.Panel->Title();
  };
  t.Icon = [this](std::string_view id) -> std::string {
    auto it = descs.find(id);
    if (it == descs.end()) return {};
    std::string s = it->second.Panel->Icon();
    return s.empty() ? it->second.Icon : s;
  };
  t.Dirty = [this](std::string_view id) {
    auto it = descs.find(id);
    if (it == descs.end()) return false;
    return it->second.Panel->Dirty();
  };
  t.OnClose = [this](std::string_view id) {
    auto it = descs.find(id);
    if (it == descs.end()) return false;
    // Holds the panel while RequestClose runs, as that call may unregister it.
    const std::shared_ptr<workspace::Panel> p = it->second.Panel;
    if (!p->ClosesItself()) return false;
    p->RequestClose();
    return true;
  };
}

void Workspace::retain(dock::Tree& t) {
  t.Retain([this](std::string_view id) { return descs.contains(id); });
}

// Finds a docked panel to join: Near if given, else the first in sorted order that the current
// preset puts in the same slot. Empty means there is none.
std::string Workspace::anchor(const Desc& d) const {
  if (!d.Near.empty()) return d.Near;
  const Preset* p = hasCur ? preset(cur) : nullptr;
  workspace::Slot s = slotIn(p, d);
  // The preset gives this panel no place, but it is being shown anyway, so its own slot decides.
  if (s == SlotNone) s = d.Slot;
  if (s == SlotNone) return {};
  for (const Desc& o : sorted()) {
    const std::string oid = o.Panel->ID();
    if (slotIn(p, o) == s && Tree->Has(oid)) return oid;
  }
  return {};
}

void Workspace::Show(std::string_view id) {
  auto it = descs.find(id);
  if (it == descs.end()) return;
  const std::string_view max = Tree->Maximized();
  // Another panel being maximized would keep this one out of sight.
  if (!max.empty() && max != id) Tree->Restore();
  if (!Tree->Has(id)) {
    const std::string a = anchor(it->second);
    if (!a.empty()) {
      const dock::NodeID n = Tree->FindPanel(a);
      // Node 0 means the anchor is not docked, which can happen with Near; EnsurePanel below then
      // has to find the place.
      if (n != 0) Tree->DockPanel(id, n, dock::SideCenter);
    }
  }
  Tree->EnsurePanel(id);
  Tree->Activate(id);
}

void Workspace::Focus(std::string_view id) {
  if (!descs.contains(id)) return;
  Show(id);
  focused = std::string(id);
  // Tells a Draw in progress that the focus was set on purpose, so the click that caused it does
  // not move it back.
  focusRequested = true;
}

bool Workspace::FocusedTakesKeys(const platform::input::State* in) const {
  // No focused panel or no input both lead to the "not found" result and answer false.
  auto it = focused.empty() || in == nullptr ? descs.end() : descs.find(focused);
  if (it == descs.end() || !it->second.Panel) return false;
  bool taken = false;
  in->EachPressed([&](platform::input::Scancode sc) {
    // The modifier keys themselves (224 to 231) are nobody's chord.
    if (!taken && (sc.Code < 224 || sc.Code > 231)) taken = it->second.Panel->TakesKey(sc, in->PressMods(sc));
  });
  return taken;
}

// Being in the tree is what counts: a panel behind another tab is removed, not brought forward.
void Workspace::Toggle(std::string_view id) {
  if (Tree->Has(id)) {
    Tree->Undock(id);
    return;
  }
  Show(id);
}

void Workspace::Draw(ui::core::Context& c, ui::dnd::State* dnd, bool isFocused, double now, float x, float y, float w,
                     float h) {
  frame.UI = &c;
  frame.DnD = dnd;
  frame.Now = now;
  frame.Focused = isFocused;
  // Cleared before the tree draws, so only a Focus call made during this draw holds off the click
  // rule below.
  focusRequested = false;
  Tree->Draw(c, {x, y, w, h}, [&](std::string_view id, Rect r) { drawPanel(c, id, r); });
  auto [at, ok] = Tree->PanelAt(c.Mouse());
  hovered = ok ? at : std::string();
  if (!focusRequested) {
    const auto* in = c.Input();
    using vorn::platform::input::Button;
    // A press outside the panels finds hovered empty and so clears the focus.
    if (in && (in->ButtonPressed(Button{0}) || in->ButtonPressed(Button{1}))) focused = hovered;
  }
}

namespace {
std::string wsTr(std::string_view key, std::string_view en) { return std::string(i18n::Lookup(key, en)); }
}  // namespace

void Workspace::drawPanel(ui::core::Context& c, std::string_view id, Rect r) {
  auto it = descs.find(id);
  // The dock can still name a panel that is not registered; its area shows the id.
  if (it == descs.end()) {
    const i18n::Arg args[] = {{"id", i18n::Arg::text, std::string(id)}};
    c.TextIn(i18n::Tr("editor.workspace.unknown_panel_id", "unknown panel {id}", args), ui::core::AlignCenter, r,
             c.Theme.TextDim);
    return;
  }
  // A panel's draw may replace the registration (and so its descriptor): keep it alive.
  const std::shared_ptr<workspace::Panel> panel = it->second.Panel;
  // Taken before the clip is pushed, so restoring it after a crash drops that clip as well.
  const ui::core::Mark mark = c.Mark();
  c.PushClip(r);
  const float pad = c.Theme.Padding;
  // The clamp keeps a narrow panel from a negative width: 10 wide with a padding of 8 gives -6,
  // used as 0.
  const ui::core::Cursor inset{r.X + pad, r.Y + pad, std::max(r.W - 2 * pad, 0.0f), c.Theme.RowHeight, pad,
                               c.Theme.Spacing};
  if (auto f = failed.find(id); f != failed.end()) {
    c.PushCursor(inset);
    ui::widgets::Label(c, wsTr("editor.workspace.this_panel_crashed_and_was", "This panel crashed and was disabled."));
    ui::widgets::LabelWrapped(c, f->second, true);
    // The panel id keeps the Retry buttons of two crashed panels apart.
    c.PushID(id);
    const bool retry = ui::widgets::Button(c, wsTr("editor.workspace.retry", "Retry"));
    c.PopID();
    // Erasing the entry is the whole retry: the next frame finds no failure and calls the panel's
    // Draw again.
    if (retry) failed.erase(f);
    c.PopCursor();
    c.PopClip();
    return;
  }
  uint16_t zone = 0;
  if (auto z = zones.find(id); z != zones.end()) {
    zone = z->second;
  } else {
    // Cached by panel id, so the zone's name is built once and not per frame.
    zone = Tracer ? Tracer->Zone("panel." + std::string(id)) : 0;
    zones.emplace(std::string(id), zone);
  }
  vorn::core::trace::Scope scope = Tracer ? Tracer->Begin(zone) : vorn::core::trace::Scope{};
  try {
    c.PushCursor(inset);
    // The frame is shared by the panels, so the flag Draw set for the whole workspace is replaced
    // for each one.
    frame.Focused = (id == focused);
    // A second mark, inside the cursor push, so that balancing leaves that cursor for the
    // PopCursor below.
    const ui::core::Mark drawn = c.Mark();
    panel->Draw(frame, r);
    // What the panel left pushed (or popped past what it pushed) is reported and put back,
    // so the next panel draws under the same ids and clips.
    c.Balance(drawn, id);
    c.PopCursor();
  } catch (...) {
    const std::string msg = errs::DescribeCurrentException();
    std::string stack;
    try {
      // Rethrown only to learn its type: a Panic brings the stack of its origin, while for others
      // the stack at this point is all there is.
      throw;
    } catch (const errs::Panic& p) {
      stack = p.Stack();
    } catch (...) {
      stack = errs::CurrentStack();
    }
    const std::string pid(id);
    if (OnCrash) OnCrash(pid, msg, stack);
    c.Restore(mark);
    // The restore removed the clip, and the PopClip at the end expects one.
    c.PushClip(r);
    failed[pid] = msg;
    if (Notices) {
      const i18n::Arg args[] = {{"id", i18n::Arg::text, pid}, {"msg", i18n::Arg::text, msg}};
      Notices->Notify(context::LevelError, i18n::Note("editor.workspace.panel_id_crashed_msg", "panel {id} crashed: {msg}", args));
    }
  }
  scope.End();
  c.PopClip();
}

// Both callbacks hold the context by reference and read it when called, so the rows reflect its
// state at that moment.
engine::problems::Source StackProblems(const ui::core::Context& c) {
  engine::problems::Source src;
  src.Revision = [&c] { return c.ImbalanceRevision(); };
  src.Append = [&c](std::vector<engine::problems::Diagnostic> out) {
    for (const ui::core::Imbalance& b : c.Imbalances()) {
      engine::problems::Diagnostic d;
      d.Owner = "editor";
      d.Code = "UI001";
      d.Severity = engine::problems::Warning;
      const std::string pair(ui::core::StackName(b.Stack));
      // to_string writes only the minus sign, so 2 becomes "+2" and -1 stays "-1".
      const std::string off = (b.Off > 0 ? "+" : "") + std::to_string(b.Off);
      const i18n::Arg args[] = {
          {"where", i18n::Arg::text, b.Where}, {"pair", i18n::Arg::text, pair}, {"off", i18n::Arg::text, off}};
      d.Message = i18n::Tr("editor.workspace.stack_imbalance", "{where} left {pair} unbalanced ({off})", args);
      d.Help = i18n::Tr("editor.workspace.stack_imbalance_help",
                        "Every push needs its pop in the same draw; the stacks were put back for what follows.");
      // One row per place and stack.
      d.Subject.Field = b.Where + " " + pair;
      out.push_back(std::move(d));
    }
    return out;
  };
  return src;
}

// Each change restarts the wait: with changes seen at 10.0 and 10.6, the save comes on the first
// tick after 11.6. A changedAt of 0 means nothing is waiting.
void Workspace::Tick(double now) {
  if (Tree->Changed() || pending) {
    changedAt = now;
    pending = false;
  }
  if (changedAt > 0 && now - changedAt > 1) {
    if (auto st = SaveLayout(); !st) warn("cannot save the layout", st.error());
    // Reset after a failed save too, so the next attempt waits for another change and a warning is
    // not logged every frame.
    changedAt = 0;
  }
}

// Without a logger the warning is dropped; New may be given a null one.
void Workspace::warn(std::string_view msg, const errs::Error& err) const {
  if (log) log->Warn(msg, log::F("err", err.Text()));
}

}  // namespace vorn::editor::core::workspace
