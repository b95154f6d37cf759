// The Agent panel: the chat with the outside coding agent. It never talks to the agent
// program or the editor's endpoint itself; everything goes through the agent host, which it
// polls once a frame (Tick) for events, proposal cards and questions, and whose decisions it
// forwards. The panel is its parts, each a class owning its state (in the headers next to
// this one, which only this package and its tests include): the transcript on show
// (chat.hpp), the cards and questions (cards.hpp), the composer with its queue, mentions and
// screenshots (composer.hpp), the pictures (pictures.hpp), the availability of the agent
// program (availability.hpp), the provider strip and settings (provider.hpp), the sessions
// (sessions.hpp), the context meter (contextmeter.hpp) and the activity strip
// (timeline.hpp); internal.hpp holds what their files share. This header is what the shell,
// the drivers and the benchmark see.
//
// Rules of this file:
//  1. Main thread only. The tasks beside it (the availability check, the model catalogue
//     loads) read no panel state: each gets its inputs and a one-slot result box and leaves
//     one result.
//  2. A command the user has not confirmed (one read from the project's own files) is never
//     run: neither by the availability check nor by sending; the panel asks first.
//  3. Tick reuses its event, card and question lists; a card or question state already
//     handled is neither recorded nor re-measured again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/agent/blocks.hpp"

namespace vorn::gpu {
class Device;
}
namespace vorn::editor::core::follow {
class Service;
}

namespace vorn::editor::panels::agent {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Color;

struct Deps {
  agentui::Host* Host = nullptr;  // never null
  services::DocumentAccess* Docs = nullptr;
  services::Notices* Notices = nullptr;
  services::Selection* Selection = nullptr;
  services::Problems* Problems = nullptr;  // the editor's problems list, for the quick prompts
  std::function<std::vector<std::string>()> Assets{};  // every asset path, for mentions
  std::string Root{};                                   // the project folder
  std::function<void()> Show{};                         // brings the panel to the front
  std::function<void(std::string_view)> Open{};         // opens a link the panel has checked
  std::function<std::chrono::system_clock::time_point()> Now{};
  std::function<double()> Seconds{};
  // Whether the user has confirmed the agent command (their own preference, or one they
  // agreed to run); absent: every command counts as confirmed. ConfirmCommand records the
  // user's yes.
  std::function<bool(std::string_view)> CommandConfirmed{};
  std::function<void(std::string_view)> ConfirmCommand{};
  // Receives the read limits when the user finishes editing one (the editor keeps them in
  // the user preferences).
  std::function<void(const agentui::Budgets&)> BudgetsChanged{};
  // The agent follow service, when the editor has one: the header's follow button and the
  // timeline's jumps use it. FollowChanged receives the setting the user switched to.
  core::follow::Service* Follow = nullptr;
  std::function<void(bool)> FollowChanged{};
  // The GPU that thumbnails and the image viewer are uploaded to; none: no pictures.
  std::function<gpu::Device*()> Device{};
};

class ActivityStrip;
class CardList;
class ChatView;
class ContextMeter;
class MessageComposer;
class PictureView;
class ProgramCheck;
class ProviderStrip;
class SessionHistory;

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // ---- the workspace's ----
  std::string ID() const override { return "agent"; }
  std::string Title() const override;
  std::string Icon() const override { return "agent.avatar"; }
  void Draw(services::Frame& frame, Rect r) override;

  // ---- the shell's ----
  void Tick();
  // Puts text in the composer (none: keeps it), brings the panel to the front and focuses
  // the composer; Submit sends text as if typed and sent.
  void Ask(std::string_view text);
  void Submit(std::string_view text);
  void Close();
  // Draws the image viewer when one is open; the shell calls it once a frame after its
  // dialogs.
  void DrawImageViewer(ui::core::Context& c);

  // The text in the composer.
  std::string Input() const;
  // Why the agent program is missing (none: it is there, or not checked yet), and whether
  // the check has answered.
  vorn::core::errs::Error Missing() const;
  bool Checked() const;
  bool Busy() const { return d_.Host->Busy(); }
  // The cards waiting for the user.
  std::vector<int64_t> Pending() const;

  // ---- what drivers, tests and the benchmark read ----
  // The live transcript's blocks and the host's events of the last Tick.
  const std::vector<Block>& Live() const;
  std::vector<Block>& LiveBlocks();
  const std::vector<agentui::Event>& Events() const { return events_; }
  // The live session's transcript file, and the transcript's height as last drawn.
  std::string LogID() const;
  float Content() const;
  // The rectangles last drawn, by name ("send", "stop", "menu", "session", "auto",
  // "composer", "card.<id>.apply" and the like), for drivers that click them.
  // Recorded only while RecordSpots is on, so plain frames build no names.
  std::optional<Rect> Spot(std::string_view name) const;
  void RecordSpots(bool on) { tracking_ = on; }

  // ---- the parts ----
  ChatView& Chat() { return *chat_; }
  CardList& Cards() { return *cards_; }
  MessageComposer& Composer() { return *composer_; }
  PictureView& Pictures() { return *pictures_; }
  ProgramCheck& Availability() { return *check_; }
  ProviderStrip& Settings() { return *settings_; }
  SessionHistory& Sessions() { return *sessions_; }
  ContextMeter& Ctx() { return *context_; }
  ActivityStrip& Timeline() { return *timeline_; }

 private:
  // The parts reach the services, the spots and one another through the panel.
  friend class ActivityStrip;
  friend class CardList;
  friend class ChatView;
  friend class ContextMeter;
  friend class MessageComposer;
  friend class PictureView;
  friend class ProgramCheck;
  friend class ProviderStrip;
  friend class SessionHistory;

  void event(agentui::Event& e);
  // A notice in the transcript (and the transcript file); the view sticks to the end.
  void notice(std::string_view text);
  void spot(std::string_view name, Rect r);
  void header(ui::core::Context& c, Rect r);
  std::pair<std::string_view, Color> status(ui::core::Context& c) const;
  gpu::Device* device() const;

  Deps d_;
  std::vector<agentui::Event> events_;
  // The rectangles last drawn, by name, while RecordSpots is on.
  std::vector<std::pair<std::string, Rect>> spots_;
  bool tracking_ = false;
  std::unique_ptr<ChatView> chat_;
  std::unique_ptr<CardList> cards_;
  std::unique_ptr<SessionHistory> sessions_;
  std::unique_ptr<ContextMeter> context_;
  std::unique_ptr<MessageComposer> composer_;
  std::unique_ptr<PictureView> pictures_;
  std::unique_ptr<ProgramCheck> check_;
  std::unique_ptr<ProviderStrip> settings_;
  std::unique_ptr<ActivityStrip> timeline_;
};

}  // namespace vorn::editor::panels::agent
