// The agent's play test: a bounded run of a project's game with scripted input, watched
// nodes, assertions and up to three screenshots, reported for the agent to read. The
// command kit's scene.run calls it in process; the editor starts it as the "agent-run"
// tool child and reads its result as one JSON line.
//
// The run, the game and every callback stay on the calling thread; with screenshots the
// game opens a hidden window whose graphics context belongs to that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/app/agent/run.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::format::image {
class Image;
}
namespace vorn::render::view {
struct View;
}
namespace vorn::engine {
class Engine;
}
namespace vorn::project {
struct Project;
}
namespace vorn::sdk {
class Module;
}
namespace vorn::app {
struct Subsystems;
}

namespace vorn::app::run::tools {

using SDKModules = std::vector<std::shared_ptr<sdk::Module>>;

// What the "agent-run" tool writes: the report and the runner's error text.
struct AgentRunResult {
  agent::RunReport Report;
  std::string Err;
  std::string JSONLine() const;  // one line, no newline
};

// A play test: the report as far as it got and why it failed, if it did.
using PlayTest = std::function<std::pair<agent::RunReport, core::errs::Error>(const project::Project&,
                                                                             const agent::RunRequest&)>;

// The runner over the extra modules and the subsystems the game is handed (null: all
// absent).
PlayTest AgentRunner(const SDKModules& extra, const app::Subsystems* sys);
// The same runner in the command kit's form (its `Runner`): a failed run is its error
// alone.
std::function<core::errs::Result<std::shared_ptr<agent::RunReport>>(const project::Project&, const agent::RunRequest&)>
KitRunner(PlayTest run);

// "--tool agent-run": flags, an optional request as JSON ("--request", or
// "--request-file" with a path or "-" for standard input, for requests longer than one
// argument may be), the run, and the result line. 2 for bad flags or a bad request, 1
// when the line could not be written, else 0 (a failed run included).
int agentRunTool(const project::Project& p, std::span<const std::string> words, std::istream& in, std::ostream& out,
                 std::ostream& err, const PlayTest& run);

// The captured log text as report lines: trimmed, empty lines dropped, at most 200 and
// then "…".
std::vector<std::string> logLines(std::string_view text);
// The screenshot file name stem: the scene's base name without extension ("main" for
// none), "-s" and the seed (1 for 0).
std::string shotStem(std::string_view scene, uint64_t seed);
// One screenshot from a capture: its error, the missing frame, or the written image.
agent::Shot takeShot(std::string_view root, std::string_view stem, int64_t frame, int64_t width,
                     const format::image::Image* img, const core::errs::Error& captureErr);
// The fingerprint of a frame's views, scopes and target handles left out: 64 hex digits.
std::string captureViewSignature(std::span<const render::view::View> views);
// The run's counters from the modules the game has.
std::map<std::string, uint64_t> counters(engine::Engine& e);

}  // namespace vorn::app::run::tools
