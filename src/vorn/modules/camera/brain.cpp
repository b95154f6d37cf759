// The camera brain: outputs with their candidate cameras, the choice of each output's
// camera, overrides, blends and their ends (the Completed signal and the waking of waiting
// coroutines), and the blend arithmetic.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vorn/contracts/scriptwait/scriptwait.hpp"
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::camera {

namespace errs = vorn::core::errs;
namespace signals = vorn::contracts::signals;

// With a null world neither the hub nor the waker key is looked up. The methods below test hub and
// world before each use.
Service::Service(scene::Scene* s, engine::World* w) : scene(s), world(w) {
  if (w) {
    if (auto v = w->ServiceAny("signal.hub")) hub = v->Ptr<signals::Hub>();
    wakerKey = engine::KeyOf("script.waker");
  }
}

Service::~Service() = default;

// Finds or creates the record. Each record lives on the heap behind a shared_ptr, so the returned
// reference survives growth of the outputs list.
output& Service::out(std::string_view name) {
  for (auto& o : outputs)
    if (o->name == name) return *o;
  auto o = std::make_shared<output>();
  o->name = std::string(name);
  o->seed = outputSeed(name);
  outputs.push_back(std::move(o));
  return *outputs.back();
}

const output* Service::find(std::string_view name) const {
  for (const auto& o : outputs)
    if (o->name == name) return o.get();
  return nullptr;
}

// Returns an owning copy, so a caller can keep the record alive while blend handlers change the
// list.
std::shared_ptr<output> Service::findShared(std::string_view name) const {
  for (const auto& o : outputs)
    if (o->name == name) return o;
  return nullptr;
}

// The name test means that a forced camera moved to another output loses its override at the next
// Update.
bool Service::usable(NodeHandle n, std::string_view name) const {
  if (n.IsZero() || !scene->IsAlive(n) || !scene->EffectiveEnabled(n)) return false;
  const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, n);
  return vc && vc->Output == name;
}

void Service::Update(float game, float real) {
  ++ticks;
  dtGame = game >= 0 ? game : 0;  // a NaN compares false and becomes 0 too
  dtReal = real >= 0 ? real : 0;
  if (acc) std::tie(reduced, shakeScale) = acc->read();
  // The candidate lists are rebuilt from the store on each update, so a camera whose Output
  // changed moves to its new list here.
  for (auto& o : outputs) o->vcs.clear();
  if (auto* st = scene::storeOf<VirtualCamera2D>(*scene))
    st->Each([&](NodeHandle n, VirtualCamera2D* vc) { out(vc->Output).vcs.push_back(n); });
  updateZones();
  pruneFollows();
  // Blend ends run script handlers, which may add outputs or restore a keyframe: the count
  // is taken first and each record is held while it is worked on.
  const size_t n = outputs.size();
  // Outputs appended during the loop wait for the next Update; the second test covers a list that
  // a handler left shorter than n.
  for (size_t i = 0; i < n && i < outputs.size(); ++i) {
    std::shared_ptr<output> o = outputs[i];
    // The override is dropped for good: enabling the camera again does not bring it back.
    if (!o->forced.IsZero() && !usable(o->forced, o->name)) o->forced = {};
    // Choosing comes before advancing, so a blend started here already moves by this update's
    // time: 0.1 s of a 2 s blend gives t = 0.05.
    reselect(o);
    advance(*o);
  }
}

// Candidates compare by priority, then by kind: forced (2) over zone (1) over plain camera (0).
// Equal zones go to the larger seq, the rest to the lower node slot, so store order never decides.
candidate Service::choose(output& o) {
  auto beats = [](const candidate& c, const candidate& b) {
    if (c.priority != b.priority) return c.priority > b.priority;
    if (c.kind != b.kind) return c.kind > b.kind;
    if (c.kind == 1) return c.seq > b.seq;
    return c.camera.Index < b.camera.Index;
  };
  candidate best{};
  bool any = false;
  auto offer = [&](const candidate& c) {
    if (!any || beats(c, best)) best = c;
    any = true;
  };
  for (NodeHandle h : o.vcs)
    if (const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, h))
      offer(candidate{.camera = h, .zone = {}, .priority = vc->Priority, .kind = 0, .seq = 0});
  for (const zone& z : zones) {
    if (!z.inside || std::find(o.vcs.begin(), o.vcs.end(), z.vc) == o.vcs.end()) continue;
    const CameraZone2D* zc = scene::Get<CameraZone2D>(*scene, z.node);
    if (!zc) continue;
    offer(candidate{.camera = z.vc, .zone = z.node, .priority = zc->Priority, .kind = 1, .seq = z.seq});
  }
  // INT32_MAX can still tie with a camera of that priority; the higher kind then settles it for
  // the override.
  if (!o.forced.IsZero())
    offer(candidate{.camera = o.forced, .zone = {}, .priority = INT32_MAX, .kind = 2, .seq = 0});
  return any ? best : candidate{};
}

void Service::reselect(const std::shared_ptr<output>& o) {
  const candidate c = choose(*o);
  // The zone counts too: the same camera chosen through another zone is a new switch and may
  // blend.
  if (c.camera != o->active || c.zone != o->zone) switchTo(o, c);
  // The requested duration and cut serve one choice only and are cleared even when nothing
  // switched.
  o->forcedDur = 0;
  o->forcedCut = false;
}

void Service::switchTo(const std::shared_ptr<output>& o, const candidate& c) {
  // Read before endBlend, whose handlers can overwrite both fields.
  const NodeHandle oldActive = o->active, oldZone = o->zone;
  // A handler of the interrupted blend may start another switch on this output; this
  // switch still lands, as the choice made it.
  endBlend(*o, false);
  o->active = c.camera;
  o->zone = c.zone;
  if (oldActive.IsZero() || c.camera.IsZero() || o->forcedCut) return;
  // A duration that is not a finite number counts as one of 0 or less (the camera's Blend
  // Time), so that every blend can end and wake its waiters.
  float d = o->forcedDur;
  if (!(d > 0) || !std::isfinite(d))
    if (const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, c.camera)) d = vc->BlendTime;
  // With a Blend Time of 0.25, a NaN request blends over 0.25 s; with a Blend Time of 0 it returns
  // here as a cut.
  if (!(d > 0) || !std::isfinite(d)) return;
  // Keys are shared by all outputs and taken only by blends that start, which leaves 0 free to
  // mean "no blend".
  ++nextKey;
  // At tick 10 a view from frame 9 is fresh, one from frame 8 is stale.
  const bool fresh = o->hasView && ticks <= o->frame + 1;
  o->blend = blendState{.key = nextKey,
                        .from = o->logical,
                        .t = 0,
                        .dur = d,
                        .on = true,
                        .stale = !fresh,
                        .prev = oldActive,
                        .prevZone = oldZone};
}

// The incoming camera's time domain picks the clock for the whole output; without a camera, real
// time is used.
void Service::advance(output& o) {
  const VirtualCamera2D* vc = o.active.IsZero() ? nullptr : scene::Get<VirtualCamera2D>(*scene, o.active);
  o.game = vc && vc->TimeDomain == TimeDomain::Game;
  const float dt = o.game ? dtGame : dtReal;
  if (o.blend.on) {
    // The division relies on switchTo, which starts a blend only with a finite dur above 0. The
    // sum may pass 1; blendK clamps it on reading.
    o.blend.t = o.blend.t + dt / o.blend.dur;
    if (o.blend.t >= 1) endBlend(o, true);
  }
  fade(o, dt);
}

void Service::endBlend(output& o, bool finished) {
  if (!o.blend.on) return;
  // Cleared before anything is notified, so a handler that calls StopBlend or BlendDone with this
  // key finds it ended and the signal cannot fire twice.
  o.blend.on = false;
  // Copied because a handler may start a new blend on this output and replace the key.
  const Blend k = o.blend.key;
  if (hub) {
    const signals::Source src{.Kind = 2, .A = k, .B = BlendTypeKey()};
    if (hub->Wants(src)) {
      signals::ArgList& args = hub->Args(1);
      if (!args.empty()) {
        args[0] = script::vm::Int(finished ? 1 : 0);
        hub->Emit(src, 0, args);
      }
    }
    hub->End(src);
  }
  // Waiters are woken for interrupted blends as well as finished ones, after the signal handlers
  // have been called.
  if (world)
    if (auto* w = world->Get<contracts::scriptwait::Waker>(wakerKey)) w->Complete(BlendTypeKey(), k);
}

// Closes the signal source and wakes waiters without emitting, so Completed handlers hear nothing.
void Service::retire(Blend k) {
  if (hub) hub->End(signals::Source{.Kind = 2, .A = k, .B = BlendTypeKey()});
  if (world)
    if (auto* w = world->Get<contracts::scriptwait::Waker>(wakerKey)) w->Complete(BlendTypeKey(), k);
}

// An ended or unknown key, an empty handler or a missing hub gives an empty value and no
// connection.
script::vm::Value Service::OnBlendCompleted(Blend k, std::function<void(bool)> h) {
  if (!hub || !h || !blendAlive(k)) return {};
  return hub->Connect(signals::Source{.Kind = 2, .A = k, .B = BlendTypeKey()}, 0,
                      [h = std::move(h)](std::span<const script::vm::Value> args) {
                        h(!args.empty() && args[0].A != 0);
                      });
}

core::errs::Result<Blend> Service::BlendTo(NodeHandle v, float seconds, bool cut) {
  const VirtualCamera2D* vc = scene->IsAlive(v) ? scene::Get<VirtualCamera2D>(*scene, v) : nullptr;
  if (!vc) return std::unexpected(errs::New("engine.module", "camera: the node has no Virtual Camera 2D"));
  if (!scene->EffectiveEnabled(v)) return std::unexpected(errs::New("engine.module", "camera: the virtual camera is disabled"));
  // Creates the output if needed, so findShared cannot return null. It follows both checks, so a
  // refused call changes nothing.
  out(vc->Output);
  std::shared_ptr<output> o = findShared(vc->Output);
  // A camera added since the last Update is not listed yet; listing it keeps it a candidate if the
  // override is released before the next one.
  if (std::find(o->vcs.begin(), o->vcs.end(), v) == o->vcs.end()) o->vcs.push_back(v);
  o->forced = v;
  o->forcedDur = seconds;
  o->forcedCut = cut;
  // When v is already active, reselect may see no switch and would let the running blend go on, so
  // the cut completes it here.
  if (cut && o->active == v) endBlend(*o, true);
  reselect(o);
  // Also returns the key of a blend into v that was already running; 0 means v is shown without a
  // blend.
  return o->blend.on && o->active == v ? o->blend.key : Blend{0};
}

// An unknown output yields 0 and is not created. If the choice stays the same, the key of a blend
// still running is returned.
Blend Service::Release(std::string_view name, float seconds) {
  std::shared_ptr<output> o = findShared(name);
  if (!o) return 0;
  o->forced = {};
  o->forcedDur = seconds;
  reselect(o);
  return o->blend.on ? o->blend.key : Blend{0};
}

NodeHandle Service::Active(std::string_view name) const {
  const output* o = find(name);
  return o ? o->active : NodeHandle{};
}

bool Service::IsActive(NodeHandle n) const {
  const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, n);
  if (!vc) return false;
  const output* o = find(vc->Output);
  return o && o->active == n;
}

bool Service::blendAlive(Blend k) const {
  if (k == 0) return false;
  for (const auto& o : outputs)
    if (o->blend.on && o->blend.key == k) return true;
  return false;
}

bool Service::BlendDone(Blend k) const { return !blendAlive(k); }

// Ends the blend as not finished and leaves the active camera in place. The loop is left at once
// because handlers may have changed the list.
void Service::StopBlend(Blend k) {
  if (k == 0) return;
  for (const auto& o : outputs)
    if (o->blend.on && o->blend.key == k) {
      std::shared_ptr<output> held = o;
      endBlend(*held, false);
      return;
    }
}

float Service::blendK(const output& o) const {
  const float p = std::clamp(o.blend.t, 0.0f, 1.0f);
  const VirtualCamera2D* vc = o.active.IsZero() ? nullptr : scene::Get<VirtualCamera2D>(*scene, o.active);
  if (!vc) return p;
  const core::curve::Curve& c = vc->BlendCurve;
  // No easing and no keys means linear progress.
  if (c.Ease == core::curve::Easing::None && c.Keys.empty()) return p;
  float x = p;
  if (c.Ease == core::curve::Easing::None) {
    const float t0 = c.Keys.front().T, tn = c.Keys.back().T;
    // Stretches the keys' own time range over the blend: keys from 2 to 4 at p = 0.5 are read at
    // 3.
    x = t0 + (tn - t0) * p;
  }
  return c.EvalClamped(x);
}

// Interpolates by ratio, so zoom changes at an even rate: 1 to 4 at 0.5 gives 2, not 2.5.
// Logarithms need positive input, so other values fall back to a straight line.
float logLerp(float a, float b, float t) {
  if (a <= 0 || b <= 0) return a + (b - a) * t;
  const double la = std::log(double(a)), lb = std::log(double(b));
  return float(std::exp(la + (lb - la) * double(t)));
}

Pose lerpPose(const Pose& f, const Pose& g, float k) {
  Pose p;
  p.Position.X = f.Position.X + (g.Position.X - f.Position.X) * k;
  p.Position.Y = f.Position.Y + (g.Position.Y - f.Position.Y) * k;
  const float d = g.Rotation - f.Rotation;
  // Takes the short way round: from 3 to -3 the difference -6 becomes about 0.283. The result is
  // not wrapped, so k = 1 gives about 3.283, the same angle as -3.
  const float dd = float(std::remainder(double(d), 2 * std::numbers::pi));
  p.Rotation = f.Rotation + dd * k;
  p.Zoom = logLerp(f.Zoom, g.Zoom, k);
  return p;
}

}  // namespace vorn::modules::camera
