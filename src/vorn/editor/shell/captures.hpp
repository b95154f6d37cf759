// The scene view's captures: the "scene.capture" command, the queue it fills when the
// scene view hands its render target over at render time, and the saving of each queued
// capture into the project once the frame that drew it has finished (the GPU has it whole
// only then). Main thread only.
//
// captures.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::gpu {
class Device;
}
namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class DocumentAccess;
class Notices;
}  // namespace vorn::editor::core::services

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class Captures {
 public:
  struct Deps {
    editor::core::command::Registry* Commands = nullptr;
    editor::core::services::DocumentAccess* Docs = nullptr;  // a capture needs an active scene
    editor::core::services::Notices* Notices = nullptr;
    const project::Project* Project = nullptr;  // captures go under its folder
    std::function<gpu::Device*()> Device{};     // null or answering null: nothing is saved
    // Asks the scene view for a capture of its next frame.
    std::function<errs::Status()> Request{};
  };
  explicit Captures(Deps d) : d_(std::move(d)) {}

  errs::Status Register();
  // Queues the scene view's render target (a packed texture handle) for saving.
  void Queue(uint64_t texture, int64_t w, int64_t h, std::string_view name);
  // Saves what this frame queued; the queue is empty whatever a save does.
  void Flush();

 private:
  struct queued {
    uint64_t tex = 0;
    int64_t w = 0;
    int64_t h = 0;
    std::string name;
  };
  void save(uint64_t texture, int64_t w, int64_t h, std::string_view name);

  Deps d_;
  std::vector<queued> queue_;
};

}  // namespace vorn::editor::shell
