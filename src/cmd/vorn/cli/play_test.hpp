// How the end-to-end tests play a project in process: a fixed frame time, no profile, the
// shared asset index and a fixed seed, so that runs in different processes compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::cmd::clitest {

// The executable's subsystems, made once for the tests of this process.
inline const app::Subsystems& Wired() {
  static const app::Subsystems sys = wire();
  return sys;
}

// Headless, or in a hidden window when asked, with the executable's subsystems.
inline app::run::Config PlayConfig(uint64_t seed = 1, bool hidden = false) {
  app::run::Config cfg;
  cfg.Systems = &Wired();
  cfg.Headless = !hidden;
  cfg.Hidden = hidden;
  cfg.FrameTime = 1.0 / 60;
  cfg.NoProfile = true;
  cfg.SharedIndex = true;
  cfg.Seed = seed;
  return cfg;
}

// Adds scene text (nodes) at the end of the project's main scene.
inline void AddToMainScene(const std::string& root, std::string_view text) {
  const std::string path = root + "/scenes/main.vnscene";
  std::string scene = ReadFile(path);
  const size_t end = scene.rfind('}');
  ASSERT_NE(end, std::string::npos) << path;
  scene.insert(end, text);
  WriteFile(path, scene);
}

// The project at root opened to play in this process; null, with the test failed, when it
// does not open.
inline std::unique_ptr<app::run::App> OpenToPlay(const std::string& root, app::run::Config cfg) {
  auto p = openProject(root);
  if (!p) {
    ADD_FAILURE() << p.error().Text();
    return nullptr;
  }
  auto opened = app::run::Open(*p, {}, std::move(cfg));
  if (!opened) {
    ADD_FAILURE() << opened.error().Text();
    return nullptr;
  }
  return std::move(*opened);
}

// The first frame of the project played on a hidden window (the caller has set up the
// software display); absent, with the test failed, when nothing was drawn.
inline std::optional<format::image::Image> FirstFrame(const std::string& root) {
  auto opened = OpenToPlay(root, PlayConfig(1, /*hidden=*/true));
  if (!opened) return std::nullopt;
  std::optional<core::errs::Result<format::image::Image>> captured;
  opened->Engine()->CaptureFrame([&](core::errs::Result<format::image::Image> img) { captured = std::move(img); });
  EXPECT_TRUE(opened->Engine()->Step(opened->Driver()));
  opened->Close();
  if (!captured.has_value()) {
    ADD_FAILURE() << "no frame was drawn";
    return std::nullopt;
  }
  if (!captured->has_value()) {
    ADD_FAILURE() << captured->error().Text();
    return std::nullopt;
  }
  return std::move(**captured);
}

}  // namespace vorn::cmd::clitest
