// Shake: trauma per output, faded per update, turned into an offset and a turn of the
// drawn view by gradient noise seeded from the output's name, scaled by the player's
// screen-shake setting and switched off by reduced motion.
#include <cmath>

#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::camera {

namespace {

// Turns trauma into camera shake. Shake adds trauma to an output, fade lowers it and moves the
// noise time on, and shaken offsets a copy of the pose by noise1. The noise depends only on seed
// and time, so equal state gives equal shake.
uint32_t shakeMix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

// The top 24 bits fit a float exactly and map to [-1, 1), so 1 itself is not reached.
float shakeGradient(uint32_t v) { return float(shakeMix(v) >> 8) * 0x1p-23f - 1.0f; }

}  // namespace

uint32_t outputSeed(std::string_view name) {
  uint32_t h = 0x811C9DC5u;
  for (char c : name) {
    h ^= uint8_t(c);
    h *= 16777619u;
  }
  return shakeMix(h);
}

float noise1(uint32_t seed, float x) {
  const float fi = float(std::floor(double(x)));
  const int32_t i = int32_t(fi);
  const float f = x - fi;
  const float g0 = shakeGradient(seed ^ (uint32_t(i) * 0x9E3779B1u));
  const float g1 = shakeGradient(seed ^ ((uint32_t(i) + 1u) * 0x9E3779B1u));
  const float v0 = f * g0;
  const float v1 = (f - 1) * g1;
  // This curve is flat at both ends, which joins neighbouring cells smoothly. Halfway it is 0.5,
  // so gradients 0.8 and -0.4 give 0.6.
  const float fade = f * f * f * ((6 * f - 15) * f + 10);
  return (v0 + (v1 - v0) * fade) * 2;
}

CameraShake2D Service::shakeOf(NodeHandle n) const {
  if (!n.IsZero())
    if (const CameraShake2D* s = scene::Get<CameraShake2D>(*scene, n)) return *s;
  return DefaultShake();
}

void Service::Shake(std::string_view name, float amount) {
  // A NaN would pass through clamp and stick in the trauma.
  if (std::isnan(amount)) return;
  output& o = out(name);
  o.trauma = std::clamp(o.trauma + amount, 0.0f, 1.0f);
}

void Service::ShakeNode(NodeHandle n, float amount) {
  if (const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, n)) Shake(vc->Output, amount);
}

float Service::Trauma(std::string_view name) const {
  const output* o = find(name);
  return o ? o->trauma : 0.0f;
}

void Service::SetAccessibility(float scale, bool off) {
  shakeScale = scale;
  reduced = off;
  // Drops the shared settings reader, leaving the values given here.
  acc.reset();
}

void Service::fade(output& o, float dt) {
  const CameraShake2D s = shakeOf(o.active);
  o.trauma = std::max(o.trauma - s.Decay * dt, 0.0f);
  o.noiseT = o.noiseT + dt * s.Frequency;
  // A whole-number wrap keeps the fraction and float precision; noise is near 0 there, so small
  // steps show no jump.
  if (o.noiseT > 4096) o.noiseT -= 4096;
}

Pose Service::shaken(const output& o, const Pose& p) const {
  const float s = std::min(shakeScale, 1.0f);
  if (!(o.trauma > 0) || reduced || !(s > 0)) return p;
  const CameraShake2D t = shakeOf(o.active);
  // Trauma 0.5 with exponent 2 at full scale gives 0.25, a quarter of the maximum offset.
  const float amp = float(std::pow(double(o.trauma), double(std::max(t.Exponent, 1.0f)))) * s;
  Pose q = p;
  q.Position.X = p.Position.X + noise1(o.seed ^ 1u, o.noiseT) * t.MaxOffset.X * amp;
  q.Position.Y = p.Position.Y + noise1(o.seed ^ 2u, o.noiseT) * t.MaxOffset.Y * amp;
  q.Rotation = p.Rotation + amp * (noise1(o.seed ^ 3u, o.noiseT) * t.MaxAngle);
  return q;
}

}  // namespace vorn::modules::camera
