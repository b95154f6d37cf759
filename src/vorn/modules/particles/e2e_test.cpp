// Particle effects in a play world run through the engine's frame loop: scripts burst and
// query emitters and hear a finite effect complete; every built-in preset is created from
// its template and plays; two runs from the same seed hold the same particles.
#include <cstring>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/modules/particles/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::particles::ptest {
namespace {

const char* const kGame = R"(package game

import "vorn/particles"

script Boom {
	var done int

	func Ready() {
		node.Get<ParticleSystem2D>().Completed.Connect(Done)
	}

	func Done() {
		done++
	}
}

script Duster {
	var frames int
	var before int
	var after int
	var emitting bool
	var playing bool
	var enabled bool
	var countOff int

	func Update(dt float) {
		frames++
		p := node.Get<ParticleSystem2D>()
		if frames == 3 {
			before = p.Count()
			p.Burst(5)
			p.Burst(0)
			p.Burst(-3)
			after = p.Count()
			emitting = p.Emitting()
			playing = p.Playing()
		}
		if frames == 90 {
			particles.SetEnabled(false)
			enabled = particles.Enabled()
			p.Burst(4)
			countOff = p.Count()
		}
	}
}
)";

struct scenario {
  Play w;
  H boom, dust;

  void open() {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(w.Link(kGame));
    boom = w.Node("Boom", {"game.Boom"});
    auto* b = scene::Add<ParticleSystem2D>(*w.s, boom);
    *b = DefaultParticleSystem2D();
    b->Loop = false;
    b->Rate = 0;
    b->Duration = 0.25f;
    b->Bursts = {{0, 12}};
    b->Lifetime = {0.3f, 0.5f};
    b->Space = Space::World;
    dust = w.Node("Dust", {"game.Duster"});
    auto* d = scene::Add<ParticleSystem2D>(*w.s, dust);
    *d = DefaultParticleSystem2D();
    d->PlayOnStart = false;
    d->Rate = 0;
    d->Lifetime = {5, 5};
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
};

TEST(ParticlesEndToEnd, ScriptsBurstQueryAndHearAFiniteEffectComplete) {
  scenario a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  for (int i = 0; i < 60; ++i) a.w.Frame();
  EXPECT_TRUE(a.w.faults.empty()) << a.w.faults.front();
  EXPECT_EQ(a.w.Field(a.dust, "game.Duster", "before")->Int(), 0);
  EXPECT_EQ(a.w.Field(a.dust, "game.Duster", "after")->Int(), 5);  // in the same frame
  EXPECT_FALSE(a.w.Field(a.dust, "game.Duster", "emitting")->Bool());
  EXPECT_TRUE(a.w.Field(a.dust, "game.Duster", "playing")->Bool());
  // The burst effect ends once: its cycle of 0.25 s, then its last particle by 0.75 s.
  EXPECT_EQ(a.w.Field(a.boom, "game.Boom", "done")->Int(), 1);
  EXPECT_EQ(a.w.svc()->Count(a.boom), 0);
  EXPECT_EQ(a.w.svc()->Emitted(a.boom), 12u);
  EXPECT_EQ(a.w.svc()->Count(a.dust), 5);
  const Stats st = a.w.svc()->Stats();
  EXPECT_EQ(st.Emitters, 2);
  EXPECT_EQ(st.Capacity, 128);

  // Restart plays the finite effect again, and it completes again.
  a.w.svc()->Restart(a.boom);
  for (int i = 0; i < 60; ++i) a.w.Frame();
  EXPECT_EQ(a.w.Field(a.boom, "game.Boom", "done")->Int(), 2);

  // Turning particles off empties every effect; requests and queries find nothing.
  for (int i = 0; i < 30; ++i) a.w.Frame();
  EXPECT_FALSE(a.w.Field(a.dust, "game.Duster", "enabled")->Bool());
  EXPECT_EQ(a.w.Field(a.dust, "game.Duster", "countOff")->Int(), 0);
  EXPECT_EQ(a.w.svc()->Stats().Emitters, 0);
}

TEST(ParticlesEndToEnd, ACompletionIsNotTakenForAnEmitterMadeAgain) {
  scenario a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  // The node is switched off and on while its effect runs: the old emitter goes, a new
  // one starts from the beginning, and only that one's end is heard.
  a.w.Frame();
  a.w.s->SetEnabled(a.boom, false);
  a.w.Frame();
  a.w.Frame();
  EXPECT_EQ(a.w.svc()->poolOf(a.boom), nullptr);
  a.w.s->SetEnabled(a.boom, true);
  for (int i = 0; i < 60; ++i) a.w.Frame();
  EXPECT_EQ(a.w.Field(a.boom, "game.Boom", "done")->Int(), 1);
}

TEST(ParticlesEndToEnd, TwoRunsHoldTheSameParticlesAndTheSameStateHash) {
  scenario a, b;
  ASSERT_NO_FATAL_FAILURE(a.open());
  ASSERT_NO_FATAL_FAILURE(b.open());
  for (auto* w : {&a.w, &b.w}) {
    auto* c = scene::Get<ParticleSystem2D>(*w->s, w->s->Find(w->s->Root(), "Dust"));
    c->PlayOnStart = true;
    c->Rate = 40;
    c->Lifetime = {0.4f, 0.9f};
    c->NoiseStrength = 0.5f;
  }
  for (int i = 0; i < 45; ++i) {
    a.w.Frame();
    b.w.Frame();
  }
  const Pool* pa = a.w.svc()->poolOf(a.dust);
  const Pool* pb = b.w.svc()->poolOf(b.dust);
  ASSERT_TRUE(pa && pb);
  ASSERT_FALSE(pa->Particles().empty());
  ASSERT_EQ(pa->Particles().size(), pb->Particles().size());
  EXPECT_EQ(std::memcmp(pa->Particles().data(), pb->Particles().data(), pa->Particles().size() * sizeof(Particle)), 0);
  auto hash = [](Play& w) {
    auto h = core::rewind::NewHasher();
    w.s->Hash(h);
    w.svc()->Hash(h);
    return h.Sum();
  };
  EXPECT_EQ(hash(a.w), hash(b.w));
  // Particles are presentation: the service writes nothing into the hash, and a restore
  // empties it.
  auto key = a.w.svc()->Capture(nullptr);
  EXPECT_EQ(key->Size(), 0);
  a.w.svc()->Restore(*key);
  EXPECT_EQ(a.w.svc()->Count(a.dust), 0);
  for (int i = 0; i < 3; ++i) a.w.Frame();
  EXPECT_GT(a.w.svc()->Count(a.dust), 0);  // playOnStart starts it again
}

TEST(ParticlesEndToEnd, EveryPresetIsCreatedFromItsTemplateAndPlays) {
  Play w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NO_FATAL_FAILURE(w.Start());
  std::vector<std::string> ids;
  std::vector<H> nodes;
  for (const auto& t : w.manifest->Templates) {
    if (t.Owner != "particles" || t.Name == "Particle System") continue;
    ids.push_back(t.ID);
    const H n = w.Node(t.Node);
    t.Setup(*w.s, n);
    ASSERT_NE(scene::Get<ParticleSystem2D>(*w.s, n), nullptr) << t.ID;
    nodes.push_back(n);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"particles.dust", "particles.spark", "particles.smoke", "particles.rain",
                                           "particles.explosion", "particles.fire", "particles.hitflash",
                                           "particles.magicprojectile", "particles.trail"}));
  w.Frame();
  w.svc()->Burst(nodes[0], 8);  // Dust waits for bursts
  std::vector<int64_t> most(nodes.size(), 0);
  for (int f = 0; f < 40; ++f) {
    for (size_t i = 0; i < nodes.size(); ++i) most[i] = std::max(most[i], w.svc()->Count(nodes[i]));
    w.Frame();
  }
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_GT(most[i], 0) << ids[i];
  EXPECT_TRUE(w.svc()->diagnostics().empty());
}

TEST(ParticlesEndToEnd, TheSettingEmptiesEffectsAndTurningItBackRestartsThem) {
  Play w;
  ASSERT_NO_FATAL_FAILURE(w.Open(true));
  const H n = w.Node("Fx");
  *scene::Add<ParticleSystem2D>(*w.s, n) = DefaultParticleSystem2D();
  ASSERT_NO_FATAL_FAILURE(w.Start());
  for (int i = 0; i < 20; ++i) w.Frame();
  EXPECT_GT(w.svc()->Count(n), 0);
  const auto key = w.settings->Key("particles.enabled");
  ASSERT_NE(key, 0u);
  ASSERT_TRUE(w.settings->Override(key, schema::Value{.Kind = schema::Kind::Bool, .I = 0}));
  EXPECT_FALSE(w.svc()->Enabled());
  EXPECT_EQ(w.svc()->Count(n), 0);
  w.Frame();
  EXPECT_EQ(w.svc()->Count(n), 0);
  ASSERT_TRUE(w.settings->Override(key, schema::Value{.Kind = schema::Kind::Bool, .I = 1}));
  for (int i = 0; i < 10; ++i) w.Frame();
  EXPECT_GT(w.svc()->Count(n), 0);
}

}  // namespace
}  // namespace vorn::modules::particles::ptest
