// Follow: one record per followed virtual camera, stepped when its output's view is built,
// chasing the target's drawn position with a dead zone, exponential damping, look-ahead
// from the target's velocity and a reset on jumps.
#include <cmath>

#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::camera {

namespace {

// 1 - e^(-rate·dt), the exponential in 64 bits.
float followFactor(float rate, float dt) { return float(1.0 - std::exp(-double(rate * dt))); }

}  // namespace

// Moves each follow record toward its target's drawn position. Building an output's view calls
// stepFollows, which finds or creates a record per following camera and passes the view size to
// stepFollow; that one either resets the record onto the target or updates velocity and look-ahead
// and lets followStep ease each axis separately. Records persist between frames in follows, and
// Snap only flags one for the next step.
float axisStep(float c, float t, float s, float a, float w, float d, float dt) {
  const float lo = (a - 0.5f) * s + c;
  const float hi = w * s + lo;
  float e = 0;
  if (lo > t)
    e = t - lo;
  else if (t > hi)
    e = t - hi;
  // A damping of 0 closes the whole gap at once. With c 0, t 3, a view of 20 and a band from -2 to
  // 2, e is 1 and the camera moves to 1.
  const float k = d > 0 ? followFactor(d, dt) : 1.0f;
  return c + e * k;
}

mathx::Vec2 followStep(mathx::Vec2 cam, mathx::Vec2 desired, float w, float h, const mathx::Rect& dz,
                       mathx::Vec2 damping, float dt) {
  return {axisStep(cam.X, desired.X, w, dz.X, dz.W, damping.X, dt),
          axisStep(cam.Y, desired.Y, h, dz.Y, dz.H, damping.Y, dt)};
}

// The pointer goes into the vector, so it is valid only until follows next changes.
const follow* Service::followOf(NodeHandle n) const {
  for (const follow& f : follows)
    if (f.node == n) return &f;
  return nullptr;
}

void Service::stepFollows(output& o, const RenderView& v) {
  for (NodeHandle n : o.vcs) {
    CameraFollow2D* c = scene::Get<CameraFollow2D>(*scene, n);
    if (!c) continue;
    float zoom = v.Camera.Zoom;
    if (const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, n); vc && vc->Zoom > 0) zoom = vc->Zoom;
    size_t i = 0;
    while (i < follows.size() && follows[i].node != n) ++i;
    // A new record is not ready yet, so its first step lands on the target.
    if (i == follows.size()) follows.push_back(follow{.node = n});
    const mathx::Vec2 size = ViewSize(zoom, v);
    stepFollow(follows[i], *c, size.X, size.Y);
  }
}

void Service::stepFollow(follow& f, CameraFollow2D& c, float w, float h) {
  const auto [target, ok] = c.Target.Resolve(scene);
  if (!ok) return;
  const mathx::Mat3 m = scene->RenderWorld(target);
  const mathx::Vec2 p{m.M[6], m.M[7]};
  bool jump = false;
  if (c.SnapDistance > 0) {
    const float dx = p.X - f.last.X, dy = p.Y - f.last.Y;
    // The comparison is strict: moving exactly SnapDistance is still damped, and 0 turns the check
    // off.
    jump = std::sqrt(dx * dx + dy * dy) > c.SnapDistance;
  }
  if (!f.ready || f.snap || target != f.target || jump) {
    f = follow{.node = f.node, .target = target, .pos = p, .look = {0, 0}, .last = p, .vel = {0, 0}, .ready = true, .snap = false};
    return;
  }
  // At zero game time the last velocity is kept, which also avoids dividing by zero.
  if (dtGame > 0) {
    const float inv = 1 / dtGame;
    f.vel = {(p.X - f.last.X) * inv, (p.Y - f.last.Y) * inv};
  }
  f.last = p;
  mathx::Vec2 damping = c.Damping, look = c.Lookahead;
  if (reduced) {
    // Raising 0 to 8 turns a rigid follow into an eased one.
    damping = {std::max(damping.X, 8.0f), std::max(damping.Y, 8.0f)};
    look = {0, 0};
  }
  auto goal = [](float l, float v, float mx) {
    float g = l * v;
    // A cap of 0 means no limit. Velocity 10 with look-ahead 1 and cap 3 gives 3.
    if (mx > 0) {
      if (g < -mx)
        g = -mx;
      else if (g > mx)
        g = mx;
    }
    return g;
  };
  const mathx::Vec2 g{goal(look.X, f.vel.X, c.MaxLookahead.X), goal(look.Y, f.vel.Y, c.MaxLookahead.Y)};
  const float k = c.LookaheadSmoothing > 0 ? followFactor(c.LookaheadSmoothing, dtGame) : 1.0f;
  f.look = {f.look.X + (g.X - f.look.X) * k, f.look.Y + (g.Y - f.look.Y) * k};
  const mathx::Vec2 desired{p.X + f.look.X, p.Y + f.look.Y};
  f.pos = followStep(f.pos, desired, w, h, c.Deadzone, damping, dtGame);
}

void Service::pruneFollows() {
  std::erase_if(follows,
                [&](const follow& f) { return !scene->IsAlive(f.node) || !scene::Has<CameraFollow2D>(*scene, f.node); });
}

void Service::Snap(NodeHandle n) {
  for (follow& f : follows)
    if (f.node == n) {
      f.snap = true;
      return;
    }
}

}  // namespace vorn::modules::camera
