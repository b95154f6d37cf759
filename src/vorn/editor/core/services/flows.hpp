// The project flows as the shell's File menu reaches them: the recent projects and
// switching the editor to another project (the editor relaunches itself on it). The editor
// host implements it; without it the File menu has no Open Recent. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::services {

struct RecentProject {
  std::string Path{};  // the project folder
  std::string Name{};  // may be empty: the folder's last element names it
  int64_t Time = 0;   // when it was last opened, Unix seconds
  bool Missing = false;
};

class ProjectFlows {
 public:
  virtual ~ProjectFlows() = default;
  // The recent projects in the recent file's order, the open project and missing ones
  // left out.
  virtual std::vector<RecentProject> Recent() = 0;
  // Whether the editor can relaunch itself on another project.
  virtual bool CanRelaunch() const = 0;
  // Leaves this project for the folder, asking about unsaved work as needed; fails only
  // when switching is impossible.
  virtual vorn::core::errs::Status SwitchTo(std::string_view folder) = 0;
};

}  // namespace vorn::editor::core::services
