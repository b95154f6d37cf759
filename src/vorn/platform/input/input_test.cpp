/*
 * Checks the names given to input codes and the frame rules of State. The state tests feed events
 * through the Apply methods, read the result through the queries, and call BeginFrame where a new
 * frame should start. No platform or window is involved, so the order of calls in a test is the
 * whole timeline.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/platform/input/input.hpp"

namespace in = vorn::platform::input;

namespace {
constexpr in::Scancode kA{4};
constexpr in::Keycode kNoKey{0};
}  // namespace

TEST(InputNames, Scancodes) {
  struct Case {
    uint16_t code;
    std::string name, key;
    bool ident;
  };
  // Takes both ends of the letter, digit, function key and keypad runs, where an index would first
  // go wrong, plus codes without a name: 0, 100 and 512.
  const std::vector<Case> cases = {
      {4, "A", "A", true},        {29, "Z", "Z", true},          {30, "1", "Digit1", true},
      {39, "0", "Digit0", true},  {58, "F1", "F1", true},        {69, "F12", "F12", true},
      {98, "KP0", "KP0", true},   {89, "KP1", "KP1", true},      {100, "Unknown", "", false},
      {45, "-", "", false},       {84, "KP/", "", false},        {52, "'", "", false},
      {49, "\\", "", false},      {53, "`", "", false},          {88, "KPEnter", "KPEnter", true},
      {231, "RGUI", "RGUI", true}, {0, "Unknown", "", false},    {512, "Unknown", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in::Scancode{c.code}.String(), c.name) << c.code;
    auto [k, ok] = in::KeyName(in::Scancode{c.code});
    EXPECT_EQ(k, c.key) << c.code;
    EXPECT_EQ(ok, c.ident) << c.code;
  }
  // The values are sums of bits: 3 is 1 + 2 and 48 is 16 + 32.
  EXPECT_EQ(in::Mods{3}.String(), "shift+ctrl");
  EXPECT_EQ(in::Mods{0}.String(), "none");
  EXPECT_EQ(in::Mods{48}.String(), "caps+num");
  // Has wants every bit asked for: 7 contains both 1 and 4, while 1 lacks the 4.
  EXPECT_TRUE(in::Mods{7}.Has(in::Mods::Shift | in::Mods::Alt));
  EXPECT_FALSE(in::Mods{1}.Has(in::Mods::Shift | in::Mods::Alt));
  // Code 5 is the first without a name, although the state still stores buttons up to 7.
  EXPECT_EQ(in::Button{5}.String(), "other");
  EXPECT_EQ(in::Button{3}.String(), "x1");
  EXPECT_EQ(in::PadButton{15}.String(), "");
  EXPECT_EQ(in::PadButton{14}.String(), "DPadRight");
  EXPECT_EQ(in::PadAxis{5}.String(), "RT");
  EXPECT_EQ(in::Keycode{'a'}.Rune(), (std::pair<uint32_t, bool>{'a', true}));
  EXPECT_FALSE(in::Keycode{(1u << 30) | 58}.Rune().second);
}

TEST(InputState, KeyEdges) {
  in::State s;
  s.ApplyKeyDown(kA, kNoKey, {}, false);
  // KeyRepeated holds on the first press too, since it accepts the pressed mark as well as the
  // repeated one.
  EXPECT_TRUE(s.KeyDown(kA) && s.KeyPressed(kA) && s.KeyRepeated(kA));
  s.ApplyKeyDown(kA, kNoKey, {}, false);  // pressed again without repeat: no change
  s.BeginFrame();
  EXPECT_TRUE(s.KeyDown(kA));
  EXPECT_FALSE(s.KeyPressed(kA));
  EXPECT_FALSE(s.KeyRepeated(kA));  // merely held
  // In the new frame the byte is 1, and the repeat makes it 9: held and repeated, not pressed.
  s.ApplyKeyDown(kA, kNoKey, {}, true);
  EXPECT_TRUE(s.KeyRepeated(kA));
  EXPECT_FALSE(s.KeyPressed(kA));
  s.BeginFrame();
  s.ApplyKeyUp(kA, kNoKey, {});
  EXPECT_TRUE(s.KeyReleased(kA));
  EXPECT_FALSE(s.KeyDown(kA));

  // Pressed and released in one frame: both edges, not held.
  s.BeginFrame();
  // The byte goes from 0 to 3 on the press and to 6 on the release.
  s.ApplyKeyDown(in::Scancode{5}, kNoKey, {}, false);
  s.ApplyKeyUp(in::Scancode{5}, kNoKey, {});
  EXPECT_TRUE(s.KeyPressed(in::Scancode{5}) && s.KeyReleased(in::Scancode{5}));
  EXPECT_FALSE(s.KeyDown(in::Scancode{5}));

  // Out-of-range scancodes update the modifiers only.
  s.ApplyKeyDown(in::Scancode{512}, kNoKey, in::Mods{2}, false);
  // 0 and 512 lie just outside the valid 1 to 511. The later event's modifiers replace the earlier
  // ones.
  s.ApplyKeyDown(in::Scancode{0}, kNoKey, in::Mods{3}, false);
  EXPECT_EQ(s.Mods(), in::Mods{3});
  EXPECT_FALSE(s.KeyDown(in::Scancode{512}));
  EXPECT_EQ(s.DownCount(), 0);

  std::vector<uint16_t> down;
  // Fed as 9 then 7 to show that the walk goes by code and not by arrival.
  s.ApplyKeyDown(in::Scancode{9}, kNoKey, {}, false);
  s.ApplyKeyDown(in::Scancode{7}, kNoKey, {}, false);
  s.EachDown([&](in::Scancode c) {
    down.push_back(c.Code);
    s.ApplyKeyUp(c, kNoKey, {});  // feeding during the walk sees the copy
  });
  EXPECT_EQ(down, (std::vector<uint16_t>{7, 9}));
}

TEST(InputState, FocusLossReleasesEverything) {
  in::State s;
  s.ApplyKeyDown(kA, kNoKey, in::Mods{1}, false);
  s.ApplyMouseDown(in::Button{0}, {1, 2});
  s.ApplyMouseMove({3, 4}, {1, 1});
  ASSERT_EQ(s.ApplyPadAdded(10, "pad"), 0);
  s.ApplyPadButton(10, in::PadButton{0}, true);
  s.ApplyPadAxis(10, in::PadAxis{1}, 0.5f);
  s.ApplyText("hi");
  // The key byte goes from 3 to 6, which is why both released and pressed read true below.
  s.Reset();
  EXPECT_TRUE(s.KeyReleased(kA));
  EXPECT_TRUE(s.KeyPressed(kA));  // this frame's press stays visible
  EXPECT_FALSE(s.KeyDown(kA));
  EXPECT_TRUE(s.ButtonReleased(in::Button{0}));
  EXPECT_TRUE(s.PadReleased(0, in::PadButton{0}));
  // A pad button is set to released alone, so its press from this frame is gone, unlike the key's.
  EXPECT_FALSE(s.PadPressed(0, in::PadButton{0}));
  EXPECT_EQ(s.PadAxisValue(0, in::PadAxis{1}), 0.0f);
  EXPECT_EQ(s.Mods(), in::Mods{});
  EXPECT_EQ(s.MouseDelta(), (in::Vec2{0, 0}));
  EXPECT_EQ(s.MousePos(), (in::Vec2{3, 4}));
  EXPECT_EQ(s.Text(), "hi");
  EXPECT_TRUE(s.PadConnected(0));
}

TEST(InputState, TextWheelAndPointer) {
  in::State s;
  s.ApplyText(std::string(40, 'a'));
  // Only 24 of these 30 bytes fit after the first 40; the limit is 64.
  s.ApplyText(std::string(30, 'b'));
  EXPECT_EQ(s.Text(), std::string(40, 'a') + std::string(24, 'b'));
  s.ApplyText("c");
  EXPECT_EQ(s.Text().size(), 64u);
  // Both amounts are exact in binary floating point, so the sums can be compared for equality.
  s.ApplyScroll(false, false, {5, 6}, {0, 1});
  s.ApplyScroll(true, true, {5, 6}, {0, 0.25f});
  EXPECT_EQ(s.WheelLines(), (in::Vec2{0, 1}));
  EXPECT_EQ(s.Wheel(), (in::Vec2{0, 1.25f}));
  EXPECT_TRUE(s.WheelFlipped());
  // 7 is the last button with a byte; 8 is beyond the array and leaves no mark.
  s.ApplyMouseDown(in::Button{7}, {1, 1});
  s.ApplyMouseDown(in::Button{8}, {1, 1});
  EXPECT_TRUE(s.ButtonDown(in::Button{7}));
  EXPECT_FALSE(s.ButtonDown(in::Button{8}));
  // A copy, so the BeginFrame below does not touch it. It covers keyboard, mouse and text; pads
  // are held outside Frame.
  const in::Frame snap = s.Snapshot();
  s.BeginFrame();
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.Wheel(), (in::Vec2{0, 0}));
  EXPECT_FALSE(s.WheelFlipped());
  EXPECT_EQ(s.MousePos(), (in::Vec2{1, 1}));
  s.Restore(snap);
  EXPECT_EQ(s.Text().size(), 64u);
}

TEST(InputState, Gamepads) {
  in::State s;
  for (uint32_t id = 1; id <= 4; id++) EXPECT_EQ(s.ApplyPadAdded(id, "p" + std::to_string(id)), int(id - 1));
  EXPECT_EQ(s.ApplyPadAdded(5, "fifth"), -1);
  EXPECT_EQ(s.ApplyPadAdded(2, "renamed"), 1);
  EXPECT_EQ(s.PadName(1), "p2");
  s.ApplyPadButton(2, in::PadButton{3}, true);
  // One past the last pad button, so it is ignored.
  s.ApplyPadButton(2, in::PadButton{15}, true);
  s.ApplyPadButton(5, in::PadButton{3}, true);  // no slot: ignored
  s.ApplyPadAxis(2, in::PadAxis{2}, -0.5f);
  // Puts button 3 into the merely held state, while button 4 is pressed in the new frame. The
  // removal must turn both 1 and 3 into 4.
  s.BeginFrame();
  s.ApplyPadButton(2, in::PadButton{4}, true);
  s.ApplyPadRemoved(2);
  EXPECT_FALSE(s.PadConnected(1));
  EXPECT_EQ(s.PadName(1), "");
  EXPECT_TRUE(s.PadReleased(1, in::PadButton{3}));
  EXPECT_TRUE(s.PadReleased(1, in::PadButton{4}));
  EXPECT_EQ(s.PadAxisValue(1, in::PadAxis{2}), 0.0f);
  // The pad refused earlier now fits, in the slot that pad 2 left. Its 40-character name is cut to
  // 32.
  EXPECT_EQ(s.ApplyPadAdded(5, std::string(40, 'n')), 1);
  EXPECT_FALSE(s.PadReleased(1, in::PadButton{3}));  // the new arrival starts clean
  EXPECT_EQ(s.PadName(1).size(), 32u);
  // Slots outside 0 to 3 read as nothing held and a centred axis.
  EXPECT_FALSE(s.PadDown(4, in::PadButton{0}));
  EXPECT_EQ(s.PadAxisValue(-1, in::PadAxis{0}), 0.0f);

  in::State other;
  other.CopyPads(s);
  EXPECT_EQ(other.PadName(0), "p1");
}

TEST(InputState, SameComparesEveryFieldByItsBits) {
  in::State a;
  a.ApplyPadAdded(7, "pad");
  a.ApplyKeyDown(in::Scancode{4}, in::Keycode{'a'}, in::Mods{0}, false);
  in::State b = a;
  EXPECT_TRUE(a.Same(b));
  // A negative zero is not zero to a replay.
  in::Frame f = b.Snapshot();
  // With == the two zeros would match; only the sign bit tells them apart.
  f.MouseDelta = {-0.0f, 0};
  b.Restore(f);
  EXPECT_FALSE(a.Same(b));
  // Starts again from a fresh copy, so the axis is the only difference. The text case below does
  // the same.
  in::State c = a;
  c.ApplyPadAxis(7, in::PadAxis{0}, 0.5f);
  EXPECT_FALSE(a.Same(c));
  in::State d = a;
  d.ApplyText("x");
  EXPECT_FALSE(a.Same(d));
}
