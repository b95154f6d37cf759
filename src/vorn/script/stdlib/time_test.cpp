// vorn/time and vorn/log from compiled scripts: the world clock when the context has
// one, the context's values when it has none, the setters' faults, and log lines at
// their levels on the context's channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/script/stdlib/harness_test.hpp"

namespace vorn::script::stdlib::timetest {

using stdtest::FaultText;
using stdtest::Lib;

// Elapsed and UnscaledElapsed are bound as double, but the wrappers return the script's float,
// which is why the tests below narrow their expected values to float.
const char* const kTimeScript = R"(package game

import "vorn/log"
import "vorn/time"

func Delta() float { return time.Delta() }
func Unscaled() float { return time.Unscaled() }
func Fixed() float { return time.Fixed() }
func Elapsed() float { return time.Elapsed() }
func UnscaledElapsed() float { return time.UnscaledElapsed() }
func Scale() float { return time.Scale() }
func SetScale(s float) { time.SetScale(s) }
func Frame() int { return time.Frame() }
func Tick() int { return time.Tick() }
func IsPaused() bool { return time.IsPaused() }
func SetPaused(p bool) { time.SetPaused(p) }

func LogAll(msg string) {
	log.Debug(msg)
	log.Info(msg)
	log.Warn(msg)
	log.Error(msg)
}
)";

// Dt, Fixed and Elapsed get different values, so a reader that took the wrong field would show.
// All three are exact in binary, which lets the checks use plain equality.
TEST(ScriptTime, WithoutAClockReadersFallBackToTheContext) {
  Lib lib(kTimeScript);
  lib.Ctx.Dt = 0.25f;
  lib.Ctx.Fixed = 0.125f;
  lib.Ctx.Elapsed = 3.5;
  lib.Ctx.Frame = uint64_t(1) << 63;  // read as a signed int
  EXPECT_EQ(lib.F("Delta"), 0.25f);
  EXPECT_EQ(lib.F("Unscaled"), 0.25f);
  EXPECT_EQ(lib.F("Fixed"), 0.125f);
  EXPECT_EQ(lib.F("Elapsed"), 3.5f);
  EXPECT_EQ(lib.F("UnscaledElapsed"), 3.5f);
  EXPECT_EQ(lib.F("Scale"), 1.0f);
  EXPECT_EQ(lib.I("Frame"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(lib.I("Tick"), 0);
  EXPECT_EQ(lib.One("IsPaused").A, 0u);
  EXPECT_EQ(FaultText(lib.Call("SetScale", {vm::Float(1)})), "VNS6010 this script has no world clock");
  // The value with 1 in its first member is the script's true.
  EXPECT_EQ(FaultText(lib.Call("SetPaused", {vm::Value{1, 0}})), "VNS6010 this script has no world clock");
}

// The clock is advanced by two frames of 0.05 and 0.1 real seconds. The last real delta is
// therefore 0.1, the real total 0.15, and the game delta at scale 0.5 is 0.1 × 0.5 = 0.05.
TEST(ScriptTime, WithAClockReadersSeeItsSpans) {
  Lib lib(kTimeScript);
  core::clock::Time clock;
  clock.SetScale(0.5);
  (void)clock.Begin(0.05);
  (void)clock.Begin(0.5);  // cut to the longest frame, 0.1
  (void)clock.BeginTick();
  lib.Ctx.Time = &clock;
  // The test fills these context fields by hand, since Delta and Elapsed do not look at the clock.
  lib.Ctx.Dt = 0.05f;
  lib.Ctx.Elapsed = clock.Span(core::clock::Game).Elapsed;
  EXPECT_EQ(lib.F("Delta"), 0.05f);
  EXPECT_EQ(lib.F("Unscaled"), 0.1f);
  EXPECT_EQ(lib.F("Fixed"), float(1.0 / 60));
  EXPECT_EQ(lib.F("Elapsed"), float(clock.Span(core::clock::Game).Elapsed));
  // In double, 0.05 + 0.1 may differ from 0.15 in the last bit; narrowing both sides to float
  // removes that difference.
  EXPECT_EQ(lib.F("UnscaledElapsed"), float(0.15));
  EXPECT_EQ(lib.F("Scale"), 0.5f);
  EXPECT_EQ(lib.I("Tick"), 1);
}

TEST(ScriptTime, SetScaleAcceptsZeroToEightAndStoresNaNAsZero) {
  Lib lib(kTimeScript);
  core::clock::Time clock;
  lib.Ctx.Time = &clock;
  const struct {
    float in;
    std::string fault;
    double scale;  // the clock's scale afterwards
  } cases[] = {
      {8, "", 8},
      {0, "", 0},
      {0.25f, "", 0.25},
      {9, "VNS6010 time scale 9 is outside 0..8", 0.25},
      {-0.5f, "VNS6010 time scale -0.5 is outside 0..8", 0.25},
      {2e6f, "VNS6010 time scale 2e+06 is outside 0..8", 0.25},
      {-std::numeric_limits<float>::infinity(), "VNS6010 time scale -Inf is outside 0..8", 0.25},
      {std::numeric_limits<float>::quiet_NaN(), "", 0},
  };
  // The rows run in order against one clock. The rejected ones expect 0.25 because the third row
  // stored it, so reordering the table breaks them. The NaN row then moves the scale to 0, which
  // shows that the value was stored and not refused.
  for (const auto& c : cases) {
    EXPECT_EQ(FaultText(lib.Call("SetScale", {vm::Float(c.in)})), c.fault) << c.in;
    EXPECT_EQ(clock.Scale(), c.scale) << c.in;
  }
}

TEST(ScriptTime, SetPausedClearsAPendingStep) {
  Lib lib(kTimeScript);
  core::clock::Time clock;
  lib.Ctx.Time = &clock;
  ASSERT_TRUE(lib.Call("SetPaused", {vm::Value{1, 0}}));
  EXPECT_TRUE(clock.Paused());
  EXPECT_EQ(lib.One("IsPaused").A, 1u);
  // A step requested while paused stays pending until it is used; resuming must drop it. The
  // captured state is where the test reads that pending value.
  clock.StepFrame();
  ASSERT_TRUE(lib.Call("SetPaused", {vm::Value{0, 0}}));
  core::clock::TimeState st;
  clock.Capture(st);
  EXPECT_EQ(st.pending, core::clock::Pending::None);
  EXPECT_FALSE(clock.Paused());
}

TEST(ScriptLog, MessagesGoToTheChannelAtTheirLevels) {
  Lib lib(kTimeScript);
  // Channel and message are copied into owned strings, so the lines can still be read after the
  // sink's callback has returned.
  struct line {
    core::log::Level level;
    std::string channel, msg;
    size_t fields;
  };
  std::vector<line> got;
  // The sink writes to got by reference, so got is declared before the logger and outlives it.
  auto logger = core::log::New({std::make_shared<core::log::FuncSink>([&got](const core::log::Record& r) {
    got.push_back({r.Level, std::string(r.Channel), std::string(r.Msg), r.Fields.size()});
  })});
  core::log::ChannelLogger ch(logger, "script");

  // An empty value stands for the empty string here. The call must succeed and add nothing, or the
  // count of three below would be wrong.
  ASSERT_TRUE(lib.Call("LogAll", {vm::Value{}}));  // no logger: nothing, no fault
  lib.Ctx.Log = &ch;
  ASSERT_TRUE(lib.Call("LogAll", {vm::Value{}}));  // an empty message is written empty
  ASSERT_EQ(got.size(), 3u);                       // debug is below the logger's level
  EXPECT_EQ(got[0].level, core::log::Level::INFO);
  EXPECT_EQ(got[1].level, core::log::Level::WARN);
  EXPECT_EQ(got[2].level, core::log::Level::ERROR);
  for (const auto& l : got) {
    EXPECT_EQ(l.channel, "script");
    EXPECT_EQ(l.msg, "");
    EXPECT_EQ(l.fields, 0u);
  }
  // Clearing restarts the indexes at 0. The level is lowered on the logger after the channel was
  // built, and the channel follows it: all four lines now arrive, debug first.
  got.clear();
  logger->SetLevel(core::log::Level::DEBUG);
  const std::string text = "ready Player";
  ASSERT_TRUE(lib.Call("LogAll", {lib.Machine().NewString(text)}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].level, core::log::Level::DEBUG);
  EXPECT_EQ(got[0].msg, text);
}

}  // namespace vorn::script::stdlib::timetest
