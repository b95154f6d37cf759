// The waveform entries of the preview service, shared by its source files only.
#pragma once

#include <string>
#include <vector>

#include "vorn/audio/edit/peaks.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"

namespace vorn::editor::core::preview {

// The title of a waveform task: "Waveform {name}" with the base name of the asset's name.
std::string previewWaveTitle(std::string_view name);

struct Service::PeakItem {
  std::string Key;
  uint64_t Gen = 0;  // tells a replacing entry from the one a job was started for
  std::vector<float> Data;
  bool Done = false;
  tasks::TaskPtr Task;
};

struct Service::WaveItem {
  std::string Key;
  uint64_t Gen = 0;
  std::vector<float> Data;
  vorn::audio::edit::Pyramid Pyramid;
  std::vector<float> View;
  int64_t ViewStart = 0, ViewEnd = 0;
  bool HasView = false;
  bool Done = false;
  tasks::TaskPtr Task;
};

}  // namespace vorn::editor::core::preview
