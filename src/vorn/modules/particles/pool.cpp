// The particle pool: seeded births in a fixed draw order, the continuous-time emission
// schedule of one step with its death-time heap (a slot is taken from birth to death in
// continuous time, so the pool never holds more than its capacity even inside a step),
// bursts under the reduced-motion quota, the arithmetic skip of long steps, prewarm and
// the drawn quad of a particle. Nothing here allocates once the pool is configured.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "vorn/modules/particles/particles.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;
namespace curve = vorn::core::curve;

namespace {

constexpr double kParticlesTwoPi = 6.283185307179586;

// Unsigned addition wraps, so a sum smaller than one of its terms has overflowed. The counters
// then stay at the maximum instead of restarting near zero.
uint64_t satAdd(uint64_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s < a ? std::numeric_limits<uint64_t>::max() : s;
}

// NaN fails the first test and gives 0, as do zero and negatives. The literal rounds to 2^64 as a
// double, so a value that would make the cast undefined is caught before it; fractions are cut,
// 2.9 giving 2.
uint64_t satU64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(v);
}

uint64_t splitmix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Hashes a cell number into [-1, 1). The top 24 bits fit a float exactly: scaled by 2^-23 they
// span [0, 2), and the largest gives 1 - 2^-23 after the subtraction.
float lattice(uint32_t k) {
  k ^= k >> 16;
  k *= 0x7FEB352Du;
  k ^= k >> 15;
  k *= 0x846CA68Bu;
  k ^= k >> 16;
  return float(k >> 8) * 0x1.0p-23f - 1.0f;
}

// A curve's value at t: a lone key is a constant, read without evaluating.
float lifeValue(const curve::Curve& c, float t) {
  if (c.Keys.size() == 1) return c.Keys[0].V;
  return c.EvalClamped(t);
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Size and colour are rebuilt from startSize and startColor on each call, not changed in place, so
// a particle's look depends on its age and not on how many steps led there.
void appearance(const ParticleSystem2D& cfg, Particle& p) {
  float t = p.Age / p.Lifetime;
  // A zero lifetime at age zero makes 0/0, a NaN, which is read as the start of life.
  t = t != t ? 0 : clamp01(t);
  const float s = lifeValue(cfg.SizeOverLife, t);
  p.Size = p.startSize * (s > 0 ? s : 0);
  p.Color = p.startColor;
  if (!cfg.ColorOverLife.empty()) {
    const Color g = GradientAt(cfg.ColorOverLife, t);
    p.Color.R *= g.R;
    p.Color.G *= g.G;
    p.Color.B *= g.B;
    p.Color.A *= g.A;
  }
  const float a = lifeValue(cfg.AlphaOverLife, t);
  p.Color.A *= a != a ? 0 : clamp01(a);
}

// Moves one particle by h seconds. The position uses the mean of the old and new velocity, which
// is exact under constant acceleration without drag: from rest with a = 2 and h = 1, v1 is 2 and
// the particle moves (0 + 2) * 0.5 = 1. Age changes after the noise and the velocity curve have
// been sampled at the middle of the step, and before the look is computed for its end.
void advance(const ParticleSystem2D& cfg, Particle& p, float h) {
  Vec2 a = cfg.Gravity;
  if (cfg.NoiseStrength > 0) {
    const double s = (0.5 * double(h) + double(p.Age)) * double(cfg.NoiseFrequency);
    a.X += noiseAt(p.noiseID, s) * cfg.NoiseStrength;
    // The altered channel gives Y a noise track of its own, so the push does not run along a
    // diagonal.
    a.Y += noiseAt(p.noiseID ^ 0xA341316Cu, s) * cfg.NoiseStrength;
  }
  const Vec2 v0 = p.Velocity;
  Vec2 v1{v0.X + a.X * h, v0.Y + a.Y * h};
  if (cfg.Drag > 0) {
    // Dividing by 1 + Drag * h slows without reversing, however long the step: Drag 1 over 1 s
    // halves the velocity, over 9 s leaves a tenth.
    const float k = 1.0f / (1.0f + cfg.Drag * h);
    v1 = {v1.X * k, v1.Y * k};
  }
  p.Velocity = v1;
  float mt = (p.Age + 0.5f * h) / p.Lifetime;
  mt = mt != mt ? 0 : clamp01(mt);
  // The curve scales the distance covered in this step and leaves the stored velocity alone, so
  // its effect does not compound from step to step.
  const float m = lifeValue(cfg.VelocityOverLife, mt);
  const float f = 0.5f * h * m;
  p.Position.X += (v0.X + v1.X) * f;
  p.Position.Y += (v0.Y + v1.Y) * f;
  p.Age += h;
  p.Rotation += cfg.RotationSpeed * h;
  appearance(cfg, p);
}

bool killed(const ParticleSystem2D& cfg, const Particle& p) {
  if (cfg.KillYEnabled && p.Position.Y > cfg.KillY) return true;
  if (cfg.PlaneEnabled) {
    const double nx = cfg.PlaneNormal.X, ny = cfg.PlaneNormal.Y;
    // The distance is scaled by the normal's length, so the normal need not be a unit vector: with
    // normal (0, 2) and distance 3, the test 2y > 6 means y > 3.
    return double(p.Position.X) * nx + double(p.Position.Y) * ny > double(cfg.PlaneDistance) * std::hypot(nx, ny);
  }
  return false;
}

}  // namespace

// Blends two neighbouring lattice values with a smoothstep weight, whose slope is zero at both
// ends, so the curve has no kink where cells meet.
float noiseAt(uint32_t channel, double s) {
  const double c = std::floor(s);
  const float u = float(s - c);
  const float w = 3 * u * u - 2 * u * u * u;
  // fmod keeps the value small enough for the integer cast. Negative cells wrap modulo 2^32, so
  // cell -1 is 0xFFFFFFFF and its neighbour is 0, which keeps the noise continuous across zero.
  const uint32_t cell = uint32_t(uint64_t(int64_t(std::fmod(c, 4294967296.0)))) + channel;
  const float a = lattice(cell), b = lattice(cell + 1);
  return a + w * (b - a);
}

// Each part is mixed into the hash of the parts before it, so their order matters and the same
// three inputs give the same seed in every run.
uint64_t StableSeed(uint64_t session, core::ids::NodeID node, uint64_t activation) {
  uint64_t h = splitmix(session);
  h = splitmix(h ^ node.Hi);
  h = splitmix(h ^ node.Lo);
  return splitmix(activation ^ h);
}

// A world particle is drawn with the basis stored at its birth, a local one with the pose passed
// now. Both axes are turned before the basis is applied: with an identity basis and a quarter
// turn, AxisX is about (0, Size) and AxisY about (-Size, 0).
Quad Surface(const Particle& p, particles::Space space, const Mat3& pose) {
  Quad q{};
  float b[4] = {1, 0, 0, 1};
  if (space == Space::World) {
    q.Centre = p.Position;
    std::copy(p.Basis, p.Basis + 4, b);
  } else {
    q.Centre = pose.Apply(p.Position);
    b[0] = pose.M[0], b[1] = pose.M[1], b[2] = pose.M[3], b[3] = pose.M[4];
  }
  float d = p.Size, e = 0;
  if (p.Rotation != 0) {
    d = float(std::cos(double(p.Rotation))) * p.Size;
    e = float(std::sin(double(p.Rotation))) * p.Size;
  }
  q.AxisX = {d * b[0] + e * b[2], d * b[1] + e * b[3]};
  q.AxisY = {d * b[2] - e * b[0], d * b[3] - e * b[1]};
  q.Tint = p.Color;
  return q;
}

// ---- lifecycle -------------------------------------------------------------------------

errs::Status Pool::Configure(int64_t capacity) {
  if (capacity < 1 || capacity > kMaxPoolCapacity) return std::unexpected(errs::Plain("invalid particle pool capacity"));
  // An unchanged capacity leaves live particles, seed and counters as they are. Another one
  // empties the pool and leaves it at seed 1, so a caller with its own seed must call Reset
  // afterwards.
  if (capacity == cap) return {};
  items = std::vector<Particle>();
  deaths = std::vector<double>();
  items.reserve(size_t(capacity));
  // The heap needs no more room than the items: within a step, live particles and pending deaths
  // together stay within the capacity.
  deaths.reserve(size_t(capacity));
  cap = capacity;
  Reset(1);
  return {};
}

// Capacity and reserved storage survive, but the mask is dropped, so SpriteMask births are refused
// until one is set again. Emission is off until Play.
void Pool::Reset(uint64_t seed) {
  items.clear();
  deaths.clear();
  source.SetState(seed);
  mask.reset();
  reduced = false;
  budgetCarry = clock = carry = 0;
  emitting = draining = atStart = false;
  nextID = Cycle = Requested = Spawned = Dropped = 0;
}

// Calling it while emitting does nothing, so the cycle is not restarted. atStart leaves the bursts
// at time 0 to the next Step.
void Pool::Play() {
  if (emitting) return;
  emitting = true;
  draining = false;
  atStart = true;
  clock = carry = 0;
  Cycle = 0;
}

// Particles that are kept go on ageing in Step, but with draining off their end is not reported as
// a completion.
void Pool::Stop(bool clearLive) {
  emitting = draining = atStart = false;
  if (clearLive) items.clear();
}

// Emission continues if it was running. Ending the drain here means that the emptied pool does not
// report a completion.
void Pool::Clear() {
  items.clear();
  draining = false;
}

void Pool::SetReduced(const ParticleSystem2D& cfg, bool on) {
  // The fraction is dropped on a real change of state; repeating the same setting keeps it.
  if (on != reduced) budgetCarry = 0;
  reduced = on;
  if (on && cfg.ReducedMotion == ReducedMotionMode::Hide) {
    items.clear();
    draining = false;
  }
}

// ---- births ----------------------------------------------------------------------------

Particle Pool::newborn(const ParticleSystem2D& cfg, const Mat3& pose) {
  // Draws come in a fixed order: shape, speed, spread, lifetime, size, rotation. Moving, adding or
  // removing one changes each later particle of the same seed.
  Particle p{};
  Vec2 at = cfg.Offset;
  auto range = [this](Vec2 r) { return r.X == r.Y ? r.X : r.X + (r.Y - r.X) * source.Float32(); };
  switch (cfg.Shape) {
    case Shape::Circle: {
      // Separate declarators fix which draw comes first, which the order of evaluation of function
      // arguments would not.
      const float u1 = source.Float32(), u2 = source.Float32();
      // The square root spreads births evenly over the area: u1 = 0.25 gives half the radius, and
      // that inner disc holds a quarter of the area.
      const float r = std::sqrt(u1) * cfg.Radius;
      const double th = double(u2) * kParticlesTwoPi;
      at.X += float(std::cos(th)) * r;
      at.Y += float(std::sin(th)) * r;
      break;
    }
    case Shape::Rect: {
      const float u1 = source.Float32(), u2 = source.Float32();
      at.X += (u1 - 0.5f) * cfg.RectSize.X;
      at.Y += (u2 - 0.5f) * cfg.RectSize.Y;
      break;
    }
    case Shape::Edge: {
      const float u = source.Float32();
      at.X += cfg.EdgeA.X + (cfg.EdgeB.X - cfg.EdgeA.X) * u;
      at.Y += cfg.EdgeA.Y + (cfg.EdgeB.Y - cfg.EdgeA.Y) * u;
      break;
    }
    case Shape::SpriteMask: {
      const std::vector<Vec2>& m = *mask;
      // The mask must exist and hold a point, or this divides by zero; emit and Burst both check
      // that before calling.
      const Vec2 q = m[size_t(source.Uint64() % uint64_t(m.size()))];
      at.X += q.X;
      at.Y += q.Y;
      break;
    }
    default: break;
  }
  const float speed = range(cfg.Speed);
  float angle = cfg.Direction;
  // Spread is the full width of the cone, centred on Direction: 1 gives offsets from -0.5 up to
  // 0.5.
  if (cfg.Spread > 0) angle += (source.Float32() - 0.5f) * cfg.Spread;
  Vec2 vel{0, 0};
  if (speed != 0) vel = {float(std::cos(double(angle))) * speed, float(std::sin(double(angle))) * speed};
  p.Lifetime = range(cfg.Lifetime);
  p.startSize = range(cfg.Size);
  p.Rotation = range(cfg.Rotation);
  p.Color = p.startColor = cfg.Color;
  p.ID = nextID++;
  p.noiseID = uint32_t(source.State() ^ p.ID);
  if (cfg.Space == Space::World) {
    p.Position = pose.Apply(at);
    p.Velocity = pose.ApplyVector(vel);
    p.Basis[0] = pose.M[0], p.Basis[1] = pose.M[1], p.Basis[2] = pose.M[3], p.Basis[3] = pose.M[4];
  } else {
    p.Position = at;
    p.Velocity = vel;
  }
  return p;
}

double Pool::factor(const ParticleSystem2D& cfg) const {
  if (!reduced || cfg.ReducedMotion == ReducedMotionMode::Keep) return 1;
  return cfg.ReducedMotion == ReducedMotionMode::Hide ? 0 : double(cfg.ReducedRate);
}

uint64_t Pool::quota(const ParticleSystem2D& cfg, uint64_t n) {
  const double f = factor(cfg);
  if (f == 1) return n;
  if (f == 0) return 0;
  budgetCarry += f * double(n);
  const double e = std::floor(budgetCarry + 1e-12);
  budgetCarry = std::max(budgetCarry - e, 0.0);
  return satU64(e);
}

// std::greater turns the heap over, so the front is the earliest death.
void Pool::pushDeath(double t) {
  deaths.push_back(t);
  std::push_heap(deaths.begin(), deaths.end(), std::greater<double>());
}

double Pool::popDeath() {
  std::pop_heap(deaths.begin(), deaths.end(), std::greater<double>());
  const double t = deaths.back();
  deaths.pop_back();
  return t;
}

// ---- the step --------------------------------------------------------------------------

struct Pool::pass {
  const ParticleSystem2D& cfg;
  const Mat3& pose;
  double dt;
  // Births still allowed in this step, shared by its rate and its bursts.
  uint64_t budget;
};

// Asks for n births at b, b + c, b + 2c and so on, in seconds from the start of the step; c = 0 is
// a burst. Calls must come in time order, because deaths passed on the way are discarded. Spawned
// and Dropped together grow by n, the same as Requested.
void Pool::emit(pass& p, uint64_t n, double b, double c) {
  Requested = satAdd(Requested, n);
  if (p.cfg.Shape == Shape::SpriteMask && (!mask || mask->empty())) {
    Dropped = satAdd(Dropped, n);
    return;
  }
  const uint64_t k = std::min(n, p.budget);
  p.budget -= k;
  uint64_t made = 0;
  for (uint64_t i = 0; i < k; ++i) {
    // Rounding may put the last birth just past the end of the step, which would make the time
    // left for it negative.
    const double t = std::min(p.dt, b + double(i) * c);
    while (!deaths.empty() && deaths.front() <= t) popDeath();
    // A particle that dies later in this step still holds its slot at time t.
    if (int64_t(items.size() + deaths.size()) >= cap) {
      // Births of a burst share one moment, so no slot can come free between them, and without
      // pending deaths none comes free at all. A rate birth is skipped instead, since a later one
      // may find a slot.
      if (c == 0 || deaths.empty()) break;
      continue;
    }
    Particle q = newborn(p.cfg, p.pose);
    ++made;
    // A birth already outside the bounds counts as spawned and has used its draws, but takes no
    // slot.
    if (killed(p.cfg, q)) continue;
    if (t + double(q.Lifetime) <= p.dt) {
      pushDeath(t + double(q.Lifetime));
      continue;
    }
    advance(p.cfg, q, float(p.dt - t));
    if (killed(p.cfg, q)) {
      // The moment of crossing is not computed, so the slot counts as taken until the end of the
      // step.
      pushDeath(p.dt);
      continue;
    }
    items.push_back(q);
  }
  Spawned = satAdd(Spawned, made);
  Dropped = satAdd(Dropped, n - made);
}

// The carry is the part of the next birth already earned. At 10 per second over 0.25 s, 2.5 births
// are due: two come at 0.1 and 0.2, and the carried 0.5 puts the next one 0.05 s into the
// following span. Reduced motion scales the rate itself, so no quota is taken here.
void Pool::rate(pass& p, double span, double b0) {
  if (!(span > 0) || !(p.cfg.Rate > 0)) return;
  const double eff = double(p.cfg.Rate) * factor(p.cfg);
  if (!(eff > 0)) return;
  const double old = carry;
  const double x = span * eff + carry;
  const double n = std::floor(x + 1e-12);
  carry = std::max(x - n, 0.0);
  if (n >= 1) emit(p, satU64(n), b0 + (1 - old) / eff, 1 / eff);
}

void Pool::startKeys(pass& p, double at) {
  for (const Vec2& k : p.cfg.Bursts) {
    // Relies on the bursts being sorted by time, with those at 0 in front.
    if (k.X != 0) break;
    emit(p, quota(p.cfg, satU64(k.Y)), at, 0);
  }
}

// Plays cycle time after from, up to and including to; a is the step time at which from falls. A
// key lying on a boundary therefore fires in the segment that ends there and not in the next. Rate
// births up to a key go before its burst, which keeps the calls to emit in time order.
void Pool::segment(pass& p, double from, double to, double a) {
  double cursor = from;
  for (const Vec2& k : p.cfg.Bursts) {
    const double t = k.X;
    if (t <= from) continue;
    if (t > to) break;
    rate(p, t - cursor, a + (cursor - from));
    emit(p, quota(p.cfg, satU64(k.Y)), a + (t - from), 0);
    cursor = t;
  }
  rate(p, to - cursor, a + (cursor - from));
}

// Accounts for x seconds that begin just after a cycle's start keys, without creating particles or
// drawing numbers. With a duration of 1, x = 2.5 and bursts of 5 at 0 and 3 at 0.5, two full
// cycles give 16 and the rest 3, so 19 are requested and dropped.
void Pool::skip(pass& p, double x) {
  const double d = p.cfg.Duration;
  const double cycles = std::floor(x / d);
  const double rem = std::fmod(x, d);
  const double y = factor(p.cfg) * (double(p.cfg.Rate) * x) + carry;
  const double n = std::floor(y + 1e-12);
  carry = std::max(y - n, 0.0);
  double all = 0, upTo = 0;
  for (const Vec2& k : p.cfg.Bursts) {
    all += k.Y;
    if (k.X > 0 && k.X <= rem) upTo += k.Y;
  }
  const uint64_t l = satAdd(quota(p.cfg, satU64(all * cycles + upTo)), satU64(n));
  Requested = satAdd(Requested, l);
  Dropped = satAdd(Dropped, l);
  Cycle = satAdd(Cycle, satU64(cycles));
  clock = rem;
}

// Survivors move first and leave their death times in the heap, then emission fills the slots as
// they come free. True is returned in the step where a non-looping schedule has ended and the last
// particle is gone.
bool Pool::Step(const ParticleSystem2D& cfg, double dt, const Mat3& pose) {
  if (!(dt > 0) || !std::isfinite(dt)) return false;
  dt = std::min(dt, double(FLT_MAX));
  deaths.clear();
  const float h = float(dt);
  size_t w = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Particle& q = items[i];
    // A particle whose remaining life equals the step dies in it, at that offset from the step's
    // start.
    const float r = q.Lifetime - q.Age;
    if (dt >= double(r)) {
      if (emitting) pushDeath(r);
      continue;
    }
    advance(cfg, q, h);
    if (killed(cfg, q)) {
      if (emitting) pushDeath(dt);
      continue;
    }
    // Closes the gaps in place and keeps the survivors in order.
    if (w != i) items[w] = q;
    ++w;
  }
  items.resize(w);
  if (emitting) {
    // A duration that is zero, negative, NaN or infinite ends emission without reporting a
    // completion.
    if (!(cfg.Duration > 0) || std::isinf(cfg.Duration)) {
      emitting = draining = atStart = false;
      return false;
    }
    pass p{cfg, pose, dt, kStepBirthBudget};
    if (atStart) {
      startKeys(p, 0);
      atStart = false;
    }
    const double d = cfg.Duration;
    double elapsed = 0;
    int cycles = 0;
    while (elapsed < dt && emitting) {
      // The duration may have been shortened since the last step; without the limit the span would
      // be negative.
      const double from = std::min(clock, d);
      const double span = std::min(dt - elapsed, d - from);
      segment(p, from, from + span, elapsed);
      clock = from + span;
      const double before = elapsed;
      elapsed += span;
      if (clock < d) {
        // Rounding may leave a sliver of the step that no longer advances the time.
        if (elapsed == before) break;
        continue;
      }
      if (!cfg.Loop) {
        emitting = false;
        draining = true;
        break;
      }
      Cycle = satAdd(Cycle, 1);
      clock = 0;
      // A cycle that ends exactly with the step fires the next cycle's start keys now, at the
      // step's last moment.
      startKeys(p, elapsed);
      // Bounds the work when the step is far longer than the cycle.
      if (++cycles == 64 && elapsed < dt) {
        skip(p, dt - elapsed);
        break;
      }
    }
  }
  if (draining && items.empty()) {
    draining = false;
    return true;
  }
  return false;
}

void Pool::Burst(const ParticleSystem2D& cfg, int64_t count, const Mat3& pose) {
  if (count <= 0) return;
  const uint64_t q = quota(cfg, uint64_t(count));
  Requested = satAdd(Requested, q);
  // Refused births need no loop: whatever exceeds the budget or the free slots is counted below by
  // subtraction.
  uint64_t tries = std::min<uint64_t>(q, kStepBirthBudget);
  if (cfg.Shape == Shape::SpriteMask && (!mask || mask->empty())) tries = 0;
  uint64_t made = 0;
  while (made < tries && int64_t(items.size()) < cap) {
    Particle p = newborn(cfg, pose);
    ++made;
    if (killed(cfg, p)) continue;
    // Step's births get their look from advance; these have not moved yet and need it here.
    appearance(cfg, p);
    items.push_back(p);
  }
  Spawned = satAdd(Spawned, made);
  Dropped = satAdd(Dropped, q - made);
}

void Pool::Prewarm(const ParticleSystem2D& cfg, const Mat3& pose) {
  // Needs Play first, since nothing is warmed while the pool is not emitting.
  if (!cfg.Loop || !emitting || !(cfg.Prewarm > 0)) return;
  double left = std::min(double(cfg.Prewarm), 2.0);
  // Two seconds at 1/60 s are 120 steps; the count also stops a rounding remainder from adding
  // another.
  for (int i = 0; i < 120 && left > 0; ++i) {
    const double h = std::min(left, 1.0 / 60);
    Step(cfg, h, pose);
    left -= h;
  }
}

}  // namespace vorn::modules::particles
