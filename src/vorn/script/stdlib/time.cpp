// vorn/time: the world clock as the call context carries it. Readers fall back to the
// values the script runtime stored in the context (or to fixed defaults) when the world
// runs without a clock; the two setters need the clock and fail without it.
#include <cstdint>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib::detail {

// Delta, Elapsed and Frame read the context even when a clock is present; the other readers ask
// the clock first. The setters write only to the clock, so after SetScale a script sees the new
// Scale in the same call, while Delta keeps returning the Dt already stored in its context.
void installTime(bind::Module& m) {
  namespace clk = core::clock;

  // There is no branch for the kind of update: the result is whatever step length Dt holds when
  // the call is made.
  bind::Func0<float>(
      m, "Delta", [](Ctx& c) { return c.Dt; },
      Doc("Delta returns the game seconds since the previous frame: real time × Scale, 0 while paused. Inside "
          "FixedUpdate it is the fixed step."),
      Example("x += Speed * time.Delta()"));
  // Without a clock there is no separate real span, so this gives the same number as Delta.
  bind::Func0<float>(
      m, "Unscaled", [](Ctx& c) { return c.Time ? float(c.Time->Span(clk::Real).Delta) : c.Dt; },
      Doc("Unscaled returns the real seconds since the previous frame, ignoring Scale and pause."),
      Example("menuFade += time.Unscaled()"));
  bind::Func0<float>(
      m, "Fixed", [](Ctx& c) { return c.Time ? float(c.Time->FixedDelta()) : c.Fixed; },
      Doc("Fixed returns the fixed step length in seconds, 1/60 by default. Scale does not change it; it changes how "
          "many steps run."),
      Example("steps := int(1 / time.Fixed())"));
  bind::Func0<double>(
      m, "Elapsed", [](Ctx& c) { return c.Elapsed; },
      Doc("Elapsed returns the game seconds since Play started. It stops while paused and follows Scale."),
      Example("y := math.Sin(time.Elapsed() * 3)"));
  // The fallback is the context's game time, so without a clock this equals Elapsed.
  bind::Func0<double>(
      m, "UnscaledElapsed", [](Ctx& c) { return c.Time ? c.Time->Span(clk::Real).Elapsed : c.Elapsed; },
      Doc("UnscaledElapsed returns the real seconds since Play started, pauses included."),
      Example("blink := math.Sin(time.UnscaledElapsed() * 6)"));
  // The fallback of 1 is normal speed, so a script that multiplies by the scale is unaffected when
  // there is no clock.
  bind::Func0<float>(
      m, "Scale", [](Ctx& c) { return c.Time ? float(c.Time->Scale()) : 1.0f; },
      Doc("Scale returns the time scale: 1 is normal speed, 0.5 is half speed, 0 freezes game time without pausing."),
      Example("if time.Scale() < 1 {"));
  bind::Proc1<float>(
      m, "SetScale",
      [](Ctx& c, float scale) {
        // The missing clock is tested before the range, so a scale of 9 without a clock reports
        // the clock. The return matters as much as the message: it keeps the last line from using
        // a null pointer.
        if (!c.Time) return c.Fail("this script has no world clock");
        // NaN passes this test on purpose: the clock stores it as 0.
        if (scale < 0 || scale > 8)
          return c.Fail("time scale " + core::strs::FormatFloat32(scale) + " is outside 0..8");
        // Both bounds are accepted, so 0 and 8 arrive here, while 9 or -0.5 has already returned
        // and left the old scale in place. Widening a float to double is exact.
        c.Time->SetScale(double(scale));
      },
      Doc("SetScale sets the time scale from 0 to 8. The fixed step stays the same, so the simulation stays stable; "
          "only the number of steps changes."),
      Params("scale"), Example("time.SetScale(0.25)"));
  // The conversion to a signed int wraps: a count of 2^63 reads as the smallest int64.
  bind::Func0<int64_t>(
      m, "Frame", [](Ctx& c) { return int64_t(c.Frame); },
      Doc("Frame returns the number of frames this world has run, paused frames included."),
      Example("if time.Frame() % 60 == 0 {\n\tlog.Info(\"tick\")\n}"));
  bind::Func0<int64_t>(
      m, "Tick", [](Ctx& c) { return c.Time ? int64_t(c.Time->Tick()) : int64_t(0); },
      Doc("Tick returns the number of the current or last fixed step. It is the same number the profiler and the "
          "Event Monitor show."),
      Example("log.Info(\"landed on tick \" + string(time.Tick()))"));
  // The null test comes first and short-circuits, so a world without a clock counts as not paused.
  bind::Func0<bool>(
      m, "IsPaused", [](Ctx& c) { return c.Time && c.Time->Paused(); },
      Doc("IsPaused reports whether game time is paused."), Example("if time.IsPaused() {"));
  bind::Proc1<bool>(
      m, "SetPaused",
      [](Ctx& c, bool paused) {
        if (!c.Time) return c.Fail("this script has no world clock");
        c.Time->SetPaused(paused);
      },
      Doc("SetPaused pauses or resumes game time. While paused, Update, FixedUpdate and game-time coroutines of "
          "ordinary scripts do not run."),
      Params("paused"), Example("time.SetPaused(true)"));
}

}  // namespace vorn::script::stdlib::detail
