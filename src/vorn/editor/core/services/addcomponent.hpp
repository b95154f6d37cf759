// The add-component palette as the panels that open it see it. The palette lives in the
// editor shell, above the panels, so the panels reach it only through this contract;
// the shell installs its palette service as the implementation. Main thread only.
#pragma once

#include <span>
#include <string_view>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::editor::core::services {

class AddComponent {
 public:
  virtual ~AddComponent() = default;
  // Opens the palette for the nodes of the active scene document below the anchor (UI
  // points) with the query in its search field; does nothing while a modal dialog or
  // the search overlay is open.
  virtual void OpenAddComponent(std::span<const vorn::core::ids::NodeID> nodes, vorn::core::mathx::Vec2 anchor,
                                std::string_view query) = 0;
};

}  // namespace vorn::editor::core::services
