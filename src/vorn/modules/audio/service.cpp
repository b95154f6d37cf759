// The world audio service: voices started from scripts, sources and events, their
// cooldowns, limits and holds, music cross-fades, spatial gain and pan from the listener,
// zones on the world bus layer, end reports, and keyframes.
#include <algorithm>
#include <cmath>

#include "vorn/asset/resolver.hpp"
#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/contracts/scriptwait/scriptwait.hpp"
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::modules::audio {

namespace errs = vorn::core::errs;
namespace signals = vorn::contracts::signals;

// Looked up once and then kept. The key marks sound handles as such in the signal source and in
// the wake-up that complete() sends.
uint64_t SoundKind() {
  static const uint64_t k = signals::HandleTypeKey("vorn/audio.Sound");
  return k;
}

// ---- spatial ----------------------------------------------------------------------------

float Spatial::rolloff(float t) const {
  // Turns a distance share t, 0 near and 1 far, into a gain. An ease takes precedence over the
  // keys, and since it rises with t it is subtracted from 1 to fall instead.
  if (Rolloff.Ease != core::curve::Easing::None) return 1.0f - core::curve::Ease(Rolloff.Ease, t);
  if (Rolloff.Keys.empty()) return 1.0f - t;
  // The keys may cover any time span, and t is stretched over it: with keys from 2 to 6, t = 0.25
  // reads the curve at 3. The clamp keeps a curve that overshoots from amplifying the sound.
  const float t0 = Rolloff.Keys.front().T, tn = Rolloff.Keys.back().T;
  return std::clamp(Rolloff.EvalClamped(t0 + t * (tn - t0)), 0.0f, 1.0f);
}

// Gives the gain and pan of a sound at p heard from l. With Min 1, Max 10 and Width 0.8, a sound
// 5.5 to the right has t = 4.5 / 9 = 0.5 and pan 0.55 * 0.8 = 0.44.
std::pair<float, float> Spatial::At(mathx::Vec2 l, mathx::Vec2 p) const {
  const float dx = p.X - l.X, dy = p.Y - l.Y;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Max is tested first, so the division runs just for Min < d < Max and its divisor is above
  // zero. When Max is not above Min, the sound switches from near to far at Max.
  float t;
  if (d >= Max)
    t = 1;
  else if (d <= Min || Max <= Min)
    t = 0;
  else
    t = (d - Min) / (Max - Min);
  // Pan follows the horizontal offset alone and is positive when the sound has the larger X. A Max
  // of zero or less gives the centre.
  const float pan = Max > 0 ? std::clamp(dx / Max, -1.0f, 1.0f) * Width : 0.0f;
  return {rolloff(t), pan};
}

namespace audiosvc_detail {

const Spatial& playAtSpatial() {
  static const Spatial s{.Min = 1, .Max = 10, .Width = 0.8f, .Rolloff = DefaultRolloff()};
  return s;
}

// Works for a type that carries these four fields, here Event and AudioSource2D, so a renamed
// field has to change in both.
template <class T>
Spatial spatialOf(const T& c) {
  return Spatial{.Min = c.MinDistance, .Max = c.MaxDistance, .Width = c.PanWidth, .Rolloff = c.Rolloff};
}

}  // namespace audiosvc_detail

namespace asd = audiosvc_detail;

// ---- construction -----------------------------------------------------------------------

Service::Service(Module* m, scene::Scene* s, engine::World* w) : m(m), scene(s), world(w) {
  // The hub stays null when the world does not offer one, and complete() then skips the signals.
  if (w)
    if (auto v = w->ServiceAny("signal.hub")) hub = v->Ptr<signals::Hub>();
}

Service::~Service() = default;

Service* Service::Of(const engine::World* w) {
  if (!w) return nullptr;
  auto v = w->ServiceAny("audio.voices");
  return v ? v->Ptr<Service>() : nullptr;
}

mix::Mixer* Service::mixer() const { return m ? m->Mixer() : nullptr; }
bool Service::replaying() const { return world && world->Replaying(); }

// Returns an index into recs, good until a record is added or erased. A handle with an empty upper
// half, such as 0, names no voice.
int64_t Service::find(Sound s) const {
  if ((s >> 32) == 0) return -1;
  const mix::VoiceID v = voiceOf(s);
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].id == v) return int64_t(i);
  return -1;
}

// Gives a living owner's current place when the voice follows it, taken from the translation in
// elements 6 and 7 of its matrix. Otherwise, and also once the owner is dead, the stored position
// counts.
mathx::Vec2 Service::posOf(NodeHandle owner, bool follow, mathx::Vec2 at) const {
  if (follow && owner.Gen != 0 && scene && scene->IsAlive(owner)) {
    const mathx::Mat3 w = scene->RenderWorld(owner);
    return {w.M[6], w.M[7]};
  }
  return at;
}

void Service::record(std::string_view name, NodeHandle owner) {
  if (!world || !world->Recorder) return;
  core::ids::NodeID id{};
  // The ID stays empty for a sound without a living owner, because a dead handle cannot be looked
  // up in the scene.
  if (owner.Gen != 0 && scene && scene->IsAlive(owner)) id = scene->ID(owner);
  world->Recorder->Add(engine::recorder::Kind::Audio, id, core::ids::NodeID{}, name, "");
}

// ---- starting voices --------------------------------------------------------------------

Sound Service::start(const playRequest& r) {
  // The common end of the play calls: it resolves the clip, starts the voice and adds its record.
  // A result of 0 means that nothing was started and no record was kept.
  mix::Mixer* mx = mixer();
  if (!mx || r.clip.IsZero()) return 0;
  // Recorded ahead of the replay check, so a replay notes the same play although it starts no
  // voice.
  record("audio.play", r.owner);
  if (replaying()) return 0;
  auto clip = m->clipMode(scene ? scene->Resolver() : nullptr, r.clip, false);
  if (!clip) {
    m->warnAsset(r.clip, clip.error());
    return 0;
  }
  const Clip& c = **clip;
  // A bus of -1, or one outside the range, falls back to the bus of the clip.
  const int64_t bus = r.bus >= 0 && r.bus < kBuses ? r.bus : c.Bus;
  // The volume before distance is applied. A request of 0.5 on a clip with gain 0.8 gives 0.4, and
  // a distance gain of 0.5 then sends 0.2 to the mixer.
  const float v = r.volume * c.Gain;
  float gain = v, pan = r.pan;
  if (r.spatial) {
    // Uses the listener position stored by the latest update(); the next one corrects the values
    // if either side has moved.
    auto [g, p] = r.sp.At(listen, posOf(r.owner, r.follow, r.at));
    gain = g * v;
    pan = p;
  }
  mix::PlayParams pp;
  std::shared_ptr<StreamFeed> feed;
  if (c.Mem) {
    pp.Memory = c.Mem;
  } else {
    // A clip without samples in memory gets a feed of its own for this voice, because the feed's
    // task lives and ends with the voice.
    auto f = c.stream(r.loop);
    if (!f) {
      m->warnAsset(r.clip, f.error());
      return 0;
    }
    feed = std::move(*f);
    pp.Stream = feed->Stream;
  }
  pp.Bus = bus;
  pp.Gain = gain;
  pp.Pan = pan;
  pp.Pitch = r.pitch;
  pp.Priority = r.priority;
  pp.Loop = r.loop;
  pp.FadeIn = r.fadeIn;
  const mix::VoiceID id = mx->Play(pp);
  if (!id.Valid()) return 0;  // the feed's destruction stops its task
  voiceRec rec;
  rec.id = id;
  rec.owner = r.owner;
  rec.event = r.event;
  rec.sp = r.sp;
  rec.at = r.at;
  rec.volume = v;
  // SetVolume() needs the clip's own gain to build a new volume, while sentG and sentP remember
  // what the mixer was last told.
  rec.clipGain = c.Gain;
  rec.sentG = gain;
  rec.sentP = pan;
  rec.born = ++born;
  // The record owns the feed from here on; finish() releases it.
  rec.cancel = std::move(feed);
  rec.source = r.source, rec.spatial = r.spatial, rec.follow = r.follow, rec.game = r.game, rec.music = r.music;
  rec.length = c.Seconds;
  // A voice that starts during a pause is held at once, and held must say so, or syncPause() would
  // not resume it later.
  if (all || (rec.game && paused)) {
    rec.held = true;
    (void)mx->Pause(id);
  }
  recs.push_back(std::move(rec));
  VORN_VALIDATE(Validate());
  return soundOf(id);
}

// Returns an empty string when the rules between the lists hold, otherwise the first broken one.
std::string Service::Validate() const {
  for (size_t i = 0; i < recs.size(); ++i) {
    if (!recs[i].id.Valid()) return "a voice record has no voice";
    if (recs[i].born > born) return "a voice record is newer than the last start";
    // Strictly rising numbers mean that records may be erased from the middle but not reordered,
    // for example by moving the last one into the gap.
    if (i > 0 && recs[i - 1].born >= recs[i].born) return "the voice records are not in start order";
    for (size_t j = 0; j < i; ++j)
      if (recs[j].id == recs[i].id) return "two voice records share a voice";
  }
  for (size_t i = 0; i < cool.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (cool[j].id == cool[i].id) return "an event has two cooldowns";
  for (size_t i = 0; i < zones.size(); ++i) {
    if (zones[i].seq > seq) return "a zone was entered after the last entry";
    for (size_t j = 0; j < i; ++j)
      if (zones[j].node == zones[i].node) return "a zone node has two states";
  }
  return {};
}

namespace audiosvc_detail {

playRequest optionsRequest(const AssetID& clip, const Options& o, NodeHandle owner) {
  playRequest r;
  r.clip = clip;
  r.owner = owner;
  // Zero counts as unset for volume and pitch and becomes 1.
  r.volume = o.Volume == 0 ? 1.0f : o.Volume;
  r.pitch = o.Pitch == 0 ? 1.0f : o.Pitch;
  r.pan = o.Pan;
  r.loop = o.Loop;
  r.fadeIn = o.FadeIn;
  // The master bus in the options stands for no choice; -1 makes start() take the bus of the clip.
  r.bus = o.Bus == BusMaster ? -1 : int64_t(o.Bus);
  // Limits the priority to 0 through 255, so 300 becomes 255.
  r.priority = int32_t(std::clamp<int64_t>(o.Priority, 0, 255));
  r.game = !o.Unscaled;
  return r;
}

}  // namespace audiosvc_detail

Sound Service::Play(const AssetID& clip, const Options& o, NodeHandle owner) {
  return start(asd::optionsRequest(clip, o, owner));
}

// The position is fixed, so the sound does not move with its owner. The owner still matters,
// because update() stops the voice once that node is dead.
Sound Service::PlayAt(const AssetID& clip, mathx::Vec2 pos, const Options& o, NodeHandle owner) {
  playRequest r = asd::optionsRequest(clip, o, owner);
  r.spatial = true;
  r.at = pos;
  r.follow = false;
  r.sp = asd::playAtSpatial();
  return start(r);
}

errs::Result<std::shared_ptr<const Event>> Service::event(const AssetID& id) {
  // The library is built on the first event and kept. A failed attempt leaves it empty, so a later
  // call tries again.
  if (!lib) {
    asset::Resolver* res = scene ? scene->Resolver() : nullptr;
    auto* ds = dynamic_cast<asset::DataSource*>(res);
    if (!ds || !scene || !scene->Registry())
      return std::unexpected(errs::New("asset.not_mounted", "data assets need a mounted asset loader"));
    // Both pointers are made with an empty owner and count no references, so the registry and the
    // resolver must outlive the library.
    lib = data::NewLibrary(std::shared_ptr<const schema::Registry>(std::shared_ptr<void>{}, scene->Registry()),
                           std::shared_ptr<asset::DataSource>(std::shared_ptr<void>{}, ds));
  }
  return data::Get<Event>(*lib, id);
}

Sound Service::playEvent(const AssetID& id, NodeHandle owner, bool positioned, bool source, mathx::Vec2 pos) {
  auto e = event(id);
  if (!e) {
    m->warnAsset(id, e.error());
    return 0;
  }
  return playResolved(id, **e, owner, positioned, source, pos);
}

Sound Service::PlayEvent(const AssetID& event, NodeHandle owner) { return playEvent(event, owner, false, false, {}); }
Sound Service::PlayEventAt(const AssetID& event, mathx::Vec2 pos, NodeHandle owner) {
  return playEvent(event, owner, true, false, pos);
}
// For callers that already hold the event, so no library lookup happens. A null event starts
// nothing.
Sound Service::Trigger(const AssetID& event, const Event* e, NodeHandle owner) {
  return e ? playResolved(event, *e, owner, false, false, {}) : 0;
}
Sound Service::TriggerAt(const AssetID& event, const Event* e, mathx::Vec2 pos, NodeHandle owner) {
  return e ? playResolved(event, *e, owner, true, false, pos) : 0;
}

// Picks one of the non-empty variants with equal weight and returns a pointer into e, so e must
// outlive its use. With variants A, empty, B and r = 0.6, k = int(1.2) = 1: A lowers k to 0, the
// empty one is skipped and B is returned.
const ClipRef* Service::variant(const Event& e) {
  int64_t n = 0;
  for (const ClipRef& c : e.Variants) n += !c.IsZero();
  if (n == 0) return nullptr;
  const float r = rng.Float32();
  int64_t k = int64_t(r * float(n));
  // Keeps k on the last variant should the product round up to n.
  if (k > n - 1) k = n - 1;
  for (const ClipRef& c : e.Variants) {
    if (c.IsZero()) continue;
    if (k-- == 0) return &c;
  }
  return nullptr;
}

bool Service::allow(const AssetID& id, const Event& e) {
  // The cooldown runs on the summed game time. After a play at 2.0 with a cooldown of 0.5 the
  // event is refused until 2.5, and at exactly 2.5 it may play again.
  if (e.Cooldown > 0) {
    auto it = std::ranges::find_if(cool, [&](const coolEntry& c) { return c.id == id; });
    if (it != cool.end() && it->until > time) return false;
    if (it != cool.end())
      it->until = time + e.Cooldown;
    else
      cool.push_back({id, time + e.Cooldown});
    VORN_VALIDATE(Validate());
  }
  if (e.MaxVoices <= 0) return true;
  mix::Mixer* mx = mixer();
  // Each round counts the voices of this event and, at the limit, stops one. With a limit of 3 and
  // 3 playing, the first round stops a voice and the second counts 2 and allows the play. The loop
  // ends because stopRec() marks the victim and the next count skips it.
  while (true) {
    int64_t count = 0;
    voiceRec* victim = nullptr;
    float victimGain = 0;
    for (voiceRec& r : recs) {
      if (r.event != id || r.stopped) continue;
      ++count;
      // A voice that the mixer no longer has counts as silent, so it is the first choice when the
      // quietest is stolen.
      const float g = mx && mx->Live(r.id) ? mx->VoiceGain(r.id) : 0.0f;
      if (!victim) {
        victim = &r, victimGain = g;
      } else if (e.Steal == StealQuietest && mx) {
        // The comparison is strict and the records are in start order, so among equally quiet
        // voices the oldest goes.
        if (g < victimGain) victim = &r, victimGain = g;
      } else if (e.Steal != StealQuietest && r.born < victim->born) {
        victim = &r, victimGain = g;
      }
    }
    if (count < e.MaxVoices) return true;
    if (e.Steal == StealNone) return false;
    stopRec(*victim, 0.02f);
  }
}

Sound Service::playResolved(const AssetID& id, const Event& e, NodeHandle owner, bool positioned, bool source,
                            mathx::Vec2 pos) {
  // Refused plays return before a random number is drawn, so they do not shift the sequence for
  // later events.
  if (!allow(id, e)) return 0;
  const ClipRef* v = variant(e);
  if (!v) return 0;
  // Both numbers are drawn even when the event sets no variation, so the count of draws does not
  // depend on its settings.
  const float r1 = rng.Float32(), r2 = rng.Float32();
  playRequest r;
  r.clip = v->ID;
  r.event = id;
  r.owner = owner;
  r.at = pos;
  // Variation can lower the volume but not raise it: with VolumeRand 0.2 and r1 = 0.5 the factor
  // is 0.9.
  r.volume = (1 - r1 * e.VolumeRand) * e.Volume;
  // Pitch varies to both sides: with PitchRand 0.1 the factor runs from 0.9 at r2 = 0 up towards
  // 1.1, and r2 = 0.5 leaves it at 1.
  r.pitch = (1 + (2 * r2 - 1) * e.PitchRand) * e.Pitch;
  r.bus = int64_t(e.Bus);
  r.priority = e.Priority;
  r.loop = e.Loop;
  r.game = e.PauseWith == PauseGame;
  r.spatial = e.Spatial;
  r.follow = !positioned;
  r.source = source;
  r.sp = asd::spatialOf(e);
  return start(r);
}

Sound Service::Music(const AssetID& clip, float seconds) {
  // The old track fades out over the same time as the new one fades in, which makes the
  // cross-fade.
  StopMusic(seconds);
  playRequest r;
  r.clip = clip;
  r.fadeIn = seconds;
  r.bus = BusMusic;
  r.priority = 100;
  r.loop = true;
  r.music = true;
  const Sound s = start(r);
  music = voiceOf(s);
  return s;
}

void Service::StopMusic(float seconds) {
  if (music.Gen != 0)
    if (int64_t i = find(soundOf(music)); i >= 0) stopRec(recs[size_t(i)], seconds);
  // Forgotten at once, although the fading voice keeps its record until the mixer reports its end.
  music = {};
}

Sound Service::PlaySource(NodeHandle n) {
  AudioSource2D* c = scene ? scene::Get<AudioSource2D>(*scene, n) : nullptr;
  if (!c) return 0;
  // Earlier voices of this source fade out first, so a restart does not leave two of them playing
  // on.
  StopSource(n, 0.02f);
  Sound s;
  // An event on the component takes precedence over its clip, and the clip settings such as volume
  // and loop are then not used.
  if (!c->Event.IsZero()) {
    s = playEvent(c->Event.ID, n, false, true, {});
  } else {
    playRequest r;
    r.source = true;
    r.follow = true;
    r.owner = n;
    r.clip = c->Clip.ID;
    r.volume = c->Volume;
    r.pitch = c->Pitch;
    r.pan = c->Pan;
    r.bus = int64_t(c->Bus);
    r.loop = c->Loop;
    r.spatial = c->Spatial;
    r.sp = asd::spatialOf(*c);
    r.game = c->PauseWith == PauseGame;
    s = start(r);
  }
  if (s == 0) return 0;
  // The component may have moved in its store while the play ran.
  if (AudioSource2D* now = scene::Get<AudioSource2D>(*scene, n)) {
    now->Playing = true;
    now->Position = 0;
  }
  m->started.Emit(world, n);
  return s;
}

void Service::startOnPlay() {
  // Nodes are gathered first and played after the walk, because a play may move components inside
  // the store being walked.
  pending.clear();
  if (!scene) return;
  scene::storeOf<AudioSource2D>(*scene)->Each([&](NodeHandle h, AudioSource2D* c) {
    if (c->PlayOnStart && scene->IsAlive(h) && (scene->nodeFlags(h) & scene::flagActive)) pending.push_back(h);
  });
  for (NodeHandle h : pending) PlaySource(h);
}

// ---- controls ---------------------------------------------------------------------------

void Service::stopRec(voiceRec& r, float fade) {
  if (r.stopped) return;
  // The record stays in the list while the voice fades, and the mixer's report or reapLost()
  // removes it. The mark makes a second stop do nothing, so the first fade stands.
  r.stopped = true;
  record("audio.stop", r.owner);
  if (mix::Mixer* mx = mixer()) (void)mx->Stop(r.id, fade);
}

void Service::syncPause(voiceRec& r) {
  const bool want = wantPause(r);
  // Sends a command just when the wanted state differs from the one last sent. A stopped voice is
  // left alone, so a pause cannot freeze its fade.
  if (want == r.held || r.stopped) return;
  r.held = want;
  if (mix::Mixer* mx = mixer()) {
    if (want)
      (void)mx->Pause(r.id);
    else
      (void)mx->Resume(r.id);
  }
}

void Service::Stop(Sound s, float seconds) {
  if (int64_t i = find(s); i >= 0) stopRec(recs[size_t(i)], seconds);
}

void Service::Pause(Sound s, bool on) {
  if (int64_t i = find(s); i >= 0) {
    recs[size_t(i)].user = on;
    syncPause(recs[size_t(i)]);
  }
}

void Service::SetVolume(Sound s, float v) {
  const int64_t i = find(s);
  // Volumes that are not finite numbers are refused here rather than left to the mixer.
  if (i < 0 || !std::isfinite(v)) return;
  voiceRec& r = recs[size_t(i)];
  // A negative volume becomes 0, and the clip's gain is applied again because the caller's value
  // does not contain it.
  r.volume = r.clipGain * std::max(v, 0.0f);
  // For a spatial voice storing the volume is enough: the next update() multiplies it by the
  // distance gain and sends the result.
  if (!r.spatial && !r.stopped)
    if (mix::Mixer* mx = mixer()) {
      (void)mx->SetGain(r.id, r.volume, 0);
      r.sentG = r.volume;
    }
}

void Service::SetPitch(Sound s, float v) {
  const int64_t i = find(s);
  if (i < 0 || !std::isfinite(v)) return;
  if (mix::Mixer* mx = mixer()) (void)mx->SetPitch(recs[size_t(i)].id, v);
}

void Service::SetPan(Sound s, float v) {
  const int64_t i = find(s);
  if (i < 0 || !std::isfinite(v)) return;
  voiceRec& r = recs[size_t(i)];
  // The pan of a spatial voice comes from its position, and update() would overwrite a value set
  // here.
  if (r.spatial) return;
  if (mix::Mixer* mx = mixer()) {
    (void)mx->SetPan(r.id, v);
    r.sentP = v;
  }
}

// A voice that is fading out still has its record and so is not done yet.
bool Service::Done(Sound s) const { return (s >> 32) == 0 || find(s) < 0; }

bool Service::Playing(Sound s) const {
  const int64_t i = find(s);
  return i >= 0 && !recs[size_t(i)].stopped && !recs[size_t(i)].held;
}

float Service::Position(Sound s) const {
  const int64_t i = find(s);
  mix::Mixer* mx = mixer();
  if (i < 0 || !mx || !mx->Live(recs[size_t(i)].id)) return 0;
  return mx->Position(recs[size_t(i)].id);
}

void Service::PauseAll(bool on) {
  // Kept as state, since start() reads it to hold voices that begin while everything is paused.
  all = on;
  for (voiceRec& r : recs) syncPause(r);
}

void Service::StopSource(NodeHandle n, float seconds) {
  for (voiceRec& r : recs)
    if (r.source && r.owner == n) stopRec(r, seconds);
}

bool Service::SourcePlaying(NodeHandle n) const {
  return std::ranges::any_of(recs, [&](const voiceRec& r) { return r.source && r.owner == n && !r.stopped; });
}

float Service::SourceLength(NodeHandle n) const {
  for (const voiceRec& r : recs)
    if (r.source && r.owner == n && !r.stopped) return r.length;
  return 0;
}

// Gain is the value last sent to the mixer. The callback runs inside the loop over the records, so
// it must not start a sound, which could move them in memory.
void Service::EachVoice(const std::function<void(const VoiceInfo&)>& fn) {
  for (const voiceRec& r : recs)
    if (!r.stopped)
      fn(VoiceInfo{.Position = posOf(r.owner, r.follow, r.at),
                   .Gain = r.sentG,
                   .Spatial = r.spatial,
                   .Source = r.source,
                   .Owner = r.owner});
}

// ---- per frame --------------------------------------------------------------------------

void Service::update(engine::Context& ctx) {
  if (ctx.Time) {
    // Cooldowns compare against this sum, so they advance with the game clock.
    time += ctx.Time->Span(core::clock::Game).Delta;
    paused = ctx.Time->Paused();
  }
  // The order matters: the zones and the distance gains below both use the listener position found
  // here.
  listen = listener();
  updateZones();
  mix::Mixer* mx = mixer();
  if (!mx) return;
  // Index loop: records are neither added nor removed here.
  for (size_t i = 0; i < recs.size(); ++i) {
    voiceRec& r = recs[i];
    if (r.stopped) continue;
    // A voice without an owner plays on; one whose owner has died fades out over 0.05 seconds.
    if (r.owner.Gen != 0 && !(scene && scene->IsAlive(r.owner))) {
      stopRec(r, 0.05f);
      continue;
    }
    syncPause(r);
    if (r.spatial) {
      auto [g, pan] = r.sp.At(listen, posOf(r.owner, r.follow, r.at));
      const float gain = g * r.volume;
      // Compared with the value last sent, not with the last frame, so slow drift adds up. A
      // change of 0.0004 per frame is sent in the third frame, at 0.0012.
      if (std::fabs(gain - r.sentG) > 0.001f) {
        (void)mx->SetGain(r.id, gain, 0);
        r.sentG = gain;
      }
      if (std::fabs(pan - r.sentP) > 0.001f) {
        (void)mx->SetPan(r.id, pan);
        r.sentP = pan;
      }
    }
    if (r.source)
      if (AudioSource2D* c = scene::Get<AudioSource2D>(*scene, r.owner)) {
        c->Playing = true;
        c->Position = mx->Live(r.id) ? mx->Position(r.id) : 0.0f;
      }
  }
}

// Returns whether the event belongs to a voice of this service. A starved stream is claimed too,
// but its voice goes on and keeps its record.
bool Service::onEvent(const mix::Event& e) {
  if (e.Voice.Gen == 0) return false;
  const int64_t i = find(soundOf(e.Voice));
  if (i < 0) return false;
  if (e.Kind == mix::EventStarved) return true;
  // The record leaves the list before finish() runs. That call looks for other voices of the same
  // source and must not find this one, and its signals may lead to code that changes the list.
  voiceRec r = std::move(recs[size_t(i)]);
  recs.erase(recs.begin() + i);
  // An end counts as natural when the sound ran out and nobody had stopped it.
  finish(r, e.Kind == mix::EventFinished && !r.stopped);
  VORN_VALIDATE(Validate());
  return true;
}

// Ends the records whose voice the mixer no longer has, and returns true while living ones remain.
bool Service::reapLost() {
  mix::Mixer* mx = mixer();
  if (!mx) return false;
  bool waiting = false;
  for (size_t i = 0; i < recs.size();) {
    if (!mx->Live(recs[i].id)) {
      voiceRec r = std::move(recs[i]);
      // The next record slides into this index, so i is not advanced.
      recs.erase(recs.begin() + int64_t(i));
      finish(r, false);
      continue;
    }
    waiting = true;
    ++i;
  }
  return waiting;
}

void Service::finish(voiceRec& r, bool natural) {
  r.cancel.reset();  // closes the feeder's stop signal and joins it
  // Compared by voice, because after a cross-fade the end of the old track must not clear the new
  // one.
  if (r.music && music == r.id) music = {};
  if (r.source && scene && scene->IsAlive(r.owner)) {
    // After a restart the old voice can end while the new one plays; the component then keeps
    // Playing set, but the finished signal is still sent for the old voice.
    const bool other =
        std::ranges::any_of(recs, [&](const voiceRec& o) { return o.source && o.owner == r.owner && !o.stopped; });
    if (!other)
      if (AudioSource2D* c = scene::Get<AudioSource2D>(*scene, r.owner)) c->Playing = false;
    m->finished.Emit(world, r.owner, natural);
  }
  complete(soundOf(r.id), natural);
}

void Service::complete(Sound s, bool natural) {
  if (hub) {
    const signals::Source src{.Kind = 2, .A = s, .B = SoundKind()};
    // Asked first so that the argument list is prepared only when somebody listens. End() below
    // runs either way.
    if (hub->Wants(src)) {
      signals::ArgList& args = hub->Args(1);
      if (!args.empty()) {
        // The single argument is 1 for a sound that ran out and 0 for one that was stopped or
        // lost.
        args[0] = script::vm::Int(natural ? 1 : 0);
        hub->Emit(src, 0, args);
      }
    }
    hub->End(src);
  }
  if (world)
    if (auto v = world->ServiceAny("script.waker"))
      if (auto* w = v->Ptr<contracts::scriptwait::Waker>()) w->Complete(SoundKind(), s);
}

void Service::drop(bool immediate, float fade) {
  // Taken out as a whole first, so that finish() sees no other voice and clears Playing on the
  // sources. The clear() is needed because a moved-from vector has no promised content.
  std::vector<voiceRec> taken = std::move(recs);
  recs.clear();
  mix::Mixer* mx = mixer();
  for (voiceRec& r : taken) {
    if (mx) {
      // Kill also cuts voices that are already fading, while the gentle way leaves a running fade
      // as it is.
      if (immediate)
        (void)mx->Kill(r.id);
      else if (!r.stopped)
        (void)mx->Stop(r.id, fade);
    }
    finish(r, false);
  }
  music = {};
}

void Service::close() {
  drop(false, 0.05f);
  mix::Mixer* mx = mixer();
  // Brings the world layer back to 1 on buses that a zone had changed, and on those that Restore()
  // marked as unknown with -1.
  for (int64_t b = 0; b < kBuses; ++b)
    if (worldG[size_t(b)] != 1) {
      if (mx) (void)mx->SetBusLayer(b, mix::LayerWorld, 1, 0.05f);
      worldG[size_t(b)] = 1;
    }
}

// ---- listener and zones -----------------------------------------------------------------

mathx::Vec2 Service::listener() {
  listenerNode = {};
  if (!scene) return {};
  mathx::Vec2 pos{};
  bool found = false;
  scene::storeOf<AudioListener2D>(*scene)->Each([&](NodeHandle h, AudioListener2D* l) {
    // The first usable listener in store order wins, and later ones are passed over.
    if (found || !l->Active || !scene->IsAlive(h) || !(scene->nodeFlags(h) & scene::flagActive)) return;
    found = true;
    listenerNode = h;
  });
  if (found) {
    const mathx::Mat3 w = scene->RenderWorld(listenerNode);
    pos = {w.M[6], w.M[7]};
  } else if (world) {
    // Without a listener the centre of the main camera view hears.
    static const engine::ServiceKey viewKey = engine::KeyOf(contracts::camera2d::ServiceID);
    if (auto* v = world->Get<contracts::camera2d::Viewer>(viewKey))
      if (auto [at, ok] = v->ViewCenter(); ok) pos = at;
  }
  return pos;
}

void Service::updateZones() {
  // Marks the known zones as unseen; those that the walk does not meet again are erased below,
  // which drops states of removed components.
  for (zoneState& z : zones) z.seen = false;
  if (scene) {
    scene::storeOf<AudioZone2D>(*scene)->Each([&](NodeHandle h, AudioZone2D* c) {
      bool inside = false;
      if (scene->IsAlive(h) && (scene->nodeFlags(h) & scene::flagActive) && c->Area.W > 0 && c->Area.H > 0) {
        // The listener is moved into the zone's own space, so a rotated or scaled zone is still
        // tested as a plain rectangle. A transform without an inverse, such as a scale of zero,
        // counts as outside.
        auto inv = scene->World(h).Inverse();
        if (inv.Ok) {
          const mathx::Vec2 l = inv.Value.Apply(listen);
          // The edges belong to the zone: with X 0 and W 4, both 0 and 4 are inside.
          inside = c->Area.X <= l.X && l.X <= c->Area.X + c->Area.W && c->Area.Y <= l.Y && l.Y <= c->Area.Y + c->Area.H;
        }
      }
      auto it = std::ranges::find_if(zones, [&](const zoneState& z) { return z.node == h; });
      if (it == zones.end()) {
        zones.push_back({h, false, false, 0});
        it = zones.end() - 1;
      }
      it->seen = true;
      // The number changes on entry and not while the listener stays, so leaving and coming back
      // makes a zone the newest again.
      if (inside && !it->inside) it->seq = ++seq;
      it->inside = inside;
    });
  }
  std::erase_if(zones, [](const zoneState& z) { return !z.seen; });
  VORN_VALIDATE(Validate());
  applyZones();
}

void Service::applyZones() {
  mix::Mixer* mx = mixer();
  for (int64_t b = 0; b < kBuses; ++b) {
    const zoneState* win = nullptr;
    const AudioZone2D* wc = nullptr;
    for (const zoneState& z : zones) {
      if (!z.inside) continue;
      // The scene needs no test, because without one updateZones() has just emptied the list.
      const AudioZone2D* c = scene::Get<AudioZone2D>(*scene, z.node);
      if (!c || int64_t(c->Bus) != b) continue;
      // Higher priority wins, and between equals the zone entered last: entries 3 and 5 of the
      // same priority give 5.
      if (!win || c->Priority > wc->Priority || (c->Priority == wc->Priority && z.seq > win->seq)) win = &z, wc = c;
    }
    float target = 1;
    if (wc) {
      target = wc->Gain;
      // Remembered per bus, so that after the zone is left the return to 1 uses the fade time of
      // the zone that last held the bus.
      fades[size_t(b)] = wc->FadeTime;
    }
    // When there is no mixer or a replay runs, worldG stays unchanged, so the difference is still
    // there and the first later update sends it.
    if (target == worldG[size_t(b)] || !mx || replaying()) continue;
    worldG[size_t(b)] = target;
    (void)mx->SetBusLayer(b, mix::LayerWorld, target, fades[size_t(b)]);
  }
}

// ---- keyframes --------------------------------------------------------------------------

std::shared_ptr<core::rewind::Key> Service::Capture(std::shared_ptr<core::rewind::Key> prev) {
  // A fitting earlier key is overwritten and returned again to reuse its memory, so the caller
  // must no longer need its old content.
  std::shared_ptr<audioKey> k = std::dynamic_pointer_cast<audioKey>(prev);
  if (!k) k = std::make_shared<audioKey>();
  k->cool.assign(cool.begin(), cool.end());
  k->zones.assign(zones.begin(), zones.end());
  k->rngState = rng.State();
  k->rngSeed = rng.Seed();
  k->time = time;
  k->seq = seq;
  k->ready = ready;
  return k;
}

void Service::Restore(const core::rewind::Key& key) {
  const auto* k = dynamic_cast<const audioKey*>(&key);
  if (!k) return;
  // Voices are not part of a key. The current ones are cut off and reported as ended early, and
  // none are brought back.
  drop(true, 0);
  cool.assign(k->cool.begin(), k->cool.end());
  zones.assign(k->zones.begin(), k->zones.end());
  rng = core::rng::Source(k->rngSeed);
  // Set after the generator is rebuilt from its seed, because the state holds how far the sequence
  // had advanced.
  rng.SetState(k->rngState);
  time = k->time;
  seq = k->seq;
  ready = k->ready;
  // No ordinary gain equals -1, so the next applyZones() sends the layer of each bus afresh.
  worldG.fill(-1);
  VORN_VALIDATE(Validate());
}

void Service::Hash(core::rewind::Hasher& h) {
  h.String("audio");
  h.Bool(ready);
  // The sizes go in before the entries, so entries of one list cannot pass for those of the next.
  // Changing the order or width of a value here changes the hash of the same state.
  h.U64(cool.size());
  for (const coolEntry& c : cool) {
    h.U64(c.id.Hi);
    h.U64(c.id.Lo);
    h.F64(c.until);
  }
  h.U64(zones.size());
  for (const zoneState& z : zones) {
    h.U32(z.node.Index);
    h.U32(z.node.Gen);
    h.Bool(z.inside);
    h.U64(z.seq);
  }
  h.U64(seq);
}

}  // namespace vorn::modules::audio
