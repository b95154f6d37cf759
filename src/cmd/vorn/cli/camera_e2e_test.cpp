// Cameras in a real project: a project made with `vorn new` gets a hero that a script
// walks to the right, a virtual camera with a dead zone following it, a zone around the
// level whose bounds clamp the view, and a shake with the fixed seed of the main output.
// Two headless runs of 600 frames give the same state hashes; played in a hidden window on
// Mesa's software renderer, the first frame shows the view clamped by the zone's bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/run/tools/probe.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::cmd {
namespace {

using clitest::Captured;

const char* const kWalkerScript = R"(package game

import "vorn/camera"

script Walker {
	func Ready() {
		camera.Shake(0.5)
	}

	func Update(dt float) {
		p := node.Position()
		node.SetPosition(Vec2{p.X + 0.05, p.Y})
	}
}
)";

// The zone's bounds start at x -5: a view W pixels wide at 64 pixels per unit is kept at
// x ≥ -5 + W/128, so the template's square at the origin is drawn left of the centre.
const char* const kCameraNodes = R"(  node "a0000000000000000000000000000020" name="Hero" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "engine.Script" version=7 {
      script "game.game.Walker" { }
    }
  }
  node "a0000000000000000000000000000021" name="FollowCam" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "camera.VirtualCamera2D" version=1 {
      priority=1
    }
    component "camera.CameraFollow2D" version=1 {
      target=node("a0000000000000000000000000000020")
      damping=[4, 4]
    }
  }
  node "a0000000000000000000000000000022" name="Level" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "camera.CameraZone2D" version=1 {
      target=node("a0000000000000000000000000000020")
      camera=node("a0000000000000000000000000000021")
      priority=10
      useBounds=true
      bounds=[-5, -20, 200, 40]
      area=[-10, -10, 200, 20]
    }
  }
)";

bool camNear(format::image::RGBA a, format::image::RGBA b, int tol = 6) {
  return std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol && std::abs(a.B - b.B) <= tol;
}

class CameraEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    clitest::WriteFile(root + "/scripts/game/walker.vns", kWalkerScript);
    clitest::AddToMainScene(root, kCameraNodes);
  }
  clitest::Dir d;
  std::string root;
};

TEST_F(CameraEndToEnd, AFollowCameraInAZoneTracksTheHeroAndReplaysDeterministically) {
  // The script is a new file of the project: its .meta file is written, not reported.
  Captured r = clitest::Exec({"check", "--ensure-meta"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "check: ok\n") << r.err;
  EXPECT_EQ(r.err.find("CAM00"), std::string::npos) << "the scene's cameras pass their checks: " << r.err;

  r = clitest::Exec({"test", "--determinism", "--frames", "600", "--every", "100"}, root);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("determinism: ok, 600 frames, ")) << r.out << r.err;

  app::run::Config cfg = clitest::PlayConfig(3);
  cfg.Logger = core::log::New({});
  auto opened = clitest::OpenToPlay(root, cfg);
  ASSERT_TRUE(opened);
  auto& game = *opened;
  engine::Engine* e = game.Engine();
  engine::World& w = *e->MainWorld();
  modules::camera::Service* cams = modules::camera::Of(&w);
  ASSERT_NE(cams, nullptr) << "the played world has the camera service";
  const auto hero = game.Scene->Find(game.Scene->Root(), "Hero");
  const auto vcam = game.Scene->Find(game.Scene->Root(), "FollowCam");
  const auto level = game.Scene->Find(game.Scene->Root(), "Level");
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(e->Step(game.Driver())) << "the game stopped";

  EXPECT_EQ(cams->Active(""), vcam);
  EXPECT_EQ(cams->find("")->zone, level) << "the zone lifts the follow camera";
  const float heroX = game.Scene->Local(hero).Position.X;
  EXPECT_NEAR(heroX, 0.05f * 400, 0.1f);
  const modules::camera::Pose pose = cams->Logical("");
  EXPECT_LT(pose.Position.X, heroX) << "the camera trails the walking hero";
  EXPECT_GT(pose.Position.X, heroX - 3) << "by about the half width of the dead zone";
  EXPECT_LT(cams->Trauma(""), 0.01f) << "the shake of Ready has faded";
  auto hasher = core::rewind::NewHasher();
  auto state = app::run::WorldHash(w, hasher);
  EXPECT_NE(std::ranges::find(state.Covered, "camera.service"), state.Covered.end());
  game.Close();
}

TEST_F(CameraEndToEnd, TheFirstFrameShowsTheViewClampedByTheZone) {
  const std::string& display = platform::sdl::testing::XDisplay::Display();
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::SoftwareDisplay screen(display, d.path);
  auto opened = clitest::OpenToPlay(root, clitest::PlayConfig(1, /*hidden=*/true));
  ASSERT_TRUE(opened);
  auto& game = *opened;
  std::optional<core::errs::Result<format::image::Image>> captured;
  game.Engine()->CaptureFrame([&](core::errs::Result<format::image::Image> img) { captured = std::move(img); });
  ASSERT_TRUE(game.Engine()->Step(game.Driver()));
  ASSERT_TRUE(captured.has_value()) << "no frame was drawn";
  ASSERT_TRUE(captured->has_value()) << captured->error().Text();
  const format::image::Image& img = **captured;
  ASSERT_GT(img.Width(), 0);

  modules::camera::Service* cams = modules::camera::Of(game.Engine()->MainWorld());
  ASSERT_NE(cams, nullptr);
  auto [view, drawn] = cams->View("");
  ASSERT_TRUE(drawn) << "the Camera 2D was adjusted through camera2d.adjust";
  const float scale = float(img.Width()) / view.Viewport.W;  // image pixels per view pixel
  const float halfUnits = view.Viewport.W / 64 / 2;
  EXPECT_NEAR(cams->Logical("").Position.X, -5 + halfUnits, 1e-3) << "clamped to the zone's bounds";
  EXPECT_GT(cams->Trauma(""), 0.4f) << "the shake of Ready is on";
  // The first frame's noise time is a whole number, where the noise is 0: the shake shows
  // from the next frames on.
  // The square at the origin: 5 - halfUnits units from the view's centre.
  const int cx = int(float(img.Width()) / 2 + (0 - cams->Render("").Position.X) * 64 * scale);
  const int cy = img.Height() / 2;
  EXPECT_TRUE(camNear(img.At(cx, cy), {0xe0, 0x7b, 0x39, 0xff})) << "square at x " << cx << ": " << int(img.At(cx, cy).R);
  EXPECT_TRUE(camNear(img.At(img.Width() / 2, cy), {0x0a, 0x0d, 0x12, 0xff}))
      << "the centre shows the clear colour: " << int(img.At(img.Width() / 2, cy).R);
  if (const char* out = std::getenv("VORN_CAMERA_SHOT"); out && *out) {
    auto [shot, err] = app::run::tools::shot(root, "camera", 1, 640, img);
    if (!err) clitest::WriteFile(out, std::string(shot.PNG.begin(), shot.PNG.end()));
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(game.Engine()->Step(game.Driver()));
  EXPECT_NE(cams->Render(""), cams->Logical("")) << "the drawn pose is shaken";
  game.Close();
}

}  // namespace
}  // namespace vorn::cmd
