// Animator stepping: commands, the state machine, clip events under the event policies,
// blended sampling, root motion and the published outputs.
#include <algorithm>
#include <cmath>

#include "vorn/engine/world.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::modules::animation {

namespace propref = vorn::scene::propref;
namespace propclaim = vorn::scene::propclaim;

// The fixed step. A game-time animator runs its command, advances, samples and writes here. An
// unscaled one only has its bindings gated and claimed, and plays in apresentOne instead.
void Service::astepOne(NodeHandle n, Animator& c) {
  animator* a = findAnimator(n, c);
  if (a && a->ce) {
    // Cleared before commands run, because both a command and a transition may set it in this
    // step; stateEvents uses it to recognise a state's first step.
    a->entered = -1;
    const bool game = c.TimeDomain == TimeDomain::Game;
    if (game) {
      acommands(n, c, *a);
      if (c.st.on) aadvance(n, c, *a, dt);
    }
    gate(n, a->binds);
    if (game) {
      asample(c, *a, false, 0);
      writeValues(a->binds, a->vals);
      writePoses(a->binds, a->vals, anim::AuthoritySimulation);
    }
    claim(a->binds);
  }
  // Runs even without a controller, passing null so that the published state, time and progress
  // are cleared.
  apublish(c, a && a->ce ? a : nullptr);
}

// The presentation pass. Unscaled animators do their whole step here with unscaled time; game-time
// ones only redraw poses between fixed steps.
void Service::apresentOne(NodeHandle n, Animator& c) {
  animator* a = findAnimator(n, c);
  if (!a || !a->ce) return;
  if (c.TimeDomain == TimeDomain::Unscaled) {
    a->entered = -1;
    acommands(n, c, *a);
    if (c.st.on) aadvance(n, c, *a, unscaled);
    asample(c, *a, false, 0);
    writeValues(a->binds, a->vals);
    writePoses(a->binds, a->vals, anim::AuthorityPresentation);
    apublish(c, a);
    return;
  }
  const float speed = std::isfinite(c.Speed) ? c.Speed : 0.f;
  // Samples ahead of the last fixed step without moving the machine: with alpha 0.5, a fixed step
  // of 0.02 s and speed 1, poses are taken 0.01 s later. Only pose bindings are sampled and
  // written, so other values still change on fixed steps alone.
  asample(c, *a, true, c.st.on ? alpha * fixed * speed : 0.f);
  writePoses(a->binds, a->vals, anim::AuthorityPresentation);
}

void Service::acommands(NodeHandle n, Animator& c, animator& a) {
  if (c.st.cmd == 0) return;
  const uint8_t cmd = c.st.cmd;
  // Taken before it is carried out, so a command runs once. It also switches on an animator that
  // was not playing.
  c.st.cmd = 0;
  c.st.on = true;
  a.changes.clear();
  if (cmd == 2)
    c.st.m.CrossFade(a.ce->g, c.st.target, a.changes, std::max(c.st.fade, 0.f));
  else
    c.st.m.Play(a.ce->g, c.st.target, a.changes);
  changed(n, c, a);
}

// Moves the machine by d seconds and then derives everything from where it went. State changes are
// queued before clip events, so an enter precedes the events of the state entered.
void Service::aadvance(NodeHandle n, Animator& c, animator& a, float d) {
  const anim::Graph& g = a.ce->g;
  const size_t np = std::min(g.Params.size(), size_t(kMaxParams));
  // A non-finite speed is ignored: the step does not move time.
  const float speed = std::isfinite(c.Speed) ? c.Speed : 0.f;
  const float step = d * speed;
  // The list may still hold the changes of a command from this same step, which would otherwise be
  // queued twice.
  a.changes.clear();
  c.st.m.Step(g, std::span<double>(c.st.params, np), a.changes, step);
  // Must follow Step, so that transitions have seen the triggers before they are cleared.
  g.Consume(std::span<double>(c.st.params, np));
  changed(n, c, a);
  const anim::Machine& m = c.st.m;
  if (!m.Started) return;
  stateEvents(n, c, a, m.State, m.State == a.entered, true, m.Last, m.Time, step);
  // During a blend the outgoing state still plays and may report events over its own time span.
  if (m.Blend && m.Prev >= 0) stateEvents(n, c, a, m.Prev, false, false, m.PrevLast, m.PrevTime, step);
  if (c.RootMotion == RootMotion::None) return;
  if (c.TimeDomain == TimeDomain::Game) {
    rootMotion(n, c, a);
  } else {
    warn(n, "ANM007", -4, "root motion of an unscaled animator is off; it changes the game state");
  }
}

// Queues the enter and exit signals, then prepares the values that blending starts from. Every
// queued name is copied from the graph.
void Service::changed(NodeHandle n, Animator& c, animator& a) {
  bool entered = false;
  for (const anim::Change& ch : a.changes) {
    const std::string& name = a.ce->g.States[ch.State].Name;
    if (ch.Kind == anim::ChangeEnter) {
      a.entered = ch.State;
      entered = true;
      pend.push_back(pending{.node = n, .name = name, .id = ch.State, .payload = 0, .cycle = 0, .kind = 2, .anim = true});
    } else if (ch.Kind == anim::ChangeExit) {
      pend.push_back(pending{.node = n, .name = name, .id = ch.State, .payload = 0, .cycle = 0, .kind = 3, .anim = true});
    }
  }
  if (!entered) return;
  // On the first entry the authored value is read as the base. On a later entry that starts a
  // blend, the base becomes the last written value, or the current one if nothing was written, so
  // a side without a track blends from what is on screen.
  for (binding& b : a.binds) {
    if (!b.live) {
      readBase(b);
      b.live = true;
      b.wrote = false;
    } else if (c.st.m.Blend) {
      b.base = b.wrote ? b.last : read(b).second;
    }
  }
}

namespace {

bool animDominates(const anim::Graph& g, const anim::Machine& m, anim::EventPolicy policy, bool incoming, double t,
                   double from, double to, float x) {
  if (policy == anim::EventsBoth) return true;
  if (policy == anim::EventsIncoming) return incoming;
  // Places the crossing within the step. From 1.0 to 1.2 with t at 1.1, f is 0.5; with BlendT 0.3
  // and x 0.2 the blend went from 0.1 to 0.3, so the weight is taken at 0.2. A span of zero length
  // counts as its end.
  const double f = from == to ? 1.0 : (t - from) / (to - from);
  const float b0 = std::max(m.BlendT - x, 0.f);
  const float w = m.WeightAt(g, b0 + float(f) * (m.BlendT - b0));
  return incoming ? w >= 0.5f : w < 0.5f;
}

}  // namespace

void Service::stateEvents(NodeHandle n, Animator& c, animator& a, int32_t s, bool first, bool incoming, double from,
                          double to, float x) {
  const anim::Clip* clip = a.ce->clips[s].get();
  if (!clip || clip->Events.empty()) return;
  const anim::Graph& g = a.ce->g;
  const anim::Machine& m = c.st.m;
  anim::Crossings(*clip, g.States[s].Loop, from, to, first, cross);
  // The policy of the state being entered governs both sides of the blend.
  const anim::EventPolicy policy = g.States[m.State].Events;
  for (const anim::Crossing& cr : cross) {
    const anim::Event& e = clip->Events[cr.Event];
    // An event without an id in the table is dropped, as are preview events.
    const int32_t id = size_t(cr.Event) < a.ids[s].size() ? a.ids[s][cr.Event] : -1;
    if (id < 0 || e.Mode == anim::ModePreview) continue;
    if (m.Blend && !animDominates(g, m, policy, incoming, cr.T, from, to, x)) continue;
    const bool pres = c.TimeDomain == TimeDomain::Unscaled || e.Mode == anim::ModePresentation;
    // Presentation events are not queued during a replay; gameplay events of a game-time animator
    // still are.
    if (pres && engine::Replaying(world)) continue;
    if (c.TimeDomain == TimeDomain::Unscaled && e.Mode == anim::ModeGameplay)
      warn(n, "ANM007", -2 - cr.Event,
           "gameplay event " + e.Name + " of an unscaled animator is delivered as a presentation event");
    pend.push_back(pending{
        .node = n, .name = e.Name, .id = id, .payload = e.Payload, .cycle = cr.Cycle, .kind = 0, .anim = true, .pres = pres});
  }
}

// Samples binding i in state s at unwrapped time t. The flag is false when the state has no track
// for that binding; the clip is dereferenced only after that check.
std::pair<bool, anim::Value> Service::value(animator& a, int32_t s, size_t i, double t) {
  if (s < 0 || size_t(s) >= a.tracks.size() || a.tracks[s][i] < 0) return {false, {}};
  const anim::Clip& clip = *a.ce->clips[s];
  const anim::LocalTime l = clip.Local(a.ce->g.States[s].Loop, t);
  return {true, a.samp[s].Track(clip, size_t(a.tracks[s][i]), l.T)};
}

namespace {

// Lanes are interpolated: 2 and 6 at weight 0.25 give 3. Rotations use slerp, and kinds that
// cannot be mixed switch to b at half weight.
anim::Value animMix(uint8_t kind, float w, const anim::Value& a, const anim::Value& b) {
  switch (anim::classOf(kind)) {
    case anim::classLanes: {
      anim::Value r;
      for (int i = 0; i < 4; ++i) r.L[i] = a.L[i] + (b.L[i] - a.L[i]) * w;
      return r;
    }
    case anim::classQuat:
      return anim::Slerp(a, b, w);
    default:
      return w >= 0.5f ? b : a;
  }
}

}  // namespace

// Fills a.vals for the writers, x seconds past the machine's own time. A binding marked idle has
// no value to write from this pass.
void Service::asample(Animator& c, animator& a, bool poseOnly, float x) {
  const anim::Machine& m = c.st.m;
  const anim::Graph& g = a.ce->g;
  if (!m.Started) {
    for (binding& b : a.binds) b.idle = true;
    return;
  }
  const float w = m.Blend ? m.WeightAt(g, m.BlendT + x) : 1.f;
  // Each state's own speed scales the look-ahead: at speed 2, an x of 0.01 moves its clip by 0.02.
  const double cur = m.Time + double(g.States[m.State].Speed) * double(x);
  const bool prev = m.Blend && m.Prev >= 0;
  const double old = prev ? m.PrevTime + double(g.States[m.Prev].Speed) * double(x) : 0.0;
  for (size_t i = 0; i < a.binds.size(); ++i) {
    binding& b = a.binds[i];
    // Skipped before idle is touched, so a pose-only pass leaves the other bindings as the fixed
    // step set them.
    if (poseOnly && !b.pose) continue;
    b.idle = false;
    if (!b.live || b.blocked) continue;
    auto [ok, v] = value(a, m.State, i, cur);
    if (!m.Blend) {
      if (ok)
        a.vals[i] = v;
      else
        b.idle = true;
      continue;
    }
    // In a blend a side without a track stands in with the base value, so a property animated by
    // one state only fades to or from its base.
    const anim::Value in = ok ? v : b.base;
    anim::Value out = b.base;
    if (prev)
      if (auto [pok, pv] = value(a, m.Prev, i, old); pok) out = pv;
    a.vals[i] = animMix(b.kind, w, out, in);
  }
}

core::mathx::Vec2 Service::rootDelta(animator& a, int32_t s, double from, double to) {
  if (s < 0 || size_t(s) >= a.root.size() || a.root[s] < 0) return {0, 0};
  const anim::Clip& clip = *a.ce->clips[s];
  return anim::RootDelta(clip, a.samp[s], size_t(a.root[s]), a.ce->g.States[s].Loop, from, to);
}

// Adds the root track's movement over this step, blended like the poses: 2 from the outgoing and 4
// from the incoming state at weight 0.25 give 2.5. 3D nodes are left alone.
void Service::rootMotion(NodeHandle n, Animator& c, animator& a) {
  if (scene->Space(n) == scene::Space::ThreeD) return;
  const anim::Machine& m = c.st.m;
  core::mathx::Vec2 d = rootDelta(a, m.State, m.Last, m.Time);
  if (m.Blend) {
    const core::mathx::Vec2 p = m.Prev >= 0 ? rootDelta(a, m.Prev, m.PrevLast, m.PrevTime) : core::mathx::Vec2{0, 0};
    const float w = m.Weight(a.ce->g);
    d = {p.X + (d.X - p.X) * w, p.Y + (d.Y - p.Y) * w};
  }
  if (d.X == 0 && d.Y == 0) return;
  const core::mathx::Vec2 local{d.X * c.RootScale.X, d.Y * c.RootScale.Y};
  if (c.RootMotion == RootMotion::ToMotion) {
    const NodeHandle parent = scene->Parent(n);
    const core::mathx::Mat3 M = scene->IsAlive(parent) ? scene->World(parent) : core::mathx::Mat3Identity();
    // Only the linear part of the parent matrix is used, since a displacement must not pick up the
    // parent's translation. Under a parent turned by 90 degrees, (1, 0) becomes (0, 1).
    const core::mathx::Vec2 world{M.M[0] * local.X + M.M[3] * local.Y, M.M[1] * local.X + M.M[4] * local.Y};
    if (rcv && rcv->AddDisplacement(n, world)) return;
    warn(n, "ANM009", -1, "root motion needs a Motion 2D on the node to move it");
    if (!c.RootFallback) return;
  }
  rootTransform(n, local);
}

// Moves the node directly, in its parent's space. It gives way when something else holds the
// position or a dynamic body moves the node, and claims the position only after these checks.
void Service::rootTransform(NodeHandle n, core::mathx::Vec2 d) {
  const propref::Ref ref = propref::TransformRef(*scene, n, propref::Part::Position);
  if (cl) {
    if (auto [o, held] = propclaim::Held(cl.get(), n, ref, owner); held) {
      warn(n, "ANM004", -3,
           "root motion: " + std::string(propclaim::Name(cl.get(), o)) + " drives the position; use rootMotion toMotion");
      return;
    }
  }
  uint8_t type = 0;
  if (q && q->BodyType(n, type) && type == 2) {
    warn(n, "ANM006", -3, "root motion: a dynamic body moves this node; root motion is off");
    return;
  }
  scene::Transform2D t = scene->Local(n);
  t.Position = {t.Position.X + d.X, t.Position.Y + d.Y};
  moveNode(n, t);
  if (cl && owner) propclaim::Claim(cl.get(), owner, n, ref);
}

// Copies the machine's state into the component's read-only fields. The range check covers a State
// index that does not fit the controller at hand.
void Service::apublish(Animator& c, animator* a) {
  const anim::Machine& m = c.st.m;
  c.Blending = m.Blend;
  if (a && a->ce && m.Started && m.State >= 0 && size_t(m.State) < a->ce->g.States.size()) {
    const anim::State& s = a->ce->g.States[m.State];
    if (c.State != s.Name) c.State = s.Name;
    c.Time = float(m.Time);
    // Time is not wrapped, so progress can exceed 1: 3 s in a state of length 2 gives 1.5. A
    // length of 0 gives 0 instead of a division by zero.
    c.Progress = s.Length > 0 ? float(m.Time / double(s.Length)) : 0.f;
  } else {
    c.State.clear();
    c.Time = 0;
    c.Progress = 0;
  }
}

}  // namespace vorn::modules::animation
