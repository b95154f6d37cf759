// The playback service: creation and closing, diagnostics, clip and controller loading,
// and the binding of clip tracks to node properties.
#include "vorn/modules/animation/service.hpp"

#include <algorithm>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::animation {

namespace propref = vorn::scene::propref;
namespace propclaim = vorn::scene::propclaim;

namespace {

// The generation fills the high 32 bits, so a node that reuses an index gets a new key: Gen 2,
// Index 5 gives 2 * 2^32 + 5 = 8589934597.
uint64_t animNodeKey(NodeHandle n) { return uint64_t(n.Gen) << 32 | n.Index; }

std::string animLabel(const anim::Track& t) { return t.Target.empty() ? t.Property : t.Target + ": " + t.Property; }

// Groups bindings by node, with the pose bindings of a node ahead of its others. Bindings that
// differ in none of these fields tie, which is why abindOne uses a stable sort.
bool animOrder(const binding& a, const binding& b) {
  if (a.node.Index != b.node.Index) return a.node.Index < b.node.Index;
  if (a.node.Gen != b.node.Gen) return a.node.Gen < b.node.Gen;
  if (a.pose != b.pose) return a.pose;
  return a.track < b.track;
}

}  // namespace

Service::Service(scene::Scene* s, engine::World* w, Module* mod) : scene(s), world(w), m(mod) {
  // The script fields service is looked up on each call rather than stored, so the resolver
  // follows whatever the world offers at that moment.
  props = std::make_unique<propref::Resolver>(s, [this]() -> propref::ScriptFields* {
    if (!world) return nullptr;
    auto v = world->ServiceAny("script.fields");
    return v ? v->Ptr<propref::ScriptFields>() : nullptr;
  });
  if (world) {
    cl = propclaim::Ensure(world);
    owner = propclaim::Register(cl.get(), "animation");
  }
  // The callback captures this, so it must be removed before the service dies; Close does that.
  unsub = s->Events()->Subscribe([this](const scene::Event& e) { onEvent(e); });
}

Service::~Service() { Close(); }

// A null logger turns the output off, but warn still records what it was asked to report.
void Service::SetLog(std::shared_ptr<core::log::Logger> l) {
  log = l ? std::make_unique<core::log::ChannelLogger>(std::move(l), "animation") : nullptr;
}

// Unsubscribes first so that no scene event arrives during the teardown. The handle is then nulled
// and the records are cleared, so the destructor's call after an explicit Close neither
// unsubscribes twice nor drops a pose twice.
void Service::Close() {
  if (unsub) {
    unsub();
    unsub = nullptr;
  }
  if (cl && owner) propclaim::Drop(cl.get(), owner);
  // Presentation poses live in the scene, not in the records, so they must be dropped while the
  // bindings still say which nodes show one.
  auto drop = [this](std::vector<binding>& bs) {
    for (binding& b : bs)
      if (b.shown) scene->DropPresentationLocal(b.node);
  };
  for (auto& [k, p] : players) drop(p.binds);
  for (auto& [k, a] : anims) drop(a.binds);
  players.clear();
  anims.clear();
  list.clear();
  alist.clear();
}

// These events can change what a target path or a property resolves to. The handler only raises
// the flag, so a burst of scene edits costs one rebind and no binding changes in the middle of an
// edit.
void Service::onEvent(const scene::Event& e) {
  using K = scene::EventKind;
  switch (e.Kind) {
    case K::NodeCreated:
    case K::NodeDestroyed:
    case K::NodeReparented:
    case K::NodeRenamed:
    case K::ComponentAdded:
    case K::ComponentRemoved:
    case K::SpaceChanged:
      dirty = true;
      break;
    default:
      break;
  }
}

// Reports once per node, code and track; the text is not part of the key, so a second message with
// the same three values is dropped. Callers without a track pass -1, and eventIDs passes the
// event's index.
void Service::warn(NodeHandle n, const std::string& code, int32_t track, const std::string& text) {
  if (!warned.emplace(animNodeKey(n), code, track).second) return;
  if (log) log->Warn(code + ": " + text, core::log::F("node", scene->Path(n)));
}

contracts::scriptevents::Sink* Service::sink() const {
  if (!world) return nullptr;
  auto v = world->ServiceAny("script.events");
  return v ? v->Ptr<contracts::scriptevents::Sink>() : nullptr;
}

// Fills out with one entry per clip event, at the same index. An undeclared event gets -1 instead
// of being skipped, which would shift the ids after it.
std::vector<int32_t>& Service::eventIDs(NodeHandle n, const anim::Clip* c, std::vector<int32_t>& out) {
  out.clear();
  if (!c) return out;
  for (size_t i = 0; i < c->Events.size(); ++i) {
    auto [id, ok] = m->EventID(c->Events[i].Name);
    out.push_back(ok ? id : -1);
    if (!ok)
      warn(n, "ANM003", int32_t(i),
           "event " + c->Events[i].Name + " is not declared in Project Settings → Animation");
  }
  return out;
}

// ---- players --------------------------------------------------------------------------------

player* Service::findPlayer(NodeHandle n, AnimationPlayer& c) {
  // The slot in the component is a one-based hint, with 0 meaning none. It can be stale after a
  // rebind renumbers the list, so it counts only if the record there belongs to this node;
  // otherwise the map decides and the hint is repaired.
  const int32_t s = c.st.slot;
  if (s >= 1 && size_t(s) <= list.size() && list[s - 1]->node == n) return list[s - 1];
  auto it = players.find(animNodeKey(n));
  if (it == players.end()) return nullptr;
  c.st.slot = it->second.slot;
  return &it->second;
}

// The list holds pointers into the players map, which stay valid when an unordered_map grows.
// bindOne passes markDirty = false because it already runs inside a rebind, and raising the flag
// there would ask for another pass.
player& Service::ensurePlayer(NodeHandle n, AnimationPlayer& c, bool markDirty) {
  if (player* p = findPlayer(n, c)) return *p;
  player& p = players[animNodeKey(n)];
  p.node = n;
  // Slots count from one: the third record gets slot 3 and sits at list[2].
  p.slot = int32_t(list.size()) + 1;
  list.push_back(&p);
  c.st.slot = p.slot;
  if (markDirty) dirty = true;
  VORN_VALIDATE(Validate());
  return p;
}

void Service::loadOne(NodeHandle n, AnimationPlayer& c) {
  player& p = ensurePlayer(n, c, true);
  // autoPlayed lets PlayOnStart queue the command only once, so a player that is stopped later
  // does not start again by itself.
  if (c.PlayOnStart && !c.st.autoPlayed) {
    c.st.autoPlayed = true;
    c.st.cmd |= cmdPlay;
  }
  asset::Resolver* res = scene->Resolver();
  const uint32_t gen = res ? res->Generation() : 0;
  // Nothing to do while the clip id and the resolver generation are unchanged. The looked flag is
  // needed for a new record, whose initial id and generation could match by chance.
  if (p.looked && c.Clip.ID == p.id && gen == p.gen) return;
  auto clip = m->clip(res, c.Clip.ID);
  auto old = p.clip;
  const bool same = p.looked && p.id == c.Clip.ID;
  if (gen != p.gen) dirty = true;
  // Stored before the early returns below, so a clip that failed to load is not looked up again on
  // every call, only once the id or the generation changes.
  p.id = c.Clip.ID;
  p.gen = gen;
  p.looked = true;
  if (clip == old) return;
  // Only a reload of the same clip id gets here. A different id skips this block and replaces the
  // clip even with null, which leaves the player with no event ids and no tracks to bind.
  if (same) {
    // A failed reload keeps the clip in use.
    if (!clip) return;
    if (old) {
      // Tracks are compared by index, so reordering them counts as a change just as adding one
      // does. Keys and length may differ freely.
      bool changed = old->Tracks.size() != clip->Tracks.size();
      for (size_t i = 0; !changed && i < clip->Tracks.size(); ++i) {
        const anim::Track &a = old->Tracks[i], &b = clip->Tracks[i];
        changed = a.Target != b.Target || a.Property != b.Property || a.Kind != b.Kind;
      }
      if (changed) {
        warn(n, "ANM008", -1, "the clip was reimported with other tracks; the player stopped");
        if (c.st.playing) {
          c.st.playing = c.st.paused = false;
          pend.push_back(pending{.node = n, .name = {}, .id = 0, .payload = 0, .cycle = -1, .kind = 1});
        }
      } else if (old->Length > 0) {
        // Keeps the relative position: at time 0.5 of a clip that grows from length 1 to 2, k is 2
        // and the time becomes 1.0. Whole cycles scale along with it, so 1.5 becomes 3.0, still
        // halfway through the second cycle. An old length of 0 is excluded above because it would
        // divide by zero.
        const double k = double(clip->Length) / double(old->Length);
        c.st.time *= k;
        c.st.shown *= k;
      }
    }
  }
  p.clip = clip;
  eventIDs(n, clip.get(), p.ids);
  // Bindings point at tracks inside the clip just replaced, so a rebind must run before those
  // pointers are used again.
  dirty = true;
}

// Tells whether a track of this kind can drive the property. Scalars accept either width, and a
// four-part vector also takes colors and rects.
bool Service::fits(uint8_t kind, const propref::Ref& r) const {
  using S = propref::Shape;
  const bool f = kind == anim::KindFloat32 || kind == anim::KindFloat64;
  // A ref to a single lane, such as transform.position.x, takes a float whatever the shape of the
  // whole property.
  if (r.Lane() >= 0) return f;
  switch (r.Shape()) {
    case S::Float: return f;
    case S::Int: return kind == anim::KindInt32 || kind == anim::KindInt64;
    case S::Vec2: return kind == anim::KindVec2;
    case S::Vec3: return kind == anim::KindVec3;
    case S::Vec4: return kind == anim::KindVec4 || kind == anim::KindColor || kind == anim::KindRect;
    case S::Quat: return kind == anim::KindQuat;
    default: return uint8_t(r.Kind()) == kind;
  }
}

// Looks only at refs claimed in this pass under the same node and hash. Two refs that overlap,
// such as a whole position and its x, are therefore found only if their hashes agree.
bool Service::ownedOverlap(const claimKey& k, const propref::Ref& r) const {
  auto it = owned.find(k);
  if (it == owned.end()) return false;
  for (const propref::Ref& o : it->second)
    if (o.Overlaps(r)) return true;
  return false;
}

// Binds one track or warns and leaves just that track off; the others still bind. The claim in
// owned comes after every check, so a rejected track never blocks another one.
void Service::bindTrack(NodeHandle n, AnimationPlayer& c, player& p, size_t i) {
  const anim::Track& tr = p.clip->Tracks[i];
  const int32_t ti = int32_t(i);
  const std::string label = "track " + animLabel(tr);
  if (tr.Root) {
    warn(n, "ANM009", ti, label + ": root motion plays only in an Animator; the track is off");
    return;
  }
  // An empty target means the player's own node; other targets are looked up from that node.
  const NodeHandle target = tr.Target.empty() ? n : scene->Find(n, tr.Target);
  if (!scene->IsAlive(target)) {
    warn(n, "ANM005", ti, label + ": the target node is missing");
    return;
  }
  auto ref = props->ResolveAny(target, tr.Property);
  if (!ref) {
    const auto* pe = ref.error().As<propref::PathError>();
    warn(n, "ANM001", ti, label + ": " + (pe ? pe->Reason : ref.error().Text()));
    return;
  }
  if (!fits(tr.Kind, *ref)) {
    warn(n, "ANM001", ti,
         label + " has kind " + std::string(anim::KindName(tr.Kind)) + ", which does not match the property");
    return;
  }
  // Simulation tracks belong to fixed steps, while an unscaled player advances only by frame time,
  // so the two cannot be combined.
  if (c.TimeDomain == TimeDomain::Unscaled && tr.Authority == anim::AuthoritySimulation) {
    warn(n, "ANM007", ti, label + " has authority=simulation in an unscaled player; it is off");
    return;
  }
  const claimKey key{target, ref->Hash()};
  if (ownedOverlap(key, *ref)) {
    warn(n, "ANM004", ti, label + ": another animation track drives this property; this one is off");
    return;
  }
  // The first track to claim a property keeps it for this pass, so the order of binding decides
  // who wins.
  owned[key].push_back(*ref);
  binding b;
  b.ref = *ref;
  b.key = key;
  // Points into p.clip, which must outlive the binding or be followed by a rebind.
  b.tr = &tr;
  b.node = target;
  b.kind = tr.Kind;
  b.track = ti;
  b.auth = tr.Authority;
  b.end = tr.OnEnd;
  // Marks transform properties outside 3D space. dropShown relies on this flag to decide whether a
  // node still needs its presentation pose.
  b.pose = ref->Owner() == propref::Owner::Transform && scene->Space(target) != scene::Space::ThreeD;
  p.binds.push_back(std::move(b));
}

// Moves the playback state of a matching old binding into the new one. Without it a rebind during
// play would lose the base value that restoring depends on. The old track pointer is not read,
// since its clip may already be gone.
void Service::carry(binding& b, std::vector<binding>& prev) {
  for (binding& o : prev) {
    if (o.track != b.track || o.node != b.node || !o.ref.Same(b.ref)) continue;
    b.base = o.base;
    b.hasBase = o.hasBase;
    b.last = o.last;
    b.wrote = o.wrote;
    b.live = o.live;
    b.shown = o.shown;
    // Marks the old binding as taken, so it matches only once and dropShown passes over it.
    o.track = -1;
    return;
  }
}

// Drops the poses of old bindings that found no successor. A pose covers the whole node, so it
// stays if any pose binding remains there: replacing a position track with a rotation track on one
// node keeps it.
void Service::dropShown(std::vector<binding>& old, const std::vector<binding>& now) {
  for (const binding& o : old) {
    if (o.track == -1 || !o.shown) continue;
    const bool kept = std::any_of(now.begin(), now.end(), [&](const binding& b) { return b.pose && b.node == o.node; });
    if (!kept) scene->DropPresentationLocal(o.node);
  }
}

void Service::bindOne(NodeHandle n, AnimationPlayer& c) {
  if (!scene->IsAlive(n)) return;
  player& p = ensurePlayer(n, c, false);
  p.mark = mark;
  // The swap keeps the last bindings for carry and reuses the storage of both lists.
  std::swap(p.prev, p.binds);
  p.binds.clear();
  if (p.clip) {
    p.sampler.Reset(*p.clip);
    for (size_t i = 0; i < p.clip->Tracks.size(); ++i) bindTrack(n, c, p, i);
    std::sort(p.binds.begin(), p.binds.end(), animOrder);
    for (binding& b : p.binds) carry(b, p.prev);
  }
  p.bound = std::any_of(p.binds.begin(), p.binds.end(), [](const binding& b) { return b.track != -1 && b.ref.Bound(); });
  dropShown(p.prev, p.binds);
  // Values run parallel to binds, one per binding, so the size is set after the list is final.
  p.vals.resize(p.binds.size());
}

// ---- animators ------------------------------------------------------------------------------

animator* Service::findAnimator(NodeHandle n, Animator& c) {
  // Works as in findPlayer, with the hint pointing into alist.
  const int32_t s = c.st.slot;
  if (s >= 1 && size_t(s) <= alist.size() && alist[s - 1]->node == n) return alist[s - 1];
  auto it = anims.find(animNodeKey(n));
  if (it == anims.end()) return nullptr;
  c.st.slot = it->second.slot;
  return &it->second;
}

// The animator counterpart of ensurePlayer, with the same rules for slots, stable pointers and
// markDirty.
animator& Service::ensureAnimator(NodeHandle n, Animator& c, bool markDirty) {
  if (animator* a = findAnimator(n, c)) return *a;
  animator& a = anims[animNodeKey(n)];
  a.node = n;
  a.slot = int32_t(alist.size()) + 1;
  a.entered = -1;
  alist.push_back(&a);
  c.st.slot = a.slot;
  if (markDirty) dirty = true;
  VORN_VALIDATE(Validate());
  return a;
}

namespace {

// States and parameters are matched by index, so a reordering is incompatible even if the names
// are the same. Clips and the rest of the graph are not compared and may change under a running
// animator.
bool animCompatible(const ctrlEntry& a, const ctrlEntry& b) {
  if (a.g.States.size() != b.g.States.size() || a.g.Params.size() != b.g.Params.size()) return false;
  for (size_t i = 0; i < a.g.States.size(); ++i)
    if (a.g.States[i].Name != b.g.States[i].Name) return false;
  for (size_t i = 0; i < a.g.Params.size(); ++i)
    if (a.g.Params[i].Name != b.g.Params[i].Name || a.g.Params[i].Kind != b.g.Params[i].Kind) return false;
  return true;
}

}  // namespace

void Service::aloadOne(NodeHandle n, Animator& c) {
  animator& a = ensureAnimator(n, c, true);
  if (c.PlayOnStart && !c.st.autoPlayed) {
    c.st.on = true;
    c.st.autoPlayed = true;
  }
  asset::Resolver* res = scene->Resolver();
  const uint32_t gen = res ? res->Generation() : 0;
  if (a.looked && c.Controller.ID == a.id && gen == a.gen) {
    // c.st lives in the component, apart from this record, and can name another controller even
    // when the record is up to date. It is then reset to match.
    if (a.ce && c.Controller.ID != c.st.ctrl) resetFor(c, a.ce.get());
    return;
  }
  auto e = m->ctrl(res, c.Controller.ID);
  const bool same = a.looked && c.Controller.ID == a.id;
  a.id = c.Controller.ID;
  a.gen = gen;
  a.looked = true;
  if (e == a.ce) return;
  if (same) {
    // A failed reload keeps the controller in use.
    if (!e) return;
    if (a.ce && !animCompatible(*a.ce, *e)) {
      warn(n, "ANM008", -1, "the controller was reimported with other states or parameters; the animator restarts");
      resetFor(c, e.get());
    }
  }
  // Covers a first load and a switch to another controller, where the component's state does not
  // belong to the new graph.
  if (e && c.Controller.ID != c.st.ctrl) resetFor(c, e.get());
  a.ce = e;
  a.ids.clear();
  if (e) {
    // Event ids are kept per state: a.ids[s][i] belongs to event i of the clip in state s.
    a.ids.resize(e->g.States.size());
    for (size_t s = 0; s < e->g.States.size(); ++s) {
      const anim::State& st = e->g.States[s];
      // Warns only if the state names a clip; a state without one is valid and plays nothing.
      if (!e->clips[s] && !st.Clip.IsZero())
        warn(n, "ANC004", int32_t(s), "state " + st.Name + ": the clip is not loaded; the state plays nothing");
      eventIDs(n, e->clips[s].get(), a.ids[s]);
    }
  }
  dirty = true;
}

// Binds one track of one state. States share one binding per property, and a.refs notes which
// track of which state feeds it, for the table built in abindOne.
void Service::abindTrack(NodeHandle n, Animator& c, animator& a, int32_t s, int32_t t) {
  const anim::Clip& clip = *a.ce->clips[s];
  const anim::Track& tr = clip.Tracks[t];
  // Folds state and track into one number for warn: state 2, track 3 gives 2 * 1024 + 3 = 2051.
  // The keys are distinct as long as t stays below 1024.
  const int32_t key = s * 1024 + t;
  const std::string& stateName = a.ce->g.States[s].Name;
  const std::string label = "track " + stateName + ": " + animLabel(tr);
  const NodeHandle target = tr.Target.empty() ? n : scene->Find(n, tr.Target);
  if (!scene->IsAlive(target)) {
    warn(n, "ANM005", key, label + ": the target node is missing");
    return;
  }
  auto ref = props->ResolveAny(target, tr.Property);
  if (!ref) {
    const auto* pe = ref.error().As<propref::PathError>();
    warn(n, "ANM001", key, label + ": " + (pe ? pe->Reason : ref.error().Text()));
    return;
  }
  if (!fits(tr.Kind, *ref)) {
    warn(n, "ANM001", key,
         label + " has kind " + std::string(anim::KindName(tr.Kind)) + ", which does not match the property");
    return;
  }
  if (c.TimeDomain == TimeDomain::Unscaled && tr.Authority == anim::AuthoritySimulation) {
    warn(n, "ANM007", key, label + " has authority=simulation in an unscaled animator; it is off");
    return;
  }
  // Must come before the ownedOverlap check: a second state driving the same property would
  // otherwise run into this animator's own claim and be turned off. A state whose track has
  // another kind cannot share the binding.
  for (const binding& b : a.binds)
    if (b.node == target && b.ref.Same(*ref)) {
      if (b.kind == tr.Kind) {
        a.refs.push_back({*ref, target, s, t});
      } else {
        warn(n, "ANM001", key,
             label + " has kind " + std::string(anim::KindName(tr.Kind)) + " here and " +
                 std::string(anim::KindName(b.kind)) + " in another state; it is off here");
      }
      return;
    }
  const claimKey ck{target, ref->Hash()};
  if (ownedOverlap(ck, *ref)) {
    warn(n, "ANM004", key, label + ": another animation track drives this property; this one is off");
    return;
  }
  owned[ck].push_back(*ref);
  a.refs.push_back({*ref, target, s, t});
  binding b;
  b.ref = *ref;
  b.key = ck;
  b.state = stateName;
  // Track, state name and authority come from the first state that binds the property.
  b.tr = &tr;
  b.node = target;
  b.kind = tr.Kind;
  b.auth = tr.Authority;
  b.pose = ref->Owner() == propref::Owner::Transform && scene->Space(target) != scene::Space::ThreeD;
  a.binds.push_back(std::move(b));
}

// Rebuilds the animator in steps that depend on each other: root tracks, bindings with their refs,
// sorting, the track table, samplers, and last the state carried over from the old bindings.
void Service::abindOne(NodeHandle n, Animator& c) {
  if (!scene->IsAlive(n)) return;
  animator& a = ensureAnimator(n, c, false);
  a.mark = mark;
  std::swap(a.prev, a.binds);
  a.binds.clear();
  a.refs.clear();
  if (a.ce) {
    const size_t ns = a.ce->g.States.size();
    // Holds the index of each state's first root track, or -1. Root tracks drive no property, so
    // the loop below skips all of them.
    a.root.assign(ns, -1);
    for (size_t s = 0; s < ns; ++s) {
      const anim::Clip* clip = a.ce->clips[s].get();
      if (!clip) continue;
      for (size_t t = 0; t < clip->Tracks.size(); ++t)
        if (clip->Tracks[t].Root) {
          a.root[s] = int32_t(t);
          break;
        }
    }
    for (size_t s = 0; s < ns; ++s) {
      const anim::Clip* clip = a.ce->clips[s].get();
      if (!clip) continue;
      for (size_t t = 0; t < clip->Tracks.size(); ++t)
        if (!clip->Tracks[t].Root) abindTrack(n, c, a, int32_t(s), int32_t(t));
    }
    // The table below is indexed by position in binds, so the order must be final before it is
    // filled.
    std::stable_sort(a.binds.begin(), a.binds.end(), animOrder);
    // tracks[state][binding] is the track to sample, or -1 if the state leaves that property
    // alone. If state 0 drives x with track 0, and state 1 drives rotation with track 0 and x with
    // track 1, the bindings are x, rotation and the rows {0, -1} and {1, 0}.
    a.tracks.assign(ns, std::vector<int32_t>(a.binds.size(), -1));
    for (const animator::tmpRef& r : a.refs)
      for (size_t i = 0; i < a.binds.size(); ++i)
        if (a.binds[i].node == r.node && a.binds[i].ref.Same(r.ref)) {
          a.tracks[r.state][i] = r.track;
          break;
        }
    a.samp.resize(ns);
    for (size_t s = 0; s < ns; ++s)
      if (a.ce->clips[s]) a.samp[s].Reset(*a.ce->clips[s]);
    for (binding& b : a.binds) carry(b, a.prev);
  }
  a.vals.resize(a.binds.size());
  // Runs even without a controller, so an animator that lost its controller also gives up the
  // poses it showed.
  dropShown(a.prev, a.binds);
}

// ---- the bind pass --------------------------------------------------------------------------

void Service::rebind() {
  // Cleared at the start, so a change that raises the flag during the pass still leads to another
  // one.
  dirty = false;
  // Records bound in this pass take the new mark; those left with an older one have lost their
  // component or node and are erased below.
  ++mark;
  // Claims start afresh in each pass. A bucket that was used last time is only emptied, to keep
  // its storage; one that stayed empty for a whole pass is erased.
  for (auto it = owned.begin(); it != owned.end();) {
    if (it->second.empty()) {
      it = owned.erase(it);
    } else {
      it->second.clear();
      ++it;
    }
  }
  // Players bind before animators, so a player wins when both drive the same property.
  if (auto* ps = scene::storeOf<AnimationPlayer>(*scene))
    ps->EachAll([&](NodeHandle n, AnimationPlayer* c) { bindOne(n, *c); });
  if (auto* as = scene::storeOf<Animator>(*scene)) as->EachAll([&](NodeHandle n, Animator* c) { abindOne(n, *c); });
  // Cleared before records are erased, so no pointer to an erased record remains. Slots are
  // renumbered here, and findPlayer repairs the hints in the components when they are next used.
  list.clear();
  for (auto it = players.begin(); it != players.end();) {
    if (it->second.mark == mark) {
      it->second.slot = int32_t(list.size()) + 1;
      list.push_back(&it->second);
      ++it;
    } else {
      // This record was not bound in this pass, so its binds are still those of the last one and
      // name the poses to drop.
      for (binding& b : it->second.binds)
        if (b.shown) scene->DropPresentationLocal(b.node);
      it = players.erase(it);
    }
  }
  alist.clear();
  for (auto it = anims.begin(); it != anims.end();) {
    if (it->second.mark == mark) {
      it->second.slot = int32_t(alist.size()) + 1;
      alist.push_back(&it->second);
      ++it;
    } else {
      for (binding& b : it->second.binds)
        if (b.shown) scene->DropPresentationLocal(b.node);
      it = anims.erase(it);
    }
  }
  VORN_VALIDATE(Validate());
}

// Each record sits in its slot list once, at its slot, under the key of its node.
template <class R>
std::string animSlotsBroken(const char* what, const std::unordered_map<uint64_t, R>& byNode,
                            const std::vector<R*>& slots, uint32_t mark) {
  // Equal sizes, together with the checks below that each entry is the mapped record and sits at
  // its own slot, rule out both missing and repeated records.
  if (slots.size() != byNode.size()) return std::string(what) + " list does not hold every record";
  for (size_t i = 0; i < slots.size(); ++i) {
    auto it = byNode.find(animNodeKey(slots[i]->node));
    if (it == byNode.end() || &it->second != slots[i]) return std::string(what) + " list holds a stray record";
    if (slots[i]->slot != int32_t(i) + 1) return std::string(what) + " record is not at its slot";
    // An older mark is allowed, because a record created between two passes has not been bound
    // yet.
    if (slots[i]->mark > mark) return std::string(what) + " record is marked by a later bind pass";
  }
  return {};
}

// Returns the first broken rule as text, players before animators, or an empty string if all rules
// hold.
std::string Service::Validate() const {
  if (auto broken = animSlotsBroken("player", players, list, mark); !broken.empty()) return broken;
  return animSlotsBroken("animator", anims, alist, mark);
}

}  // namespace vorn::modules::animation
