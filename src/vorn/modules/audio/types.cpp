// The audio module's authoring records: enumerations, the event data type, the three
// components with their defaults, checks and script surface, and the asset check of
// imported sounds.
#include <algorithm>
#include <cmath>

#include "vorn/asset/artifacts.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/ctx.hpp"

namespace vorn::modules::audio {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;

// The text before the first comma is the key used in event documents and in the FieldDoc calls of
// registerTypes; it may differ from the member, as VolumeRand is written volumeRandom. Renaming a
// key therefore means changing documents and registration with it, while renaming a member does
// not.
void Event::vorn_fields(schema::FieldList<Event>& f) {
  VORN_FIELD(Variants, "variants");
  VORN_FIELD(Volume, "volume,min=0,max=2");
  VORN_FIELD(VolumeRand, "volumeRandom,min=0,max=1");
  // The range runs from two octaves down (0.25) to two octaves up (4) and keeps the speed above
  // zero.
  VORN_FIELD(Pitch, "pitch,min=0.25,max=4");
  VORN_FIELD(PitchRand, "pitchRandom,min=0,max=1");
  VORN_FIELD(Bus, "bus");
  VORN_FIELD(Priority, "priority,min=0,max=255");
  VORN_FIELD(MaxVoices, "maxVoices,min=0,max=64");
  VORN_FIELD(Steal, "steal");
  VORN_FIELD(Cooldown, "cooldown,min=0");
  VORN_FIELD(Spatial, "spatial");
  // Each distance is only bounded below here. A field's range cannot refer to another field, so
  // validateEvent compares the two.
  VORN_FIELD(MinDistance, "minDistance,min=0");
  VORN_FIELD(MaxDistance, "maxDistance,min=0");
  VORN_FIELD(Rolloff, "rolloff");
  VORN_FIELD(PanWidth, "panWidth,min=0,max=1");
  VORN_FIELD(Loop, "loop");
  VORN_FIELD(PauseWith, "pauseWith");
}

// Shares its playback keys and ranges with Event, so a setting reads the same in both. Pan exists
// only here, while variants, randomness, voice limit and cooldown exist only on the event.
void AudioSource2D::vorn_fields(schema::FieldList<AudioSource2D>& f) {
  VORN_FIELD(Clip, "clip");
  VORN_FIELD(Event, "event");
  VORN_FIELD(Volume, "volume,min=0,max=2");
  VORN_FIELD(Pitch, "pitch,min=0.25,max=4");
  VORN_FIELD(Pan, "pan,min=-1,max=1");
  VORN_FIELD(Bus, "bus");
  VORN_FIELD(Loop, "loop");
  VORN_FIELD(PlayOnStart, "playOnStart");
  VORN_FIELD(Spatial, "spatial");
  VORN_FIELD(MinDistance, "minDistance,min=0");
  VORN_FIELD(MaxDistance, "maxDistance,min=0");
  VORN_FIELD(Rolloff, "rolloff");
  VORN_FIELD(PanWidth, "panWidth,min=0,max=1");
  VORN_FIELD(PauseWith, "pauseWith");
  // These two are written while the game runs and are not authored. Their keys must match the
  // names given to schema::Runtime in registerTypes.
  VORN_FIELD(Playing, "playing");
  VORN_FIELD(Position, "position");
}

void AudioListener2D::vorn_fields(schema::FieldList<AudioListener2D>& f) { VORN_FIELD(Active, "active"); }

// Gain stops at 1, unlike the volumes of sources and events, which go up to 2. Priority has no
// range, so a negative one is allowed and ranks below the default 0.
void AudioZone2D::vorn_fields(schema::FieldList<AudioZone2D>& f) {
  VORN_FIELD(Area, "area");
  VORN_FIELD(Bus, "bus");
  VORN_FIELD(Gain, "gain,min=0,max=1");
  VORN_FIELD(Priority, "priority");
  VORN_FIELD(FadeTime, "fadeTime,min=0");
}

// Time runs from 0 at Min Distance to 1 at Max Distance, so one curve fits any pair of distances.
core::curve::Curve DefaultRolloff() {
  // Bezier keys with automatic tangents (the zero interpolation and tangent modes).
  core::curve::Key a{}, b{}, c{};
  a.T = 0, a.V = 1;
  // With the default distances 1 and 10, time 0.5 is a distance of 5.5, where the sound is down to
  // a quarter of its volume.
  b.T = 0.5f, b.V = 0.25f;
  c.T = 1, c.V = 0;
  return core::curve::Keyed({a, b, c});
}

// Neither limits voices nor applies a cooldown, as 0 turns both off. Variants starts empty, so a
// new event reports AUD006 until it is given a clip.
Event DefaultEvent() {
  // Designated initialisers must follow the order in which the members are declared, so a new
  // member has to be added at the matching place.
  return Event{.Variants = {},
               .Volume = 1,
               .VolumeRand = 0,
               .Pitch = 1,
               .PitchRand = 0,
               .Bus = BusSfx,
               .Priority = 0,
               .MaxVoices = 0,
               .Steal = StealOldest,
               .Cooldown = 0,
               .Spatial = false,
               .MinDistance = 1,
               .MaxDistance = 10,
               .Rolloff = DefaultRolloff(),
               .PanWidth = 0.8f,
               .Loop = false,
               .PauseWith = PauseGame};
}

// Its playback values equal those of DefaultEvent, so a plain clip and a plain event start from
// the same sound. With neither Clip nor Event set, a new source reports AUD003 until one is
// chosen.
AudioSource2D DefaultSource() {
  return AudioSource2D{.Clip = {},
                       .Event = {},
                       .Volume = 1,
                       .Pitch = 1,
                       .Pan = 0,
                       .Bus = BusSfx,
                       .Loop = false,
                       .PlayOnStart = false,
                       .Spatial = false,
                       .MinDistance = 1,
                       .MaxDistance = 10,
                       .Rolloff = DefaultRolloff(),
                       .PanWidth = 0.8f,
                       .PauseWith = PauseGame,
                       .Playing = false,
                       .Position = 0};
}

// Starts active, so adding a second listener to a scene brings up AUD005 on whichever comes later
// in the hierarchy.
AudioListener2D DefaultListener() { return AudioListener2D{.Active = true}; }

// Turns the music to half over half a second while the listener is inside. At priority 0 it gives
// way to an overlapping zone on that bus with any higher number.
AudioZone2D DefaultZone() {
  return AudioZone2D{.Area = {-4, -3, 8, 6}, .Bus = BusMusic, .Gain = 0.5f, .Priority = 0, .FadeTime = 0.5f};
}

namespace audiotypes_detail {

// Fills in what the checks here have in common and leaves the subject unset. Callers that know a
// node or an asset add it afterwards, through onNode or the lambda in checkClipBytes.
problems::Diagnostic diag(std::string code, problems::Severity sev, std::string msg) {
  problems::Diagnostic d;
  d.Owner = "audio";
  d.Code = std::move(code);
  d.Severity = sev;
  d.Message = std::move(msg);
  return d;
}

// Takes the diagnostic by value and returns it, so it can wrap a diag() call directly. The node is
// kept by its ID and not its handle, but the scene is kept as a bare pointer, so it must still
// exist when the subject is followed. comp is the registered component name.
problems::Diagnostic onNode(problems::Diagnostic d, scene::Scene& s, NodeHandle n, const char* comp) {
  d.Subject.Kind = problems::SubjectComponent;
  d.Subject.Scene = &s;
  d.Subject.Node = s.ID(n);
  d.Subject.Field = comp;
  return d;
}

}  // namespace audiotypes_detail

namespace atd = audiotypes_detail;

// Gathers its findings instead of stopping at the first, so one event can report both problems; an
// empty list means it passed.
std::vector<problems::Diagnostic> validateEvent(const Event& e) {
  std::vector<problems::Diagnostic> out;
  // True for an empty list and also for one that holds only unset references. A list of one unset
  // and one real clip passes, because unset entries are skipped when a variant is picked.
  if (std::ranges::none_of(e.Variants, [](const ClipRef& c) { return !c.IsZero(); }))
    out.push_back(atd::diag("AUD006", problems::Error, "Audio Event has no variants to play"));
  // Equal distances are refused too: with 5 and 5 there is no span left to map onto the rolloff's
  // time from 0 to 1. Sounds that are not spatial ignore the distances and are not checked.
  if (e.Spatial && e.MaxDistance <= e.MinDistance)
    out.push_back(atd::diag("AUD006", problems::Error,
                            "Audio Event: Max Distance must be larger than Min Distance for a spatial sound"));
  return out;
}

// The missing and the doubled sound exclude each other, so a source gets at most one AUD003, plus
// AUD004 if it is spatial.
std::vector<problems::Diagnostic> validateSource(scene::Scene& s, NodeHandle n, const AudioSource2D& c) {
  std::vector<problems::Diagnostic> out;
  const bool clip = !c.Clip.IsZero(), ev = !c.Event.IsZero();
  if (!clip && !ev)
    out.push_back(atd::onNode(
        atd::diag("AUD003", problems::Warning, "Audio Source 2D has neither a Clip nor an Event"), s, n,
        "audio.AudioSource2D"));
  // Only a note, since the source still plays: the event wins and nothing is broken.
  if (clip && ev)
    out.push_back(atd::onNode(atd::diag("AUD003", problems::Info,
                                        "Audio Source 2D plays its Event; Clip and the playback fields are ignored"),
                              s, n, "audio.AudioSource2D"));
  if (c.Spatial) {
    bool any = false;
    // The callback cannot end the walk early, so it only raises a flag. A listener counts when it
    // is active and its node is still alive.
    scene::storeOf<AudioListener2D>(s)->Each([&](NodeHandle h, AudioListener2D* l) {
      if (l->Active && s.IsAlive(h)) any = true;
    });
    if (!any)
      out.push_back(atd::onNode(
          atd::diag("AUD004", problems::Info,
                    "the scene has no active Audio Listener 2D; spatial sound is heard from the camera"),
          s, n, "audio.AudioSource2D"));
  }
  return out;
}

// Called once per listener, so it decides only whether n is the one in use. Of three active
// listeners the first gets no diagnostic and the other two get one each.
std::vector<problems::Diagnostic> validateListener(scene::Scene& s, NodeHandle n, const AudioListener2D& c) {
  std::vector<problems::Diagnostic> out;
  if (!c.Active) return out;
  // The order of the walk is the rule itself: the first active listener met in pre-order is the
  // one used, so a parent comes before its children.
  for (NodeHandle h : s.PreOrder()) {
    const AudioListener2D* l = scene::Get<AudioListener2D>(s, h);
    if (!l || !l->Active) continue;
    if (h != n)
      out.push_back(atd::onNode(atd::diag("AUD005", problems::Warning,
                                          "another active Audio Listener 2D comes first in the hierarchy; this one "
                                          "is ignored"),
                                s, n, "audio.AudioListener2D"));
    // Ends the walk at the first active listener, whether or not it is n. Without it the first
    // listener would be warned about those that come after it.
    break;
  }
  return out;
}

// Checks an encoded sound by decoding it. A sound that fails to decode reports only the decoder's
// own message, because there are no loop points to look at.
std::vector<problems::Diagnostic> checkClipBytes(std::span<const uint8_t> bytes, const AssetID& id) {
  std::vector<problems::Diagnostic> out;
  auto subject = [&](problems::Diagnostic d) {
    d.Subject.Kind = problems::SubjectAsset;
    d.Subject.Asset = id;
    return d;
  };
  auto a = asset::DecodeAudio(bytes);
  if (!a) {
    out.push_back(subject(atd::diag("AUD001", problems::Error, a.error().Text())));
    return out;
  }
  // A LoopEnd of 0 or less passes as no end given, and then only the sign of LoopStart matters.
  // Otherwise the loop must be non-empty and end within the sound: with 48000 frames, 1000 to
  // 48000 is accepted, while 1000 to 48001 and 1000 to 1000 are not.
  const bool ok = a->LoopStart >= 0 && (a->LoopEnd <= 0 || (a->Frames >= a->LoopEnd && a->LoopStart < a->LoopEnd));
  if (!ok)
    out.push_back(subject(
        atd::diag("AUD002", problems::Warning, "the loop points are outside the sound; the whole sound loops instead")));
  return out;
}

// Registers the enumerations, the event type and the components, and stores the signals of the
// source in m, which must not be null. A failure does not stop it: later types are still
// registered, so one run reports every problem together.
errs::Status registerTypes(module::Registry& r, Module* m) {
  std::vector<errs::Error> failures;
  auto keep = [&](const errs::Status& st) {
    if (!st) failures.push_back(st.error());
  };
  std::vector<schema::EnumValue> buses;
  // The value of a bus is its position in BusNames, so that array must hold at least kBuses names
  // in the order of the bus numbers. Reordering it would give existing numbers other names.
  for (int64_t i = 0; i < kBuses; ++i) buses.push_back({std::string(BusNames[size_t(i)]), i});
  keep(module::Enum<Bus>(r, "audio.Bus", std::move(buses)));
  // Documents write the names, as in steal=oldest, while the numbers must agree with the values of
  // the C++ enumeration.
  keep(module::Enum<Steal>(r, "audio.Steal", {{"oldest", 0}, {"quietest", 1}, {"none", 2}}));
  keep(module::Enum<PauseWith>(r, "audio.PauseWith", {{"game", 0}, {"never", 1}}));

  // Each FieldDoc is tied to its field by the key from vorn_fields, so the two lists have to
  // change together.
  auto ev = module::DataType<Event>(
      r, schema::Name("audio.AudioEvent"),
      schema::Doc("A sound to play with its variants, randomness, bus, voice limit and space."),
      schema::FieldDoc("variants", "Clips; one is picked at random on every play."),
      schema::FieldDoc("volume", "Volume of the event, before the bus."),
      schema::FieldDoc("volumeRandom", "Each play is quieter by up to this fraction."),
      schema::FieldDoc("pitch", "Playback speed and pitch; 2 is an octave up."),
      schema::FieldDoc("pitchRandom", "Each play changes the pitch by up to this fraction up or down."),
      schema::FieldDoc("bus", "Mixer bus the event plays on."),
      schema::FieldDoc("priority", "When the mixer runs out of voices, lower priorities are stolen first."),
      schema::FieldDoc("maxVoices", "Most voices of this event at once in a world; 0 is unlimited."),
      schema::FieldDoc("steal",
                       "What happens at Max Voices: stop the oldest, stop the quietest, or skip the new play."),
      schema::FieldDoc("cooldown", "Seconds of game time before the event can play again."),
      schema::FieldDoc("spatial", "Fades and pans with the distance to the listener."),
      schema::FieldDoc("minDistance", "Distance in world units up to which the sound is at full volume."),
      schema::FieldDoc("maxDistance", "Distance in world units at which the sound is silent and fully panned."),
      schema::FieldDoc("rolloff", "Volume from Min Distance (time 0) to Max Distance (time 1)."),
      schema::FieldDoc("panWidth", "How far a sound at Max Distance to the side is panned, 0 to 1."),
      schema::FieldDoc("loop", "Loops until stopped."),
      schema::FieldDoc("pauseWith", "game pauses with the world, never keeps playing."));
  ev.Display("Audio Event").Category("Audio").Default(DefaultEvent).Validate([](Event* e) { return validateEvent(*e); });
  // The builder calls return no status; a mistake in any of them is held until Err is asked, so
  // this has to come after the last call on ev.
  if (ev.Err()) failures.push_back(ev.Err());

  auto li = module::Component<AudioListener2D>(
      r, schema::Name("audio.AudioListener2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Hears spatial sound from its node. Without one the camera of the main output listens."),
      schema::FieldDoc("active", "The first active listener in the hierarchy is used."));
  li.Category("Audio").Display("Audio Listener 2D").Icon("audio.listener").Default(DefaultListener).Validate(
      [](const module::ValidateContext& ctx, AudioListener2D* c) {
        // The check walks the hierarchy, so without a scene there is nothing to compare and no
        // diagnostic is given.
        return ctx.Scene ? validateListener(*ctx.Scene, ctx.Node, *c) : std::vector<problems::Diagnostic>{};
      });
  if (li.Err()) failures.push_back(li.Err());

  auto so = module::Component<AudioSource2D>(
      r, schema::Name("audio.AudioSource2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Runtime("playing", "position"), schema::Doc("Plays a clip or an audio event from its node."),
      schema::FieldDoc("clip", "Sound to play; ignored when Event is set."),
      schema::FieldDoc("event", "Audio event to play instead of Clip; its settings replace the fields below."),
      schema::FieldDoc("volume", "Volume before the bus: 0 is silent, 1 is the clip as recorded."),
      schema::FieldDoc("pitch", "Playback speed and pitch together: 1 is normal, 2 an octave higher and twice as fast."),
      schema::FieldDoc("pan", "Left -1 to right 1, for a sound that is not spatial."),
      schema::FieldDoc("bus", "Mixer bus."), schema::FieldDoc("loop", "Loops until stopped."),
      schema::FieldDoc("playOnStart", "Plays when Play starts."),
      schema::FieldDoc("spatial", "Fades and pans with the distance to the listener."),
      schema::FieldDoc("minDistance", "Full volume up to this distance, in world units."),
      schema::FieldDoc("maxDistance", "Silent from this distance, in world units."),
      schema::FieldDoc("rolloff", "Volume from Min Distance (time 0) to Max Distance (time 1)."),
      schema::FieldDoc("panWidth", "How far a spatial sound pans when it is at Max Distance to the side: 0 stays "
                                   "centred, 1 is fully left or right."),
      schema::FieldDoc("pauseWith", "game pauses with the world, never keeps playing."),
      schema::FieldDoc("playing", "True while a sound of this source plays."),
      schema::FieldDoc("position", "Seconds into the sound."));
  so.Category("Audio").Display("Audio Source 2D").Icon("audio.source").NodeIcon(70).Default(DefaultSource).Validate(
      [](const module::ValidateContext& ctx, AudioSource2D* c) {
        // Without a scene even the Clip and Event checks are left out, since validateSource needs
        // one to name the node.
        return ctx.Scene ? validateSource(*ctx.Scene, ctx.Node, *c) : std::vector<problems::Diagnostic>{};
      });
  // Declaring a signal gives back the handle needed to raise it, so both are kept in the module.
  m->started = so.Signal0("Started", "Started runs when the source starts a sound.");
  m->finished = so.template Signal1<bool>(
      "Finished", "Finished runs when the sound of the source ends; finished is false after Stop or when it was cut off.",
      {"finished"});
  // The script methods ignore the component pointer and pass on c.Recv, the receiving node,
  // because the service finds a source by its node.
  so.Proc0(
      "Play",
      [](script::bind::Ctx& c, AudioSource2D*) {
        Service* svc = Service::Of(c.World);
        if (!svc) {
          // Only Play faults when no service runs, as a sound that was asked for would go missing.
          // The return is needed so that the null service is not used below.
          c.Fail("audio plays only during Play");
          return;
        }
        svc->PlaySource(c.Recv);
      },
      script::bind::Doc("Play starts the source from the beginning, stopping a sound it already plays."));
  so.Proc0(
      "Stop",
      [](script::bind::Ctx& c, AudioSource2D*) {
        // With no service there is no sound to end, so stopping does nothing instead of faulting.
        // A fade of 0 asks for the shortest one.
        if (Service* svc = Service::Of(c.World)) svc->StopSource(c.Recv, 0);
      },
      script::bind::Doc("Stop ends the sound of the source with a short fade."));
  so.template Proc1<float>(
      "StopFade",
      [](script::bind::Ctx& c, AudioSource2D*, float seconds) {
        if (Service* svc = Service::Of(c.World)) svc->StopSource(c.Recv, seconds);
      },
      script::bind::Doc("StopFade fades the sound of the source out over seconds."), script::bind::Params("seconds"));
  so.template Method0<bool>(
      "IsPlaying",
      [](script::bind::Ctx& c, AudioSource2D*) {
        Service* svc = Service::Of(c.World);
        // Answers false without a service, so a script can ask at any time.
        return svc && svc->SourcePlaying(c.Recv);
      },
      script::bind::Doc("IsPlaying reports whether the source plays a sound."));
  if (so.Err()) failures.push_back(so.Err());

  auto zo = module::Component<AudioZone2D>(
      r, schema::Name("audio.AudioZone2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("While the listener is inside Area, Bus is turned to Gain."),
      schema::FieldDoc("area", "Rectangle in this node's space."), schema::FieldDoc("bus", "Bus the zone turns down or up."),
      schema::FieldDoc("gain", "Volume of the bus inside the zone, 0 to 1."),
      schema::FieldDoc("priority",
                       "Among overlapping zones on one bus the highest priority wins, then the one entered later."),
      schema::FieldDoc("fadeTime", "Seconds to fade in and out of the zone."));
  // Takes no Validate function: the ranges on gain and fadeTime are the only checks a zone gets
  // here.
  zo.Category("Audio").Display("Audio Zone 2D").Icon("audio.zone").Default(DefaultZone);
  if (zo.Err()) failures.push_back(zo.Err());

  // Join turns the collected failures into a single error; with none collected its result tests
  // false and registration succeeds.
  if (auto joined = errs::Join(std::move(failures))) return std::unexpected(std::move(joined));
  return {};
}

}  // namespace vorn::modules::audio
