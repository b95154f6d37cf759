// The Input Devices panel: what the editor's engine receives from the keyboard, the mouse
// and the pads, a virtual gamepad played with the mouse, and while Play runs the live value
// of every action of one player. The virtual pad's presses reach the platform as events of
// its next poll, so a game sees each press and release as it would a real pad's.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::input::editor {

namespace wd = vorn::ui::widgets;
namespace pin = vorn::platform::input;

namespace {

// snprintf keeps the write inside buf, so a huge value is cut to 31 characters.
std::string devFixed2(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", double(v));
  return buf;
}

std::string devVec(float x, float y) { return "(" + devFixed2(x) + ", " + devFixed2(y) + ")"; }

// Drops the fraction towards zero: 12.9 and -0.4 give (12, 0).
std::string devPoint(float x, float y) {
  return "(" + std::to_string(int64_t(std::trunc(x))) + ", " + std::to_string(int64_t(std::trunc(y))) + ")";
}

// Derives one widget id per number from a shared base id by hashing the four bytes of n, so the
// pad's keys and sticks need no text ids of their own.
uint64_t devIdN(uint64_t id, uint32_t n) { return ui::core::HashBytes(id, std::string_view(reinterpret_cast<const char*>(&n), 4)); }

}  // namespace

// Lists the held buttons, then the axes that are off centre. Each item ends with a space, the last
// one too: "A LB LeftX=0.52 ". An axis within 0.05 of zero is left out, and a slot outside 0 to 3
// gives an empty text.
std::string padState(const pin::State& st, int slot) {
  std::string out;
  if (slot < 0 || slot > 3) return out;
  for (uint8_t b = 0; b < pin::kPadButtons; ++b)
    if (st.PadDown(slot, pin::PadButton{b})) out += std::string(pin::PadButton{b}.String()) + " ";
  for (uint8_t a = 0; a < pin::kPadAxes; ++a) {
    const float v = st.PadAxisValue(slot, pin::PadAxis{a});
    if (std::fabs(v) > 0.05f) out += std::string(pin::PadAxis{a}.String()) + "=" + devFixed2(v) + " ";
  }
  return out;
}

// Device numbers: negative is none, 0 is keyboard and mouse, and pads count from 1.
std::string deviceName(int n) {
  if (n < 0) return "none";
  if (n == 0) return i18n::Tr("i18n.input.keyboard_mouse", "Keyboard & Mouse");
  return i18n::Tr("i18n.input.pad_n", "Pad {n}", {i18n::Int("n", n)});
}

std::string valueText(Kind k, bool down, float x, float y) {
  switch (k) {
    case KindButton: return down ? "held" : "";
    case KindAxis1: return devFixed2(x);
    default: return devVec(x, y);
  }
}

// Places the keys and stick centres relative to the block's top left corner. The lowest key ends
// at 91 + 26 = 117 and the stick rings at 76 + 44 = 120, inside the 124 that virtualPad reserves.
// The b of an entry is the pad button number, not its place in the table. sticks may be null.
std::array<padKey, 15> padLayout(float x, float y, std::array<ui::core::Vec2, 2>* sticks) {
  struct row {
    uint8_t b;
    const char* label;
    float x, y, w, h;
  };
  static constexpr row kRows[15] = {
      {9, "LB", 0, 0, 44, 22},          {7, "L3", 48, 0, 44, 22},         {4, "Back", 126, 0, 52, 22},
      {5, "Guide", 180, 0, 48, 22},     {6, "Start", 232, 0, 52, 22},     {8, "R3", 316, 0, 44, 22},
      {10, "RB", 364, 0, 44, 22},       {11, "\u2191", 137, 35, 26, 26},  {12, "\u2193", 137, 91, 26, 26},
      {13, "\u2190", 109, 63, 26, 26},  {14, "\u2192", 165, 63, 26, 26},  {3, "Y", 245, 35, 26, 26},
      {0, "A", 245, 91, 26, 26},        {2, "X", 217, 63, 26, 26},        {1, "B", 273, 63, 26, 26},
  };
  std::array<padKey, 15> out{};
  for (size_t i = 0; i < 15; ++i)
    out[i] = {kRows[i].b, kRows[i].label, {x + kRows[i].x, y + kRows[i].y, kRows[i].w, kRows[i].h}};
  if (sticks != nullptr) *sticks = {ui::core::Vec2{x + 48, y + 76}, ui::core::Vec2{x + 360, y + 76}};
  return out;
}

// An event goes one way only. With an injector it waits for the platform's next poll, so the press
// edge is present when the game reads the state; applying it here as well would count it twice.
// Without one it changes st at once.
void Devices::send(pin::State* st, platform::Event e) {
  if (auto* inj = injector ? injector() : nullptr) {
    inj->Inject(std::move(e));
    return;
  }
  if (st != nullptr) platform::ApplyInput(*st, e);
}

// Adds or removes the pad directly in st, not through send. Asking for the current setting does
// nothing, so a second "on" adds no second pad.
void Devices::SetVirtual(pin::State* st, bool on) {
  if (st == nullptr || on == virt) return;
  virt = on;
  if (on) {
    st->ApplyPadAdded(kVirtualPad, i18n::Tr("i18n.input.virtual_gamepad", "Virtual Gamepad"));
    return;
  }
  st->ApplyPadRemoved(kVirtualPad);
  // The removed pad holds nothing any more. Flags left set would make the first draw after turning
  // it on again send a release or a return to centre that nobody made.
  held = {};
  sticks = {};
}

void Devices::virtualPad(UICtx& c, pin::State* st) {
  const auto& t = c.Theme;
  {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    const std::string label = i18n::Tr("i18n.input.virtual_gamepad", "Virtual Gamepad");
    // The toggle works on a copy, because SetVirtual returns early when virt already has the new
    // value.
    bool v = virt;
    if (wd::ToggleButton(c, c.ID("vpad"), label, &v, {r.X, r.Y, textWidth(c, label) + 24, r.H})) SetVirtual(st, v);
  }
  if (!virt) return;
  const auto block = c.Cursor().Next(124);
  std::array<ui::core::Vec2, 2> centres{};
  const auto keys = padLayout(block.X, block.Y, &centres);
  const uint64_t vb = c.ID("vb");
  for (const padKey& k : keys) {
    const uint64_t id = devIdN(vb, k.b);
    // Once the mouse is captured the key stays active wherever the cursor goes, so it is held
    // until the mouse button is let go, not until the cursor leaves it.
    if (c.Pressed(id, k.r)) c.CaptureMouse(id);
    bool down = false;
    if (c.Active() == id) {
      if (c.MouseDown(0))
        down = true;
      else
        c.ReleaseMouse();
    }
    const auto fill = down ? t.Accent : c.Active() == id ? t.WidgetDown : c.Hot() == id ? t.WidgetHot : t.Widget;
    c.Box(k.r, t.Radius.Button, fill, t.Border);
    c.TextIn(k.label, ui::core::AlignCenter, k.r, t.Text);
    // Only a change from the last draw sends an event, so holding a key does not repeat its press.
    if (down != held[k.b]) {
      held[k.b] = down;
      platform::Event e;
      e.Kind = down ? platform::EventKind::PadButtonDown : platform::EventKind::PadButtonUp;
      e.Pad.ID = kVirtualPad;
      e.Pad.Button = pin::PadButton{k.b};
      send(st, std::move(e));
    }
  }
  const uint64_t vs = c.ID("vs");
  for (uint32_t i = 0; i < 2; ++i) {
    const auto [cx, cy] = centres[i];
    const uint64_t id = devIdN(vs, i);
    const ui::core::Rect ring{cx - 44, cy - 44, 88, 88};
    if (c.Pressed(id, ring)) c.CaptureMouse(id);
    ui::core::Vec2 v{0, 0};
    if (c.Active() == id) {
      if (c.MouseDown(0)) {
        const auto m = c.Mouse();
        // The offset from the centre is measured in ring radii. Beyond the rim the direction is
        // kept and the length becomes 1: 66 right and 88 down gives (1.5, 2), length 2.5, and so
        // (0.6, 0.8). When the stick is not held, v stays (0, 0), which springs it back.
        v = {(m.X - cx) / 44, (m.Y - cy) / 44};
        const float len = std::sqrt(v.X * v.X + v.Y * v.Y);
        if (len > 1) v = {v.X / len, v.Y / len};
      } else {
        c.ReleaseMouse();
      }
    }
    c.Box(ring, 44, t.Widget, t.Border);
    // The knob travels at most 32 and has a radius of 12, so at full tilt it just touches the ring
    // of radius 44.
    c.RoundRect({cx + 32 * v.X - 12, cy + 32 * v.Y - 12, 24, 24}, 12, t.Accent);
    // A NaN never equals itself, so it counts as a change.
    if (!(v.X == sticks[i].X) || !(v.Y == sticks[i].Y)) {
      sticks[i] = v;
      // Stick i drives axes 2i and 2i + 1, so the left one has 0 and 1 and the right one 2 and 3.
      // Both values are sent even if only one changed.
      for (uint8_t lane = 0; lane < 2; ++lane) {
        platform::Event e;
        e.Kind = platform::EventKind::PadAxis;
        e.Pad.ID = kVirtualPad;
        e.Pad.Axis = pin::PadAxis{uint8_t(2 * i + lane)};
        e.Pad.Value = lane == 0 ? v.X : v.Y;
        send(st, std::move(e));
      }
    }
  }
}

// Shows the live actions of the chosen player, or a hint when there is no input service to read.
void Devices::actionList(UICtx& c) {
  const Service* svc = Of(world ? world() : nullptr);
  if (svc == nullptr) {
    wd::LabelDim(c, i18n::Tr("i18n.input.live_action_values_appear_here", "Live action values appear here while Play runs"));
    return;
  }
  const int players = svc->Players();
  if (players > 1) {
    auto [lr, vr] = wd::FieldRects(c, i18n::Tr("i18n.input.player", "Player"));
    (void)lr;
    std::vector<std::string> names;
    for (int n = 1; n <= players; ++n) names.push_back(i18n::Tr("i18n.input.player_n", "Player {n}", {i18n::Int("n", n)}));
    // The views point into names, which must stay unchanged until Combo returns.
    std::vector<std::string_view> views(names.begin(), names.end());
    wd::Combo(c, c.ID("player"), &player, views, false, vr);
  }
  // The choice outlives a draw, while the number of players may have dropped since. With no
  // players it becomes -1, which the check below turns into "none".
  player = std::min(player, players - 1);
  const int dev = player >= 0 && player < players ? svc->ActiveDevice(player) : -1;
  wd::LabelDim(c, i18n::Tr("i18n.input.active_device_player", "Active device: {player}",
                           {i18n::Str("player", deviceName(dev))}));
  const auto& t = c.Theme;
  svc->Each(player, [&](const Info& a) {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    // Keeps long names and values inside their row; each PushClip needs the PopClip at the end.
    c.PushClip(r);
    c.Text(a.Name, r.X + 4, c.TextY(r), a.Active ? t.Text : t.TextDisabled);
    const float bx = r.X + 0.3f * r.W, bw = 0.35f * r.W;
    c.RoundRect({bx, r.Y + 4, bw, r.H - 8}, 3, t.Widget);
    if (a.Kind == KindAxis1) {
      // The bar grows from the middle: at -0.5 with a width of 100 it is 25 long and starts at 25.
      const float v = std::clamp(a.Value.X, -1.0f, 1.0f);
      const float len = 0.5f * bw * std::fabs(v);
      c.Rect({v < 0 ? bx + 0.5f * bw - len : bx + 0.5f * bw, r.Y + 4, len, r.H - 8}, t.Accent);
    } else if (a.Kind == KindAxis2) {
      // Only the strength of the two axes is drawn, not the direction: (0.6, 0.8) fills the whole
      // bar.
      const float m = std::clamp(std::sqrt(a.Value.X * a.Value.X + a.Value.Y * a.Value.Y), 0.0f, 1.0f);
      c.Rect({bx, r.Y + 4, bw * m, r.H - 8}, t.Accent);
    } else if (a.Down) {
      c.RoundRect({bx, r.Y + 4, bw, r.H - 8}, 3, t.Accent);
    }
    c.Text(valueText(a.Kind, a.Down, a.Value.X, a.Value.Y) + "   " + a.Glyph, bx + bw + 8, c.TextY(r), t.TextDim);
    c.PopClip();
  });
}

// Without an input state the device lines and the virtual pad are skipped, but the action list is
// still drawn.
void Devices::DrawDevices(UICtx& c) {
  pin::State* st = input ? input() : nullptr;
  wd::Label(c, i18n::Tr("i18n.input.devices", "Devices"));
  if (st != nullptr) {
    int down = 0;
    for (int k = 1; k < pin::kKeys; ++k) down += st->KeyDown(pin::Scancode{uint16_t(k)}) ? 1 : 0;
    const auto m = st->MousePos();
    wd::LabelDim(c, i18n::Tr("i18n.input.keyboard_mouse_cursor_mousepos_keys",
                             "Keyboard & Mouse   cursor {mousepos}   keys down {downcount}",
                             {i18n::Str("mousepos", devPoint(m.X, m.Y)), i18n::Int("downcount", down)}));
    for (int s = 0; s < pin::kPads; ++s) {
      if (!st->PadConnected(s)) continue;
      wd::LabelDim(c, i18n::Tr("i18n.input.pad_v_i_padstate", "Pad {v}: {i}   {padstate}",
                               {i18n::Int("v", s + 1), i18n::Str("i", st->PadName(s)), i18n::Str("padstate", padState(*st, s))}));
    }
    // Drawn after the pad list, so a pad switched on here is listed from the next draw on.
    virtualPad(c, st);
  }
  wd::Separator(c);
  actionList(c);
}

namespace {
// Wraps a Devices object as a workspace panel. Ownership is shared, so whoever created the object
// can still set its world, input and injector callbacks after the panel exists.
class devicesPanel final : public vorn::editor::core::workspace::Panel {
 public:
  explicit devicesPanel(std::shared_ptr<Devices> d) : d_(std::move(d)) {}
  std::string ID() const override { return "input.devices"; }
  std::string Title() const override { return i18n::Tr("i18n.input.devices.title", "Input Devices"); }
  void Draw(vorn::editor::core::services::Frame& f, ui::core::Rect) override {
    if (f.UI != nullptr) d_->DrawDevices(*f.UI);
  }

 private:
  std::shared_ptr<Devices> d_;
};
}  // namespace

std::shared_ptr<vorn::editor::core::workspace::Panel> NewDevices(std::shared_ptr<Devices> d) {
  return std::make_shared<devicesPanel>(std::move(d));
}

}  // namespace vorn::modules::input::editor
