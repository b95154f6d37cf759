// The Problems panel: the project's current problems (script diagnostics and what modules
// and the editor report) grouped by file, filtered by severity and text, a click opening
// the problem's place, the selected problem's details below the list, and a request to
// the agent panel to fix one. Main thread only; the list is fetched, filtered, sorted and
// grouped anew every frame into reused buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::editor::panels::problems {

namespace services = vorn::editor::core::services;
using Problem = vorn::editor::core::context::ScriptProblem;
using vorn::core::mathx::Rect;

// Category, path, line, column, node (32 hex digits) and code joined by ":".
std::string key(const Problem& p);
// "node 1a2b3c4d", else the line (and column), else empty.
std::string where(const Problem& p);
std::string categoryTitle(std::string_view category);

class Panel final : public core::workspace::Panel {
 public:
  Panel(services::Problems* src, services::Navigation* nav) : src_(src), nav_(nav) {}

  std::string ID() const override { return "problems"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.problems"; }
  void Draw(services::Frame& frame, Rect r) override;

  void Focus(std::string_view filter);
  void Mark(double now);

  int Opened = 0;
  // The scene of an open scene document at a path, or null.
  std::function<vorn::scene::Scene*(std::string_view path)> Scene;
  // Hands a prompt to the agent panel; unset without agent support.
  std::function<void(std::string_view)> Ask;
  // Fills the list in place of the source's ScriptProblems (a cached copy, say).
  std::function<void(std::vector<Problem>&)> Fetch;
  // The agent's JSON form of one problem; set with Ask.
  std::function<std::string(const Problem&)> Describe;

  struct Row {
    bool File = false;
    std::string Path;
    int Errs = 0, Warns = 0;
    int Index = 0;
  };
  const std::vector<Row>& Rows() const { return rows_; }
  const std::vector<Problem>& ViewList() const { return view_; }
  const Problem* Selected() const;
  std::string& Filter() { return filter_; }
  float ListTop() const { return listTop_; }
  std::string AskPrompt(const Problem& p) const;

 private:
  std::pair<int, int> refresh();
  struct nodeInfo {
    std::string Icon, Label, Path;
  };
  nodeInfo node(const Problem& p) const;
  void drawRow(services::Frame& f, int64_t i, Rect rr);
  void problemMenu(services::Frame& f);

  std::optional<std::set<std::string>> known_;
  double markAt_ = 0;
  services::Problems* src_;
  services::Navigation* nav_;
  bool showErr_ = true, showWarn_ = true;
  std::string filter_, query_, hay_;
  std::vector<Problem> list_, view_;
  std::vector<Row> rows_;
  std::map<std::string, bool, std::less<>> collapsed_;
  float scroll_ = 0;
  std::string selKey_;
  Problem menu_;
  uint64_t menuID_ = 0;
  float listTop_ = 0;
  double now_ = 0;
};

}  // namespace vorn::editor::panels::problems
