// The in-memory registrations of the settings pages and the Create menu.
#include <algorithm>

#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/pages.hpp"

namespace vorn::editor::core::services {

bool MemoryPages::Relabel(std::string_view section, i18n::Text label) {
  // Stops at the first match. Add accepts a second page for the same section, and such a page
  // would keep its old label here.
  for (SettingsPage& p : pages_)
    if (p.Section == section) {
      p.Label = std::move(label);
      return true;
    }
  return false;
}

bool MemoryPages::Has(std::string_view section) const {
  return std::any_of(pages_.begin(), pages_.end(), [&](const SettingsPage& p) { return p.Section == section; });
}

bool MemoryCreateMenu::Has(std::string_view key) const {
  return std::any_of(actions_.begin(), actions_.end(), [&](const CreateAction& a) { return a.Key == key; });
}

void MemoryCreateMenu::Remove(std::string_view key) {
  auto it = std::find_if(actions_.begin(), actions_.end(), [&](const CreateAction& a) { return a.Key == key; });
  // A key that is not found leaves the menu as it was; the test is needed because erasing the end
  // iterator is undefined. One call removes at most one action.
  if (it != actions_.end()) actions_.erase(it);
}

}  // namespace vorn::editor::core::services
