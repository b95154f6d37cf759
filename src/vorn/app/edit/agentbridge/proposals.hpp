// What waits for the user in the Agent panel: the agent's proposals (every write dry-run
// first, on copies of the open scenes, then applied, rejected or undone from its card,
// Undo only while its change is still the latest step) and its questions, one id sequence
// for both; Plan only and auto-apply. Request tasks file and wait; the main thread decides
// and applies (a proposal's decision queue is written once, by the main thread, and only
// its request task waits on it). Owns the proposals, the questions and the two switches:
// Plan only under its own lock, the rest main-thread state.
//
// proposals.cpp implements all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/app/edit/agentbridge/bridge.hpp"

namespace vorn::app::edit::agentbridge {

class CardStore {
 public:
  // The bridge whose hop, kit session, host and settings the cards use.
  explicit CardStore(Bridge& b) : b_(b), ctx_(b.Ctx()), cfg_(b.Settings()) {}

  // ---- proposals ----
  // A write command of the agent (via empty) or an outside agent: dry-run into a proposal
  // on the main thread, applied at once when now says so (or auto-apply takes a harmless
  // one), else awaited and applied once the user says yes.
  errs::Result<std::shared_ptr<Output>> Propose(const agent::Command& c, const Args& a, std::string via, bool now,
                                                uint64_t generation);
  // On the main thread: the command's dry run kept as a proposal (applied when now says so).
  errs::Result<std::shared_ptr<Proposal>> Preview(const agent::Command& c, const Args& a, const std::string& via,
                                                  bool now);
  // On the main thread: applies an approved proposal; its state says how it went.
  errs::Result<std::shared_ptr<Output>> Apply(Proposal& p);
  const std::vector<std::shared_ptr<Proposal>>& List() const { return proposals_; }
  std::vector<std::shared_ptr<Proposal>> Pending() const;
  bool Decide(int64_t id, bool apply);
  // Rejects every waiting proposal and question and cancels the approved ones of a
  // conversation (the bridge has moved to the next one).
  void RejectAll();
  bool CanUndo(int64_t id);
  errs::Status Undo(int64_t id);

  bool PlanOnly() const;
  void SetPlanOnly(bool on);
  bool AutoApply() const { return auto_; }
  void SetAutoApply(bool on) { auto_ = on; }

  // ---- questions ----
  // ask_user: files the question on the main thread and waits for the answer (the text,
  // and whether it is an error for the agent).
  std::pair<std::string, bool> Ask(const Args& a);
  const std::vector<std::shared_ptr<Question>>& Questions() const { return questions_; }
  errs::Status Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text);

 private:
  // The command's dry run on the live documents under the outside agent's name; error
  // problems are an error.
  errs::Result<std::shared_ptr<Output>> dryRun(std::string_view name, const Args& a, const std::string& via);
  errs::Result<bool> await(const std::shared_ptr<Proposal>& p);
  void trim();
  // Empty when the store holds together: ids rise and none passes the sequence, and the
  // list is trimmed to kKeptProposals unless what is left all waits.
  std::string validate() const;

  Bridge& b_;
  editor::core::context::Editor* const ctx_;
  const Config& cfg_;
  std::vector<std::shared_ptr<Proposal>> proposals_;
  std::vector<std::shared_ptr<Question>> questions_;
  int64_t next_ = 0;
  bool auto_ = false;
  mutable std::mutex planMu_;
  bool planOnly_ = false;
};

}  // namespace vorn::app::edit::agentbridge
