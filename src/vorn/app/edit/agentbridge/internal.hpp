// What the agent bridge's files share: the answers the agent gets when a conversation
// ended, Plan only is on or the user did not answer, and the helpers of the editor-only
// tools and the proposals.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/wait/wait.hpp"

namespace vorn::app::edit::agentbridge {

namespace errs = vorn::core::errs;
namespace wait = vorn::core::wait;

inline constexpr std::string_view kCancelled = "the agent conversation was cancelled; nothing was applied";
inline constexpr std::string_view kPlanOnly =
    "the user turned on Plan only: describe the changes and their order instead of making them";
inline constexpr std::string_view kRejected = "the user rejected this change; ask before trying it again";
inline constexpr std::string_view kExpired = "no answer within the time limit, nothing was applied";
inline constexpr std::string_view kClosed = "the editor closed the agent session; nothing was applied";

// The door of the requests into the bridge. The endpoints answer each request on a thread
// of its own that may outlive the bridge; every tool, resource and source call enters
// before it touches the bridge and leaves when it is done. Close shuts the door: later
// calls are refused without touching the bridge, the waits inside end on the closing
// scope, and Close waits until the last request has left, so the bridge never goes while
// a request is inside. The endpoints' threads share the gate, which outlives the bridge.
class requestGate {
 public:
  // Inside while it lives; false when the door was shut (the call must not touch the
  // bridge).
  class Entry {
   public:
    explicit Entry(requestGate& g) : g_(g.enter() ? &g : nullptr) {}
    ~Entry() {
      if (g_ != nullptr) g_->leave();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    explicit operator bool() const { return g_ != nullptr; }

   private:
    requestGate* g_;
  };

  // No call enters any more; the closing scope is cancelled.
  void Shut();
  // Waits until no call is inside.
  void Drain();
  bool IsShut() const;
  // Cancelled once the door is shut: the waits of the calls inside watch it.
  wait::Scope* Closing() const { return closing_.get(); }

 private:
  bool enter();
  void leave();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  bool shut_ = false;
  const wait::ScopeRef closing_ = wait::Scope::New();
};

// The tools, the resources and the source with each call through the gate; a call after
// it was shut answers kClosed.
std::vector<agent::mcp::Tool> gated(std::vector<agent::mcp::Tool> tools, const std::shared_ptr<requestGate>& g);
std::vector<agent::mcp::Extra> gated(std::vector<agent::mcp::Extra> extras, const std::shared_ptr<requestGate>& g);
// The source's Project is p, which outlives the bridge.
std::shared_ptr<agent::mcp::Source> gated(std::shared_ptr<agent::mcp::Source> s, const project::Project& p,
                                          const std::shared_ptr<requestGate>& g);

// "the change has errors, nothing was applied: " and the error problems' messages.
errs::Error problemsErr(const agent::Output& o);
// Whether a dry run's changes remove data that nothing in them puts back.
bool destroysData(const std::vector<scene::mutate::Change>& changes);

}  // namespace vorn::app::edit::agentbridge
