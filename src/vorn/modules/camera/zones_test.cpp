// Zones: which camera a zone lifts and when, their order by entry, and the view clamp.
#include <numbers>

#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::camera::camtest {
namespace {

TEST(ZoneGeometry, ContainsUsesTheBoxAroundTheTurnedArea) {
  const mathx::Rect area{-1, -1, 2, 2};
  const float r = std::sqrt(2.0f) - 1e-5f;
  struct tc {
    mathx::Vec2 p;
    float rot;
    bool in;
  };
  for (const tc& t : {tc{{1, 1}, 0, true}, tc{{1.0001f, 0}, 0, false}, tc{{-1, -1}, 0, true},
                      tc{{r, r}, float(std::numbers::pi / 4), true}, tc{{1.5f, 0}, float(std::numbers::pi / 4), false}})
    EXPECT_EQ(zoneContains(area, t.p, Placed(0, 0, t.rot)), t.in) << t.p.X << "," << t.p.Y << " rot " << t.rot;
  const auto c = ZoneCorners({1, 2, 3, 4}, Placed(10, 0));
  EXPECT_EQ(c[0], (mathx::Vec2{11, 2}));
  EXPECT_EQ(c[2], (mathx::Vec2{14, 6}));
}

TEST(ZoneGeometry, ClampKeepsTheViewInsideOrCentred) {
  RenderView v{};
  v.Viewport = {0, 0, 300, 300};
  v.Camera.Zoom = 10;  // a 30×30 view
  struct tc {
    float x;
    mathx::Rect b;
    float want;
  };
  for (const tc& t : {tc{-50, {0, 0, 20, 100}, 10}, tc{50, {0, 0, 30, 100}, 15}, tc{-3, {0, 0, 100, 100}, 15},
                      tc{99, {0, 0, 100, 100}, 85}, tc{40, {0, 0, 100, 100}, 40}})
    EXPECT_FLOAT_EQ(clampView({t.x, 50}, 10, t.b, v).X, t.want) << t.x << " in width " << t.b.W;
  v.Camera.Zoom = 30;  // a 10-wide view keeps its centre between 5 and 95
  EXPECT_FLOAT_EQ(clampView({0, 50}, 0, {0, 0, 100, 100}, v).X, 5);
}

struct Zones : ::testing::Test {
  World w;
  Service* c = nullptr;
  H hero;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    c = w.svc();
    hero = w.Node("Hero");
  }
  CameraZone2D* Zone(H n, mathx::Vec2 at, int32_t priority, H camera = {}) {
    w.s->SetPosition(n, at);
    auto* z = scene::Add<CameraZone2D>(*w.s, n);
    *z = DefaultZone();
    z->Target.Set(w.s.get(), hero);
    z->Priority = priority;
    if (!camera.IsZero()) z->Camera.Set(w.s.get(), camera);
    return z;
  }
  void Step(mathx::Vec2 heroAt) {
    w.s->SetPosition(hero, heroAt);
    w.s->Flush();
    w.s->UpdateTransforms();
    c->Update(0.1f, 0.1f);
  }
};

TEST_F(Zones, LaterEntriesWinAndLeavingRestoresTheOther) {
  const H base = w.Cam("base", 5);
  const H c1 = w.Cam("c1", 0), c2 = w.Cam("c2", 0);
  const H z1 = w.Node("z1"), z2 = w.Node("z2");
  Zone(z1, {0, 0}, 10, c1);
  Zone(z2, {6, 0}, 10, c2);
  Step({-3, 0});
  EXPECT_EQ(c->Active(""), c1);
  EXPECT_EQ(c->find("")->zone, z1);
  Step({3, 0});  // inside both; z2 entered later
  EXPECT_EQ(c->Active(""), c2);
  Step({9, 0});  // left z1 only
  EXPECT_EQ(c->Active(""), c2);
  Step({3, 0});  // back into z1: now the later entry
  EXPECT_EQ(c->Active(""), c1);
  Step({20, 0});
  EXPECT_EQ(c->Active(""), base);
  EXPECT_EQ(c->find("")->zone, H{});
  EXPECT_EQ(c->zoneList().size(), 2u);
  EXPECT_EQ(c->zoneList()[0].seq, 3u);
}

TEST_F(Zones, WhichCameraAZoneLiftsAndWhatTriggersIt) {
  const H base = w.Cam("base", 5);
  const H own = w.Cam("own", 0);
  const H plain = w.Node("plain");
  CameraZone2D* z = Zone(own, {0, 0}, 10);
  z->Target.Clear();  // falls back to the follow target of the camera
  auto* f = scene::Add<CameraFollow2D>(*w.s, own);
  *f = DefaultFollow();
  f->Target.Set(w.s.get(), hero);
  Step({0, 0});
  EXPECT_EQ(c->Active(""), own) << "empty Camera: the zone node's own virtual camera";
  // A Camera without a virtual camera disables the zone, even with one on the zone node.
  scene::Get<CameraZone2D>(*w.s, own)->Camera.Set(w.s.get(), plain);
  Step({0, 0});
  EXPECT_EQ(c->Active(""), base);
  EXPECT_EQ(c->zoneList().at(0).vc, H{});
  // A zone below its camera's own priority loses to it; an inactive zone node has no record.
  scene::Get<CameraZone2D>(*w.s, own)->Camera.Clear();
  scene::Get<CameraZone2D>(*w.s, own)->Priority = -1;
  w.vc(own).Priority = 7;
  Step({0, 0});
  EXPECT_EQ(c->Active(""), own);
  EXPECT_EQ(c->find("")->zone, H{});
  w.s->SetEnabled(own, false);
  Step({0, 0});
  EXPECT_TRUE(c->zoneList().empty());
  EXPECT_EQ(c->Active(""), base);
}

TEST_F(Zones, ATargetOnTheEdgeIsInside) {
  w.Cam("base", 5);
  const H z = w.Cam("zc", 0);
  Zone(z, {0, 0}, 10);
  Step({4, 3});
  EXPECT_EQ(c->Active(""), z);
  EXPECT_TRUE(c->zoneList().at(0).inside);
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
