#include <gtest/gtest.h>

#include <vector>

#include "vorn/platform/platform.hpp"

namespace pf = vorn::platform;
namespace in = vorn::platform::input;

TEST(PlatformContract, NamesAndDerivedValues) {
  EXPECT_EQ(pf::String(pf::EventKind::SystemTheme), "SystemTheme");
  EXPECT_EQ(pf::String(pf::EventKind::Quit), "Quit");
  EXPECT_EQ(pf::String(pf::EventKind(27)), "Unknown");
  EXPECT_EQ(pf::String(pf::VSyncMode(3)), "unknown");
  EXPECT_EQ(pf::String(pf::VSyncMode::Adaptive), "adaptive");

  pf::WindowMetrics m{};
  EXPECT_EQ(m.Aspect(), 1.0f);
  EXPECT_EQ(m.Density(), 1.0f);
  EXPECT_EQ(m.UIScale(), 1.0f);
  m = {800, 600, 1600, 1200, 3.0f, 1.5f};
  EXPECT_EQ(m.Aspect(), 1600.0f / 1200.0f);
  EXPECT_EQ(m.Density(), 2.0f);
  EXPECT_EQ(m.UIScale(), 1.5f);
  m.LogicalW = 0;
  EXPECT_EQ(m.Density(), 3.0f);

  EXPECT_EQ((pf::AudioSpec{0, -1, 256}.WithDefaults()), (pf::AudioSpec{48000, 2, 256}));

  pf::Display d{1, "x", {}, {{1920, 1080, 60}, {1280, 720, 60}}};
  EXPECT_TRUE(d.Has({1280, 720, 30}));
  EXPECT_FALSE(d.Has({1024, 768, 60}));
}

TEST(PlatformContract, ApplyInput) {
  in::State s;
  auto ev = [](pf::EventKind k) {
    pf::Event e;
    e.Kind = k;
    return e;
  };
  pf::Event down = ev(pf::EventKind::KeyDown);
  down.Key = {in::Scancode{4}, {'a'}, in::Mods{1}, false};
  pf::ApplyInput(s, down);
  pf::Event text = ev(pf::EventKind::TextInput);
  for (int i = 0; i < 32; i++) text.Text[size_t(i)] = 'x';
  text.TextN = 32;
  pf::ApplyInput(s, text);
  pf::ApplyInput(s, text);
  pf::ApplyInput(s, text);  // 96 bytes offered: the first 64 stay
  pf::Event wheel = ev(pf::EventKind::MouseWheel);
  wheel.Mouse.Pos = {2, 3};
  wheel.Mouse.Wheel = {0, 0.5f};
  wheel.Mouse.Precise = true;
  pf::ApplyInput(s, wheel);
  pf::Event pad = ev(pf::EventKind::PadAdded);
  pad.Pad.ID = 7;
  pad.Pad.Name = "Pad";
  pf::ApplyInput(s, pad);
  pad.Kind = pf::EventKind::PadButtonDown;
  pad.Pad.Button = in::PadButton{15};
  pf::ApplyInput(s, pad);  // button 15 is ignored
  pad.Pad.Button = in::PadButton{1};
  pf::ApplyInput(s, pad);

  EXPECT_TRUE(s.KeyPressed(in::Scancode{4}));
  EXPECT_EQ(s.Mods(), in::Mods{1});
  EXPECT_EQ(s.Text().size(), 64u);
  EXPECT_EQ(s.WheelPrecise(), (in::Vec2{0, 0.5f}));
  EXPECT_EQ(s.MousePos(), (in::Vec2{2, 3}));
  EXPECT_EQ(s.PadName(0), "Pad");
  EXPECT_TRUE(s.PadPressed(0, in::PadButton{1}));

  pf::ApplyInput(s, ev(pf::EventKind::WindowFocusLost));
  EXPECT_TRUE(s.KeyReleased(in::Scancode{4}));
  EXPECT_FALSE(s.KeyDown(in::Scancode{4}));
}

// A window opens inside the display's usable area: a resizable one shrinks to fit a small
// screen, any one is centred with its top-left corner on the area.
TEST(PlatformContract, WindowsOpenOnTheUsableArea) {
  struct Case {
    int64_t ax, ay, aw, ah, w, h;
    bool resizable;
    pf::WindowPlace want;
  };
  const Case cases[] = {
      // 1280×800 with a 28-pixel panel on top: the editor's 1600×900 fits below it.
      {0, 28, 1280, 772, 1600, 900, true, {0, 28, 1280, 772, true}},
      {0, 0, 1920, 1080, 1600, 900, true, {160, 90, 1600, 900, true}},
      // A fixed size keeps its size; its corner stays on the area.
      {0, 0, 1280, 800, 1600, 900, false, {0, 0, 1600, 900, true}},
      // Only the side that is too long shrinks; a second display's area has its offset.
      {1920, 0, 1280, 1024, 1600, 900, true, {1920, 62, 1280, 900, true}},
      // No area (a display that reports none): as asked.
      {0, 0, 0, 0, 1600, 900, true, {0, 0, 1600, 900, false}},
  };
  for (const auto& c : cases) {
    const pf::WindowPlace got = pf::PlaceWindow(c.ax, c.ay, c.aw, c.ah, c.w, c.h, c.resizable);
    EXPECT_EQ(got.X, c.want.X) << c.aw << "x" << c.ah;
    EXPECT_EQ(got.Y, c.want.Y) << c.aw << "x" << c.ah;
    EXPECT_EQ(got.W, c.want.W) << c.aw << "x" << c.ah;
    EXPECT_EQ(got.H, c.want.H) << c.aw << "x" << c.ah;
    EXPECT_EQ(got.Placed, c.want.Placed) << c.aw << "x" << c.ah;
  }
}
