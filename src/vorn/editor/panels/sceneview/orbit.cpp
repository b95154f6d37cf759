/*
 * Turns an orbit state of target, distance, yaw and pitch into an eye pose, a clip range and a
 * render view, and lets pointer input change that state. Distance and field of view are read
 * through dist() and fov(), so views, pan scale and framing agree even when a stored field is out
 * of range. The eye sits on the rotated +Z axis and looks back along -Z.
 */
#include "vorn/editor/panels/sceneview/orbit.hpp"

#include <cmath>

namespace vorn::editor::panels::sceneview {

namespace mathx = vorn::core::mathx;

namespace {
constexpr float kMinDistance = 0.05f;
constexpr float kMaxDistance = 100000;
constexpr float kOrbitPerPixel = 0.006f;
constexpr float kPitchLimit = 1.55f;
}  // namespace

Camera3D DefaultCamera3D() { return Camera3D{{0, 0, 0}, 10, 0.6f, -0.45f, 60, false}; }

// Written as a comparison so that a NaN distance falls back too.
float Camera3D::dist() const { return Distance > kMinDistance ? Distance : kMinDistance; }

float Camera3D::fov() const { return FOV > 1 && FOV < 179 ? FOV : 60; }

Camera3D::Clip Camera3D::clip() const {
  const float d = dist();
  return {mathx::Clamp(0.002f * d, 0.01f, 1.0f), mathx::Max(1000.0f, 50 * d)};
}

float Camera3D::halfHeight() const { return mathx::Tan(mathx::Deg2Rad(fov()) / 2) * dist(); }

Quat Camera3D::Rotation() const { return mathx::QuatYawPitch(Yaw, Pitch); }
Vec3 Camera3D::Position() const { return Target.Add(Rotation().Rotate({0, 0, dist()})); }
Vec3 Camera3D::Forward() const { return Rotation().Rotate({0, 0, -1}); }
Vec3 Camera3D::Right() const { return Rotation().Rotate({1, 0, 0}); }
Vec3 Camera3D::Up() const { return Rotation().Rotate({0, 1, 0}); }
Mat4 Camera3D::Eye() const { return mathx::Mat4TRS(Position(), Rotation(), {1, 1, 1}); }

float Camera3D::WorldPerPixel(float height) const {
  if (height <= 0) height = 1;
  return 2 * halfHeight() / height;
}

render::view::View Camera3D::View(Rect viewport) const {
  render::view::View v;
  v.Eye = Eye();
  v.Viewport = viewport;
  const Clip c = clip();
  if (!Ortho) {
    v.Projection = render::view::ProjectionPerspective;
    v.FOV = mathx::Deg2Rad(fov());
    v.Near = c.Near;
    v.Far = c.Far;
    v.Label = "perspective";
  } else {
    v.Projection = render::view::ProjectionOrthographic;
    v.OrthoSize = halfHeight();
    v.FOV = 0;
    // Here the distance sets only the scale, so the range reaches behind the eye to keep geometry
    // there when zoomed in.
    v.Near = -c.Far;
    v.Far = c.Far;
    v.Label = "ortho";
  }
  return v;
}

void Camera3D::Orbit(float dx, float dy) {
  Yaw -= kOrbitPerPixel * dx;
  // The limit is just short of a quarter turn (about 1.571), so the view cannot tip over the pole.
  Pitch = mathx::Clamp(Pitch - kOrbitPerPixel * dy, -kPitchLimit, kPitchLimit);
}

void Camera3D::Pan(float dx, float dy, float height) {
  const float w = WorldPerPixel(height);
  Target = Target.Add(Right().Scale(-dx * w)).Add(Up().Scale(dy * w));
}

void Camera3D::Dolly(float steps) {
  // Starting from dist() lets a zero or negative distance recover; one step takes 10 to 8.5.
  Distance = mathx::Clamp(dist() * float(std::pow(0.85, double(steps))), kMinDistance, kMaxDistance);
}

void Camera3D::Frame(Vec3 min, Vec3 max) {
  Target = min.Add(max).Scale(0.5f);
  const float r = mathx::Max(max.Sub(min).Len() * 0.5f, 0.25f);
  const float a = mathx::Deg2Rad(fov()) / 2;
  // Perspective must fit the bounding sphere inside the slanted frustum sides, hence the sine;
  // orthographic needs a half height of 1.1 r, hence the tangent.
  const float d = Ortho ? 1.1f * r / mathx::Tan(a) : 1.1f * r / mathx::Sin(a);
  Distance = mathx::Clamp(d, kMinDistance, kMaxDistance);
}

}  // namespace vorn::editor::panels::sceneview
