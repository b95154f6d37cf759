/*
 * Draws, hit-tests and drags the 3D move, rotate and scale handles, and applies the result to a
 * local transform. Sizes are given in pixels and converted at the pivot's depth, so drawing and
 * hit-testing agree on where a handle is. BeginDrag3 stores the pressed point or axis parameter,
 * and Drag3::Update compares the current ray with it, giving the total change since the press in
 * world space. ApplyDelta3 then carries that change into the space of the node's parent.
 */
#include "vorn/editor/core/gizmo/gizmo3d.hpp"

#include <cmath>

#include "vorn/i18n/i18n.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::editor::core::gizmo {

namespace mathx = vorn::core::mathx;
using namespace geom3;

namespace {

constexpr float kDefaultPx = 90;
constexpr float kFallbackFOV = 1.0471976f;  // 60 degrees

// The integer nearest to x, halves away from zero.
float nearestOf(float x) { return std::round(x); }

float sizePx(const Frame3& f) { return f.Size > 0 ? f.Size : kDefaultPx; }

float axisLength(const Frame3& f) { return PxToWorld(f.Pivot, sizePx(f), f.View); }

// The plane handle whose normal is axis i.
constexpr Part3 kPlaneOfAxis[3] = {Part3YZ, Part3ZX, Part3XY};
// Indexed like Axis(), which maps these parts back to 0, 1 and 2.
constexpr Part3 kAxisPart[3] = {Part3X, Part3Y, Part3Z};

Color pick(const DrawCtx3& c, Part3 part, Color base) {
  const bool hot = c.Active == part || (c.Active == Part3None && c.Hot == part);
  return hot ? c.Colors.Hot : base;
}

// The box stays aligned with the world axes even when the frame is rotated.
void cube(render::debug::Draw& d, Vec3 c, float side, Color col) {
  const Vec3 h{side * 0.5f, side * 0.5f, side * 0.5f};
  d.AABB3({c.Sub(h), c.Add(h)}, col);
}

float snapMove(float v, const Snap3& s) {
  if (!s.Enabled || s.Move <= 0) return v;
  return nearestOf(v / s.Move) * s.Move;
}

}  // namespace

std::string Label(Op3 op) {
  switch (op) {
    case Op3Rotate:
      return i18n::Tr("editor.gizmo.rotate", "Rotate");
    case Op3Scale:
      return i18n::Tr("editor.gizmo.scale", "Scale");
    default:
      return i18n::Tr("editor.gizmo.move", "Move");
  }
}

// Returns -1 for planes, the centre and none; the drag code branches on that sign.
int Axis(Part3 p) {
  switch (p) {
    case Part3X:
      return 0;
    case Part3Y:
      return 1;
    case Part3Z:
      return 2;
    default:
      return -1;
  }
}

Vec3 Frame3::Axis(int i) const {
  Vec3 unit{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
  // An all-zero quaternion counts as no rotation set.
  const Quat q = Rotation.IsZero() ? mathx::QuatIdentity() : Rotation;
  return q.Rotate(unit).Normalized();
}

namespace geom3 {

Vec3 camForward(const render::view::View& v) {
  // The camera looks along its negative Z axis, so the third column of its matrix is negated.
  return Vec3{-v.Eye.M[8], -v.Eye.M[9], -v.Eye.M[10]}.Normalized();
}

Vec3 camRight(const render::view::View& v) { return Vec3{v.Eye.M[0], v.Eye.M[1], v.Eye.M[2]}.Normalized(); }

Vec3 perpendicular(Vec3 v) {
  if (mathx::Abs(v.X) < 0.9f) return v.Cross({1, 0, 0}).Normalized();
  return v.Cross({0, 1, 0}).Normalized();
}

RayT rayPlane(Vec3 o, Vec3 d, Vec3 q, Vec3 n) {
  const float k = d.Dot(n);
  if (mathx::Abs(k) < 0.000001f) return {false, 0};
  const float t = q.Sub(o).Dot(n) / k;
  // A plane behind the origin is reported as no hit, though T still carries the negative
  // parameter.
  return {t >= 0, t};
}

std::pair<float, float> rayPointDist(Vec3 o, Vec3 d, Vec3 q) {
  const float dd = d.LenSq();
  if (dd == 0) return {0, q.Sub(o).Len()};
  // Points behind the origin are measured from the origin itself. The first result is in multiples
  // of d, not in world units unless d has length 1.
  const float t = mathx::Max(0.0f, q.Sub(o).Dot(d) / dd);
  return {t, o.Add(d.Scale(t)).Sub(q).Len()};
}

LineParams closestOnLine(Vec3 o1, Vec3 d1, Vec3 o2, Vec3 d2) {
  const float a = d1.Dot(d1), b = d1.Dot(d2), c = d2.Dot(d2);
  const Vec3 r = o2.Sub(o1);
  const float den = a * c - b * b;
  // den shrinks with the angle between the lines but also scales with both squared lengths, so it
  // is compared with a * c rather than with a fixed limit.
  if (0.000000001f * c * a > mathx::Abs(den) || c == 0) return {false, 0, 0};
  const float d1r = d1.Dot(r), d2r = d2.Dot(r);
  return {true, (d1r * b - a * d2r) / den, (c * d1r - b * d2r) / den};
}

std::pair<float, float> raySegment(Vec3 o, Vec3 d, Vec3 s, Vec3 e) {
  const Vec3 seg = e.Sub(s);
  const LineParams lp = closestOnLine(o, d, s, seg);
  // For parallel lines the start of the segment stands in for the nearest point.
  const float u = mathx::Clamp(lp.Ok ? lp.T2 : 0.0f, 0.0f, 1.0f);
  return rayPointDist(o, d, s.Add(seg.Scale(u)));
}

float snapScale(float f, const Snap3& snap) {
  // Steps are counted from 1, so no change stays no change: with a step of 0.25, 1.4 becomes 1.5.
  // The floor below keeps the factor from reaching zero or mirroring the node.
  if (snap.Enabled && snap.Scale > 0) f = nearestOf((f - 1) / snap.Scale) * snap.Scale + 1;
  return mathx::Max(f, 0.001f);
}

}  // namespace geom3

float PxToWorld(Vec3 p, float n, const render::view::View& v) {
  const float h = v.Viewport.H > 0 ? v.Viewport.H : 1;
  // OrthoSize is half the visible height: with 5 and a viewport 500 high, 50 pixels are 1 world
  // unit.
  if (v.Projection == render::view::ProjectionOrthographic) return 2 * n * v.OrthoSize / h;
  // Depth is measured along the view direction, not as straight distance. The minimum keeps sizes
  // positive for points at or behind the camera.
  const float depth = mathx::Max(camForward(v).Dot(p.Sub(v.Eye.Translation())), 0.001f);
  const float fov = v.FOV > 0 ? v.FOV : kFallbackFOV;
  return depth * 2 * n * mathx::Tan(fov / 2) / h;
}

void Draw3(Op3 op, const DrawCtx3* ctx) {
  if (!ctx || !ctx->Debug) return;
  const DrawCtx3& c = *ctx;
  render::debug::Draw& d = *c.Debug;
  const Frame3& f = c.Frame;
  const Vec3 p = f.Pivot;
  const float l = axisLength(f);
  const Vec3 axes[3] = {f.Axis(0), f.Axis(1), f.Axis(2)};
  const Color base[3] = {c.Colors.X, c.Colors.Y, c.Colors.Z};
  for (int i = 0; i < 3; ++i) {
    const Vec3 a = axes[i];
    const Color col = pick(c, kAxisPart[i], base[i]);
    if (op == Op3Rotate) {
      d.Circle3(p, a, l, 64, col);
      continue;
    }
    const Vec3 tip = p.Add(a.Scale(l));
    d.Line3(p, tip, col);
    if (op == Op3Scale) {
      // Measured at the tip's own depth, so cubes nearer to or farther from the camera look
      // equally large.
      cube(d, tip, PxToWorld(tip, 9, f.View), col);
      continue;
    }
    const float h = 0.14f * l;
    const Vec3 pp = perpendicular(a), q = a.Cross(pp);
    const Vec3 back = tip.Sub(a.Scale(h));
    for (Vec3 w : {pp, pp.Neg(), q, q.Neg()}) d.Line3(tip, back.Add(w.Scale(0.35f * h)), col);
  }
  if (op == Op3Move) {
    for (int i = 0; i < 3; ++i) {
      // The plane handle of axis i lies between the other two axes, taken cyclically, and wears
      // the colour of its normal. Its span of 0.2 to 0.45 of the length is repeated in Hit3 and
      // must change together with it.
      const Vec3 a = axes[(i + 1) % 3], b = axes[(i + 2) % 3];
      const Color col = pick(c, kPlaneOfAxis[i], base[i]);
      const Vec3 q[4] = {p.Add(a.Scale(0.2f * l)).Add(b.Scale(0.2f * l)), p.Add(a.Scale(0.45f * l)).Add(b.Scale(0.2f * l)),
                         p.Add(a.Scale(0.45f * l)).Add(b.Scale(0.45f * l)),
                         p.Add(a.Scale(0.2f * l)).Add(b.Scale(0.45f * l))};
      for (int k = 0; k < 4; ++k) d.Line3(q[k], q[(k + 1) % 4], col);
    }
  }
  if (op != Op3Rotate) cube(d, p, PxToWorld(p, 10, f.View), pick(c, Part3Center, c.Colors.Center));
}

Part3 Hit3(Op3 op, Vec3 o, Vec3 d, const Frame3& f) {
  const Vec3 p = f.Pivot;
  const float l = axisLength(f);
  const float tol = PxToWorld(p, 8, f.View);
  // The axes start at the pivot, so the centre is tested first and wins within 12 pixels.
  if (op != Op3Rotate && rayPointDist(o, d, p).second < 1.5f * tol) return Part3Center;
  float best = 3.4028235e38f;
  Part3 result = Part3None;
  const Vec3 axes[3] = {f.Axis(0), f.Axis(1), f.Axis(2)};
  for (int i = 0; i < 3; ++i) {
    const Vec3 a = axes[i];
    float t = 0;
    if (op == Op3Rotate) {
      const RayT h = rayPlane(o, d, p, a);
      if (!h.Hit) continue;
      // The ring is hit when the point on its plane lies within the tolerance of the radius, on
      // either side.
      if (mathx::Abs(o.Add(d.Scale(h.T)).Sub(p).Len() - l) >= tol) continue;
      t = h.T;
    } else {
      const auto [st, dist] = raySegment(o, d, p, p.Add(a.Scale(l)));
      if (!(dist < tol)) continue;
      t = st;
    }
    if (t >= 0 && t < best) {
      best = t;
      result = kAxisPart[i];
    }
  }
  if (op != Op3Move) return result;
  // Planes compete with the axis result through the same best, so the handle nearest along the ray
  // wins; on a tie the axis found earlier stays.
  for (int i = 0; i < 3; ++i) {
    const RayT h = rayPlane(o, d, p, axes[i]);
    if (!h.Hit) continue;
    const Vec3 r = o.Add(d.Scale(h.T)).Sub(p);
    const float u = r.Dot(axes[(i + 1) % 3]), v = r.Dot(axes[(i + 2) % 3]);
    const bool inside = u >= 0.2f * l && u <= 0.45f * l && v >= 0.2f * l && v <= 0.45f * l;
    if (inside && h.T >= 0 && h.T < best) {
      best = h.T;
      result = kPlaneOfAxis[i];
    }
  }
  return result;
}

bool Drag3::grab(Vec3 o, Vec3 d) {
  const RayT h = rayPlane(o, d, Pivot, normal);
  if (!h.Hit) return false;
  start = o.Add(d.Scale(h.T));
  return true;
}

// The flag is false when the drag cannot start: no part, a ray parallel to the axis, a missed
// plane, or a rotation not grabbed by an axis ring.
std::pair<Drag3, bool> BeginDrag3(Op3 op, Part3 part, Vec3 o, Vec3 d, const Frame3& f) {
  Drag3 g;
  g.Op = op;
  g.Part = part;
  g.Pivot = f.Pivot;
  g.right = camRight(f.View);
  g.length = axisLength(f);
  if (part == Part3None) return {g, false};
  const int ai = Axis(part);
  if (ai >= 0) {
    const Vec3 a = f.Axis(ai);
    if (op == Op3Rotate) {
      g.normal = a;
      const bool ok = g.grab(o, d);
      return {g, ok};
    }
    g.axis = a;
    const LineParams lp = closestOnLine(o, d, g.Pivot, a);
    if (!lp.Ok) return {g, false};
    g.param = lp.T2;
    // Update divides by param when scaling, so a press practically at the pivot is refused.
    return {g, !(op == Op3Scale && mathx::Abs(g.param) <= 0.00001f)};
  }
  if (op == Op3Rotate) return {g, false};
  switch (part) {
    case Part3Center:
      // The centre drags in the plane through the pivot that faces the camera.
      g.normal = camForward(f.View);
      break;
    case Part3XY:
      g.normal = f.Axis(2);
      break;
    case Part3ZX:
      g.normal = f.Axis(1);
      break;
    default:
      g.normal = f.Axis(0);
      break;
  }
  const bool ok = g.grab(o, d);
  return {g, ok};
}

std::pair<Delta3, bool> Drag3::Update(Vec3 o, Vec3 d, const Snap3& snap) const {
  Delta3 out;
  if (Op == Op3Rotate) {
    const RayT h = rayPlane(o, d, Pivot, normal);
    if (!h.Hit) return {out, false};
    const Vec3 s = start.Sub(Pivot), e = o.Add(d.Scale(h.T)).Sub(Pivot);
    // The signed angle from the press to the current point around the normal, between -180 and 180
    // degrees. With normal Z, going from X to Y gives atan2(1, 0), or 90 degrees.
    float angle = mathx::Atan2(normal.Dot(s.Cross(e)), s.Dot(e));
    if (snap.Enabled && snap.Angle > 0) {
      const float step = snap.Angle * mathx::kPi / 180;
      angle = nearestOf(angle / step) * step;
    }
    out.Rotate = mathx::QuatAxisAngle(normal, angle);
    return {out, true};
  }
  const int ai = Axis(Part);
  if (ai < 0) {
    const RayT h = rayPlane(o, d, Pivot, normal);
    if (!h.Hit) return {out, false};
    const Vec3 e = o.Add(d.Scale(h.T)).Sub(start);
    if (Op == Op3Scale) {
      // Dragging to the camera's right by one handle length doubles the size; an equal drag to the
      // left ends at the minimum factor.
      const float f = snapScale(1 + e.Dot(right) / length, snap);
      out.Scale = {f, f, f};
    } else {
      out.Move = {snapMove(e.X, snap), snapMove(e.Y, snap), snapMove(e.Z, snap)};
    }
    return {out, true};
  }
  const LineParams lp = closestOnLine(o, d, Pivot, axis);
  if (!lp.Ok) return {out, false};
  if (Op == Op3Scale) {
    // The factor is the ratio of positions along the axis: pressed at 2 and now at 3 gives 1.5.
    const float f = snapScale(lp.T2 / param, snap);
    float* s[3] = {&out.Scale.X, &out.Scale.Y, &out.Scale.Z};
    *s[ai] = f;
  } else {
    out.Move = axis.Scale(snapMove(lp.T2 - param, snap));
  }
  return {out, true};
}

scene::Transform3D ApplyDelta3(scene::Transform3D t, Vec3 pivot, const Mat4& parent, const Delta3& d) {
  const auto inv = parent.InverseAffine();
  // World changes cannot be brought into a parent space without an inverse, so the transform is
  // returned untouched.
  if (!inv.Ok) return t;
  if (t.Rotation.IsZero()) t.Rotation = mathx::QuatIdentity();
  if (t.Scale == Vec3{0, 0, 0}) t.Scale = {1, 1, 1};
  // The move is a direction, so the parent's translation must not enter. It is applied before the
  // rotation, which then orbits the moved position.
  if (d.Move != Vec3{0, 0, 0}) t.Position = t.Position.Add(inv.Value.TransformDir(d.Move));
  const Quat& q = d.Rotate;
  // Only the vector part is tested, because both q and its negative can stand for no turn.
  const bool turns = mathx::Abs(q.X) >= 0.0000001f || mathx::Abs(q.Y) >= 0.0000001f || mathx::Abs(q.Z) >= 0.0000001f;
  if (!q.IsZero() && turns) {
    const mathx::Decomposition dec = parent.Decompose();
    if (dec.Ok) {
      const Vec3 world = parent.TransformPoint(t.Position);
      t.Position = inv.Value.TransformPoint(pivot.Add(q.Rotate(world.Sub(pivot))));
      const Quat r = dec.Rotation;
      // Conjugating by the parent's rotation expresses the world turn in parent space, so that the
      // parent's rotation times n equals q times the old world rotation.
      const Quat n = r.Inverse().Mul(q).Mul(r).Mul(t.Rotation);
      t.Rotation = n.Len() == 0 ? mathx::QuatIdentity() : n.Normalized();
    }
  }
  // A zero scale means the delta carries none. Scaling multiplies the local factors and leaves the
  // position alone.
  if (d.Scale != Vec3{0, 0, 0}) t.Scale = t.Scale.Mul(d.Scale);
  return t;
}

}  // namespace vorn::editor::core::gizmo
