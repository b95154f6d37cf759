// The player's display and graphics settings: window mode, monitor and size, vertical
// sync, frame limit, pixel-ratio limit, render scale, UI scale and the quality preset,
// applied to the window, the engine and the frame runner through the settings' hooks and
// the system "display.scale". In the editor the settings are kept but change nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/engine/module/module.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::engine {
class Engine;
}
namespace vorn::engine::settings {
class Store;
}

namespace vorn::modules::display {

// "1920x1080": both sides decimal and above 0.
std::pair<std::pair<int64_t, int64_t>, bool> ParseResolution(std::string_view text);
std::string FormatResolution(int64_t w, int64_t h);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;

  // The chosen platform display, when there is one.
  std::pair<platform::Display, bool> display(const engine::settings::Store& st) const;
  std::vector<engine::settings::Choice> monitors(const engine::settings::Store& st) const;
  std::vector<engine::settings::Choice> resolutions(const engine::settings::Store& st) const;
  bool sized(const engine::settings::Store& st) const;
  bool supports(const schema::Value& v) const;
  core::errs::Status applyWindow(const schema::Value& v);
  core::errs::Status applyVSync(const schema::Value& v);
  // The effective render scale: 1 unless a game with a store, else the setting clamped.
  float renderScale() const;

  engine::settings::Store* st = nullptr;
  engine::Engine* eng = nullptr;
  platform::Displayer* disp = nullptr;
  platform::DisplayMode project{};
  uint32_t mode = 0, monitor = 0, res = 0, vsync = 0, scaleKey = 0;  // setting keys
  bool live = false;
  platform::PixelRatioLimiter* ratio = nullptr;
  bool limiter = false;
};

std::shared_ptr<Module> New();

}  // namespace vorn::modules::display
