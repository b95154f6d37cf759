// The Crash Reports panel: the project's crash bundles under ".vorn/crash", re-read every
// two seconds while shown, one line per report; a press opens the script line of the
// fault or, without one, copies the bundle's folder. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/state/userfiles.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::panels::crashes {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

class Panel final : public core::workspace::Panel {
 public:
  Panel(std::string root, services::Navigation* nav) : root_(std::move(root)), nav_(nav) {}

  std::string ID() const override { return "crashes"; }
  std::string Title() const override;
  void Draw(services::Frame& frame, Rect r) override;

  const std::vector<core::state::CrashReport>& List() const { return list_; }
  float ListTop() const { return listTop_; }

 private:
  std::string root_;
  services::Navigation* nav_;
  std::vector<core::state::CrashReport> list_;
  double at_ = -10;
  float scroll_ = 0;
  float listTop_ = 0;
};

}  // namespace vorn::editor::panels::crashes
