// The update manager as the status bar shows it: a short text while an update is known
// (empty otherwise) and the question that offers to install it. Main thread only.
#pragma once

#include <string>

namespace vorn::editor::core::services {

class Updates {
 public:
  virtual ~Updates() = default;
  virtual std::string Status() = 0;
  virtual void Ask() = 0;
};

}  // namespace vorn::editor::core::services
