/*
 * Drives the particles service through whole passes over a real scene and checks what it keeps,
 * counts and reports. The fixture registers the core, 2D rendering and particles modules, builds a
 * scene and world, and hands both to a service without a module. Tests add emitters, edit their
 * components in place, call pass() and then read counts, pools, statistics and diagnostics. Edits
 * and requests take effect at different times: a changed component waits for the next pass or
 * request, while a request acts at once. One test uses the manifest's scene check instead of the
 * service.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::particles {
namespace {

namespace mod = vorn::engine::module;

// A scene of the particle types and a service over it, driven pass by pass.
struct serviceWorld {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<scene::Scene> s;
  std::unique_ptr<engine::World> world = engine::NewWorld("particles");
  core::rng::Source random{11};
  // Declared last so that it is destroyed first: its destructor unsubscribes from the scene, which
  // must still exist.
  std::unique_ptr<Service> svc;

  serviceWorld() {
    auto t = engine::base::NewTypes();
    EXPECT_TRUE(t);
    types = *t;
    mod::Registry r(types, nullptr);
    // These are EXPECT checks because ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    EXPECT_TRUE(r.Add(render2d::New()));
    EXPECT_TRUE(r.Add(New()));
    auto m = r.Build();
    EXPECT_TRUE(m) << m.error().Text();
    manifest = *m;
    s = scene::New(types);
    world->Random = &random;
    svc = std::make_unique<Service>(world.get(), s.get(), nullptr);
  }
  scene::NodeHandle emitterNode(const char* name, int32_t capacity = 64, int64_t seed = 0) {
    // The ID is made from the length of the name, so names within one world must differ in length.
    // Equal names in two worlds give equal IDs, which the seed test needs.
    const scene::NodeHandle n = s->CreateWithID(s->Root(), name, core::ids::NodeID{0x33, uint64_t(std::strlen(name))});
    ParticleSystem2D* c = scene::Add<ParticleSystem2D>(*s, n);
    *c = DefaultParticleSystem2D();
    c->MaxParticles = capacity;
    c->Seed = seed;
    c->Rate = 30;
    return n;
  }
  // Transforms are updated before the service steps, because step() reads the nodes' world
  // matrices. Scaled and unscaled time are equal here.
  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) {
      s->Flush();
      s->UpdateTransforms();
      svc->step(1.0 / 60, 1.0 / 60);
    }
  }
};

// The project check reports an emitter whose settings break a rule as PRT001 with the
// rule's message, and says nothing of a sound one.
TEST(ParticleService, TheSceneCheckNamesTheBrokenRule) {
  serviceWorld w;
  const scene::NodeHandle good = w.emitterNode("good");
  struct tc {
    const char* name;
    void (*breakIt)(ParticleSystem2D&);
    const char* message;
  };
  for (const tc& c : {
           tc{"zero capacity", [](ParticleSystem2D& p) { p.MaxParticles = 0; }, "maxParticles must be between 1 and 65536"},
           tc{"NaN rate", [](ParticleSystem2D& p) { p.Rate = std::numeric_limits<float>::quiet_NaN(); },
              "rate must be finite and nonnegative"},
           tc{"long prewarm", [](ParticleSystem2D& p) { p.Prewarm = 3; }, "prewarm must be between 0 and 2 seconds"},
       }) {
    const scene::NodeHandle bad = w.emitterNode(c.name);
    c.breakIt(*scene::Get<ParticleSystem2D>(*w.s, bad));
    w.s->Flush();
    const auto ds = mod::ValidateScene(w.manifest->Hooks(), *w.s, {});
    // Exactly one finding also shows that the sound emitter, present in every round, adds none.
    ASSERT_EQ(ds.size(), 1u) << c.name;
    EXPECT_EQ(ds[0].Code, "PRT001") << c.name;
    EXPECT_EQ(ds[0].Severity, engine::problems::Error) << c.name;
    EXPECT_NE(ds[0].Message.find(c.message), std::string::npos) << c.name << ": " << ds[0].Message;
    // The broken node is removed before the next round; otherwise its finding would be counted
    // again.
    w.s->Destroy(bad);
    w.s->Flush();
  }
  EXPECT_TRUE(mod::ValidateScene(w.manifest->Hooks(), *w.s, {}).empty());
  (void)good;
}

TEST(ParticleService, TheWorldBudgetHoldsAFifthFullEmitterBackUntilSlotsFree) {
  serviceWorld w;
  std::vector<scene::NodeHandle> ns;
  // Five times 65536 is 327680, but four already fill the 262144 slots. For the fifth the room is
  // 0 - 262144 + 262144 = 0, so it is refused.
  for (const char* name : {"a", "bb", "ccc", "dddd", "eeeee"}) ns.push_back(w.emitterNode(name, 65536));
  w.pass(3);
  EXPECT_EQ(w.svc->Allocated(), 262144);
  EXPECT_EQ(w.svc->Stats().Emitters, 4);
  EXPECT_EQ(w.svc->Count(ns[4]), 0);
  auto d = w.svc->diagnostics();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "PRT001");
  EXPECT_EQ(d[0].Message, "particle systems exceed the world pool limit of 262144 slots");
  EXPECT_EQ(d[0].Subject.Node, w.s->ID(ns[4]));
  const uint64_t issues = w.svc->Issues();
  w.pass();
  EXPECT_EQ(w.svc->Issues(), issues);  // the same problem is not news

  // Destroying one full emitter lowers the allocation to 196608, which leaves exactly the 65536
  // slots the waiting one needs.
  w.s->Destroy(ns[0]);
  w.pass(3);
  EXPECT_GT(w.svc->Count(ns[4]), 0);
  EXPECT_EQ(w.svc->Allocated(), 262144);
  EXPECT_TRUE(w.svc->diagnostics().empty());
}

TEST(ParticleService, RaisingCapacityBeyondTheBudgetKeepsTheRunningEffect) {
  serviceWorld w;
  const auto a = w.emitterNode("a", 65536), b = w.emitterNode("bb", 65536), c = w.emitterNode("ccc", 65536);
  const auto small = w.emitterNode("dddd", 100);
  w.emitterNode("eeeee", 1000);
  w.pass(10);
  const int64_t live = w.svc->Count(small);
  ASSERT_GT(live, 0);
  // The five emitters hold 3 * 65536 + 100 + 1000 = 197708 slots. With its own 100 counted as
  // free, this one may reserve up to 64536, so 65536 is too many.
  scene::Get<ParticleSystem2D>(*w.s, small)->MaxParticles = 65536;
  w.pass();
  EXPECT_GE(w.svc->Count(small), live);  // still running, not restarted
  EXPECT_EQ(w.svc->diagnostics().size(), 1u);
  scene::Get<ParticleSystem2D>(*w.s, small)->MaxParticles = 200;  // within the budget: restarts
  w.pass();
  // At a rate of 30, ten passes of 1/60 second make room for about five births and a single pass
  // for at most one, so a smaller count shows the restart.
  EXPECT_LT(w.svc->Count(small), live);
  EXPECT_TRUE(w.svc->diagnostics().empty());
  EXPECT_EQ(w.svc->Allocated(), 3 * 65536 + 200 + 1000);
  (void)a, (void)b, (void)c;
}

TEST(ParticleService, SeedsRepeatPerSessionAndDifferPerActivation) {
  auto particlesOf = [](serviceWorld& w, scene::NodeHandle n) { return w.svc->poolOf(n)->Particles(); };
  serviceWorld one, two;
  const auto n1 = one.emitterNode("fx"), n2 = two.emitterNode("fx");
  one.pass(20);
  two.pass(20);
  auto p1 = particlesOf(one, n1), p2 = particlesOf(two, n2);
  // Both worlds share the session seed 11, the node ID and activation 1, so their particles must
  // match byte for byte.
  ASSERT_EQ(p1.size(), p2.size());
  ASSERT_FALSE(p1.empty());
  EXPECT_EQ(std::memcmp(p1.data(), p2.data(), p1.size() * sizeof(Particle)), 0);

  // Every Restart draws a new activation seed: a new pattern each time.
  one.svc->Restart(n1);
  one.pass(20);
  EXPECT_NE(particlesOf(one, n1)[0].Velocity.X, p1[0].Velocity.X);

  // A locked seed repeats at every activation.
  serviceWorld locked;
  const auto n3 = locked.emitterNode("fx", 64, 99);
  locked.pass(20);
  const auto first = particlesOf(locked, n3);
  locked.svc->Restart(n3);
  locked.pass(20);
  EXPECT_EQ(particlesOf(locked, n3)[0].Velocity.X, first[0].Velocity.X);
}

TEST(ParticleService, RequestsAreBoundedAndIgnoredForDisabledNodes) {
  serviceWorld w;
  const auto n = w.emitterNode("fx", 50);
  // Keeps the rate from adding particles, so the counts below come from the bursts alone.
  scene::Get<ParticleSystem2D>(*w.s, n)->PlayOnStart = false;
  w.pass();
  w.svc->Burst(n, int64_t(1) << 62);
  EXPECT_EQ(w.svc->Count(n), 50);
  EXPECT_FALSE(w.svc->Emitting(n));
  // Of the 2^62 requested, 50 fit the pool and the rest count as dropped, a number that still fits
  // a signed 64-bit integer.
  EXPECT_EQ(w.svc->Stats().Dropped, int64_t((uint64_t(1) << 62) - 50));
  w.svc->Play(n);
  EXPECT_TRUE(w.svc->Emitting(n));
  w.svc->Stop(n, true);
  EXPECT_EQ(w.svc->Count(n), 0);
  w.s->SetEnabled(n, false);
  w.pass(2);
  // The disabled node is no longer visited, so the pass removes its emitter. The burst that
  // follows must not create a new one.
  EXPECT_EQ(w.svc->poolOf(n), nullptr);
  w.svc->Burst(n, 5);
  EXPECT_EQ(w.svc->Count(n), 0);
  w.s->SetEnabled(n, true);
  w.pass();
  w.svc->Burst(n, 5);
  EXPECT_EQ(w.svc->Count(n), 5);
  // Replaying empties the service and stops requests.
  w.world->SetReplaying(true);
  w.pass();
  EXPECT_EQ(w.svc->poolOf(n), nullptr);
  w.svc->Burst(n, 5);
  EXPECT_EQ(w.svc->Count(n), 0);
}

}  // namespace
}  // namespace vorn::modules::particles
