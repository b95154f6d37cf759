// The editor's periodic checks, run at the end of every frame: the supervisor's build
// state and restart request (every quarter second while supervised), the script host's
// problems logged once per revision (with a one-time tip at a project's first errors),
// the Getting Started checks, outside changes of open documents (every second, and at
// once when the window gets the focus back) and the recovery copies (every 30 seconds;
// a failure asks once what to do until a write succeeds). Main thread only.
//
// checks.cpp implements all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/session/session.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::services {
class ScriptHost;
}

namespace vorn::editor::shell {

class GettingStarted;
class ModalQueue;

class Checks {
 public:
  struct Deps {
    project::Project* Project = nullptr;  // null: no supervisor
    bool Supervised = false;
    editor::core::context::Editor* Hub = nullptr;
    editor::core::document::Manager* Docs = nullptr;
    ModalQueue* Modals = nullptr;
    GettingStarted* Welcome = nullptr;
    editor::core::services::ScriptHost* Scripts = nullptr;  // null: no script problems
    vorn::core::log::ChannelLogger* Log = nullptr;
    vorn::core::log::ChannelLogger ScriptLog{};  // the channel "script"
    std::function<void()> RecoveryCopy{};        // null: the dialog's copy button does nothing
    std::function<core::session::Handoff()> Handoff{};
    std::function<void()> StopPlay{};
    // Ends this editor for the next one the supervisor starts.
    std::function<void()> Restart{};
  };
  // t: now; the first check of outside changes comes a second later, of recovery 30.
  Checks(Deps d, double t) : d_(std::move(d)), checkAt_(t + 1), recoverAt_(t + 30) {}

  // False when the supervisor's restart began: the rest of the frame's checks are skipped.
  bool Run(double t);
  // Outside changes are checked at the next frame.
  void CheckSoon() { checkAt_ = 0; }

 private:
  // False when the restart began.
  bool pollSupervisor(double t);
  void reportScripts();
  void checkRecovery(double t);

  Deps d_;
  double checkAt_ = 0, recoverAt_ = 0;
  bool recoveryAlert_ = false;
  uint64_t problemRev_ = 0;
  double superviseAt_ = 0;
  bool statusPrimed_ = false;
  std::chrono::system_clock::time_point statusSeen_{};
};

}  // namespace vorn::editor::shell
