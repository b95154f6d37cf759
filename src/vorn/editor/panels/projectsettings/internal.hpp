// What the Project Settings panel's files share: one page of the page list.
#pragma once

#include <functional>
#include <string>

#include "vorn/editor/panels/projectsettings/projectsettings.hpp"

namespace vorn::editor::panels::projectsettings {

struct Panel::page {
  std::string id, title;
  int64_t order = 0;
  std::string section, owner;
  bool project = false;                                          // the built-in Project page
  std::function<bool(engine::module::SectionValue&)> draw{};     // a module's own page
  const engine::module::Section* autoOf = nullptr;               // the automatic form of this section
  std::function<bool(ui::core::Context&)> settings{};            // drawn from the store alone
};

// "Project Settings › " and the page title.
std::string psDetail(std::string_view pageTitle);

}  // namespace vorn::editor::panels::projectsettings
