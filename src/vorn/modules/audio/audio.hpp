// The audio module ("audio"): the one audio output of the engine with its mixer and pump,
// the audio settings, clips decoded or streamed from imported sounds (with their cache),
// the audio event data type and the three audio components, the session bus layer, one
// world audio service per play world (voices, events, music, listener, zones,
// keyframes), the script library "vorn/audio" and the audio importer's development hook.
// Everything here runs on the main thread; the mixer is reached through its queues.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/audio/mix/mixer.hpp"
#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/data/library.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::core::log {
class ChannelLogger;
class Logger;
}  // namespace vorn::core::log
namespace vorn::asset {
class Resolver;
struct AudioArtifact;
}  // namespace vorn::asset
namespace vorn::audio::pump {
class Pump;
struct Stats;
}  // namespace vorn::audio::pump
namespace vorn::audio::codec {
class Feed;
}
namespace vorn::audio::edit {
class Context;
}
namespace vorn::engine {
class Engine;
class World;
struct Context;
}  // namespace vorn::engine
namespace vorn::engine::problems {
struct Diagnostic;
}
namespace vorn::engine::module {
struct AssetCheck;
}
namespace vorn::contracts::signals {
class Hub;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::script::bind {
class Registry;
class Module;
struct Ctx;
}  // namespace vorn::script::bind

namespace vorn::modules::audio {

namespace mix = vorn::audio::mix;
namespace mathx = vorn::core::mathx;
using core::ids::AssetID;
using scene::NodeHandle;

// ---- buses and enumerations -------------------------------------------------------------

inline constexpr int64_t kBuses = 6;
// The fixed buses in index order; every bus but "master" is a child of "master".
inline constexpr std::array<std::string_view, kBuses> BusNames = {"master", "music", "sfx", "ui", "ambience", "voice"};
inline constexpr std::array<std::string_view, kBuses> BusDisplay = {"Master", "Music", "Effects", "Interface",
                                                                    "Ambience", "Voice"};
// The index of a bus name (exact, with case); 2 ("sfx") for an empty or unknown name.
int64_t BusIndex(std::string_view name);

enum Bus : uint8_t { BusMaster = 0, BusMusic = 1, BusSfx = 2, BusUI = 3, BusAmbience = 4, BusVoice = 5 };
enum Steal : uint8_t { StealOldest = 0, StealQuietest = 1, StealNone = 2 };
enum PauseWith : uint8_t { PauseGame = 0, PauseNever = 1 };

// ---- authoring records ------------------------------------------------------------------

// A reference to an imported sound (asset kind "audio").
struct ClipRef {
  AssetID ID;
  std::string_view AssetKind() const { return "audio"; }
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
  bool IsZero() const { return ID.IsZero(); }
};

// The rolloff every new event and source starts with: keys (0, 1), (0.5, 0.25), (1, 0).
core::curve::Curve DefaultRolloff();

// "audio.AudioEvent": a sound with variants, randomness, bus, voice limit and space.
struct Event {
  std::vector<ClipRef> Variants;
  float Volume;
  float VolumeRand;
  float Pitch;
  float PitchRand;
  audio::Bus Bus;
  int32_t Priority;
  int32_t MaxVoices;
  audio::Steal Steal;
  float Cooldown;
  bool Spatial;
  float MinDistance;
  float MaxDistance;
  core::curve::Curve Rolloff;
  float PanWidth;
  bool Loop;
  audio::PauseWith PauseWith;
  static void vorn_fields(schema::FieldList<Event>& f);
};
using EventRef = data::Ref<Event>;

// "audio.AudioSource2D": plays a clip or an event from its node.
struct AudioSource2D {
  ClipRef Clip;
  EventRef Event;
  float Volume;
  float Pitch;
  float Pan;
  audio::Bus Bus;
  bool Loop;
  bool PlayOnStart;
  bool Spatial;
  float MinDistance;
  float MaxDistance;
  core::curve::Curve Rolloff;
  float PanWidth;
  audio::PauseWith PauseWith;
  bool Playing;    // run-time
  float Position;  // run-time, seconds
  static void vorn_fields(schema::FieldList<AudioSource2D>& f);
};

// "audio.AudioListener2D": hears spatial sound from its node.
struct AudioListener2D {
  bool Active;
  static void vorn_fields(schema::FieldList<AudioListener2D>& f);
};

// "audio.AudioZone2D": while the listener is inside Area, Bus is turned to Gain.
struct AudioZone2D {
  mathx::Rect Area;
  audio::Bus Bus;
  float Gain;
  int32_t Priority;
  float FadeTime;
  static void vorn_fields(schema::FieldList<AudioZone2D>& f);
};

Event DefaultEvent();
AudioSource2D DefaultSource();
AudioListener2D DefaultListener();
AudioZone2D DefaultZone();

std::vector<engine::problems::Diagnostic> validateEvent(const Event& e);
std::vector<engine::problems::Diagnostic> validateSource(scene::Scene& s, NodeHandle n, const AudioSource2D& c);
std::vector<engine::problems::Diagnostic> validateListener(scene::Scene& s, NodeHandle n, const AudioListener2D& c);
// The asset check of kind "audio" over an artifact's bytes (AUD001, AUD002).
std::vector<engine::problems::Diagnostic> checkClipBytes(std::span<const uint8_t> bytes, const AssetID& id);

// ---- clips ------------------------------------------------------------------------------

// What a preview clip proves: that its decoded samples belong to exactly one artifact.
struct memoryPreviewProof {
  bool checked = false;
  bool valid = false;
  std::array<uint8_t, 32> digest{};
  AssetID id{};
  // The artifact's layout (no data).
  uint8_t format = 0;
  int64_t rate = 0, channels = 0, frames = 0, loopStart = 0, loopEnd = 0;
  bool stream = false, loop = false;
  std::shared_ptr<const mix::Memory> memory;
  // The memory's record at proof time.
  const float* samples = nullptr;
  size_t count = 0;
  int64_t memRate = 0, memChannels = 0, memLoopStart = 0, memLoopEnd = 0;
  bool memLoop = false;
};

struct Clip;

// A feeder of a streamed voice: closing Stop ends it; the Feed joins it on destruction.
struct StreamFeed {
  std::shared_ptr<mix::Stream> Stream;
  std::shared_ptr<mix::Signal> Stop;
  std::unique_ptr<vorn::audio::codec::Feed> Task;
  ~StreamFeed();
};

// An imported sound made ready for the mixer; immutable once built.
struct Clip {
  AssetID ID{};
  std::shared_ptr<const std::vector<uint8_t>> Bytes;  // the artifact; Data points into it
  // The artifact's layout (its Data is the encoded file inside Bytes).
  uint8_t Format = 0;
  int64_t Rate = 0, Channels = 0, Frames = 0, LoopStart = 0, LoopEnd = 0;
  float ArtGain = 1;
  std::string ArtBus;
  bool Stream = false, Loop = false;
  std::span<const uint8_t> Data;

  std::shared_ptr<const mix::Memory> Mem;  // null for a streamed clip
  int64_t Bus = 2;
  float Gain = 1;
  float Seconds = 0;
  memoryPreviewProof proof;

  // Starts decoding the clip into a new stream; the caller plays the stream and closes
  // the feed's stop signal (or destroys it) when the voice is done.
  core::errs::Result<std::shared_ptr<StreamFeed>> stream(bool loop) const;
};

// Builds a clip from artifact bytes without caching.
core::errs::Result<std::shared_ptr<const Clip>> decodeClipMode(const AssetID& id,
                                                               std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                               int64_t rate, bool preview);
// Whether a proof holds for the clip, the artifact and the digest.
bool matches(const memoryPreviewProof& p, const Clip* c, const asset::AudioArtifact* art,
             const std::array<uint8_t, 32>& digest);

// ---- the editor's preview ---------------------------------------------------------------

// A private preview decoded off the main thread for one output rate.
struct PreparedPreview {
  std::shared_ptr<const Clip> clip;
  int64_t rate = 0;
};

// Checks and decodes artifact bytes that are not an imported asset (the editor's working
// copy of an edited sound) for the output rate; safe on any thread. The bytes are copied.
core::errs::Result<PreparedPreview> PreparePreviewArtifact(vorn::audio::edit::Context* ctx, const AssetID& id,
                                                           std::span<const uint8_t> bytes, int64_t outputRate);

// The message of a preview whose source no longer proves to be the sound that plays.
inline constexpr std::string_view kStalePreviewSource = "audio: the preview source is different or cannot be verified";

struct previewState;
struct artifactCopy;
struct previewMoment;

// ---- the world audio service ------------------------------------------------------------

// A playing sound: the voice handle, index low and generation high; 0 is none.
using Sound = uint64_t;
inline Sound soundOf(mix::VoiceID v) { return (uint64_t(v.Gen) << 32) | v.Index; }
inline mix::VoiceID voiceOf(Sound s) { return {uint32_t(s), uint32_t(s >> 32)}; }
// The handle kind of sounds: FNV-1a 64 of "vorn/audio.Sound".
uint64_t SoundKind();

// Distance settings of a spatial voice.
struct Spatial {
  float Min = 1, Max = 10, Width = 0.8f;
  core::curve::Curve Rolloff;
  // (gain, pan) for the listener and voice positions.
  std::pair<float, float> At(mathx::Vec2 listener, mathx::Vec2 pos) const;
  float rolloff(float t) const;
};

// Play options of scripts ("PlayOptions").
struct Options {
  float Volume = 0;
  float Pitch = 0;
  float Pan = 0;
  audio::Bus Bus = BusMaster;
  bool Loop = false;
  float FadeIn = 0;
  int64_t Priority = 0;
  bool Unscaled = false;
  static void vorn_fields(schema::FieldList<Options>& f);
};

struct VoiceInfo {
  mathx::Vec2 Position{};
  float Gain = 0;
  bool Spatial = false;
  bool Source = false;
  NodeHandle Owner{};
};

class Module;

struct voiceRec {
  mix::VoiceID id;
  NodeHandle owner{};
  AssetID event{};
  audio::Spatial sp;
  mathx::Vec2 at{};
  float volume = 0, clipGain = 1, sentG = 0, sentP = 0;
  uint64_t born = 0;
  std::shared_ptr<StreamFeed> cancel;
  bool source = false, spatial = false, follow = false, game = false, held = false, user = false, stopped = false,
       music = false;
  float length = 0;
};

struct coolEntry {
  AssetID id{};
  double until = 0;
};

struct zoneState {
  NodeHandle node{};
  bool inside = false, seen = false;
  uint64_t seq = 0;
};

struct playRequest {
  AssetID clip{}, event{};
  NodeHandle owner{};
  audio::Spatial sp;
  mathx::Vec2 at{};
  float volume = 1, pitch = 1, pan = 0, fadeIn = 0;
  int64_t bus = -1;
  int32_t priority = 0;
  bool source = false, spatial = false, follow = false, loop = false, game = false, music = false;
};

// One keyframe of a world audio service.
struct audioKey final : core::rewind::Key {
  std::vector<coolEntry> cool;
  std::vector<zoneState> zones;
  uint64_t rngState = 0, rngSeed = 0;
  double time = 0;
  uint64_t seq = 0;
  bool ready = false;
  int64_t Size() const override { return 88 + 24 * int64_t(cool.size() + zones.size()); }
};

// The audio of one play world ("audio.voices").
class Service final : public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<core::rewind::Keyframer>;
  Service(Module* m, scene::Scene* s, engine::World* w);
  ~Service() override;

  // The service of a world, or null.
  static Service* Of(const engine::World* w);

  Sound Play(const AssetID& clip, const Options& o, NodeHandle owner);
  Sound PlayAt(const AssetID& clip, mathx::Vec2 pos, const Options& o, NodeHandle owner);
  Sound PlayEvent(const AssetID& event, NodeHandle owner);
  Sound PlayEventAt(const AssetID& event, mathx::Vec2 pos, NodeHandle owner);
  Sound Trigger(const AssetID& event, const Event* e, NodeHandle owner);
  Sound TriggerAt(const AssetID& event, const Event* e, mathx::Vec2 pos, NodeHandle owner);
  Sound Music(const AssetID& clip, float seconds);
  Sound PlaySource(NodeHandle n);

  void Stop(Sound s, float seconds);
  void Pause(Sound s, bool on);
  void SetVolume(Sound s, float v);
  void SetPitch(Sound s, float v);
  void SetPan(Sound s, float v);
  bool Done(Sound s) const;
  bool Playing(Sound s) const;
  float Position(Sound s) const;

  void StopMusic(float seconds);
  void PauseAll(bool on);
  void StopSource(NodeHandle n, float seconds);
  bool SourcePlaying(NodeHandle n) const;
  float SourceLength(NodeHandle n) const;
  int64_t Voices() const { return int64_t(recs.size()); }
  void EachVoice(const std::function<void(const VoiceInfo&)>& fn);
  scene::Scene* Scene() const { return scene; }
  mathx::Vec2 Listener() const { return listen; }
  NodeHandle ListenerNode() const { return listenerNode; }
  float WorldBusGain(int64_t bus) const { return bus >= 0 && bus < kBuses ? worldG[size_t(bus)] : 1.0f; }
  bool alive(uint64_t s) const { return (s >> 32) != 0 && find(s) >= 0; }
  // Finishes the records whose voice handle is no longer live (their end event was lost);
  // true while records remain whose end may still be missing.
  bool reapLost();

  // Engine side.
  bool onEvent(const mix::Event& e);
  void update(engine::Context& ctx);
  void startOnPlay();
  void drop(bool immediate, float fade);
  void close();
  bool ready = false;

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Hash(core::rewind::Hasher& h) override;
  void Restore(const core::rewind::Key& key) override;

  // What is broken in the service's records (voices in start order with distinct handles,
  // one cooldown per event, one state per zone node); empty when they are consistent.
  std::string Validate() const;

 private:
  friend class Module;
  friend struct serviceInternals;
  Sound start(const playRequest& r);
  Sound playEvent(const AssetID& id, NodeHandle owner, bool positioned, bool source, mathx::Vec2 pos);
  Sound playResolved(const AssetID& id, const Event& e, NodeHandle owner, bool positioned, bool source,
                     mathx::Vec2 pos);
  const ClipRef* variant(const Event& e);
  bool allow(const AssetID& id, const Event& e);
  core::errs::Result<std::shared_ptr<const Event>> event(const AssetID& id);
  int64_t find(Sound s) const;
  void stopRec(voiceRec& r, float fade);
  bool wantPause(const voiceRec& r) const { return r.user || all || (r.game && paused); }
  void syncPause(voiceRec& r);
  mathx::Vec2 posOf(NodeHandle owner, bool follow, mathx::Vec2 at) const;
  void record(std::string_view name, NodeHandle owner);
  void finish(voiceRec& r, bool natural);
  void complete(Sound s, bool natural);
  mix::Mixer* mixer() const;
  bool replaying() const;
  mathx::Vec2 listener();
  void updateZones();
  void applyZones();

  Module* m;
  scene::Scene* scene;
  engine::World* world;
  contracts::signals::Hub* hub = nullptr;
  core::rng::Source rng{1592631505};
  std::vector<voiceRec> recs;
  std::vector<zoneState> zones;
  std::vector<coolEntry> cool;
  std::vector<NodeHandle> pending;
  std::array<float, kBuses> worldG{1, 1, 1, 1, 1, 1};
  std::array<float, kBuses> fades{};
  mix::VoiceID music;
  mathx::Vec2 listen{};
  NodeHandle listenerNode{};
  double time = 0;
  uint64_t seq = 0;
  uint64_t born = 0;
  bool paused = false;
  bool all = false;
  std::shared_ptr<data::Library> lib;
};

// ---- the module -------------------------------------------------------------------------

struct PlayOptions {
  float Gain = 0, Pan = 0, Pitch = 0;
  int32_t Priority = 0;
  bool Loop = false;
  float FadeIn = 0;
};

struct EventCounts {
  uint64_t Finished = 0, Stolen = 0, Rejected = 0, Starved = 0;
};

class Module final : public engine::module::Module {
 public:
  Module();
  ~Module() override;

  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  void Shutdown() override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/audio"; }
  std::string IconDir() const override { return "modules/audio/res/icons/src"; }

  core::errs::Status Reopen(platform::AudioSpec spec);
  mix::VoiceID Play(std::shared_ptr<const mix::Memory> mem, std::string_view bus, const PlayOptions& o);
  mix::VoiceID PlayStream(std::shared_ptr<mix::Stream> st, std::string_view bus, const PlayOptions& o);
  bool Stop(mix::VoiceID id, float fade);
  void OnEvent(std::function<void(const mix::Event&)> fn) { listeners.push_back(std::move(fn)); }
  mix::Mixer* Mixer() const { return mixer.get(); }
  platform::AudioSpec Spec() const { return spec; }
  const EventCounts& Counts() const { return counts; }
  vorn::audio::pump::Stats Stats();
  float Volume(std::string_view bus) const;
  // The open output (the headless one included); null while none is open.
  const std::shared_ptr<platform::AudioOutput>& Output() const { return out; }
  bool Manual() const { return manual; }

  // Session bus layer.
  float BusVolume(int64_t bus) const { return bus >= 0 && bus < kBuses ? session[size_t(bus)] : 0.0f; }
  void SetBusVolume(int64_t bus, float v);
  bool BusMuted(int64_t bus) const { return bus >= 0 && bus < kBuses && smute[size_t(bus)]; }
  void SetBusMuted(int64_t bus, bool on);
  bool BusSolo(int64_t bus) const { return bus >= 0 && bus < kBuses && solo[size_t(bus)]; }
  void SetBusSolo(int64_t bus, bool on);
  void ResetSession();
  core::errs::Status SaveSession();
  const std::vector<Service*>& Worlds() const { return worldList; }

  // The playable clip of an asset (built-in sounds from the built-in table).
  core::errs::Result<std::shared_ptr<const audio::Clip>> clipMode(asset::Resolver* res, const AssetID& id, bool preview);
  // Reports an unplayable sound, once per asset.
  void warnAsset(const AssetID& id, const core::errs::Error& err);
  // Runs once per frame from "audio.update" with the unscaled step.
  void update(double dt);
  void pace(double dt);

  engine::module::Signal0 started;
  engine::module::Signal1<bool> finished;

  // ---- the editor's preview: one sound at a time on the "ui" bus, main thread only ----
  // The clip as Preview loads it (preview mode, with its proof).
  core::errs::Result<std::shared_ptr<const audio::Clip>> Clip(asset::Resolver* res, const AssetID& id);
  core::errs::Status Preview(asset::Resolver* res, const AssetID& id, bool loop);
  core::errs::Status PreviewArtifact(const AssetID& id, std::span<const uint8_t> bytes, bool loop);
  core::errs::Status PreviewPrepared(const PreparedPreview* prepared, bool loop);
  core::errs::Status StopPreview();
  core::errs::Status SetPreviewPaused(bool paused);
  bool PreviewPaused() const;
  // (seconds on the source's timeline, playing)
  std::pair<float, bool> PreviewPosition() const;
  // (frames at the decoded rate, that rate, a memory preview plays)
  std::tuple<int64_t, int64_t, bool> PreviewMemorySeekRange() const;
  core::errs::Status SeekPreviewMemory(int64_t frame);
  uint64_t PreviewEpoch() const;
  AssetID PreviewClip() const;
  bool PreviewSourceMatches(const audio::Clip* clip) const;
  // Seeks proven against the digest the preview started with, a slice per frame; later
  // outcomes arrive through TakePreviewStreamSeekError.
  core::errs::Status RequestPreviewMemorySeek(std::shared_ptr<const audio::Clip> clip, int64_t frame);
  core::errs::Status RequestPreviewStreamSeek(std::shared_ptr<const audio::Clip> clip, int64_t frame);
  // A stream seek verified against the whole digest at once.
  core::errs::Status SeekPreviewStream(int64_t frame);
  bool PreviewStreamSeekPending();
  core::errs::Error TakePreviewStreamSeekError();

 private:
  friend class Service;
  friend struct previewInternals;
  core::errs::Status previewClip(std::shared_ptr<const audio::Clip> clip, bool loop);
  void endPreview();
  void closePreviewFeeder();
  void retire(std::shared_ptr<mix::Signal> done);
  void emptyClosedSlots();
  bool seekBusy() const;
  previewMoment moment() const;
  void dropSeekGuard();
  void cancelSeekRequest();
  void previewVoiceEnded();
  void closePreview();
  core::errs::Status requestPreviewSeek(std::shared_ptr<const audio::Clip> clip, int64_t frame, bool stream);
  void pollPreviewSeekGuard();
  void startStreamSeek(int64_t frame, std::shared_ptr<const artifactCopy> artifact);
  void pollStreamSeek();
  void reconcileStreamSeek();

  platform::AudioSpec wanted() const;
  std::shared_ptr<platform::AudioOutput> open(platform::AudioSpec want);
  void drive();
  void startPump();
  void syncBus(int64_t i);
  void syncEnabled();
  void applySession(int64_t bus);
  core::errs::Status deviceApply();
  mix::VoiceID play(std::shared_ptr<const mix::Memory> mem, std::shared_ptr<mix::Stream> st, std::string_view bus,
                    const PlayOptions& o);
  const std::string& cacheKey(int64_t rate);
  const std::string& previewCacheKey(int64_t rate);

  engine::settings::Store* st = nullptr;
  std::vector<engine::settings::Key> vol, mute;
  engine::settings::Key bufKey = 0, rateKey = 0, enabled = 0;
  engine::Engine* eng = nullptr;
  std::shared_ptr<core::log::ChannelLogger> log;
  std::unique_ptr<mix::Mixer> mixer;
  std::unique_ptr<vorn::audio::pump::Pump> pump;
  std::shared_ptr<platform::AudioOutput> out;
  platform::AudioSpec spec{}, requested{};
  bool manual = false, paced = false;
  int64_t minBlocks = 3;
  double frameDt = 0;
  int64_t keyRate = 0, previewKeyRate = 0;
  std::string key, previewKey;
  std::vector<std::function<void(const mix::Event&)>> listeners;
  EventCounts counts;
  std::vector<Service*> worldList;
  std::vector<std::shared_ptr<Service>> owned;
  std::array<float, kBuses> session{1, 1, 1, 1, 1, 1};
  std::array<bool, kBuses> smute{}, solo{};
  struct clipCacheKey {
    AssetID id;
    int64_t rate = 0;
    bool preview = false;
    friend auto operator<=>(const clipCacheKey&, const clipCacheKey&) = default;
  };
  std::map<clipCacheKey, std::shared_ptr<const audio::Clip>> clips;
  uint64_t droppedSeen = 0;
  bool lostEvents = false;
  std::set<AssetID> warned;
  std::unique_ptr<previewState> pv;
};

// Registers the audio types (enumerations, the event data type, the components).
core::errs::Status registerTypes(engine::module::Registry& r, Module* m);
// Installs "vorn/audio" into the binding module.
void installScript(script::bind::Module& b, Module* m);
// Makes audio event records readable from scripts (data type "AudioEvent").
core::errs::Status bindEvent(script::bind::Registry& r);

// The module's files built in (res/docs and, once the editor part has texts, res/i18n),
// as (path, bytes).
std::span<const std::pair<std::string_view, std::string_view>> embedded();
// Registers the documentation and message catalogue folders that are present.
void registerDocs(engine::module::Registry& r);

}  // namespace vorn::modules::audio
