/*
 * Checks how the camera of a preview picture is chosen: the view fitted around a scene's enabled
 * nodes, the box of a turned rectangle, and a scene's own camera adapted to the picture. The fit
 * and camera tests run tables of cases against one 128-pixel target, and each fit case builds a
 * fresh scene with a shape registry made for it. Expected zooms and distances are written as
 * formulas of the picture size, the extent and a margin, so a changed margin shows up here.
 */
#include "vorn/editor/core/preview/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::editor::core::preview {
namespace {

namespace mathx = vorn::core::mathx;
using render::view::View;
using scene::NodeHandle;

// Texture and depth get different handles, so a view that mixes them up fails the comparisons.
render::rt::Target previewTarget() {
  render::rt::Target t;
  t.Texture = {3, 1};
  t.Depth = {4, 1};
  t.W = t.H = t.BucketW = t.BucketH = 128;
  return t;
}

// Sprites are 2 × 2 rectangles about their node; meshes a unit box about the origin.
std::unique_ptr<shape::Registry> previewShapes(scene::Scene& s) {
  auto reg = shape::NewRegistry();
  // Shapes are registered under the type IDs of this scene's own registry, which is why each case
  // builds its registry after its scene.
  const auto sprite = s.Registry()->ByNativeType<stage::Sprite>()->ID;
  const auto mesh = s.Registry()->ByNativeType<stage::Mesh>()->ID;
  EXPECT_TRUE(reg->Register("test", sprite, [](scene::Scene&, const asset::Resolver*, NodeHandle) {
    return std::pair{shape::Shape{.Kind = shape::KindRect, .Local = {-1, -1, 2, 2}}, true};
  }));
  EXPECT_TRUE(reg->Register("test", mesh, [](scene::Scene&, const asset::Resolver*, NodeHandle) {
    return std::pair{shape::Shape{.Kind = shape::KindBox, .Box = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}}, true};
  }));
  return reg;
}

TEST(ScenePreviewFit, FramesTheEnabledNodesIn2DOr3D) {
  // The unit box has a bounding radius of sqrt(3) / 2 = 0.866; divided by the sine of half the
  // field of view (0.5) and widened by 1.1 this gives about 1.905.
  const float d3 = std::sqrt(3.0f) / 2 / float(std::sin(double(0.5235987901687622f))) * 1.1f;
  struct Case {
    std::string name;
    std::function<void(scene::Scene&)> build;
    bool perspective;
    mathx::Vec2 centre;  // 2D: the camera position
    float zoom;          // 2D: the zoom; 3D: the eye's distance from the origin
  };
  // A default handle, whose Gen is 0, stands for the scene root as the parent.
  auto point = [](scene::Scene& s, mathx::Vec2 p, NodeHandle parent = {}) {
    const NodeHandle n = s.Create2D(parent.Gen == 0 ? s.Root() : parent, "p");
    s.SetPosition(n, p);
    return n;
  };
  auto span = [point](scene::Scene& s) {
    point(s, {0, 0});
    point(s, {256, 64});
  };
  auto box = [](scene::Scene& s) { scene::Add<stage::Mesh>(s, s.Create3D(s.Root(), "mesh")); };
  // The wider side decides the zoom: for 256 × 64 it is 128 / 256 / 1.15, about 0.435, and an
  // empty scene falls back to 64.
  const std::vector<Case> cases = {
      {"an empty scene", [](scene::Scene&) {}, false, {0, 0}, 64},
      {"points spanning 256 × 64", span, false, {128, 32}, 128.0f / 256 / 1.15f},
      {"disabled nodes and children of disabled ones do not count",
       [&](scene::Scene& s) {
         span(s);
         s.SetEnabled(point(s, {5000, 5000}), false);
         const NodeHandle off = point(s, {-4000, 0});
         s.SetEnabled(off, false);
         // This child is enabled itself; only its disabled parent keeps it out of the bounds.
         point(s, {9000, -9000}, off);
       },
       false, {128, 32}, 128.0f / 256 / 1.15f},
      {"a sprite's rectangle under its scale",
       [&](scene::Scene& s) {
         // The scale of 4 makes the 2-wide rectangle 8 wide about x = 10, so the centre stays put
         // and the width sets the zoom.
         const NodeHandle n = point(s, {10, 0});
         s.SetScale(n, {4, 1});
         scene::Add<stage::Sprite>(s, n);
       },
       false, {10, 0}, 128.0f / 8 / 1.15f},
      {"only a box: a perspective view", box, true, {}, d3},
      {"2D and 3D nodes in a 2D scene: the 2D nodes",
       [&](scene::Scene& s) {
         span(s);
         box(s);
       },
       false, {128, 32}, 128.0f / 256 / 1.15f},
      {"2D and 3D nodes in a 3D scene: the 3D view",
       [&](scene::Scene& s) {
         // The default space is the only difference from the case before it, and it alone switches
         // the result to the perspective view.
         s.SetDefaultSpace(scene::Space::ThreeD);
         span(s);
         box(s);
       },
       true, {}, d3},
  };
  const render::rt::Target t = previewTarget();
  const mathx::Color bg{0.1f, 0.2f, 0.3f, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = stage::Shared().NewScene();
    c.build(*s);
    s->Flush();
    auto reg = previewShapes(*s);
    // The set holds a plain pointer, so reg has to live until Fit returns.
    const View v = Fit(*s, shape::Set{.Reg = reg.get()}, t, bg);
    EXPECT_EQ(v.Viewport, (mathx::Rect{0, 0, 128, 128}));
    EXPECT_EQ(v.Target, t.Texture);
    EXPECT_EQ(v.TargetW, 128);
    EXPECT_EQ(v.Label, "preview");
    EXPECT_TRUE(v.DoClear);
    EXPECT_EQ(v.Clear, bg);
    EXPECT_EQ(v.Layers, ~render::view::LayerMask(0));
    if (!c.perspective) {
      EXPECT_EQ(v.Projection, render::view::Projection2D);
      EXPECT_NEAR(v.Camera.Position.X, c.centre.X, 1e-4);
      EXPECT_NEAR(v.Camera.Position.Y, c.centre.Y, 1e-4);
      EXPECT_NEAR(v.Camera.Zoom, c.zoom, 1e-5);
      EXPECT_EQ(v.DepthTarget, gpu::Texture{});
      continue;
    }
    EXPECT_EQ(v.Projection, render::view::ProjectionPerspective);
    // Elements 12 to 14 hold the eye's position, and the box is centred on the origin, so the
    // vector's length is the viewing distance.
    const mathx::Vec3 eye{v.Eye.M[12], v.Eye.M[13], v.Eye.M[14]};
    EXPECT_NEAR(eye.Len(), c.zoom, 1e-4);
    // A literal beside the formula, so a slip in d3 itself is noticed.
    EXPECT_NEAR(c.zoom, 1.905f, 1e-3);
    EXPECT_GT(eye.Y, 0) << "the camera looks down at the box";
    EXPECT_FLOAT_EQ(v.Near, 0.01f);
    EXPECT_FLOAT_EQ(v.Far, 1000);
    EXPECT_FLOAT_EQ(v.FOV, 1.0471976f);
    EXPECT_EQ(v.DepthTarget, t.Depth);
  }
}

TEST(ScenePreviewFit, RectBoundsFollowTheNodesRotation) {
  auto s = stage::Shared().NewScene();
  const NodeHandle n = s->Create2D(s->Root(), "turned");
  s->SetPosition(n, {5, 5});
  // The corner (4, 2) turns to (-2, 4) and lands at (3, 9) after the move by (5, 5); the corner
  // (0, 0) lands at (5, 5).
  s->SetRotation(n, float(M_PI / 2));
  s->Flush();
  s->UpdateTransforms();
  const mathx::AABB2 b = rectBounds(*s, n, {0, 0, 4, 2});
  // (x, y) turns to (-y, x): the 4 × 2 rectangle becomes 2 wide and 4 high.
  EXPECT_NEAR(b.Min.X, 3, 1e-5);
  EXPECT_NEAR(b.Max.X, 5, 1e-5);
  EXPECT_NEAR(b.Min.Y, 5, 1e-5);
  EXPECT_NEAR(b.Max.Y, 9, 1e-5);
}

TEST(ScenePreviewFit, ASceneCameraIsRescaledToThePicture) {
  const render::rt::Target t = previewTarget();
  View cam;
  cam.Camera = {{3, 4}, 0.5f, 2};
  // Viewport, pixel scale and label differ from what the preview must set, so a value carried over
  // from the camera would show.
  cam.Viewport = {0, 0, 1280, 720};
  cam.PixelScale = 2;
  cam.Clear = {1, 0, 0, 1};
  cam.Label = "camera";
  View virt = cam;
  virt.Virtual = {320, 180};
  View persp = cam;
  persp.Projection = render::view::ProjectionPerspective;
  struct Case {
    std::string name;
    std::vector<View> views;
    mathx::Vec2 reference;
    bool ok;
    float zoom;
  };
  // The zoom of 2 becomes 2 * 128 / 720, about 0.356, when rescaled. The perspective case has a 2D
  // camera second, which must not be picked up instead.
  const std::vector<Case> cases = {
      {"no views", {}, {1280, 720}, false, 0},
      {"a perspective camera first", {persp, cam}, {1280, 720}, false, 0},
      {"a 2D camera", {cam, persp}, {1280, 720}, true, 2 * 128.0f / 720},
      {"a virtual resolution keeps the zoom", {virt}, {1280, 720}, true, 2},
      {"no reference height keeps the zoom", {cam}, {1280, 0}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [v, ok] = cameraView(c.views, t, c.reference);
    // An assertion, because the view is checked below only when the case expects one.
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_FLOAT_EQ(v.Camera.Zoom, c.zoom);
    EXPECT_EQ(v.Camera.Position, (mathx::Vec2{3, 4}));
    EXPECT_FLOAT_EQ(v.Camera.Rotation, 0.5f);
    EXPECT_EQ(v.Viewport, (mathx::Rect{0, 0, 128, 128}));
    EXPECT_EQ(v.Target, t.Texture);
    EXPECT_EQ(v.TargetH, 128);
    EXPECT_FLOAT_EQ(v.PixelScale, 1);
    EXPECT_EQ(v.Clear, cam.Clear) << "the camera's own clear";
    EXPECT_EQ(v.Label, "preview");
  }
}

}  // namespace
}  // namespace vorn::editor::core::preview
