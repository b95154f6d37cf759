/*
 * Runs project.input-action against a project on disk and compares the text of project.vorn before
 * and after. The fixture plants an input section with one action and no initial stack, so both
 * creating and updating can be seen. The first test is a chain in which each request works on the
 * file the one before it left, so its steps cannot be reordered. The second sends requests that
 * must be refused, checks after each that the file is unchanged, and ends with the largest list
 * that is accepted.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

// A project whose input section has one action in a context of its own and no initial
// stack.
struct InputCmds : agenttest::SessionTest {
  // The file is changed and loaded again before the base SetUp runs, so that the project handed to
  // the kit already has the section.
  void SetUp() override {
    std::string file = proj.get("project.vorn");
    // The text goes in front of the last closing brace and so becomes the last block inside it.
    // The command never writes buffer and priority; they are here to show that an update keeps
    // fields it does not know.
    file.insert(file.rfind('}'), "  input version=2 {\n    action {\n      name=Dash\n      type=button\n      bind=[\"Key.X\"]\n"
                                 "      buffer=0.1\n    }\n    context {\n      name=Play\n      priority=3\n      actions=[Dash]\n"
                                 "    }\n  }\n");
    proj.put("project.vorn", file);
    proj.proj = *vorn::project::Load(proj.root);
    kit->Project = proj.proj;
    SessionTest::SetUp();
  }
  // Gives the section's text through project.get. A failed call is recorded and yields an empty
  // string, so a caller's search fails instead of reading through a null output.
  std::string input() {
    auto [o, e] = run("project.get", A({{"section", "input"}}));
    EXPECT_FALSE(e) << e.Text();
    return o ? (*o->Value)["input"].get<std::string>() : "";
  }
};

}  // namespace

TEST_F(InputCmds, ANewActionGetsItsContextAndTheInitialStack) {
  const std::string file = proj.get("project.vorn");
  auto [dry, e0] = run("project.input-action", A({{"name", "Jump"}, {"type", "button"}, {"bind", "[\"Key.Space\"]"}, {"dry-run", true}}));
  ASSERT_FALSE(e0) << e0.Text();
  EXPECT_TRUE(dry->DryRun);
  // Action, context and stack are all edited, yet there is one change, because the command
  // compares the text of the whole section.
  ASSERT_EQ(dry->Changes.size(), 1u);
  EXPECT_EQ(proj.get("project.vorn"), file);

  // MCP hands the list as JSON; the command line as its text: both read alike.
  auto [o, e] = run("project.input-action", A({{"name", "Jump"}, {"type", "button"}, {"bind", Json::array({"Key.Space"})}}));
  ASSERT_FALSE(e) << e.Text();
  ASSERT_EQ(o->Changes.size(), 1u);
  EXPECT_EQ(o->Changes[0].Op, "project-set");
  EXPECT_EQ(o->Changes[0].Node, "input");
  EXPECT_EQ(o->Changes[0].Path, "Jump");
  const std::string text = proj.get("project.vorn");
  // No context is given, so Gameplay is created. It enters the stack without active being set
  // because the stack is empty; the existing Play is not put there.
  for (const char* want : {"name=Jump\n      type=button\n      bind=[\"Key.Space\"]", "name=Gameplay\n      actions=[Jump]",
                           "stack=[Gameplay]"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_NE(input().find("Jump"), std::string::npos);

  // The same request again changes nothing and writes nothing.
  auto [same, e2] = run("project.input-action", A({{"name", "Jump"}, {"type", "button"}, {"bind", "[\"Key.Space\"]"}}));
  ASSERT_FALSE(e2) << e2.Text();
  // The action is rewritten with equal values and both lists name their entry already, so the
  // section encodes to the same text and the command returns before it saves.
  EXPECT_TRUE(same->Changes.empty());
  EXPECT_EQ(proj.get("project.vorn"), text);

  // An update touches only the action's type and bindings, in its place, and lists it
  // once in a context that keeps its other fields; a second context joins a non-empty
  // stack only when asked.
  auto [dash, e3] = run("project.input-action",
                        A({{"name", "Dash"}, {"type", "axis1"}, {"bind", "[\"Key.A/Key.D\"]"}, {"context", "Play"}}));
  ASSERT_FALSE(e3) << e3.Text();
  std::string now = proj.get("project.vorn");
  EXPECT_NE(now.find("name=Dash\n      type=axis1\n      bind=[\"Key.A/Key.D\"]\n      buffer=0.1"), std::string::npos) << now;
  // Dash keeps its place ahead of Jump because the block is found by name and edited, not removed
  // and appended.
  EXPECT_LT(now.find("name=Dash"), now.find("name=Jump")) << now;
  EXPECT_NE(now.find("name=Play\n      priority=3\n      actions=[Dash]\n"), std::string::npos) << now;
  EXPECT_NE(now.find("stack=[Gameplay]"), std::string::npos) << now;
  auto [active, e4] = run("project.input-action",
                          A({{"name", "Dash"}, {"type", "axis1"}, {"bind", "[\"Key.A/Key.D\"]"}, {"context", "Play"}, {"active", true}}));
  ASSERT_FALSE(e4) << e4.Text();
  now = proj.get("project.vorn");
  // The action itself is the same as in the last request; active alone adds Play, behind the entry
  // that was there.
  EXPECT_NE(now.find("stack=[Gameplay, Play]"), std::string::npos) << now;
}

TEST_F(InputCmds, RefusalsLeaveTheProjectFileAlone) {
  // 65 is one more than the command's limit of 64 bindings.
  std::vector<Json> many;
  for (int i = 0; i < 65; ++i) many.push_back("Key.A");
  Json sixtyFour = Json::array();
  for (int i = 0; i < 64; ++i) sixtyFour.push_back("Key.A");
  struct row {
    Json args;
    std::string err;
  };
  // Key.Space without quotes and brackets is no JSON text, so it fails like a list of the wrong
  // size. The command has no check of its own for 9lives or Key.Nope; they are refused once the
  // edited section is handed to the input module.
  const row rows[] = {
      {{{"name", "Jump"}, {"type", "button"}, {"bind", "Key.Space"}}, "bind must be an array of 1 to 64 control strings"},
      {{{"name", "Jump"}, {"type", "button"}, {"bind", "[]"}}, "bind must be an array of 1 to 64 control strings"},
      {{{"name", "Jump"}, {"type", "button"}, {"bind", Json(many)}}, "bind must be an array of 1 to 64 control strings"},
      {{{"name", "Jump"}, {"type", "button"}, {"bind", "[1]"}}, "bind must be an array of 1 to 64 control strings"},
      // bind is checked first.
      {{{"name", "Jump"}, {"type", "pointer"}, {"bind", "[]"}}, "bind must be an array of 1 to 64 control strings"},
      {{{"name", "Jump"}, {"type", "pointer"}, {"bind", "[\"Key.A\"]"}}, "type must be button, axis1 or axis2"},
      {{{"name", "Jump"}, {"type", "button"}, {"bind", "[\"Key.A\", \"\"]"}}, "empty binding"},
      {{{"name", "9lives"}, {"type", "button"}, {"bind", "[\"Key.A\"]"}}, "not a valid identifier"},
      {{{"name", "Jump"}, {"type", "button"}, {"bind", "[\"Key.Nope\"]"}}, ""},
  };
  const std::string file = proj.get("project.vorn");
  for (const auto& r : rows) {
    auto [o, e] = run("project.input-action", agent::Args(r.args));
    ASSERT_TRUE(e) << r.args.dump();
    EXPECT_NE(e.Text().find(r.err), std::string::npos) << e.Text();
    EXPECT_EQ(proj.get("project.vorn"), file);
  }
  // The size check refuses only more than 64 entries, so this list just passes, and repeated
  // strings are no reason to refuse it.
  auto [ok, e] = run("project.input-action", A({{"name", "Fire"}, {"type", "button"}, {"bind", sixtyFour}}));
  EXPECT_FALSE(e) << e.Text();
}
