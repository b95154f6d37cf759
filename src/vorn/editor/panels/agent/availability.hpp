// Whether the Agent panel's agent program is there: the check runs the host's availability
// probe on a task of its own (reading no panel state: it gets the command and a one-slot
// box and leaves one result), and a command the user has not confirmed (one read from the
// project's own files) is never run, neither by the check nor by sending, until they say
// yes. Also the two views shown instead of the chat: the confirmation and "not available".
// Owns the check's tasks, its last answer and the command waiting for the user's yes. Used
// by its Panel, on the editor's main thread.
//
// availability.cpp implements all of it.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

class Panel;
// The one-slot box the availability check leaves its result in.
struct availBox;

class ProgramCheck {
 public:
  using Rect = vorn::core::mathx::Rect;
  // The panel whose host and services the check uses.
  explicit ProgramCheck(Panel& host);
  ~ProgramCheck();
  ProgramCheck(const ProgramCheck&) = delete;
  ProgramCheck& operator=(const ProgramCheck&) = delete;

  // Takes the check's answer when it came, and starts a check when none is known.
  void Poll();
  // Starts a check of the host's command (or, for an unconfirmed one, asks first).
  void Check();
  // Forgets the last answer; the next Poll checks again, ignoring a running check's answer.
  void Recheck();
  // Waits for every check task to end.
  void Close();

  const vorn::core::errs::Error& Missing() const { return verErr_; }
  bool Checked() const { return !checking_ && (!ver_.empty() || verErr_); }
  // The untrusted command waiting for the user's confirmation, or empty.
  const std::string& Unconfirmed() const { return unconfirmed_; }

  // The views shown instead of the chat: the command to confirm, or the program missing.
  void DrawConfirm(ui::core::Context& c, Rect r);
  void DrawMissing(ui::core::Context& c, Rect r);

 private:
  Panel& p_;
  std::string ver_;
  vorn::core::errs::Error verErr_;
  bool checking_ = false;
  std::shared_ptr<availBox> checked_;
  std::vector<std::pair<std::thread, std::shared_ptr<availBox>>> checks_;
  std::string unconfirmed_;
};

}  // namespace vorn::editor::panels::agent
