// Health, hurtboxes and hitboxes: hit points that change at once and report at the next
// flush, death handling, and the per-step hit resolution with its policies, teams and
// knock-back.
#include <cmath>
#include <limits>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/gameplay/vecops.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/method.hpp"

namespace vorn::modules::gameplay {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace bind = vorn::script::bind;

// ---- health arithmetic ---------------------------------------------------------------------

int32_t satI32(int64_t v) {
  // Sums of pending damage and healing are built in 64 bits and pass through here, so several
  // large hits in one step stop at the int32 limit. A wrapped negative sum would fail the "> 0"
  // tests in flushHealth and go unreported.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Damage 3 at multiplier 1.5 is 4.5 and gives 5; damage 1 at 0.4 gives 0, which Health::Damage
// then refuses. Negative products also end at 0, so a hit cannot heal.
int32_t strikeAmount(int32_t damage, float mult) {
  const float f = float(damage) * mult;
  // NaN compares false with both limits below and would reach the integer cast, whose result is
  // undefined, so it has to be caught first.
  if (std::isnan(f)) return 0;
  const double r = std::round(double(f));  // halves away from zero
  if (r <= 0) return 0;
  // Infinity and products beyond int32 stop here. The comparison runs in double because the int32
  // maximum has no exact float value.
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

void Health::vorn_fields(schema::FieldList<Health>& f) {
  VORN_FIELD(Max, "max,min=1");
  VORN_FIELD(Current, "current,transient,readonly,category=Runtime");
  VORN_FIELD(Team, "team");
  VORN_FIELD(InvulnTime, "invulnTime,min=0");
  VORN_FIELD(DestroyOnDeath, "destroyOnDeath");
  VORN_FIELD(DespawnOnDeath, "despawnOnDeath");
  VORN_FIELD(Invulnerable, "invulnerable,transient,readonly,category=Runtime");
  VORN_FIELD(Dead, "dead,transient,readonly,category=Runtime");
}

// Current is left unset here, so start() fills it from Max at first use and a Max edited before
// that still counts.
Health DefaultHealth() {
  Health h{};
  h.Max = 3;
  h.InvulnTime = 0.5f;
  return h;
}

// Runs once per record, at the first call that needs hit points. A positive Current set earlier is
// kept. The ready flag matters after death: without it the next call would see Current at 0 and
// refill a dead node.
void Health::start() {
  if (st.ready) return;
  st.ready = true;
  if (Current <= 0) Current = Max;
}

// Current and Dead change at once, while the signals wait for flushHealth. The full amount is
// added to the report even when it exceeds what is left: Current 1 and amount 2 give Current 0 and
// a reported 2.
bool Health::Damage(int32_t amount, NodeHandle source) {
  start();
  if (amount <= 0 || Dead || st.invuln > 0) return false;
  Current = int32_t(std::max<int64_t>(int64_t(Current) - amount, 0));
  st.dmg = satI32(int64_t(st.dmg) + amount);
  st.dmgSrc = source;
  // The window is armed here, not opened. st.invuln stays as it was, so further hits before the
  // flush still pass the check above; flushHealth then turns the arm into a running window.
  st.arm = InvulnTime > 0;
  if (Current == 0) {
    Dead = true;
    st.died = true;
    st.diedSrc = source;
  }
  return true;
}

// Reports the points really gained: with Max 5 and Current 2, a huge amount gives next = 5 and
// adds 3. The 64-bit sum cannot overflow, and the two std::max calls keep a Current above Max from
// being lowered or reported as negative healing.
void Health::Heal(int32_t amount) {
  start();
  if (amount <= 0 || Dead) return;
  const int64_t next = std::min<int64_t>(Max, int64_t(Current) + amount);
  st.healed = satI32(int64_t(st.healed) + std::max<int64_t>(next - Current, 0));
  Current = int32_t(std::max<int64_t>(next, Current));
}

// Skips the invulnerability test and leaves st.dmg alone, so the flush reports a death without any
// damage from this call.
void Health::Kill(NodeHandle source) {
  start();
  if (Dead) return;
  Current = 0;
  Dead = true;
  st.died = true;
  st.diedSrc = source;
}

// Also works on a living node and may lower its hit points. Zero, a negative value or one above
// Max means Max. Both the running window and a pending arm are cleared, so the node can be damaged
// right after.
void Health::Revive(int32_t hp) {
  start();
  if (hp <= 0 || hp > Max) hp = Max;
  Current = hp;
  Dead = false;
  st.revived = true;
  st.invuln = 0;
  st.arm = false;
}

// A window can be extended but not shortened: 2 seconds followed by 1 stays at 2. The visible flag
// is updated here so readers need not wait for the next flush.
void Health::SetInvulnerable(float seconds) {
  if (seconds > st.invuln) st.invuln = seconds;
  Invulnerable = st.invuln > 0;
}

// The countdown comes before the flush, so a window armed by this step's hits starts at its whole
// InvulnTime and loses its first dt in the next step.
void Service::healthFixed(NodeHandle h, Health& hp) {
  hp.start();
  if (hp.st.invuln > 0) hp.st.invuln = std::max(hp.st.invuln - dt, 0.f);
  flushHealth(h, hp);
}

namespace {
// Views of literals give a one-digit amount its text without building a string. The table is read
// with amounts from 1 to 9.
constexpr std::string_view kGameplayDigits[10] = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// Reports what has piled up since the last flush, in the order damage, healing, death, revival.
// Pending values are cleared before their signal goes out, so damage dealt by a Damaged handler is
// kept for a later flush. A Kill from that handler sets st.died before the death check below and
// is reported in the same flush.
void Service::flushHealth(NodeHandle h, Health& hp) {
  hp.start();
  if (hp.st.arm) {
    // Taking the larger value protects a longer window from SetInvulnerable: with 2 seconds left
    // and InvulnTime 0.5 it stays at 2.
    hp.st.invuln = std::max(hp.st.invuln, hp.InvulnTime);
    hp.st.arm = false;
  }
  hp.Invulnerable = hp.st.invuln > 0;
  // Without a world or signals the pending state is still consumed, and deaths are still counted
  // and handled.
  const bool emit = world && sig;
  if (hp.st.dmg > 0) {
    const int32_t amount = hp.st.dmg;
    const NodeHandle src = hp.st.dmgSrc;
    hp.st.dmg = 0;
    record(h, "damage", amount <= 9 ? kGameplayDigits[amount] : std::string_view());
    if (emit) sig->damaged->Emit(world, h, int64_t(amount), src);
  }
  // A handler may have changed the store: the record is fetched again after each call.
  Health* cur = scene::Get<Health>(*scene, h);
  // Null means a handler removed the component or its node, so nothing is left to report on.
  if (!cur) return;
  if (cur->st.healed > 0) {
    const int32_t amount = cur->st.healed;
    cur->st.healed = 0;
    if (emit) sig->healed->Emit(world, h, int64_t(amount));
    cur = scene::Get<Health>(*scene, h);
    if (!cur) return;
  }
  if (cur->st.died) {
    cur->st.died = false;
    stats.Deaths++;
    record(h, "died", {});
    if (emit) sig->died->Emit(world, h, cur->st.diedSrc);
    cur = scene::Get<Health>(*scene, h);
    if (!cur) return;
    // Runs after the Died signal, so handlers still find the node in the store before it is
    // respawned or removed.
    onDeath(h, *cur);
    cur = scene::Get<Health>(*scene, h);
    if (!cur) return;
  }
  if (cur->st.revived) {
    cur->st.revived = false;
    if (emit) sig->revived->Emit(world, h);
  }
}

// The first match decides: Respawn, then the pool, then destruction. With none of them the node
// stays in the scene, dead. The hp reference must not be used after remove, which may take the
// record away.
void Service::onDeath(NodeHandle h, Health& hp) {
  if (Respawn* r = scene::Get<Respawn>(*scene, h)) {
    r->Trigger();
    return;
  }
  if (hp.DespawnOnDeath) {
    remove(h, true);
  } else if (hp.DestroyOnDeath) {
    remove(h, false);
  }
}

// ---- hurtboxes and hitboxes ---------------------------------------------------------------

void Hurtbox2D::vorn_fields(schema::FieldList<Hurtbox2D>& f) {
  VORN_FIELD(Area, "area");
  VORN_FIELD(Shape, "shape");
  VORN_FIELD(Multiplier, "multiplier,min=0");
  VORN_FIELD(Active, "active");
  VORN_FIELD(Health, "health");
}

void Hitbox2D::vorn_fields(schema::FieldList<Hitbox2D>& f) {
  VORN_FIELD(Area, "area");
  VORN_FIELD(Shape, "shape");
  VORN_FIELD(Damage, "damage,min=0");
  VORN_FIELD(Knockback, "knockback");
  VORN_FIELD(KnockbackFromCenter, "knockbackFromCenter");
  // The minimum of -1 leaves room for the value that makes hitOne take the owner's team.
  VORN_FIELD(Team, "team,min=-1");
  VORN_FIELD(FriendlyFire, "friendlyFire");
  VORN_FIELD(Policy, "policy");
  VORN_FIELD(Period, "period,min=0");
  VORN_FIELD(Active, "active");
}

Hurtbox2D DefaultHurtbox() {
  Hurtbox2D h{};
  h.Area = {-0.5f, -0.5f, 1, 1};
  h.Multiplier = 1;
  h.Active = true;
  return h;
}

// Team -1 makes hitOne use the team of the nearest Health at or above the node. Period has a value
// although the default policy ignores it, so switching to periodic works without further edits.
Hitbox2D DefaultHitbox() {
  Hitbox2D h{};
  h.Area = {-0.5f, -0.5f, 1, 1};
  h.Damage = 1;
  h.Team = -1;
  h.Policy = PolicyOncePerActivation;
  h.Period = 0.5f;
  h.Active = true;
  return h;
}

// Walks up from h and returns the nearest node with Health, h included. The Health test comes
// before the root test, so a Health on the root counts. A handle that is not alive ends the loop
// at once and gives false.
std::pair<NodeHandle, bool> Service::healthOwner(NodeHandle h) {
  const NodeHandle root = scene->Root();
  while (scene->IsAlive(h)) {
    if (scene::Has<Health>(*scene, h)) return {h, true};
    if (h == root) break;
    h = scene->Parent(h);
  }
  return {NodeHandle{}, false};
}

// Makes the same upward walk as healthOwner, but at validation time. A Health reference that has
// been set silences the warning without being resolved, and so does a context without a scene.
std::vector<problems::Diagnostic> validateHurt(const module::ValidateContext& ctx, Hurtbox2D* hb) {
  std::vector<problems::Diagnostic> out;
  if (!hb->Health.IsZero() || !ctx.Scene) return out;
  scene::Scene& s = *ctx.Scene;
  for (NodeHandle h = ctx.Node; s.IsAlive(h); h = s.Parent(h)) {
    if (scene::Has<Health>(s, h)) return out;
    if (h == s.Root()) break;
  }
  out.push_back(problems::Diagnostic{.Code = "GMP006",
                                     .Severity = problems::Warning,
                                     .Message = "Hurtbox 2D has no Health on its node or above it, hits on it are ignored"});
  return out;
}

// Adds one hurtbox to the list that hitOne walks. A reference that resolves to a node with Health
// wins; otherwise the nearest owner above is used. Inactive or disabled hurtboxes and dead targets
// are left out.
void Service::collectHurt(NodeHandle h, Hurtbox2D& hb) {
  if (!hb.Active || !scene->IsAlive(h) || !scene->EffectiveEnabled(h)) return;
  NodeHandle target{};
  bool found = false;
  if (auto r = hb.Health.Resolve(scene); r.Ok && scene::Has<Health>(*scene, r.Handle)) {
    target = r.Handle;
    found = true;
  } else {
    std::tie(target, found) = healthOwner(h);
  }
  if (!found) return;
  const Health* hp = scene::Get<Health>(*scene, target);
  if (!hp || hp->Dead) return;
  // Team, multiplier and area are stored by value, so hitOne can go on using the record after a
  // handler has changed the store.
  hurts.push_back(hurtRec{h, target, hp->Team, hb.Multiplier, areaOf(hb.Shape, hb.Area, scene->World(h))});
}

// Works in three stages: age the hit records, match the hitbox against the collected hurtboxes,
// then mark the targets that were not touched as outside. Records are kept per Health and not per
// hurtbox, so a target with several hurtboxes has one entry.
void Service::hitOne(NodeHandle h, Hitbox2D& hb) {
  const bool live = (hb.Active || hb.st.pulse) && scene->IsAlive(h) && scene->EffectiveEnabled(h);
  // Cleared even when the hitbox is not live, so a pulse requested on a disabled node is dropped
  // and does not go off later.
  hb.st.pulse = false;
  {
    auto& recs = hb.st.recs;
    size_t k = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      // Records of removed nodes are squeezed out in place and the others keep their order. Timers
      // also run down for targets that are outside the area at the moment.
      if (!scene->IsAlive(recs[i].node)) continue;
      hitRec r = recs[i];
      r.timer -= dt;
      r.seen = false;
      recs[k++] = r;
    }
    recs.resize(k);
  }
  if (live) {
    const auto [own, hasOwner] = healthOwner(h);
    int32_t team = hb.Team;
    // The dereference relies on healthOwner having just found a Health on this node, with no
    // handler run in between.
    if (team < 0 && hasOwner) team = scene::Get<Health>(*scene, own)->Team;
    const area mine = areaOf(hb.Shape, hb.Area, scene->World(h));
    const NodeHandle src = hasOwner ? own : h;
    // Counts taken first: a script handler run by a signal may add hurtboxes or
    // hitboxes; this walk covers the list as it was collected.
    const size_t n = hurts.size();
    for (size_t i = 0; i < n; ++i) {
      // Copied, because a handler that adds to the list may make it reallocate and leave a
      // reference dangling.
      const hurtRec rec = hurts[i];
      if (rec.node == h) continue;
      // An owner's own Health is skipped before the team test, so FriendlyFire does not let an
      // attacker hit itself.
      if (hasOwner && rec.health == own) continue;
      // A hitbox with team -1 and no owner has no side, so the team test does not hold it back.
      if (!hb.FriendlyFire && team >= 0 && team == rec.team) continue;
      if (!overlap(mine, rec.ar)) continue;
      // The hitbox record is looked up by index: strike may run handlers that change
      // this hitbox (Activate empties the list).
      Hitbox2D* cur = scene::Get<Hitbox2D>(*scene, h);
      if (!cur) return;
      auto& recs = cur->st.recs;
      size_t at = recs.size();
      for (size_t j = 0; j < recs.size(); ++j)
        if (recs[j].node == rec.health) at = j;
      if (at == recs.size()) recs.push_back(hitRec{rec.health, false, false, false, 0});
      hitRec& r = recs[at];
      // A second hurtbox of the same Health is ignored in this step. The first overlapping one in
      // list order therefore decides the multiplier.
      if (r.seen) continue;
      r.seen = true;
      bool fire = false;
      // OnEnter looks at whether the target was inside after the previous step. OncePerActivation
      // remembers the hit even after the target leaves. Periodic fires on entry and whenever the
      // timer has run out, so leaving and returning can hit before Period is over.
      switch (cur->Policy) {
        case PolicyOnEnter: fire = !r.inside; break;
        case PolicyOncePerActivation: fire = !r.hit; break;
        default: fire = !r.inside || r.timer <= 0; break;
      }
      r.inside = true;
      if (fire) {
        // The record is updated before strike, since a handler run there may empty the list and
        // leave r dangling. A hit that Damage refuses therefore still counts for the policy.
        r.hit = true;
        r.timer = cur->Period;
        strike(h, *cur, src, rec, mine.c);
      }
    }
  }
  Hitbox2D* cur = scene::Get<Hitbox2D>(*scene, h);
  if (!cur) return;
  // When the hitbox was not live this marks the whole list as outside, so switching it on again
  // over a target counts as a new entry.
  for (hitRec& r : cur->st.recs)
    if (!r.seen) r.inside = false;
}

// Knockback settings are copied before the signal, because a Hit handler may remove or move the
// hitbox record behind hb.
void Service::strike(NodeHandle hn, Hitbox2D& hb, NodeHandle src, const hurtRec& rec, Vec2 centre) {
  Health* hp = scene::Get<Health>(*scene, rec.health);
  if (!hp) return;
  const int32_t amount = strikeAmount(hb.Damage, rec.mult);
  const Vec2 knockback = hb.Knockback;
  const bool fromCenter = hb.KnockbackFromCenter;
  // A refused hit ends here: no count, no signal and no push.
  if (!hp->Damage(amount, src)) return;
  stats.Hits++;
  if (world && sig) sig->hit->Emit(world, hn, rec.health, int64_t(amount));
  Hitbox2D copy{};
  copy.Knockback = knockback;
  copy.KnockbackFromCenter = fromCenter;
  knock(hn, copy, rec.health, centre);
}

// The length of Knockback sets the strength and the direction is worked out separately. The
// negated test also rejects a NaN length.
void Service::knock(NodeHandle hn, Hitbox2D& hb, NodeHandle target, Vec2 centre) {
  const float l = len(hb.Knockback);
  if (!(l > 0) || !std::isfinite(l)) return;
  Vec2 dir;
  if (hb.KnockbackFromCenter) {
    dir = scene->WorldPosition(target) - centre;
  } else {
    dir = scene->World(hn).ApplyVector(hb.Knockback);
  }
  const float dl = len(dir);
  // Normalising removes the node's scale: {4, 0} on a node scaled by 3 becomes {12, 0}, then {1,
  // 0}, and is pushed with length 4. A direction too short to normalise, such as a target exactly
  // at the centre, falls back to +X.
  dir = dl < 0.000001f ? Vec2{0, 0} : dir * (1 / dl);
  if (dir.X == 0 && dir.Y == 0) dir = {1, 0};
  const Vec2 push = dir * l;
  // A Motion2D takes the push as velocity and ends the call, so the same hit does not also reach
  // the body as an impulse.
  if (Motion2D* m = scene::Get<Motion2D>(*scene, target)) {
    m->AddVelocity(push);
    return;
  }
  if (auto* qs = queries()) (void)qs->ApplyImpulse(target, push);
}

// ---- registration ---------------------------------------------------------------------------

errs::Status registerCombat(module::Registry& r, Module& mod) {
  {
    std::vector<errs::Error> failed;
    if (auto ok = module::Enum<Shape>(r, "gameplay.Shape", {{"box", 0}, {"circle", 1}}); !ok)
      failed.push_back(ok.error());
    if (auto ok = module::Enum<Policy>(r, "gameplay.HitPolicy",
                                       {{"onEnter", 0}, {"oncePerActivation", 1}, {"periodic", 2}});
        !ok)
      failed.push_back(ok.error());
    // Both enums are tried before returning, so one run reports both failures. The components that
    // use them are not registered after such a failure.
    if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  }
  std::vector<errs::Error> failed;

  auto hb = module::Component<Health>(
      r, schema::Name("gameplay.Health"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Hit points of a node. Hitboxes, kill zones and scripts damage it; it dies once at zero until revived."),
      schema::FieldDoc("max", "Hit points at the start and after a full revive."),
      schema::FieldDoc("current", "Hit points now."),
      schema::FieldDoc("team", "Hitboxes of the same team do not hurt this node unless they allow friendly fire."),
      schema::FieldDoc("invulnTime", "Seconds of game time without damage after a hit. Hits in the same step all count."),
      schema::FieldDoc("destroyOnDeath", "Destroys the node at death, unless it has Respawn."),
      schema::FieldDoc("despawnOnDeath",
                       "Returns the node to its pool at death; a node that was not spawned is destroyed."),
      schema::FieldDoc("invulnerable", "True while damage is ignored."),
      schema::FieldDoc("dead", "True from death until Revive."), schema::Runtime("current", "invulnerable", "dead"),
      schema::Persist("current"));
  hb.Suggests("gameplay.Hurtbox2D").Category("Gameplay").Display("Health").Icon("gameplay.health").Default(DefaultHealth);
  hb.Method2<int64_t, NodeHandle, bool>(
        "Damage", [](bind::Ctx&, Health* h, int64_t amount, NodeHandle src) { return h->Damage(int32_t(amount), src); },
        bind::Doc("Damage removes hit points and reports whether they were removed: not while invulnerable, dead or "
                  "for amounts below 1."),
        bind::Params("amount", "source"))
      .Proc1<int64_t>(
          "Heal", [](bind::Ctx&, Health* h, int64_t amount) { h->Heal(int32_t(amount)); },
          bind::Doc("Heal adds hit points up to Max; it does nothing while dead."), bind::Params("amount"))
      .Proc1<NodeHandle>(
          "Kill", [](bind::Ctx&, Health* h, NodeHandle src) { h->Kill(src); },
          bind::Doc("Kill sets the hit points to zero."), bind::Params("source"))
      .Proc1<int64_t>(
          "Revive", [](bind::Ctx&, Health* h, int64_t hp) { h->Revive(int32_t(hp)); },
          bind::Doc("Revive brings the node back with this many hit points; 0 means Max."), bind::Params("hp"))
      .Proc1<float>(
          "SetInvulnerable", [](bind::Ctx&, Health* h, float s) { h->SetInvulnerable(s); },
          bind::Doc("SetInvulnerable ignores damage for some seconds of game time."), bind::Params("seconds"));
  // The argument order here must match the Emit call in flushHealth: amount first, then source.
  mod.sig.damaged = std::make_shared<module::Signal2<int64_t, NodeHandle>>(hb.template Signal2<int64_t, NodeHandle>(
      "Damaged", "Damaged fires once per step with the damage taken in it.", {"amount", "source"}));
  mod.sig.healed = std::make_shared<module::Signal1<int64_t>>(
      hb.template Signal1<int64_t>("Healed", "Healed fires with the hit points restored.", {"amount"}));
  mod.sig.died = std::make_shared<module::Signal1<NodeHandle>>(
      hb.template Signal1<NodeHandle>("Died", "Died fires once when the hit points reach zero.", {"source"}));
  mod.sig.revived = std::make_shared<module::Signal0>(hb.Signal0("Revived", "Revived fires after Revive."));
  if (hb.Err()) failed.push_back(hb.Err());

  auto hu = module::Component<Hurtbox2D>(
      r, schema::Name("gameplay.Hurtbox2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Area where hitboxes damage a Health: on this node or on its nearest parent with Health."),
      schema::FieldDoc("area", "Rectangle in this node's space."),
      schema::FieldDoc("shape", "box uses the rectangle; circle uses the circle inside it."),
      schema::FieldDoc("multiplier", "Damage taken here is multiplied by this, for weak spots and armour."),
      schema::FieldDoc("active", "Off ignores hits."),
      schema::FieldDoc("health", "Health that takes the damage. Empty uses this node or its nearest parent with Health."));
  hu.Category("Gameplay").Display("Hurtbox 2D").Icon("gameplay.hurtbox").Default(DefaultHurtbox).Validate(validateHurt);
  if (hu.Err()) failed.push_back(hu.Err());

  auto hi = module::Component<Hitbox2D>(
      r, schema::Name("gameplay.Hitbox2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Damages hurtboxes inside its area, once per target per activation, on every entry or periodically."),
      schema::FieldDoc("area", "Rectangle in this node's space."),
      schema::FieldDoc("shape", "box uses the rectangle; circle uses the circle inside it."),
      schema::FieldDoc("damage", "Damage per hit before the hurtbox multiplier."),
      schema::FieldDoc("knockback",
                       "Push on a hit: velocity in units per second for a Motion 2D target, impulse for a dynamic body. "
                       "Turns with the node."),
      schema::FieldDoc("knockbackFromCenter", "Pushes away from the hitbox centre instead, with the length of Knockback."),
      schema::FieldDoc("team", "Team of the attack; -1 takes the team of the nearest Health above."),
      schema::FieldDoc("friendlyFire", "Also hits targets of the same team."),
      schema::FieldDoc("policy",
                       "onEnter hits on every entry, oncePerActivation hits each target once until Activate, periodic "
                       "hits every Period while overlapping."),
      schema::FieldDoc("period", "Seconds between hits for the periodic policy."),
      schema::FieldDoc("active", "Off deals no damage."));
  hi.Category("Gameplay").Display("Hitbox 2D").Icon("gameplay.hitbox").Default(DefaultHitbox);
  hi.Proc0(
        "Activate", [](bind::Ctx&, Hitbox2D* h) { h->Activate(); },
        bind::Doc("Activate starts a new attack: targets hit before can be hit again."))
      .Proc0(
          "Deactivate", [](bind::Ctx&, Hitbox2D* h) { h->Deactivate(); }, bind::Doc("Deactivate stops dealing damage."))
      .Proc0(
          "Pulse", [](bind::Ctx&, Hitbox2D* h) { h->Pulse(); },
          bind::Doc("Pulse deals one round of damage in the next step, active or not."));
  // strike emits the target and then the rounded damage, in the order declared here.
  mod.sig.hit = std::make_shared<module::Signal2<NodeHandle, int64_t>>(
      hi.template Signal2<NodeHandle, int64_t>("Hit", "Hit fires for each target damaged.", {"target", "damage"}));
  if (hi.Err()) failed.push_back(hi.Err());

  // The three components are attempted even if an earlier one failed, and their errors are
  // returned joined.
  if (failed.empty()) return {};
  return std::unexpected(errs::Join(std::move(failed)));
}

}  // namespace vorn::modules::gameplay
