/*
 * Exercises the headless platform through its events, window, clipboard and audio output. With a
 * nonzero step, each PollEvents call moves the clock by one step and lets the audio output consume
 * one step of sound, so expected values are counted in polls. With a step of zero, time runs by
 * itself, or comes from the function handed to Audio. Events pushed by a test wait in the platform
 * until the next poll delivers them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vorn/platform/headless/headless.hpp"

namespace pf = vorn::platform;
namespace hl = vorn::platform::headless;

namespace {

// Appends and never clears, so a test that reuses the vector must clear it or count the earlier
// events too.
void pollInto(hl::Platform& p, std::vector<pf::Event>& out) {
  p.PollEvents([&](const pf::Event& e) { out.push_back(e); });
}

// Leaves Window at its default, which lets the tests see the platform fill in the metrics.
pf::Event kindEvent(pf::EventKind k) {
  pf::Event e;
  e.Kind = k;
  return e;
}

}  // namespace

TEST(Headless, SteppedTime) {
  hl::Platform p({1.0 / 60, {}});
  EXPECT_EQ(p.Now(), 0.0);
  std::vector<pf::Event> got;
  pollInto(p, got);
  EXPECT_DOUBLE_EQ(p.Now(), 1.0 / 60);
  pollInto(p, got);
  EXPECT_DOUBLE_EQ(p.Now(), 2.0 / 60);

  // A step of zero selects a running clock, which moves on without a poll.
  hl::Platform real({0, {}});
  const double a = real.Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(real.Now(), a);
}

TEST(Headless, WindowLifecycleAndEvents) {
  hl::Platform p({1.0 / 60, {}});
  pf::WindowDesc d;
  // Sizes of zero or below are replaced by the default 1280 x 720 instead of failing.
  d.Width = 0;
  d.Height = -1;
  auto w = p.CreateWindow(d);
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)->Metrics(), (pf::WindowMetrics{1280, 720, 1280, 720, 1, 1}));
  auto second = p.CreateWindow(d);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "platform.window: headless platform supports a single window");

  p.Push(kindEvent(pf::EventKind::KeyDown));
  pf::Event resize = kindEvent(pf::EventKind::WindowResized);
  resize.Window = {800, 600, 800, 600, 1, 1};
  p.Push(resize);
  EXPECT_EQ((*w)->Metrics().LogicalW, 800);  // before the poll

  std::vector<pf::Event> got;
  bool pushedFromHandler = false;
  p.PollEvents([&](const pf::Event& e) {
    got.push_back(e);
    // The flag limits this to one push; without it both deliveries would queue a Quit. The pushed
    // event belongs to the next poll, so this one still delivers two.
    if (!pushedFromHandler) {
      pushedFromHandler = true;
      p.Push(kindEvent(pf::EventKind::Quit));
    }
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Window.LogicalW, 1280);  // filled with the metrics of its push
  EXPECT_EQ(got[1].Window.LogicalW, 800);
  got.clear();
  pollInto(p, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Kind, pf::EventKind::Quit);

  (*w)->Close();
  // Closing the first window frees the single place, so a new one is accepted.
  EXPECT_TRUE(p.CreateWindow(d));
}

TEST(Headless, WindowModes) {
  hl::Platform p({0, {}});
  auto w = p.CreateWindow({});
  auto* disp = dynamic_cast<pf::Displayer*>(w->get());
  ASSERT_NE(disp, nullptr);
  std::vector<pf::Event> got;

  // Asking for the mode already in force succeeds but changes no size and queues no event.
  ASSERT_TRUE(disp->SetWindowMode(pf::WindowMode::Windowed, 0, {}));
  pollInto(p, got);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ((*w)->Metrics().LogicalW, 1280);

  // Borderless ignores the requested 640 x 480 and covers the desktop, 1920 pixels wide.
  ASSERT_TRUE(disp->SetWindowMode(pf::WindowMode::Borderless, 0, {640, 480, 0}));
  auto* hw = static_cast<hl::Window*>(w->get());
  EXPECT_TRUE(hw->Fullscreen());
  EXPECT_EQ(disp->WindowMode(), pf::WindowMode::Borderless);
  EXPECT_EQ((*w)->Metrics().PixelW, 1920);
  pollInto(p, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Kind, pf::EventKind::WindowResized);

  struct Case {
    int64_t index, w, h;
    std::string err;
  };
  const std::vector<Case> cases = {
      {0, 1280, 720, ""},
      {0, 1024, 768, "platform.window: display Headless has no mode 1024x768"},
      {1, 1280, 720, "platform.window: there is no display 1"},
      {-1, 1280, 720, "platform.window: there is no display -1"},
      {0, 0, 0, ""},
  };
  // An empty err means the call must succeed. The order matters: the last case sets the size
  // checked after the loop.
  for (const Case& c : cases) {
    auto s = disp->SetWindowMode(pf::WindowMode::Fullscreen, c.index, {c.w, c.h, 30});
    EXPECT_EQ(s ? "" : s.error().Text(), c.err) << c.w << "x" << c.h;
  }
  EXPECT_EQ((*w)->Metrics().PixelW, 1920);  // the last, 0 x 0, took the desktop mode
  ASSERT_TRUE(disp->SetWindowMode(pf::WindowMode::Windowed, 0, {}));
  EXPECT_FALSE(hw->Fullscreen());
}

TEST(Headless, Clipboard) {
  hl::Platform p({0, {}});
  auto w = p.CreateWindow({});
  auto* clip = dynamic_cast<pf::Clipboard*>(w->get());
  ASSERT_NE(clip, nullptr);
  // Interfaces the window lacks show up as a null cast, which is how a caller finds out.
  EXPECT_EQ(dynamic_cast<pf::ClipboardItems*>(w->get()), nullptr);
  EXPECT_EQ(dynamic_cast<pf::FileDialogs*>(w->get()), nullptr);
  std::vector<uint8_t> png = {1, 2, 3};
  ASSERT_TRUE(clip->SetClipboardData("image/png", png, "fallback"));
  // Changing the source afterwards shows that the clipboard holds its own copy.
  png[0] = 9;
  EXPECT_EQ(clip->ClipboardText(), "fallback");
  EXPECT_EQ(clip->ClipboardData("image/png"), (pf::Bytes{1, 2, 3}));
  EXPECT_FALSE(clip->ClipboardData("image/bmp"));
  // An empty payload counts as present: reading it gives empty bytes, while an absent type gives a
  // failed result.
  clip->SetClipboardData("x/empty", {}, "");
  EXPECT_EQ(clip->ClipboardData("x/empty"), pf::Bytes{});
  // Setting text replaces the whole content, typed data included.
  clip->SetClipboardText("t");
  EXPECT_FALSE(clip->ClipboardData("x/empty"));
  EXPECT_EQ(clip->ClipboardText(), "t");
}

TEST(Headless, AudioSteppedConsumption) {
  hl::Platform p({1.0 / 60, {}});
  auto out = p.OpenAudio({});
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)->Spec(), (pf::AudioSpec{48000, 2, 512}));
  auto audio = p.CurrentAudio();
  std::vector<float> block(2048 * 2);
  EXPECT_EQ((*out)->Write(block), 2048);
  std::vector<pf::Event> got;
  // One step at 48000 Hz is 800 frames: 2048 falls to 1248, then 448, and the last poll takes only
  // what is left.
  for (int64_t want : {1248, 448, 0}) {
    pollInto(p, got);
    EXPECT_EQ((*out)->Queued(), want);
  }
  EXPECT_EQ(audio->Consumed(), 2048);

  size_t sunk = 0;
  audio->SetSink([&](std::span<const float> s) { sunk = s.size(); });
  // At two channels, 1001 samples hold 500 whole frames; the odd sample is not taken, so the sink
  // sees 1000.
  EXPECT_EQ((*out)->Write(std::vector<float>(1001)), 500);
  EXPECT_EQ(sunk, 1000u);
  EXPECT_EQ(audio->Written(), 2548);

  (*out)->Pause(true);
  pollInto(p, got);
  EXPECT_EQ((*out)->Queued(), 500);
  (*out)->Pause(false);
  audio->Stall(true);
  pollInto(p, got);
  EXPECT_EQ((*out)->Queued(), 500);
  audio->Stall(false);
  pollInto(p, got);
  EXPECT_EQ((*out)->Queued(), 0);

  // Opening another output retires the first, which then accepts nothing and reports an empty
  // queue.
  auto second = p.OpenAudio({44100, 1, 256});
  EXPECT_EQ((*out)->Write(block), 0);
  EXPECT_EQ((*out)->Queued(), 0);
  EXPECT_EQ((*second)->Spec(), (pf::AudioSpec{44100, 1, 256}));
}

TEST(Headless, AudioCarriesFractions) {
  // A step is 44.1 frames. The fraction carries over, so ten steps consume 441 frames, with the
  // extra one in the tenth.
  hl::Audio a({44100, 1, 512}, 0.001, nullptr);
  a.Write(std::vector<float>(1000));
  std::vector<int64_t> steps;
  int64_t before = 1000;
  for (int i = 0; i < 10; i++) {
    a.advance();
    const int64_t q = a.Queued();
    steps.push_back(before - q);
    before = q;
  }
  EXPECT_EQ(steps, (std::vector<int64_t>{44, 44, 44, 44, 44, 44, 44, 44, 44, 45}));
}

TEST(Headless, AudioRealTimeSkipsPausedTime) {
  double now = 0;
  // The lambda reads now by reference, so each assignment below moves the clock. At 1000 Hz, half
  // a second is 500 frames.
  hl::Audio a({1000, 1, 512}, 0, [&] { return now; });
  a.Write(std::vector<float>(5000));
  now = 1.0;
  EXPECT_EQ(a.Queued(), 5000);  // the first tick only starts the clock
  now = 1.5;
  EXPECT_EQ(a.Queued(), 4500);
  a.Pause(true);
  now = 3.0;
  a.advance();
  a.Pause(false);
  now = 3.25;
  EXPECT_EQ(a.Queued(), 4250);  // the paused second and a half is not consumed
}
