// The editor's agent playtest runner: the editor's own executable started as the
// "agent-run" tool child in the project folder, with the dummy audio driver and a time
// limit, its one JSON answer read back as the run's report.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::app::agent {
struct RunRequest;
struct RunReport;
}  // namespace vorn::app::agent

namespace vorn::app::edit {

// The child a playtest starts: its program and the words before "--tool", and the limit.
struct agentChild {
  std::string Program;
  std::vector<std::string> Lead;
  std::chrono::milliseconds Limit{120000};
};

// Runs the request through the editor's own executable.
core::errs::Result<std::shared_ptr<agent::RunReport>> agentRun(const project::Project& p, const agent::RunRequest& r);
// The same through the given child.
core::errs::Result<std::shared_ptr<agent::RunReport>> agentRunWith(const agentChild& c, const project::Project& p,
                                                                   const agent::RunRequest& r);
// A duration as the run's messages write it: "2m0s", "1.5s", "300ms".
std::string runDuration(std::chrono::milliseconds d);

}  // namespace vorn::app::edit
