// Player stepping: commands, time, sampling, property writes under claims, poses and the
// delivery of clip events and Finished. The writes and the delivery serve Animators too.
#include <algorithm>
#include <cmath>

#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::modules::animation {

namespace propref = vorn::scene::propref;
namespace propclaim = vorn::scene::propclaim;

// Re-resolves the property references before a step uses them. A failed refresh only sets dirty;
// the rebinding waits for the next Fixed, even when Present found the failure. Carried-over
// bindings (track -1) are skipped.
void Service::refreshProperties() {
  auto refresh = [this](std::vector<binding>& bs) {
    for (binding& b : bs)
      if (b.track != -1 && !props->Refresh(b.ref, b.node)) dirty = true;
  };
  for (player* p : list)
    if (p->bound) refresh(p->binds);
  for (animator* a : alist) refresh(a->binds);
}

// Order matters here: clips and controllers load first, since loading may change what has to be
// bound, then a dirty service rebinds, then everything steps. Notifications go out last, so their
// handlers run after all players and Animators have stepped.
void Service::Fixed(float step) {
  refreshProperties();
  // A non-finite step counts as 0, so time stands still instead of turning into NaN.
  dt = std::isfinite(step) ? step : 0.f;
  // Both pointers are looked up again on each fixed step and stay null when the world has no such
  // service; gate and moveNode then skip their body checks.
  q = nullptr;
  rcv = nullptr;
  if (world) {
    if (auto v = world->ServiceAny("physics2d.queries")) q = v->Ptr<Bodies>();
    if (auto v = world->ServiceAny("motion2d.receiver")) rcv = v->Ptr<Receiver>();
  }
  auto* ps = scene::storeOf<AnimationPlayer>(*scene);
  auto* as = scene::storeOf<Animator>(*scene);
  if (ps) ps->Each([&](NodeHandle n, AnimationPlayer* c) { loadOne(n, *c); });
  if (as) as->Each([&](NodeHandle n, Animator* c) { aloadOne(n, *c); });
  if (dirty) rebind();
  // The claims that the steps make through claim() must fall between Begin and End.
  if (cl && owner) propclaim::Begin(cl.get(), owner);
  if (ps) ps->Each([&](NodeHandle n, AnimationPlayer* c) { stepOne(n, *c); });
  if (as) as->Each([&](NodeHandle n, Animator* c) { astepOne(n, *c); });
  if (cl && owner) propclaim::End(cl.get(), owner);
  deliver();
}

// Commands run before the time moves, so a Play already advances by dt in the same step. The gate
// comes after advance, because an end may drop bindings, and before the writes and claims, which
// obey its blocked flags. An unscaled player is only gated and claimed here; its time and values
// move in presentOne.
void Service::stepOne(NodeHandle n, AnimationPlayer& c) {
  player* p = findPlayer(n, c);
  if (!p) return;
  commands(n, c, *p);
  if (p->clip) {
    const bool game = c.TimeDomain == TimeDomain::Game;
    if (c.st.playing && !c.st.paused && game) advance(n, c, *p);
    gate(n, p->binds);
    if (game) {
      samplePlayer(*p, false, p->clip->Local(effectiveLoop(c.Loop, *p->clip), c.st.time).T);
      writeValues(p->binds, p->vals);
      writePoses(p->binds, p->vals, anim::AuthoritySimulation);
    }
    claim(p->binds);
  }
  publish(c, *p);
}

// Applies the command bits in a fixed order, whatever order they were requested in: stop, play,
// pause, resume, seek. Stop with Play is therefore a restart, and Play with Seek starts and then
// jumps. A Seek without a clip is dropped.
void Service::commands(NodeHandle n, AnimationPlayer& c, player& p) {
  const uint8_t cmd = c.st.cmd;
  if (cmd == 0) return;
  // Cleared before the bits are handled, so that the Play put back below survives until the next
  // step.
  c.st.cmd = 0;
  // Cycle -1 in Finished marks a stop by command; a clip that runs out reports 0.
  if ((cmd & cmdStop) && c.st.playing) end(n, c, p, -1);
  if (cmd & cmdPlay) {
    if (p.clip)
      start(c, p);
    else
      c.st.cmd |= cmdPlay;  // waits until a clip is loaded
  }
  if ((cmd & cmdPause) && c.st.playing) c.st.paused = true;
  if (cmd & cmdResume) c.st.paused = false;
  if ((cmd & cmdSeek) && p.clip) seek(c, p);
}

void Service::start(AnimationPlayer& c, player& p) {
  // A non-finite speed is ignored: it counts as 0.
  const float speed = std::isfinite(c.Speed) ? c.Speed : 0.f;
  // Only a clip played once in reverse starts at its end: with Length 2 and Speed -1 it starts at
  // 2 and runs down to 0. A looping one starts at 0 and its time goes negative.
  const double t0 = speed < 0 && effectiveLoop(c.Loop, *p.clip) == anim::LoopOnce ? double(p.clip->Length) : 0.0;
  c.st.time = c.st.shown = t0;
  c.st.playing = c.st.first = c.st.pfirst = c.st.started = true;
  c.st.paused = false;
  for (binding& b : p.binds) {
    // The base is read only for bindings that are not live yet. A restart during playback would
    // otherwise take the animated value as the base, and the restore at the end would bring back
    // the wrong value.
    if (!b.live) readBase(b);
    b.live = true;
    // Forces the next write even if the value equals the last one written.
    b.wrote = false;
  }
}

// If the read fails, hasBase is false and end() leaves the property as it is.
void Service::readBase(binding& b) {
  auto [ok, v] = read(b);
  b.base = v;
  b.hasBase = ok;
}

// Jumps within the current cycle. With Length 2, time 5 and a seek to 0.5 in a looping clip,
// floor(5 / 2) * 2 = 4 is kept and the time becomes 4.5. A non-finite target counts as 0. Time and
// shown move together, so the events in the skipped span are not raised.
void Service::seek(AnimationPlayer& c, player& p) {
  const double L = p.clip->Length;
  double target = std::isfinite(c.st.seek) ? std::clamp(double(c.st.seek), 0.0, std::max(L, 0.0)) : 0.0;
  if (effectiveLoop(c.Loop, *p.clip) != anim::LoopOnce && L > 0 && std::isfinite(c.st.time))
    target += std::floor(c.st.time / L) * L;
  c.st.time = c.st.shown = target;
  for (binding& b : p.binds) b.wrote = false;
}

// Stops playback and queues Finished, which goes out with the next deliver(). Bindings that hold
// stay live, so their last value is still sampled and claimed on later steps; those that restore
// are released.
void Service::end(NodeHandle n, AnimationPlayer& c, player& p, int64_t cycle) {
  c.st.playing = c.st.paused = false;
  pend.push_back(pending{.node = n, .name = {}, .id = 0, .payload = 0, .cycle = cycle, .kind = 1});
  for (binding& b : p.binds) {
    if (!b.live || b.end != anim::OnEndRestore) continue;
    b.live = false;
    // A presentation pose never changed the property itself, so there is nothing to write back;
    // writePoses drops its override once no binding applies.
    if (b.hasBase && (!b.pose || b.auth == anim::AuthoritySimulation)) {
      b.wrote = false;
      write(b, b.base);
    }
  }
}

// Moves the time by dt * Speed and queues the gameplay events passed on the way. Looping time is
// not wrapped: it keeps growing across cycles, and Local() derives the position and cycle from it.
void Service::advance(NodeHandle n, AnimationPlayer& c, player& p) {
  const anim::Clip& clip = *p.clip;
  const anim::LoopMode mode = effectiveLoop(c.Loop, clip);
  const double speed = std::isfinite(c.Speed) ? double(c.Speed) : 0.0;
  const double from = c.st.time;
  double to = from + double(dt) * speed;
  // The clamp comes before the crossings, so the last step ends exactly on the clip's edge: from
  // 1.95 with a step of 0.1 and Length 2 it covers 1.95 to 2.
  if (mode == anim::LoopOnce) to = std::clamp(to, 0.0, std::max(double(clip.Length), 0.0));
  if (!clip.Events.empty()) {
    anim::Crossings(clip, mode, from, to, c.st.first, cross);
    for (const anim::Crossing& x : cross) {
      const anim::Event& e = clip.Events[x.Event];
      const int32_t id = size_t(x.Event) < p.ids.size() ? p.ids[x.Event] : -1;
      // Events of the other modes are left to presentEvents; an event without an id is skipped.
      if (id < 0 || e.Mode != anim::ModeGameplay) continue;
      pend.push_back(pending{.node = n, .name = e.Name, .id = id, .payload = e.Payload, .cycle = x.Cycle, .kind = 0});
    }
  }
  c.st.first = false;
  c.st.time = to;
  // Runs after the events are queued, so Finished follows the events of the final step. At speed 0
  // the clip does not end, even when it stands on an edge.
  if (mode == anim::LoopOnce && ((speed > 0 && to >= clip.Length) || (speed < 0 && to <= 0))) end(n, c, p, 0);
}

void Service::publish(AnimationPlayer& c, player& p) {
  c.Playing = c.st.playing && !c.st.paused;
  if (p.clip) {
    const anim::LocalTime l = p.clip->Local(effectiveLoop(c.Loop, *p.clip), c.st.time);
    c.Time = l.T;
    c.Cycle = l.Cycle;
  } else {
    c.Time = 0;
    c.Cycle = 0;
  }
}

// vals runs parallel to binds. Skipped entries keep their old value, which is harmless because the
// writers skip the same bindings.
void Service::samplePlayer(player& p, bool poseOnly, float local) {
  for (size_t i = 0; i < p.binds.size(); ++i) {
    binding& b = p.binds[i];
    if (!b.live || b.blocked || (poseOnly && !b.pose)) continue;
    p.vals[i] = p.sampler.Track(*p.clip, size_t(b.track), local);
  }
}

// Decides for each live binding whether it may write. presentOne does not gate again, so these
// flags also hold for the frames until the next fixed step.
void Service::gate(NodeHandle n, std::vector<binding>& bs) {
  const uint64_t r = cl ? propclaim::Revision(cl.get()) : 0;
  for (binding& b : bs) {
    b.blocked = false;
    if (!b.live) continue;
    // Who holds a property is looked up again only when the claim table's revision changes.
    // Storing r + 1 makes a new binding, whose hrev is 0, stale even at revision 0.
    if (b.hrev != r + 1) {
      b.hrev = r + 1;
      b.held = cl ? propclaim::HeldKey(cl.get(), b.node, b.key.prop, b.ref, owner).first : 0;
    }
    // Made only when a warning is due: the steady step allocates nothing.
    auto label = [&b] {
      return "track " + (b.state.empty() ? "" : b.state + ": ") +
             (b.tr && !b.tr->Target.empty() ? b.tr->Target + ": " : "") + (b.tr ? b.tr->Property : "");
    };
    if (b.held != 0) {
      b.blocked = true;
      warn(n, "ANM004", b.track,
           label() + ": " + std::string(propclaim::Name(cl.get(), b.held)) + " drives this property; the track is off");
      continue;
    }
    uint8_t type = 0;
    // A dynamic body (2) blocks all transform tracks, a kinematic one (1) only those with
    // presentation authority, and a static one (0) just causes a warning.
    if (q && b.ref.Owner() == propref::Owner::Transform && q->BodyType(b.node, type)) {
      if (type == 2) {
        b.blocked = true;
        warn(n, "ANM006", b.track, label() + ": a dynamic body moves this node; its transform tracks are off");
      } else if (type == 1 && b.auth == anim::AuthorityPresentation) {
        b.blocked = true;
        warn(n, "ANM006", b.track, label() + ": a kinematic body moves this node; animate it with authority=simulation");
      } else if (type == 0 && b.auth == anim::AuthoritySimulation) {
        warn(n, "ANM006", b.track, label() + ": a static body is teleported on every step; make it kinematic");
      }
    }
  }
}

void Service::writeValues(std::vector<binding>& bs, std::vector<anim::Value>& vals) {
  for (size_t i = 0; i < bs.size(); ++i) {
    binding& b = bs[i];
    if (b.live && !b.blocked && !b.idle && !b.pose) write(b, vals[i]);
  }
}

namespace {

// Merges one track into the pose. A negative lane means the whole vector; a single lane takes its
// value from L[0], so a track on Position.Y with value 5 sets Y from L[0] and leaves X alone.
void animApplyPose(scene::Transform2D& pose, const binding& b, const anim::Value& v) {
  const int lane = b.ref.Lane();
  switch (b.ref.Part()) {
    case propref::Part::Position:
      if (lane < 0) {
        pose.Position = {v.L[0], v.L[1]};
      } else if (lane == 0) {
        pose.Position.X = v.L[0];
      } else if (lane == 1) {
        pose.Position.Y = v.L[0];
      }
      break;
    case propref::Part::Rotation:
      pose.Rotation = v.L[0];
      break;
    case propref::Part::Scale:
      if (lane < 0) {
        pose.Scale = {v.L[0], v.L[1]};
      } else if (lane == 0) {
        pose.Scale.X = v.L[0];
      } else if (lane == 1) {
        pose.Scale.Y = v.L[0];
      }
      break;
  }
}

}  // namespace

void Service::writePoses(std::vector<binding>& bs, std::vector<anim::Value>& vals, anim::Authority auth) {
  for (size_t i = 0; i < bs.size();) {
    if (!bs[i].pose) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < bs.size() && bs[j].pose && bs[j].node == bs[i].node) ++j;
    const NodeHandle node = bs[i].node;
    // Starting from the current local transform keeps the parts that no track animates.
    scene::Transform2D pose = scene->IsAlive(node) ? scene->Local(node) : scene::Transform2D{{0, 0}, 0, {1, 1}};
    bool applied = false, wasShown = false;
    for (size_t k = i; k < j; ++k) {
      binding& b = bs[k];
      if (auth == anim::AuthorityPresentation) {
        // There is one override per node, so the shown flags of the run are gathered and cleared
        // here, then set again on its first binding only. That lets a later pass that applies
        // nothing drop the override once.
        wasShown = wasShown || b.shown;
        b.shown = false;
      }
      if (!b.live || b.blocked || b.idle || b.auth != auth) continue;
      animApplyPose(pose, b, vals[k]);
      b.last = vals[k];
      b.wrote = true;
      applied = true;
    }
    if (auth == anim::AuthorityPresentation) {
      if (applied) {
        scene->SetPresentationLocal(node, pose);
        bs[i].shown = true;
      } else if (wasShown) {
        scene->DropPresentationLocal(node);
      }
    } else if (applied) {
      moveNode(node, pose);
    }
    i = j;
  }
}

// A kinematic body is moved through physics, which is given a world position and angle and no
// scale; any other node gets its local transform set directly.
void Service::moveNode(NodeHandle n, const scene::Transform2D& pose) {
  uint8_t type = 0;
  if (q && q->BodyType(n, type) && type == 1) {
    const NodeHandle parent = scene->Parent(n);
    core::mathx::Mat3 M = scene->IsAlive(parent) ? scene->World(parent) : core::mathx::Mat3Identity();
    // Takes the local position into world space. With a parent at (10, 0) turned by 90 degrees, a
    // local (1, 0) becomes (10, 1), and the parent's quarter turn is added to the angle.
    const float x = M.M[0] * pose.Position.X + M.M[3] * pose.Position.Y + M.M[6];
    const float y = M.M[1] * pose.Position.X + M.M[4] * pose.Position.Y + M.M[7];
    const float angle = float(std::atan2(double(M.M[1]), double(M.M[0]))) + pose.Rotation;
    (void)q->MoveKinematic(n, {x, y}, angle, dt);
    return;
  }
  scene->SetLocal(n, pose);
}

void Service::claim(std::vector<binding>& bs) {
  if (!cl || !owner) return;
  // Blocked bindings claim nothing, so they do not compete with the owner that drives the
  // property.
  for (binding& b : bs)
    if (b.live && !b.blocked) propclaim::ClaimAt(cl.get(), owner, b.node, b.key.prop, b.ref, &b.slot);
}

std::pair<bool, anim::Value> Service::read(binding& b) {
  anim::Value v;
  bool ok;
  if (b.ref.Shape() == propref::Shape::Int) {
    ok = props->ReadInt(b.ref, b.node, v.I);
  } else if (b.ref.Shape() == propref::Shape::Discrete) {
    ok = props->ReadDiscrete(b.ref, b.node, v.I, v.A);
  } else {
    propref::Lanes l{};
    ok = props->Read(b.ref, b.node, l);
    for (int i = 0; i < 4; ++i) v.L[i] = l.V[i];
  }
  return {ok, v};
}

// Skips the write if the value equals the one this binding wrote last. The property itself is not
// compared, so a change made elsewhere stays until the track's value changes or wrote is cleared,
// as start, seek and end do.
void Service::write(binding& b, const anim::Value& v) {
  if (b.wrote && v == b.last) return;
  b.last = v;
  b.wrote = true;
  if (b.ref.Shape() == propref::Shape::Int) {
    props->WriteInt(b.ref, b.node, v.I);
  } else if (b.ref.Shape() == propref::Shape::Discrete) {
    props->WriteDiscrete(b.ref, b.node, v.I, v.A);
  } else {
    propref::Lanes l{{v.L[0], v.L[1], v.L[2], v.L[3]}};
    props->Write(b.ref, b.node, l);
  }
}

// ---- the presentation step ------------------------------------------------------------------

void Service::Present(float a, float f, float u) {
  refreshProperties();
  alpha = std::isfinite(a) ? a : 0.f;
  fixed = std::isfinite(f) ? f : 0.f;
  unscaled = std::isfinite(u) ? u : 0.f;
  if (auto* ps = scene::storeOf<AnimationPlayer>(*scene))
    ps->Each([&](NodeHandle n, AnimationPlayer* c) { presentOne(n, *c); });
  if (auto* as = scene::storeOf<Animator>(*scene)) as->Each([&](NodeHandle n, Animator* c) { apresentOne(n, *c); });
  // Sends the Finished notifications of unscaled players that ended in this frame.
  deliver();
}

void Service::presentOne(NodeHandle n, AnimationPlayer& c) {
  player* p = findPlayer(n, c);
  if (!p || !p->clip || !c.st.started) return;
  const anim::Clip& clip = *p->clip;
  const anim::LoopMode mode = effectiveLoop(c.Loop, clip);
  const bool running = c.st.playing && !c.st.paused;
  const double speed = std::isfinite(c.Speed) ? double(c.Speed) : 0.0;
  const double L = std::max(double(clip.Length), 0.0);
  // An unscaled player does its whole step here, with the frame's unscaled time in place of dt,
  // and writes its plain properties as well as its poses.
  if (c.TimeDomain == TimeDomain::Unscaled) {
    if (running) {
      const double from = c.st.time;
      double to = from + double(unscaled) * speed;
      if (mode == anim::LoopOnce) to = std::clamp(to, 0.0, L);
      presentEvents(n, c, *p, c.st.first, from, to);
      c.st.first = false;
      c.st.time = to;
      if (mode == anim::LoopOnce && ((speed > 0 && to >= L) || (speed < 0 && to <= 0))) end(n, c, *p, 0);
    }
    samplePlayer(*p, false, clip.Local(mode, c.st.time).T);
    writeValues(p->binds, p->vals);
    writePoses(p->binds, p->vals, anim::AuthorityPresentation);
    publish(c, *p);
    return;
  }
  // A game-time player is shown ahead of its last fixed step: time 1.0, alpha 0.5, fixed 0.02 and
  // speed 1 give 1.01. Only shown stores this; the simulated time stays untouched.
  double t = c.st.time;
  if (running) {
    t += double(alpha) * double(fixed) * speed;
    if (mode == anim::LoopOnce) t = std::clamp(t, 0.0, L);
  }
  // Each frame covers the span from the time last shown to t. During a replay the events are left
  // out, but shown still moves on, so they are not raised late afterwards.
  if (!engine::Replaying(world)) presentEvents(n, c, *p, c.st.pfirst, c.st.shown, t);
  c.st.pfirst = false;
  c.st.shown = t;
  // Only poses are sampled, since the other properties were written by the fixed step.
  samplePlayer(*p, true, clip.Local(mode, t).T);
  writePoses(p->binds, p->vals, anim::AuthorityPresentation);
}

void Service::presentEvents(NodeHandle n, AnimationPlayer& c, player& p, bool& first, double from, double to) {
  const anim::Clip& clip = *p.clip;
  if (clip.Events.empty()) return;
  anim::Crossings(clip, effectiveLoop(c.Loop, clip), from, to, first, cross);
  if (cross.empty()) return;
  contracts::scriptevents::Sink* s = sink();
  for (const anim::Crossing& x : cross) {
    const anim::Event& e = clip.Events[x.Event];
    const int32_t id = size_t(x.Event) < p.ids.size() ? p.ids[x.Event] : -1;
    if (id < 0 || e.Mode == anim::ModePreview) continue;
    if (e.Mode == anim::ModeGameplay) {
      // For a game-time player, advance() has already queued this event, so emitting it here would
      // raise it twice.
      if (c.TimeDomain != TimeDomain::Unscaled) continue;
      // Event indices are mapped to -2 and below (event 0 to -2, event 3 to -5), which keeps them
      // apart from track indices and from the -1 of carried-over bindings.
      warn(n, "ANM007", -2 - x.Event,
           "gameplay event " + e.Name + " of an unscaled player is delivered as a presentation event");
    }
    // Emitted at once and not queued, so it precedes a Finished of the same frame.
    emit(s, pending{.node = n, .name = e.Name, .id = id, .payload = e.Payload, .cycle = x.Cycle, .kind = 0, .anim = false,
                    .pres = true});
  }
}

// ---- delivery -------------------------------------------------------------------------------

void Service::deliver() {
  if (pend.empty()) return;
  contracts::scriptevents::Sink* s = sink();
  for (const pending& p : pend) emit(s, p);
  pend.clear();
}

// Sends one notification to the signal for its kind and then to the recorder. Only clip events
// also reach the script sink; anim chooses between the Animator's and the player's event signal.
void Service::emit(contracts::scriptevents::Sink* s, const pending& p) {
  if (!world) return;
  std::string_view detail;
  switch (p.kind) {
    case 1:
      m->sig.finished.Emit(world, p.node, p.cycle);
      break;
    case 2:
      m->asig.entered.Emit(world, p.node, int64_t(p.id));
      detail = "enter";
      break;
    case 3:
      m->asig.exited.Emit(world, p.node, int64_t(p.id));
      detail = "exit";
      break;
    default:
      if (p.anim)
        m->asig.event.Emit(world, p.node, int64_t(p.id), p.payload);
      else
        m->sig.event.Emit(world, p.node, int64_t(p.id), p.payload);
      if (s && m->ev != 0xFFFF) {
        const script::vm::Value args[2] = {script::vm::Int(p.id), script::vm::Float(p.payload)};
        s->Emit(p.node, m->ev, args);
      }
      detail = p.pres ? "presentation" : "";
      break;
  }
  if (world->Recorder) {
    // The node may have died since the notification was queued; it is then recorded with an empty
    // id.
    const core::ids::NodeID id = scene->IsAlive(p.node) ? scene->ID(p.node) : core::ids::NodeID{};
    world->Recorder->Add(engine::recorder::Kind::Animation, id, {}, p.kind == 1 ? std::string_view("Finished") : p.name,
                         detail);
  }
}

}  // namespace vorn::modules::animation
