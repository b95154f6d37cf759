/*
 * Tests the 3D view's passes at two levels. The first tests count or read back debug vertices on a
 * fake device, which pins down the grid, the overlay and the axes view exactly. The two image
 * tests need a real GL context and are skipped without one; they render a whole frame, read the
 * pixels back and compare them with a reference image. Both draw the grid first and the editor
 * overlays last, since those draw over what is already in the target.
 */
#include "vorn/editor/panels/sceneview/pass3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vorn/asset/builtin.hpp"
#include "vorn/editor/panels/sceneview/view3d_fixture_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/mesh/data.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/testing/fake_device_test.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"

namespace {

using namespace view3d_fixture;
namespace debug = vorn::render::debug;
using mathx::Color;

// The colours differ from one another where it matters, so a swapped field in theme3 shows up in
// the comparisons.
sv::Theme3 testTheme() {
  vorn::ui::theme::Theme t;
  t.Accent = {1, 0.6f, 0, 1};
  t.SceneText = {0.9f, 0.9f, 0.9f, 1};
  t.SceneLine = {1, 1, 1, 1};
  t.AxisX = {0.9f, 0.2f, 0.2f, 1};
  t.AxisY = {0.2f, 0.9f, 0.2f, 1};
  t.AxisZ = {0.2f, 0.4f, 1, 1};
  t.AxisHot = {1, 1, 0, 1};
  return sv::theme3(t);
}

// The device is declared before the draw object because members are initialised in that order and
// New needs the device.
struct Lines {
  vorn::render::testing::FakeDevice dev;
  debug::Draw d = *debug::Draw::New(dev, 1 << 16);

  std::vector<debug::Vertex> world() {
    // Vertices reach the device buffer only by this upload, so it has to precede the read. World
    // space vertices are then taken from the start of the buffer, as many as the counter reports.
    d.Upload();
    const auto& bytes = dev.bufferData.at(d.Buffer().Index);
    std::vector<debug::Vertex> out(size_t(d.Counts().World));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(debug::Vertex));
    return out;
  }
};

TEST(Pass3D, ThemeFollowsTheUITheme) {
  const sv::Theme3 th = testTheme();
  EXPECT_EQ(th.Selection, (Color{1, 0.6f, 0, 1}));
  EXPECT_EQ(th.Box, (Color{1, 0.6f, 0, 0.8f}));
  EXPECT_EQ(th.Camera, (Color{0.9f, 0.9f, 0.9f, 0.7f}));
  EXPECT_EQ(th.Grid, (Color{0.9f, 0.9f, 0.9f, 0.25f}));
  EXPECT_EQ(th.Gizmo.Center, (Color{1, 1, 1, 1}));
  EXPECT_EQ(th.Gizmo.Hot, (Color{1, 1, 0, 1}));
}

TEST(Pass3D, GridAdaptsItsStepAndStaysBounded) {
  struct {
    const char* name;
    float dist, step;
    Vec3 target;
    // A negative wantStep marks a case where just the line count is checked. For distance 41 the
    // step becomes 10 and the centre snaps to multiples of 100, so 149 gives 100. For 1e30 the
    // step grows until the ratio is 10, at 1e29.
    float wantStep, wantCX;
  } cases[] = {
      {"distance 10", 10, 1, {14, 0, 3}, 1, 10},
      {"distance 41", 41, 1, {149, 0, 0}, 10, 100},
      {"step 0 counts as 1", 10, 0, {0, 0, 0}, 1, 0},
      {"negative step", 10, -2, {0, 0, 0}, 1, 0},
      {"huge distance", 1e30f, 1, {0, 0, 0}, 1e29f, 0},
      {"infinite distance", INFINITY, 1, {0, 0, 0}, -1, 0},
      {"NaN step", 10, NAN, {0, 0, 0}, 1, 0},
  };
  const sv::Theme3 th = testTheme();
  for (const auto& c : cases) {
    Lines l;
    sv::Camera3D cam = sv::DefaultCamera3D();
    cam.Distance = c.dist;
    cam.Target = c.target;
    sv::DrawGrid3(l.d, cam, c.step, th);
    const auto v = l.world();
    // 101 lines each way plus two axes, with two vertices a line, make 408 whatever the input.
    ASSERT_EQ(v.size(), size_t(2 * (202 + 2))) << c.name;
    if (c.wantStep < 0) continue;  // only the bound matters
    // Lines parallel to z and to x alternate: vertex 0 starts the first line parallel to z
    // (index -50), vertex 4 the next one, vertex 200 the centre line.
    EXPECT_NEAR(v[4].Pos.X - v[0].Pos.X, c.wantStep, c.wantStep * 1e-5f) << c.name;
    EXPECT_NEAR(v[200].Pos.X, c.wantCX, std::abs(c.wantStep) * 1e-3f) << c.name << ": the centre line";
    // The axes pass through the origin across the grid's extent.
    const debug::Vertex* xAxis = &v[v.size() - 4];
    // The x axis is drawn before the z axis at the very end, so it starts four vertices from the
    // back.
    EXPECT_EQ(xAxis[0].Pos.Z, 0) << c.name;
    // The line runs from 50 steps before the centre to 50 steps after it.
    EXPECT_NEAR(xAxis[1].Pos.X - xAxis[0].Pos.X, 100 * c.wantStep, c.wantStep * 1e-3f) << c.name;
    // The buffer holds premultiplied, packed colours, so the theme colour is converted before
    // comparing.
    EXPECT_EQ(xAxis[0].Color, th.Gizmo.X.Premultiplied().PackRGBA8()) << c.name;
  }
}

TEST(Pass3D, AxesViewSitsInTheLowerLeftCorner) {
  sv::Controller3 c = FrontController();
  c.Cam.Yaw = 1.2f;
  // The second height is smaller than the square with its margin: 50 - 88 puts the top at -38, and
  // the size stays 80 instead of shrinking.
  for (float h : {600.0f, 50.0f}) {
    vorn::render::view::View v = c.View();
    v.Viewport.H = h;
    v.TargetW = 800;
    v.TargetH = 600;
    v.PixelScale = 2;
    const auto a = c.AxesView(v);
    EXPECT_EQ(a.Viewport, (mathx::Rect{8, h - 88, 80, 80})) << h;
    EXPECT_EQ(a.Label, "sceneview3d.axes");
    EXPECT_FALSE(a.DoClear);
    // The source view's depth target is not carried over, and generation 0 is that of a default
    // handle.
    EXPECT_EQ(a.DepthTarget.Gen, 0u);
    EXPECT_EQ(a.TargetW, 800);
    EXPECT_EQ(a.PixelScale, 2);
    EXPECT_FLOAT_EQ(a.FOV, mathx::Deg2Rad(30));
    // It turns with the main camera but stays at distance 4 from the origin.
    EXPECT_NEAR(a.Eye.Translation().Len(), 4, 1e-5f);
    EXPECT_TRUE(a.Eye.Translation().Normalized().NearlyEqual(c.Cam.Position().Normalized(), 1e-5f));
  }
}

TEST(Pass3D, OverlayDrawsSelectionGizmoAndRectangle) {
  World w;
  const NodeHandle boxed = w.node("Boxed", {0, 0, 0});
  const NodeHandle bare = w.node("Bare", {2, 0, 0}, false);
  Host host{w};
  int overlays = 0;
  // The callback draws nothing itself, so the vertex counts below come from the selection, the
  // gizmo and the rectangle alone.
  w.reg->AddOverlay("test", [&](const shape::OverlayCtx& ctx) {
    ++overlays;
    EXPECT_TRUE(ctx.Mode3D);
    EXPECT_FLOAT_EQ(ctx.Aspect, 800.0f / 600);
  });
  host.set = shape::Set{.Reg = w.reg.get()};
  sv::Controller3 c = FrontController();
  const sv::Theme3 th = testTheme();

  Lines l;
  c.DrawOverlay(host, l.d, th);
  EXPECT_EQ(overlays, 1);
  // Nothing is selected yet, so neither outlines nor a gizmo may appear.
  EXPECT_EQ(l.d.Counts().Overlay + l.d.Counts().World + l.d.Counts().Screen, 0) << "only component overlays";

  // Switching the gizmo off first isolates the selection's own lines.
  host.gizmo = false;
  host.selection = {w.id(boxed), w.id(bare)};
  // Counts add up until a reset, so each draw starts from zero.
  l.d.Reset();
  c.DrawOverlay(host, l.d, th);
  // A box has 12 edges and the axes are 3 lines; at two vertices a line that makes 30.
  EXPECT_EQ(l.d.Counts().Overlay, 2 * (12 + 3)) << "the box outlined, the bare node's axes";

  host.gizmo = true;
  l.d.Reset();
  c.DrawOverlay(host, l.d, th);
  // The gizmo adds 39 lines to the previous 15, which makes 54 lines or 108 vertices.
  EXPECT_EQ(l.d.Counts().Overlay, 2 * (12 + 3 + 3 * 5 + 3 * 4 + 12)) << "and the move gizmo";

  host.gizmo = false;
  // The press fixes one corner and the held move the other, which leaves the controller in its
  // rectangle drag when the overlay is drawn.
  c.Update(host, Press({10, 10}));
  c.Update(host, Hold({100, 80}));
  l.d.Reset();
  c.DrawOverlay(host, l.d, th);
  // Four edges with two vertices each, counted in screen space and not with the overlay lines.
  EXPECT_EQ(l.d.Counts().Screen, 8) << "the selection rectangle";
}

// The overlay pass over a cleared target with the ground grid: the selected box, the move
// gizmo and the corner axes, read back and compared with the reference image.
TEST(Pass3D, OverlayImage) {
  // Image tests need a real context; without one the test is skipped with the reason and does not
  // fail.
  if (!vorn::gpu::gl33::testing::GLContext::Get()) GTEST_SKIP() << vorn::gpu::gl33::testing::GLContext::Reason();
  vorn::ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  constexpr int64_t kW = 160, kH = 120;
  auto& dev = *rig.dev;
  auto colour = dev.CreateTexture({.Width = kW, .Height = kH, .Format = vorn::gpu::FormatRGBA8, .Data = std::nullopt, .Label = "t.colour"});
  auto depth = dev.CreateTexture({.Width = kW, .Height = kH, .Format = vorn::gpu::FormatDepth, .Data = std::nullopt, .Label = "t.depth"});
  ASSERT_TRUE(colour && depth);

  World w;
  const NodeHandle box = w.node("Box", {0, 0.5f, 0});
  Host host{w};
  host.selection = {w.id(box)};
  sv::Controller3 c = sv::NewController3();
  // The viewport has to match the texture before View() is taken, as there is no Render3D call
  // here to set it.
  c.SetViewport(kW, kH);
  const sv::Theme3 th = testTheme();

  vorn::render::view::View v = c.View();
  v.Target = *colour;
  v.DepthTarget = *depth;
  v.TargetW = kW;
  v.TargetH = kH;
  v.PixelScale = 1;
  v.Clear = {0.1f, 0.1f, 0.12f, 1};
  // Only this first view clears. Clearing is turned off again below, so the overlay passes keep
  // the grid.
  v.DoClear = true;
  v.Label = "test.backdrop";

  vorn::gpu::Frame& f = dev.BeginFrame(kW, kH);
  ASSERT_FALSE(rig.r->BeginFrame(&f, kW, kH, 1));
  vorn::render::ViewFrame& back = rig.r->View(v);
  sv::DrawGrid3(back.Debug(), c.Cam, 1, th);
  // The backdrop view is finished before DrawPasses3D opens its own views on the same target.
  back.End();
  v.DoClear = false;
  sv::DrawPasses3D(*rig.r, c, host, v, th);
  rig.r->EndFrame();
  dev.EndFrame();
  // Four bytes a pixel: 160 * 120 * 4 is 76800.
  std::vector<uint8_t> px(size_t(kW * kH * 4));
  ASSERT_TRUE(dev.ReadPixels(*colour, 0, 0, kW, kH, px));
  vorn::render::testing::CompareWithReference("src/vorn/editor/panels/sceneview/testdata/pass3d-overlay.png", kW, kH,
                                              px, 40);
}

// The scene pass itself: a red cube and a 2D sprite shown in 3D, rendered by the view
// world's runner through the orbit camera into a pooled target over the grid, then the
// selection's axes and the orientation axes on top.
TEST(Pass3D, SceneImage) {
  if (!vorn::gpu::gl33::testing::GLContext::Get()) GTEST_SKIP() << vorn::gpu::gl33::testing::GLContext::Reason();
  namespace r2d = vorn::modules::render2d;
  namespace r3d = vorn::modules::render3d;
  vorn::ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  constexpr int64_t kW = 160, kH = 120;
  auto t = vorn::engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  // The modules are added and built before the scene is created from the same types, since the
  // mesh and sprite components added below belong to them.
  vorn::engine::module::Registry mods(*t, nullptr);
  ASSERT_TRUE(mods.Add(std::make_shared<vorn::engine::base::Core>()));
  ASSERT_TRUE(mods.Add(r2d::New()));
  ASSERT_TRUE(mods.Add(std::make_shared<r3d::Module>()));
  ASSERT_TRUE(mods.Build());

  r2d::r2dtest::Resolver res;
  const vorn::core::ids::AssetID cubeMesh = vorn::asset::BuiltinID(1);
  auto uploaded = vorn::render::mesh::Upload(*rig.dev, vorn::render::mesh::Cube(1.0f), "cube");
  ASSERT_TRUE(uploaded) << uploaded.error().Text();
  // The mesh is stored under the id that the cube's component refers to, so the resolver can find
  // it during rendering.
  res.meshes[cubeMesh] = *uploaded;

  World w;
  // Replaces the fixture's scene with one that uses these types and this resolver. Nodes, ids and
  // the host have to be made after this.
  w.scene = vorn::scene::New(*t, &res, 0, vorn::scene::Space::ThreeD);
  vorn::scene::Scene& sc = *w.scene;
  const NodeHandle cube = sc.Create3D(sc.Root(), "cube");
  sc.SetPosition3D(cube, {0, 0.5f, 0});
  auto* m = vorn::scene::Add<r3d::MeshRenderer>(sc, cube);
  *m = r3d::DefaultMeshRenderer();
  m->Mesh.SetAssetRefID(cubeMesh);
  m->Color = {1, 0, 0, 1};
  // A 2D node in a 3D scene shows only because Render3D turns on the runner's preview of 2D
  // content.
  const NodeHandle flat = sc.Create2D(sc.Root(), "flat");
  sc.SetPosition(flat, {1.5f, -1});
  auto* sp = vorn::scene::Add<r2d::SpriteRenderer>(sc, flat);
  *sp = r2d::DefaultSpriteRenderer();
  sp->Size = {1, 1};
  sp->Tint = {0.2f, 0.4f, 1, 1};

  Host host{w};
  // With an empty shape set the selected cube has no box to outline, so it is marked by its axes.
  host.set = {};
  host.selection = {w.id(cube)};
  sv::Controller3 c = sv::NewController3();
  const sv::Theme3 th = testTheme();

  vorn::render::rt::Pool pool(*rig.dev, vorn::gpu::FormatRGBA8, "test.pass3d");
  auto target = pool.Resize(nullptr, kW, kH, true);
  ASSERT_TRUE(target) << target.error().Text();
  auto runner = std::shared_ptr<vorn::scene::frame::Runner>(vorn::scene::frame::NewRunner());
  // Binding ties the runner to the scene first; Render3D returns false for a runner without one.
  runner->Bind(&sc, rig.r.get(), &res);
  auto world = vorn::engine::NewWorld("edit");
  // The systems run below receive only a context with this world, so the runner is published there
  // as a service.
  world->SetService("scene.runner", runner);

  sv::Pass3D pass;
  pass.Renderer = rig.r.get();
  pass.Runner = runner.get();
  pass.Target = *target;
  pass.Controller = &c;
  pass.Host = &host;
  pass.Theme = th;
  pass.Clear = {0.1f, 0.1f, 0.12f, 1};
  // Captures by reference, so the grid uses the camera as it stands when the pass runs, including
  // the one assigned further down.
  pass.Backdrop = [&](vorn::render::ViewFrame& vf) { sv::DrawGrid3(vf.Debug(), c.Cam, 1, th); };
  pass.RenderWorld = [&] {
    // The order matters: prepare the frame, let the cameras run, extract what is to be drawn, then
    // submit. Render3D has already set the fixed view and the backdrop by the time this callback
    // is called.
    runner->Prepare(kW, kH, 1);
    vorn::engine::Context ctx;
    ctx.World = world.get();
    r2d::cameras{}.Run(ctx);
    r3d::cameras{}.Run(ctx);
    r2d::extract(nullptr).Run(ctx);
    r3d::extract{}.Run(ctx);
    runner->Submit(rig.r.get());
  };
  // Aimed at the cube's centre from 6 units away, so that point projects to the middle of the
  // image, at 80,60.
  c.Cam = sv::Camera3D{{0, 0.5f, 0}, 6, 0.6f, -0.4f, 60, false};

  vorn::gpu::Frame& f = rig.dev->BeginFrame(kW, kH);
  ASSERT_FALSE(rig.r->BeginFrame(&f, kW, kH, 1));
  // Has to run between BeginFrame and EndFrame. The viewport is not set here, because Render3D
  // takes it from the pooled target.
  const auto [view, ok] = sv::Render3D(pass);
  rig.r->EndFrame();
  rig.dev->EndFrame();
  ASSERT_TRUE(ok);
  std::vector<uint8_t> px(size_t(kW * kH * 4));
  ASSERT_TRUE(rig.dev->ReadPixels((*target)->Texture, 0, 0, kW, kH, px));
  // The cube shows as a patch of red around where the camera sees its centre (the
  // selection's axes cross that point itself).
  const auto centre = view.WorldToScreen3({0, 0.5f, 0});
  // The returned view is the one the scene was drawn with, so projecting through it gives the
  // pixel to look at.
  ASSERT_TRUE(centre.Visible);
  int64_t red = 0;
  for (int64_t y = int64_t(centre.Point.Y) - 8; y <= int64_t(centre.Point.Y) + 8; ++y)
    for (int64_t x = int64_t(centre.Point.X) - 8; x <= int64_t(centre.Point.X) + 8; ++x) {
      // Skips samples outside the image, which would index beyond the buffer.
      if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
      // Pixels are stored row by row, so 80,60 starts at byte (60 * 160 + 80) * 4 = 38720.
      const size_t i = size_t((y * kW + x) * 4);
      // Red has to dominate clearly; the margins allow for shading and leave out the grid, the
      // sprite and the background.
      if (px[i] > 120 && px[i + 1] < 70 && px[i + 2] < 70) ++red;
    }
  // The patch is 17 by 17, or 289 pixels, so more than half must be red while the axes crossing it
  // may hide some.
  EXPECT_GT(red, 150) << "the cube is drawn where the camera sees it";
  vorn::render::testing::CompareWithReference("src/vorn/editor/panels/sceneview/testdata/pass3d-scene.png", kW, kH,
                                              px, 40);
  // The meshes are released by hand while the rig's device still exists.
  for (auto& [id, mesh] : res.meshes) mesh.Destroy(*rig.dev);
}

}  // namespace
