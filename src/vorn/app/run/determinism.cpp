/*
 * Checks that a project plays the same way twice by hashing its world at checkpoint frames of two
 * headless runs and comparing the sums. determinismTool parses the flags and hands them to
 * Determinism, which fills in defaults and calls determinismPass twice with equal arguments. The
 * passes run one after the other, each opening and closing its own App, so they share no run
 * state. Each checkpoint's sum comes from WorldHash, and the first pair that differs decides the
 * report.
 */
#include <ostream>

#include "vorn/app/flags/flags.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/world.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
namespace rewind = vorn::core::rewind;
namespace strs = vorn::core::strs;
namespace vlog = vorn::core::log;

// Feeds time, random state and then the services into one sum, so the order in which EachOwner
// visits them matters. The reset lets one hasher serve all checkpoints of a pass. A service that
// yields no Keyframer, directly or through a Provider, is only named in Skipped and adds nothing
// to the sum.
WorldState WorldHash(const engine::World& w, rewind::Hasher& h) {
  WorldState out;
  h.Reset();
  if (w.Time) w.Time->Hash(h);
  if (w.Random) h.U64(w.Random->State());
  // Views are not the world's state: EachOwner passes them over.
  w.EachOwner([&](const std::string& id, const engine::ServiceValue& v) {
    rewind::Keyframer* k = v.Ptr<rewind::Keyframer>();
    if (!k)
      if (auto* p = v.Ptr<rewind::Provider>()) k = p->Keyframer();
    if (!k) {
      out.Skipped.push_back(id);
      return;
    }
    out.Covered.push_back(id);
    h.String(id);
    k->Hash(h);
  });
  out.Sum = h.Sum();
  return out;
}

struct determinismRun {
  std::vector<checkpoint> points;
  std::vector<std::string> covered, skipped;
};

// One headless pass from a fresh run, hashing the main world at the checkpoints. Nothing
// is printed: the run logs into a logger without sinks.
errs::Result<determinismRun> determinismPass(const project::Project& p, int64_t frames, int64_t every, uint64_t seed,
                                             const std::string& scene, const SDKModules& extra, double frameTime,
                                             const app::Subsystems* sys) {
  Config cfg;
  cfg.Systems = sys;
  cfg.Headless = true;
  cfg.FrameTime = frameTime;
  cfg.Seed = seed;
  cfg.ScenePath = scene;
  cfg.Logger = vlog::New({});
  cfg.NoProfile = true;
  auto a = Open(p, extra, std::move(cfg));
  if (!a) return std::unexpected(a.error());
  App& app = **a;
  engine::Engine* e = app.Engine();
  auto driver = app.Driver();
  rewind::Hasher h;
  determinismRun out;
  for (int64_t i = 1; i <= frames; ++i) {
    // Stepping the engine directly bypasses App::Begin, so neither StartWatch nor the signal route
    // runs. A stop before the last frame is an error here even when the engine reports none; the
    // text then says <nil>.
    if (!e->Step(driver)) {
      std::string why = e->Err() ? e->Err().Text() : "<nil>";
      app.Close();
      return std::unexpected(errs::Plain("the game stopped at frame " + std::to_string(i) + ": " + why));
    }
    // The last frame is hashed even off the interval: 150 frames at every 60 give checkpoints 60,
    // 120 and 150. Needs every to be at least 1, which Determinism ensures.
    if (i % every == 0 || i == frames) {
      WorldState st = WorldHash(*e->MainWorld(), h);
      out.points.push_back(checkpoint{.frame = i, .sum = st.Sum});
      out.covered = std::move(st.Covered);
      out.skipped = std::move(st.Skipped);
    }
  }
  app.Close();
  return out;
}

errs::Result<DeterminismReport> Determinism(const project::Project& p, int64_t frames, int64_t every, uint64_t seed,
                                            const std::string& scene, const SDKModules& extra, double frameTime,
                                            const app::Subsystems* sys) {
  if (frames < 1) frames = 600;
  if (every < 1) every = 60;
  // App::start installs a random source only for a nonzero seed, so 0 is replaced.
  if (seed == 0) seed = 1;
  if (frameTime <= 0) frameTime = 1.0 / 60;
  auto first = determinismPass(p, frames, every, seed, scene, extra, frameTime, sys);
  if (!first) return std::unexpected(first.error());
  auto second = determinismPass(p, frames, every, seed, scene, extra, frameTime, sys);
  if (!second) return std::unexpected(second.error());

  DeterminismReport r;
  r.Frames = frames;
  r.Covered = std::move(first->covered);
  r.Skipped = std::move(first->skipped);
  const auto& a = first->points;
  const auto& b = second->points;
  for (size_t i = 0; i < a.size(); ++i) {
    // The frame reported is the checkpoint where the sums first differ, not the exact frame of the
    // split: with every at 60, a result of 120 means the sums still agreed at 60. Frames count
    // from 1, which leaves 0 free to mean no divergence.
    if (i >= b.size() || a[i].sum != b[i].sum) {
      r.DivergedAt = a[i].frame;
      break;
    }
  }
  if (!a.empty()) r.Final = a.back().sum;
  return r;
}

// The first word that names the flag decides: --determinism gives true, --determinism=false gives
// false.
bool WantsDeterminism(std::span<const std::string> words) {
  for (const std::string& w : words) {
    if (w == "-determinism" || w == "--determinism") return true;
    if (w.starts_with("-determinism=") || w.starts_with("--determinism=")) return !w.ends_with("=false");
  }
  return false;
}

namespace determinismdetail {

struct options {
  int64_t* frames;
  int64_t* every;
  uint64_t* seed;
  std::string* scene;
  bool* verbose;
};

options define(flags::Set& fs) {
  // The value is not kept; the flag is declared so that Parse knows the word WantsDeterminism
  // looks for.
  fs.Bool("determinism", true, "run the main scene twice and compare state hashes");
  options o{};
  o.frames = fs.Int("frames", 600, "frames per run");
  o.every = fs.Int("every", 60, "frames between hash checkpoints");
  o.seed = fs.Uint("seed", 1, "random seed of both runs");
  o.scene = fs.String("scene", "", "scene file instead of the main scene");
  o.verbose = fs.Bool("v", false, "list the services the hash covers and skips");
  return o;
}

}  // namespace determinismdetail

void DeterminismUsage(std::ostream& out) {
  flags::Set fs("test --determinism", out);
  determinismdetail::define(fs);
  fs.Usage();
}

// Returns 0 when the runs agree or help was asked for, 1 when a run fails or the sums diverge, and
// 2 when the words do not parse.
int determinismTool(const project::Project& p, std::span<const std::string> words, std::ostream& out,
                    std::ostream& err, const SDKModules& extra, const app::Subsystems* sys) {
  flags::Set fs("test --determinism", err);
  // Bound by position, so the names must follow the field order of options. They are pointers,
  // read only after Parse has succeeded.
  const auto [frames, every, seed, scene, verbose] = determinismdetail::define(fs);
  fs.HelpTo(out);
  if (auto r = fs.Parse(words); !r) return r.Outcome == flags::Outcome::help ? 0 : 2;

  auto r = Determinism(p, *frames, *every, *seed, *scene, extra, 0, sys);
  if (!r) {
    err << "vorn: " << r.error().Text() << "\n";
    return 1;
  }
  if (*verbose) {
    auto list = [&](const char* head, const std::vector<std::string>& ids) {
      out << head;
      for (size_t i = 0; i < ids.size(); ++i) out << (i ? ", " : "") << ids[i];
      out << "\n";
    };
    list("covered: ", r->Covered);
    if (!r->Skipped.empty()) list("not covered: ", r->Skipped);
  }
  if (r->DivergedAt == 0) {
    // Prints the first 8 bytes of the sum as 16 hex digits; the comparison used the whole sum.
    out << "determinism: ok, " << r->Frames << " frames, " << strs::HexEncode(r->Final.data(), 8) << "\n";
    return 0;
  }
  err << "determinism: the runs diverge by frame " << r->DivergedAt << " of " << r->Frames << "\n";
  return 1;
}

}  // namespace vorn::app::run
