/*
 * Finds 2D nodes under a point or inside a rectangle, working on the shapes that the shape set
 * reports. Both searches walk the live, enabled nodes in pre-order after refreshing the
 * transforms. A click is tested in the node's local space and keeps the topmost hit, whereas a
 * rectangle is tested against world bounds and collects every match.
 */
#include "vorn/editor/panels/sceneview/pick2d.hpp"

#include <algorithm>

#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::panels::sceneview {

namespace shape = vorn::editor::core::shape;
using vorn::core::mathx::Mat3;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;

namespace {

// Calls fn for every live, effectively enabled node of the pre-order but the root.
template <class Fn>
void eachShown(scene::Scene& s, Fn&& fn) {
  // World matrices are read inside fn, so they must be up to date before the walk.
  s.UpdateTransforms();
  const scene::NodeHandle root = s.Root();
  for (scene::NodeHandle h : s.PreOrder()) {
    if (h == root || !s.IsAlive(h) || !s.EffectiveEnabled(h)) continue;
    fn(h);
  }
}

}  // namespace

Quad4 quadOf(scene::Scene& s, scene::NodeHandle n, Rect l) {
  const Mat3 w = s.World(n);
  return {w.Apply({l.X, l.Y}), w.Apply({l.X + l.W, l.Y}), w.Apply({l.X + l.W, l.Y + l.H}),
          w.Apply({l.X, l.Y + l.H})};
}

bool Quad(scene::Scene& s, const shape::Set& set, scene::NodeHandle n, Quad4& out) {
  auto [sh, ok] = set.Of(&s, n);
  if (!ok || sh.Kind != shape::KindRect) return false;
  out = quadOf(s, n, sh.Local);
  return true;
}

Box2 Bounds(scene::Scene& s, const shape::Set& set, scene::NodeHandle n) {
  Quad4 q;
  if (!Quad(s, set, n, q)) {
    const Vec2 p = s.WorldPosition(n);
    return {{p.X - 0.5f, p.Y - 0.5f}, {p.X + 0.5f, p.Y + 0.5f}, false};
  }
  // Starting from a real corner avoids including the origin by accident.
  Box2 b{q[0], q[0], true};
  for (const Vec2& c : q) {
    b.Min = {std::min(b.Min.X, c.X), std::min(b.Min.Y, c.Y)};
    b.Max = {std::max(b.Max.X, c.X), std::max(b.Max.Y, c.Y)};
  }
  return b;
}

std::pair<scene::NodeHandle, bool> Pick(scene::Scene& s, const shape::Set& set, Vec2 p) {
  scene::NodeHandle best{};
  int64_t bestKey = 0;
  bool found = false;
  int64_t candidate = 0;
  eachShown(s, [&](scene::NodeHandle h) {
    auto [sh, ok] = set.Of(&s, h);
    if (!ok || sh.Kind != shape::KindRect) return;
    ++candidate;
    const auto inv = s.World(h).Inverse();
    // A node scaled to zero has no inverse and cannot be hit.
    if (!inv.Ok) return;
    const Vec2 l = inv.Value.Apply(p);
    const Rect& r = sh.Local;
    if (l.X < r.X || l.X > r.X + r.W || l.Y < r.Y || l.Y > r.Y + r.H) return;
    // Order fills the high bits and the walk position the low 24, so order decides first and the
    // later node wins a tie: order 2 and candidate 5 give 33554437.
    const int64_t key = int64_t(uint64_t(sh.Order) << 24) | candidate;
    if (!found || key > bestKey) {
      best = h;
      bestKey = key;
      found = true;
    }
  });
  return {best, found};
}

void BoxSelect(scene::Scene& s, const shape::Set& set, Vec2 min, Vec2 max, std::vector<vorn::core::ids::NodeID>& out) {
  eachShown(s, [&](scene::NodeHandle h) {
    if (set.Hidden(s, h)) return;
    const Box2 b = Bounds(s, set, h);
    bool in;
    if (b.Found) {
      in = max.X > b.Min.X && min.X < b.Max.X && max.Y > b.Min.Y && min.Y < b.Max.Y;
    } else {
      const Vec2 p = s.WorldPosition(h);
      in = p.X >= min.X && p.X <= max.X && p.Y >= min.Y && p.Y <= max.Y;
    }
    // Matches are appended in pre-order; out is not cleared first.
    if (in) out.push_back(s.ID(h));
  });
}

}  // namespace vorn::editor::panels::sceneview
