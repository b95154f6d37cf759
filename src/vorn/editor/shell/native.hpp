// The platform's menu bar, where the window offers one: the editor's menus mirrored from
// the command registry, rebuilt at most four times a second and handed to the platform
// only when something visible changed; clicks come back as action indexes. Main thread
// only.
//
// native.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::platform {
class MenuBar;
struct Menu;
}  // namespace vorn::platform
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::workspace {
class Workspace;
}

namespace vorn::editor::shell {

// The FNV-1a hash of a platform menu's visible content.
uint64_t hashMenus(const std::vector<platform::Menu>& menus);

class NativeMenu {
 public:
  struct Deps {
    editor::core::command::Registry* Commands = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    editor::core::document::Manager* Docs = nullptr;  // the Scene menu lists the open scenes
    // Opens a support address (the bug report's contact entry).
    std::function<void(std::string_view url)> OpenURL{};
  };
  explicit NativeMenu(Deps d) : d_(std::move(d)) {}

  // Mirrors the menus on this bar from now on (it starts afresh).
  void Use(platform::MenuBar* bar);
  bool Active() const { return bar_ != nullptr; }
  // The menus and the action of each item index.
  std::pair<std::vector<platform::Menu>, std::vector<std::function<void()>>> Build();
  // Runs the clicks since the last frame, then hands changed menus to the platform.
  void Sync(double now);

 private:
  Deps d_;
  platform::MenuBar* bar_ = nullptr;
  std::vector<std::function<void()>> acts_;
  std::vector<int64_t> clicks_;
  uint64_t sum_ = 0;
  double next_ = 0;
};

}  // namespace vorn::editor::shell
