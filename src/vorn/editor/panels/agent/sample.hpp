// A transcript of every block kind, n blocks long, and an idle host that answers nothing:
// what the panel's frame benchmark and its allocation test draw.
#pragma once

#include <cstddef>
#include <vector>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/panels/agent/blocks.hpp"

namespace vorn::editor::panels::agent {

namespace errs = vorn::core::errs;

// Agent texts with markdown, user messages, groups of reading steps, failed steps and turn
// separators, in a repeating order.
std::vector<Block> SampleTranscript(size_t n);

// A host with no agent running: no events, cards or questions; every step it describes is
// a reading step.
class IdleHost final : public agentui::Host {
 public:
  void Answer(int64_t, const std::vector<int64_t>&, std::string_view) override {}
  bool AutoApply() override { return false; }
  errs::Result<std::string> Available(std::string_view) override { return "1.0"; }
  agentui::Budgets Budgets() override { return {}; }
  bool Busy() override { return false; }
  void Cancel() override {}
  std::vector<agentui::Card> Cards(std::vector<agentui::Card> into) override { return into; }
  void Close() override {}
  std::string Command() override { return "claude"; }
  std::pair<std::string, std::string> ContextBase() override { return {}; }
  void Decide(int64_t, bool) override {}
  agentui::Step Describe(std::string_view tool, std::string_view, std::string_view, bool) override;
  bool PlanOnly() override { return false; }
  std::vector<agentui::Event> Poll(std::vector<agentui::Event> into) override { return into; }
  std::vector<agentui::Question> Questions(std::vector<agentui::Question> into) override { return into; }
  void Reset() override {}
  bool Running() override { return false; }
  errs::Status Send(std::string_view) override { return {}; }
  void SetAutoApply(bool) override {}
  void SetBudgets(const agentui::Budgets&) override {}
  void SetCommand(std::string_view) override {}
  void SetPlanOnly(bool) override {}
  errs::Status Undo(int64_t) override { return {}; }
};

}  // namespace vorn::editor::panels::agent
