// The shell's services for the coding agent side: the agent preferences (which program,
// and per program its command, model and effort) kept under a reader-writer lock because
// the back ends may read them from tasks of their own, restored from and saved into the
// project's editor state; the recent console messages; the capture of the last rendered
// scene or game view as PNG; the hand-off of outside agents' calls to the follow service;
// and the user's choice whether outside agents' writes wait for the user.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"

namespace vorn::editor::core::state {
struct Editor;
}
namespace vorn::editor::core::follow {
class Service;
}

namespace vorn::editor::shell {

class App;

// An agent capture of w × h pixels may be read back: both above 0 and at most 16,777,216
// pixels (64 MiB of RGBA), checked without overflow before anything is allocated.
bool CaptureSizeFits(int64_t w, int64_t h);

class AgentServices {
 public:
  explicit AgentServices(App* app) : app_(app) {}

  // The empty name: the stored provider ("claude" when none); "codex" the Codex record;
  // any other name the Claude record carrying that name.
  core::agentui::ProviderSettings AgentSettings(std::string_view provider) const;
  // "" and "claude" store the Claude record (its effort always empty), "codex" the Codex
  // record; each becomes the stored provider. Other names change nothing.
  void SetAgentSettings(std::string_view provider, std::string_view command, std::string_view model,
                        std::string_view effort);
  std::string AgentCommand() const;
  // Whether the command may run: the program's own name, or a command the user set or
  // agreed to in this editor. A command restored from the project's editor state (a
  // cloned project can name any program) is not, until ConfirmCommand.
  bool CommandConfirmed(std::string_view command) const;
  void ConfirmCommand(std::string_view command);
  void SetAgentCommand(std::string_view command);
  void load(const core::state::Editor& st);
  void save(core::state::Editor& st) const;

  std::vector<core::agentui::ConsoleMessage> ConsoleMessages() const;
  // The PNG of the last rendering of "scene" (the scene view, for the active document) or
  // "game" (the game view: the running game, or the camera preview while stopped), the
  // frame it was drawn in and the document's path.
  vorn::core::errs::Result<std::tuple<std::string, int64_t, std::string>> CaptureAgentView(std::string_view view);
  // An outside agent's kit call, for the follow service when there is one.
  void ExternalCall(std::string_view tool, std::string_view args);
  bool ProxyConfirm() const { return proxyConfirm_; }
  void SetProxyConfirm(bool on) { proxyConfirm_ = on; }

  core::follow::Service* Follow = nullptr;

 private:
  App* app_;
  mutable std::shared_mutex mu_;
  std::string provider_;
  core::agentui::ProviderSettings claude_{"claude", "", "", ""}, codex_{"codex", "", "", ""};
  bool proxyConfirm_ = true;
  std::vector<std::string> confirmed_;
};

}  // namespace vorn::editor::shell
