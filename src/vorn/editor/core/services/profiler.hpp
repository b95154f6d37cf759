// The profiler panel's sections as module editor parts add them. The panel itself belongs
// to the diagnostics panels; the registration lives here so the extension registry and the
// hub reach it without the panel. MemorySections keeps them in memory until the panel
// exists (and for tests). Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::services {

// A section of the profiler panel.
struct ProfilerSection {
  i18n::Text Title{};
  bool Play = false;  // drawn only while the game plays
  std::function<void()> Draw{};
};

class ProfilerSections {
 public:
  virtual ~ProfilerSections() = default;
  virtual void Add(ProfilerSection s) = 0;
  // In registration order.
  virtual const std::vector<ProfilerSection>& All() const = 0;
};

class MemorySections final : public ProfilerSections {
 public:
  void Add(ProfilerSection s) override { sections_.push_back(std::move(s)); }
  const std::vector<ProfilerSection>& All() const override { return sections_; }

 private:
  std::vector<ProfilerSection> sections_;
};

}  // namespace vorn::editor::core::services
