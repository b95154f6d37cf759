// The binding rows of the input page: keycaps per control, the capture of a control from a
// real device, the modifier and invert options, the add menu, and the conflict map.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::input::editor {

namespace wd = vorn::ui::widgets;

namespace {


// One entry of the add menu. key and en give the translated label, text is parsed into the new
// binding, and capture says whether the page then waits for a press to replace the control in
// text.
struct inputForm {
  const char* key;
  const char* en;
  const char* text;
  bool capture;
};
// The action's Kind is the row index, so the rows must stay in the order button, axis1, axis2.
// Each form with capture on holds a single control, which is why addButtons arms part 0.
constexpr inputForm kInputForms[3][3] = {
    {{"i18n.input.form.key", "Key", "Key.Space", true},
     {"i18n.input.form.mouse_button", "Mouse Button", "Mouse.Right", true},
     {"i18n.input.form.pad_button", "Pad Button", "Pad.A", true}},
    {{"i18n.input.form.two_keys", "Two Keys (- / +)", "Key.A/Key.D", false},
     {"i18n.input.form.pad_axis", "Pad Axis", "Pad.LeftX", true},
     {"i18n.input.form.pad_trigger", "Pad Trigger", "Pad.RT", true}},
    {{"i18n.input.form.four_keys", "Four Keys (WASD)", "Key.W/Key.S/Key.A/Key.D", false},
     {"i18n.input.form.arrow_keys", "Arrow Keys", "Key.Up/Key.Down/Key.Left/Key.Right", false},
     {"i18n.input.form.stick", "Stick", "Pad.LeftStick", false}},
};

// The user noted for a control: a is the index in cfg.Actions, b the index in that action's
// Bindings.
struct inputUse {
  int a = 0;
  int b = 0;
};

}  // namespace

// The order must match the parts of a four-way binding, up, down, left, right, as in
// Key.W/Key.S/Key.A/Key.D, since bindingRow indexes this list by part.
std::vector<std::string> directionLabels() {
  return {i18n::Tr("i18n.input.dir.up", "Up"), i18n::Tr("i18n.input.dir.down", "Down"),
          i18n::Tr("i18n.input.dir.left", "Left"), i18n::Tr("i18n.input.dir.right", "Right")};
}

// Finds controls used by two different actions of one context and marks both bindings. If Jump and
// Fire share a control in Play, Jump's row names Fire and Fire's row names Jump. The key is an
// action index and a binding index, so the map fits only the Config it was built from.
ConflictMap conflicts(const Config& cfg) {
  ConflictMap out;
  if (cfg.Contexts.empty()) return out;
  // Drawn every frame: the names are looked up by view, the last action of a name wins.
  std::unordered_map<std::string_view, int> index;
  index.reserve(cfg.Actions.size());
  for (size_t i = 0; i < cfg.Actions.size(); ++i) index[cfg.Actions[i].Name] = int(i);
  for (const Context& x : cfg.Contexts) {
    // Starts afresh for each context, so the same control in two contexts is no conflict.
    std::map<std::pair<int, uint16_t>, inputUse> users;
    for (const std::string& name : x.Actions) {
      auto it = index.find(name);
      if (it == index.end()) continue;
      const int ai = it->second;
      const Action& a = cfg.Actions[size_t(ai)];
      for (size_t j = 0; j < a.Bindings.size(); ++j) {
        const Binding& b = a.Bindings[j];
        for (int p = 0; p < b.count(); ++p) {
          const Control& ctl = b.Parts[size_t(p)];
          // The device is part of the key because codes of different devices can be equal. Only
          // the parts are compared, not the modifier.
          const std::pair<int, uint16_t> key{int(ctl.Device), ctl.Code};
          auto u = users.find(key);
          // The first action stays the noted user, and each binding keeps only its latest message:
          // when A, B and C share a control, B and C name A, and A ends up naming C. A repeat
          // within one action is no conflict and just moves the entry to the later binding.
          if (u != users.end() && u->second.a != ai) {
            const std::string head = ctl.Label() + " is also bound to ";
            const std::string tail = " in " + x.Name;
            out[{ai, int(j)}] = head + cfg.Actions[size_t(u->second.a)].Name + tail;
            out[{u->second.a, u->second.b}] = head + a.Name + tail;
          } else {
            users[key] = {ai, int(j)};
          }
        }
      }
    }
  }
  return out;
}

// Draws one binding and returns {changed, remove}. The binding is not erased here, so the
// references a and b stay good to the end of the row and the removal is left to the caller.
std::pair<bool, bool> Page::bindingRow(UICtx& c, Config& cfg, int ai, int bi, const ConflictMap& m) {
  c.PushIDInt(bi + 100);
  Action& a = cfg.Actions[size_t(ai)];
  Binding& b = a.Bindings[size_t(bi)];
  const auto& t = c.Theme;
  const float h = c.Theme.RowHeight > 0 ? c.Theme.RowHeight + 4 : c.Cursor().RowH;
  const auto row = c.Cursor().Next(h);
  const float v = h - 4;
  bool changed = false, remove = false;
  c.RoundRect(row, t.Radius.Field, t.PanelAlt);
  if (auto it = m.find({ai, bi}); it != m.end()) {
    auto tint = t.Error;
    tint.A = 0.18f;
    c.RoundRect(row, t.Radius.Field, tint);
    const uint64_t zone = c.ID("conflict");
    c.MouseOver(zone, row);
    wd::TooltipAfter(c, zone, it->second, 0.5);
  }
  c.Text(deviceOf(b), row.X + 8, c.TextY(row), t.TextDim);
  float x = row.X + 84;
  const auto dirs = directionLabels();
  const std::string_view signs[2] = {"\u2212", "+"};
  const std::string press = i18n::Tr("i18n.input.press", "Press…");
  // The capture is matched by position, action and binding index, so at most one keycap shows the
  // press prompt.
  const bool capHere = cap.on && cap.action == ai && cap.binding == bi;
  for (int p = 0; p < b.count(); ++p) {
    std::string_view label;
    if (b.Shape == ShapeTwo) label = signs[p];
    if (b.Shape == ShapeFour) label = dirs[size_t(p)];
    if (!label.empty()) {
      c.Text(label, x, c.TextY(row), t.TextDim);
      x += textWidth(c, label) + 4;
    }
    const bool capturing = capHere && cap.part == p;
    const std::string text = capturing ? press : b.Parts[size_t(p)].Label();
    const float w = std::max(textWidth(c, text) + 16, 28.0f);
    const uint64_t kid = c.IDInt(p);
    if (keycap(c, kid, text, capturing, x, row.Y + 3, w, h - 6)) arm(c, kid, ai, bi, p);
    wd::TooltipAfter(c, kid,
                     i18n::Tr("i18n.input.click_then_press_a_key", "Click, then press a key, a mouse button or a pad control"),
                     0.5);
    x += w + 8;
  }
  // Only a button bound to a single control offers a modifier. Part -1 stands for it in the
  // capture, and pollState then writes Mod instead of a part.
  if (a.Kind == KindButton && b.Shape == ShapeOne) {
    const bool capturing = capHere && cap.part == -1;
    const std::string text = capturing        ? press
                             : b.Mod.IsZero() ? std::string("+ Modifier")
                                              : i18n::Tr("i18n.input.with_label", "with {label}",
                                                         {i18n::Str("label", b.Mod.Label())});
    const float w = std::max(textWidth(c, text) + 16, 28.0f);
    const uint64_t mid = c.ID("mod");
    if (keycap(c, mid, text, capturing, x, row.Y + 3, w, h - 6)) arm(c, mid, ai, bi, -1);
    if (!b.Mod.IsZero() &&
        wd::IconButton(c, c.ID("nomod"), "ui.minus", i18n::Tr("i18n.input.remove_the_modifier", "Remove the modifier"),
                       {x + w + 4, row.Y + 2, v, v})) {
      // Each edit of an existing binding, here and in pollState, is followed by Refresh.
      b.Mod = {};
      b.Refresh();
      changed = true;
    }
  }
  // The switch leaves room for the remove button: with a row 400 wide and h 28 it spans 288 to
  // 368, and the button spans 374 to 398.
  if (a.Kind == KindAxis1 || a.Kind == KindAxis2) {
    if (wd::Switch(c, c.ID("invert"), &b.Invert, i18n::Tr("i18n.input.invert", "Invert"),
                   {row.X + row.W - h - 84, row.Y, 80, h})) {
      b.Refresh();
      changed = true;
    }
  }
  if (wd::IconButton(c, c.ID("rm"), "ui.close", i18n::Tr("i18n.input.remove_binding", "Remove binding"),
                     {row.X + row.W - h + 2, row.Y + 2, v, v}))
    remove = true;
  c.PopID();
  return {changed, remove};
}

// index must be the position of a in cfg.Actions, as the capture stores it. Returns true once a
// binding was appended, which may move the other bindings in memory. Kinds after axis2 get no
// entries.
bool Page::addButtons(UICtx& c, Action& a, int index) {
  const float r = c.Cursor().RowH;
  const auto row = c.Cursor().Next(r);
  const uint64_t id = c.ID("addbind");
  if (wd::ButtonRect(c, id, i18n::Tr("i18n.input.add_binding", "+ Add Binding"), {row.X, row.Y, 130, r}))
    c.OpenPopup(id, {row.X, row.Y + r});
  bool added = false;
  if (c.BeginPopup(id, 200)) {
    if (a.Kind <= KindAxis2) {
      for (const inputForm& f : kInputForms[a.Kind]) {
        if (!wd::Entry(c, i18n::Tr(f.key, f.en), "", "", "", true, false, false)) continue;
        Binding b;
        if (!ParseBinding(f.text, &b)) continue;
        a.Bindings.push_back(std::move(b));
        // The binding is already stored with the form's own control, so a cancelled capture
        // leaves, for example, Key.Space in place.
        if (f.capture) arm(c, id, index, int(a.Bindings.size()) - 1, 0);
        added = true;
      }
    }
    c.EndPopup();
  }
  return added;
}

// Starts a capture and replaces any earlier one. It holds indices rather than pointers, so the
// lists may change before the press comes; pollState checks them again.
void Page::arm(UICtx& c, uint64_t id, int a, int b, int part) {
  cap = {true, a, b, part, id};
  c.SetFocus(id);
}

// Clears only the on flag, as pollState still reads the action, binding and part afterwards. Focus
// is given up only if it is still on the keycap that armed the capture.
void Page::endCapture(UICtx* c) {
  cap.on = false;
  if (c != nullptr && c->Focus() == cap.id) c->CancelFocus();
}

bool Page::poll(Config& cfg) {
  if (!cap.on || ed == nullptr || ed->Engine == nullptr) return false;
  return pollState(cfg, ed->Engine->Input(), ed->UI);
}

bool Page::pollState(Config& cfg, const platform::input::State* in, UICtx* c) {
  if (!cap.on || in == nullptr) return false;
  // Tested before FirstPressed, so these two inputs end the capture and are never bound by it.
  if (in->KeyPressed(platform::input::Scancode{41}) || in->ButtonPressed(platform::input::Button{0})) {
    endCapture(c);
    return false;
  }
  // With nothing pressed yet the capture stays armed for the next poll.
  auto [ctl, ok] = FirstPressed(in, 0x0f);
  if (!ok) return false;
  // The capture ends before the checks below, so a press that does not fit or has lost its target
  // uses it up without changing the Config.
  endCapture(c);
  if (cap.action < 0 || size_t(cap.action) >= cfg.Actions.size()) return false;
  auto& bs = cfg.Actions[size_t(cap.action)].Bindings;
  if (cap.binding < 0 || size_t(cap.binding) >= bs.size()) return false;
  Binding& b = bs[size_t(cap.binding)];
  if (cap.part == -1) {
    b.Mod = ctl;
  } else {
    if (cap.part < 0 || cap.part > 3) return false;
    Control& part = b.Parts[size_t(cap.part)];
    // A stick part stays a stick and only its code changes. Moving either of its axes picks it:
    // codes 0 and 1 give stick 0, codes 2 and 3 give stick 1. Higher axis codes and other devices
    // are refused.
    if (part.Device == DevicePadStick) {
      if (ctl.Device != DevicePadAxis || ctl.Code > 3) return false;
      part.Code = uint16_t(ctl.Code / 2);
    } else {
      part = ctl;
    }
  }
  b.Refresh();
  return true;
}

}  // namespace vorn::modules::input::editor
