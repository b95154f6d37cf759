// The debug module's editor part: the Debug Draw panel (while Play runs: the primitive
// counts, six presets and a toggle per channel) and a scene overlay that draws the game's
// debug lines in 2D scene views. The user's channel choices outlive each Play run and are
// written again into every run's debug-draw service.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::modules::debug {
class Service;
}

namespace vorn::modules::debug::editor {

std::shared_ptr<const engine::module::EditorHook> Hook();
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

// Whether preset i (All, None, Collision, Velocity, AI, Camera) shows a channel.
bool PresetShows(int preset, std::string_view channel);

// The user's channel choices: true for hidden; written into a service on every use.
struct Choices {
  std::map<std::string, bool, std::less<>> hidden;
  void Apply(Service& s) const;
  void Set(Service& s, std::string_view channel, bool shown);
};

}  // namespace vorn::modules::debug::editor
