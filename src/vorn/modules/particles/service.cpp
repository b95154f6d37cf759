// The per-world particles service: one emitter per component, reconciled on every
// simulation pass, the world-wide slot budget, the activation seeds, completions, script
// requests, diagnostics and statistics. Particles are presentation: the service keeps no
// keyframe, adds nothing to the state hash and empties itself on restore.
#include <chrono>

#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;
namespace problems = vorn::engine::problems;

namespace {

// An empty rewind key: it has size 0 because nothing of the service is restored from it.
struct transientKey final : core::rewind::Key {
  int64_t Size() const override { return 0; }
};

const errs::Error& particlesBudgetError() {
  static const errs::Error e = errs::Plain("particle systems exceed the world pool limit of 262144 slots");
  return e;
}

// Two states without a failure are equal whatever their error values hold; two failures are equal
// when their texts match.
bool particlesSameError(bool fa, const errs::Error& a, bool fb, const errs::Error& b) {
  if (fa != fb) return false;
  if (!fa) return true;
  return a.Text() == b.Text();
}

}  // namespace

Service::Service(engine::World* w, scene::Scene* s, Module* m) : world(w), scene(s), module(m) {
  if (auto* st = scene::storeOf<ParticleSystem2D>(*scene)) typ = st->Type();
  unsubscribeScene = scene->Events()->Subscribe([this](const scene::Event& e) { onEvent(e); });
  if (module && module->problems) {
    // Both callbacks capture this, so close() has to remove the source before the service goes
    // away. The issues counter serves as the revision of the list that Append produces.
    unsubscribeProblems = module->problems->Add(problems::Source{
        .Revision = [this] { return issues; },
        .Append =
            [this](std::vector<problems::Diagnostic> out) {
              for (problems::Diagnostic& d : diagnostics()) out.push_back(std::move(d));
              return out;
            },
    });
  }
}

Service::~Service() { close(); }

// Can be called repeatedly, and the destructor calls it again: each unsubscriber is nulled once it
// has run. Subscriptions end before the state is emptied.
void Service::close() {
  for (auto* f : {&unsubscribeProblems, &unsubscribeScene, &unsubscribeSetting, &unsubscribeReduced}) {
    if (*f) (*f)();
    *f = nullptr;
  }
  if (enabled) {
    enabled = false;
    reset();
  }
}

// Without the particles.enabled key nothing is subscribed and reduced keeps its value. A later
// change of reduced motion is only stored here; state() hands it to each pool when it next runs.
void Service::subscribeSettings(engine::settings::Store* store) {
  if (!store) return;
  const engine::settings::Key on = store->Key("particles.enabled");
  if (!on) return;
  SetEnabled(store->Bool(on));
  const engine::settings::Key rm = store->Key("accessibility.reducedMotion");
  if (rm) reduced = store->Bool(rm);
  unsubscribeSetting = store->Subscribe(on, [this, store](engine::settings::Key k) { SetEnabled(store->Bool(k)); });
  if (rm) unsubscribeReduced = store->Subscribe(rm, [this, store](engine::settings::Key k) { reduced = store->Bool(k); });
}

// The issues counter moves forward instead of returning to zero, so readers of the revision notice
// the emptied list. Clearing activations makes derived seeds count from 1 again. The completions
// list is left alone because a completion handler may disable the service while step() is still
// walking it.
void Service::reset() {
  systems.clear();
  activations.clear();
  allocated = 0;
  issues++;
  metrics = {};
  usage = {};
  pendingBirths = pendingDrops = 0;
  submitted = 0;
}

void Service::SetEnabled(bool on) {
  if (on == enabled) return;
  enabled = on;
  if (!on) reset();
}

// Reuses the previous key when it is already one of ours, so repeated captures allocate nothing.
std::shared_ptr<core::rewind::Key> Service::Capture(std::shared_ptr<core::rewind::Key> prev) {
  if (prev && dynamic_cast<transientKey*>(prev.get())) return prev;
  return std::make_shared<transientKey>();
}

void Service::refreshSession(core::rng::Source* r) {
  if (r) sessionSeed = r->Seed();
}

// Counts an activation at every call, even for a locked seed, so call it only when an effect
// really begins. Without a locked seed the result depends on the session seed, the node's ID and
// that count: the first activation uses 1, the next 2.
uint64_t Service::seed(scene::NodeHandle n, const ParticleSystem2D& c) {
  const uint64_t a = ++activations[nodeKey(n)];
  if (c.Seed != 0) return uint64_t(c.Seed);
  if (world) refreshSession(world->Random);
  const core::ids::NodeID id = scene->IsAlive(n) ? scene->ID(n) : core::ids::NodeID{};
  return StableSeed(sessionSeed, id, a);
}

// Finds or creates the node's emitter, checks the budget, applies the component and marks the
// emitter as seen. Both step() and target() come through here, so a request can create an emitter
// between passes.
emitter* Service::state(scene::NodeHandle n, ParticleSystem2D& c) {
  std::unique_ptr<emitter>& slot = systems[nodeKey(n)];
  if (!slot) {
    slot = std::make_unique<emitter>();
    slot->dirty = true;
    slot->uid = ++uids;
  }
  emitter* e = slot.get();
  const bool wasFailed = e->failed;
  const errs::Error was = e->err;
  const int64_t cap0 = e->pool.Capacity();
  // The emitter's own slots count as free, since a new reservation replaces them. With 197708
  // slots allocated, 100 of them its own, the room is 100 - 197708 + 262144 = 64536, so a request
  // for 65536 is refused. The pool is not touched then, and an effect that was already running
  // goes on.
  if (int64_t(c.MaxParticles) > cap0 - allocated + kWorldSlots) {
    e->err = particlesBudgetError();
    e->failed = true;
    e->dirty = true;
  } else {
    const emitter::configured r = e->configure(c, scene->Resolver());
    if (r.restart) {
      const uint64_t s = seed(n, c);
      e->start(s, reduced, c.PlayOnStart, scene->RenderWorld(n));
      pendingBirths += e->pool.Spawned;
      pendingDrops += e->pool.Dropped;
    }
    // Only the change is booked: growing from 100 to 200 slots adds 100, and an unchanged capacity
    // adds 0.
    allocated += e->pool.Capacity() - cap0;
  }
  // The revision moves only when the failure appears, disappears or changes its text, so an error
  // that persists from pass to pass is not reported as new.
  if (!particlesSameError(wasFailed, was, e->failed, e->err)) issues++;
  if (e->valid) e->pool.SetReduced(e->cfg, reduced);
  e->seen = serial;
  return e;
}

// The slots must be given back before the erase, which destroys the pool that knows their number.
void Service::drop(uint64_t key) {
  auto it = systems.find(key);
  if (it == systems.end()) return;
  allocated -= it->second->pool.Capacity();
  if (it->second->failed) issues++;
  systems.erase(it);
}

void Service::onEvent(const scene::Event& e) {
  const uint64_t key = nodeKey(e.Node);
  switch (e.Kind) {
    case scene::EventKind::NodeDestroyed:
      drop(key);
      // The activation count goes only with the node. Removing the component keeps it, so a
      // component added again later gets the next seed and not the first one.
      activations.erase(key);
      break;
    case scene::EventKind::ComponentRemoved:
      if (e.Type == typ) drop(key);
      break;
    case scene::EventKind::PropertyChanged:
      if (e.Type == typ)
        if (auto it = systems.find(key); it != systems.end()) it->second->dirty = true;
      break;
    default: break;
  }
}

// ---- requests ------------------------------------------------------------------------------

emitter* Service::target(scene::NodeHandle n) {
  if (!enabled || engine::Replaying(world) || !scene->IsAlive(n) || !scene->EffectiveEnabled(n)) return nullptr;
  ParticleSystem2D* c = scene::Get<ParticleSystem2D>(*scene, n);
  if (!c) return nullptr;
  emitter* e = state(n, *c);
  return e->valid ? e : nullptr;
}

namespace {

// Adds what a request births and drops to the service's pending counters.
struct particlesTally {
  const Pool& p;
  uint64_t& births;
  uint64_t& drops;
  // Read when the tally is built, so it must be created before the request runs. These two depend
  // on p and have to stay declared after it.
  uint64_t s0 = p.Spawned, d0 = p.Dropped;
  ~particlesTally() {
    births += p.Spawned - s0;
    drops += p.Dropped - d0;
  }
};

}  // namespace

void Service::Play(scene::NodeHandle n) {
  emitter* e = target(n);
  // An emitter that is already emitting is left alone, so a repeated Play neither reseeds it nor
  // uses up an activation.
  if (!e || e->pool.Emitting()) return;
  particlesTally t{e->pool, pendingBirths, pendingDrops};
  e->pool.Reseed(seed(n, e->cfg));
  e->play(scene->RenderWorld(n));
}

void Service::Restart(scene::NodeHandle n) {
  emitter* e = target(n);
  if (!e) return;
  const uint64_t s = seed(n, e->cfg);
  e->start(s, reduced, true, scene->RenderWorld(n));
  // Adds the full counters and not a difference, which relies on start() counting from zero.
  pendingBirths += e->pool.Spawned;
  pendingDrops += e->pool.Dropped;
}

void Service::Burst(scene::NodeHandle n, int64_t count) {
  if (count <= 0) return;
  emitter* e = target(n);
  if (!e) return;
  particlesTally t{e->pool, pendingBirths, pendingDrops};
  e->pool.Burst(e->cfg, count, scene->World(n));
}

void Service::Stop(scene::NodeHandle n, bool clear) {
  if (emitter* e = target(n)) e->pool.Stop(clear);
}

void Service::Clear(scene::NodeHandle n) {
  if (emitter* e = target(n)) e->pool.Clear();
}

// Looks up without creating, so the queries below answer null, 0 or false for a node that has no
// emitter.
const emitter* Service::find(scene::NodeHandle n) const {
  auto it = systems.find(nodeKey(n));
  return it == systems.end() ? nullptr : it->second.get();
}

const Pool* Service::poolOf(scene::NodeHandle n) const {
  const emitter* e = find(n);
  return e ? &e->pool : nullptr;
}

int64_t Service::Count(scene::NodeHandle n) const {
  const emitter* e = find(n);
  return e ? int64_t(e->pool.Particles().size()) : 0;
}
uint64_t Service::Emitted(scene::NodeHandle n) const {
  const emitter* e = find(n);
  return e ? e->pool.Spawned : 0;
}
bool Service::Playing(scene::NodeHandle n) const {
  const emitter* e = find(n);
  return e && e->pool.Playing();
}
bool Service::Emitting(scene::NodeHandle n) const {
  const emitter* e = find(n);
  return e && e->pool.Emitting();
}

// ---- the simulation pass ---------------------------------------------------------------------

void Service::step(double dt, double unscaled) {
  submitted = 0;
  if (!enabled) return;
  if (engine::Replaying(world)) {
    if (!systems.empty()) reset();
    return;
  }
  scene::ComponentStore<ParticleSystem2D>* store = scene::storeOf<ParticleSystem2D>(*scene);
  const size_t count = store ? size_t(store->Len()) : 0;
  if (systems.empty() && count == 0) {
    metrics = {};
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  serial++;
  // The list is empty between passes, so a new vector replaces it without copying. Room at least
  // doubles: capacity 100 with 101 components gives 200. An emitter adds at most one completion
  // per pass, so the loop below does not reallocate.
  if (completions.capacity() < count) {
    const size_t room = std::max(count, 2 * completions.capacity());
    completions = std::vector<completion>();
    completions.reserve(room);
  }
  if (store) {
    store->Each([&](scene::NodeHandle n, ParticleSystem2D* c) {
      emitter* e = state(n, *c);
      if (!e->valid || !e->pool.Playing()) return;
      const double h = e->cfg.TimeDomain == TimeDomain::Unscaled ? unscaled : dt;
      // Written as a negation so that NaN is skipped too, along with zero and negative steps.
      if (!(h > 0)) return;
      particlesTally t{e->pool, pendingBirths, pendingDrops};
      // Completions are queued because a handler may change the scene, which must not happen while
      // the store is being walked.
      if (e->pool.Step(e->cfg, h, scene->RenderWorld(n))) completions.push_back({n, e->uid});
    });
  }
  for (auto it = systems.begin(); it != systems.end();) {
    // An emitter with an older serial was not visited in this pass, as happens when its node is
    // disabled. Its slots come free after the loop above, so an emitter refused there can take
    // them in the next pass at the earliest.
    if (it->second->seen == serial) {
      ++it;
      continue;
    }
    allocated -= it->second->pool.Capacity();
    if (it->second->failed) issues++;
    it = systems.erase(it);
  }
  for (const completion& c : completions) {
    // Conditions are checked again for each entry, since an earlier handler may have disabled the
    // service, started a replay or destroyed the node. The uid comparison rejects an emitter that
    // was rebuilt under the same key.
    if (!enabled || engine::Replaying(world)) break;
    auto it = systems.find(nodeKey(c.node));
    if (it == systems.end() || it->second->uid != c.uid) continue;
    if (!scene->IsAlive(c.node) || !scene->EffectiveEnabled(c.node)) continue;
    if (module) module->completed.Emit(world, c.node);
  }
  completions.clear();
  // A handler may have switched the service off, and reset() has then already cleared these
  // figures. The pending counters also include births from requests made since the last pass.
  if (enabled) {
    metrics.SimulateNS =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    metrics.BornThisFrame = int64_t(pendingBirths);
    metrics.DroppedThisFrame = int64_t(pendingDrops);
    pendingBirths = pendingDrops = 0;
  }
}

// ---- reports ---------------------------------------------------------------------------------

std::vector<problems::Diagnostic> Service::diagnostics() const {
  std::vector<problems::Diagnostic> out;
  for (const auto& [key, e] : systems) {
    if (!e->failed) continue;
    const scene::NodeHandle n = nodeOfKey(key);
    problems::Diagnostic d;
    d.Owner = "particles";
    d.Code = "PRT001";
    d.Severity = problems::Warning;
    d.Message = e->err.Text();
    d.Help = "Correct the emitter configuration or reduce its reservation. A previous working configuration remains "
             "active.";
    d.Subject.Kind = problems::SubjectNode;
    d.Subject.Scene = scene;
    d.Subject.Node = scene->IsAlive(n) ? scene->ID(n) : core::ids::NodeID{};
    out.push_back(std::move(d));
  }
  return out;
}

particles::Stats Service::Stats() const {
  particles::Stats s = metrics;
  s.Submitted = submitted;
  s.Draws = int64_t(usage.Draws);
  s.InstanceUploads = int64_t(usage.Uploads);
  s.UploadBytes = int64_t(usage.Bytes);
  for (const auto& [key, e] : systems) {
    // An emitter refused before its first valid configuration still has an entry in systems, but
    // is not counted here.
    if (!e->valid) continue;
    s.Emitters++;
    s.Alive += int64_t(e->pool.Particles().size());
    s.Capacity += e->pool.Capacity();
    s.Requested += int64_t(e->pool.Requested);
    s.Spawned += int64_t(e->pool.Spawned);
    s.Dropped += int64_t(e->pool.Dropped);
  }
  return s;
}

void Service::ProbeCounters(std::unordered_map<std::string, uint64_t>& out) const {
  out["particles.spawned"] = uint64_t(Stats().Spawned);
}

Service* Of(const engine::World* w) {
  if (!w) return nullptr;
  auto v = w->ServiceAny("particles.service");
  if (!v) return nullptr;
  return v->Ptr<Service>();
}

}  // namespace vorn::modules::particles
