// Health arithmetic and its reports, hit resolution by policy and team, knock-back and
// death handling, through the service's passes in the frame loop.
#include <cmath>
#include <limits>

#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/modules/gameplay/fixture_test.hpp"
#include "vorn/modules/physics/components/components.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

constexpr int32_t kMaxI = std::numeric_limits<int32_t>::max();

TEST(Health, ArithmeticSaturatesAndRefusesWhatTheRulesRefuse) {
  struct tc {
    const char* name;
    int32_t max, current;
    void (*op)(Health&);
    int32_t wantCurrent, wantDmg, wantHealed;
    bool wantDead;
  };
  const tc cases[] = {
      {"first use starts at Max", 3, 0, [](Health& h) { h.start(); }, 3, 0, 0, false},
      {"overkill is counted in full", 3, 1, [](Health& h) { h.Damage(2, {}); }, 0, 2, 0, true},
      {"zero and negative damage do nothing", 3, 3,
       [](Health& h) {
         h.Damage(0, {});
         h.Damage(-5, {});
       },
       3, 0, 0, false},
      {"summed damage never wraps", kMaxI, kMaxI,
       [](Health& h) {
         h.InvulnTime = 0;
         // The first call leaves Current at 1 and the second takes it to 0. The sum of the two
         // amounts is beyond int32, so the pending damage is expected to stop at kMaxI.
         h.Damage(kMaxI - 1, {});
         h.Damage(kMaxI - 1, {});
       },
       0, kMaxI, 0, true},
      {"healing by the largest int stays at Max", 5, 2, [](Health& h) { h.Heal(kMaxI); }, 5, 0, 3, false},
      {"healing at Max reports nothing", 3, 3, [](Health& h) { h.Heal(5); }, 3, 0, 0, false},
      {"revive 0 and too many mean Max", 3, 1,
       [](Health& h) {
         // 10 is above Max and 0 is below 1, so both calls should set Current to 3.
         h.Revive(10);
         h.Revive(0);
       },
       3, 0, 0, false},
      {"revive lowers a living node", 3, 3, [](Health& h) { h.Revive(1); }, 1, 0, 0, false},
      {"a dead node takes no healing", 3, 1,
       [](Health& h) {
         h.Kill({});
         h.Heal(5);
       },
       0, 0, 0, true},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    // Max and Current are overwritten before the operation. Its first call runs start(), which
    // keeps a Current above 0 and replaces a 0 with Max.
    Health h = DefaultHealth();
    h.Max = c.max;
    h.Current = c.current;
    c.op(h);
    EXPECT_EQ(h.Current, c.wantCurrent);
    EXPECT_EQ(h.st.dmg, c.wantDmg);
    EXPECT_EQ(h.st.healed, c.wantHealed);
    EXPECT_EQ(h.Dead, c.wantDead);
    EXPECT_GE(h.Current, 0);
  }
}

// No service step runs here, so the window does not count down and st.invuln can be compared with
// exactly 2.
TEST(Health, InvulnerabilityNeverShortensAndKillIgnoresIt) {
  Health h = DefaultHealth();
  h.SetInvulnerable(2);
  h.SetInvulnerable(1);
  h.SetInvulnerable(0);
  EXPECT_EQ(h.st.invuln, 2);
  EXPECT_TRUE(h.Invulnerable);
  EXPECT_FALSE(h.Damage(1, {}));
  h.Kill({});
  EXPECT_TRUE(h.Dead);
  // Kill got through the window, yet it must leave no damage to report.
  EXPECT_EQ(h.st.dmg, 0);
  EXPECT_FALSE(h.Damage(1, {})) << "dead";
}

// Covers the half that rounds up (0.5 to 1), the value below it (0.4 to 0), 4.5 going to 5, zero
// and negative multipliers, NaN, and two products that must clamp at the int32 maximum.
TEST(Strike, DamageTimesMultiplierRoundsAndClamps) {
  struct tc {
    int32_t damage;
    float mult;
    int32_t want;
  };
  for (const tc& c : {tc{1, 0.5f, 1}, tc{1, 0.4f, 0}, tc{3, 1.5f, 5}, tc{2, 0, 0}, tc{2, -3, 0},
                      tc{2, std::nanf(""), 0}, tc{kMaxI, 4, kMaxI}, tc{1, std::numeric_limits<float>::infinity(), kMaxI}}) {
    SCOPED_TRACE(std::to_string(c.damage) + " x " + std::to_string(c.mult));
    EXPECT_EQ(strikeAmount(c.damage, c.mult), c.want);
  }
}

// A target with Health and a hurtbox, and hitboxes placed over it.
struct arena {
  // Call open() first, then add hitboxes, then start the world. The target sits at the origin with
  // a hurtbox one unit wide, so a default hitbox placed a fraction of a unit away overlaps it.
  World w;
  H target;
  void open() {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    target = w.Node("Target", {0, 0});
    *scene::Add<Health>(*w.s, target) = DefaultHealth();
    *scene::Add<Hurtbox2D>(*w.s, target) = DefaultHurtbox();
  }
  // There is no Health on or above this node, so its Team of -1 finds no owner and the team rule
  // does not interfere. The node handle is returned, and tests fetch the component again when they
  // need it.
  H hitbox(Vec2 pos, Policy p = PolicyOncePerActivation, int32_t damage = 1) {
    const H n = w.Node("Hitbox", pos);
    Hitbox2D* h = scene::Add<Hitbox2D>(*w.s, n);
    *h = DefaultHitbox();
    h->Policy = p;
    h->Damage = damage;
    return n;
  }
  Health& hp() { return *w.Get<Health>(target); }
};

// Both hitboxes overlap the target in the same step. With 3 hit points and damage 1 each, 1 is
// left, which shows that the first hit did not shut out the second.
TEST(Hits, EveryHitboxOfAStepCountsThenInvulnerabilityHolds) {
  arena a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  a.hitbox({0.2f, 0}, PolicyPeriodic);
  a.hitbox({-0.2f, 0}, PolicyPeriodic);
  ASSERT_NO_FATAL_FAILURE(a.w.Start());
  engine::recorder::Recorder rec(64);
  a.w.world->Recorder = &rec;
  a.w.Frame();
  EXPECT_EQ(a.hp().Current, 1);
  EXPECT_TRUE(a.hp().Invulnerable);
  EXPECT_EQ(a.w.svc()->Stats().Hits, 2u);
  // At 60 steps a second, 20 frames are a third of a second, less than both InvulnTime and Period
  // at 0.5, so no further hit may appear.
  a.w.Frames(20);
  EXPECT_EQ(a.hp().Current, 1) << "both refused while invulnerable";
  EXPECT_EQ(a.w.svc()->Stats().Hits, 2u);
  // The recorder is a local declared after the arena and is destroyed first, so the world has to
  // let go of it here.
  a.w.world->Recorder = nullptr;
}

TEST(Hits, PoliciesDecideHowOftenATargetIsHit) {
  struct tc {
    Policy policy;
    int frames;
    uint64_t want;
  };
  // 60 steps a second, no invulnerability, the target inside all the time.
  for (const tc& c : {tc{PolicyOnEnter, 60, 1}, tc{PolicyOncePerActivation, 60, 1}, tc{PolicyPeriodic, 48, 2}}) {
    SCOPED_TRACE(int(c.policy));
    arena a;
    ASSERT_NO_FATAL_FAILURE(a.open());
    // Without a window the hit count depends on the policy alone, and 1000 hit points keep the
    // target alive throughout.
    a.hp().InvulnTime = 0;
    a.hp().Max = 1000;
    const H hb = a.hitbox({0, 0}, c.policy);
    // A period of 0.4 seconds is 24 steps, so the periodic hits fall near steps 1 and 25 and a
    // third would come near 49. Running 48 frames therefore expects 2.
    a.w.Get<Hitbox2D>(hb)->Period = 0.4f;
    ASSERT_NO_FATAL_FAILURE(a.w.Start());
    a.w.Frames(c.frames);
    EXPECT_EQ(a.w.svc()->Stats().Hits, c.want);
    // Activate starts a new attack: the target inside is hit again at once.
    a.w.Get<Hitbox2D>(hb)->Activate();
    // Activate empties the hit records, so under each of the three policies the next step treats
    // the target as new.
    const uint64_t before = a.w.svc()->Stats().Hits;
    a.w.Frame();
    EXPECT_EQ(a.w.svc()->Stats().Hits, before + 1);
  }
}

TEST(Hits, TeamsKeepAHitboxOffItsOwnSide) {
  arena a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  // An attacker with Health (team 0) and a hitbox on a child: never hits itself.
  const H attacker = a.w.Node("Attacker", {0, 0});
  *scene::Add<Health>(*a.w.s, attacker) = DefaultHealth();
  *scene::Add<Hurtbox2D>(*a.w.s, attacker) = DefaultHurtbox();
  const H sword = a.w.Node("Sword", {0, 0}, {}, attacker);
  *scene::Add<Hitbox2D>(*a.w.s, sword) = DefaultHitbox();
  // Friendly fire is on so that the team rule cannot be what protects the attacker; its survival
  // has to come from the check on the owner's Health.
  a.w.Get<Hitbox2D>(sword)->FriendlyFire = true;
  ASSERT_NO_FATAL_FAILURE(a.w.Start());
  a.w.Frame();
  EXPECT_EQ(a.w.Get<Health>(attacker)->Current, 3) << "its own Health is never hit";
  EXPECT_EQ(a.hp().Current, 2) << "friendly fire reaches the same team";
  a.w.Get<Hitbox2D>(sword)->FriendlyFire = false;
  a.w.Get<Hitbox2D>(sword)->Activate();
  // The window from the first hit is removed, and Activate has cleared the earlier record, so the
  // team rule is the one thing left that can stop this hit.
  a.hp().st.invuln = 0;
  a.w.Frame();
  EXPECT_EQ(a.hp().Current, 2) << "team 0 against team 0";
  // The sword still takes team 0 from its attacker, so moving the target to team 1 is enough to
  // let the hit through.
  a.hp().Team = 1;
  a.w.Get<Hitbox2D>(sword)->Activate();
  a.w.Frame();
  EXPECT_EQ(a.hp().Current, 1);
}

// Knockback is {4, 0} in each case, so the push must have length 4. Mirroring flips it to -X, a
// scale of 3 must not change the length, and a target 0.3 along Y is pushed along Y. At the very
// centre there is no direction and +X is used.
TEST(Hits, KnockbackTurnsWithTheNodeAndPushesControllersAndBodies) {
  struct tc {
    const char* name;
    Vec2 scale;
    bool fromCentre;
    Vec2 targetAt;
    Vec2 want;
  };
  for (const tc& c : {tc{"mirrored", {-1, 1}, false, {0.2f, 0}, {-4, 0}},
                      tc{"scaled keeps the length", {3, 3}, false, {0.2f, 0}, {4, 0}},
                      tc{"from the centre", {1, 1}, true, {0, 0.3f}, {0, 4}},
                      tc{"at the centre goes along x", {1, 1}, true, {0, 0}, {4, 0}}}) {
    SCOPED_TRACE(c.name);
    arena a;
    ASSERT_NO_FATAL_FAILURE(a.open());
    a.w.s->SetPosition(a.target, c.targetAt);
    *scene::Add<Motion2D>(*a.w.s, a.target) = DefaultMotion();
    const H hb = a.hitbox({0, 0});
    a.w.s->SetScale(hb, c.scale);
    a.w.Get<Hitbox2D>(hb)->Knockback = {4, 0};
    a.w.Get<Hitbox2D>(hb)->KnockbackFromCenter = c.fromCentre;
    ASSERT_NO_FATAL_FAILURE(a.w.Start());
    a.w.Frame();  // no body: the controller keeps the push queued
    const Vec2 v = a.w.Get<Motion2D>(a.target)->st.addVel;
    EXPECT_NEAR(v.X, c.want.X, 1e-4f);
    EXPECT_NEAR(v.Y, c.want.Y, 1e-4f);
  }
}

// The spawn service as the gameplay module reaches it.
struct fakeSpawn final : despawner {
  using vorn_contracts = engine::Contracts<despawner>;
  std::vector<H> despawned;
  // Notes the node but does not remove it, so in the pool case the target is expected to be alive
  // as well as despawned.
  void Despawn(H n) override { despawned.push_back(n); }
};

// Each row sets the flags so that a lower choice is also available where it matters: the respawn
// row has both flags on, and the pool row also asks for destruction. The row without a service
// checks that a despawn request falls back to destroying the node.
TEST(Death, RespawnWinsThenDespawnThenDestroy) {
  struct tc {
    const char* name;
    bool respawn, despawnFlag, destroyFlag, spawnService;
    bool wantAlive, wantDespawned;
  };
  for (const tc& c : {tc{"respawn keeps the node", true, true, true, true, true, false},
                      tc{"despawn through the pool", false, true, true, true, true, true},
                      tc{"despawn without a pool destroys", false, true, false, false, false, false},
                      tc{"destroy", false, false, true, true, false, false},
                      tc{"stays dead", false, false, false, true, true, false}}) {
    SCOPED_TRACE(c.name);
    arena a;
    ASSERT_NO_FATAL_FAILURE(a.open());
    a.hp().DespawnOnDeath = c.despawnFlag;
    a.hp().DestroyOnDeath = c.destroyFlag;
    if (c.respawn) *scene::Add<Respawn>(*a.w.s, a.target) = DefaultRespawn();
    auto spawn = std::make_shared<fakeSpawn>();
    if (c.spawnService) a.w.world->SetService("spawn.service", engine::ServiceValue(spawn));
    ASSERT_NO_FATAL_FAILURE(a.w.Start());
    a.hp().Kill({});
    a.w.Frame();
    EXPECT_EQ(a.w.s->IsAlive(a.target), c.wantAlive);
    EXPECT_EQ(spawn->despawned.size(), c.wantDespawned ? 1u : 0u);
    EXPECT_EQ(a.w.svc()->Stats().Deaths, 1u);
    if (c.respawn) {
      EXPECT_TRUE(a.w.Get<Respawn>(a.target)->st.waiting);
      // Respawn is still waiting, so Dead is still set and Kill returns early without marking a
      // new death.
      a.hp().Kill({});
      a.w.Frame();
      EXPECT_EQ(a.w.svc()->Stats().Deaths, 1u) << "dead already: no second death";
    }
  }
}

TEST(Death, DamageRecordsItsAmountAsShortText) {
  arena a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  ASSERT_NO_FATAL_FAILURE(a.w.Start());
  engine::recorder::Recorder rec(64);
  a.w.world->Recorder = &rec;
  a.hp().Max = 100;
  a.hp().Current = 100;
  // With a window, the hit of 12 in the next frame would be refused and leave no record.
  a.hp().InvulnTime = 0;
  a.hp().Damage(7, {});
  a.w.Frame();
  // Sent in a separate frame, because damage dealt before one flush is summed into one record.
  a.hp().Damage(12, {});
  a.w.Frame();
  std::vector<engine::recorder::Record> events;
  rec.Snapshot(events);
  std::vector<std::string> details;
  for (const auto& e : events)
    if (e.Name == "damage") details.push_back(e.Detail);
  // 7 has an entry in the digit table; amounts above 9 are recorded without text.
  EXPECT_EQ(details, (std::vector<std::string>{"7", ""}));
  a.w.world->Recorder = nullptr;
}

// Script handlers run inside the store walks: a Hit handler that empties its own
// hitbox's records mid-resolution and a Damaged handler that kills its own Health during
// the flush that reports the damage, which the same flush then reports too.
const char* const kMeddlers = R"(package game

script Striker {
	var hits int

	func Ready() {
		node.Get<Hitbox2D>().Hit.Connect(OnHit)
	}

	func OnHit(target NodeRef, damage int) {
		hits++
		node.Get<Hitbox2D>().Activate()
	}
}

script Victim {
	func Ready() {
		node.Get<Health>().Damaged.Connect(OnDamaged)
	}

	func OnDamaged(amount int, source NodeRef) {
		node.Get<Health>().Kill(node)
	}
}
)";

// The striker overlaps A and B. Its Hit handler empties the records after the first strike, yet
// the walk must go on and hit the other target once. A takes 1 damage, and its Damaged handler
// kills it during the flush.
TEST(Hits, HandlersThatChangeTheStoresDoNotBreakTheWalks) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NO_FATAL_FAILURE(w.Link(kMeddlers));
  const H a = w.Node("A", {0, 0}, {"game.Victim"});
  const H b = w.Node("B", {0.1f, 0});
  // The components are added after the scripts are attached but before Start, because the Ready
  // functions look them up to connect their handlers.
  for (H n : {a, b}) {
    *scene::Add<Health>(*w.s, n) = DefaultHealth();
    *scene::Add<Hurtbox2D>(*w.s, n) = DefaultHurtbox();
  }
  const H hb = w.Node("Striker", {0, 0}, {"game.Striker"});
  *scene::Add<Hitbox2D>(*w.s, hb) = DefaultHitbox();
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();
  EXPECT_EQ(w.Get<Health>(b)->Current, 2);
  EXPECT_TRUE(w.Get<Health>(a)->Dead);
  EXPECT_EQ(w.svc()->Stats().Hits, 2u);
  EXPECT_EQ(w.svc()->Stats().Deaths, 1u) << "A's death is reported by the same flush";
  EXPECT_EQ(w.Field(hb, "game.Striker", "hits")->Int(), 2);
}

// The hurtbox is a local value that sits on no node. The check climbs from ctx.Node, so changing
// that one field moves it from a place without Health to a child of the target, where the warning
// must disappear.
TEST(Hurtbox, ValidationWarnsWithoutAHealthAbove) {
  arena a;
  ASSERT_NO_FATAL_FAILURE(a.open());
  const H lone = a.w.Node("Lone");
  Hurtbox2D hb = DefaultHurtbox();
  mod::ValidateContext ctx{.Scene = a.w.s.get(), .Node = lone};
  auto d = validateHurt(ctx, &hb);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "GMP006");
  ctx.Node = a.w.Node("Child", {}, {}, a.target);
  EXPECT_TRUE(validateHurt(ctx, &hb).empty());
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest
