#include "vorn/editor/core/gizmo/gizmo3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vorn/render/debug/debug.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace {

namespace gz = vorn::editor::core::gizmo;
namespace mathx = vorn::core::mathx;
namespace rv = vorn::render::view;
using mathx::Quat;
using mathx::Vec3;

// A camera at (0, 0, 10) looking down -Z with a 60 degree field of view over 1280 x 720.
rv::View frontView() {
  rv::View v;
  v.Projection = rv::ProjectionPerspective;
  v.Eye = mathx::Mat4TRS({0, 0, 10}, mathx::QuatIdentity(), {1, 1, 1});
  v.FOV = mathx::Deg2Rad(60);
  v.Near = 0.1f;
  v.Far = 1000;
  v.Viewport = {0, 0, 1280, 720};
  return v;
}

gz::Frame3 frontFrame() { return gz::Frame3{.View = frontView(), .Pivot = {0, 0, 0}}; }

float axisLen(const gz::Frame3& f) { return gz::PxToWorld(f.Pivot, 90, f.View); }

TEST(Gizmo3D, LabelsAndAxes) {
  EXPECT_EQ(gz::Label(gz::Op3Move), "Move");
  EXPECT_EQ(gz::Label(gz::Op3Rotate), "Rotate");
  EXPECT_EQ(gz::Label(gz::Op3Scale), "Scale");
  EXPECT_EQ(gz::Label(gz::Op3(7)), "Move");
  EXPECT_EQ(gz::Axis(gz::Part3Z), 2);
  EXPECT_EQ(gz::Axis(gz::Part3XY), -1);
  gz::Frame3 f;  // all-zero rotation is the identity
  EXPECT_EQ(f.Axis(1), (Vec3{0, 1, 0}));
  f.Rotation = mathx::QuatAxisAngle({0, 0, 1}, mathx::kHalfPi);
  EXPECT_TRUE(f.Axis(0).NearlyEqual({0, 1, 0}, 1e-6f));
}

TEST(Gizmo3D, PixelsToWorldAtThePivotDepth) {
  const rv::View v = frontView();
  EXPECT_NEAR(gz::PxToWorld({0, 0, 0}, 90, v), 1.443f, 0.001f);
  rv::View noFov = v;
  noFov.FOV = 0;
  EXPECT_FLOAT_EQ(gz::PxToWorld({0, 0, 0}, 90, noFov), gz::PxToWorld({0, 0, 0}, 90, v));
  EXPECT_NEAR(gz::PxToWorld({0, 0, 20}, 10, v), 0.001f * 20 * std::tan(0.5236) / 720, 1e-7f)
      << "a point behind the eye counts at the least depth";
  rv::View ortho = v;
  ortho.Projection = rv::ProjectionOrthographic;
  ortho.OrthoSize = 5;
  ortho.Viewport.H = 0;
  EXPECT_FLOAT_EQ(gz::PxToWorld({0, 0, -100}, 3, ortho), 30);
}

TEST(Gizmo3D, HitTestPicksTheNearestHandleAndTheCentreFirst) {
  const gz::Frame3 f = frontFrame();
  const float l = axisLen(f);
  struct {
    const char* name;
    gz::Op3 op;
    Vec3 o, d;
    gz::Part3 want;
  } cases[] = {
      {"centre over the pivot", gz::Op3Move, {0.01f, 0.01f, 10}, {0, 0, -1}, gz::Part3Center},
      {"rotation has no centre", gz::Op3Rotate, {0.01f, 0.01f, 10}, {0, 0, -1}, gz::Part3None},
      {"x arrow", gz::Op3Move, {0.7f * l, 0, 10}, {0, 0, -1}, gz::Part3X},
      {"y arrow of scale", gz::Op3Scale, {0, 0.9f * l, 10}, {0, 0, -1}, gz::Part3Y},
      {"xy plane square", gz::Op3Move, {0.3f * l, 0.3f * l, 10}, {0, 0, -1}, gz::Part3XY},
      {"scale has no planes", gz::Op3Scale, {0.3f * l, 0.3f * l, 10}, {0, 0, -1}, gz::Part3None},
      {"z ring", gz::Op3Rotate, {l, 0, 10}, {0, 0, -1}, gz::Part3Z},
      // Passes the Z arrow at t = 1 and the X arrow at t = 2: the nearer wins.
      {"z before x", gz::Op3Scale, {-0.5f * l, 0, l}, {0.5f * l, 0, -0.5f * l}, gz::Part3Z},
      // Runs in the ring's plane: parallel, never hit.
      {"ring edge-on", gz::Op3Rotate, {-5, 0, 0}, {1, 0, 0}, gz::Part3None},
      {"nothing", gz::Op3Move, {3 * l, 3 * l, 10}, {0, 0, -1}, gz::Part3None},
  };
  for (const auto& c : cases) EXPECT_EQ(gz::Hit3(c.op, c.o, c.d, f), c.want) << c.name;
  // A ray crossing an arrow within 1.5 tolerances of the pivot picks the centre.
  EXPECT_EQ(gz::Hit3(gz::Op3Move, {0.1f * l, 0, 10}, {0, 0, -1}, f), gz::Part3Center);
}

TEST(Gizmo3D, GeometryHelpers) {
  using namespace gz::geom3;
  EXPECT_FALSE(closestOnLine({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}).Ok) << "parallel";
  EXPECT_FALSE(closestOnLine({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}).Ok);
  const auto lp = closestOnLine({0, 0, 5}, {0, 0, -1}, {-2, 0, 0}, {1, 0, 0});
  ASSERT_TRUE(lp.Ok);
  EXPECT_FLOAT_EQ(lp.T2, 2);
  EXPECT_FLOAT_EQ(lp.T1, 5);
  EXPECT_EQ(rayPointDist({0, 0, 0}, {0, 0, 0}, {3, 4, 0}), (std::pair{0.0f, 5.0f}));
  EXPECT_EQ(rayPointDist({0, 0, 0}, {1, 0, 0}, {-3, 4, 0}), (std::pair{0.0f, 5.0f})) << "behind clamps to 0";
  EXPECT_FALSE(rayPlane({0, 0, 1}, {0, 0, 1}, {}, {0, 0, 1}).Hit) << "behind";
  EXPECT_FALSE(rayPlane({0, 0, 1}, {1, 0, 0}, {}, {0, 0, 1}).Hit) << "parallel";
  EXPECT_EQ(perpendicular({0, 0, 0}), (Vec3{0, 0, 0}));
  struct {
    float f;
    gz::Snap3 s;
    float want;
  } scales[] = {{1.04f, {.Enabled = true, .Scale = 0.1f}, 1.0f},
                {1.26f, {.Enabled = true, .Scale = 0.25f}, 1.25f},
                {1.04f, {.Enabled = true, .Scale = 0}, 1.04f},
                {-3, {}, 0.001f},
                {1.04f, {.Enabled = false, .Scale = 0.1f}, 1.04f}};
  for (const auto& c : scales) EXPECT_NEAR(snapScale(c.f, c.s), c.want, 1e-6f) << c.f;
}

TEST(Gizmo3D, DragsMeasureFromTheStart) {
  const gz::Frame3 f = frontFrame();
  const float l = axisLen(f);
  const Vec3 down{0, 0, -1};

  auto [mv, ok] = gz::BeginDrag3(gz::Op3Move, gz::Part3X, {0.5f * l, 0, 10}, down, f);
  ASSERT_TRUE(ok);
  auto [d, got] = mv.Update({0.5f * l + 1.3f, 0.4f, 10}, down, {});
  ASSERT_TRUE(got);
  EXPECT_TRUE(d.Move.NearlyEqual({1.3f, 0, 0}, 1e-4f)) << "only the axis component counts";
  d = mv.Update({0.5f * l + 1.3f, 0, 10}, down, {.Enabled = true, .Move = 0.5f}).first;
  EXPECT_TRUE(d.Move.NearlyEqual({1.5f, 0, 0}, 1e-4f));
  EXPECT_FALSE(mv.Update({0, 0, 10}, {1, 0, 0}, {}).second) << "parallel to the axis";

  // Scale handle pressed exactly at the pivot's projection cannot start.
  EXPECT_FALSE(gz::BeginDrag3(gz::Op3Scale, gz::Part3X, {0, 0, 10}, down, f).second);
  EXPECT_FALSE(gz::BeginDrag3(gz::Op3Move, gz::Part3None, {0, 0, 10}, down, f).second);
  EXPECT_FALSE(gz::BeginDrag3(gz::Op3Rotate, gz::Part3XY, {0, 0, 10}, down, f).second);

  // Uniform scale: dragging left by one gizmo length gives the floor, never a mirror.
  auto [sc, sok] = gz::BeginDrag3(gz::Op3Scale, gz::Part3Center, {0, 0, 10}, down, f);
  ASSERT_TRUE(sok);
  EXPECT_FLOAT_EQ(sc.Update({-l, 0, 10}, down, {}).first.Scale.X, 0.001f);
  EXPECT_NEAR(sc.Update({l, 0, 10}, down, {}).first.Scale.Z, 2, 1e-5f);

  // Rotation about Z by a quarter turn, snapped to 15 degrees.
  auto [rt, rok] = gz::BeginDrag3(gz::Op3Rotate, gz::Part3Z, {l, 0, 10}, down, f);
  ASSERT_TRUE(rok);
  const float a = mathx::Deg2Rad(97);
  const auto r = rt.Update({l * std::cos(a), l * std::sin(a), 10}, down, {.Enabled = true, .Angle = 15});
  ASSERT_TRUE(r.second);
  EXPECT_TRUE(r.first.Rotate.NearlySame(mathx::QuatAxisAngle({0, 0, 1}, mathx::Deg2Rad(90)), 1e-5f));
  EXPECT_FALSE(rt.Update({0, 0, 10}, {1, 0, 0}, {}).second) << "ray in the ring's plane";
}

TEST(Gizmo3D, ApplyDeltaWorksInTheParentsSpace) {
  const vorn::scene::Transform3D t{{1, 2, 3}, mathx::QuatIdentity(), {1, 1, 1}};
  const auto turned = mathx::Mat4TRS({0, 0, 0}, mathx::QuatAxisAngle({0, 0, 1}, mathx::kHalfPi), {1, 1, 1});

  // Moving along world Y under a parent turned 90 degrees about Z changes local X.
  gz::Delta3 up;
  up.Move = {0, 2, 0};
  auto got = gz::ApplyDelta3(t, {}, turned, up);
  EXPECT_TRUE(got.Position.NearlyEqual({3, 2, 3}, 1e-5f));

  // The neutral delta repairs only a zero rotation or scale.
  const vorn::scene::Transform3D zero{{1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0}};
  got = gz::ApplyDelta3(zero, {}, mathx::Mat4Identity(), gz::Delta3{});
  EXPECT_EQ(got.Rotation, mathx::QuatIdentity());
  EXPECT_EQ(got.Scale, (Vec3{1, 1, 1}));
  EXPECT_EQ(got.Position, (Vec3{1, 2, 3}));

  // A parent that cannot be inverted leaves even the zero rotation alone.
  mathx::Mat4 flat = mathx::Mat4Identity();
  flat.M[5] = 0;
  EXPECT_EQ(gz::ApplyDelta3(zero, {}, flat, up).Rotation, (Quat{0, 0, 0, 0}));

  // Rotation turns the position about the pivot and the node itself.
  gz::Delta3 spin;
  spin.Rotate = mathx::QuatAxisAngle({0, 0, 1}, mathx::kHalfPi);
  got = gz::ApplyDelta3(t, {1, 0, 0}, mathx::Mat4Identity(), spin);
  EXPECT_TRUE(got.Position.NearlyEqual({-1, 0, 3}, 1e-5f));
  EXPECT_TRUE(got.Rotation.NearlySame(spin.Rotate, 1e-6f));
  // Under a turned parent the local rotation is the world spin seen from the parent.
  got = gz::ApplyDelta3(t, {}, turned, spin);
  EXPECT_TRUE(got.Rotation.NearlySame(spin.Rotate, 1e-6f));

  gz::Delta3 tiny;
  tiny.Rotate = {5e-8f, 0, 0, 1};
  got = gz::ApplyDelta3(t, {5, 5, 5}, mathx::Mat4Identity(), tiny);
  EXPECT_EQ(got.Position, t.Position);
  EXPECT_EQ(got.Rotation, t.Rotation);

  gz::Delta3 grow;
  grow.Scale = {2, 1, 3};
  got = gz::ApplyDelta3(t, {9, 9, 9}, mathx::Mat4Identity(), grow);
  EXPECT_EQ(got.Scale, (Vec3{2, 1, 3}));
  EXPECT_EQ(got.Position, t.Position) << "every node scales about its own origin";
}

TEST(Gizmo3D, DrawHighlightsTheActiveHandle) {
  vorn::render::testing::FakeDevice dev;
  auto dr = vorn::render::debug::Draw::New(dev, 1 << 14);
  ASSERT_TRUE(dr);
  const mathx::Color x{1, 0, 0, 1}, y{0, 1, 0, 1}, hot{1, 1, 0, 1};
  gz::DrawCtx3 c{.Debug = &*dr, .Frame = frontFrame(), .Colors = {x, y, {0, 0, 1, 1}, {1, 1, 1, 1}, hot}};
  struct {
    gz::Op3 op;
    int64_t lines;
  } cases[] = {
      {gz::Op3Move, 3 * 5 + 3 * 4 + 12},  // arrows with heads, plane squares, centre cube
      {gz::Op3Rotate, 3 * 64},
      {gz::Op3Scale, 3 * (1 + 12) + 12},  // axis lines with end cubes, centre cube
  };
  for (const auto& cs : cases) {
    dr->Reset();
    gz::Draw3(cs.op, &c);
    EXPECT_EQ(dr->Counts().World, cs.lines * 2) << int(cs.op);
  }
  // The first line of each axis of the scale gizmo is its shaft; each axis draws 13 lines.
  auto shaftColours = [&] {
    dr->Reset();
    gz::Draw3(gz::Op3Scale, &c);
    dr->Upload();
    const auto& bytes = dev.bufferData.at(dr->Buffer().Index);
    std::vector<uint32_t> out;
    for (int axis = 0; axis < 2; ++axis) {
      vorn::render::debug::Vertex v;
      std::memcpy(&v, bytes.data() + sizeof(v) * size_t(axis * 26), sizeof(v));
      out.push_back(v.Color);
    }
    return out;
  };
  c.Hot = gz::Part3X;
  EXPECT_EQ(shaftColours(), (std::vector{hot.PackRGBA8(), y.PackRGBA8()}));
  c.Active = gz::Part3Y;  // a drag in progress overrides the hover
  EXPECT_EQ(shaftColours(), (std::vector{x.PackRGBA8(), hot.PackRGBA8()}));
}

}  // namespace
