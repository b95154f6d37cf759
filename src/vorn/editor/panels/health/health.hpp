// The Project Health panel: the quick health checks run on the UI thread when the panel is
// first drawn and on request; the texture, scene and export checks run as one background
// task at a time. Every finding is a row that opens to its paths (at most 200 shown),
// with the active scene's load profile above the list. Main thread only; the scan's list
// is written by the task and read by its continuation after the task ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/health/health.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::core::context {
class Pipeline;
}
namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::health {

namespace services = vorn::editor::core::services;
namespace checks = vorn::editor::core::health;
using vorn::core::mathx::Rect;

struct Deps {
  const checks::Source* Pipeline = nullptr;          // the checks' view of the asset pipeline
  core::context::Pipeline* Index = nullptr;          // lookups of the load profile
  const vorn::project::Project* Project = nullptr;
  std::function<core::document::SceneDocument*()> Active{};
  std::function<core::tasks::Queue*()> Tasks{};
  std::function<std::vector<engine::problems::Diagnostic>()> Problems{};
  std::function<int64_t()> Missing{};
  std::function<std::vector<std::string>()> Cameras{};
  std::function<std::vector<format::image::RGBA>()> Palette{};
  std::function<std::vector<std::string>()> Exclude{};
  int64_t TextureLimit = 0;
  std::function<void()> ShowMissing{}, ShowProblems{};
  std::function<void(std::string_view)> Reveal{};
  // Prepares the export checks on the UI thread; the returned work runs on the worker.
  std::function<std::function<std::vector<checks::Item>()>()> Export{};
};

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d_(std::move(d)) {}
  // A scan still running finds the panel gone and drops its answer.
  ~Panel() override { *alive_ = false; }

  std::string ID() const override { return "project_health"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.health"; }
  void Draw(services::Frame& frame, Rect r) override;

  // The quick checks now, and the background scan unless one runs.
  void Run();

  const std::vector<checks::Item>& Items() const { return items_; }
  const std::vector<checks::Item>& Extra() const { return extra_; }
  bool Scanning() const { return running_ != nullptr; }
  size_t Lines() const { return lines_.size(); }
  float ListTop() const { return listTop_; }
  float RowHeight() const { return rowH_; }

 private:
  struct line {
    int item = 0;
    int path = -1;
  };
  void loadProfile(ui::core::Context& c);

  Deps d_;
  std::vector<checks::Item> items_, extra_, shown_;
  std::chrono::system_clock::time_point at_{};
  std::map<std::string, bool> open_;
  core::tasks::TaskPtr running_;
  float scroll_ = 0;
  std::vector<line> lines_;
  float listTop_ = 0, rowH_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorn::editor::panels::health
