/*
 * Checks the orbit camera without a device, from its default pose through the fallbacks for bad
 * fields to input and framing. Expected numbers follow from the default distance of 10 and field
 * of view of 60 degrees. Several checks run in sequence on one camera, so each step starts from
 * the state the previous one left.
 */
#include "vorn/editor/panels/sceneview/orbit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace sv = vorn::editor::panels::sceneview;
namespace mathx = vorn::core::mathx;
namespace rv = vorn::render::view;
using mathx::Vec3;

TEST(OrbitCamera, DefaultsAndDirections) {
  const sv::Camera3D c = sv::DefaultCamera3D();
  EXPECT_EQ(c.Target, (Vec3{0, 0, 0}));
  EXPECT_EQ(c.Distance, 10);
  EXPECT_EQ(c.Yaw, 0.6f);
  EXPECT_EQ(c.Pitch, -0.45f);
  EXPECT_EQ(c.FOV, 60);
  EXPECT_FALSE(c.Ortho);
  // The eye sits at the distance behind the target and looks at it; negative pitch is above.
  EXPECT_NEAR(c.Position().Sub(c.Target).Len(), 10, 1e-4f);
  EXPECT_TRUE(c.Forward().NearlyEqual(c.Target.Sub(c.Position()).Normalized(), 1e-5f));
  EXPECT_GT(c.Position().Y, 0);
  EXPECT_NEAR(c.Right().Dot(c.Up()), 0, 1e-6f);
  EXPECT_TRUE(c.Eye().Translation().NearlyEqual(c.Position(), 1e-5f));
}

TEST(OrbitCamera, SanitisedFieldOfViewAndDistance) {
  struct {
    float fov;
    // The limits are exclusive: 1 and 179 themselves fall back to 60, while 1.5 and 178 pass
    // through. NaN fails both comparisons and falls back as well.
    float want;
  } fovs[] = {{1, 60}, {179, 60}, {0, 60}, {200, 60}, {NAN, 60}, {1.5f, 1.5f}, {178, 178}, {60, 60}};
  sv::Camera3D ref = sv::DefaultCamera3D();
  for (const auto& f : fovs) {
    sv::Camera3D c = ref;
    c.FOV = f.fov;
    sv::Camera3D want = ref;
    want.FOV = f.want;
    EXPECT_FLOAT_EQ(c.halfHeight(), want.halfHeight()) << f.fov;
    EXPECT_FLOAT_EQ(c.View({0, 0, 100, 100}).FOV, mathx::Deg2Rad(f.want)) << f.fov;
    c.Frame({0, 0, 0}, {1, 1, 1});
    want.Frame({0, 0, 0}, {1, 1, 1});
    EXPECT_FLOAT_EQ(c.Distance, want.Distance) << f.fov;
  }

  struct {
    float dist;
    // At distance 1000 the near plane would be 2 and is capped at 1; at 1 it would be 0.002 and is
    // raised to 0.01. Zero and -5 are read as 0.05.
    float near, far;
  } clips[] = {{10, 0.02f, 1000}, {1000, 1, 50000}, {1, 0.01f, 1000}, {0, 0.01f, 1000}, {-5, 0.01f, 1000}};
  for (const auto& c : clips) {
    sv::Camera3D cam = ref;
    cam.Distance = c.dist;
    EXPECT_FLOAT_EQ(cam.clip().Near, c.near) << c.dist;
    EXPECT_FLOAT_EQ(cam.clip().Far, c.far) << c.dist;
  }
  sv::Camera3D zero = ref;
  zero.Distance = -3;
  EXPECT_NEAR(zero.Position().Sub(zero.Target).Len(), 0.05f, 1e-6f);
  // A height of 0 or less counts as one pixel, which then spans the whole visible height.
  EXPECT_FLOAT_EQ(zero.WorldPerPixel(0), 2 * zero.halfHeight());
  EXPECT_FLOAT_EQ(zero.WorldPerPixel(-4), zero.WorldPerPixel(1));
}

TEST(OrbitCamera, OrbitPanDollyStayInRange) {
  sv::Camera3D c = sv::DefaultCamera3D();
  c.Orbit(100, 0);
  // 100 pixels at 0.006 radians each turn the yaw by exactly the initial 0.6.
  EXPECT_FLOAT_EQ(c.Yaw, 0.6f - 0.6f);
  c.Orbit(0, 1e6f);
  EXPECT_EQ(c.Pitch, -1.55f);
  c.Orbit(0, -1e7f);
  EXPECT_EQ(c.Pitch, 1.55f);
  c.Orbit(1e5f, 0);
  EXPECT_LT(c.Yaw, -500) << "yaw is not wrapped";

  // A pan drags the scene with the pointer: right moves the target left, down moves it up.
  sv::Camera3D p = sv::DefaultCamera3D();
  p.Pan(10, 0, 100);
  EXPECT_LT(p.Target.Dot(p.Right()), 0);
  // The visible height is about 11.547 units, so 10 of 100 pixels move the target by about 1.155.
  EXPECT_NEAR(p.Target.Len(), 10 * p.WorldPerPixel(100), 1e-5f);
  sv::Camera3D q = sv::DefaultCamera3D();
  q.Pan(0, 10, 100);
  EXPECT_GT(q.Target.Dot(q.Up()), 0);

  sv::Camera3D d = sv::DefaultCamera3D();
  d.Dolly(1);
  EXPECT_FLOAT_EQ(d.Distance, 8.5f);
  d.Dolly(1000);
  // A thousand steps shrink the factor to practically zero, so the lower clamp decides.
  EXPECT_EQ(d.Distance, 0.05f);
  d.Dolly(-100000);
  // The power overflows to infinity here, and the clamp still yields the maximum.
  EXPECT_EQ(d.Distance, 100000);
  d.Distance = -1;
  d.Dolly(0);
  // Even zero steps write a distance back, so the invalid -1 is replaced by the minimum.
  EXPECT_EQ(d.Distance, 0.05f);
}

TEST(OrbitCamera, FramingAndViews) {
  sv::Camera3D c = sv::DefaultCamera3D();
  c.Frame({2, 2, 2}, {2, 2, 2});
  EXPECT_EQ(c.Target, (Vec3{2, 2, 2}));
  // 1.1 * 0.25 / sin(30 degrees) is 0.55.
  EXPECT_NEAR(c.Distance, 0.55f, 1e-6f) << "a point frames as radius 0.25";
  c.Frame({-1e9f, 0, 0}, {1e9f, 0, 0});
  EXPECT_EQ(c.Distance, 100000);
  c.Ortho = true;
  c.Frame({-1, -1, -1}, {1, 1, 1});
  // The half diagonal is sqrt(3), which gives a distance of about 3.3; framing leaves the yaw
  // alone.
  EXPECT_NEAR(c.Distance, 1.1f * std::sqrt(3.0f) / std::tan(0.5236f), 1e-4f);
  EXPECT_EQ(c.Yaw, 0.6f);

  // Switching to orthographic keeps the target's apparent size.
  const rv::View o = c.View({0, 0, 640, 480});
  EXPECT_EQ(o.Projection, rv::ProjectionOrthographic);
  EXPECT_EQ(o.Label, "ortho");
  EXPECT_FLOAT_EQ(o.OrthoSize, c.halfHeight());
  EXPECT_FLOAT_EQ(o.Near, -o.Far);
  c.Ortho = false;
  const rv::View p = c.View({0, 0, 640, 480});
  EXPECT_EQ(p.Label, "perspective");
  EXPECT_FLOAT_EQ(p.Near, c.clip().Near);
  // The target projects to the viewport's centre in both projections.
  for (const rv::View& v : {o, p}) {
    const auto s = v.WorldToScreen3(c.Target);
    ASSERT_TRUE(s.Visible);
    EXPECT_NEAR(s.Point.X, 320, 0.01f);
    EXPECT_NEAR(s.Point.Y, 240, 0.01f);
  }
}

}  // namespace
