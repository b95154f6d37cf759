/*
 * Draws one editing row per setting and writes edits into values the caller holds, while the store
 * is only read. Editor::Field offers the reset first, then picks plain text for a disabled
 * setting, capture buttons for a binding list, a combo where choices exist, or a widget by kind.
 * Editor::Pair draws a volume and its mute switch together, and Partner and Paired recognise such
 * pairs by their id suffixes. A click in controls arms a capture kept in the Editor, and a later
 * frame's Pressed fills the armed slot.
 */
#include "vorn/engine/settings/settingsui/settingsui.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::engine::settings::settingsui {

namespace widgets = vorn::ui::widgets;
namespace input = vorn::platform::input;
using schema::Kind;
using UICtx = ui::core::Context;

namespace {

constexpr int64_t kResetSeq = 9000;
constexpr int kEscape = 41;

bool suiEndsWith(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// The setting at a path with a kind, or 0.
Key suiKeyOfKind(const Store& s, const std::string& path, Kind kind) {
  // An unknown path and a setting of the wrong kind both come back as 0, so callers need a single
  // test.
  const Key k = s.Key(path);
  const settings::Desc* d = k ? s.Desc(k) : nullptr;
  return d && d->Kind == kind ? k : 0;
}

widgets::NumberOpts suiNumberOpts(const Store& s, const settings::Desc& d) {
  widgets::NumberOpts o;
  o.Speed = Step(s, s.Key(d.ID));
  o.Min = d.Min;
  o.Max = d.Max;
  o.HasMin = d.HasMin;
  o.HasMax = d.HasMax;
  o.Unit = d.Unit;
  o.Integer = d.Kind == Kind::Int64;
  // Only a unitless float bounded to exactly 0 and 1 counts as a percentage here. Pair sets the
  // flag itself, because a volume can be registered without bounds.
  o.Percent = d.Kind == Kind::Float64 && d.Unit.empty() && d.HasMin && d.HasMax && d.Min == 0 && d.Max == 1;
  return o;
}

void suiMarker(UICtx& c, const Rect& label) {
  c.Rect({label.X - 4, label.Y + 4, 2, label.H - 8}, c.Theme.Accent);
}

bool suiResetButton(UICtx& c, ui::core::ID row, const Rect& value, const std::string& tip) {
  // Number 9000 keeps this id apart from the binding buttons of the same row, which count up from
  // 0.
  const ui::core::ID id = ui::core::IDSeq(row, kResetSeq);
  // A gap of 2 plus a width of 22 fills exactly the 24 that both callers cut from the value
  // rectangle.
  const Rect r{value.X + value.W + 2, value.Y, 22, value.H};
  const bool clicked = widgets::IconButton(c, id, "ui.reset", tip, r);
  return clicked;
}

std::string suiResetTip(const Store& s, Key k) {
  // The key must exist, since the description is used without a check; both callers have looked it
  // up before.
  const settings::Desc* d = s.Desc(k);
  const schema::Value def = d->Default.Kind == Kind::Invalid ? zeroOf(*d) : d->Default;
  const i18n::Arg args[] = {{"value", i18n::Arg::text, s.FormatValue(k, def)}};
  return i18n::Tr("settings.reset_to", "Reset to {value}", args);
}

schema::Value suiDefault(const settings::Desc& d) { return d.Default.Kind == Kind::Invalid ? zeroOf(d) : d.Default; }

std::string suiElementText(const schema::Value& v) { return v.S; }

}  // namespace

double Step(const Store& s, Key k) {
  const settings::Desc* d = s.Desc(k);
  if (!d) return 0.01;
  if (d->Step > 0) return d->Step;
  // Both bounds are needed: 0 to 10 gives 10 / 200 = 0.05, while a setting with one bound falls
  // through to the fixed steps.
  if (d->HasMin && d->HasMax) return (d->Max - d->Min) / 200;
  return d->Kind == Kind::Int64 ? 0.1 : 0.01;
}

Key Partner(const Store& s, Key k) {
  const settings::Desc* d = s.Desc(k);
  if (!d || d->Kind != Kind::Float64 || !suiEndsWith(d->ID, ".volume")) return 0;
  // The 7 is the length of ".volume", so "audio.bus.music.volume" leads to "audio.bus.music.mute".
  const std::string path = d->ID.substr(0, d->ID.size() - 7) + ".mute";
  return suiKeyOfKind(s, path, Kind::Bool);
}

bool Paired(const Store& s, Key k) {
  const settings::Desc* d = s.Desc(k);
  if (!d || d->Kind != Kind::Bool || !suiEndsWith(d->ID, ".mute")) return false;
  const Key vol = s.Key(d->ID.substr(0, d->ID.size() - 5) + ".volume");
  // Asking Partner in return makes both functions agree on what a pair is, including the kind of
  // the volume setting.
  return vol && Partner(s, vol) == k;
}

std::pair<std::string, bool> Pressed(const input::State* in) {
  if (!in) return {{}, false};
  for (uint16_t code = 1; code <= 511; ++code) {
    // Escape is passed over so that controls can read it as the end of a capture. Keys are scanned
    // before mouse and pads, so a key wins when several inputs arrive in one frame.
    if (code == kEscape || !in->KeyPressed(input::Scancode{code})) continue;
    auto [name, ok] = input::KeyName(input::Scancode{code});
    if (ok) return {"Key." + name, true};
  }
  static constexpr const char* kMouse[] = {"Right", "Middle", "X1", "X2"};
  // Counting starts at 1 because button 0 is the left one, which clicks the binding buttons
  // themselves; button 1 takes the first name, "Right".
  for (uint8_t b = 1; b <= 4; ++b)
    if (in->ButtonPressed(input::Button{b})) return {std::string("Mouse.") + kMouse[b - 1], true};
  for (int slot = 0; slot < input::kPads; ++slot) {
    if (!in->PadConnected(slot)) continue;
    for (uint8_t b = 0; b < input::kPadButtons; ++b)
      if (in->PadPressed(slot, input::PadButton{b}))
        return {"Pad." + std::string(input::PadButton{b}.String()), true};
    // This reads the current position, so a stick already held past 0.6 counts at once. The
    // direction is lost: -0.7 and 0.7 give the same text.
    for (uint8_t a = 0; a < 6; ++a)
      if (std::fabs(in->PadAxisValue(slot, input::PadAxis{a})) > 0.6f)
        return {"Pad." + std::string(input::PadAxis{a}.String()), true};
  }
  return {{}, false};
}

bool Editor::Field(UICtx& c, const Store& s, Key k, schema::Value& v) {
  const settings::Desc* d = s.Desc(k);
  if (!d) return false;
  const ui::core::ID row = c.ID(d->ID);
  auto [label, value] = widgets::FieldRects(c, d->Text());
  const bool enabled = s.Enabled(k);
  // The 24 is taken even when no reset button is drawn, so the field keeps its width when the
  // value becomes modified. A value 121 wide leaves 97 for the field; at 120 or less there is
  // neither button nor marker.
  if (value.W > 120) {
    value.W -= 24;
    if (!settings::Equal(v, suiDefault(*d)) && enabled) {
      suiMarker(c, label);
      if (suiResetButton(c, row, value, suiResetTip(s, k))) {
        v = suiDefault(*d);
        return true;
      }
    }
  }
  // This comes before the binding branch, so a disabled binding list cannot arm a capture.
  if (!enabled) {
    c.TextIn(s.FormatValue(k, v), ui::core::AlignLeft, value, c.Theme.TextDisabled);
    return false;
  }
  if (d->Flags.Has(FlagBinding)) return controls(c, row, k, v, value);
  // A combo picks a single value, so lists skip it; the store's own check leaves choices out for
  // lists too.
  if (d->Kind != Kind::List) {
    const std::vector<Choice> choices = s.Choices(k);
    if (!choices.empty()) {
      std::vector<std::string> labels;
      labels.reserve(choices.size());
      // It stays at -1 when the value matches no choice, and the range test after the combo then
      // keeps it from being used as an index.
      int index = -1;
      for (size_t i = 0; i < choices.size(); ++i) {
        labels.push_back(d->ChoiceText(choices[i]));
        if (settings::Equal(choices[i].Value, v)) index = int(i);
      }
      // The views point into labels, so they are built once that vector is complete.
      std::vector<std::string_view> views(labels.begin(), labels.end());
      if (widgets::Combo(c, row, &index, views, false, value) && index >= 0 && size_t(index) < choices.size()) {
        v = choices[size_t(index)].Value;
        return true;
      }
      return false;
    }
  }
  switch (d->Kind) {
    case Kind::Bool: {
      bool on = v.I != 0;
      const std::string text = on ? i18n::Tr("settings.on", "On") : i18n::Tr("settings.off", "Off");
      if (!widgets::Switch(c, row, &on, text, value)) return false;
      v.Kind = Kind::Bool;
      v.I = on ? 1 : 0;
      return true;
    }
    case Kind::Int64:
    case Kind::Float64: {
      double n = d->Kind == Kind::Int64 ? double(v.I) : v.F;
      if (!widgets::DragNumber(c, row, n, value.X, value.Y, value.W, value.H, suiNumberOpts(s, *d)).Changed) return false;
      if (d->Kind == Kind::Int64) {
        v.Kind = Kind::Int64;
        // The drag works on a double and the fraction is cut toward zero: 3.9 becomes 3 and -3.9
        // becomes -3.
        v.I = int64_t(std::trunc(n));
      } else {
        v.Kind = Kind::Float64;
        v.F = n;
      }
      return true;
    }
    case Kind::Vec2: {
      // The lanes point straight into the caller's value, so the widget edits it in place.
      float* lanes[] = {&v.V.X, &v.V.Y};
      const bool mixed[] = {false, false};
      widgets::NumberOpts o;
      o.Speed = Step(s, k);
      return widgets::vecField(c, row, lanes, mixed, value.X, value.Y, value.W, value.H, o).Changed;
    }
    case Kind::Color:
      return widgets::ColorField(c, row, value, v.C, false).Changed;
    case Kind::String: {
      std::string text = v.S;
      const auto e = widgets::TextFieldRect(c, row, text, false, value.X, value.Y, value.W, value.H);
      // Uncommitted typing, or a commit that leaves the text as it was, reports no change.
      if (!e.Committed || text == v.S) return false;
      v.S = std::move(text);
      return true;
    }
    default:
      // Lists without the binding flag and enums without choices end up here as read-only text.
      c.TextIn(s.FormatValue(k, v), ui::core::AlignLeft, value, c.Theme.TextDim);
      return false;
  }
}

std::pair<bool, bool> Editor::Pair(UICtx& c, const Store& s, Key volume, schema::Value& vol, Key mute,
                                   schema::Value& muted) {
  const settings::Desc* dv = s.Desc(volume);
  const settings::Desc* dm = s.Desc(mute);
  if (!dv || !dm) return {false, false};
  std::string title = dv->Text();
  // "Music Volume" becomes "Music" beside the mute switch. The suffix is English, so titles in
  // other languages stay whole.
  if (i18n::Default().Language() == "en" && title.size() >= 7 && title.ends_with(" Volume"))
    title.resize(title.size() - 7);
  const ui::core::ID row = c.ID(dv->ID);
  auto [label, value] = widgets::FieldRects(c, title);
  // One marker and one reset button serve both halves, so a difference in either shows them, and a
  // reset reports both as changed.
  const bool changed = !settings::Equal(vol, suiDefault(*dv)) || !settings::Equal(muted, suiDefault(*dm));
  if (value.W > 160) {
    value.W -= 24;
    if (changed && suiResetButton(c, row, value, suiResetTip(s, volume))) {
      vol = suiDefault(*dv);
      muted = suiDefault(*dm);
      return {true, true};
    }
  }
  // With 200 to share, the switch gets 70 and the number 200 - 70 - 6 = 124. The lower limit of 0
  // keeps a very narrow row from producing a negative width.
  const float switchW = std::min(value.W * 0.35f, 84.0f);
  const float numberW = std::max(value.W - switchW - 6, 0.0f);
  const Rect number{value.X, value.Y, numberW, value.H};
  const Rect toggle{value.X + numberW + 6, value.Y, switchW, value.H};
  if (changed) suiMarker(c, label);
  bool volChanged = false, muteChanged = false;
  if (muted.I != 0) {
    c.TextIn(i18n::Tr("settings.muted", "Muted"), ui::core::AlignCenter, number, c.Theme.TextDisabled);
    c.MouseOver(row, number);
  } else {
    double n = vol.F;
    widgets::NumberOpts o = suiNumberOpts(s, *dv);
    o.Percent = true;
    if (widgets::DragNumber(c, row, n, number.X, number.Y, number.W, number.H, o).Changed) {
      vol.Kind = Kind::Float64;
      vol.F = n;
      volChanged = true;
    }
  }
  bool on = muted.I != 0;
  // The switch uses the mute setting's own id, because the number field already uses the row's.
  if (widgets::Switch(c, c.ID(dm->ID), &on, i18n::Tr("settings.mute", "Mute"), toggle)) {
    muted.Kind = Kind::Bool;
    muted.I = on ? 1 : 0;
    muteChanged = true;
  }
  return {volChanged, muteChanged};
}

bool Editor::controls(UICtx& c, uint32_t rowID, Key k, schema::Value& v, Rect r) {
  const ui::core::ID row = rowID;
  const auto items = v.Items();
  bool changed = false;
  // The capture is settled before the buttons are drawn, so a click that arms it below is first
  // answered in the next frame.
  if (on && key == k) {
    auto [text, got] = Pressed(c.Input());
    if (got) {
      // The edit goes into a fresh copy, so other holders of the old list do not see it.
      auto list = std::make_shared<std::vector<schema::Value>>(items.begin(), items.end());
      schema::Value e{.Kind = Kind::String, .S = text};
      // An index at or past the end appends. After "+" on a list of two the index is 2, which
      // fails this test.
      if (index >= 0 && size_t(index) < list->size())
        (*list)[size_t(index)] = std::move(e);
      else
        list->push_back(std::move(e));
      v.Kind = Kind::List;
      v.List = std::move(list);
      on = false;
      changed = true;
    } else if (c.KeyPressed(kEscape)) {
      on = false;
    }
  }
  const auto shown = v.Items();
  float x = r.X;
  const float right = r.X + r.W;
  auto button = [&](ui::core::ID id, std::string_view text) -> std::pair<bool, bool> {
    const float room = right - x;
    // A button is cut to the space left, and with 8 or less it is not drawn at all, which the
    // second result tells the caller.
    if (room <= 8) return {false, false};
    const float w = std::min(std::max(c.TextSize(text).X + 16, 56.0f), room);
    const bool clicked = widgets::ButtonRect(c, id, text, {x, r.Y, w, r.H});
    x += w + 4;
    return {clicked, true};
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    const std::string text = on && key == k && size_t(index) == i ? i18n::Tr("settings.press_a_key", "Press a key…")
                                                                 : suiElementText(shown[i]);
    auto [clicked, drawn] = button(ui::core::IDSeq(row, int64_t(i) + 1), text);
    // The remaining elements and "+" are dropped when space runs out, but a capture made above
    // must still be reported.
    if (!drawn) return changed;
    // An element such as "Key.W/Key.Up" joins several inputs, and a capture would overwrite it
    // with a single one.
    if (clicked && suiElementText(shown[i]).find('/') == std::string::npos) {
      key = k;
      index = int64_t(i);
      on = true;
    }
  }
  auto [plus, drawn] = button(ui::core::IDSeq(row, 0), "+");
  if (drawn && plus) {
    key = k;
    index = int64_t(shown.size());
    on = true;
  }
  return changed;
}

}  // namespace vorn::engine::settings::settingsui
