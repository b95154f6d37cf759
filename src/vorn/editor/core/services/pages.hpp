// The project settings panel's pages as module editor parts add them: one page a project
// section, listed by the panel in the order of its section. The panel itself belongs to
// the project panels; the registration lives here so the extension registry and the hub
// reach it without the panel. MemoryPages keeps them in memory until the panel exists
// (and for tests). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/module/section_value.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::services {

// A project settings page over a module section's value; Draw answers whether it changed.
struct SettingsPage {
  std::string Section{}, Title{};
  i18n::Text Label{};
  int64_t Order = 0;
  std::function<bool(engine::module::SectionValue&)> Draw{};
  std::vector<i18n::Text> Keywords{};
};

class SettingsPages {
 public:
  virtual ~SettingsPages() = default;
  // Whether a page for the section is registered.
  virtual bool Has(std::string_view section) const = 0;
  virtual void Add(SettingsPage p) = 0;
  // Gives the section's page the label it is listed by; false when no page has that
  // section.
  virtual bool Relabel(std::string_view section, i18n::Text label) = 0;
  // In registration order.
  virtual const std::vector<SettingsPage>& All() const = 0;
};

class MemoryPages final : public SettingsPages {
 public:
  bool Has(std::string_view section) const override;
  void Add(SettingsPage p) override { pages_.push_back(std::move(p)); }
  bool Relabel(std::string_view section, i18n::Text label) override;
  const std::vector<SettingsPage>& All() const override { return pages_; }

 private:
  std::vector<SettingsPage> pages_;
};

}  // namespace vorn::editor::core::services
