// The inspector panel as the shell makes it: its services taken from the editor hub.
#pragma once

#include <memory>

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::workspace {
class Panel;
}

namespace vorn::editor::shell {

std::shared_ptr<core::workspace::Panel> NewInspector(core::context::Editor& ed);

}  // namespace vorn::editor::shell
