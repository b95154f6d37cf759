// The input section's settings page: the general fields, the action list with its detail
// card, and the context cards. It edits the draft it is handed in place and reports
// whether it changed anything; the Project Settings panel turns that into undo steps.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::input::editor {

namespace wd = vorn::ui::widgets;

namespace {


// Uses the cursor's row height when the theme sets none.
float inputRowH(UICtx& c) { return c.Theme.RowHeight > 0 ? c.Theme.RowHeight + 4 : c.Cursor().RowH; }

uint64_t inputIdN(uint64_t id, int64_t n) {
  // Only the low 32 bits of n enter the hash, so numbers that differ above them would give the
  // same id.
  const uint32_t v = uint32_t(n);
  return ui::core::HashBytes(id, std::string_view(reinterpret_cast<const char*>(&v), 4));
}

// Returns a view into the caller's text, which must outlive it. The casts matter because isspace
// is undefined for negative char values.
std::string_view inputTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Removes the first occurrence of name, or appends it when absent.
void inputToggleName(std::vector<std::string>& list, const std::string& name) {
  // A name switched off and on again moves to the end, so the list keeps the order of switching
  // on.
  if (auto it = std::find(list.begin(), list.end(), name); it != list.end())
    list.erase(it);
  else
    list.push_back(name);
}

// A combo over translated labels bound to an 8-bit value; true on a change.
bool inputCombo(UICtx& c, std::string_view idText, std::string_view label, const std::vector<std::string>& labels,
                int& value) {
  auto [lr, vr] = wd::FieldRects(c, label);
  (void)lr;
  // The views point into labels, which therefore has to live until the combo has been drawn.
  std::vector<std::string_view> views(labels.begin(), labels.end());
  return wd::Combo(c, c.ID(idText), &value, views, false, vr);
}

}  // namespace

// The action badge and the type combo index this list by the numeric value of Kind, so the order
// here must match that enum.
std::vector<std::string> kindLabels() {
  return {i18n::Tr("i18n.input.kind.button", "Button"), i18n::Tr("i18n.input.kind.axis1d", "Axis 1D"),
          i18n::Tr("i18n.input.kind.axis2d", "Axis 2D"), i18n::Tr("i18n.input.kind.pointer", "Pointer"),
          i18n::Tr("i18n.input.kind.pointer_delta", "Pointer Delta")};
}

// The interaction combo converts its index straight to a Trigger, so the order here must match
// that enum.
std::vector<std::string> triggerLabels() {
  return {i18n::Tr("i18n.input.trigger.press", "Press"),   i18n::Tr("i18n.input.trigger.release", "Release"),
          i18n::Tr("i18n.input.trigger.hold", "Hold"),     i18n::Tr("i18n.input.trigger.tap", "Tap"),
          i18n::Tr("i18n.input.trigger.double_tap", "Double Tap"), i18n::Tr("i18n.input.trigger.toggle", "Toggle")};
}

// Counts up from 1 until a name is free: with "Action1" and "Action3" taken, base "Action" gives
// "Action2". It ends because the list of names is finite.
std::string unique(std::string_view base, std::span<const std::string> names) {
  for (int n = 1;; ++n) {
    std::string name = std::string(base) + std::to_string(n);
    if (std::find(names.begin(), names.end(), name) == names.end()) return name;
  }
}

void removeAction(Config& cfg, size_t index) {
  if (index >= cfg.Actions.size()) return;
  // Copied before the erase, since the name is still needed to clear the contexts, which refer to
  // actions by name.
  const std::string name = cfg.Actions[index].Name;
  cfg.Actions.erase(cfg.Actions.begin() + ptrdiff_t(index));
  for (Context& x : cfg.Contexts) std::erase(x.Actions, name);
}

void removeContext(Config& cfg, size_t index) {
  if (index >= cfg.Contexts.size()) return;
  // Copied before the erase for the start stack, which holds context names rather than indices.
  const std::string name = cfg.Contexts[index].Name;
  cfg.Contexts.erase(cfg.Contexts.begin() + ptrdiff_t(index));
  std::erase(cfg.Stack, name);
}

void setKind(Action& a, Kind k) {
  a.Kind = k;
  // Bindings that don't fit the new kind are deleted, not hidden, so switching back doesn't
  // restore them.
  std::erase_if(a.Bindings, [k](const Binding& b) { return !b.Fits(k); });
}

bool Page::Draw(EditorCtx& e, engine::module::SectionValue& v) {
  auto cfg = engine::module::SectionAs<Config>(v);
  // A section value that doesn't hold this module's Config draws nothing and reports no change.
  if (!cfg) return false;
  ed = &e;
  if (e.UI == nullptr) return false;
  return DrawConfig(*e.UI, *cfg);
}

bool Page::DrawConfig(UICtx& c, Config& cfg) {
  // Polling comes first, so a control captured this frame is already in the config when the
  // conflicts are computed and the rows are drawn.
  bool changed = poll(cfg);
  // The call stands left of the ||. The other way round, an earlier change would short-circuit it
  // and the part wouldn't be drawn that frame. The same order is kept throughout the page.
  changed = general(c, cfg) || changed;
  wd::Separator(c);
  // Keyed by action and binding index, so it is built right before the action list that reads it.
  // Edits made while that list is drawn reach the map in the next frame.
  const ConflictMap m = conflicts(cfg);
  changed = actions(c, cfg, m) || changed;
  wd::Separator(c);
  changed = contexts(c, cfg) || changed;
  // Validated after all parts have run, so the message covers this frame's edits. It is only
  // shown: an invalid draft is neither reverted nor kept from being reported as changed.
  if (auto st = cfg.Validate(); !st) {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    c.PushClip(r);
    c.Text(st.error().Text(), r.X, c.TextY(r), c.Theme.Error);
    c.PopClip();
  }
  return changed;
}

namespace {
bool inputNum(UICtx& c, std::string_view label, float* v, std::string_view unit, float lo, float hi) {
  const std::string text(label);
  auto [lr, vr] = wd::FieldRects(c, text);
  (void)lr;
  wd::NumberOpts o;
  o.Speed = 0.01;
  o.Decimals = 3;
  o.Min = lo;
  o.Max = hi;
  o.HasMin = o.HasMax = true;
  o.Unit = unit;
  // The widget edits a copy, and v is written only on a reported change, so merely drawing the
  // field doesn't round or clamp a stored value.
  double d = *v;
  // The label is part of the id, so two fields with the same label need different id scopes. "Dead
  // Zone" occurs both in the general part and in detail, which pushes the action's index for this.
  if (!wd::DragNumber(c, ui::core::HashBytes(c.ID(""), text), d, vr.X, vr.Y, vr.W, vr.H, o).Changed) return false;
  *v = float(std::clamp(d, double(lo), double(hi)));
  return true;
}
}  // namespace

bool Page::general(UICtx& c, Config& cfg) {
  wd::Label(c, i18n::Tr("i18n.input.general", "General"));
  bool changed = false;
  {
    auto [lr, vr] = wd::FieldRects(c, i18n::Tr("i18n.input.players", "Players"));
    (void)lr;
    wd::NumberOpts o;
    o.Speed = 0.05;
    o.Integer = true;
    o.Min = 1;
    o.Max = 4;
    o.HasMin = o.HasMax = true;
    double d = double(cfg.Players);
    if (wd::DragNumber(c, c.ID("players"), d, vr.X, vr.Y, vr.W, vr.H, o).Changed) {
      // Rounds before clamping, so 2.6 becomes 3, and the stored count stays within 1 to 4
      // whatever the widget hands back.
      cfg.Players = std::clamp<int64_t>(int64_t(std::llround(d)), 1, 4);
      changed = true;
    }
  }
  changed = inputNum(c, i18n::Tr("i18n.input.dead_zone", "Dead Zone"), &cfg.Deadzone, "", 0, 0.95f) || changed;
  if (!cfg.Contexts.empty()) {
    wd::LabelDim(c, i18n::Tr("i18n.input.start_stack_contexts_active_when",
                             "Start stack: contexts active when the game starts"));
    std::vector<std::string> names;
    for (const Context& x : cfg.Contexts) names.push_back(x.Name);
    // The state is looked up in cfg.Stack itself, and a toggle appends there, so the stack keeps
    // the order in which contexts were switched on, not the order of the chips.
    changed = chips(
                  c, c.ID("stack"), names,
                  [&](size_t i) { return std::find(cfg.Stack.begin(), cfg.Stack.end(), names[i]) != cfg.Stack.end(); },
                  [&](size_t i) { inputToggleName(cfg.Stack, names[i]); }) ||
              changed;
  }
  return changed;
}

bool Page::actions(UICtx& c, Config& cfg, const ConflictMap& m) {
  wd::Label(c, i18n::Tr("i18n.input.actions", "Actions"));
  bool changed = false;
  {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    // The 104 is the 100 of the button plus a gap of 4; the max keeps a narrow panel from giving a
    // negative width.
    wd::SearchField(c, c.ID("search"), &query, {r.X, r.Y, std::max(r.W - 104, 0.0f), r.H});
    if (wd::ButtonRect(c, c.ID("add"), i18n::Tr("i18n.input.add_action", "Add Action"), {r.X + r.W - 100, r.Y, 100, r.H})) {
      std::vector<std::string> names;
      for (const Action& a : cfg.Actions) names.push_back(a.Name);
      Action a;
      a.Name = unique("Action", names);
      cfg.Actions.push_back(std::move(a));
      // Selecting the new action opens its detail card in this same frame, as the loop below
      // reaches it, unless the search text filters it out.
      sel = int(cfg.Actions.size()) - 1;
      changed = true;
    }
  }
  // The query and the names are both lowered as ASCII, so case is ignored for those letters only.
  // A match may lie anywhere in the name.
  const std::string filter = vorn::core::strs::LowerASCII(inputTrim(query));
  const auto& t = c.Theme;
  const auto kinds = kindLabels();  // once a frame, not once a row
  std::string lowered;              // every row's name lowered into one buffer
  for (size_t i = 0; i < cfg.Actions.size(); ++i) {
    const Action& a = cfg.Actions[i];
    if (!filter.empty()) {
      lowered.clear();
      vorn::core::strs::AppendLowerASCII(lowered, a.Name);
      // A filtered row is skipped with its detail card, but sel is kept, so the card returns when
      // the filter is cleared.
      if (lowered.find(filter) == std::string::npos) continue;
    }
    const float h = inputRowH(c);
    const auto row = c.Cursor().Next(h);
    const uint64_t id = inputIdN(c.ID("row"), int64_t(i));
    // Clicking the open row closes it; -1 means that no action is selected.
    if (c.Clicked(id, row)) sel = sel == int(i) ? -1 : int(i);
    const bool selected = sel == int(i);
    if (selected) {
      c.RoundRect(row, t.Radius.Menu, t.SelectionDim);
      c.Rect({row.X, row.Y + 4, 2, h - 8}, t.Accent);
    } else if (c.Hot() == id) {
      c.RoundRect(row, t.Radius.Menu, t.WidgetHot);
    }
    c.PushClip(row);
    wd::Chevron(c, selected, {row.X + 4, row.Y, 12, h}, t.TextDim);
    bool conflict = false;
    // One conflicting binding is enough to colour the whole action's name.
    for (size_t j = 0; j < a.Bindings.size(); ++j) conflict = conflict || m.contains({int(i), int(j)});
    c.Text(a.Name, row.X + 20, c.TextY(row), conflict ? t.Error : t.Text);
    // The badge sits at 28% of the row, or further right for a long name. In a row of 500 that is
    // 140, but a name 150 wide moves it to 180, which leaves 10 units after the text that starts
    // at 20.
    const float bx = row.X + std::max(0.28f * row.W, textWidth(c, a.Name) + 30);
    // The bounds test keeps a kind without a label from reading past the list; such an action gets
    // an empty badge.
    float x = bx + badge(c, size_t(a.Kind) < kinds.size() ? kinds[a.Kind] : std::string(), bx, row.Y, h) + 8;
    for (size_t j = 0; j < a.Bindings.size(); ++j) {
      // Square brackets at either end are dropped because the keycap already frames the text:
      // "[W]" is drawn as "W".
      std::string_view g = a.Bindings[j].Glyph();
      while (!g.empty() && (g.front() == '[' || g.front() == ']')) g.remove_prefix(1);
      while (!g.empty() && (g.back() == '[' || g.back() == ']')) g.remove_suffix(1);
      const float w = std::max(textWidth(c, g) + 16, 28.0f);
      // The first keycap that doesn't fit is replaced by an ellipsis and ends the row, even if a
      // later one would be narrow enough.
      if (x + w > row.X + row.W - 4) {
        c.Text("…", x, c.TextY(row), t.TextDim);
        break;
      }
      // The click result is dropped: here the keycaps only show the bindings, which are edited in
      // the detail card.
      keycap(c, inputIdN(id, int64_t(j) + 100), g, false, x, row.Y + 3, w, h - 6);
      x += w + 4;
    }
    c.PopClip();
    // Must stay the last step of the row: detail may erase this action from cfg.Actions, after
    // which the reference a is no longer valid for it.
    if (selected) changed = detail(c, cfg, int(i), m) || changed;
  }
  return changed;
}

bool Page::detail(UICtx& c, Config& cfg, int i, const ConflictMap& m) {
  // Scopes the field ids to this action, so the fixed names below don't collide with those of
  // other parts of the page.
  c.PushIDInt(i);
  const card k = beginCard(c);
  bool changed = false;
  bool removed = false;
  {
    Action& a = cfg.Actions[size_t(i)];
    auto [lr, vr] = wd::FieldRects(c, i18n::Tr("i18n.input.name", "Name"));
    (void)lr;
    // Typing goes into a copy, and the action is renamed only on a commit with a non-empty,
    // different name.
    std::string name = a.Name;
    if (wd::TextFieldRect(c, c.ID("name"), name, false, vr.X, vr.Y, vr.W, vr.H).Committed && !name.empty() &&
        name != a.Name) {
      // A copy is needed because a is itself one of the actions renamed below; comparing with
      // a.Name would go wrong once it had been overwritten.
      const std::string old = a.Name;
      for (Action& x : cfg.Actions)
        if (x.Name == old) x.Name = name;
      // Contexts refer to actions by name, so without this a rename would drop the action from
      // them.
      for (Context& x : cfg.Contexts) std::replace(x.Actions.begin(), x.Actions.end(), old, name);
      changed = true;
    }
  }
  Action& a = cfg.Actions[size_t(i)];
  {
    int kind = int(a.Kind);
    // setKind can delete bindings, so it runs only when the picked kind really differs.
    if (inputCombo(c, "kind", i18n::Tr("i18n.input.type", "Type"), kindLabels(), kind) && kind != int(a.Kind)) {
      setKind(a, Kind(std::clamp(kind, 0, 4)));
      changed = true;
    }
  }
  // Reads the kind after the combo, so the fields shown already suit a kind picked in this frame.
  switch (a.Kind) {
    case KindButton: {
      int trig = int(a.Interaction.Trigger);
      if (inputCombo(c, "trigger", i18n::Tr("i18n.input.interaction", "Interaction"), triggerLabels(), trig)) {
        a.Interaction.Trigger = Trigger(std::clamp(trig, 0, 5));
        changed = true;
      }
      // The time field is shown for hold, tap and double tap only; under the other triggers the
      // stored value is left as it is.
      const Trigger tr = a.Interaction.Trigger;
      if (tr == TriggerHold || tr == TriggerTap || tr == TriggerDoubleTap)
        changed = inputNum(c, i18n::Tr("i18n.input.time", "Time"), &a.Interaction.Time, "s", 0, 5) || changed;
      changed = inputNum(c, i18n::Tr("i18n.input.buffer", "Buffer"), &a.Buffer, "s", 0, 2) || changed;
      break;
    }
    case KindAxis1:
    case KindAxis2:
      changed = inputNum(c, i18n::Tr("i18n.input.dead_zone", "Dead Zone"), &a.Deadzone, "", 0, 0.95f) || changed;
      changed = inputNum(c, i18n::Tr("i18n.input.smoothing", "Smoothing"), &a.Smoothing, "s", 0, 2) || changed;
      break;
    case KindPointerDelta:
      changed = inputNum(c, i18n::Tr("i18n.input.sensitivity", "Sensitivity"), &a.Sensitivity, "", 0, 20) || changed;
      break;
    default: break;
  }
  // The two pointer kinds get neither binding rows nor add buttons.
  if (a.Kind != KindPointer && a.Kind != KindPointerDelta) {
    wd::Label(c, i18n::Tr("i18n.input.bindings", "Bindings"));
    if (a.Bindings.empty())
      wd::LabelDim(c, i18n::Tr("i18n.input.no_bindings_yet_the_action", "No bindings yet: the action never fires"));
    for (size_t j = 0; j < a.Bindings.size(); ++j) {
      auto [ch, rm] = bindingRow(c, cfg, i, int(j), m);
      changed = changed || ch;
      if (rm) {
        // The erase shifts the later bindings, so their indices no longer match the conflict map
        // or a running capture, which stores a binding index. Hence the capture ends and the
        // remaining rows wait for the next frame.
        a.Bindings.erase(a.Bindings.begin() + ptrdiff_t(j));
        endCapture(&c);
        changed = true;
        break;
      }
    }
    changed = addButtons(c, a, i) || changed;
  }
  {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    if (wd::ButtonRect(c, c.ID("rmact"), i18n::Tr("i18n.input.remove_action", "Remove Action"),
                       {r.X + r.W - 130, r.Y, 130, r.H}))
      removed = true;
  }
  endCard(c, k);
  c.PopID();
  // Removal waits until the card is closed and the id popped: a refers into cfg.Actions, and both
  // pairs must stay balanced. The selection is cleared because its index would now mean the
  // following action.
  if (removed) {
    removeAction(cfg, size_t(i));
    sel = -1;
    changed = true;
  }
  return changed;
}

bool Page::contexts(UICtx& c, Config& cfg) {
  wd::Label(c, i18n::Tr("i18n.input.contexts", "Contexts"));
  wd::LabelWrapped(c,
                   i18n::Tr("i18n.input.the_stack_reads_higher_priority",
                            "The stack reads higher priority first; a consuming context hides its controls from the "
                            "ones below."),
                   true);
  // Every card shows every action's chip: the names are measured and indexed once a frame.
  std::vector<std::string> names;
  std::vector<float> widths;
  // The keys are views into names, so names must not be changed or grown once this is filled.
  std::unordered_map<std::string_view, size_t> nameAt;
  names.reserve(cfg.Actions.size());
  widths.reserve(cfg.Actions.size());
  for (const Action& a : cfg.Actions) {
    names.push_back(a.Name);
    widths.push_back(textWidth(c, a.Name));
  }
  nameAt.reserve(names.size());
  // Walking backwards lets the lowest index win: for "Jump", "Fire", "Jump" the entry for "Jump"
  // is first 2 and ends as 0.
  for (size_t j = names.size(); j-- > 0;) nameAt[names[j]] = j;  // the first action of a name
  std::vector<bool> member;
  bool changed = false;
  // Remembers the clicked card, since erasing inside the loop would invalidate x and shift the
  // cards still to be drawn.
  int remove = -1;
  for (size_t i = 0; i < cfg.Contexts.size(); ++i) {
    // The offset keeps these scopes apart from those detail pushes, which are plain action
    // indices, as long as there are fewer than 1000 actions.
    c.PushIDInt(int64_t(i) + 1000);
    const card k = beginCard(c);
    Context& x = cfg.Contexts[i];
    {
      const auto r = c.Cursor().Next(c.Cursor().RowH);
      // What remains after the 110 wide priority field, the square remove button and two gaps of
      // 6. For a row of 400 by 24 the name gets 254, the priority runs from 260 to 370 and the
      // button starts at 376.
      const float nw = std::max(r.W - 110 - r.H - 12, 0.0f);
      std::string name = x.Name;
      if (wd::TextFieldRect(c, c.ID("name"), name, false, r.X, r.Y, nw, r.H).Committed && !name.empty() &&
          name != x.Name) {
        // Copied because x is among the contexts renamed below. The start stack holds names too
        // and has to follow.
        const std::string old = x.Name;
        for (Context& y : cfg.Contexts)
          if (y.Name == old) y.Name = name;
        std::replace(cfg.Stack.begin(), cfg.Stack.end(), old, name);
        changed = true;
      }
      wd::NumberOpts o;
      o.Speed = 0.1;
      o.Integer = true;
      o.Suffix = " priority";
      double d = double(x.Priority);
      if (wd::DragNumber(c, c.ID("prio"), d, r.X + nw + 6, r.Y, 110, r.H, o).Changed) {
        // Rounded to a whole number but not limited, so negative priorities are possible.
        x.Priority = int64_t(std::llround(d));
        changed = true;
      }
      if (wd::IconButton(c, c.ID("remove"), "ui.close", i18n::Tr("i18n.input.remove_context", "Remove context"),
                         {r.X + r.W - r.H, r.Y, r.H, r.H}))
        remove = int(i);
    }
    {
      const auto r = c.Cursor().Next(c.Cursor().RowH);
      const float hw = r.W / 2;
      changed = wd::Switch(c, c.ID("consume"), &x.Consume, i18n::Tr("i18n.input.consume_controls", "Consume controls"),
                           {r.X, r.Y, hw, r.H}) ||
                changed;
      changed = wd::Switch(c, c.ID("release"), &x.Release, i18n::Tr("i18n.input.release_on_leave", "Release on leave"),
                           {r.X + hw, r.Y, hw, r.H}) ||
                changed;
    }
    if (!names.empty()) {
      // Rebuilt for each context in one reused buffer. Names in x.Actions that match no action set
      // nothing and so have no chip.
      member.assign(names.size(), false);
      for (const std::string& a : x.Actions)
        if (auto f = nameAt.find(a); f != nameAt.end()) member[f->second] = true;
      // A chip is on when its name is in the list (a repeated name shares its first chip's state).
      auto on = [&](size_t j) { return member[nameAt.find(names[j])->second]; };
      // The chips read the member snapshot while a toggle edits x.Actions, so a click shows in the
      // next frame. Passing widths spares measuring every name again for every card.
      changed = chips(c, c.ID("acts"), names, on, [&](size_t j) { inputToggleName(x.Actions, names[j]); }, widths) ||
                changed;
    }
    if (x.Actions.empty())
      wd::LabelDim(c, i18n::Tr("i18n.input.no_actions_this_context_reads", "No actions: this context reads nothing"));
    endCard(c, k);
    c.PopID();
  }
  // Runs after the loop, when no reference into cfg.Contexts is in use any more.
  if (remove >= 0) {
    removeContext(cfg, size_t(remove));
    changed = true;
  }
  const auto r = c.Cursor().Next(c.Cursor().RowH);
  if (wd::ButtonRect(c, c.ID("addctx"), i18n::Tr("i18n.input.add_context", "Add Context"), r)) {
    std::vector<std::string> cn;
    for (const Context& x : cfg.Contexts) cn.push_back(x.Name);
    Context x;
    x.Name = unique("Context", cn);
    cfg.Contexts.push_back(std::move(x));
    changed = true;
  }
  return changed;
}

// Registers the settings page, then the devices panel, then the focus panel. The first failure is
// returned at once, and what was registered before it isn't undone here.
core::errs::Status RunHook(vorn::editor::ext::Registry& r) {
  // The settings callback shares ownership of the page, so its selection, search text and capture
  // last from frame to frame.
  auto page = std::make_shared<Page>();
  page->ed = r.Editor();
  std::vector<i18n::Text> words{{"i18n.input.players", "Players"},     {"i18n.input.dead_zone", "Dead Zone"},
                                {"i18n.input.start_stack", "Start Stack"}, {"i18n.input.actions", "Actions"},
                                {"i18n.input.bindings", "Bindings"},     {"i18n.input.contexts", "Contexts"}};
  if (auto st = r.SettingsPage(
          "input", [page](EditorCtx& e, engine::module::SectionValue& v) { return page->Draw(e, v); }, std::move(words));
      !st)
    return st;
  EditorCtx* ed = r.Editor();
  // Looks up the play world at each call, so the panels follow Play as it starts and stops. The
  // lambda holds the bare editor pointer, so the editor must outlive both panels.
  auto world = [ed]() -> engine::World* {
    return ed != nullptr && ed->Play ? static_cast<engine::World*>(ed->Play->World()) : nullptr;
  };
  auto dev = std::make_shared<Devices>();
  dev->world = world;
  dev->input = [ed]() -> platform::input::State* { return ed != nullptr && ed->Engine != nullptr ? ed->Engine->Input() : nullptr; };
  dev->injector = [ed]() -> platform::Injector* {
    // The cast gives null when the platform is not an Injector, and the devices panel then has no
    // queue for its virtual pad's events.
    return ed != nullptr && ed->Engine != nullptr ? dynamic_cast<platform::Injector*>(ed->Engine->Platform()) : nullptr;
  };
  vorn::editor::core::workspace::Desc devices;
  devices.Panel = NewDevices(dev);
  devices.Near = "console";
  devices.Icon = "panel.input_devices";
  if (auto st = r.Panel(std::move(devices)); !st) return st;
  vorn::editor::core::workspace::Desc focus;
  focus.Panel = NewFocus(world);
  focus.Near = "console";
  focus.Icon = "panel.input_focus";
  return r.Panel(std::move(focus));
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return vorn::editor::ext::MakeHook(RunHook); }

}  // namespace vorn::modules::input::editor
