/*
 * Checks the pairing, input-naming and step helpers directly, and the drawn rows through a UI
 * driver. The drawing tests share one rhythm: place input on the driver, draw a frame, then look
 * at the returned flag, the caller's value and the editor's capture state. Captures span frames,
 * so a test keeps one Editor throughout, and positions are computed from the same widths and gaps
 * that the rows use.
 */
#include "vorn/engine/settings/settingsui/settingsui.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/settings/settings_test.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::engine::settings::settingsui {
namespace {

using namespace settings::testing;
using schema::Kind;
namespace input = vorn::platform::input;

TEST(SettingsUI, VolumeAndMutePairs) {
  Store s;
  const Key music = Reg(s, D("audio.bus.music.volume", Kind::Float64));
  const Key musicMute = Reg(s, D("audio.bus.music.mute", Kind::Bool));
  const Key gain = Reg(s, D("audio.bus.gain", Kind::Float64));
  const Key voice = Reg(s, D("audio.bus.voice.volume", Kind::Float64));
  // The name fits the pattern but the kind does not, so Partner finds no mute for the voice
  // volume, and Paired turns this key away on its own kind check.
  const Key voiceMute = Reg(s, D("audio.bus.voice.mute", Kind::Int64));
  s.Freeze();
  EXPECT_EQ(Partner(s, music), musicMute);
  EXPECT_TRUE(Paired(s, musicMute));
  EXPECT_EQ(Partner(s, gain), 0u);
  EXPECT_EQ(Partner(s, voice), 0u);
  EXPECT_FALSE(Paired(s, voiceMute));
  EXPECT_FALSE(Paired(s, music));
}

TEST(SettingsUI, PressedGivesTheBindingText) {
  // An empty want means that nothing is captured, and the loop derives the expected flag from it.
  struct Case {
    std::string name;
    std::function<void(input::State&)> press;
    std::string want;
  } cases[] = {
      {"space", [](input::State& in) { in.ApplyKeyDown(input::Scancode{44}, input::Keycode{0}, {}, false); }, "Key.Space"},
      {"digit", [](input::State& in) { in.ApplyKeyDown(input::Scancode{31}, input::Keycode{0}, {}, false); }, "Key.Digit2"},
      {"escape", [](input::State& in) { in.ApplyKeyDown(input::Scancode{41}, input::Keycode{0}, {}, false); }, ""},
      {"left button", [](input::State& in) { in.ApplyMouseDown(input::Button{0}, {1, 1}); }, ""},
      {"middle button", [](input::State& in) { in.ApplyMouseDown(input::Button{2}, {1, 1}); }, "Mouse.Middle"},
      {"pad button", [](input::State& in) {
         // The pad is added before its input, because Pressed skips slots without a connected pad.
         in.ApplyPadAdded(7, "pad");
         in.ApplyPadButton(7, input::PadButton{9}, true);
       }, "Pad.LB"},
      {"stick half", [](input::State& in) {
         in.ApplyPadAdded(7, "pad");
         // Half deflection stays below the 0.6 that Pressed requires.
         in.ApplyPadAxis(7, input::PadAxis{0}, 0.5f);
       }, ""},
      {"stick far", [](input::State& in) {
         in.ApplyPadAdded(7, "pad");
         // The magnitude 0.7 passes the threshold, and the minus sign leaves no trace in the text.
         in.ApplyPadAxis(7, input::PadAxis{1}, -0.7f);
       }, "Pad.LeftY"},
  };
  for (const auto& c : cases) {
    // A new state for each case keeps one case's press out of the next.
    input::State in;
    in.BeginFrame();
    c.press(in);
    auto [text, ok] = Pressed(&in);
    EXPECT_EQ(text, c.want) << c.name;
    EXPECT_EQ(ok, !c.want.empty()) << c.name;
  }
  EXPECT_FALSE(Pressed(nullptr).second);
}

TEST(SettingsUI, StepRule) {
  Store s;
  Desc stepped = D("g.a", Kind::Float64);
  stepped.Step = 0.5;
  Desc bounded = D("g.b", Kind::Float64);
  bounded.HasMin = bounded.HasMax = true;
  // Min keeps its initial value, so the expected step is (10 - 0) / 200 = 0.05.
  bounded.Max = 10;
  const Key a = Reg(s, stepped), b = Reg(s, bounded), i = Reg(s, D("g.c", Kind::Int64)), f = Reg(s, D("g.d", Kind::Float64));
  EXPECT_DOUBLE_EQ(Step(s, a), 0.5);
  EXPECT_DOUBLE_EQ(Step(s, b), 0.05);
  EXPECT_DOUBLE_EQ(Step(s, i), 0.1);
  EXPECT_DOUBLE_EQ(Step(s, f), 0.01);
}

// A row drawn at a fixed width: the cursor starts at the origin each frame.
struct Row {
  ui::uitest::Driver d{400, 300};
  Store s;
  Editor ed;

  template <class F>
  void frame(float width, F&& fn) {
    d.Frame([&](ui::core::Context& c) {
      // Starting from the same place each time makes a rectangle measured in one frame valid for a
      // click in the next.
      c.Cursor() = {.X = 0, .Y = 0, .W = width, .RowH = 20};
      fn(c);
    });
  }
  // The value rectangle a row of that width gets.
  Rect valueRect(float width) {
    // Measuring draws a frame of its own, so the tests call this before they place a click;
    // otherwise the probe frame could take the input.
    Rect out{};
    frame(width, [&](ui::core::Context& c) { out = ui::widgets::FieldRects(c, "probe").second; });
    return out;
  }
};

TEST(SettingsUI, ResetButtonNeedsRoomAChangeAndAnEnabledSetting) {
  // The second case resets; the others each take away one condition: room, a changed value, or an
  // enabled setting. Widths 120 and 121 sit on either side of the row's limit of more than 120.
  struct Case {
    float width;
    double value;
    bool enabled;
    bool resets;
  } cases[] = {
      {120, 2, true, false},
      {121, 2, true, true},
      {121, 1, true, false},
      {121, 2, false, false},
  };
  for (const auto& c : cases) {
    Row g;
    Desc d = D("g.speed", Kind::Float64);
    d.Default = F64(1);
    bool enabled = c.enabled;
    // The condition refers to the loop's local variable, which stays in scope for as long as the
    // row is drawn.
    d.EnabledWhen = [&enabled](const Store&) { return enabled; };
    const Key k = Reg(g.s, d);
    g.s.Freeze();
    // In the sum below, 24 is what the field gives up, 2 is the gap and 11 is half the button's
    // width of 22, so the click hits its centre.
    const Rect v = g.valueRect(c.width);
    // Where the reset button sits when the row has room for it.
    g.d.Click(v.X + v.W - 24 + 2 + 11, v.Y + v.H / 2);
    schema::Value val = F64(c.value);
    bool changed = false;
    g.frame(c.width, [&](ui::core::Context& ctx) { changed = g.ed.Field(ctx, g.s, k, val); });
    EXPECT_EQ(changed, c.resets) << c.width << " " << c.value << " " << c.enabled;
    // In the narrow case the click lands inside the number field, where a click without movement
    // must leave the value alone.
    EXPECT_EQ(val.F, c.resets ? 1 : c.value);
  }
}

TEST(SettingsUI, BindingCapture) {
  Row g;
  Desc d = D("input.jump", Kind::List);
  d.Flags = d.Flags | FlagBinding;
  const Key k = Reg(g.s, d);
  g.s.Freeze();
  schema::Value v = L({"Key.Space", "Key.W/Key.Up"});
  const Rect r{0, 0, 380, 20};
  // Calling controls directly, without Field, gives the buttons a rectangle that starts at 0, so
  // their positions can be worked out by hand.
  auto draw = [&] {
    bool changed = false;
    g.d.Frame([&](ui::core::Context& c) { changed = g.ed.controls(c, c.ID("input.jump"), k, v, r); });
    return changed;
  };
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& e : v.Items()) out.push_back(e.S);
    return out;
  };
  // Buttons are as wide as their text plus 16, at least 56, 4 apart.
  // An element joined with "/" cannot be replaced by a click.
  draw();
  // "Key.Space" has 9 glyphs; the sum is the left edge of the second button.
  const float second = std::max(9 * ui::uitest::kGlyphAdvance + 16, 56.0f) + 4;
  g.d.Click(second + 5, 10);
  draw();
  EXPECT_FALSE(g.ed.Capturing());

  // Clicking the first element and then pressing a key replaces that element only.
  g.d.Click(5, 10);
  // This frame only arms the capture. The key is read at the start of the next call.
  draw();
  ASSERT_TRUE(g.ed.Capturing());
  g.d.Key(4);  // A
  EXPECT_TRUE(draw());
  EXPECT_EQ(texts(), (std::vector<std::string>{"Key.A", "Key.W/Key.Up"}));
  EXPECT_FALSE(g.ed.Capturing());

  // The "+" button appends; the left mouse button captures nothing; Escape stops.
  const float plusX = second + std::max(12 * ui::uitest::kGlyphAdvance + 16, 56.0f) + 4 + 5;
  // The position counts the 12 glyphs of "Key.W/Key.Up" and goes 5 into the "+" button.
  g.d.Click(plusX, 10);
  draw();
  ASSERT_TRUE(g.ed.Capturing());
  // One past the last element is what makes the capture append instead of replace.
  EXPECT_EQ(g.ed.index, 2);
  g.d.Click(300, 10);
  EXPECT_FALSE(draw());
  g.d.Key(41);
  EXPECT_FALSE(draw());
  EXPECT_FALSE(g.ed.Capturing());
  EXPECT_EQ(texts().size(), 2u);
  // Escape has disarmed the editor, so "+" must be clicked again before a key is taken.
  g.d.Click(plusX, 10);
  draw();
  g.d.Key(44);
  EXPECT_TRUE(draw());
  EXPECT_EQ(texts(), (std::vector<std::string>{"Key.A", "Key.W/Key.Up", "Key.Space"}));
}

TEST(SettingsUI, DisabledBindingListShowsOnlyItsText) {
  Row g;
  Desc d = D("input.fire", Kind::List);
  d.Flags = d.Flags | FlagBinding;
  d.EnabledWhen = [](const Store&) { return false; };
  const Key k = Reg(g.s, d);
  g.s.Freeze();
  schema::Value v = L({"Key.F"});
  const Rect r = g.valueRect(380);
  // An enabled list would have its first button here. Field returns its text before reaching
  // controls, so nothing is armed.
  g.d.Click(r.X + 5, r.Y + 5);
  g.frame(380, [&](ui::core::Context& c) { EXPECT_FALSE(g.ed.Field(c, g.s, k, v)); });
  EXPECT_FALSE(g.ed.Capturing());
}

TEST(SettingsUI, BoolSwitchAndMutedPair) {
  Row g;
  const Key flag = Reg(g.s, D("g.vsync", Kind::Bool));
  Desc vol = D("audio.bus.music.volume", Kind::Float64);
  vol.Default = F64(0.8);
  const Key music = Reg(g.s, vol);
  const Key mute = Reg(g.s, D("audio.bus.music.mute", Kind::Bool));
  g.s.Freeze();
  schema::Value on = B(false);
  // The later clicks and drags reuse this rectangle, since all rows of this test are drawn at
  // width 380.
  const Rect v = g.valueRect(380);
  g.d.Click(v.X + 5, v.Y + v.H / 2);
  g.frame(380, [&](ui::core::Context& c) { EXPECT_TRUE(g.ed.Field(c, g.s, flag, on)); });
  EXPECT_EQ(on.I, 1);

  // Muted: the volume cannot be dragged; the switch unmutes.
  schema::Value volume = F64(0.5), muted = B(true);
  // This repeats the layout in Pair: 24 goes to the reset button, the switch takes 35 percent up
  // to 84, and a gap of 6 separates it from the number.
  const float switchW = std::min((v.W - 24) * 0.35f, 84.0f);
  const float numberW = v.W - 24 - switchW - 6;
  // The press falls in one frame and a move of 35 in the next, which would be a drag if the number
  // field were drawn.
  g.d.Move(v.X + 5, v.Y + v.H / 2).Press();
  g.frame(380, [&](ui::core::Context& c) { g.ed.Pair(c, g.s, music, volume, mute, muted); });
  g.d.Move(v.X + 40, v.Y + v.H / 2).Release();
  std::pair<bool, bool> got;
  g.frame(380, [&](ui::core::Context& c) { got = g.ed.Pair(c, g.s, music, volume, mute, muted); });
  EXPECT_FALSE(got.first);
  EXPECT_EQ(volume.F, 0.5);
  // This is the middle of the switch. The volume 0.5 differs from its default 0.8, so a reset
  // button is drawn too, but further right.
  g.d.Click(v.X + numberW + 6 + switchW / 2, v.Y + v.H / 2);
  g.frame(380, [&](ui::core::Context& c) { got = g.ed.Pair(c, g.s, music, volume, mute, muted); });
  EXPECT_TRUE(got.second);
  EXPECT_EQ(muted.I, 0);
}

}  // namespace
}  // namespace vorn::engine::settings::settingsui
