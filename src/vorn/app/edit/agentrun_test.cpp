/*
 * Checks the playtest runner without starting a game: shChild builds a shell script that stands in
 * for the child, and agentRunWith runs it as it would the real one. The scripts print ready
 * answers, fail with and without a message, echo back what they were given, or outlast the limit.
 * The duration texts are checked on their own.
 */
#include "vorn/app/edit/agentrun.hpp"

#include <gtest/gtest.h>

#include "vorn/app/agent/run.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit {
namespace {

using namespace std::chrono_literals;

// A child played by a shell script; its words after "sh": "--tool" "agent-run" and the request.
agentChild shChild(std::string script, std::chrono::milliseconds limit = 10s) {
  agentChild c;
  c.Program = "/bin/sh";
  // The word after a "-c" script becomes $0, so the added "--tool" and "agent-run" arrive as $1
  // and $2, which the echo script prints.
  c.Lead = {"-c", std::move(script), "sh"};
  c.Limit = limit;
  return c;
}

TEST(AgentRun, TheChildsAnswerIsTheReport) {
  project::Project p;
  p.Root = ::testing::TempDir();
  // The child's $PWD is compared with this path as text below, so a trailing slash would make
  // equal folders differ.
  if (p.Root.size() > 1 && p.Root.ends_with('/')) p.Root.pop_back();
  agent::RunRequest req;
  req.Frames = 5;
  struct row {
    const char* name;
    std::string script;
    std::string err;  // empty: a report
  };
  const std::vector<row> rows = {
      {"a report", R"(printf '{"report":{"frames":5,"hash":"ab"}}')", ""},
      {"the run's error", R"(printf '{"report":{"frames":2},"error":"the scene failed to load"}')",
       "the scene failed to load"},
      {"a crash with a message", "echo '  segfault in the game  ' >&2; exit 3", "the game did not run: segfault in the game"},
      {"a crash without one", "exit 3", "the game did not run: exit status 3"},
      {"no answer", "echo not json", "the game did not run: "},
  };
  for (const auto& r : rows) {
    auto rep = agentRunWith(shChild(r.script), p, req);
    if (r.err.empty()) {
      ASSERT_TRUE(rep) << r.name << ": " << rep.error().Text();
      EXPECT_EQ((*rep)->Frames, 5) << r.name;
      EXPECT_EQ((*rep)->Hash, "ab") << r.name;
    } else {
      ASSERT_FALSE(rep) << r.name;
      // Only the start is compared, so the "no answer" row leaves the text after the colon open.
      EXPECT_TRUE(rep.error().Text().starts_with(r.err)) << r.name << ": " << rep.error().Text();
    }
  }
  // The child runs in the project folder with the dummy audio driver and gets the request.
  auto seen = agentRunWith(
      shChild(R"(printf '{"report":{"log":["%s","%s","%s %s"]}}' "$PWD" "$SDL_AUDIO_DRIVER" "$1" "$2")"), p, req);
  ASSERT_TRUE(seen) << seen.error().Text();
  EXPECT_EQ((*seen)->Log, (std::vector<std::string>{p.Root, "dummy", "--tool agent-run"}));
  auto timed = agentRunWith(shChild("sleep 5", 300ms), p, req);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error().Text(), "the run took longer than 300ms");
}

TEST(AgentRun, DurationsReadAsTheRunWritesThem) {
  EXPECT_EQ(runDuration(120s), "2m0s");
  EXPECT_EQ(runDuration(1500ms), "1.5s");
  EXPECT_EQ(runDuration(300ms), "300ms");
  EXPECT_EQ(runDuration(61250ms), "1m1.25s");
}

}  // namespace
}  // namespace vorn::app::edit
