// The tween module: its two systems, the script libraries, one Service per play world,
// and the service's keyframes and state hash.
#include <memory>
#include <string>

#include <algorithm>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/tween/tween.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::tween {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace rw = vorn::core::rewind;

namespace tweenmod {

// One instance is registered per clock and both drive the same Service. A world without a service
// is skipped, so the systems can run in worlds that are not playing. Step gets the clock flag
// along with the frame time.
struct stepSystem final : engine::System {
  explicit stepSystem(bool u) : unscaled(u) {}
  void Run(engine::Context& ctx) override {
    if (Service* s = Of(ctx.World)) s->Step(unscaled, float(unscaled ? ctx.Unscaled : ctx.Dt));
  }
  bool unscaled;
};

engine::ServiceKey serviceKey() {
  // The key is computed on the first call and kept. Its text must stay equal to the name used in
  // SetService and RemoveService, or Of would look under a different key.
  static const engine::ServiceKey k = engine::KeyOf("tween.service");
  return k;
}

// A keyframe of the whole service. Curve keys and action steps are flattened into ckeys and steps,
// with one count per slot in ckn and stn. Three tweens with 2, 0 and 3 curve keys give ckn = {2,
// 0, 3} and five entries in ckeys, so the last tween's keys begin at index 2.
struct tweenKey final : rw::Key {
  std::vector<pool<tweenRec>::slot> tweens;
  std::vector<uint32_t> tfree;
  std::vector<core::curve::Key> ckeys;
  std::vector<int32_t> ckn;
  std::vector<pool<timerRec>::slot> timers;
  std::vector<uint32_t> mfree;
  std::vector<pool<actionRec>::slot> actions;
  std::vector<uint32_t> afree;
  std::vector<actStep> steps;
  std::vector<int32_t> stn;
  int64_t tn = 0, mn = 0, an = 0;
  int64_t Size() const override {
    // sizeof does not evaluate tweens[0], so empty vectors are fine here. The factor 4 is the byte
    // width of the uint32_t and int32_t elements. Used elements are counted, not spare capacity.
    return int64_t(tweens.size() * sizeof(tweens[0]) + timers.size() * sizeof(timers[0]) +
                   actions.size() * sizeof(actions[0]) + ckeys.size() * sizeof(ckeys[0]) +
                   steps.size() * sizeof(steps[0]) + 4 * (tfree.size() + mfree.size() + afree.size() + ckn.size() + stn.size()));
  }
};

// The length goes in first, so the entries cannot run together with the data that follows. The
// list is hashed in its stored order: the same free slots in another order give another hash.
void hashFree(rw::Hasher& h, const std::vector<uint32_t>& free, int64_t n) {
  h.Int(int64_t(free.size()));
  for (uint32_t f : free) h.U32(f);
  h.Int(n);
}

}  // namespace tweenmod

// Null covers both a missing world and a world that has no service attached, so callers need just
// one test.
Service* Of(const engine::World* w) { return w ? w->Get<Service>(tweenmod::serviceKey()) : nullptr; }

module::Info Module::Info() const {
  return module::Info{.ID = "tween",
                      .Version = std::string(engine::Version),
                      .Requires = {"script"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Tweens and timers",
                      .DocsOrder = 60,
                      .DocsIcon = "play.speed",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Module::Register(module::Registry& r) {
  // A missing docs folder is not an error; the module then registers without docs.
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  r.System(engine::SystemDesc{.ID = "tween.game",
                              .Phase = engine::Phase::PostUpdate,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<tweenmod::stepSystem>(false)});
  // The pause mode lets this system run while the game is paused. Both systems share a phase, so
  // After fixes their order: game time steps first, then real time.
  r.System(engine::SystemDesc{.ID = "tween.unscaled",
                              .Phase = engine::Phase::PostUpdate,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {"tween.game"},
                              .System = std::make_shared<tweenmod::stepSystem>(true)});
  // The systems above are registered either way; the script libraries are added just when the
  // registry takes bindings.
  if (r.Bindings()) {
    installTween(r.ScriptModule("vorn/tween"));
    installTimer(r.ScriptModule("vorn/timer"));
    installAction(r.ScriptModule("vorn/action"));
  }
  return {};
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  // Skipping is a success, not an error. The world then has no service, and Of returns null for
  // it.
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  auto s = std::make_shared<Service>(ctx.Scene, ctx.World);
  if (ctx.Log) s->SetLogger(ctx.Log);
  ctx.World->SetService("tween.service", engine::ServiceValue(s));
  if (auto* hub = s->Hub()) {
    // The probes capture a plain pointer, which does not keep the service alive. They must
    // therefore be cleared before the service goes away, as DetachWorld does.
    Service* raw = s.get();
    hub->Probe(TweenTag(), [raw](uint64_t k) { return raw->tweenAlive(k); });
    hub->Probe(TimerTag(), [raw](uint64_t k) { return raw->timerAlive(k); });
    hub->Probe(ActionTag(), [raw](uint64_t k) { return raw->actionAlive(k); });
  }
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  // Unlike AttachWorld, this does not test the scene. If no service was attached, Of returns null
  // and just the RemoveService call is left.
  if (!ctx.Play || !ctx.World) return;
  if (Service* s = Of(ctx.World)) {
    if (auto* hub = s->Hub()) {
      // The order matters: first the probes that point into the service are cleared, then the
      // service is closed, and last the world gives it up.
      hub->Probe(TweenTag(), nullptr);
      hub->Probe(TimerTag(), nullptr);
      hub->Probe(ActionTag(), nullptr);
    }
    s->Close();
  }
  ctx.World->RemoveService("tween.service");
}

// ---- keyframes and hash ---------------------------------------------------------------

std::shared_ptr<rw::Key> Service::Capture(std::shared_ptr<rw::Key> prev) {
  using tweenmod::tweenKey;
  // A previous key of this type is overwritten in place to reuse its memory, so the caller must no
  // longer need its old contents. A null prev or a key of another type leads to a new key.
  std::shared_ptr<tweenKey> k = std::dynamic_pointer_cast<tweenKey>(prev);
  if (!k) k = std::make_shared<tweenKey>();
  k->tweens.resize(tweens_.s.size());
  k->ckeys.clear();
  k->ckn.clear();
  // Dead slots are captured too, because a slot's index and generation have to survive a restore.
  // Slot order is also the order of the counts in ckn, which Restore relies on.
  for (size_t i = 0; i < tweens_.s.size(); i++) {
    const auto& src = tweens_.s[i];
    auto& dst = k->tweens[i];
    k->ckn.push_back(int32_t(src.v.cv.Keys.size()));
    k->ckeys.insert(k->ckeys.end(), src.v.cv.Keys.begin(), src.v.cv.Keys.end());
    // The copy's own key array stays empty: the keys travel in ckeys.
    std::vector<core::curve::Key> keep = std::move(dst.v.cv.Keys);
    dst.gen = src.gen;
    dst.live = src.live;
    dst.v.node = src.v.node;
    dst.v.tgt = src.v.tgt;
    // The record is copied field by field so that the curve's key array is not copied into the
    // slot as well. A field added to tweenRec reaches the keyframe only if it is also added here.
    tweenRec& d = dst.v;
    const tweenRec& s = src.v;
    std::copy(std::begin(s.from), std::end(s.from), d.from);
    std::copy(std::begin(s.to), std::end(s.to), d.to);
    d.dur = s.dur, d.t = s.t, d.delay = s.delay, d.legs = s.legs, d.ease = s.ease;
    d.cv.Ease = s.cv.Ease, d.cv.Pre = s.cv.Pre, d.cv.Post = s.cv.Post;
    d.cv.Keys = std::move(keep);
    d.cv.Keys.clear();
    d.hasCurve = s.hasCurve, d.ping = s.ping, d.rev = s.rev, d.started = s.started, d.unscaled = s.unscaled;
    d.act = s.act, d.held = s.held, d.moved = s.moved, d.crev = s.crev;
  }
  k->tfree.assign(tweens_.free.begin(), tweens_.free.end());
  // Timer slots are copied whole and need no side array.
  k->timers.assign(timers_.s.begin(), timers_.s.end());
  k->mfree.assign(timers_.free.begin(), timers_.free.end());
  k->actions.resize(actions_.s.size());
  k->steps.clear();
  k->stn.clear();
  for (size_t i = 0; i < actions_.s.size(); i++) {
    const auto& src = actions_.s[i];
    auto& dst = k->actions[i];
    k->stn.push_back(int32_t(src.v.steps.size()));
    k->steps.insert(k->steps.end(), src.v.steps.begin(), src.v.steps.end());
    // Same scheme as for the curve keys: the steps travel in the shared array, and the slot's own
    // vector ends up empty but is handed back for reuse. A new actionRec field must be added to
    // this copy by hand.
    std::vector<actStep> keep = std::move(dst.v.steps);
    dst.gen = src.gen;
    dst.live = src.live;
    dst.v.parallel = src.v.parallel, dst.v.started = src.v.started, dst.v.held = src.v.held;
    dst.v.cur = src.v.cur, dst.v.left = src.v.left, dst.v.owner = src.v.owner, dst.v.parent = src.v.parent;
    dst.v.steps = std::move(keep);
    dst.v.steps.clear();
  }
  k->afree.assign(actions_.free.begin(), actions_.free.end());
  k->tn = tweens_.n, k->mn = timers_.n, k->an = actions_.n;
  return k;
}

void Service::Restore(const rw::Key& key) {
  // A key of another type makes the reference cast throw std::bad_cast. The key itself is only
  // read, so it can be restored more than once.
  const auto& k = dynamic_cast<const tweenmod::tweenKey&>(key);
  if (tweens_.s.size() < k.tweens.size()) tweens_.s.resize(k.tweens.size());
  tweens_.s.resize(k.tweens.size());
  size_t at = 0;
  for (size_t i = 0; i < k.tweens.size(); i++) {
    auto& dst = tweens_.s[i];
    // The slot's own array is set aside before the assignment, since the stored slot carries an
    // empty one, and is then refilled from ckeys.
    std::vector<core::curve::Key> own = std::move(dst.v.cv.Keys);
    dst = k.tweens[i];
    // With counts {2, 0, 3} the offset runs 0, 2, 2, so the third slot takes the entries from 2 up
    // to, but not including, 5.
    own.assign(k.ckeys.begin() + ptrdiff_t(at), k.ckeys.begin() + ptrdiff_t(at + size_t(k.ckn[i])));
    at += size_t(k.ckn[i]);
    dst.v.cv.Keys = std::move(own);
  }
  tweens_.free.assign(k.tfree.begin(), k.tfree.end());
  tweens_.n = k.tn;
  timers_.s.assign(k.timers.begin(), k.timers.end());
  timers_.free.assign(k.mfree.begin(), k.mfree.end());
  timers_.n = k.mn;
  actions_.s.resize(k.actions.size());
  // The offset starts again at zero because steps is a separate array from ckeys.
  at = 0;
  for (size_t i = 0; i < k.actions.size(); i++) {
    auto& dst = actions_.s[i];
    std::vector<actStep> own = std::move(dst.v.steps);
    dst = k.actions[i];
    own.assign(k.steps.begin() + ptrdiff_t(at), k.steps.begin() + ptrdiff_t(at + size_t(k.stn[i])));
    at += size_t(k.stn[i]);
    dst.v.steps = std::move(own);
  }
  actions_.free.assign(k.afree.begin(), k.afree.end());
  actions_.n = k.an;
  // Runs after all three pools, their free lists and their counts are in place, so it does not see
  // a half-restored state.
  VORN_VALIDATE(Validate());
}

// Feeds the pools in a fixed order, each as slot count, slots, free list and count. Changing the
// order or adding a field changes the hash of an otherwise equal state.
void Service::Hash(rw::Hasher& h) {
  h.String("tween");
  h.Int(int64_t(tweens_.s.size()));
  for (const auto& sl : tweens_.s) {
    h.U32(sl.gen);
    h.Bool(sl.live);
    // A dead slot counts with its generation and live flag only, so values left over from a
    // finished tween do not influence the hash.
    if (!sl.live) continue;
    const tweenRec& t = sl.v;
    h.U32(t.node.Index);
    h.U32(t.node.Gen);
    t.tgt.HashTo(h);
    // All four lanes are hashed, whatever the type of the animated value.
    for (int i = 0; i < 4; i++) {
      h.F32(t.from[i]);
      h.F32(t.to[i]);
    }
    h.F32(t.dur);
    h.F32(t.t);
    h.F32(t.delay);
    h.Int(t.legs);
    h.U64(uint64_t(t.ease));
    h.Int(int64_t(t.cv.Keys.size()));
    for (bool b : {t.hasCurve, t.ping, t.rev, t.started, t.unscaled, t.held, t.moved}) h.Bool(b);
    h.U64(t.act.Key());
  }
  tweenmod::hashFree(h, tweens_.free, tweens_.n);
  h.Int(int64_t(timers_.s.size()));
  for (const auto& sl : timers_.s) {
    h.U32(sl.gen);
    h.Bool(sl.live);
    if (!sl.live) continue;
    const timerRec& t = sl.v;
    h.F32(t.dur);
    h.F32(t.left);
    h.Int(t.legs);
    h.Int(t.repeat);
    h.U32(t.count);
    h.U32(t.owner.Index);
    h.U32(t.owner.Gen);
    for (bool b : {t.paused, t.unscaled, t.keep, t.done, t.held, t.moved}) h.Bool(b);
    h.U64(t.act.Key());
  }
  tweenmod::hashFree(h, timers_.free, timers_.n);
  h.Int(int64_t(actions_.s.size()));
  for (const auto& sl : actions_.s) {
    h.U32(sl.gen);
    h.Bool(sl.live);
    if (!sl.live) continue;
    const actionRec& a = sl.v;
    h.Bool(a.parallel);
    h.Bool(a.started);
    h.Bool(a.held);
    h.Int(a.cur);
    h.Int(a.left);
    h.U32(a.owner.Index);
    h.U32(a.owner.Gen);
    h.U64(a.parent.Key());
    // The step count precedes the steps, so they cannot be confused with the next slot's data.
    h.Int(int64_t(a.steps.size()));
    for (const actStep& st : a.steps) {
      h.U64(st.kind);
      h.U64(st.h.Key());
      h.Bool(st.done);
    }
  }
  tweenmod::hashFree(h, actions_.free, actions_.n);
}

}  // namespace vorn::modules::tween
