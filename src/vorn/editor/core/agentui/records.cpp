/*
 * Turns agent states and changes into short display text, and tests whether a label has the form
 * of an agent step.
 */
#include "vorn/editor/core/agentui/agentui.hpp"

namespace vorn::editor::core::agentui {

std::string_view String(State s) {
  switch (s) {
    case StatePending: return "pending";
    case StateApproved: return "approved";
    case StateApplied: return "applied";
    case StateRejected: return "rejected";
    case StateExpired: return "expired";
    case StateFailed: return "failed";
    case StateUndone: return "undone";
  }
  return "unknown";
}

bool AgentStepName(std::string_view label) {
  // At most one play prefix is dropped, so "[Play] via X: y" passes like "via X: y", while "via X"
  // without ": " fails.
  if (label.starts_with("[Play] ")) label.remove_prefix(7);
  return label.starts_with("Agent: ") || (label.starts_with("via ") && label.find(": ") != std::string_view::npos);
}

std::string String(const Change& c) {
  std::string s = c.Op + " " + c.Node;
  if (!c.Path.empty()) s += " " + c.Path;
  if (!c.Before.empty() || !c.After.empty()) s += ": " + c.Before + " \u2192 " + c.After;
  return s;
}

}  // namespace vorn::editor::core::agentui
