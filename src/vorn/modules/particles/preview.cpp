// The editor's preview of one emitter outside any world: the caller configures it, steps
// it, draws it into a frame runner and measures the rectangle its quads cover.
#include <cmath>

#include "vorn/modules/particles/particles.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;

namespace {
constexpr Mat3 kParticlesIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

Preview::Preview(asset::Resolver* r) : e(std::make_unique<emitter>()), res(r), pose(kParticlesIdentity) {}

// Picks the seed in order: a nonzero s, then a nonzero cfg.Seed, then 1, so s = 0 with cfg.Seed =
// 7 gives 7. The effect starts over only if that seed differs from the current one or the emitter
// asks for a restart. A rejected configuration returns before either is touched.
errs::Status Preview::Configure(uint64_t s, const ParticleSystem2D& cfg) {
  if (closed) return std::unexpected(errs::Plain("particle preview is closed"));
  const emitter::configured r = e->configure(cfg, res);
  if (!r.err) return r.err;
  const uint64_t chosen = s != 0 ? s : (cfg.Seed != 0 ? uint64_t(cfg.Seed) : 1);
  if (chosen != seed || r.restart) {
    seed = chosen;
    e->start(seed, reduced, cfg.PlayOnStart, pose);
  }
  return {};
}

void Preview::SetReduced(bool b) {
  reduced = b;
  e->pool.SetReduced(e->cfg, b);
}

void Preview::Restart() {
  if (e->valid) e->start(seed, reduced, true, pose);
}

void Preview::Play() {
  if (e->valid) e->play(pose);
}

void Preview::Stop() { e->pool.Stop(false); }

void Preview::Clear() { e->pool.Clear(); }

void Preview::Burst(int64_t count) {
  if (e->valid && count > 0) e->pool.Burst(e->cfg, count, pose);
}

// The pose is stored even when the emitter is not valid, because Play, Restart and Burst take no
// pose and use the last one given here.
void Preview::Step(double dt, const Mat3& p) {
  pose = p;
  if (e->valid) e->pool.Step(e->cfg, dt, pose);
}

void Preview::ExtractLayers(scene::frame::Runner& r, uint64_t layers, const Mat3& p) {
  if (!e->valid) return;
  Stats scratch{};
  e->extract(r, res, layers, nullptr, scratch, p);
}

bool Preview::Playing() const { return e->pool.Playing(); }

int64_t Preview::Count() const { return int64_t(e->pool.Particles().size()); }

// Swaps in a fresh emitter instead of a null pointer, since the other methods dereference e
// without a check. The closed flag makes later Configure calls fail.
void Preview::Close() {
  e = std::make_unique<emitter>();
  res = nullptr;
  seed = 0;
  reduced = false;
  closed = true;
  pose = Mat3{};
}

Bounds Preview::Bounds(const Mat3& p) const {
  particles::Bounds b{};
  for (const Particle& q : e->pool.Particles()) {
    const Quad s = Surface(q, e->cfg.Space, p);
    // Half the width of the axis-aligned box round a rotated quad: axes (3, 4) and (-4, 3) give hx
    // = (3 + 4) / 2 = 3.5.
    const float hx = (std::fabs(s.AxisX.X) + std::fabs(s.AxisY.X)) * 0.5f;
    const float hy = (std::fabs(s.AxisX.Y) + std::fabs(s.AxisY.Y)) * 0.5f;
    const float x0 = s.Centre.X - hx, y0 = s.Centre.Y - hy, x1 = s.Centre.X + hx, y1 = s.Centre.Y + hy;
    // The first quad replaces the zeroed box; otherwise the origin would be merged in. With no
    // particles, Any stays false.
    if (!b.Any) {
      b = {true, x0, y0, x1, y1};
      continue;
    }
    b.MinX = std::min(b.MinX, x0);
    b.MinY = std::min(b.MinY, y0);
    b.MaxX = std::max(b.MaxX, x1);
    b.MaxY = std::max(b.MaxY, y1);
  }
  return b;
}

}  // namespace vorn::modules::particles
