// Stand-ins for the platform and its window in engine tests: a clock the test sets, events
// the test queues, and a log of the calls the engine makes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/log/log.hpp"
#include "vorn/engine/engine.hpp"

namespace vorn::engine::testing {

// A configuration that needs no display.
inline engine::Config Headless(engine::Config c = {}) {
  c.Headless = true;
  c.Workers = c.Workers ? c.Workers : 1;
  return c;
}

struct FakeWindow : platform::Window {
  explicit FakeWindow(std::vector<std::string>* log) : log(log) {}
  void Close() override { log->push_back("window close"); }
  platform::WindowMetrics Metrics() const override { return metrics; }
  void SetFullscreen(bool) override {}
  void SetTitle(std::string_view) override {}
  platform::VSyncMode SetVSync(platform::VSyncMode m) override {
    return applies < 0 ? m : platform::VSyncMode(applies);
  }
  void SwapBuffers() override { ++swaps; }
  double RefreshRate() const override { return refresh; }

  std::vector<std::string>* log;
  platform::WindowMetrics metrics{.LogicalW = 640, .LogicalH = 360, .PixelW = 640, .PixelH = 360,
                                  .PixelDensity = 1, .DisplayScale = 1};
  int applies = -1;  // the mode SetVSync applies; -1: the one asked for
  double refresh = 0;
  int swaps = 0;
};

struct FakePlatform : platform::Platform {
  core::errs::Result<std::shared_ptr<platform::Window>> CreateWindow(const platform::WindowDesc& d) override {
    desc = d;
    if (windowErr) return std::unexpected(windowErr);
    auto w = std::make_shared<FakeWindow>(&log);
    w->metrics = metrics;
    window = w.get();
    return std::shared_ptr<platform::Window>(std::move(w));
  }
  platform::Info Info() const override { return {"linux", "amd64", "fake", "", ""}; }
  double Now() override { return now; }
  void PollEvents(platform::EventHandler handle) override {
    ++polls;
    if (onPoll) onPoll();
    auto evs = std::move(pending);
    pending.clear();
    for (const auto& e : evs) handle(e);
  }
  void Shutdown() override { log.push_back("platform shutdown"); }

  double now = 0;
  core::errs::Error windowErr;
  platform::WindowMetrics metrics{.LogicalW = 640, .LogicalH = 360, .PixelW = 640, .PixelH = 360,
                                  .PixelDensity = 1, .DisplayScale = 1};
  std::vector<platform::Event> pending;
  std::function<void()> onPoll;
  int polls = 0;
  platform::WindowDesc desc;
  FakeWindow* window = nullptr;
  std::vector<std::string> log;
};

// Collects log records as "LEVEL [channel] message k=v…" lines.
struct LogLines {
  std::shared_ptr<core::log::Logger> logger;
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

  LogLines() {
    auto out = lines;
    logger = core::log::New({std::make_shared<core::log::FuncSink>([out](const core::log::Record& r) {
      std::string s;
      core::log::FormatLine(s, r);
      // Drop the time stamp and the line feed.
      s = s.substr(s.find(' ') + 1);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out->push_back(s);
    })});
    logger->SetLevel(core::log::Level::TRACE);
  }
};

}  // namespace vorn::engine::testing
