/*
 * Turns a camera description into matrices, screen and world conversions and visible bounds, and
 * decides whether opaque clears lie under the viewports of an output's cameras. Normalize fills
 * unset fields with usable defaults. In 2D the snapped camera position and effective zoom form the
 * view matrix, while 3D inverts the eye matrix. Both meet in ClipFromWorld, which ray casting and
 * the frustum use; ViewProjection adapts the projection to the device. OutputCoverage keeps
 * cameras sorted by order and searches their clears from the top down.
 */
#include "vorn/render/view/view.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::render::view {

namespace mathx = core::mathx;

void View::Normalize(int64_t backbufferW, int64_t backbufferH, float backbufferScale) {
  // The target must be settled before the viewport, whose fallback is the target's full size.
  if (TargetW <= 0 || TargetH <= 0) {
    TargetW = backbufferW;
    TargetH = backbufferH;
  }
  if (Viewport.W <= 0 || Viewport.H <= 0) Viewport = {0, 0, float(TargetW), float(TargetH)};
  if (PixelScale <= 0) PixelScale = backbufferScale;
  if (PixelScale <= 0) PixelScale = 1;
  if (PixelsPerUnit <= 0) PixelsPerUnit = 1;
  if (Camera.Zoom <= 0) Camera.Zoom = 1;
  if (Layers == 0) Layers = ~LayerMask(0);
  if (ZMax <= ZMin) {
    ZMin = 0;
    ZMax = 1;
  }
  if (!Is3D()) return;
  bool zeroEye = true;
  for (float m : Eye.M) zeroEye = zeroEye && m == 0;
  if (zeroEye) Eye = mathx::Mat4Identity();
  if (Projection == ProjectionOrthographic) {
    if (OrthoSize <= 0) OrthoSize = 5;
    if (Far <= Near) {
      Near = 0.1f;
      Far = 1000;
    }
  } else {
    if (FOV <= 0) FOV = 1.0471976f;
    if (Near <= 0) Near = 0.1f;
    // Twice Near keeps the depth range open when Near is large: Near 800 gives Far 1600, Near 0.1
    // gives 1000.
    if (Far <= Near) Far = std::max(1000.0f, 2 * Near);
  }
}

float View::EffectiveZoom() const {
  const float z = Camera.Zoom > 0 ? Camera.Zoom : 1;
  if (Virtual.X <= 0 || Virtual.Y <= 0) return z;
  // The smaller ratio lets the whole virtual size fit: 640 × 400 in 1920 × 1080 gives min(3, 2.7)
  // = 2.7. Pixel-perfect scaling cuts that to 2 and does not go below 1, even if the virtual size
  // then overflows the viewport.
  const float k = std::min(Viewport.W / Virtual.X, Viewport.H / Virtual.Y);
  switch (Scale) {
    case ScaleFitVirtual:
      return z * k;
    case ScalePixelPerfect:
      return z * std::max(1.0f, std::trunc(k));
    default:
      return z;
  }
}

Rect View::LetterboxViewport() const {
  if (Is3D() || Scale == ScaleFree || Scale > ScaleFitVirtual || Virtual.X <= 0 || Virtual.Y <= 0) return Viewport;
  const float z = Camera.Zoom > 0 ? Camera.Zoom : 1;
  // Dividing the camera zoom back out keeps zooming from resizing the letterbox. Fitting 640 × 400
  // into 1920 × 1080 gives 1728 × 1080 at x = 96.
  const float s = EffectiveZoom() / std::max(z, 0.0001f);
  const float w = Virtual.X * s, h = Virtual.Y * s;
  return {Viewport.X + (Viewport.W - w) * 0.5f, Viewport.Y + (Viewport.H - h) * 0.5f, w, h};
}

Vec2 View::camera2D() const {
  Vec2 c = Camera.Position;
  if (Scale == ScalePixelPerfect) {
    // Snaps the position to a whole screen pixel: 10.3 at zoom 2 is 20.6, becomes 21 and returns
    // as 10.5.
    const float z = EffectiveZoom();
    if (z > 0) {
      // Truncation toward zero, not floor: p × z = -1.9 snaps to -1.
      c.X = std::trunc(c.X * z + 0.5f) / z;
      c.Y = std::trunc(c.Y * z + 0.5f) / z;
    }
  }
  return c;
}

Vec3 View::CameraPosition() const {
  if (Is3D()) return Eye.Translation();
  const Vec2 c = camera2D();
  return {c.X, c.Y, 0};
}

Mat3 View::ViewMatrix() const {
  // The matrix moves the camera to the origin, turns by minus its rotation and scales by the zoom,
  // giving pixels measured from the letterbox centre.
  const Vec2 c = camera2D();
  const double th = double(Camera.Rotation);
  const float co = float(std::cos(th)), si = float(std::sin(th));
  const float z = EffectiveZoom();
  // Rows (z cos, z sin, -z (cx cos + cy sin)), (-z sin, z cos, z (cx sin - cy cos)), (0, 0, 1),
  // stored column by column.
  Mat3 m{};
  m.M[0] = z * co;
  m.M[1] = -z * si;
  m.M[2] = 0;
  m.M[3] = z * si;
  m.M[4] = z * co;
  m.M[5] = 0;
  m.M[6] = -z * (c.X * co + c.Y * si);
  m.M[7] = z * (c.X * si - c.Y * co);
  m.M[8] = 1;
  return m;
}

Mat4 View::ViewMatrix4() const {
  if (Is3D()) {
    auto inv = Eye.InverseAffine();
    return inv.Ok ? inv.Value : mathx::Mat4Identity();
  }
  const Mat3 v = ViewMatrix();
  Mat4 m = mathx::Mat4Identity();
  m.M[0] = v.M[0];
  m.M[1] = v.M[1];
  m.M[4] = v.M[3];
  m.M[5] = v.M[4];
  m.M[12] = v.M[6];
  m.M[13] = v.M[7];
  return m;
}

Mat4 View::glProjection() const {
  const Rect lb = LetterboxViewport();
  const float a = lb.H <= 0 ? 1 : lb.W / lb.H;
  if (Projection == ProjectionPerspective) return mathx::Mat4Perspective(FOV, a, Near, Far);
  Mat4 p{};
  if (Projection == ProjectionOrthographic) {
    const float hw = a * OrthoSize, hh = OrthoSize;
    p.M[0] = 1 / hw;
    p.M[5] = 1 / hh;
    p.M[10] = -2 / (Far - Near);
    p.M[14] = -(Far + Near) / (Far - Near);
    p.M[15] = 1;
    return p;
  }
  // Pixels from the centre become -1 to 1, so x = 400 in an 800 pixel wide letterbox gives 1. The
  // y scale is negative because 2D y grows downwards and clip y upwards.
  p.M[0] = 2 / lb.W;
  p.M[5] = -2 / lb.H;
  p.M[10] = -1;
  p.M[15] = 1;
  return p;
}

Mat4 View::ProjectionMatrix(const gpu::Capabilities& caps) const {
  Mat4 p = glProjection();
  if (Flipped(caps)) {
    for (int c = 0; c < 4; ++c) p.M[4 * c + 1] = -p.M[4 * c + 1];
  }
  if (caps.ClipZeroToOne) {
    // Remaps depth from -w..w to 0..w: z = -w gives 0 and z = w stays w.
    for (int c = 0; c < 4; ++c) p.M[4 * c + 2] = 0.5f * p.M[4 * c + 2] + 0.5f * p.M[4 * c + 3];
  }
  return p;
}

Mat4 View::ViewProjection(const gpu::Capabilities& caps) const { return ProjectionMatrix(caps).Mul(ViewMatrix4()); }

// Leaves out the device's flip and depth range, so rays and the frustum do not depend on the
// backend.
Mat4 View::ClipFromWorld() const { return glProjection().Mul(ViewMatrix4()); }

mathx::Frustum View::Frustum() const { return mathx::FrustumFromMat4(ClipFromWorld()); }

View::Ray View::ScreenToRay(float x, float y) const {
  const Rect lb = LetterboxViewport();
  if (lb.W <= 0 || lb.H <= 0) return {};
  const auto inv = ClipFromWorld().Inverse();
  if (!inv.Ok) return {};
  const float u = (x - lb.X) / lb.W, v = (y - lb.Y) / lb.H;
  const float nx = 2 * u - 1, ny = 1 - 2 * v;
  auto unproject = [&](float z) {
    const mathx::Vec4 p = inv.Value.MulVec4({nx, ny, z, 1});
    if (p.W != 0) return Vec3{p.X / p.W, p.Y / p.W, p.Z / p.W};
    return Vec3{p.X, p.Y, p.Z};
  };
  // Depths -1 and 1 are the near and far planes, so the ray starts on the near plane. In 2D it
  // runs from z = 1 to z = -1.
  const Vec3 nearP = unproject(-1), farP = unproject(1);
  const Vec3 d = farP.Sub(nearP);
  const float len = d.Len();
  return {nearP, len == 0 ? Vec3{} : d.Scale(1 / len)};
}

View::ScreenPoint View::WorldToScreen3(Vec3 p) const {
  const mathx::Vec4 c = ClipFromWorld().MulVec4({p.X, p.Y, p.Z, 1});
  // In perspective, w is the distance in front of the eye; points at or behind it would divide by
  // zero or come out mirrored.
  if (c.W <= 1e-6f) return {{0, 0}, false};
  const Rect lb = LetterboxViewport();
  return {{lb.X + lb.W * (c.X / c.W + 1) * 0.5f, lb.Y + lb.H * (1 - c.Y / c.W) * 0.5f}, true};
}

Vec2 View::WorldToScreen(Vec2 p) const {
  const Mat3 v = ViewMatrix();
  const Rect lb = LetterboxViewport();
  return {v.M[0] * p.X + v.M[3] * p.Y + v.M[6] + lb.X + lb.W / 2, v.M[1] * p.X + v.M[4] * p.Y + v.M[7] + lb.Y + lb.H / 2};
}

Vec2 View::ScreenToWorld(Vec2 s) const {
  const Rect lb = LetterboxViewport();
  const Vec2 d{s.X - lb.X - lb.W / 2, s.Y - lb.Y - lb.H / 2};
  const auto inv = ViewMatrix().Inverse();
  if (!inv.Ok) return camera2D();
  return inv.Value.Apply(d);
}

AABB2 View::VisibleBounds() const {
  if (Is3D()) return {{-mathx::Inf(), -mathx::Inf()}, {mathx::Inf(), mathx::Inf()}};
  const Rect lb = LetterboxViewport();
  // A rotated view can have its extremes at any corner: 100 × 100 units turned by 45° need a box
  // about 141 wide.
  const Vec2 corners[4] = {ScreenToWorld({lb.X, lb.Y}), ScreenToWorld({lb.X + lb.W, lb.Y}),
                           ScreenToWorld({lb.X, lb.Y + lb.H}), ScreenToWorld({lb.X + lb.W, lb.Y + lb.H})};
  AABB2 b{corners[0], corners[0]};
  for (const Vec2& c : corners) {
    b.Min = {std::min(b.Min.X, c.X), std::min(b.Min.Y, c.Y)};
    b.Max = {std::max(b.Max.X, c.X), std::max(b.Max.Y, c.Y)};
  }
  return b;
}

View ScreenView(int64_t pixelW, int64_t pixelH, float density) {
  const float d = density > 0 ? density : 1;
  View v;
  v.Projection = Projection2D;
  // World units are pixels divided by density, with the camera in the middle: 200 × 100 pixels at
  // density 2 put it at (50, 25) with zoom 2.
  v.Camera = Camera2D{{float(pixelW) / d / 2, float(pixelH) / d / 2}, 0, d};
  v.Viewport = {0, 0, float(pixelW), float(pixelH)};
  v.TargetW = pixelW;
  v.TargetH = pixelH;
  v.PixelScale = d;
  return v;
}

Rect View::ClearRegion() const {
  if (ClearWholeTarget) return {0, 0, float(TargetW), float(TargetH)};
  return Viewport;
}

// ---- output coverage -------------------------------------------------------------------

namespace {

// A rectangle snapped to whole pixels inside a target: x0 and x1 from the given edges,
// clipped to 0..size, width never negative.
Rect viewCoverageClip(double x0, double x1, double y0, double y1, int64_t w, int64_t h) {
  const double l = std::max(x0, 0.0), r = std::min(x1, double(w));
  const double t = std::max(y0, 0.0), b = std::min(y1, double(h));
  return {float(l), float(t), float(std::max(r - l, 0.0)), float(std::max(b - t, 0.0))};
}

// An explicit stack of (rectangle, records before it) keeps deep overlaps off the call stack.
bool viewCovered(const std::vector<OutputCoverage::Camera>& list, size_t end, Rect r,
                 std::vector<OutputCoverage::band>& todo) {
  using item = OutputCoverage::band;
  todo.clear();
  todo.push_back({r, end});
  while (!todo.empty()) {
    const item it = todo.back();
    todo.pop_back();
    const Rect q = it.r;
    if (q.W <= 0 || q.H <= 0) continue;
    size_t found = it.end;
    float gx = 0, mx = 0, ly = 0, hy = 0;
    // Searches from the top down for the nearest clear overlapping this piece; records from it.end
    // on were already found not to touch it or have been used.
    for (size_t i = it.end; i-- > 0;) {
      const Rect c = list[i].clear;
      gx = std::max(q.X, c.X);
      mx = std::min(q.X + q.W, c.X + c.W);
      ly = std::max(q.Y, c.Y);
      hy = std::min(q.Y + q.H, c.Y + c.H);
      if (mx > gx && hy > ly) {
        found = i;
        break;
      }
    }
    // With no clear below, or a translucent one on top, part of the piece stays see-through, which
    // settles the whole answer.
    if (found == it.end || !list[found].opaque) return false;
    if (gx == q.X && ly == q.Y && mx == q.X + q.W && hy == q.Y + q.H) continue;
    // The four bands around the overlap, tested in order: above, below, left, right.
    const Rect bands[4] = {{q.X, q.Y, q.W, ly - q.Y},
                           {q.X, hy, q.W, q.Y + q.H - hy},
                           {q.X, ly, gx - q.X, hy - ly},
                           {mx, ly, q.X + q.W - mx, hy - ly}};
    // Pushed in reverse so that they pop in the listed order. Only records before found still
    // matter to them, and bands of zero size are dropped when popped.
    for (int b = 3; b >= 0; --b) todo.push_back({bands[b], found});
  }
  return true;
}

}  // namespace

void OutputCoverage::Add(int32_t order, const View& v) {
  Camera c;
  c.order = order;
  c.viewport = v.Viewport;
  if (v.DoClear) {
    c.clear = v.ClearWholeTarget ? Rect{0, 0, float(v.TargetW), float(v.TargetH)} : v.Viewport;
    c.opaque = v.Clear.A >= 1;
  }
  if (v.TargetW > 0 && v.TargetH > 0) {
    // The viewport truncates position and size, while the clear grows outwards: x = 10.7 with
    // width 5.5 gives 10 to 15 for the viewport but 10 to 17 for the clear.
    const double vx0 = std::trunc(double(c.viewport.X)), vy0 = std::trunc(double(c.viewport.Y));
    c.viewport = viewCoverageClip(vx0, vx0 + std::trunc(double(c.viewport.W)), vy0,
                                  vy0 + std::trunc(double(c.viewport.H)), v.TargetW, v.TargetH);
    if (v.DoClear) {
      c.clear = viewCoverageClip(std::floor(double(c.clear.X)), std::ceil(double(c.clear.X) + double(c.clear.W)),
                                 std::floor(double(c.clear.Y)), std::ceil(double(c.clear.Y) + double(c.clear.H)),
                                 v.TargetW, v.TargetH);
    }
  }
  // Equal orders go after the existing ones, so the camera added later counts as the upper one.
  auto at = std::upper_bound(cameras_.begin(), cameras_.end(), order,
                             [](int32_t o, const Camera& x) { return o < x.order; });
  cameras_.insert(at, c);
}

bool OutputCoverage::Opaque() const {
  if (cameras_.empty()) return false;
  // Each viewport is tested against the full list, including its own clear and those above it, so
  // one translucent clear on top of a viewport is enough for false.
  for (const Camera& c : cameras_)
    if (!viewCovered(cameras_, cameras_.size(), c.viewport, stack_)) return false;
  return true;
}

}  // namespace vorn::render::view
