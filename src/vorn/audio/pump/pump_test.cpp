/*
 * Checks the pump against fake outputs with a queue level set by hand, and once with its real task
 * feeding the headless output. The fakes do not grow their queue on a write, so each Fill starts
 * from the level the test set, and the blocks and underruns it should count can be worked out
 * exactly. Only the silent-output and task tests depend on real time.
 */
#include "vorn/audio/pump/pump.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vorn/platform/headless/audio.hpp"

namespace vorn::audio::pump {
namespace {

// An output that records what it is given and reports a queue the test sets.
class fakeOutput : public Output {
 public:
  int64_t queued = 0;
  int64_t accept = -1;  // -1: everything
  int64_t writes = 0;
  void Close() override {}
  int64_t Queued() override { return queued; }
  int64_t Write(std::span<const float> s) override {
    ++writes;
    // Stereo samples count as frames in pairs, so a block of 1024 floats reports 512.
    return accept < 0 ? int64_t(s.size() / 2) : accept;
  }
};

class mutedOutput : public fakeOutput, public MutedOutput {
 public:
  bool Muted() override { return true; }
};

std::unique_ptr<mix::Mixer> mixer(int64_t rate = 48000) { return std::move(*mix::Mixer::New({rate, 0, 0, {}, 0})); }

TEST(Pump, ConfigDefaultsAndTickPeriod) {
  auto m = mixer(44100);
  Pump p(*m);
  p.SetOutput(std::make_shared<fakeOutput>(), {});
  EXPECT_EQ(p.Cfg().SampleRate, 44100);
  EXPECT_EQ(p.Cfg().Channels, 2);
  EXPECT_EQ(p.Cfg().Block, 512);
  EXPECT_EQ(p.Cfg().Target, 3);
  struct Case {
    Config cfg;
    int64_t ns;
  };
  // 4096 * 3 / 8000 s over 6 is 256 ms; 64 / 96000 s over 6 is about 0.11 ms and is raised to the
  // 1 ms minimum.
  for (const Case& c : {Case{{8000, 2, 4096, 3}, 256000000}, Case{{96000, 2, 64, 1}, 1000000},
                        Case{{48000, 2, 512, 3}, 5333333}}) {
    p.SetOutput(std::make_shared<fakeOutput>(), c.cfg);
    EXPECT_EQ(p.Period().count(), c.ns);
  }
}

TEST(Pump, FillKeepsTheTargetQueued) {
  auto m = mixer();
  Pump p(*m);
  auto out = std::make_shared<fakeOutput>();
  p.SetOutput(out, {});
  struct Case {
    int64_t queued, blocks;
  };
  // From 1000 the queue passes 1536 after two blocks, at 1512 and then 2024; at 1536 nothing is
  // due.
  for (const Case& c : {Case{0, 3}, Case{1000, 2}, Case{1536, 0}, Case{5000, 0}}) {
    out->queued = c.queued;
    EXPECT_EQ(p.Fill(), c.blocks) << c.queued;
  }
  // a refusing output gets one block a pass, and the mixer still advances
  out->queued = 0;
  out->accept = 0;
  uint64_t before = m->Clock();
  EXPECT_EQ(p.Fill(), 1);
  EXPECT_EQ(m->Clock() - before, 512u);
  // 3 + 2 + 0 + 0 from the table and 1 refused block.
  EXPECT_EQ(p.Stats().Blocks, 6u);
}

TEST(Pump, UnderrunsCountOnlyWithActiveVoices) {
  auto m = mixer();
  Pump p(*m);
  auto out = std::make_shared<fakeOutput>();
  p.SetOutput(out, {});
  p.Fill();
  out->queued = 0;
  p.Fill();
  EXPECT_EQ(p.Stats().Underruns, 0u);
  auto mem = std::make_shared<mix::Memory>(mix::Memory{std::vector<float>(96000, 0.1f), 48000, 2, 0, 0, true});
  mix::PlayParams pp;
  pp.Memory = mem;
  m->Play(pp);
  p.Fill();
  p.Fill();
  p.Fill();
  // The played voice is not yet active when the first of these three fills checks, so only the
  // last two count.
  EXPECT_EQ(p.Stats().Underruns, 2u);
  EXPECT_EQ(p.Stats().Voices, 1);
}

TEST(Pump, SilentOutputSkipsByWallClock) {
  auto m = mixer();
  Pump p(*m);
  p.SetOutput(std::make_shared<mutedOutput>(), {});
  // The first silent pass only notes the time; the second skips what has elapsed since.
  EXPECT_EQ(p.Fill(), 0);
  EXPECT_EQ(m->Clock(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  p.Fill();
  // at least the time slept, at 48 frames a millisecond
  EXPECT_GE(m->Clock(), 2400u);
}

TEST(Pump, TaskPlaysIntoTheHeadlessOutputAndStops) {
  auto m = mixer();
  Pump p(*m);
  platform::AudioSpec spec{48000, 2, 512};
  auto headless = std::make_shared<platform::headless::Audio>(spec, 0.0, [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  p.Stop();  // never started: returns at once
  p.SetOutput(PlatformOutput(headless), {});
  p.Start();
  p.Start();
  // 9600 interleaved floats are 4800 stereo frames, the least the output must have been given at
  // the end.
  auto mem = std::make_shared<mix::Memory>(mix::Memory{std::vector<float>(9600, 0.1f), 48000, 2, 0, 0, false});
  mix::PlayParams pp;
  pp.Memory = mem;
  auto id = m->Play(pp);
  // 0.1 s of sound plays through; the limit only guards a stuck task
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m->Live(id) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  p.Stop();
  EXPECT_FALSE(p.Running());
  EXPECT_FALSE(m->Live(id));
  EXPECT_GE(headless->Written(), 4800);
  p.Close();
}

}  // namespace
}  // namespace vorn::audio::pump
