// The records' new values, the editor's checks, the declarations and the module's world
// services.
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::camera::camtest {
namespace {

// Fixes what authors and other modules see of the camera types: warning texts, starting values,
// registry entries, and which worlds carry the service. camCodes turns diagnostics into "code:
// message" strings and expects them to be warnings that do not block play, so the check tests
// compare whole lists, order included. The module tests open worlds of both kinds, edit and play,
// and the last one runs frames against a paused clock to show that updates and unscaled blends go
// on.
std::vector<std::string> camCodes(const std::vector<engine::problems::Diagnostic>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) {
    EXPECT_EQ(d.Severity, engine::problems::Warning);
    EXPECT_FALSE(d.BlocksPlay);
    out.push_back(d.Code + ": " + d.Message);
  }
  return out;
}

TEST(CameraTypes, ChecksOfTheRecords) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const H bare = w.Node("bare");
  const H vcNode = w.Cam("vc", 0);
  w.s->Flush();
  using V = std::vector<std::string>;
  // A default follow has no Target, so the bare node draws both warnings, in the order
  // validateFollow tests them.
  EXPECT_EQ(camCodes(validateFollow(*w.s, bare, DefaultFollow())),
            (V{"CAM001: Camera Follow 2D needs a Virtual Camera 2D on the same node", "CAM004: Camera Follow 2D has no Target"}));
  EXPECT_EQ(camCodes(validateShake(*w.s, bare, DefaultShake())),
            (V{"CAM001: Camera Shake 2D needs a Virtual Camera 2D on the same node"}));
  EXPECT_TRUE(validateShake(*w.s, vcNode, DefaultShake()).empty());
  // The default area has a size and UseBounds is off, which leaves just the missing camera.
  EXPECT_EQ(camCodes(validateZone(*w.s, bare, DefaultZone())),
            (V{"CAM002: Camera Zone 2D needs a Camera or a Virtual Camera 2D on the same node"}));
  CameraZone2D z = DefaultZone();
  // One empty side is enough to lose the area, whatever the other one is.
  z.Area = {0, 0, 0, 1};
  // Bounds was never set and is still zero, so turning it on adds the third warning.
  z.UseBounds = true;
  EXPECT_EQ(camCodes(validateZone(*w.s, bare, z)),
            (V{"CAM002: Camera Zone 2D needs a Camera or a Virtual Camera 2D on the same node",
               "CAM003: Camera Zone 2D: Area has no size, the zone never triggers", "CAM003: Camera Zone 2D: Bounds has no area"}));
  VirtualCamera2D v = DefaultVirtual();
  EXPECT_TRUE(validateVirtual(*w.s, vcNode, v).empty()) << "zero bounds are fine while unused";
  v.UseBounds = true;
  // A negative height counts as no area, just as 0 does.
  v.Bounds = {0, 0, 5, -1};
  EXPECT_EQ(camCodes(validateVirtual(*w.s, vcNode, v)),
            (V{"CAM003: Virtual Camera 2D: Bounds has no area, the camera is not clamped"}));
}

TEST(CameraTypes, NewValuesAndDeclarations) {
  const VirtualCamera2D v = DefaultVirtual();
  EXPECT_FLOAT_EQ(v.BlendTime, 0.5f);
  EXPECT_EQ(v.BlendCurve.Ease, core::curve::Easing::InOutQuad);
  EXPECT_TRUE(v.BlendCurve.Keys.empty());
  EXPECT_EQ(v.TimeDomain, TimeDomain::Unscaled);
  EXPECT_TRUE(v.Output.empty());

  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const schema::Registry& reg = *w.types->Schema();
  struct tc {
    const char* name;
    const char* display;
    // The trailing underscore is needed because requires is a keyword since C++20.
    std::vector<std::string> requires_;
  };
  for (const tc& t : {tc{"camera.VirtualCamera2D", "Virtual Camera 2D", {}},
                      tc{"camera.CameraFollow2D", "Camera Follow 2D", {"camera.VirtualCamera2D"}},
                      tc{"camera.CameraShake2D", "Camera Shake 2D", {"camera.VirtualCamera2D"}},
                      tc{"camera.CameraZone2D", "Camera Zone 2D", {}},
                      tc{"camera.CameraBrain2D", "Camera Output Selector 2D", {}}}) {
    const schema::TypeDescriptor* d = reg.ByName(t.name);
    // Has to be an ASSERT: the lines below dereference d.
    ASSERT_NE(d, nullptr) << t.name;
    EXPECT_EQ(d->DisplayName, t.display);
    EXPECT_EQ(d->Category, "Camera");
    EXPECT_EQ(d->Owner, "camera");
    EXPECT_EQ(d->Requires, t.requires_) << t.name;
  }
  EXPECT_EQ(reg.ByName("camera.CameraBrain2D")->SearchAliases,
            (std::vector<std::string>{"Camera Brain 2D", "Мозг камеры 2D"}));
  // A component added by type starts from its new value; the output selector is zero.
  const H n = w.Node("n");
  // Ensure gets only the descriptor, so the 25 checked below has to come from DefaultShake through
  // the registered Default.
  mod::Ensure(*w.s, n, *reg.ByName("camera.CameraShake2D"));
  w.s->Flush();
  EXPECT_FLOAT_EQ(scene::Get<CameraShake2D>(*w.s, n)->Frequency, 25);
}

TEST(CameraModule, PlayWorldsGetTheServiceEditWorldsDoNot) {
  {
    // The inner block closes the edit world before the play world opens.
    World edit;
    ASSERT_NO_FATAL_FAILURE(edit.Open(false));
    EXPECT_EQ(edit.svc(), nullptr);
    EXPECT_FALSE(edit.world->ServiceAny("camera2d.adjust"));
  }
  World play;
  ASSERT_NO_FATAL_FAILURE(play.Open(true));
  ASSERT_NE(play.svc(), nullptr);
  auto adjust = play.world->ServiceAny("camera2d.adjust");
  ASSERT_TRUE(adjust);
  // The cast matters: a base class pointer may differ in address from the Service pointer, so the
  // expected value must be converted to Adjuster as well.
  EXPECT_EQ(adjust->Ptr<contracts::camera2d::Adjuster>(), static_cast<contracts::camera2d::Adjuster*>(play.svc()));
  EXPECT_NE(adjust->Ptr<contracts::camera2d::Viewer>(), nullptr);
  // The hub asks the service whether a blend lives.
  ASSERT_NE(play.svc()->Hub(), nullptr);
  // No blend has been started, so no handle is alive, 5 included.
  EXPECT_FALSE(play.svc()->Hub()->HandleAlive(BlendTypeKey(), 5));
  // A foreign value under the service id is no camera service.
  play.world->SetService("camera.service", engine::ServiceValue(std::make_shared<int>(3)));
  EXPECT_EQ(play.svc(), nullptr);
  play.detach();
  // Cleared after the call so that it cannot run a second time.
  play.detach = nullptr;
  EXPECT_FALSE(play.world->ServiceAny("camera.service"));
  EXPECT_FALSE(play.world->ServiceAny("camera2d.adjust"));
}

TEST(CameraModule, TheUpdateRunsWhilePausedWithTheClocksTimes) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const H a = w.Cam("a", 1);
  const H b = w.Cam("b", 0);
  w.vc(b).BlendTime = 1;
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();
  ASSERT_EQ(w.svc()->Active(""), a);
  // Two checks: the call succeeded, and the handle it returned is not zero.
  auto k = w.svc()->BlendTo(b, 0, false);
  ASSERT_TRUE(k && *k);
  w.world->Time->SetPaused(true);
  const uint64_t ticks = w.svc()->Ticks();
  // 40 frames of 1/32 s make 1.25 s of real time, past the 1 s BlendTime of b. 1/32 is exact in
  // binary, so the sum carries no rounding error.
  for (int i = 0; i < 40; ++i) w.Frame(1.0 / 32);
  EXPECT_EQ(w.svc()->Ticks(), ticks + 40) << "the system runs while paused";
  EXPECT_TRUE(w.svc()->BlendDone(*k)) << "an unscaled blend ends in real time while paused";
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
