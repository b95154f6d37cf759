#include "vorn/editor/panels/profiler/profiler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/core/stats/stats.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::profiler {
namespace {

namespace trace = vorn::core::trace;
using vorn::core::stats::Frame;

Frame frameOf(double ms) {
  Frame f{};
  f.FrameTime = ms / 1000;
  f.UpdateTime = ms / 2000;
  return f;
}

struct notices final : services::Notices {
  void Ask(core::context::Question) override {}
  void Notify(core::context::Level level, std::string text) override { got.push_back({level, std::move(text)}); }
  std::vector<std::pair<core::context::Level, std::string>> got;
};

struct nav final : services::Navigation {
  void Open(const core::context::Location& loc) override { opened.push_back(loc); }
  std::vector<core::context::Location> opened;
};

class Profiler : public ::testing::Test {
 protected:
  void record(Panel& p, double ms, double t, bool playing = false, bool scripts = false) {
    const Frame f = frameOf(ms);
    p.Record(&f, t, game, renderer, scriptStats, scripts, playing);
  }
  std::string draw(Panel& p, float w = 600, float h = 400) {
    return ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      p.Draw(f, {0, 0, w, h});
    }));
  }

  core::play::Stats game;
  render::Stats renderer;
  services::ScriptStats scriptStats;
  notices note;
  nav navigation;
  ui::uitest::Driver drv{600, 400};
};

TEST_F(Profiler, SamplesCloseIntoBucketsOfTheChosenLength) {
  Panel p(Deps{});
  // At 60 samples a second a 0.25 s bucket closes on its sixteenth sample.
  for (int i = 0; i < 15; ++i) record(p, 10 + i, i / 60.0);
  EXPECT_EQ(p.Buckets(), 0);
  record(p, 25, 15 / 60.0);
  ASSERT_EQ(p.Buckets(), 1);
  auto [last, mean, peak] = p.series(0);
  EXPECT_FLOAT_EQ(last, 17.5f);  // the mean of 10..25
  EXPECT_FLOAT_EQ(mean, 17.5f);
  EXPECT_FLOAT_EQ(peak, 25);
  // A second bucket of a steady 30 ms: the mean over both, the peak of both.
  for (int i = 0; i < 16; ++i) record(p, 30, 1 + i / 60.0);
  ASSERT_EQ(p.Buckets(), 2);
  const auto two = p.series(0);
  EXPECT_FLOAT_EQ(two[0], 30);
  EXPECT_FLOAT_EQ(two[1], (17.5f + 30) / 2);
  EXPECT_FLOAT_EQ(two[2], 30);
  // The game series have no data outside play: all zero.
  EXPECT_EQ(p.series(6), (std::array<float, 3>{0, 0, 0}));
  // A missing frame records nothing; the clock going back counts no gap.
  p.Record(nullptr, 2, game, renderer, scriptStats, false, false);
  EXPECT_EQ(p.Buckets(), 2);
}

TEST_F(Profiler, PlayAndScriptsStartTheirSeriesAfresh) {
  Panel p(Deps{});
  game.Nodes = 12;
  scriptStats.Instructions = 500;
  // One closed bucket per batch of 16 samples at 60 a second.
  auto batch = [&](double t0, bool playing, bool scripts) {
    for (int i = 0; i < 16; ++i) record(p, 10, t0 + i / 60.0, playing, scripts);
  };
  batch(0, false, false);
  EXPECT_EQ(p.Valid(9), 1);
  // Play starts: series 6 to 14 forget what they had, the editor's keep theirs.
  batch(1, true, false);
  EXPECT_EQ(p.Valid(0), 2);
  EXPECT_EQ(p.Valid(9), 1);
  EXPECT_FLOAT_EQ(p.series(9)[0], 12);
  EXPECT_FLOAT_EQ(p.series(10)[0], 0) << "no script figures without a valid script host";
  // The first valid script figures start series 10 to 14 again.
  batch(2, true, true);
  EXPECT_EQ(p.Valid(9), 2);
  EXPECT_EQ(p.Valid(10), 1);
  EXPECT_FLOAT_EQ(p.series(10)[2], 500);
}

// One traced frame in which the zone slow takes longest among the children of "update".
void traceFrame(trace::Tracer& tracer, trace::ZoneID update, trace::ZoneID slow, trace::ZoneID quick) {
  tracer.BeginFrame();
  auto outer = tracer.Begin(update);
  auto a = tracer.Begin(slow);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  a.End();
  auto b = tracer.Begin(quick);
  b.End();
  outer.End();
  tracer.EndFrame();
}

// Three slow frames in a row make a run; the first run a zone causes is warned about,
// later ones of the same zone only count (the Profiler shows them), a new zone warns once
// in turn. Frames the editor did not need fast (idle, loading, and the one after them)
// never count.
TEST_F(Profiler, SlowFramesWarnOncePerZoneAndCountTheRest) {
  trace::Tracer tracer;
  tracer.SetEnabled(true);
  const trace::ZoneID update = tracer.Zone("update"), physics = tracer.Zone("physics"), paint = tracer.Zone("draw");
  traceFrame(tracer, update, physics, paint);
  bool throttled = false, loading = false;
  Deps d;
  d.Tracer = &tracer;
  d.Notices = &note;
  d.Throttled = [&] { return throttled; };
  d.Loading = [&] { return loading; };
  Panel p(d);
  struct step {
    double ms, t;
    size_t warnings;
    int64_t runs;  // of the first cause
  } steps[] = {
      {40, 0.0, 0, 0}, {40, 0.1, 0, 0}, {40, 0.2, 1, 1},  // the third slow frame warns
      {60, 0.3, 1, 1},                                    // a longer run does not warn again
      {10, 0.4, 1, 1}, {40, 0.5, 1, 1}, {40, 0.6, 1, 1}, {40, 0.7, 1, 2},  // counted, not warned
      {10, 9.0, 1, 2}, {40, 9.1, 1, 2}, {40, 9.2, 1, 2}, {40, 9.3, 1, 3},  // nor later on
  };
  for (const step& s : steps) {
    record(p, s.ms, s.t);
    EXPECT_EQ(note.got.size(), s.warnings) << "at " << s.t;
    EXPECT_EQ(p.SlowCauses().empty() ? 0 : p.SlowCauses()[0].Runs, s.runs) << "at " << s.t;
  }
  ASSERT_EQ(note.got.size(), 1u);
  EXPECT_EQ(note.got[0].first, core::context::LevelWarning);
  EXPECT_EQ(note.got[0].second,
            "Frame took 40.0 ms for 3 frames in a row, slowest zone physics; later ones are counted in the Profiler");
  EXPECT_FLOAT_EQ(p.SlowCauses()[0].WorstMS, 60);
  EXPECT_NE(draw(p).find("Slow frames: physics 3 times, up to 60.0 ms"), std::string::npos);

  // Another zone is another cause: warned once.
  traceFrame(tracer, update, paint, physics);
  record(p, 10, 9.9);
  for (int i = 0; i < 3; ++i) record(p, 50, 10 + i * 0.1);
  ASSERT_EQ(note.got.size(), 2u);
  EXPECT_NE(note.got[1].second.find("slowest zone draw"), std::string::npos) << note.got[1].second;
  ASSERT_EQ(p.SlowCauses().size(), 2u);
  EXPECT_EQ(p.SlowCauses()[1].Runs, 1);

  // Idle and loading frames never count, nor the first frame after them: its time spans
  // the wait before it.
  for (bool* relaxed : {&throttled, &loading}) {
    record(p, 10, 19);
    *relaxed = true;
    for (int i = 0; i < 5; ++i) record(p, 70, 20 + i * 0.1);
    EXPECT_EQ(p.Slow(), 0);
    *relaxed = false;
    record(p, 70, 21);
    record(p, 40, 21.1);
    EXPECT_EQ(p.Slow(), 1) << "the frame after the rest counted";
  }
  EXPECT_EQ(note.got.size(), 2u);
  EXPECT_EQ(p.SlowCauses()[1].Runs, 1);
}

// The line about slow frames is kept between frames: a switch of language words it again.
TEST_F(Profiler, ASwitchOfLanguageWordsTheSlowFramesLineAgain) {
  struct restore {
    ~restore() { vorn::i18n::Default().SetLanguage("en"); }
  } back;
  trace::Tracer tracer;
  tracer.SetEnabled(true);
  const trace::ZoneID update = tracer.Zone("update"), physics = tracer.Zone("physics"), paint = tracer.Zone("draw");
  traceFrame(tracer, update, physics, paint);
  Deps d;
  d.Tracer = &tracer;
  Panel p(d);
  for (int i = 0; i < 3; ++i) record(p, 40, i * 0.1);
  EXPECT_NE(draw(p).find("Slow frames: physics 1 time, up to 40.0 ms"), std::string::npos);
  vorn::i18n::Default().SetLanguage("ru");
  const std::string ru = draw(p);
  EXPECT_EQ(ru.find("Slow frames:"), std::string::npos) << ru;
  EXPECT_NE(ru.find(vorn::i18n::Tr("editor.profiler.slow_frames", "Slow frames:")), std::string::npos) << ru;
}

TEST_F(Profiler, TheLayoutFollowsPlayScriptsAndModuleSections) {
  std::vector<services::ProfilerSection> mods;
  int drawn = 0;
  mods.push_back({.Title = {.Key = "", .En = "Audio"}, .Play = true, .Draw = [&] { ++drawn; }});
  mods.push_back({.Title = {.Key = "", .En = "Camera"}, .Play = true, .Draw = [&] { ++drawn; }});
  mods.push_back({.Title = {.Key = "", .En = "Assets"}, .Play = false, .Draw = [&] { ++drawn; }});
  Deps d;
  d.Sections = [&]() -> const std::vector<services::ProfilerSection>& { return mods; };
  Panel p(d);
  record(p, 10, 0);
  std::string out = draw(p);
  EXPECT_EQ(p.Sections(), (std::vector<std::string>{"Frame", "Materials and shaders", "Memory", "Assets"}));
  EXPECT_NE(out.find("Press Play to see game, script and audio, camera timings"), std::string::npos);
  EXPECT_NE(out.find("awaiting GC sample"), std::string::npos);
  EXPECT_EQ(drawn, 1);

  record(p, 10, 0.1, true, true);
  out = draw(p);
  EXPECT_EQ(p.Sections(), (std::vector<std::string>{"Frame", "Materials and shaders", "Memory", "Game", "Scripts",
                                                    "Audio", "Camera", "Assets"}));
  EXPECT_EQ(out.find("Press Play"), std::string::npos);
  EXPECT_NE(out.find("\"script\""), std::string::npos) << "the script table's header row, with no types";

  // Without play-only sections the hint is the short one.
  mods.resize(0);
  record(p, 10, 0.2);
  EXPECT_NE(draw(p).find("Press Play to see game and script timings"), std::string::npos);
}

TEST_F(Profiler, TheToolbarPausesAndPicksTheBucketLength) {
  Panel p(Deps{});
  for (int i = 0; i < 40; ++i) record(p, 20, i / 60.0);
  std::string out = draw(p);
  EXPECT_NE(out.find("window 30 s"), std::string::npos) << out;
  EXPECT_NE(out.find("fps 60.0"), std::string::npos);
  // The frame series over its 16.67 ms budget shows its value in the warning colour.
  const std::string warn = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
    c.Text("x", 0, 0, c.Theme.Warn);
  }));
  const std::string warnColour = warn.substr(warn.find('#'), 9);
  EXPECT_NE(out.find("\"20.00 ms\" " + warnColour), std::string::npos) << out;

  // Pause: samples stop counting and the graphs stay.
  const auto& th = drv.Ctx().Theme;
  drv.Click(th.Padding + 10, th.Padding + th.RowHeight / 2);
  draw(p);
  EXPECT_TRUE(p.Paused());
  const int held = p.Buckets();
  for (int i = 0; i < 40; ++i) record(p, 20, 1 + i / 60.0);
  EXPECT_EQ(p.Buckets(), held);
  EXPECT_NE(draw(p).find("\"Resume\""), std::string::npos);

  // Picking "1 s" in the drop-down empties the history and shows a 120 s window.
  drv.Click(th.Padding + 86 + 20, th.Padding + th.RowHeight / 2);
  draw(p);
  out = draw(p);
  const size_t at = out.find("\"1 s\"");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(out.rfind('\n', at) + 1, at - out.rfind('\n', at));
  float tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "text %f,%f", &tx, &ty), 2) << line;
  drv.Click(tx + 2, ty + 4);
  draw(p);
  EXPECT_EQ(p.Interval(), 3);
  EXPECT_EQ(p.Buckets(), 0);
  drv.Click(th.Padding + 10, th.Padding + th.RowHeight / 2);  // resume
  draw(p);
  for (int i = 0; i < 70; ++i) record(p, 20, 5 + i / 60.0);
  EXPECT_NE(draw(p).find("window 120 s"), std::string::npos);
}

TEST_F(Profiler, TheTimelineStripPicksAFrameAndOpensItsEvents) {
  trace::Tracer tracer(trace::Options{.Frames = 240, .Events = 64});
  tracer.SetEnabled(true);
  for (int i = 0; i < 239; ++i) {
    tracer.BeginFrame();
    tracer.Mark(1, 1000 + uint64_t(i), 0, 0);
    tracer.EndFrame();
  }
  Deps d;
  d.Tracer = &tracer;
  d.Nav = &navigation;
  Panel p(d);
  const auto& th = drv.Ctx().Theme;
  // The strip is 300 wide: the newest 100 frames, one bar each.
  const float w = 300 + 2 * th.Padding;
  std::string out = draw(p, w);
  const float stripY = 2 * th.Padding + th.RowHeight + th.Spacing;
  size_t bars = 0;
  for (size_t at = 0; (at = out.find("\nrect ", at)) != std::string::npos; ++at) {
    float x, y, bw, bh;
    if (std::sscanf(out.c_str() + at, "\nrect %f,%f %fx%f", &x, &y, &bw, &bh) == 4 && bw == 2 && y >= stripY &&
        y + bh <= stripY + 48 + 0.01f)
      ++bars;
  }
  EXPECT_EQ(bars, 100u) << out;
  EXPECT_NE(out.find("Frame 239"), std::string::npos);
  EXPECT_NE(out.find("world frame 1238"), std::string::npos);

  // A click on the tenth bar from the right pauses, switches tracing off and opens the
  // events of that world frame.
  drv.Click(th.Padding + 300 - 3 * 9.5f, stripY + 24);
  out = draw(p, w);
  EXPECT_TRUE(p.Trace().Paused());
  EXPECT_EQ(p.Trace().Back(), 9);
  EXPECT_FALSE(tracer.Enabled());
  ASSERT_EQ(navigation.opened.size(), 1u);
  EXPECT_EQ(navigation.opened[0].Target, core::context::TargetEvents);
  EXPECT_EQ(navigation.opened[0].Frame, 1229u);
  EXPECT_EQ(navigation.opened[0].Offset, -1);
  EXPECT_NE(out.find("world frame 1229"), std::string::npos);
}

TEST_F(Profiler, ExportWritesAChromeTraceWithOneFrameEventPerFrame) {
  vorn::vfs::testing::TempDir tmp;
  trace::Tracer tracer;
  tracer.SetEnabled(true);
  const trace::ZoneID z = tracer.Zone("update");
  for (int i = 0; i < 5; ++i) {
    tracer.BeginFrame();
    tracer.Begin(z).End();
    tracer.EndFrame();
  }
  Deps d;
  d.Tracer = &tracer;
  d.Root = tmp / "p";
  d.Notices = &note;
  Timeline::Export(d);
  ASSERT_EQ(note.got.size(), 1u);
  EXPECT_EQ(note.got[0].first, core::context::LevelInfo);
  const std::string& text = note.got[0].second;
  ASSERT_EQ(text.rfind("Trace saved to ", 0), 0u) << text;
  const std::string path = text.substr(15, text.find(", open it in") - 15);
  EXPECT_NE(path.find("/.vorn/user/traces/trace-"), std::string::npos);
  std::ifstream in(path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto doc = nlohmann::json::parse(bytes.str());
  int frames = 0, zones = 0;
  for (const auto& e : doc.at("traceEvents")) {
    if (e.at("ph") != "X") continue;
    const std::string name = e.at("name");
    if (name.rfind("frame ", 0) == 0) ++frames;
    else if (name == "update") ++zones;
    EXPECT_TRUE(e.contains("ts") && e.contains("dur"));
  }
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(zones, 5);
  // Nowhere to write: an error notice with the cause.
  std::filesystem::create_directories(tmp / "q/.vorn");
  { std::ofstream(tmp / "q/.vorn/user") << "a file where the folder goes"; }
  d.Root = tmp / "q";
  Timeline::Export(d);
  ASSERT_EQ(note.got.size(), 2u);
  EXPECT_EQ(note.got[1].first, core::context::LevelError);
  EXPECT_EQ(note.got[1].second.rfind("cannot save the trace: ", 0), 0u) << note.got[1].second;
}

TEST_F(Profiler, AWarmRecordAllocatesNothing) {
  trace::Tracer tracer;
  tracer.SetEnabled(true);
  Deps d;
  d.Tracer = &tracer;
  d.Notices = &note;
  Panel p(d);
  scriptStats.Types = {{.Name = "player_controller_with_a_long_name", .Instances = 2}, {.Name = "enemy"}};
  for (int i = 0; i < 100; ++i) record(p, 10, i / 60.0, true, true);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 600; ++i) record(p, i % 7 == 0 ? 40 : 10, 2 + i / 60.0, true, true);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
}

}  // namespace
}  // namespace vorn::editor::panels::profiler
