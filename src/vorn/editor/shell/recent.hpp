// The File menu's Open Recent over the project flows: a command per recent project (the
// first five) and the submenu that lists them all, each label fitted to the menu's width.
// Nothing without project flows. Main thread only.
//
// recent.cpp implements all of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class Notices;
class ProjectFlows;
struct RecentProject;
}  // namespace vorn::editor::core::services

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// A recent project's menu label fitted to a width: the whole text when it fits, else its
// head, "…" and its tail, the head taking the extra character.
std::string fitRecentLabel(ui::core::Context& c, std::string_view text, float width);
// Labels of the recent projects' names, fitted and made unique with " #i" (and ".j").
std::vector<std::string> recentMenuLabels(ui::core::Context& c, const std::vector<std::string>& names, float width);
// The recent projects' display names: the name, else the folder's last element; a name
// shared by several becomes the name, " — " and the folder.
std::vector<std::string> recentNames(const std::vector<editor::core::services::RecentProject>& entries);

class Recent {
 public:
  struct Deps {
    editor::core::services::ProjectFlows* Flows = nullptr;  // null: no Open Recent
    editor::core::command::Registry* Commands = nullptr;
    editor::core::services::Notices* Notices = nullptr;
    ui::core::Context* UI = nullptr;
  };
  explicit Recent(Deps d) : d_(std::move(d)) {}

  bool Available() const { return d_.Flows != nullptr; }
  errs::Status Register();
  // The Open Recent submenu, where the first recent project's command sorts.
  void DrawMenu();

 private:
  Deps d_;
  float scroll_ = 0;
};

}  // namespace vorn::editor::shell
