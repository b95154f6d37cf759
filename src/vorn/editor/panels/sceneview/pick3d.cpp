/*
 * Answers ray, rectangle and framing queries for the 3D view by walking the scene's nodes in
 * pre-order and filtering them through visible. Pick3D tests shapes, boxes for 3D nodes and flat
 * rectangles for the others, while PickPoint3D covers 3D nodes without a box by distance from the
 * ray. The walks and SelectionBounds bring world transforms up to date first, because shapes and
 * positions are read from them. Ray parameters are in units of the direction's own length, so hits
 * are comparable only for the same ray.
 */
#include "vorn/editor/panels/sceneview/pick3d.hpp"

#include "vorn/scene/scene.hpp"

namespace vorn::editor::panels::sceneview {

namespace mathx = vorn::core::mathx;
namespace shape = vorn::editor::core::shape;
using mathx::Vec3;
using scene::NodeHandle;

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr uint64_t kAllLayers = ~uint64_t(0);

bool is3D(scene::Scene& s, NodeHandle n) { return s.Space(n) == scene::Space::ThreeD; }

// The first box replaces the default one instead of joining it, so the default Box never stretches
// the result.
void grow(Bounds3D& b, const AABB3& box) {
  b.Box = b.Ok ? b.Box.Union(box) : box;
  b.Ok = true;
}

}  // namespace

// A node whose layers are 0 matches no mask, not even kAllLayers. The set's hide rule isn't asked
// here; BoxSelect3D, PickPoint3D and SceneBounds call set.Hidden themselves.
bool visible(scene::Scene& s, NodeHandle n, uint64_t mask) {
  return n != s.Root() && s.IsAlive(n) && s.EffectiveEnabled(n) && (s.Layers(n) & mask) != 0;
}

// Moves the ray into the node's local space and meets the plane z = 0. An affine map keeps the ray
// parameter as long as the direction isn't normalised, so t is valid for the world ray too. From
// (0.5, -0.3, 5) along (0, 0, -1) with an identity matrix, t is 5 and the local point is (0.5,
// 0.3).
mathx::RayHit pickRect(scene::Scene& s, NodeHandle n, mathx::Rect local, const Ray3& ray) {
  const auto inv = s.World4(n).InverseAffine();
  if (!inv.Ok) return {0, false};
  const Vec3 o = inv.Value.TransformPoint(ray.Origin);
  const Vec3 d = inv.Value.TransformDir(ray.Dir);
  if (mathx::Abs(d.Z) < 1e-8f) return {0, false};
  const float t = -o.Z / d.Z;
  if (t < 0) return {0, false};
  // The rectangle's y axis points down, against the 3D world's up.
  const float x = o.X + t * d.X, y = -(o.Y + t * d.Y);
  const bool in = x >= local.X && x <= local.X + local.W && y >= local.Y && y <= local.Y + local.H;
  // t is filled in even when the point is outside the rectangle, so callers must check Hit first.
  return {t, in};
}

Hit3D Pick3D(scene::Scene& s, const shape::Set& set, uint64_t mask, const Ray3& ray) {
  s.UpdateTransforms();
  Hit3D best{{}, false, kFloatMax};
  for (NodeHandle n : s.PreOrder()) {
    if (!visible(s, n, mask)) continue;
    const auto [sh, ok] = set.Of(&s, n);
    if (!ok) continue;
    mathx::RayHit h{0, false};
    if (sh.Kind == shape::KindBox && is3D(s, n)) {
      h = ray.IntersectAABB(sh.Box);
    } else if (sh.Kind == shape::KindRect && !is3D(s, n)) {
      h = pickRect(s, n, sh.Local, ray);
    }
    // The strict comparison keeps the earlier node when two hits are equally far.
    if (h.Hit && h.T >= 0 && h.T < best.T) best = {n, true, h.T};
  }
  return best;
}

Hit3D PickPoint3D(scene::Scene& s, const shape::Set& set, uint64_t mask, const RadiusFn& radius, const Ray3& ray) {
  s.UpdateTransforms();
  Hit3D best{{}, false, kFloatMax};
  const float dd = ray.Dir.LenSq();
  if (dd == 0) return best;
  for (NodeHandle n : s.PreOrder()) {
    if (!visible(s, n, mask) || !is3D(s, n) || set.Hidden(s, n)) continue;
    const auto [sh, ok] = set.Of(&s, n);
    if (ok && sh.Kind == shape::KindBox) continue;
    const Vec3 p = s.World4(n).Translation();
    // Projects the node's position onto the ray; dividing by the squared length gives t in units
    // of the direction, as in Pick3D.
    const float t = p.Sub(ray.Origin).Dot(ray.Dir) / dd;
    // The negated comparison also rejects a t that is NaN.
    if (t < 0 || !(t < best.T)) continue;
    const float r = radius ? radius(p) : 0;
    // The radius only decides whether a node counts. Among those that do, the smallest t wins, not
    // the one nearest to the ray.
    if (ray.At(t).Sub(p).Len() <= r) best = {n, true, t};
  }
  return best;
}

// The normal needn't be of unit length, since its scale cancels in t, but it does scale the value
// compared with the parallel limit.
mathx::RayHit intersectPlane(const Ray3& ray, Vec3 point, Vec3 normal) {
  const float d = ray.Dir.Dot(normal);
  if (mathx::Abs(d) < 1e-6f) return {0, false};
  const float t = point.Sub(ray.Origin).Dot(normal) / d;
  return {t, t >= 0};
}

std::vector<NodeID> BoxSelect3D(scene::Scene& s, const shape::Set& set, uint64_t mask, Vec2 a, Vec2 b,
                                const render::view::View& v) {
  s.UpdateTransforms();
  const Vec2 lo{mathx::Min(a.X, b.X), mathx::Min(a.Y, b.Y)}, hi{mathx::Max(a.X, b.X), mathx::Max(a.Y, b.Y)};
  std::vector<NodeID> out;
  for (NodeHandle n : s.PreOrder()) {
    if (!visible(s, n, mask) || set.Hidden(s, n)) continue;
    const auto sp = v.WorldToScreen3(s.World4(n).Translation());
    // A point that isn't visible has no usable screen position and could otherwise land inside the
    // rectangle by chance.
    if (!sp.Visible) continue;
    if (sp.Point.X >= lo.X && sp.Point.X <= hi.X && sp.Point.Y >= lo.Y && sp.Point.Y <= hi.Y) out.push_back(s.ID(n));
  }
  return out;
}

// Doesn't call UpdateTransforms, so callers do that first, as SelectionBounds does. A flat
// rectangle shape also gets the unit cube.
Bounds3D NodeBounds(scene::Scene& s, const shape::Set& set, NodeHandle n) {
  if (!s.IsAlive(n)) return {};
  const auto [sh, ok] = set.Of(&s, n);
  if (ok && sh.Kind == shape::KindBox) return {sh.Box, true};
  const Vec3 p = s.World4(n).Translation();
  return {{p.Sub({0.5f, 0.5f, 0.5f}), p.Add({0.5f, 0.5f, 0.5f})}, true};
}

Bounds3D SelectionBounds(scene::Scene& s, const shape::Set& set, std::span<const NodeID> nodes) {
  s.UpdateTransforms();
  Bounds3D out;
  for (const NodeID& id : nodes) {
    const Bounds3D b = NodeBounds(s, set, s.Handle(id));
    if (b.Ok) grow(out, b.Box);
  }
  return out;
}

Bounds3D SceneBounds(scene::Scene& s, const shape::Set& set) {
  s.UpdateTransforms();
  Bounds3D out;
  for (NodeHandle n : s.PreOrder()) {
    if (!visible(s, n, kAllLayers) || !is3D(s, n) || set.Hidden(s, n)) continue;
    const auto [sh, ok] = set.Of(&s, n);
    if (ok && sh.Kind == shape::KindBox) grow(out, sh.Box);
  }
  return out;
}

}  // namespace vorn::editor::panels::sceneview
