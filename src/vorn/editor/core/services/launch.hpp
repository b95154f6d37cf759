// What an exporter service may offer beyond its contract: launching a copy of an export
// checked against the seal taken when it was made (an agent's launch), and stopping what
// such launches serve. The agent side asks the exporter whether it offers this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::services {

class AgentLauncher {
 public:
  virtual ~AgentLauncher() = default;
  // valid is asked again before the copy starts; answering false expires the request.
  virtual vorn::core::errs::Status RunVerified(const std::string& out, std::string_view target,
                                               const std::function<bool()>& valid,
                                               const std::array<uint8_t, 32>& seal) = 0;
  virtual void CloseAgentPreview() = 0;
};

}  // namespace vorn::editor::core::services
