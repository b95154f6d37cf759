// The Agent panel's sessions: the live one (its name, its turn line and the transcript file
// every entry is appended to) and the past ones its history lists and reopens read-only,
// with the header's Session and History menus. Owns the transcript file, the list of past
// sessions and the live session's counts. Used by its Panel, on the editor's main thread.
//
// Also each transcript file's display name. sessions.cpp implements all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/mathx/mathx.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/agentui/transcript.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

class Panel;

// The text before the first line feed, or the whole text when it has none.
std::string_view FirstLine(std::string_view s);

// The display name of a past session: the first line of its first user message, cut to 47
// characters and "…" when it has more than 48, after the provider's label and " · ". A file
// that cannot be read, or has no user message, is named by its identifier.
std::string SessionName(std::string_view root, std::string_view id);

class SessionHistory {
 public:
  // The panel whose host, services and other parts the sessions use.
  explicit SessionHistory(Panel& host);

  // Appends an entry to the live session's transcript file, once there is one (a failed
  // write is reported once).
  void Record(vorn::editor::core::agentui::Entry e);
  // Starts the transcript file before the session's first message goes out.
  void Begin();
  // A message went out: the session is named after its first one, and the turn's tool
  // calls are counted from zero.
  void Sent(std::string_view text);
  // Counts the turn's tool calls and failures; at its end, the turn's line.
  void Count(const vorn::editor::core::agentui::Event& e);
  // Ends the conversation and starts a new session (refused while messages wait): every
  // part starts over, the transcript file is closed.
  void New();
  // Closes the transcript file.
  void Close();

  // The live session's name ("" before its first message), its turn line and its file.
  const std::string& Session() const { return session_; }
  const std::string& Meta() const { return meta_; }
  std::string LogID() const { return log_ ? log_->ID : std::string(); }
  // The past sessions' identifiers and names, listed again after each change.
  const std::vector<std::string>& PastIDs();
  const std::vector<std::string>& PastNames() { return PastIDs(), names_; }
  // Shows a past session read-only; "" returns to the live one.
  void OpenPast(std::string_view id);
  // The name the header shows: the session on show, or "New session".
  std::string Title();

  // The header's menus: opened at a point, drawn each frame while open.
  void OpenMenu(ui::core::Context& c, vorn::core::mathx::Vec2 at);
  void OpenHistory(ui::core::Context& c, vorn::core::mathx::Vec2 at);
  void DrawMenu(ui::core::Context& c);
  void DrawHistory(ui::core::Context& c);

  // "$0.12 · 3.4 s": the cost and the time of a turn, each only when above zero.
  static std::string TurnMeta(int64_t millis, double cost);

 private:
  Panel& p_;
  std::unique_ptr<vorn::editor::core::agentui::Transcript> log_;
  bool logErr_ = false;
  std::optional<std::vector<std::string>> past_;
  std::vector<std::string> names_;
  std::string session_, meta_;
  int64_t toolCalls_ = 0, toolFailures_ = 0;
  // the popups, by the UI core's identifiers of their names
  uint64_t menu_ = 0, history_ = 0;
};

}  // namespace vorn::editor::panels::agent
