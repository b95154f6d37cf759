/*
 * Pins down three parts of the bridge with plain values and no running editor: which change lists
 * count as destroying data, how error problems turn into one refusal message, and what the
 * built-in agent instructions must mention. Each test calls the code under test directly and
 * shares nothing with the others.
 */
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/internal.hpp"

#include <gtest/gtest.h>

namespace vorn::app::edit::agentbridge {
namespace {

using scene::mutate::Change;

TEST(AgentProposals, WhatCountsAsDestroyingData) {
  struct row {
    const char* name;
    std::vector<Change> changes;
    bool destroys;
  };
  // Restores are weighed against removals: removing r1 and r2 and restoring both destroys nothing,
  // while restoring only r1 still loses r2.
  const std::vector<row> rows = {
      {"a set", {{.Op = "set", .Node = "Root/A"}}, false},
      {"a removed node", {{.Op = "remove-node", .Node = "Root/A"}}, true},
      {"a removed component", {{.Op = "remove-comp", .Node = "Root/A"}}, true},
      {"a removed table row", {{.Op = "row-remove", .Node = "r1"}}, true},
      {"a clip key", {{.Op = "key-remove", .Node = "k"}}, true},
      {"an import that rewrites its rows",
       {{.Op = "row-remove", .Node = "r1"}, {.Op = "row-remove", .Node = "r2"}, {.Op = "row-restore", .Node = "r1"},
        {.Op = "row-restore", .Node = "r2"}},
       false},
      {"an import that drops a row",
       {{.Op = "row-remove", .Node = "r1"}, {.Op = "row-remove", .Node = "r2"}, {.Op = "row-restore", .Node = "r1"}},
       true},
  };
  for (const auto& r : rows) EXPECT_EQ(destroysData(r.changes), r.destroys) << r.name;
}

TEST(AgentProposals, ErrorProblemsRefuseTheChange) {
  Output o;
  // The warning sits between two errors, so the expected text proves that it is skipped and that
  // order is kept.
  o.Problems = {{.Error = true, .Node = "A", .Message = "one"}, {.Error = false, .Node = "B", .Message = "warn"},
                {.Error = true, .Node = "C", .Message = "two"}};
  EXPECT_EQ(problemsErr(o).Text(), "the change has errors, nothing was applied: one; two");
}

TEST(AgentBridge, DefaultInstructions) {
  const auto text = Bridge::Instructions();
  EXPECT_TRUE(text.starts_with("You work inside the Vorn editor."));
  EXPECT_NE(text.find("label=\"Add Ledge\""), std::string_view::npos);
  EXPECT_NE(text.find("ask_user"), std::string_view::npos);
}

}  // namespace
}  // namespace vorn::app::edit::agentbridge
