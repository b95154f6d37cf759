// What the agent bridge's files share: the answers the agent gets when a conversation
// ended, Plan only is on or the user did not answer, and the helpers of the editor-only
// tools and the proposals.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::app::edit::agentbridge {

namespace errs = vorn::core::errs;

inline constexpr std::string_view kCancelled = "the agent conversation was cancelled; nothing was applied";
inline constexpr std::string_view kPlanOnly =
    "the user turned on Plan only: describe the changes and their order instead of making them";
inline constexpr std::string_view kRejected = "the user rejected this change; ask before trying it again";
inline constexpr std::string_view kExpired = "no answer within the time limit, nothing was applied";

// "the change has errors, nothing was applied: " and the error problems' messages.
errs::Error problemsErr(const agent::Output& o);
// Whether a dry run's changes remove data that nothing in them puts back.
bool destroysData(const std::vector<scene::mutate::Change>& changes);

}  // namespace vorn::app::edit::agentbridge
