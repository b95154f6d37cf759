// The menus derived from the command registry: a command's category is its menu, its
// order places it (a new hundred starts a new section), categories that are not the
// editor's own go under Tools, and Window commands fall into fixed groups.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::shell {

// Stands for every category that is not one of the editor's own.
inline constexpr std::string_view kToolsCategory = "@vorn-tools";

// One group of a menu: untitled groups are inline, titled ones are submenus.
struct menuGroup {
  std::string Title{};
  std::vector<std::string> IDs{};  // commands in menu order
};

bool isBuiltinCategory(std::string_view c);
// The top-level menus, in the order the bar shows them.
std::vector<std::string> menuCategoriesOf(core::command::Registry& r);
// The groups of one menu; isPanel tells whether an id names a registered panel.
std::vector<menuGroup> groupsOf(core::command::Registry& r, std::string_view category,
                                const std::function<bool(std::string_view)>& isPanel);
int windowGroupOf(std::string_view id, const std::function<bool(std::string_view)>& isPanel);
// The translated title of a menu, and a submenu entry's title without its menu's prefix.
std::string menuTitle(std::string_view category);
std::string subLabel(std::string_view category, std::string_view title);

}  // namespace vorn::editor::shell
