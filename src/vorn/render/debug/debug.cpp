/*
 * Collects coloured line segments and copies them into one GPU vertex buffer. Every shape is
 * broken into segments that end in push3, which enforces the shared vertex limit, packs the colour
 * and appends to the list of the current space. Upload then lays the lists end to end and returns
 * where each one starts. A typical round is Reset, drawing with Space switched as needed, then
 * Upload; Close releases the buffer.
 */
#include "vorn/render/debug/debug.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::render::debug {

namespace errs = core::errs;
namespace mathx = core::mathx;

gpu::VertexLayout Layout() {
  gpu::VertexLayout l;
  // The colour starts at byte 12, after three 4-byte floats, and must keep matching Vertex.
  l.Attrs = {{0, 0, gpu::VertexFloat32x3, 0}, {1, 0, gpu::VertexUNorm8x4, 12}};
  l.Strides[0] = 16;
  return l;
}

BasisVectors Basis(Vec3 normal) {
  auto unit = [](Vec3 v) {
    const float l = v.Len();
    return l == 0 ? Vec3{} : v.Scale(1 / l);
  };
  const Vec3 n = unit(normal);
  // The helper axis must not be nearly parallel to n, or the cross product would shrink towards
  // zero. For a normal of (0, 1, 0) the X axis is used.
  const Vec3 r = std::fabs(n.Y) > 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 u = unit(n.Cross(r));
  // n and u are perpendicular unit vectors, so their cross product needs no scaling.
  return {u, n.Cross(u)};
}

// The device is kept by pointer and must outlive the Draw.
errs::Result<Draw> Draw::New(gpu::Device& dev, int64_t maxVertices) {
  Draw d;
  d.dev_ = &dev;
  // At least one line must fit; this also keeps max_ - 2 in push3 from going negative.
  d.max_ = std::max<int64_t>(maxVertices, 2);
  gpu::BufferDesc b;
  b.Usage = gpu::BufferVertex;
  b.Size = d.max_ * 16;
  b.Dynamic = true;
  b.Label = "render.debug_lines";
  auto vb = dev.CreateBuffer(b);
  if (!vb) return std::unexpected(vb.error());
  d.vb_ = *vb;
  // Each list gets room for the full limit, because one space may receive all the lines.
  d.world_.reserve(size_t(d.max_));
  d.overlay_.reserve(size_t(d.max_));
  d.screen_.reserve(size_t(d.max_));
  return d;
}

// Clearing keeps the reserved capacity, so the next round appends without allocating. The buffer
// is not touched.
void Draw::Reset() {
  world_.clear();
  overlay_.clear();
  screen_.clear();
  space_ = SpaceWorld;
  dropped_ = 0;
}

// The class has no destructor that does this, so the owner has to call it. Resetting the handle
// makes a second call do nothing.
void Draw::Close() {
  if (dev_ != nullptr && vb_.Gen != 0) dev_->DestroyBuffer(vb_);
  vb_ = {};
}

void Draw::push3(Vec3 a, Vec3 b, Color c) {
  // The limit counts the three lists together, which is why they fit the buffer end to end. With
  // max_ 5, two lines fit and a third is dropped, since 4 is above 3.
  if (int64_t(world_.size() + overlay_.size() + screen_.size()) > max_ - 2) {
    dropped_ += 2;
    return;
  }
  // Premultiplies the colour: red 1 at alpha 0.5 is stored as red 0.5.
  const uint32_t packed = Color{c.R * c.A, c.G * c.A, c.B * c.A, c.A}.PackRGBA8();
  std::vector<Vertex>& list = space_ == SpaceScreen ? screen_ : space_ == SpaceOverlay ? overlay_ : world_;
  list.push_back({a, packed});
  list.push_back({b, packed});
}

// first counts vertices, not bytes. Without a device the range is still computed.
Range Draw::upload(const std::vector<Vertex>& list, int64_t first) {
  if (list.empty()) return {first, 0};
  if (dev_ != nullptr)
    dev_->UpdateBuffer(vb_, first * 16,
                       gpu::Bytes(reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(Vertex)));
  return {first, int64_t(list.size())};
}

// Four world vertices, no overlay and two screen vertices give the ranges {0, 4}, {4, 0} and {4,
// 2}.
Ranges Draw::Upload() {
  Ranges r;
  r.World = upload(world_, 0);
  r.Overlay = upload(overlay_, r.World.First + r.World.Count);
  r.Screen = upload(screen_, r.Overlay.First + r.Overlay.Count);
  return r;
}

void Draw::Rect(core::mathx::Rect r, Color c) {
  push({r.X, r.Y}, {r.X + r.W, r.Y}, c);
  push({r.X + r.W, r.Y}, {r.X + r.W, r.Y + r.H}, c);
  push({r.X + r.W, r.Y + r.H}, {r.X, r.Y + r.H}, c);
  push({r.X, r.Y + r.H}, {r.X, r.Y}, c);
}

void Draw::AABB(const core::mathx::AABB2& b, Color c) {
  Rect({b.Min.X, b.Min.Y, b.Max.X - b.Min.X, b.Max.Y - b.Min.Y}, c);
}

void Draw::RectRot(Vec2 centre, Vec2 size, float angle, Color c) {
  const float hx = size.X / 2, hy = size.Y / 2;
  const float co = float(std::cos(double(angle))), si = float(std::sin(double(angle)));
  auto at = [&](float px, float py) { return Vec2{centre.X + (px * co - py * si), centre.Y + (px * si + py * co)}; };
  const Vec2 p[4] = {at(-hx, -hy), at(hx, -hy), at(hx, hy), at(-hx, hy)};
  for (int i = 0; i < 4; ++i) push(p[i], p[(i + 1) % 4], c);
}

namespace {
// The angle of point i of n around a circle, in 32-bit floats as the circles use it.
float debugCircleAngle(int n, int i) { return (6.2831855f / float(n)) * float(i); }
}  // namespace

// Fewer than three segments become a triangle. The loop runs up to i = n, a full turn, which
// closes the ring.
void Draw::Circle(Vec2 centre, float radius, int segments, Color c) {
  const int n = std::max(3, segments);
  auto at = [&](int i) {
    const double t = double(debugCircleAngle(n, i));
    return Vec2{centre.X + radius * float(std::cos(t)), centre.Y + radius * float(std::sin(t))};
  };
  Vec2 prev = {centre.X + radius, centre.Y};
  for (int i = 1; i <= n; ++i) {
    const Vec2 p = at(i);
    push(prev, p, c);
    prev = p;
  }
}

void Draw::Cross(Vec2 centre, float size, Color c) {
  const float h = size / 2;
  push({centre.X - h, centre.Y}, {centre.X + h, centre.Y}, c);
  push({centre.X, centre.Y - h}, {centre.X, centre.Y + h}, c);
}

void Draw::Arrow(Vec2 from, Vec2 to, Color c) {
  push(from, to, c);
  const Vec2 dv = to.Sub(from);
  const float len = dv.Len();
  // A zero length has no direction to scale, so no head is drawn.
  if (len == 0) return;
  const Vec2 d = dv.Scale(1 / len);
  // The head is a quarter of the length, at most 16: length 20 gives 5, length 100 gives 16.
  const float head = std::min(0.25f * len, 16.0f);
  const Vec2 h = d.Scale(head);
  auto rot = [](Vec2 v, double a) {
    const float co = float(std::cos(a)), si = float(std::sin(a));
    return Vec2{v.X * co - v.Y * si, v.X * si + v.Y * co};
  };
  // 2.6 radians is about 149 degrees, so both strokes point back from the tip.
  push(to, to.Add(rot(h, 2.6)), c);
  push(to, to.Add(rot(h, -2.6)), c);
}

// Corners 0 to 3 must go around one face and 4 to 7 around the opposite face in the same order.
// Each pass draws one edge of both faces and the edge joining them, twelve in total.
void Draw::box(const Vec3 (&corners)[8], Color c) {
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    push3(corners[i], corners[j], c);
    push3(corners[i + 4], corners[j + 4], c);
    push3(corners[i], corners[i + 4], c);
  }
}

void Draw::AABB3(const core::mathx::AABB3& b, Color c) {
  const Vec3 mn = b.Min, mx = b.Max;
  const Vec3 corners[8] = {{mn.X, mn.Y, mn.Z}, {mx.X, mn.Y, mn.Z}, {mx.X, mx.Y, mn.Z}, {mn.X, mx.Y, mn.Z},
                           {mn.X, mn.Y, mx.Z}, {mx.X, mn.Y, mx.Z}, {mx.X, mx.Y, mx.Z}, {mn.X, mx.Y, mx.Z}};
  box(corners, c);
}

// Lies in the plane of constant Y through the centre. half = 2 draws five lines each way, 20
// vertices in all.
void Draw::Grid3(Vec3 centre, float step, int half, Color c) {
  if (step <= 0 || half <= 0) return;
  const float ext = float(half) * step;
  for (int i = -half; i <= half; ++i) {
    const float o = step * float(i);
    push3({centre.X + o, centre.Y, centre.Z - ext}, {centre.X + o, centre.Y, centre.Z + ext}, c);
    push3({centre.X - ext, centre.Y, centre.Z + o}, {centre.X + ext, centre.Y, centre.Z + o}, c);
  }
}

void Draw::Axes3(const core::mathx::Mat4& m, float length) {
  // The end points go through the matrix, so its scale also changes the drawn length.
  const Vec3 o = m.Translation();
  push3(o, m.TransformPoint({length, 0, 0}), {1, 0.2f, 0.2f, 1});
  push3(o, m.TransformPoint({0, length, 0}), {0.2f, 1, 0.3f, 1});
  push3(o, m.TransformPoint({0, 0, length}), {0.3f, 0.5f, 1, 1});
}

// A zero normal gives a zero basis, and the circle shrinks to its centre.
void Draw::Circle3(Vec3 centre, Vec3 normal, float radius, int segments, Color c) {
  const BasisVectors b = Basis(normal);
  const int n = std::max(3, segments);
  auto at = [&](int i) {
    const double t = double(debugCircleAngle(n, i));
    return centre.Add(b.U.Scale(radius * float(std::cos(t)))).Add(b.V.Scale(radius * float(std::sin(t))));
  };
  Vec3 prev = centre.Add(b.U.Scale(radius));
  for (int i = 1; i <= n; ++i) {
    const Vec3 p = at(i);
    push3(prev, p, c);
    prev = p;
  }
}

// Maps the corners of the cube from -1 to 1 back through the inverse of m; a matrix without an
// inverse draws nothing.
void Draw::Frustum(const core::mathx::Mat4& m, Color c) {
  const auto inv = m.Inverse();
  if (!inv.Ok) return;
  Vec3 corners[8];
  for (int i = 0; i < 8; ++i) {
    // These index tests yield (-,-), (+,-), (+,+), (-,+) for each face, the order box needs.
    const float x = (i == 1 || i == 2 || i == 5 || i == 6) ? 1.0f : -1.0f;
    const float y = (i == 2 || i == 3 || i == 6 || i == 7) ? 1.0f : -1.0f;
    const float z = i < 4 ? -1.0f : 1.0f;
    corners[i] = inv.Value.TransformPoint({x, y, z});
  }
  box(corners, c);
}

}  // namespace vorn::render::debug
