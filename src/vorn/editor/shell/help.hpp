// The Help menu (Getting Started, documentation, keymap, About), its logs, bug report and
// native toolchain commands with the bug report's submenu, and the status bar's hint for
// the focused panel. Main thread only.
//
// help.cpp implements all of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::gpu {
class Device;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::workspace {
class Workspace;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class ModalQueue;

// The report-a-bug menu's contact entry, and where a C++ compiler for native code is found.
inline constexpr std::string_view kContactURL = "https://vorn.dev/contact";
inline constexpr std::string_view kToolchainURL = "https://gcc.gnu.org/install/binaries.html";

class Help {
 public:
  struct Deps {
    editor::core::command::Registry* Commands = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    // Notices, the documentation hook and the script error count.
    editor::core::context::Editor* Hub = nullptr;
    ModalQueue* Modals = nullptr;  // the About dialog
    ui::core::Context* UI = nullptr;
    std::string LogsDir{};     // empty: Open Logs Folder is off
    std::string NativeNote{};  // set: native code is not built, for want of a compiler
    std::function<gpu::Device*()> Device{};  // the GPU a bug report names
  };
  explicit Help(Deps d) : d_(std::move(d)) {}

  errs::Status Register();
  // The Help menu's logs, bug report and native toolchain commands.
  errs::Status RegisterSupport();
  // The bug report's submenu: an issue, or a word to the developers.
  void DrawReportBugMenu(std::string_view title);
  // The status bar's hint for the focused panel.
  std::string ContextHint() const;
  // The new-issue page with the editor's version, build and GPU filled in, and opening a
  // support address in the desktop's browser (a failure is an error notice).
  std::string BugURL() const;
  void OpenSupportURL(std::string_view url);

 private:
  Deps d_;
};

}  // namespace vorn::editor::shell
