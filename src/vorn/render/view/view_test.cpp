/*
 * Checks a view's camera arithmetic against hand-computed numbers, with no device or window
 * involved. A typical test fills a View, calls Normalize to settle its defaults, then reads
 * derived values such as the letterbox, a matrix or a converted point. Fields written after
 * Normalize keep what the test gave them, which is how the degenerate viewports are set up. The
 * coverage test skips Normalize, sets the target size by hand and feeds the views to
 * OutputCoverage. Tests share no state, so they can run in any order.
 */
#include "vorn/render/view/view.hpp"

#include <gtest/gtest.h>

namespace vorn::render::view {
namespace {

namespace mathx = core::mathx;

// A pixel scale of 0 passed in counts as 1, and an empty layer mask becomes all 64 bits, so a view
// left at its defaults shows all layers instead of none.
TEST(ViewNormalize, ZeroViewTakesTheBackbuffer) {
  View v;
  v.Normalize(1280, 720, 0);
  EXPECT_EQ(v.TargetW, 1280);
  EXPECT_EQ(v.TargetH, 720);
  EXPECT_EQ(v.Viewport, (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(v.PixelScale, 1.0f);
  EXPECT_EQ(v.PixelsPerUnit, 1.0f);
  EXPECT_EQ(v.Camera.Zoom, 1.0f);
  EXPECT_EQ(v.Layers, ~uint64_t(0));
  EXPECT_EQ(v.ZMin, 0.0f);
  EXPECT_EQ(v.ZMax, 1.0f);
  EXPECT_EQ(v.Projection, Projection2D);
  EXPECT_EQ(v.Eye.M[0], 0.0f);  // 2D views keep their (unused) eye
}

TEST(ViewNormalize, ThreeDDefaults) {
  View p;
  p.Projection = ProjectionPerspective;
  p.Near = 600;
  p.Far = 0;
  p.Normalize(100, 100, 1);
  // An unset Far follows a large Near: 600 gives 1200, twice as far, while the orthographic view
  // below ends with Near 0.1 and Far 1000.
  EXPECT_EQ(p.Far, 1200.0f);
  // The default field of view is pi/3 radians, or 60 degrees.
  EXPECT_FLOAT_EQ(p.FOV, 1.0471976f);
  EXPECT_EQ(p.Eye.M[0], 1.0f);

  View o;
  o.Projection = ProjectionOrthographic;
  o.Near = 50;
  o.Far = 10;
  o.Normalize(100, 100, 1);
  // Far 10 lies in front of Near 50, so the pair is replaced as a whole; Near does not stay at 50.
  EXPECT_FLOAT_EQ(o.Near, 0.1f);
  EXPECT_EQ(o.Far, 1000.0f);
  EXPECT_EQ(o.OrthoSize, 5.0f);
}

TEST(ViewLetterbox, VirtualResolutions) {
  struct tc {
    ScaleMode mode;
    float vw, vh;
    float zoom;  // effective zoom at camera zoom 1
    Rect box;
  };
  // Pixel-perfect takes the smaller axis ratio, rounded down but at least 1. For 1000x1000 the
  // ratios are 3.125 and 5.56, so zoom is 3 and the 960x540 box is centred at (20, 230). For
  // 200x100 both ratios are below 1, so the box stays 320x180 and hangs over the edges from (-60,
  // -40). Fit-virtual keeps the fraction 3.125.
  const tc cases[] = {
      {ScalePixelPerfect, 1920, 1080, 6, {0, 0, 1920, 1080}},
      {ScalePixelPerfect, 1000, 1000, 3, {20, 230, 960, 540}},
      {ScalePixelPerfect, 200, 100, 1, {-60, -40, 320, 180}},
      {ScaleFitVirtual, 1000, 1000, 3.125f, {0, 218.75f, 1000, 562.5f}},
      {ScaleFree, 1000, 1000, 1, {0, 0, 1000, 1000}},
  };
  for (const tc& c : cases) {
    View v;
    v.Scale = c.mode;
    v.Virtual = {320, 180};
    v.Viewport = {0, 0, c.vw, c.vh};
    v.Normalize(int64_t(c.vw), int64_t(c.vh), 1);
    EXPECT_FLOAT_EQ(v.EffectiveZoom(), c.zoom) << c.vw;
    EXPECT_EQ(v.LetterboxViewport(), c.box) << c.vw;
  }
  // A 3D view ignores the mode.
  View v;
  v.Projection = ProjectionPerspective;
  v.Scale = ScalePixelPerfect;
  v.Virtual = {320, 180};
  v.Viewport = {0, 0, 1000, 1000};
  v.Normalize(1000, 1000, 1);
  EXPECT_EQ(v.LetterboxViewport(), (Rect{0, 0, 1000, 1000}));
  // A 3D view has no 2D rectangle to cull against, so its bounds are infinite.
  EXPECT_EQ(v.VisibleBounds().Min.X, -mathx::Inf());
  EXPECT_EQ(v.VisibleBounds().Max.Y, mathx::Inf());
}

TEST(ViewCamera, PixelPerfectSnapTruncatesTowardZero) {
  View v;
  v.Scale = ScalePixelPerfect;
  v.Virtual = {100, 100};
  v.Viewport = {0, 0, 100, 100};
  v.Normalize(100, 100, 1);
  // Written after Normalize at zoom 1. The results 21 and -1 show truncation; rounding down would
  // turn -1.9 into -2.
  v.Camera.Position = {21.1f - 0.5f, -1.9f - 0.5f};  // p × z + 0.5 = 21.1 and -1.9
  const Vec3 c = v.CameraPosition();
  EXPECT_EQ(c.X, 21.0f);
  EXPECT_EQ(c.Y, -1.0f);
}

TEST(ViewConversions, ScreenAndWorldRoundTrip) {
  for (float zoom : {0.5f, 1.0f, 3.0f}) {
    for (float rot : {0.0f, 0.7f, -2.0f}) {
      View v;
      v.Camera = {{12, -5}, rot, zoom};
      v.Viewport = {10, 20, 300, 200};
      v.Normalize(320, 240, 1);
      const Vec2 w{3.5f, 40};
      const Vec2 back = v.ScreenToWorld(v.WorldToScreen(w));
      EXPECT_NEAR(back.X, w.X, 1e-3f);
      EXPECT_NEAR(back.Y, w.Y, 1e-3f);
      // The camera position shows at the viewport's centre.
      EXPECT_EQ(v.WorldToScreen({12, -5}).X, 160.0f);
    }
  }
  // A view whose matrix cannot be inverted answers the camera position.
  View z;
  z.Camera = {{4, 5}, 0, 1};
  z.Viewport = {0, 0, 10, 10};
  z.Scale = ScaleFitVirtual;
  z.Virtual = {10, 10};
  z.Normalize(10, 10, 1);
  z.Viewport = {0, 0, 0, 10};  // a zero-wide viewport: zoom 0
  EXPECT_EQ(z.ScreenToWorld({3, 3}), (Vec2{4, 5}));
}

// A screen view places logical units on the window's pixels at its density: the area's
// corners land on the target's corners.
TEST(ViewScreen, LogicalUnitsCoverTheWholeTarget) {
  struct screenCase {
    int64_t w, h;
    float density, want;  // want: the density the view uses
  };
  // At density 2 a 2400x1200 window is 1200x600 logical units, so (1200, 600) must land on pixel
  // (2400, 1200). Normalize gets scale 1 and must not replace the density already in the view.
  for (const auto c : {screenCase{1200, 600, 1, 1}, screenCase{2400, 1200, 2, 2}, screenCase{640, 480, 0, 1}}) {
    View v = ScreenView(c.w, c.h, c.density);
    v.Normalize(c.w, c.h, 1);
    EXPECT_EQ(v.PixelScale, c.want);
    const float lw = float(c.w) / c.want, lh = float(c.h) / c.want;
    const Vec2 top = v.WorldToScreen({0, 0}), bottom = v.WorldToScreen({lw, lh}), mid = v.WorldToScreen({lw / 4, lh / 2});
    EXPECT_NEAR(top.X, 0, 1e-3f) << c.w;
    EXPECT_NEAR(top.Y, 0, 1e-3f) << c.w;
    EXPECT_NEAR(bottom.X, float(c.w), 1e-3f) << c.w;
    EXPECT_NEAR(bottom.Y, float(c.h), 1e-3f) << c.w;
    EXPECT_NEAR(mid.X, float(c.w) / 4, 1e-3f) << c.w;
    EXPECT_NEAR(mid.Y, float(c.h) / 2, 1e-3f) << c.w;
  }
}

TEST(ViewConversions, ThreeDRaysAndPoints) {
  View v;
  v.Projection = ProjectionPerspective;
  v.Viewport = {0, 0, 200, 100};
  v.Normalize(200, 100, 1);
  const View::Ray r = v.ScreenToRay(100, 50);
  // The ray starts on the near plane, not at the eye: the default Near of 0.1 along -Z gives z =
  // -0.1.
  EXPECT_NEAR(r.Origin.Z, -0.1f, 1e-5f);
  EXPECT_NEAR(r.Origin.X, 0, 1e-5f);
  EXPECT_NEAR(r.Dir.Z, -1, 1e-5f);
  const View::ScreenPoint behind = v.WorldToScreen3({0, 0, 5});
  EXPECT_FALSE(behind.Visible);
  EXPECT_EQ(behind.Point, (Vec2{0, 0}));
  const View::ScreenPoint ahead = v.WorldToScreen3({0, 0, -5});
  EXPECT_TRUE(ahead.Visible);
  EXPECT_NEAR(ahead.Point.X, 100, 1e-3f);
  EXPECT_NEAR(ahead.Point.Y, 50, 1e-3f);
  View empty = v;
  // Emptied after Normalize so that the defaults cannot fill it again; a zero direction then tells
  // the caller there is no ray.
  empty.Viewport = {0, 0, 0, 0};
  EXPECT_EQ(empty.ScreenToRay(1, 1).Dir, (Vec3{0, 0, 0}));
}

TEST(ViewProjection, DeviceAdjustmentsOnlyInTheDeviceMatrix) {
  View v;
  v.Viewport = {0, 0, 100, 50};
  v.Target = gpu::Texture{3, 1};
  v.Normalize(100, 50, 1);
  gpu::Capabilities gl, flipped, zeroOne;
  flipped.OriginBottomLeft = true;
  zeroOne.ClipZeroToOne = true;
  EXPECT_FALSE(v.Flipped(gl));
  EXPECT_TRUE(v.Flipped(flipped));
  const Mat4 p = v.ProjectionMatrix(gl), f = v.ProjectionMatrix(flipped), z = v.ProjectionMatrix(zeroOne);
  EXPECT_EQ(p.M[5], -2.0f / 50);
  EXPECT_EQ(f.M[5], 2.0f / 50);  // y flipped for bottom-left targets
  // With w constant at 1 in this 2D projection, the OpenGL entry -1 becomes 0.5 × -1 = -0.5, and
  // the offset becomes 0.5.
  EXPECT_EQ(z.M[10], -0.5f);     // z' = 0.5 z + 0.5 w
  EXPECT_EQ(z.M[14], 0.5f);
  // The window is never flipped.
  View w = v;
  w.Target = {};
  EXPECT_FALSE(w.Flipped(flipped));
  EXPECT_EQ(w.ProjectionMatrix(flipped).M[5], -2.0f / 50);
  // A rotated camera's visible bounds are the enclosing box.
  View r;
  r.Viewport = {0, 0, 100, 100};
  r.Camera.Rotation = 0.7853982f;
  r.Normalize(100, 100, 1);
  const AABB2 b = r.VisibleBounds();
  // Half of the 100-pixel square is 50; turned by 45 degrees its corners reach 50 × sqrt(2) =
  // 70.71 along each axis.
  EXPECT_NEAR(b.Max.X, 70.7107f, 1e-3f);
  EXPECT_NEAR(b.Min.Y, -70.7107f, 1e-3f);
}

TEST(OutputCoverage, OpaqueWhenEveryDrawnPixelIsClearedOpaquely) {
  auto cam = [](Rect vp, bool clears, float alpha, bool whole = false) {
    View v;
    v.Viewport = vp;
    v.TargetW = 100;
    v.TargetH = 50;
    v.DoClear = clears;
    v.Clear = {0, 0, 0, alpha};
    v.ClearWholeTarget = whole;
    return v;
  };
  struct tc {
    const char* name;
    std::vector<std::pair<int32_t, View>> cams;
    bool opaque;
  };
  // Opaque must hold for the pixels that are drawn, not for the target as a whole. A camera
  // without a clear passes only where another one clears beneath it, and a later translucent clear
  // spoils the opaque one below it.
  const tc cases[] = {
      {"none", {}, false},
      {"one opaque whole clear", {{0, cam({0, 0, 100, 50}, true, 1, true)}}, true},
      {"alpha 0.99", {{0, cam({0, 0, 100, 50}, true, 0.99f)}}, false},
      {"two halves", {{0, cam({0, 0, 50, 50}, true, 1)}, {1, cam({50, 0, 50, 50}, true, 1)}}, true},
      {"translucent over opaque",
       {{0, cam({0, 0, 100, 50}, true, 1)}, {1, cam({20, 0, 30, 50}, true, 0.5f)}},
       false},
      {"no clear, covered by another", {{0, cam({0, 0, 100, 50}, true, 1)}, {1, cam({10, 10, 20, 20}, false, 1)}}, true},
      {"no clear alone", {{0, cam({10, 10, 20, 20}, false, 1)}}, false},
  };
  for (const tc& c : cases) {
    OutputCoverage cov;
    for (const auto& [o, v] : c.cams) cov.Add(o, v);
    EXPECT_EQ(cov.Opaque(), c.opaque) << c.name;
  }
  // Snapping to whole pixels inside the target.
  OutputCoverage cov;
  // The left edge 10.7 snaps down to 10, and the right edge 111.3 is cut to the target's 100,
  // leaving a width of 90.
  cov.Add(0, cam({10.7f, 0, 100.6f, 50}, true, 1));
  EXPECT_EQ(cov.Cameras()[0].viewport, (Rect{10, 0, 90, 50}));
  EXPECT_EQ(cov.Cameras()[0].clear, (Rect{10, 0, 90, 50}));
  // Equal orders keep their insertion order.
  cov.Add(-1, cam({0, 0, 1, 1}, false, 1));
  cov.Add(0, cam({0, 0, 2, 2}, false, 1));
  // The list is now the order -1 camera, the first order 0 camera and then the second, whose width
  // is 2.
  EXPECT_EQ(cov.Cameras()[0].viewport.W, 1.0f);
  EXPECT_EQ(cov.Cameras()[2].viewport.W, 2.0f);
  cov.Reset();
  EXPECT_TRUE(cov.Cameras().empty());
}

}  // namespace
}  // namespace vorn::render::view
