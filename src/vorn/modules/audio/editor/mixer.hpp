// The bus mixer panel of the audio editor. Only the package's own sources (and its tests)
// include this header.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/modules/audio/editor/parts.hpp"

namespace vorn::modules::audio::editor {

// The meter law: 0 at -60 dBFS and below, 1 at 0 dBFS, linear in decibels.
float level(float x);

class mixerPanel final : public vorn::editor::core::workspace::Panel {
 public:
  void Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) override;
  std::string ID() const override { return "audio.mixer"; }
  std::string Title() const override;

  void header(ui::core::Context& c, Module& m);
  void strip(ui::core::Context& c, Module& m, int64_t bus, ui::widgets::Rect r, float dt);
  void fader(ui::core::Context& c, Module& m, int64_t bus, ui::widgets::Rect r, float value);

  plugin* p = nullptr;
  std::array<std::string, 101> pct;
  std::array<float, kBuses> hold{};
  double last = 0;
  std::string stats;
  int64_t voices = 0, under = 0;
};

std::shared_ptr<mixerPanel> newMixer(plugin* p);

}  // namespace vorn::modules::audio::editor
