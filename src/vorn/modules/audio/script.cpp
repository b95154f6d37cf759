// "vorn/audio": plays, music, sound handles with their Completed signal, the session bus
// volumes, the built-in clips and the listener and zone readings, for game scripts.
#include <cmath>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/data.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bind/structs.hpp"

namespace vorn::modules::audio {

namespace bind = vorn::script::bind;
namespace abi = vorn::script::abi;

// These names are the ones a script writes in a PlayOptions literal, such as Volume and Pitch in
// the PlayWith example below, so renaming a member here changes the script API.
void Options::vorn_fields(schema::FieldList<Options>& f) {
  VORN_FIELD(Volume);
  VORN_FIELD(Pitch);
  VORN_FIELD(Pan);
  VORN_FIELD(Bus);
  VORN_FIELD(Loop);
  VORN_FIELD(FadeIn);
  VORN_FIELD(Priority);
  VORN_FIELD(Unscaled);
}

namespace audioscript_detail {

// The host key of the script handle type Sound.
struct soundKey {
  // Zero is the nil sound: the play functions below return it when the world has no service, and
  // PlayWith also when an option is not finite.
  uint64_t V = 0;
};

// The world's audio service; records the play failure when there is none.
Service* need(bind::Ctx& c) {
  Service* s = Service::Of(c.World);
  // Fail records the error and returns, so the caller still runs on and gets null. The play
  // functions must therefore test the result and fall back to handle 0. Calls that stop, pause or
  // read do not come through here; they look the service up themselves and treat a missing one as
  // nothing to do.
  if (!s) c.Fail("audio plays only during Play");
  return s;
}

// Builtin pairs these names with asset::builtinAudioEntries() by index, so both must keep the same
// order: "Hum" at index 2 returns the ID of entries[2].
constexpr const char* kBuiltinNames[] = {"Beep", "Click", "Hum", "Melody"};

// A data library over the asset data of the calling script's scene.
core::errs::Result<std::shared_ptr<data::Library>> eventLibrary(bind::Ctx& c) {
  // A context without a scene leaves res null, and dynamic_cast of null is null, so the check on
  // ds below also covers c.Scene before Registry() is called on it.
  asset::Resolver* res = c.Scene ? c.Scene->Resolver() : nullptr;
  auto* ds = dynamic_cast<asset::DataSource*>(res);
  if (!ds || !c.Scene->Registry())
    return std::unexpected(core::errs::New("asset.not_mounted", "data assets need a mounted asset loader"));
  // Both pointers alias an empty owner, so the library holds the registry and the data source
  // without keeping them alive. It must not outlive the scene they came from; the loaders in
  // bindEvent build one per call and drop it on return.
  return data::NewLibrary(std::shared_ptr<const schema::Registry>(std::shared_ptr<void>{}, c.Scene->Registry()),
                          std::shared_ptr<asset::DataSource>(std::shared_ptr<void>{}, ds));
}

}  // namespace audioscript_detail

namespace asc = audioscript_detail;

// Types are bound first, then the module functions that take and return them, then the methods of
// the Sound handle. Functions that touch playing sounds look up the service of c.World on each
// call, while the bus volume and mute functions capture m, so the module has to outlive the
// bindings registered here.
void installScript(bind::Module& b, Module* m) {
  using asc::soundKey;
  bind::Registry& reg = b.Registry();
  (void)bind::AssetRefType<ClipRef>(reg, "audio");
  (void)bind::AssetRefType<EventRef>(reg, "data:AudioEvent");

  // The script values carry the Bus constants themselves; the bus functions below cast them
  // straight to int64_t, with no table in between.
  bind::Enum<Bus>(b, "Bus",
                  {bind::Member("Master", BusMaster), bind::Member("Music", BusMusic), bind::Member("Sfx", BusSfx),
                   bind::Member("UI", BusUI), bind::Member("Ambience", BusAmbience), bind::Member("Voice", BusVoice)});
  bind::Enum<Steal>(b, "Steal", {bind::Member("Oldest", StealOldest), bind::Member("Quietest", StealQuietest),
                                 bind::Member("None", StealNone)});
  bind::Enum<PauseWith>(b, "PauseWith", {bind::Member("Game", PauseGame), bind::Member("Never", PauseNever)});
  bind::Describe(b, "Bus", bind::Doc("Bus is a mixer bus: Master, Music, Sfx, UI, Ambience or Voice."));
  bind::Describe(b, "Steal", bind::Doc("Steal is what an audio event does at Max Voices: stop the oldest voice, stop "
                                       "the quietest, or skip the new play."));
  bind::Describe(b, "PauseWith",
                 bind::Doc("PauseWith decides whether a sound pauses with the game or keeps playing."));
  bind::Struct<Options>(b, "PlayOptions",
                        bind::Doc("PlayOptions tune one play. Volume and Pitch 0 mean 1; Bus Master plays on the bus "
                                  "of the clip; Unscaled keeps playing while the game is paused."));
  // The two lambdas convert between the raw 64-bit id and soundKey and must stay exact inverses,
  // or a handle would come back from a script naming another sound.
  bind::Handle<soundKey>(
      b, "Sound", true, [](uint64_t v) { return soundKey{v}; }, [](const soundKey& k) { return k.V; },
      bind::Doc("Sound is a playing sound. yield s waits until it ends; a nil or finished sound is done. It is a "
                "presentation event: wait for game logic with a timer, not a sound."));

  // Passing c.Node is what ties the sound to the script that started it. Default Options go along,
  // so tuning a play needs PlayWith.
  bind::Func1<ClipRef, soundKey>(
      b, "Play",
      [](bind::Ctx& c, ClipRef clip) {
        Service* s = asc::need(c);
        return soundKey{s ? s->Play(clip.ID, Options{}, c.Node) : 0};
      },
      bind::Doc("Play plays a clip on its bus. The sound stops when the node of the script is destroyed."),
      bind::Params("clip"), bind::Example("audio.Play(Coin)"));
  bind::Func2<ClipRef, Options, soundKey>(
      b, "PlayWith",
      [](bind::Ctx& c, ClipRef clip, Options o) {
        // The service is looked up before the options are checked, so a play outside Play reports
        // its failure even when the options would have been refused as well.
        Service* s = asc::need(c);
        // Volumes that are not numbers stop here rather than reaching the mixer.
        if (!std::isfinite(o.Volume) || !std::isfinite(o.Pitch) || !std::isfinite(o.Pan) || !std::isfinite(o.FadeIn))
          return soundKey{};
        return soundKey{s ? s->Play(clip.ID, o, c.Node) : 0};
      },
      bind::Doc("PlayWith plays a clip with options."), bind::Params("clip", "options"),
      bind::Example("audio.PlayWith(Step, audio.PlayOptions{Volume: 0.5, Pitch: 1.1})"));
  // Only the position is added to a plain play: the service gets default Options, so volume and
  // pitch have to be changed afterwards through the returned handle.
  bind::Func2<ClipRef, mathx::Vec2, soundKey>(
      b, "PlayAt",
      [](bind::Ctx& c, ClipRef clip, mathx::Vec2 p) {
        Service* s = asc::need(c);
        return soundKey{s ? s->PlayAt(clip.ID, p, Options{}, c.Node) : 0};
      },
      bind::Doc("PlayAt plays a clip at a world position, fading and panning with the distance to the listener."),
      bind::Params("clip", "position"));
  bind::Func1<EventRef, soundKey>(
      b, "PlayEvent",
      [](bind::Ctx& c, EventRef e) {
        Service* s = asc::need(c);
        return soundKey{s ? s->PlayEvent(e.ID, c.Node) : 0};
      },
      bind::Doc("PlayEvent plays an audio event; a spatial event follows the node of the script."),
      bind::Params("event"), bind::Example("audio.PlayEvent(Jump)"));
  bind::Func2<EventRef, mathx::Vec2, soundKey>(
      b, "PlayEventAt",
      [](bind::Ctx& c, EventRef e, mathx::Vec2 p) {
        Service* s = asc::need(c);
        return soundKey{s ? s->PlayEventAt(e.ID, p, c.Node) : 0};
      },
      bind::Doc("PlayEventAt plays an audio event at a world position."), bind::Params("event", "position"));
  // Unlike the other plays, this one hands the service no node, so the music is not tied to the
  // script that asked for it.
  bind::Func2<ClipRef, float, soundKey>(
      b, "Music",
      [](bind::Ctx& c, ClipRef clip, float seconds) {
        Service* s = asc::need(c);
        return soundKey{s ? s->Music(clip.ID, seconds) : 0};
      },
      bind::Doc("Music loops a clip on the music bus, crossfading from the music that played over seconds."),
      bind::Params("clip", "seconds"), bind::Example("audio.Music(Theme, 1.5)"));
  bind::Proc1<float>(
      b, "StopMusic",
      [](bind::Ctx& c, float seconds) {
        // A missing service is not recorded as a failure here, because without one there is no
        // music to stop.
        if (Service* s = Service::Of(c.World)) s->StopMusic(seconds);
      },
      bind::Doc("StopMusic fades the music out over seconds."), bind::Params("seconds"));
  // The value comes from the module, not from the world's service, so reading or setting it does
  // not depend on a running world.
  bind::Func1<Bus, float>(
      b, "BusVolume", [m](bind::Ctx&, Bus bus) { return m->BusVolume(int64_t(bus)); },
      bind::Doc("BusVolume returns the session volume of a bus set by SetBusVolume; the player's settings are "
                "separate."),
      bind::Params("bus"));
  bind::Proc2<Bus, float>(
      b, "SetBusVolume", [m](bind::Ctx&, Bus bus, float v) { m->SetBusVolume(int64_t(bus), v); },
      bind::Doc("SetBusVolume sets the session volume of a bus, on top of the player's settings; it is not saved."),
      bind::Params("bus", "volume"));
  bind::Proc2<Bus, bool>(
      b, "Mute", [m](bind::Ctx&, Bus bus, bool on) { m->SetBusMuted(int64_t(bus), on); },
      bind::Doc("Mute silences a bus for this session."), bind::Params("bus", "on"));
  bind::Func1<std::string, ClipRef>(
      b, "Builtin",
      [](bind::Ctx& c, std::string name) {
        const auto& entries = asset::builtinAudioEntries();
        // The index is bounded by both lists, so a shorter entry list makes the remaining names
        // unknown instead of reading past its end. The comparison is exact: "Beep" is found,
        // "beep" falls through to the failure.
        for (size_t i = 0; i < std::size(asc::kBuiltinNames) && i < entries.size(); ++i)
          if (name == asc::kBuiltinNames[i]) return ClipRef{entries[i].ID};
        // The failure is only recorded, so an empty ClipRef still has to be returned to the
        // script.
        c.Fail("audio: there is no built-in clip " + name + "; the built-in clips are Beep, Click, Hum and Melody");
        return ClipRef{};
      },
      bind::Doc("Builtin returns a clip that ships with the engine: Beep, Click, Hum (loopable) or Melody (loopable)."),
      bind::Params("name"), bind::Example("audio.Play(audio.Builtin(\"Beep\"))"));
  bind::Func0<mathx::Vec2>(
      b, "ListenerPosition",
      [](bind::Ctx& c) {
        Service* s = Service::Of(c.World);
        return s ? s->Listener() : mathx::Vec2{};
      },
      bind::Doc("ListenerPosition returns the last effective listener position in world space, or zero outside Play. "
                "It includes the camera fallback when no listener is active."));
  bind::Func1<Bus, float>(
      b, "WorldBusGain",
      [](bind::Ctx& c, Bus bus) {
        Service* s = Service::Of(c.World);
        // The fallback is 1 because it is the neutral gain: a script that multiplies by it leaves
        // its level unchanged, where 0 would silence it.
        return s ? s->WorldBusGain(int64_t(bus)) : 1.0f;
      },
      bind::Doc("WorldBusGain returns the last zone-selected world-layer target for a bus, or 1 outside Play. It is not "
                "the ramped mixer output or the player's settings."),
      bind::Params("bus"));
  // This acts on the whole service of the calling world; the method of the same name on Sound,
  // bound further down, holds a single sound.
  bind::Proc1<bool>(
      b, "Pause",
      [](bind::Ctx& c, bool on) {
        if (Service* s = Service::Of(c.World)) s->PauseAll(on);
      },
      bind::Doc("Pause pauses or resumes every sound of this world."), bind::Params("on"));

  // The methods attach by full name, the module path followed by the handle name, so this string
  // must follow any rename of "Sound" in the Handle call above.
  bind::Module& h = reg.HandleMethods("vorn/audio.Sound");
  bind::Func1<soundKey, bool>(
      h, "Done",
      [](bind::Ctx& c, soundKey k) {
        Service* s = Service::Of(c.World);
        // Without a service the sound counts as done, so a script that loops until Done does not
        // spin forever after the world lost its audio.
        return !s || s->Done(k.V);
      },
      bind::Doc("Done reports whether the sound ended, was stopped or is nil."));
  bind::Func1<soundKey, bool>(
      h, "Playing",
      [](bind::Ctx& c, soundKey k) {
        Service* s = Service::Of(c.World);
        // Not simply the opposite of Done: a paused sound is neither done nor playing. Without a
        // service the answer is false.
        return s && s->Playing(k.V);
      },
      bind::Doc("Playing reports whether the sound is audible now: not done, not stopping and not paused."));
  // Builds a method that takes nothing but the sound. The inner lambda copies fn, since the
  // binding is called long after installScript and its locals are gone; the outer reference
  // capture is used only while registering.
  auto control = [&](const char* name, const char* doc, auto fn) {
    bind::Proc1<soundKey>(
        h, name,
        [fn](bind::Ctx& c, soundKey k) {
          if (Service* s = Service::Of(c.World)) fn(*s, k.V);
        },
        bind::Doc(doc));
  };
  control("Stop", "Stop ends the sound with a short fade.", [](Service& s, Sound k) { s.Stop(k, 0); });
  // Reaches the same Service::Stop as Stop does, with the script's seconds in place of 0.
  bind::Proc2<soundKey, float>(
      h, "StopFade",
      [](bind::Ctx& c, soundKey k, float seconds) {
        if (Service* s = Service::Of(c.World)) s->Stop(k.V, seconds);
      },
      bind::Doc("StopFade fades the sound out over seconds."), bind::Params("seconds"));
  control("Pause", "Pause holds the sound where it is.", [](Service& s, Sound k) { s.Pause(k, true); });
  control("Resume", "Resume continues a paused sound.", [](Service& s, Sound k) { s.Pause(k, false); });
  // The counterpart of control for methods with one float. The target is a member function
  // pointer, also copied into the binding, and param is the argument name shown to script authors.
  auto setter = [&](const char* name, const char* param, const char* doc, void (Service::*fn)(Sound, float)) {
    bind::Proc2<soundKey, float>(
        h, name,
        [fn](bind::Ctx& c, soundKey k, float v) {
          if (Service* s = Service::Of(c.World)) (s->*fn)(k.V, v);
        },
        bind::Doc(doc), bind::Params(param));
  };
  setter("SetVolume", "volume", "SetVolume changes the volume with a short ramp.", &Service::SetVolume);
  setter("SetPitch", "pitch", "SetPitch changes speed and pitch, 0.25 to 4.", &Service::SetPitch);
  setter("SetPan", "pan", "SetPan pans a sound that is not spatial, -1 to 1.", &Service::SetPan);
  bind::Func1<soundKey, float>(
      h, "Position",
      [](bind::Ctx& c, soundKey k) {
        Service* s = Service::Of(c.World);
        return s ? s->Position(k.V) : 0.0f;
      },
      bind::Doc("Position returns the seconds played, within the loop for a looping sound."));
  // The kind list and the parameter names describe the same payload, one Bool called finished, and
  // have to change together.
  bind::Signal(h, "Completed", {abi::T(abi::Kind::Bool)},
               bind::Doc("Completed runs once when the sound ends: finished is false after Stop, when it was cut off, "
                         "or when its node died."),
               bind::Params("finished"));
}

}  // namespace vorn::modules::audio

namespace vorn::modules::audio {

// Supplies the three ways scripts read AudioEvent data: one record by asset id, one table row by
// key, and the row count of a table. Each loader opens a library for the scene of the calling
// script, so the result follows the caller and not the moment of binding.
core::errs::Status bindEvent(script::bind::Registry& r) {
  bind::DataLoaders<Event> l;
  // The event is returned by value, copied out of the library, because the library is local and
  // ends with the call.
  l.Record = [](bind::Ctx& c, AssetID id) -> core::errs::Result<Event> {
    auto lib = asc::eventLibrary(c);
    if (!lib) return std::unexpected(lib.error());
    auto e = data::Get<Event>(**lib, id);
    if (!e) return std::unexpected(e.error());
    return **e;
  };
  // There are three outcomes: an error when the library or the lookup fails, an empty optional
  // when the table has no such row, and a copy of the row otherwise. A missing key is thus not an
  // error.
  l.Row = [](bind::Ctx& c, AssetID table, std::string_view key) -> core::errs::Result<std::optional<Event>> {
    auto lib = asc::eventLibrary(c);
    if (!lib) return std::unexpected(lib.error());
    auto e = data::Row<Event>(**lib, table, key);
    if (!e) return std::unexpected(e.error());
    if (!*e) return std::optional<Event>();
    return std::optional<Event>(**e);
  };
  l.Rows = [](bind::Ctx& c, AssetID table) -> core::errs::Result<int64_t> {
    auto lib = asc::eventLibrary(c);
    if (!lib) return std::unexpected(lib.error());
    auto t = (*lib)->Table(table);
    if (!t) return std::unexpected(t.error());
    // The count alone would work for a table of another record type, so the type is checked by
    // name first. A table without a type yields an empty name and is refused like a mismatch.
    const std::string name = (*t)->Type ? (*t)->Type->FullName : std::string();
    if (name != "audio.AudioEvent")
      return std::unexpected(
          core::errs::Plain("table " + table.Short() + " holds " + name + ", not audio.AudioEvent"));
    return int64_t((*t)->Rows.size());
  };
  auto got = bind::DataAccess<Event>(r, "AudioEvent", std::move(l), bind::Doc("AudioEvent is an audio event asset."));
  if (!got) return std::unexpected(got.error());
  return {};
}

}  // namespace vorn::modules::audio
