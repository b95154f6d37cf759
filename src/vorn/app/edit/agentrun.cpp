/*
 * Starts a child process for one playtest and turns its JSON answer into a report or an error.
 * agentRun fills in the editor's own executable and hands over to agentRunWith, which builds the
 * command line, runs the child under its limit and parses what it printed. A readable report
 * decides whether the run took place; the timeout, the error output and the exit status are looked
 * at only without one.
 */
#include "vorn/app/edit/agentrun.hpp"

#include <unistd.h>

#include <climits>

#include "vorn/app/agent/run.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;
namespace proc = vorn::core::proc;

namespace {

// A request longer than this goes through standard input: one argument may hold at most
// 128 KiB on Linux.
constexpr size_t kRunArgBytes = 100000;
// The answer's size cap: three screenshots in base64 with the log fit well within it.
constexpr size_t kRunAnswerBytes = size_t(64) << 20;

}  // namespace

std::string runDuration(std::chrono::milliseconds d) {
  const int64_t ms = d.count();
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string out;
  int64_t rest = ms;
  if (rest >= 3600000) {
    out += std::to_string(rest / 3600000) + "h";
    rest %= 3600000;
  }
  // Tests the whole duration, not the rest, so a full hour still writes its minutes: 3600000 ms
  // gives "1h0m0s".
  if (ms >= 60000) {
    out += std::to_string(rest / 60000) + "m";
    rest %= 60000;
  }
  std::string secs = std::to_string(rest / 1000);
  if (rest % 1000 != 0) {
    // Adding 1000 and dropping the first digit keeps leading zeros: 1050 ms leaves 50, which
    // becomes "1050", then "050", then "05", so the result is "1.05s".
    std::string frac = std::to_string(1000 + rest % 1000).substr(1);
    while (frac.back() == '0') frac.pop_back();
    secs += "." + frac;
  }
  return out + secs + "s";
}

errs::Result<std::shared_ptr<agent::RunReport>> agentRunWith(const agentChild& c, const project::Project& p,
                                                             const agent::RunRequest& r) {
  const std::string request = r.ToJSON().dump();
  proc::Spec s;
  s.Program = c.Program;
  s.Args = c.Lead;
  s.Args.insert(s.Args.end(), {"--tool", "agent-run"});
  std::string input;
  if (request.size() > kRunArgBytes) {
    s.Args.insert(s.Args.end(), {"--request-file", "-"});
    input = request;
  } else {
    s.Args.insert(s.Args.end(), {"--request", request});
  }
  s.Dir = p.Root;
  s.Set = {"SDL_AUDIO_DRIVER=dummy"};
  const proc::Output out = proc::Run(std::move(s), input, c.Limit, kRunAnswerBytes);
  // With exceptions off, malformed output parses to a discarded value, which is no object, and so
  // ends as a missing report.
  const agent::Json answer = agent::Json::parse(out.Out, nullptr, false);
  std::optional<agent::RunReport> report;
  if (answer.is_object())
    if (auto it = answer.find("report"); it != answer.end()) report = agent::RunReportOf(*it);
  if (!report) {
    if (out.TimedOut) return std::unexpected(errs::Plain("the run took longer than " + runDuration(c.Limit)));
    std::string why(core::strs::TrimSpace(out.Err));
    if (why.empty()) why = out.Failure ? out.Failure.Text() : out.Status.Text();
    return std::unexpected(errs::Plain("the game did not run: " + why));
  }
  // An answer may hold both a report and an error; a non-empty error wins and the report is
  // dropped.
  if (auto it = answer.find("error"); it != answer.end() && it->is_string() && !it->get<std::string>().empty())
    return std::unexpected(errs::Plain(it->get<std::string>()));
  return std::make_shared<agent::RunReport>(std::move(*report));
}

errs::Result<std::shared_ptr<agent::RunReport>> agentRun(const project::Project& p, const agent::RunRequest& r) {
  auto self = core::proc::Self();
  if (!self) return std::unexpected(errs::Plain("cannot find the editor's executable"));
  agentChild c;
  c.Program = std::move(*self);
  return agentRunWith(c, p, r);
}

}  // namespace vorn::app::edit
