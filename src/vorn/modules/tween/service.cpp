// The tween service: starting, steering, advancing and finishing tweens; the shared
// ending of all three kinds (signal, source end, wake).
#include <cmath>
#include <string>

#include "vorn/contracts/scriptwait/scriptwait.hpp"
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/tween/tween.hpp"
#include "vorn/scene/propclaim/propclaim.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::modules::tween {

namespace errs = vorn::core::errs;
namespace pr = vorn::scene::propref;
namespace sig = vorn::contracts::signals;
namespace cv = vorn::core::curve;

namespace tweensvc {

uint64_t tagOf(std::string_view name) { return sig::HandleTypeKey(name); }

engine::ServiceKey wakerKey() {
  static const engine::ServiceKey k = engine::KeyOf("script.waker");
  return k;
}
engine::ServiceKey fieldsKey() {
  static const engine::ServiceKey k = engine::KeyOf("script.fields");
  return k;
}
engine::ServiceKey hubKey() {
  static const engine::ServiceKey k = engine::KeyOf("signal.hub");
  return k;
}

// NaN fails every comparison, so `v < 0` alone would let it through.
bool badTime(float v) { return std::isnan(v) || v < 0; }

errs::Error pathErr(std::string_view path, std::string_view reason) {
  return errs::New("engine.module", "tween: " + std::string(path) + ": " + std::string(reason),
                   errs::F("path", std::string(path)));
}

// The normalised blend of two rotations along the shorter arc.
void nlerp(float e, const float (&a)[4], float (&b)[4], float (&out)[4]) {
  // The dot product shows which side of the sphere b lies on. A quaternion and its negation are
  // the same rotation, so with a negative dot the negated b gives the shorter path. b is changed
  // in the caller's array, so pass a copy.
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  if (dot < 0)
    for (float& v : b) v = -v;
  float sq = 0;
  for (int i = 0; i < 4; i++) {
    out[i] = a[i] + (b[i] - a[i]) * e;
    sq += out[i] * out[i];
  }
  // A plain blend cuts inside the unit sphere, so the result is scaled back to length one. A sum
  // of zero is left as zeros rather than divided by.
  if (sq > 0) {
    const float k = 1 / std::sqrt(sq);
    for (float& v : out) v *= k;
  }
}

}  // namespace tweensvc

uint64_t TweenTag() {
  static const uint64_t t = tweensvc::tagOf("vorn/tween.Tween");
  return t;
}
uint64_t TimerTag() {
  static const uint64_t t = tweensvc::tagOf("vorn/timer.Timer");
  return t;
}
uint64_t ActionTag() {
  static const uint64_t t = tweensvc::tagOf("vorn/action.Action");
  return t;
}

// The script fields are looked up each time the resolver asks, but the hub is fetched just once,
// here. A world without a hub at this moment gives a service whose `connect` and `emitOne` do
// nothing. A null world is allowed and leaves both out.
Service::Service(scene::Scene* s, engine::World* w) : scene_(s), world_(w) {
  props_ = std::make_unique<pr::Resolver>(s, [w]() -> pr::ScriptFields* {
    return w ? w->Get<pr::ScriptFields>(tweensvc::fieldsKey()) : nullptr;
  });
  if (w) hub_ = w->Get<sig::Hub>(tweensvc::hubKey());
}

Service::~Service() = default;

void Service::SetLogger(std::shared_ptr<core::log::Logger> l) {
  log_ = l ? std::make_unique<core::log::ChannelLogger>(std::move(l), "tween") : nullptr;
}

// ---- starting -------------------------------------------------------------------------

errs::Result<Handle> Service::start(NodeHandle n, std::string_view path, pr::Shape shape, const float (&to)[4],
                                    float dur, const Options& o) {
  // All checks come before `replace`, so a refused start leaves a tween already running on the
  // same property untouched.
  if (!scene_->IsAlive(n)) return std::unexpected(errs::New("scene.dead_node", "tween: the node is nil or destroyed"));
  if (tweensvc::badTime(dur) || tweensvc::badTime(o.Delay))
    return std::unexpected(tweensvc::pathErr(path, "duration and delay must be zero or positive"));
  auto ref = props_->Resolve(n, path);
  if (!ref) {
    if (const auto* pe = ref.error().As<pr::PathError>()) return std::unexpected(tweensvc::pathErr(path, pe->Reason));
    return std::unexpected(ref.error());
  }
  if (!ref->Fits(shape))
    return std::unexpected(tweensvc::pathErr(path, "the value does not match the type of the property"));
  // The old tween ends before a slot is taken. Its handlers run inside this call, ahead of the
  // moment `tw` points into the pool, and the slot it frees can be reused at once.
  replace(n, *ref);
  auto [i, tw] = tweens_.alloc();
  tw->node = n;
  tw->tgt = *ref;
  for (int k = 0; k < 4; k++) {
    tw->to[k] = to[k];
    // Just a placeholder: `advance` reads the real start value when the delay has run out.
    tw->from[k] = 0;
  }
  tw->dur = dur;
  tw->t = 0;
  tw->delay = o.Delay;
  // Zero legs mean one and a negative count becomes -1, which `advance` takes as endless.
  tw->legs = o.Legs == 0 ? 1 : o.Legs < 0 ? -1 : o.Legs;
  tw->ease = o.Ease;
  // The slot may have served an earlier tween, so old keys are dropped. A given curve is copied
  // below and need not outlive the call.
  tw->cv.Keys.clear();
  tw->hasCurve = false;
  if (o.Curve) {
    tw->cv.Ease = o.Curve->Ease;
    tw->cv.Pre = o.Curve->Pre;
    tw->cv.Post = o.Curve->Post;
    tw->cv.Keys.assign(o.Curve->Keys.begin(), o.Curve->Keys.end());
    tw->hasCurve = true;
  }
  tw->ping = o.PingPong;
  tw->rev = tw->started = false;
  tw->unscaled = o.Unscaled;
  tw->act = Handle{};
  tw->held = tw->moved = false;
  // Revision zero makes `owned` look up the claim as soon as the claim revision is anything else.
  tw->crev = 0;
  VORN_VALIDATE(Validate());
  return tweens_.handle(i);
}

// Ends the running tween whose target is the same as r, reporting it as not completed. A single
// lane and the whole value are different targets and do not replace each other. The slots are
// indexed afresh on every turn because handlers run by `finish` may start tweens and grow the
// list.
void Service::replace(NodeHandle n, const pr::Ref& r) {
  const size_t count = tweens_.s.size();
  for (size_t i = 0; i < count; i++) {
    auto& sl = tweens_.s[i];
    if (sl.live && sl.v.node == n && sl.v.tgt.Same(r)) finish(uint32_t(i), false);
  }
}

// The typed starters pad their value to four lanes and name the shape that `start` checks against
// the resolved property.
errs::Result<Handle> Service::ToFloat(NodeHandle n, std::string_view path, float to, float dur, const Options& o) {
  return start(n, path, pr::Shape::Float, {to, 0, 0, 0}, dur, o);
}
errs::Result<Handle> Service::ToVec2(NodeHandle n, std::string_view path, Vec2 to, float dur, const Options& o) {
  return start(n, path, pr::Shape::Vec2, {to.X, to.Y, 0, 0}, dur, o);
}
errs::Result<Handle> Service::ToVec3(NodeHandle n, std::string_view path, Vec3 to, float dur, const Options& o) {
  return start(n, path, pr::Shape::Vec3, {to.X, to.Y, to.Z, 0}, dur, o);
}
errs::Result<Handle> Service::ToColor(NodeHandle n, std::string_view path, core::mathx::Color to, float dur,
                                      const Options& o) {
  // Colours and rectangles share the four-lane shape, so the check in `start` cannot tell one from
  // the other.
  return start(n, path, pr::Shape::Vec4, {to.R, to.G, to.B, to.A}, dur, o);
}
errs::Result<Handle> Service::ToRect(NodeHandle n, std::string_view path, core::mathx::Rect to, float dur,
                                     const Options& o) {
  return start(n, path, pr::Shape::Vec4, {to.X, to.Y, to.W, to.H}, dur, o);
}
errs::Result<Handle> Service::ToQuat(NodeHandle n, std::string_view path, core::mathx::Quat to, float dur,
                                     const Options& o) {
  return start(n, path, pr::Shape::Quat, {to.X, to.Y, to.Z, to.W}, dur, o);
}
errs::Result<Handle> Service::Position(NodeHandle n, Vec2 to, float dur, const Options& o) {
  return ToVec2(n, "transform.position", to, dur, o);
}

// ---- steering -------------------------------------------------------------------------

void Service::Stop(Handle h) {
  // The property stays at the value last written; handlers receive false.
  if (tweens_.get(h)) finish(h.Index, false);
}

void Service::SetDelay(Handle h, float seconds) {
  tweenRec* tw = tweens_.get(h);
  // Replaces what is left of the delay. Once the start value has been read the call does nothing,
  // and a NaN or negative time is ignored as well.
  if (tw && !tw->started && !tweensvc::badTime(seconds)) tw->delay = seconds;
}

void Service::SetLegs(Handle h, int32_t legs, bool pingPong) {
  if (tweenRec* tw = tweens_.get(h)) {
    // `advance` counts legs down in this same field, so the new number includes the leg now
    // running: 3 set in mid-leg means this one and two more.
    tw->legs = legs == 0 ? 1 : legs < 0 ? -1 : legs;
    tw->ping = pingPong;
  }
}

void Service::SetUnscaled(Handle h, bool on) {
  if (tweenRec* tw = tweens_.get(h)) tw->unscaled = on;
}

void Service::SetCurve(Handle h, const cv::Curve* c) {
  tweenRec* tw = tweens_.get(h);
  if (!tw || !c) return;
  tw->cv.Ease = c->Ease;
  tw->cv.Pre = c->Pre;
  tw->cv.Post = c->Post;
  tw->cv.Keys.assign(c->Keys.begin(), c->Keys.end());
  tw->hasCurve = true;
}

// The source made here has to match the ones in `emitOne` and `endSource` field by field, or the
// handler would not be reached. Tweens, timers and actions may have equal handle keys; the tag
// keeps them apart.
script::vm::Value Service::connect(uint64_t tag, Handle h,
                                   std::function<void(std::span<const script::vm::Value>)> fn) {
  if (!hub_ || !fn) return {};
  return hub_->Connect(sig::Source{.Kind = 2, .A = h.Key(), .B = tag}, 0, std::move(fn));
}

script::vm::Value Service::OnCompleted(Handle h, std::function<void(bool)> fn) {
  // A finished tween gives an empty connection, and the handler is not called for an ending that
  // has already passed.
  if (!fn || !tweens_.get(h)) return {};
  return connect(TweenTag(), h, [fn = std::move(fn)](std::span<const script::vm::Value> a) {
    fn(!a.empty() && a[0].A != 0);
  });
}

void Service::Disconnect(script::vm::Value conn) {
  if (hub_) hub_->Disconnect(conn);
}

// ---- stepping -------------------------------------------------------------------------

void Service::Step(bool unscaled, float dt) {
  // A bad step counts as zero time. Such a step still does work: it starts waiting actions, reads
  // start values and ends tweens of zero duration.
  if (std::isnan(dt) || dt < 0) dt = 0;
  if (world_) cl_ = scene::propclaim::Of(world_);
  // Actions go first, so a tween or timer they release can move within this same step. They have
  // no time mode of their own and start in whichever step comes first.
  stepActions();
  // The count is fixed before the loop, so tweens that handlers append wait for the next step.
  const size_t count = tweens_.s.size();
  for (size_t i = 0; i < count; i++) {
    auto& sl = tweens_.s[i];
    if (!sl.live || sl.v.unscaled != unscaled) continue;
    if (props_->Refresh(sl.v.tgt, sl.v.node))
      advance(uint32_t(i), dt);
    else
      finish(uint32_t(i), false);
  }
  // Timers follow tweens, so a timer released by a tween that just ended already receives this
  // step's dt, while a tween released by a timer first moves in the next step.
  stepTimers(unscaled, dt);
}

bool Service::owned(tweenRec& tw) {
  const uint64_t rev = scene::propclaim::Revision(cl_.get());
  // A held property ends its tween, so an unchanged revision means the property was free at the
  // last look and needs no new lookup.
  if (rev == tw.crev) return false;
  tw.crev = rev;
  auto [owner, held] = scene::propclaim::Held(cl_.get(), tw.node, tw.tgt, 0);
  // `warned_` belongs to the service and not to the tween, so many stopped tweens do not flood the
  // log.
  if (held && log_ && !warned_) {
    warned_ = true;
    log_->Warn("tween stopped: " + std::string(scene::propclaim::Name(cl_.get(), owner)) + " owns the property",
               core::log::F("node", scene_->Path(tw.node)));
  }
  return held;
}

float Service::eased(const tweenRec& tw, float f) const {
  // A curve takes precedence over the tween's own easing.
  if (tw.hasCurve) {
    float x = f;
    // Without a named easing the progress is stretched over the time span of the keys: with keys
    // from 0 to 2, progress 0.25 samples the curve at 0.5. With a named easing it is passed on as
    // it is.
    if (tw.cv.Ease == cv::Easing::None && !tw.cv.Keys.empty()) {
      const float a = tw.cv.Keys.front().T, b = tw.cv.Keys.back().T;
      x = a + (b - a) * f;
    }
    return tw.cv.EvalClamped(x);
  }
  return tw.ease == cv::Easing::None ? f : cv::Ease(tw.ease, f);
}

void Service::advance(uint32_t i, float dt) {
  // This reference points into the pool, and handlers run by `finish` may grow it. Each path that
  // ends the tween therefore returns at once.
  tweenRec& tw = tweens_.s[i].v;
  if (!scene_->IsAlive(tw.node)) return finish(i, false);
  // Held tweens wait for their turn in an action and use up neither delay nor time.
  if (tw.held) return;
  if (owned(tw)) return finish(i, false);
  // Set even while the delay is still running; from here on `ThenTween` refuses the tween.
  tw.moved = true;
  if (tw.delay > 0) {
    tw.delay -= dt;
    if (tw.delay > 0) return;
    // Time beyond the delay goes into the tween: with 0.25 left and a step of 0.5, the first leg
    // starts 0.25 in.
    dt = -tw.delay;
    tw.delay = 0;
  }
  if (!tw.started) {
    pr::Lanes v{};
    if (!props_->Read(tw.tgt, tw.node, v)) return finish(i, false);
    for (int k = 0; k < 4; k++) tw.from[k] = v.V[k];
    tw.started = true;
  }
  tw.t += dt;
  int passed = 0;
  // Each turn passes one leg, so a long step can cross several. A zero duration always enters and
  // ends in the first turn.
  while (tw.dur == 0 || tw.t >= tw.dur) {
    if (tw.dur > 0 && ++passed > kMaxPerStep) {
      // A duration too small to move time on: the legs beyond the cap are passed
      // arithmetically, so the loop ends whatever the duration.
      const double n = std::floor(double(tw.t) / double(tw.dur));
      if (tw.legs < 0 || n < double(tw.legs)) {
        // The count is below the legs left here, so the cast fits and at least one leg remains.
        if (tw.legs > 0) tw.legs -= int32_t(n);
        if (tw.ping && std::fmod(n, 2.0) == 1.0) tw.rev = !tw.rev;
        tw.t = float(std::fmod(double(tw.t), double(tw.dur)));
        continue;
      }
      // Every leg left ends in this step: all but the last pass, then the last ends.
      if (tw.ping && ((tw.legs - 1) & 1)) tw.rev = !tw.rev;
      // With one leg left, the countdown below reaches zero and the tween ends. The direction has
      // already been turned for the legs in between: four left means three turns, so it flips.
      tw.legs = 1;
    }
    if (tw.legs > 0) tw.legs--;
    // Endless tweens stay at -1 and always go on, unless the duration is zero, which ends the
    // tween whatever its legs.
    if (tw.legs != 0 && tw.dur > 0) {
      tw.t -= tw.dur;
      if (tw.ping) tw.rev = !tw.rev;
      continue;
    }
    pr::Lanes end{};
    // The end value is written exactly, without easing or curve. From 5 to 10 with two ping-pong
    // legs, the second runs backwards and ends on 5.
    for (int k = 0; k < 4; k++) end.V[k] = tw.rev ? tw.from[k] : tw.to[k];
    const bool ok = props_->Write(tw.tgt, tw.node, end);
    return finish(i, ok);
  }
  // The loop leaves a positive duration and a time below it, so the division is valid and progress
  // stays under 1.
  const float e = eased(tw, tw.t / tw.dur);
  float a[4], b[4];
  for (int k = 0; k < 4; k++) {
    // The ends are swapped rather than the progress, so a backward leg eases in from its own
    // beginning.
    a[k] = tw.rev ? tw.to[k] : tw.from[k];
    b[k] = tw.rev ? tw.from[k] : tw.to[k];
  }
  pr::Lanes out{};
  // Only a whole quaternion is blended as a rotation; one lane of it is an ordinary number.
  // `nlerp` may negate b, which is a local copy here.
  if (tw.tgt.Shape() == pr::Shape::Quat && tw.tgt.Lane() < 0) {
    tweensvc::nlerp(e, a, b, out.V);
  } else {
    for (int k = 0; k < 4; k++) out.V[k] = a[k] + (b[k] - a[k]) * e;
  }
  if (!props_->Write(tw.tgt, tw.node, out)) finish(i, false);
}

// ---- ending ---------------------------------------------------------------------------

void Service::emitOne(uint64_t tag, Handle h, script::vm::Value arg) {
  if (!hub_) return;
  const sig::Source src{.Kind = 2, .A = h.Key(), .B = tag};
  // Without a listener no argument list is prepared.
  if (!hub_->Wants(src)) return;
  sig::ArgList& args = hub_->Args(1);
  if (args.empty()) return;
  args[0] = arg;
  hub_->Emit(src, 0, args);
}

void Service::endSource(uint64_t tag, Handle h) {
  if (hub_) hub_->End(sig::Source{.Kind = 2, .A = h.Key(), .B = tag});
}

void Service::wake(uint64_t tag, Handle h) {
  if (!world_) return;
  if (auto* w = world_->Get<contracts::scriptwait::Waker>(tweensvc::wakerKey())) w->Complete(tag, h.Key());
}

void Service::finish(uint32_t i, bool completed) {
  // The handle and the action are read before the release, which gives the slot up. Releasing
  // before the signal lets handlers see the tween as done and reuse its slot. The source ends
  // after its last signal, then waiting scripts wake, and the action moves on last.
  const Handle h = tweens_.handle(i);
  const Handle act = tweens_.s[i].v.act;
  tweens_.release(i);
  emitOne(TweenTag(), h, script::vm::Value{completed ? 1u : 0u, 0});
  endSource(TweenTag(), h);
  wake(TweenTag(), h);
  // The action is not told whether the tween completed, so a sequence goes on past a stopped step.
  if (!act.IsZero()) stepDone(act, stepTween, h);
}

void Service::Close() {
  // Drops everything silently: no signals, no wakes, and no source is ended from here.
  tweens_.clear();
  timers_.clear();
  actions_.clear();
}

errs::Status Service::Validate() const {
  // Each slot is either live or on the free list: five slots with three live need two free
  // entries, each in range and not live. The first pool that breaks this is reported.
  auto check = [](const auto& p, const char* what) -> errs::Status {
    int64_t live = 0;
    for (const auto& sl : p.s) live += sl.live;
    if (live != p.n) return std::unexpected(errs::New("tween.invariant", std::string(what) + ": live count is off"));
    if (size_t(live) + p.free.size() != p.s.size())
      return std::unexpected(errs::New("tween.invariant", std::string(what) + ": free list does not match the slots"));
    for (uint32_t f : p.free)
      if (f >= p.s.size() || p.s[f].live)
        return std::unexpected(errs::New("tween.invariant", std::string(what) + ": a live slot is on the free list"));
    return {};
  };
  if (auto ok = check(tweens_, "tweens"); !ok) return ok;
  if (auto ok = check(timers_, "timers"); !ok) return ok;
  return check(actions_, "actions");
}

}  // namespace vorn::modules::tween
