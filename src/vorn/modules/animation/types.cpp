// The AnimationPlayer component: its record, enumerations, commands and registration.
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::animation {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;

// The first word of each string is the key that registerTypes repeats in FieldDoc and Runtime, so
// a rename has to be made in both functions. The words after it are flags of that one field.
void AnimationPlayer::vorn_fields(schema::FieldList<AnimationPlayer>& f) {
  VORN_FIELD(Clip, "clip");
  VORN_FIELD(PlayOnStart, "playOnStart");
  VORN_FIELD(Speed, "speed");
  VORN_FIELD(Loop, "loop");
  VORN_FIELD(TimeDomain, "timeDomain");
  // Time, Playing and Cycle are results of playback, not settings: the flags make them transient
  // and read-only, and registerTypes names the same three in schema::Runtime.
  VORN_FIELD(Time, "time,transient,readonly,category=Runtime");
  VORN_FIELD(Playing, "playing,transient,readonly,category=Runtime");
  VORN_FIELD(Cycle, "cycle,transient,readonly,category=Runtime");
}

// Fields not set here keep what AnimationPlayer{} gives them. registerTypes hands this function to
// the component as its default.
AnimationPlayer DefaultPlayer() {
  AnimationPlayer p{};
  p.PlayOnStart = true;
  p.Speed = 1;
  return p;
}

// Just records a request in the command bits. A zero clip leaves p.Clip alone, so the current clip
// is asked for again. Pending stop, pause and resume requests are dropped, so Stop followed by
// Play leaves cmdPlay without cmdStop, while a pending cmdSeek stays.
void Play(AnimationPlayer& p, ClipRef clip) {
  if (!clip.IsZero()) p.Clip = clip;
  p.st.cmd = uint8_t((p.st.cmd & ~(cmdStop | cmdPause | cmdResume)) | cmdPlay);
}
// Also withdraws a pending seek: after Seek(p, 2) and Stop, cmdSeek is gone although st.seek still
// holds 2.
void Stop(AnimationPlayer& p) { p.st.cmd = uint8_t((p.st.cmd & ~(cmdPlay | cmdPause | cmdResume | cmdSeek)) | cmdStop); }
// Pause and Resume cancel each other, so the later call wins. Neither touches cmdPlay, so Play
// followed by Pause leaves both bits set.
void Pause(AnimationPlayer& p) { p.st.cmd = uint8_t((p.st.cmd & ~cmdResume) | cmdPause); }
void Resume(AnimationPlayer& p) { p.st.cmd = uint8_t((p.st.cmd & ~cmdPause) | cmdResume); }
// A second Seek before the bits are consumed overwrites st.seek, so the last time wins. The other
// bits are kept, so a seek can go along with a play or a pause.
void Seek(AnimationPlayer& p, float t) {
  p.st.seek = t;
  p.st.cmd |= cmdSeek;
}

anim::LoopMode effectiveLoop(LoopOverride o, const anim::Clip& c) {
  switch (o) {
    case LoopOverride::Once: return anim::LoopOnce;
    case LoopOverride::Loop: return anim::LoopLoop;
    case LoopOverride::PingPong: return anim::LoopPingPong;
    default: return c.Loop;
  }
}

// The component is registered only after both enumerations succeeded. Their errors are collected
// first, so one call reports both failures instead of stopping at the first.
errs::Status Module::registerTypes(module::Registry& r) {
  std::vector<errs::Error> failed;
  if (auto ok = module::Enum<TimeDomain>(r, "animation.TimeDomain", {{"game", 0}, {"unscaled", 1}}); !ok)
    failed.push_back(ok.error());
  // The numbers have to equal the enumerators that effectiveLoop switches on, or a chosen name
  // would select another mode.
  if (auto ok = module::Enum<LoopOverride>(r, "animation.LoopOverride",
                                           {{"clip", 0}, {"once", 1}, {"loop", 2}, {"pingPong", 3}});
      !ok)
    failed.push_back(ok.error());
  if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  auto b = module::Component<AnimationPlayer>(
      r, schema::Name("animation.AnimationPlayer"),
      schema::Doc("Plays an animation clip on its node and the nodes below it: property tracks, sprite frames and "
                  "events. Clip time, gameplay events and tracks other than the transform pose advance on fixed "
                  "steps, so a replay gives the same result at any frame rate."),
      schema::FieldDoc("clip", "Clip to play."), schema::FieldDoc("playOnStart", "Starts the clip when Play starts."),
      schema::FieldDoc("speed", "Playback speed: 1 is normal, 2 twice as fast; a negative speed plays backwards."),
      schema::FieldDoc("loop", "clip keeps the loop mode of the clip; once, loop and pingPong override it."),
      schema::FieldDoc("timeDomain", "game follows game time and pauses with it; unscaled runs in real time while "
                                     "paused, for menus and other presentation."),
      schema::FieldDoc("time", "Time inside the clip, in seconds."),
      schema::FieldDoc("playing", "Whether the clip plays."),
      schema::FieldDoc("cycle", "Cycles of a looping clip so far."), schema::Runtime("time", "playing", "cycle"));
  // Display data needs a descriptor, hence the test. The calls after it run either way, and
  // b.Err() is read once at the end.
  if (b.Descriptor()) b.Category("Animation").Display("Animation Player").Icon("animation.player");
  b.Default(DefaultPlayer);
  // The script methods forward to the free functions above, so they too just set command bits; the
  // animation:: qualifier is there because a plain name would be looked up in Module first.
  // SetSpeed is the exception: it writes the Speed field directly and leaves no command.
  b.Proc1<ClipRef>(
       "Play", [](bind::Ctx&, AnimationPlayer* p, ClipRef c) { animation::Play(*p, c); },
       bind::Doc("Play starts a clip from its beginning on the next fixed step; nil plays the current clip again."),
       bind::Params("clip"), bind::Example("node.Get<AnimationPlayer>().Play(Attack)"))
      .Proc0(
          "Stop", [](bind::Ctx&, AnimationPlayer* p) { animation::Stop(*p); },
          bind::Doc("Stop ends the clip on the next fixed step: tracks with onEnd=restore get back the values they "
                    "had before Play, Finished runs with cycle -1."))
      .Proc0(
          "Pause", [](bind::Ctx&, AnimationPlayer* p) { animation::Pause(*p); },
          bind::Doc("Pause holds the clip where it is."))
      .Proc0(
          "Resume", [](bind::Ctx&, AnimationPlayer* p) { animation::Resume(*p); },
          bind::Doc("Resume continues a paused clip."))
      .Proc1<float>(
          "Seek", [](bind::Ctx&, AnimationPlayer* p, float t) { animation::Seek(*p, t); },
          bind::Doc("Seek jumps to a time inside the clip on the next fixed step without firing the events in "
                    "between."),
          bind::Params("time"))
      .Proc1<float>(
          "SetSpeed", [](bind::Ctx&, AnimationPlayer* p, float s) { p->Speed = s; },
          bind::Doc("SetSpeed changes the playback speed; a negative speed plays backwards."), bind::Params("speed"));
  sig.finished = b.Signal1<int64_t>(
      "Finished", "Finished runs when a clip that does not loop ends, with cycle 0, or after Stop, with cycle -1.",
      {"cycle"});
  sig.event = b.Signal2<int64_t, float>(
      "Event", "Event runs when the clip reaches an event; anim.EventName(id) gives its name.", {"id", "payload"});
  // Read after the signals are declared, so that an error from any step on the builder is returned
  // here.
  if (b.Err()) return std::unexpected(b.Err());
  return {};
}

}  // namespace vorn::modules::animation
