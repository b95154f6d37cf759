/*
 * Turns the real time of each frame into whole fixed steps plus a remainder. Begin cuts the frame
 * time, scales it into an accumulator, lets drain take the steps out, then writes the spans and
 * the alpha that readers see until the next Begin. While paused, only a pending single-step
 * request moves the game, and one call uses it up. Steps over the limit are counted as dropped,
 * not carried over.
 */
#include "vorn/core/clock/clock.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"

namespace vorn::core::clock {

namespace {

constexpr double kDefaultFixedDelta = 1.0 / 60.0;
constexpr double kDefaultMaxFrameDelta = 0.1;
constexpr int64_t kDefaultMaxFixedSteps = 4;
constexpr double kMaxScale = 8;
// Lets an accumulator that falls short of a whole step only by rounding still run it.
constexpr double kEpsilon = 1e-9;

}  // namespace

Config Config::WithDefaults() const {
  Config c = *this;
  // Written as a negation so that NaN, for which any > test is false, also gets the default.
  if (!(c.FixedDelta > 0)) c.FixedDelta = kDefaultFixedDelta;
  if (!(c.MaxFrameDelta > 0)) c.MaxFrameDelta = kDefaultMaxFrameDelta;
  if (c.MaxFixedSteps <= 0) c.MaxFixedSteps = kDefaultMaxFixedSteps;
  return c;
}

Time::Time() : st{} {
  st.cfg = clock::Config{}.WithDefaults();
  st.scale = 1;
}

void Time::SetScale(double s) {
  if (std::isnan(s) || s < 0) s = 0;
  st.scale = std::min(s, kMaxScale);
}

int64_t Time::drain(int64_t limit) {
  const double fd = st.cfg.FixedDelta;
  // A frame of 0.1 s with steps of 1/60 s gives 6; with a limit of 4, the other 2 are counted as
  // dropped.
  int64_t n = strs::SatCast<int64_t>((st.acc + kEpsilon) / fd);
  if (n > limit) {
    st.dropped += uint64_t(n - limit);
    n = limit;
  }
  st.acc -= double(n) * fd;
  if (st.acc < 0) st.acc = 0;
  // Time of dropped steps is discarded: only the fraction of a step carries over.
  if (st.acc >= fd) st.acc = std::fmod(st.acc, fd);
  return n;
}

Plan Time::Begin(double dt) {
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  if (dt > st.cfg.MaxFrameDelta) {
    st.clamped += dt - st.cfg.MaxFrameDelta;
    dt = st.cfg.MaxFrameDelta;
  }
  st.frame++;

  const double fd = st.cfg.FixedDelta;
  double g = 0;
  int64_t n = 0;
  bool u = false;
  if (!st.paused) {
    g = st.scale * dt;
    st.acc += g;
    n = drain(st.cfg.MaxFixedSteps);
    if (g > 0) st.lastGame = g;
    u = true;
  } else if (st.pending == Pending::Fixed) {
    // The accumulator stays untouched, so alpha keeps its value and later frames owe the same time
    // as before.
    n = 1;
  } else if (st.pending == Pending::Frame) {
    // A frame step runs at most one fixed step however much time it carries.
    g = st.lastGame > 0 ? st.lastGame : fd;
    st.acc += g;
    const double b = st.acc + kEpsilon;
    if (b >= fd) {
      st.acc = std::max(st.acc - fd, 0.0);
      if (st.acc >= fd) st.acc = std::fmod(st.acc, fd);
      n = 1;
    }
    u = true;
  }

  st.pending = Pending::None;
  if (u || n > 0) st.updates++;

  for (Domain d : {Real, Domain(3), Domain(4)}) {
    auto& s = st.spans[d];
    s.Delta = dt;
    s.Scale = 1;
    s.Paused = false;
    s.Elapsed += dt;
  }
  const double steps = double(n) * fd;
  auto& game = st.spans[Game];
  game.Delta = g;
  game.Scale = st.scale;
  game.Paused = st.paused;
  // A single fixed step leaves g at 0 but still moves the elapsed game time by the step it runs.
  game.Elapsed += u ? g : steps;
  auto& fixed = st.spans[Fixed];
  fixed.Delta = fd;
  fixed.Scale = st.scale;
  fixed.Paused = st.paused;
  fixed.Elapsed += steps;

  st.alpha = st.acc / fd;
  return Plan{n, u, st.paused && !u};
}

void Time::Hash(rewind::Hasher& h) const {
  h.String("time");
  h.U64(st.frame);
  h.U64(st.updates);
  h.U64(st.tick);
  h.U64(st.dropped);
  h.F64(st.scale);
  h.Bool(st.paused);
  h.U64(uint64_t(st.pending));
  h.F64(st.acc);
  h.F64(st.alpha);
  h.F64(st.clamped);
  h.F64(st.lastGame);
  for (const auto& s : st.spans) {
    h.F64(s.Delta);
    h.F64(s.Elapsed);
    h.F64(s.Scale);
    h.Bool(s.Paused);
  }
}

double Clock::Now() const {
  // Whole seconds and the rest are converted apart, since a double holds every integer exactly
  // only up to 2^53.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  return double(ns / 1000000000) + double(ns % 1000000000) / 1e9;
}

}  // namespace vorn::core::clock
