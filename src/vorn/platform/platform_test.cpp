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
