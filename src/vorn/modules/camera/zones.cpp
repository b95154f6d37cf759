// Zones: one record per active zone node, refreshed every update from the exact transform
// of its trigger, with entry stamps that order overlapping zones; and the clamp that keeps
// a view inside bounds.
#include <algorithm>

#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::camera {

// Walks round the rectangle from (X, Y), taking the columns of m as x axis, y axis and offset. An
// area {1, 2, 3, 4} moved by 10 in x gives (11, 2), (14, 2), (14, 6), (11, 6).
std::array<mathx::Vec2, 4> ZoneCorners(const mathx::Rect& a, const mathx::Mat3& m) {
  auto map = [&](float x, float y) {
    return mathx::Vec2{m.M[0] * x + m.M[3] * y + m.M[6], m.M[1] * x + m.M[4] * y + m.M[7]};
  };
  return {map(a.X, a.Y), map(a.X + a.W, a.Y), map(a.X + a.W, a.Y + a.H), map(a.X, a.Y + a.H)};
}

// Tests the upright box around the turned corners, so a rotated zone reaches further than its
// area: a 2×2 area turned by 45 degrees spans about 1.414 each way from its centre. Points on the
// edge count as inside.
bool zoneContains(const mathx::Rect& a, mathx::Vec2 p, const mathx::Mat3& m) {
  const auto c = ZoneCorners(a, m);
  float minX = c[0].X, maxX = c[0].X, minY = c[0].Y, maxY = c[0].Y;
  for (const mathx::Vec2& q : c) {
    minX = std::min(minX, q.X);
    maxX = std::max(maxX, q.X);
    minY = std::min(minY, q.Y);
    maxY = std::max(maxY, q.Y);
  }
  return minX <= p.X && p.X <= maxX && minY <= p.Y && p.Y <= maxY;
}

mathx::Vec2 clampView(mathx::Vec2 pos, float zoom, const mathx::Rect& b, const RenderView& v) {
  const mathx::Vec2 size = ViewSize(zoom, v);
  auto axis = [](float x, float w, float bx, float bw) {
    // A view at least as wide as the bounds is centred, 30 in 0..20 giving 10; past this line lo
    // is below hi, 15 and 85 for bounds 0..100.
    if (w >= bw) return bx + bw / 2;
    const float lo = bx + w / 2, hi = bx + bw - w / 2;
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
  };
  return {axis(pos.X, size.X, b.X, b.W), axis(pos.Y, size.Y, b.Y, b.H)};
}

NodeHandle Service::zoneCamera(NodeHandle zn, CameraZone2D& z) {
  if (auto [h, ok] = z.Camera.Resolve(scene); ok && scene::Has<VirtualCamera2D>(*scene, h)) return h;
  // Only an empty reference falls back to the zone node; one that is set but unusable yields no
  // camera.
  if (z.Camera.IsZero() && scene::Has<VirtualCamera2D>(*scene, zn)) return zn;
  return {};
}

std::pair<NodeHandle, bool> Service::zoneTarget(CameraZone2D& z, NodeHandle cam) {
  // A resolved target settles the answer even when it is not alive; the follow target is not tried
  // then.
  if (auto [h, ok] = z.Target.Resolve(scene); ok) return {h, scene->IsAlive(h)};
  if (CameraFollow2D* f = scene::Get<CameraFollow2D>(*scene, cam))
    if (auto [h, ok] = f->Target.Resolve(scene); ok) return {h, scene->IsAlive(h)};
  return {NodeHandle{}, false};
}

void Service::updateZones() {
  for (zone& z : zones) z.seen = false;
  auto* st = scene::storeOf<CameraZone2D>(*scene);
  if (st)
    st->Each([&](NodeHandle zn, CameraZone2D* zc) {
      const NodeHandle cam = zoneCamera(zn, *zc);
      bool inside = false;
      if (!cam.IsZero() && zc->Area.W > 0 && zc->Area.H > 0) {
        auto [trigger, alive] = zoneTarget(*zc, cam);
        if (alive) {
          const mathx::Mat3 tm = scene->World(trigger);
          inside = zoneContains(zc->Area, {tm.M[6], tm.M[7]}, scene->World(zn));
        }
      }
      size_t i = 0;
      while (i < zones.size() && zones[i].node != zn) ++i;
      if (i == zones.size()) zones.push_back(zone{.node = zn});
      zone& r = zones[i];
      r.seen = true;
      r.vc = cam;
      // Stamps only the step from outside to inside, so staying keeps the place in the order and
      // coming back takes a newer one.
      if (inside && !r.inside) r.seq = ++seq;
      r.inside = inside;
    });
  // Drops records the pass above did not reach.
  std::erase_if(zones, [](const zone& z) { return !z.seen; });
}

}  // namespace vorn::modules::camera
