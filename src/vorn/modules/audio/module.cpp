// The audio module's life cycle: settings, registration, the output device with the
// mixer and pump, per-frame pumping and event dispatch, direct plays, the session bus
// layer and the attachment of world services.
#include <chrono>
#include <cmath>

#if !defined(VORN_NO_DEV_HOOKS)
#include "vorn/asset/importers/audio/audio.hpp"
#include "vorn/asset/importers/dev.hpp"
#endif
#include "vorn/audio/pump/pump.hpp"
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/modules/audio/preview.hpp"
#include "vorn/platform/headless/audio.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::audio {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace settings = vorn::engine::settings;
namespace pump = vorn::audio::pump;
using core::log::F;

namespace audiomod_detail {

// A system that runs a callable with the context.
class fnSystem final : public engine::System {
 public:
  explicit fnSystem(std::function<void(engine::Context&)> fn) : fn_(std::move(fn)) {}
  void Run(engine::Context& c) override { fn_(c); }

 private:
  // Held by value, so whatever a lambda captures, such as the raw Module pointer in audio.update,
  // has to outlive the registered system.
  std::function<void(engine::Context&)> fn_;
};

// A Bool value is carried in the integer field I, as 1 or 0.
schema::Value boolValue(bool b) { return schema::Value{.Kind = schema::Kind::Bool, .I = b ? 1 : 0}; }

}  // namespace audiomod_detail

namespace amd = audiomod_detail;

// pv exists from construction on, which update relies on: it reads pv->preview without a null
// check.
Module::Module() : pv(std::make_unique<previewState>()) {}
// Shutdown has normally run; the worlds and scenes of services still held may be gone by
// now, so they are released without reporting their voices' ends. The pump's task stops
// before the mixer it reads goes.
Module::~Module() {
  closePreview();
  // worldList holds raw pointers to the services that owned keeps alive, so it is emptied first.
  worldList.clear();
  owned.clear();
  if (pump) pump->Close();
}

// Codes names the diagnostics of the validators: AUD001 and AUD002 come from clip bytes, AUD003
// and AUD004 from sources, AUD005 from listeners and AUD006 from events.
module::Info Module::Info() const {
  return module::Info{.ID = "audio",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Audio",
                      .DocsOrder = 130,
                      .DocsIcon = "cat.audio",
                      .DocsGroup = "",
                      .Codes = {"AUD001", "AUD002", "AUD003", "AUD004", "AUD005", "AUD006"}};
}

// Declares everything without opening a device. The setting callbacks may fire while no mixer
// exists; syncBus, syncEnabled and deviceApply return at once then. The bus ID strings built here
// are looked up again in Init and SaveSession, so a renamed setting must change in all three.
errs::Status Module::Register(module::Registry& r) {
  {
    settings::Desc d;
    d.ID = "audio.enabled";
    d.Kind = schema::Kind::Bool;
    d.Default = amd::boolValue(true);
    d.Title = "Sound";
    d.Doc = "Turns all sound off without closing the audio output.";
    d.Category = "Audio";
    d.Order = -10;
    d.Flags = settings::FlagUser;
    // The value handed in is ignored: syncEnabled reads the setting back through its key, so Init
    // can use the same call.
    d.Apply = [this](const schema::Value&) -> errs::Status {
      syncEnabled();
      return {};
    };
    r.Setting(std::move(d));
  }
  for (int64_t i = 0; i < kBuses; ++i) {
    const std::string name(BusNames[size_t(i)]), display(BusDisplay[size_t(i)]);
    settings::Desc v;
    v.ID = "audio.bus." + name + ".volume";
    v.Kind = schema::Kind::Float64;
    v.Default = schema::Value{.Kind = schema::Kind::Float64, .F = 1};
    v.Title = display + " Volume";
    v.Category = "Audio";
    // Volume and mute of a bus get neighbouring numbers: bus 2 has 20 for its volume and 21 for
    // its mute.
    v.Order = i * 10;
    v.Flags = settings::FlagUser | settings::FlagProject;
    // SaveSession caps the volume it stores at this same upper bound of 1.
    v.Min = 0, v.Max = 1, v.HasMin = true, v.HasMax = true, v.Step = 0.05;
    // i is captured by value because the callback outlives the loop.
    v.Apply = [this, i](const schema::Value&) -> errs::Status {
      syncBus(i);
      return {};
    };
    r.Setting(std::move(v));
    settings::Desc m;
    m.ID = "audio.bus." + name + ".mute";
    m.Kind = schema::Kind::Bool;
    m.Default = amd::boolValue(false);
    m.Title = "Mute " + display;
    m.Category = "Audio";
    m.Order = i * 10 + 1;
    m.Flags = settings::FlagUser | settings::FlagProject;
    m.Apply = [this, i](const schema::Value&) -> errs::Status {
      syncBus(i);
      return {};
    };
    r.Setting(std::move(m));
  }
  {
    settings::Desc b;
    b.ID = "audio.bufferSize";
    b.Kind = schema::Kind::Enum;
    b.Default = schema::Value{.Kind = schema::Kind::Enum, .I = 512};
    b.Title = "Audio Buffer";
    b.Unit = "frames";
    b.Doc = "Frames per audio block. Smaller blocks lower the latency, larger ones survive slow frames.";
    b.Category = "Audio";
    b.Order = 100;
    b.Flags = settings::FlagUser;
    // Each choice carries an ID, a label and a value, such as "frames256", "256" and 256.
    for (int64_t n : {256, 512, 1024, 2048})
      b.Choices.push_back({"frames" + std::to_string(n), std::to_string(n), schema::Value{.Kind = schema::Kind::Enum, .I = n}});
    b.Apply = [this](const schema::Value&) { return deviceApply(); };
    r.Setting(std::move(b));
    settings::Desc s;
    s.ID = "audio.sampleRate";
    s.Kind = schema::Kind::Enum;
    // 0 stands for Auto: wanted() passes it on as the rate, and the opened output then reports the
    // real one.
    s.Default = schema::Value{.Kind = schema::Kind::Enum, .I = 0};
    s.Title = "Sample Rate";
    s.Unit = "Hz";
    s.Doc = "Auto uses the rate of the output device.";
    s.Category = "Audio";
    s.Order = 110;
    s.Flags = settings::FlagUser;
    s.Choices = {{"auto", "Auto", schema::Value{.Kind = schema::Kind::Enum, .I = 0}},
                 {"hz44100", "44100", schema::Value{.Kind = schema::Kind::Enum, .I = 44100}},
                 {"hz48000", "48000", schema::Value{.Kind = schema::Kind::Enum, .I = 48000}}};
    s.Apply = [this](const schema::Value&) { return deviceApply(); };
    r.Setting(std::move(s));
  }

  if (auto ok = registerTypes(r, this); !ok) return ok;
  registerDocs(r);

  // The check works on the clip bytes alone and captures no module state, so it needs neither
  // mixer nor engine.
  r.Validator("audio", [](const module::AssetCheck& c) { return checkClipBytes(c.Source, c.ID); });
#if !defined(VORN_NO_DEV_HOOKS)
  r.Dev(asset::importers::Dev([](asset::importers::ImporterRegistry& reg, const asset::importers::DevEnv&) -> errs::Status {
    std::shared_ptr<asset::pipeline::Importer> imp = std::make_shared<asset::importers::audio::Importer>();
    return reg.Register(std::move(imp));
  }));
#endif

  // Feeds the output and hands out events at the start of the frame. It gets c.Unscaled, so a
  // game's time scale does not reach the pacing of the pump.
  r.System(engine::SystemDesc{.ID = "audio.update",
                              .Phase = engine::Phase::FrameBegin,
                              .Scope = engine::ScopeEngine,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<amd::fnSystem>([this](engine::Context& c) { update(c.Unscaled); })});
  r.System(engine::SystemDesc{.ID = "audio.ready",
                              .Phase = engine::Phase::PreUpdate,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<amd::fnSystem>([](engine::Context& c) {
                                Service* s = Service::Of(c.World);
                                if (s && !s->ready) {
                                  // The flag keeps startOnPlay to one run per service, on the
                                  // first PreUpdate after the world was attached.
                                  s->ready = true;
                                  s->startOnPlay();
                                }
                              })});
  r.System(engine::SystemDesc{.ID = "audio.world",
                              .Phase = engine::Phase::PostUpdate,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<amd::fnSystem>([](engine::Context& c) {
                                if (Service* s = Service::Of(c.World)) s->update(c);
                              })});

  // Without bindings the script module and its event type are left out, and registration still
  // succeeds.
  if (r.Bindings()) {
    installScript(r.ScriptModule("vorn/audio"), this);
    if (auto ok = bindEvent(*r.Bindings()); !ok) return ok;
  }
  return {};
}

// Resolves the setting keys first, then stops early if there is no engine. In that state mixer,
// pump and out stay null, plays return an invalid voice, and Volume still answers from the
// settings.
errs::Status Module::Init(module::InitContext& ctx) {
  st = ctx.Settings;
  vol.assign(kBuses, 0);
  mute.assign(kBuses, 0);
  if (st) {
    for (int64_t i = 0; i < kBuses; ++i) {
      const std::string name(BusNames[size_t(i)]);
      vol[size_t(i)] = st->Key("audio.bus." + name + ".volume");
      mute[size_t(i)] = st->Key("audio.bus." + name + ".mute");
    }
    bufKey = st->Key("audio.bufferSize");
    rateKey = st->Key("audio.sampleRate");
    enabled = st->Key("audio.enabled");
  } else {
    // Empty vectors mark the missing settings: syncBus fails its range check, Volume falls back to
    // 1 and SaveSession returns an error.
    vol.clear();
    mute.clear();
  }
  if (!ctx.Engine) return {};
  eng = ctx.Engine;
  // Shares the pointer with an empty owner, so the engine can hold it as a service without owning
  // the module. The module itself must therefore outlive the use of that service.
  std::shared_ptr<Module> self(std::shared_ptr<Module>{}, this);
  eng->SetService("audio.mixer", engine::ServiceValue(self));
  std::shared_ptr<core::log::Logger> l = ctx.Log ? ctx.Log : eng->Log();
  // Set before open() is called, since open() skips its warning while log is null.
  log = std::make_shared<core::log::ChannelLogger>(l, "engine");

  // want is what the settings ask for and got what the output delivers, for example rate 0 against
  // 48000. The mixer runs at got, while want is kept in requested for deviceApply to compare with.
  const platform::AudioSpec want = wanted();
  auto o = open(want);
  const platform::AudioSpec got = o->Spec();
  mix::Config cfg;
  cfg.SampleRate = got.SampleRate;
  cfg.Channels = 2;
  cfg.Voices = 64;
  cfg.Block = 512;
  // Bus 0 is the root and has no parent. The others name "master" as theirs, so its gain acts on
  // them too.
  for (int64_t i = 0; i < kBuses; ++i)
    cfg.Buses.push_back({std::string(BusNames[size_t(i)]), i == 0 ? std::string() : std::string("master")});
  auto m = mix::Mixer::New(std::move(cfg));
  if (!m) {
    // The output is not stored in out yet, so Shutdown could not reach it and it is closed here.
    o->Close();
    return std::unexpected(m.error());
  }
  mixer = std::move(*m);
  out = std::move(o);
  spec = got;
  requested = want;
  // Has to come before startPump, which reads the manual flag set here.
  drive();
  pump = std::make_unique<pump::Pump>(*mixer);
  // Target counts blocks kept ahead: 3 blocks of 512 frames at 48000 Hz are 32 ms of sound.
  pump->SetOutput(pump::PlatformOutput(out), pump::Config{.SampleRate = spec.SampleRate,
                                                          .Channels = spec.Channels,
                                                          .Block = spec.Frames,
                                                          .Target = 3});
  // Bus gains and the enabled state go in before the pump starts, so the first mixed block already
  // has them.
  for (int64_t i = 0; i < kBuses; ++i) syncBus(i);
  syncEnabled();
  startPump();
  log->Info("audio output", F("rate", spec.SampleRate), F("frames", spec.Frames), F("channels", spec.Channels));
  return {};
}

// Builds the spec to ask for, not the one in use. Rate 0 leaves the choice to the output, and a
// missing or non-positive buffer size falls back to 512 frames.
platform::AudioSpec Module::wanted() const {
  if (!st) return platform::AudioSpec{.SampleRate = 0, .Channels = 2, .Frames = 512};
  platform::AudioSpec s{.SampleRate = 0, .Channels = 2, .Frames = 512};
  if (bufKey && st->Int(bufKey) > 0) s.Frames = st->Int(bufKey);
  if (rateKey) s.SampleRate = st->Int(rateKey);
  return s;
}

// Does not return null: when no device can be had, the caller gets a headless output and the rest
// of the module runs unchanged. A platform without audio support takes that way with no warning; a
// failed open logs one.
std::shared_ptr<platform::AudioOutput> Module::open(platform::AudioSpec want) {
  if (auto* a = eng ? dynamic_cast<platform::Audioer*>(eng->Platform()) : nullptr) {
    auto o = a->OpenAudio(want);
    // An open can fail in two ways, with an error or with a null output inside a success. Both
    // lead to the fallback.
    if (o && *o) return *o;
    if (log)
      log->Warn("the audio device is not available, sound is muted",
                F("error", o ? std::string("no output") : o.error().Text()));
  }
  // The headless output takes its time from this clock, which starts at 0 here, so sounds still
  // advance in real time without a device.
  const auto t0 = std::chrono::steady_clock::now();
  return std::make_shared<platform::headless::Audio>(want.WithDefaults(), 0.0, [t0] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
}

// Picks who fills the output: the pump's own task, or update() once a frame when manual is set. It
// runs again after each open, as the new output may be of the other sort.
void Module::drive() {
  paced = false;  // no output of this engine is frame-driven
  // A build without threads has no pump task: each frame fills the output.
  manual = paced || !engine::ThreadsAvailable() ||
           (dynamic_cast<platform::headless::Audio*>(out.get()) && eng && eng->Config().Headless);
  // The same 3 blocks as the Target given to the pump. frameDt is cleared so that frame times
  // measured with the last output do not carry over.
  minBlocks = 3;
  frameDt = 0;
}

// In manual mode the task stays off, because update() calls Fill itself.
void Module::startPump() {
  if (!manual) pump->Start();
}

// Copies the stored volume and mute of one bus into the mixer. A missing volume key gives gain 0,
// a missing mute key gives unmuted. The session layer is separate and keeps its value.
void Module::syncBus(int64_t i) {
  if (!mixer || !st || i < 0 || i >= int64_t(vol.size())) return;
  const double v = vol[size_t(i)] ? st->Float(vol[size_t(i)]) : 0.0;
  (void)mixer->SetBusGain(i, float(v));
  (void)mixer->SetBusMute(i, mute[size_t(i)] ? st->Bool(mute[size_t(i)]) : false);
}

// Pausing the voices keeps their positions, so turning sound back on resumes them where they
// stopped.
void Module::syncEnabled() {
  if (!mixer || !st || !enabled) return;
  if (st->Bool(enabled))
    (void)mixer->ResumeAll();
  else
    (void)mixer->PauseAll();
}

// Compares with requested and not with spec. With the rate on Auto the wanted rate is 0 while the
// output may report 48000, so a comparison with spec would reopen the device on each call.
errs::Status Module::deviceApply() {
  if (!mixer) return {};
  const platform::AudioSpec w = wanted();
  if (w.SampleRate != requested.SampleRate || w.Channels != requested.Channels || w.Frames != requested.Frames)
    return Reopen(w);
  return {};
}

// Swaps the output under a living mixer, so its voices are kept across the change.
errs::Status Module::Reopen(platform::AudioSpec s) {
  if (!mixer) return {};
  // The pump stops before its output is closed, or its task could still be writing to it.
  pump->Stop();
  if (out) out->Close();
  out = open(s);
  spec = out->Spec();
  // The new output may run at another rate, say 44100 after 48000. Without this step the mix would
  // play at the wrong speed and pitch.
  if (spec.SampleRate != mixer->SampleRate()) mixer->SetSampleRate(spec.SampleRate);
  // Stored even when open() fell back to the headless output, so applying the same settings again
  // does not retry the device.
  requested = s;
  drive();
  pump->SetOutput(pump::PlatformOutput(out), pump::Config{.SampleRate = spec.SampleRate,
                                                          .Channels = spec.Channels,
                                                          .Block = spec.Frames,
                                                          .Target = 3});
  startPump();
  if (log) log->Info("audio output reopened", F("rate", spec.SampleRate), F("frames", spec.Frames));
  return {};
}

void Module::update(double dt) {
  if (!mixer) return;
  // Filling comes before the event loop, so events raised by this frame's mixing are handled in
  // the same frame.
  if (manual) {
    if (paced) pace(dt);
    pump->Fill();
  }
  pollStreamSeek();
  mix::Event e;
  while (mixer->Events().Pop(e)) {
    // A starved voice has not ended, so that kind is left out. The event still goes on to the
    // counters, services and listeners below.
    if (e.Voice == pv->preview && pv->preview.Valid() &&
        (e.Kind == mix::EventFinished || e.Kind == mix::EventStolen || e.Kind == mix::EventRejected))
      previewVoiceEnded();
    switch (e.Kind) {
      case mix::EventFinished: ++counts.Finished; break;
      case mix::EventStolen: ++counts.Stolen; break;
      case mix::EventRejected: ++counts.Rejected; break;
      case mix::EventStarved: ++counts.Starved; break;
      default: break;
    }
    // The search stops at the first service that claims the event. The listeners after it get the
    // event whether or not one did.
    for (Service* s : worldList)
      if (s->onEvent(e)) break;
    for (const auto& fn : listeners) fn(e);
  }
  // Voice records whose end event was lost to a full event queue end once their handle
  // is no longer live, so no voice stays a ghost and waiting scripts still wake.
  if (mixer->Events().Dropped() != droppedSeen) {
    droppedSeen = mixer->Events().Dropped();
    lostEvents = true;
  }
  if (lostEvents) {
    bool any = false;
    // |= does not short-circuit, so each world is reaped even after an earlier one returned true.
    for (Service* s : worldList) any |= s->reapLost();
    // Stays set while some service returns true, so the next frame tries again without a new drop.
    lostEvents = any;
  }
}

// Sizes the pump's lead from the frame time. With blocks of 512 at 48000 Hz, one lasts 10.67 ms; a
// steady 16.67 ms frame gives 0.999 + 2.34, cut to 3, plus 1, so 4 blocks. A 100 ms frame would
// give 16 and is clamped to 12.
void Module::pace(double dt) {
  // Written as !(dt > 0) so that NaN is turned away too.
  if (!(dt > 0) || spec.SampleRate <= 0 || spec.Frames <= 0) return;
  const double b = double(spec.Frames) / double(spec.SampleRate);
  const double c = std::min(dt, 12 * b);
  // Rises at once and falls slowly: after a 100 ms frame, a 20 ms one brings frameDt down to 92
  // ms. One slow frame thus keeps the lead long for a while.
  if (c > frameDt)
    frameDt = c;
  else
    frameDt += 0.1 * (c - frameDt);
  int64_t target = int64_t(0.999 + 1.5 * frameDt / b) + 1;
  target = std::clamp<int64_t>(target, minBlocks, 12);
  if (target > 0) pump->SetTarget(target);
}

// Shared by Play, which sets only mem, and PlayStream, which sets only s. Without a mixer, or for
// an unknown bus name, the returned voice is invalid. Names are compared with their case, so
// "Music" does not match "music".
mix::VoiceID Module::play(std::shared_ptr<const mix::Memory> mem, std::shared_ptr<mix::Stream> s, std::string_view bus,
                          const PlayOptions& o) {
  if (!mixer) return {};
  if (bus.empty()) bus = "sfx";
  int64_t b = -1;
  for (int64_t i = 0; i < kBuses; ++i)
    if (BusNames[size_t(i)] == bus) b = i;
  if (b < 0) return {};
  mix::PlayParams p;
  p.Memory = std::move(mem);
  p.Stream = std::move(s);
  p.Bus = b;
  // Gain 0 counts as not set and plays at 1; the other options are passed on as they are.
  p.Gain = o.Gain == 0 ? 1.0f : o.Gain;
  p.Pan = o.Pan;
  p.Pitch = o.Pitch;
  p.Priority = o.Priority;
  p.Loop = o.Loop;
  p.FadeIn = o.FadeIn;
  return mixer->Play(p);
}

mix::VoiceID Module::Play(std::shared_ptr<const mix::Memory> mem, std::string_view bus, const PlayOptions& o) {
  return play(std::move(mem), nullptr, bus, o);
}

mix::VoiceID Module::PlayStream(std::shared_ptr<mix::Stream> s, std::string_view bus, const PlayOptions& o) {
  return play(nullptr, std::move(s), bus, o);
}

bool Module::Stop(mix::VoiceID id, float fade) { return mixer && mixer->Stop(id, fade); }

// Gives zeroed stats before Init has made the pump and after Shutdown.
pump::Stats Module::Stats() { return pump ? pump->Stats() : pump::Stats{}; }

// Works from the settings alone, so it answers without a mixer and does not include the session
// layer. Master at 0.5 and music at 0.5 give 0.25 for music. An unknown bus or missing settings
// give 1.
float Module::Volume(std::string_view bus) const {
  int64_t b = -1;
  for (int64_t i = 0; i < kBuses; ++i)
    if (BusNames[size_t(i)] == bus) b = i;
  if (b < 0 || !st || vol.empty()) return 1;
  auto muted = [&](int64_t i) { return mute[size_t(i)] && st->Bool(mute[size_t(i)]); };
  auto volume = [&](int64_t i) { return vol[size_t(i)] ? float(st->Float(vol[size_t(i)])) : 0.0f; };
  if (muted(0) || muted(b)) return 0;
  if (b == 0) return volume(0);
  return volume(b) * volume(0);
}

// Takes things down in order of use: services drop their voices while the mixer still exists, then
// the pump goes before the mixer and output it works on. Calling it twice is harmless to the pump,
// which is checked for null.
void Module::Shutdown() {
  closePreview();
  for (auto& s : owned) s->drop(true, 0);
  worldList.clear();
  owned.clear();
  if (pump) pump->Close();
  pump.reset();
  mixer.reset();
  out.reset();
}

// ---- session bus layer ------------------------------------------------------------------

void Module::applySession(int64_t bus) {
  if (!mixer || bus < 0 || bus >= kBuses) return;
  // A mute is sent as gain 0 while session keeps its value, so unmuting brings back the earlier
  // volume.
  const float g = smute[size_t(bus)] ? 0.0f : session[size_t(bus)];
  (void)mixer->SetBusLayer(bus, mix::LayerSession, g, 0);
}

void Module::SetBusVolume(int64_t bus, float v) {
  // Infinity is refused with NaN: no finite gain could follow it.
  if (bus < 0 || bus >= kBuses || !std::isfinite(v)) return;
  // Negative values become 0, but there is no upper limit: 3 stays 3 until SaveSession caps the
  // product.
  session[size_t(bus)] = std::max(v, 0.0f);
  applySession(bus);
}

// The flag is stored even without a mixer; applySession then sends nothing.
void Module::SetBusMuted(int64_t bus, bool on) {
  if (bus < 0 || bus >= kBuses) return;
  smute[size_t(bus)] = on;
  applySession(bus);
}

// Unlike volume and mute, solo is not recorded without a mixer.
void Module::SetBusSolo(int64_t bus, bool on) {
  if (bus < 0 || bus >= kBuses || !mixer) return;
  solo[size_t(bus)] = on;
  (void)mixer->SetBusSolo(bus, on);
}

void Module::ResetSession() {
  for (int64_t i = 0; i < kBuses; ++i) {
    session[size_t(i)] = 1;
    smute[size_t(i)] = false;
    applySession(i);
    if (solo[size_t(i)]) SetBusSolo(i, false);
  }
}

// Folds the session volumes into the stored settings and resets them to 1. Session mutes and solos
// are not saved and stay as they are.
errs::Status Module::SaveSession() {
  if (!st || int64_t(vol.size()) != kBuses) return std::unexpected(errs::Plain("audio: the settings are not available"));
  settings::Tx tx = st->Begin();
  for (int64_t i = 0; i < kBuses; ++i) {
    const double eff = vol[size_t(i)] ? st->Float(vol[size_t(i)]) : 0.0;
    // A stored 0.5 with a session volume of 0.5 becomes 0.25; 0.8 with 1.5 makes 1.2 and is stored
    // as 1.
    const double v = std::min(eff * double(session[size_t(i)]), 1.0);
    if (auto ok = tx.SetID("audio.bus." + std::string(BusNames[size_t(i)]) + ".volume",
                           schema::Value{.Kind = schema::Kind::Float64, .F = v});
        !ok) {
      // One refused value takes back the whole transaction, so no bus is saved without the others.
      tx.Revert();
      return ok;
    }
  }
  if (auto ok = tx.Apply(); !ok) return ok;
  // Runs after Apply has succeeded. The stored volumes now contain the session factor, which would
  // count twice if it stayed; after a failure it is kept.
  for (int64_t i = 0; i < kBuses; ++i) {
    session[size_t(i)] = 1;
    applySession(i);
  }
  return {};
}

// ---- worlds -----------------------------------------------------------------------------

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  // A world gets the mixer view whether it plays or not; the voice service is added for play
  // worlds that have a scene.
  if (!ctx.World) return {};
  std::shared_ptr<Module> self(std::shared_ptr<Module>{}, this);
  ctx.World->SetView("audio.mixer", engine::ServiceValue(self));
  if (ctx.Play && ctx.Scene) {
    auto s = std::make_shared<Service>(this, ctx.Scene, ctx.World);
    ctx.World->SetService("audio.voices", engine::ServiceValue(s));
    if (s->hub) {
      // The probe holds a plain pointer and does not keep the service alive, so DetachWorld clears
      // it before letting the service go.
      Service* raw = s.get();
      s->hub->Probe(SoundKind(), [raw](uint64_t h) { return raw->alive(h); });
    }
    // The raw pointer is taken before s is moved into owned.
    worldList.push_back(s.get());
    owned.push_back(std::move(s));
  }
  return {};
}

// Undoes AttachWorld. The service is closed and its probe cleared while it is still alive; the
// module's two lists let go of it next, and the world's own reference goes last.
void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.World) return;
  if (ctx.Play) {
    if (Service* s = Service::Of(ctx.World)) {
      s->close();
      if (s->hub) s->hub->Probe(SoundKind(), nullptr);
      std::erase(worldList, s);
      std::erase_if(owned, [s](const std::shared_ptr<Service>& p) { return p.get() == s; });
    }
    ctx.World->RemoveService("audio.voices");
  }
  ctx.World->RemoveService("audio.mixer");
}

void registerDocs(module::Registry& r) {
  // An embedded folder that cannot be opened is skipped, and registration goes on without it.
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/i18n")) r.Messages(std::move(msgs));
}

}  // namespace vorn::modules::audio
