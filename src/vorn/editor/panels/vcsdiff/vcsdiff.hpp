// The Diff panel: one scene, prefab, preset, data or table file compared with a git
// revision of it, structurally (nodes, components and fields rather than lines). The
// comparison runs as one background task; its result is tagged with the file and
// revision it was asked for and dropped when the panel has moved on to another file, so
// a click on a row always selects a node of the file the header names. Clicking a change
// of a scene or prefab selects its node in the working copy. Main thread only, apart
// from the task's work, which touches only what it captured.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/scenediff/scenediff.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/core/vcs/vcs.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::panels::vcsdiff {

namespace services = vorn::editor::core::services;
namespace vcs = vorn::editor::core::vcs;
namespace scenediff = vorn::editor::core::scenediff;
namespace tasks = vorn::editor::core::tasks;
using vorn::core::mathx::Rect;

struct Deps {
  std::shared_ptr<const vcs::Provider> VCS;  // absent outside a git repository
  std::function<std::string(std::string_view rel)> Abs;  // the pipeline's absolute path
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  services::Notices* Notices = nullptr;
  std::function<tasks::Queue*()> Tasks;
  std::function<void()> ShowHierarchy;
};

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d_(std::move(d)) {}

  std::string ID() const override { return "structural_diff"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.diff"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Compares the file (project-relative) with HEAD.
  void Show(std::string_view rel);

  const std::string& File() const { return rel_; }
  const std::vector<vcs::Commit>& Revisions() const { return revs_; }
  const scenediff::Result& Changes() const { return res_; }
  const std::string& Error() const { return err_; }
  bool Loading() const { return loading_ != nullptr; }
  // Chooses a revision (0 HEAD, k the k-th commit) and compares again.
  void Choose(int rev);
  // Selects the node in the working copy of the file.
  void reveal(std::string_view node);
  float ListTop() const { return listTop_; }

 private:
  void load();
  void row(ui::core::Context& c, int64_t i, Rect r);

  Deps d_;
  std::string rel_;
  std::vector<vcs::Commit> revs_;
  int rev_ = 0;
  scenediff::Result res_;
  std::string err_;
  tasks::TaskPtr loading_;
  uint64_t ask_ = 0;  // the tag of the latest request: a result of an older one is dropped
  bool pending_ = false;  // a Show came while a comparison ran
  float scroll_ = 0;
  float listTop_ = 0;
};

// A path's last element for the task title: "/" when nothing else is left, "." for "".
std::string lastElement(std::string_view path);

}  // namespace vorn::editor::panels::vcsdiff
