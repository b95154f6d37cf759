// vorn/rand: numbers from the world's seeded generator, so a replay with the same seed
// draws the same numbers. The generator is the call context's; only a context without
// one falls back to the package's own source, made once from the installer's seed and
// kept for as long as the registry keeps these bindings (it is captured by nothing that
// rewinds).
#include <cstdint>
#include <memory>

#include "vorn/core/rng/rng.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib::detail {

void installRand(bind::Module& m, uint64_t seed) {
  using core::rng::Source;
  auto fallback = std::make_shared<Source>(core::rng::New(seed));
  // The generator of a call: the world's, else the fallback.
  auto gen = [fallback](Ctx& c) -> Source& { return c.Random ? *c.Random : *fallback; };

  bind::Func0<float>(
      m, "Float", [gen](Ctx& c) { return gen(c).Float32(); }, Doc("Float returns a random number in [0, 1)."),
      Example("if rand.Float() < 0.25 {\n\tdropLoot()\n}"));
  bind::Func0<bool>(
      m, "Bool", [gen](Ctx& c) { return (gen(c).Uint64() & 1) == 1; },
      Doc("Bool returns true or false with equal chance."), Example("flip := rand.Bool()"));
  bind::Func2<int64_t, int64_t, int64_t>(
      m, "Int",
      [gen](Ctx& c, int64_t lo, int64_t hi) -> int64_t {
        if (hi <= lo) return lo;
        // The span and the remainder are unsigned, so the widest range does not
        // overflow; the sum wraps back into the signed range.
        const uint64_t span = uint64_t(hi) - uint64_t(lo);
        return int64_t(uint64_t(lo) + gen(c).Uint64() % span);
      },
      Doc("Int returns a random int in [min, max). It returns min when max <= min."), Params("min", "max"),
      Example("roll := rand.Int(1, 7)"));
  bind::Func2<float, float, float>(
      m, "Range", [gen](Ctx& c, float lo, float hi) { return gen(c).Range(lo, hi); },
      Doc("Range returns a random float in [min, max)."), Params("min", "max"),
      Example("delay := rand.Range(0.5, 1.5)"));
  bind::Func0<int64_t>(
      m, "Seed", [gen](Ctx& c) { return int64_t(gen(c).Seed()); },
      Doc("Seed returns the seed of the world's generator. Replays with the same seed produce the same numbers."),
      Example("log.Info(\"seed \" + string(rand.Seed()))"));
}

}  // namespace vorn::script::stdlib::detail
