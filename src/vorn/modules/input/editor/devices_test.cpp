// The Input Devices panel: its texts, and the virtual gamepad driving a playing game's
// input service through the platform's next poll, press and release edges included.
#include <gtest/gtest.h>

#include <regex>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/modules/input/input_test.hpp"
#include "vorn/platform/headless/headless.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::input::editor {
namespace {

namespace pin = vorn::platform::input;

TEST(InputDevices, StateTextsAndValues) {
  pin::State st;
  st.ApplyPadAdded(5, "pad");
  st.ApplyPadButton(5, pin::PadButton{0}, true);
  st.ApplyPadButton(5, pin::PadButton{9}, true);
  st.ApplyPadAxis(5, pin::PadAxis{0}, 0.52f);
  st.ApplyPadAxis(5, pin::PadAxis{1}, 0.04f);
  EXPECT_EQ(padState(st, 0), "A LB LeftX=0.52 ");
  EXPECT_EQ(padState(st, 4), "");
  struct Row {
    Kind k;
    bool down;
    float x, y;
    std::string want;
  } rows[] = {{KindButton, true, 0, 0, "held"},         {KindButton, false, 0, 0, ""},
              {KindAxis1, false, -0.5f, 0, "-0.50"},    {KindAxis2, false, 0.6f, 0.8f, "(0.60, 0.80)"},
              {KindPointer, false, 640, 360, "(640.00, 360.00)"}};
  for (const Row& r : rows) EXPECT_EQ(valueText(r.k, r.down, r.x, r.y), r.want);
  EXPECT_EQ(deviceName(-1), "none");
  EXPECT_EQ(deviceName(0), "Keyboard & Mouse");
  EXPECT_EQ(deviceName(2), "Pad 2");
}

// A game loop in small: each frame the state rolls over, the platform's events are
// applied, the game's service reads the state, and then the panel draws.
struct devicesRig {
  ui::uitest::Driver ui{600, 500};
  pin::State st;
  platform::headless::Platform plat{{}};
  std::shared_ptr<Service> svc = std::make_shared<Service>(
      UserKeys{}, testing::configOf("stack=[Play]\naction {\n name=Jump\n type=button\n bind=[\"Pad.A\"]\n}\n"
                                    "context {\n name=Play\n actions=[Jump]\n}\n"));
  std::unique_ptr<engine::World> w = engine::NewWorld("play");
  std::shared_ptr<Devices> d = std::make_shared<Devices>();
  std::shared_ptr<vorn::editor::core::workspace::Panel> panel = NewDevices(d);
  Clock clock{};
  std::string dump;
  bool aPressedAtRead = false;  // the pad's own press edge as the game reads the state

  devicesRig() {
    w->SetService("input.service", engine::ServiceValue::Of<Service>(svc));
    d->world = [this] { return w.get(); };
    d->input = [this] { return &st; };
    d->injector = [this]() -> platform::Injector* { return &plat; };
  }
  void frame() {
    st.BeginFrame();
    plat.PollEvents([this](const platform::Event& e) { platform::ApplyInput(st, e); });
    clock.Dt = 1.0 / 60;
    clock.Real += clock.Dt;
    clock.Game += clock.Dt;
    ++clock.Next;
    aPressedAtRead = st.PadConnected(0) && st.PadPressed(0, pin::PadButton{0});
    svc->Frame(&st, clock);
    auto& l = ui.Frame([&](ui::core::Context& c) {
      c.Cursor() = {0, 0, 600, 24, 4, 2};
      vorn::editor::core::services::Frame f{&c, nullptr, ui.Time, true};
      panel->Draw(f, {0, 0, 600, 500});
    });
    dump = ui::uitest::DumpLayer(l, 0);
  }
  std::pair<float, float> at(std::string_view s) {
    std::smatch mt;
    if (!std::regex_search(dump, mt, std::regex("text ([-0-9.]+),([-0-9.]+) \"" + std::string(s) + "\""))) {
      ADD_FAILURE() << "no text " << s << "\n" << dump;
      return {-100, -100};
    }
    return {std::stof(mt[1]), std::stof(mt[2])};
  }
};

TEST(InputDevices, TheVirtualGamepadDrivesAPlayingGame) {
  devicesRig r;
  r.frame();
  EXPECT_NE(r.dump.find("\"Active device: none\""), std::string::npos) << r.dump;
  EXPECT_EQ(r.dump.find("Pad 1:"), std::string::npos);
  auto [tx, ty] = r.at("Virtual Gamepad");
  r.ui.Move(tx + 2, ty + 4).Press();
  r.frame();
  r.ui.Release();
  r.frame();
  ASSERT_TRUE(r.d->virt);
  r.frame();
  EXPECT_NE(r.dump.find("\"Pad 1: Virtual Gamepad   \""), std::string::npos) << r.dump;

  // Press A: the game sees the press at the next poll, the panel shows it held.
  auto [ax, ay] = r.at("A");
  r.ui.Move(ax + 1, ay + 2).Press();
  r.frame();
  EXPECT_FALSE(r.svc->Held("Jump")) << "the press reaches the game at the next poll";
  r.frame();
  EXPECT_TRUE(r.svc->Pressed("Jump"));
  EXPECT_TRUE(r.aPressedAtRead) << "the state's press edge is there when the game reads it";
  // Holding the mouse button while leaving the key keeps A down.
  r.ui.Move(ax + 100, ay + 100);
  r.frame();
  EXPECT_TRUE(r.svc->Held("Jump"));
  EXPECT_FALSE(r.svc->Pressed("Jump"));
  EXPECT_NE(r.dump.find("\"Pad 1: Virtual Gamepad   A \""), std::string::npos) << r.dump;
  EXPECT_NE(r.dump.find("\"held   [A]\""), std::string::npos) << r.dump;
  r.ui.Release();
  r.frame();
  r.frame();
  EXPECT_TRUE(r.svc->Released("Jump"));
  EXPECT_FALSE(r.svc->Held("Jump"));

  // A press and release between two polls still gives the game both edges.
  r.ui.Move(ax + 1, ay + 2).Press();
  r.frame();
  r.ui.Release();
  r.frame();
  EXPECT_TRUE(r.svc->Pressed("Jump"));
  r.frame();
  EXPECT_TRUE(r.svc->Released("Jump"));

  // Turning the gamepad off while A is held reports A released and clears the held flags.
  r.ui.Move(ax + 1, ay + 2).Press();
  r.frame();
  r.frame();
  ASSERT_TRUE(r.d->held[0]);
  r.d->SetVirtual(&r.st, false);
  EXPECT_TRUE(r.st.PadReleased(0, pin::PadButton{0}) || !r.st.PadConnected(0));
  EXPECT_FALSE(r.d->held[0]);
  r.ui.Release();
  r.frame();
  EXPECT_EQ(r.dump.find("Pad 1:"), std::string::npos) << r.dump;
  EXPECT_FALSE(r.svc->Held("Jump"));
}

TEST(InputDevices, TheLeftStickSaturatesAndSpringsBack) {
  devicesRig r;
  r.d->SetVirtual(&r.st, true);
  r.d->SetVirtual(&r.st, true);  // no second pad
  int pads = 0;
  for (int s = 0; s < 4; ++s) pads += r.st.PadConnected(s) ? 1 : 0;
  EXPECT_EQ(pads, 1);
  r.frame();
  std::array<core::mathx::Vec2, 2> centres{};
  // The pad block starts below the toggle row.
  auto [tx, ty] = r.at("Virtual Gamepad");
  (void)tx;
  const float blockY = ty - (24 - 14) / 2.0f + 24 + 2;
  padLayout(0, blockY, &centres);
  r.ui.Move(centres[0].X, centres[0].Y).Press();
  r.frame();
  r.ui.Move(centres[0].X + 88, centres[0].Y);
  r.frame();
  r.frame();
  EXPECT_FLOAT_EQ(r.st.PadAxisValue(0, pin::PadAxis{0}), 1);
  EXPECT_FLOAT_EQ(r.st.PadAxisValue(0, pin::PadAxis{1}), 0);
  r.ui.Release();
  r.frame();
  r.frame();
  EXPECT_FLOAT_EQ(r.st.PadAxisValue(0, pin::PadAxis{0}), 0);
  EXPECT_FLOAT_EQ(r.st.PadAxisValue(0, pin::PadAxis{4}), 0);  // the triggers are never driven
}

}  // namespace
}  // namespace vorn::modules::input::editor
