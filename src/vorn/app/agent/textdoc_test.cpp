/*
 * Tests clip and controller transactions against files in a test project, and the argument readers
 * and attribute map on their own. The transaction tests go through one helper that splits a result
 * into output and error, then compare the file on disk with what was reported. A recording host
 * stands in for the editor, so a test can tell an edit handed over from one written to the file.
 */
#include "vorn/app/agent/textdoc.hpp"

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace agent = vorn::app::agent;
namespace mutate = vorn::scene::mutate;
namespace errs = vorn::core::errs;
using agenttest::A;

namespace {

// The clip is 2 seconds long with keys at 0 and 1, so a key at 0.5 is new and valid while one at 3
// lies past the end.
constexpr const char* kTxClip = R"(anim version=1 length=2 {
  track "Body" prop="transform.position" kind=vec2 {
    key t=0 v=[0, 0] {}
    key t=1 v=[1, 1] {}
  }
}
)";

// Run is the target of the only transition, so removing that state leaves the transition pointing
// at nothing.
constexpr const char* kTxCtrl = R"(controller version=1 {
  entry="Idle"
  state "Idle" {}
  state "Run" {}
  transition "Idle" to="Run" duration=0.2 {}
}
)";

// The time is passed as text, which lets a test send one that is not a number.
mutate::Op keySet(std::string time, std::string value) {
  mutate::Op o;
  o.Kind = "anim-key-set";
  o.Node = "Body";
  o.Path = "transform.position";
  o.Key = std::move(time);
  o.Text = std::move(value);
  return o;
}

mutate::Op removeState(std::string name) {
  mutate::Op o;
  o.Kind = "ctrl-remove";
  o.Comp = "state";
  o.Node = std::move(name);
  return o;
}

// An editor that records what it was handed and answers with one change.
struct recordingHost final : agenttest::NullHost {
  int calls = 0;
  std::string rel, step;
  bool controller = false;
  size_t ops = 0;
  // The views are copied into strings because the test reads them after the call has returned. No
  // file is touched here, so any change on disk would have come from textTx itself.
  errs::Result<mutate::Result> ApplyFile(std::string_view r, bool ctrl, std::string_view s, const mutate::Tx& tx) override {
    ++calls;
    rel = r;
    controller = ctrl;
    step = s;
    ops = tx.Ops.size();
    mutate::Result res;
    mutate::Change c;
    c.Op = "edited";
    res.Changes.push_back(c);
    return res;
  }
};

struct TextTx : agenttest::SessionTest {
  // The files are put in place before the base SetUp runs, so they already exist when the fixture
  // prepares its session.
  void SetUp() override {
    proj.put("assets/walk.vnanim", kTxClip);
    proj.put("assets/hero.vnctrl", kTxCtrl);
    SessionTest::SetUp();
  }
  // Sets err only on failure, so a caller that reuses the variable must clear it after a failed
  // call. The returned output is null when the failure carries none.
  std::shared_ptr<agent::Output> tx(const std::string& file, bool controller, std::vector<mutate::Op> ops,
                                    errs::Error& err, bool dry = false) {
    auto a = A({{"file", file}});
    if (dry) a.Set("dry-run", true);
    auto r = ses->textTx(a, controller ? "Controller" : "Animation", controller, ops);
    if (r) return *r;
    // A failure may carry the output gathered before it; err is the failure's cause then.
    auto out = agent::OutputOf(r.error());
    err = out ? r.error().Unwrap() : r.error();
    return out;
  }
};

}  // namespace

TEST_F(TextTx, WritesDryRunsAndRefusesErrors) {
  errs::Error err;
  auto out = tx("assets/walk.vnanim", false, {keySet("0.5", "[2, 2]")}, err, true);
  ASSERT_TRUE(out && !err) << err.Text();
  EXPECT_TRUE(out->DryRun);
  EXPECT_FALSE(out->Changes.empty());
  // The dry run reported changes, yet the file must still hold its original text.
  EXPECT_EQ(proj.get("assets/walk.vnanim"), kTxClip);

  out = tx("assets/walk.vnanim", false, {keySet("0.5", "[2, 2]")}, err);
  ASSERT_TRUE(out && !err) << err.Text();
  EXPECT_EQ(out->Files, std::vector<std::string>{"assets/walk.vnanim"});
  EXPECT_NE(proj.get("assets/walk.vnanim").find("key t=0.5 v=[2, 2]"), std::string::npos) << proj.get("assets/walk.vnanim");

  // The same key again changes no byte: nothing is written.
  out = tx("assets/walk.vnanim", false, {keySet("0.5", "[2, 2]")}, err);
  ASSERT_TRUE(out && !err) << err.Text();
  EXPECT_TRUE(out->Files.empty());

  // A key outside the clip leaves an error problem: the output says so and nothing is
  // written; a controller whose transition loses its state likewise.
  const std::string clip = proj.get("assets/walk.vnanim");
  // Time 3 exceeds the length of 2. The operation itself succeeds and leaves an error problem, so
  // the failure comes with an output that holds it.
  out = tx("assets/walk.vnanim", false, {keySet("3", "[0, 0]")}, err);
  ASSERT_TRUE(out);
  EXPECT_EQ(err.Text(), "the result has errors, nothing was written");
  EXPECT_TRUE(out->Errors());
  EXPECT_TRUE(out->Files.empty());
  EXPECT_EQ(proj.get("assets/walk.vnanim"), clip);
  err = {};
  out = tx("assets/hero.vnctrl", true, {removeState("Run")}, err);
  ASSERT_TRUE(out);
  EXPECT_EQ(err.Text(), "the result has errors, nothing was written");
  EXPECT_EQ(proj.get("assets/hero.vnctrl"), kTxCtrl);

  // A failing operation is the error, with no output.
  err = {};
  // Here the operation fails inside Apply, and textTx returns that error before any output is
  // attached to it.
  out = tx("assets/walk.vnanim", false, {keySet("x", "[0, 0]")}, err);
  EXPECT_FALSE(out);
  EXPECT_NE(err.Text().find("a time is a number of seconds"), std::string::npos) << err.Text();
}

TEST_F(TextTx, LoadsFromDiskFirstThenHandsTheEditorOneStep) {
  recordingHost host;
  ses->host = &host;
  errs::Error err;
  // A dry run never asks the editor.
  auto out = tx("assets/hero.vnctrl", true, {removeState("Run")}, err, true);
  // The same removal fails as a real write to the file; as a dry run it succeeds, because textTx
  // returns before it checks for errors.
  ASSERT_TRUE(out && !err) << err.Text();
  EXPECT_TRUE(out->DryRun);
  EXPECT_EQ(host.calls, 0);

  // With a host the removal is accepted: the outcome is whatever the host answers, here one change
  // and no problems.
  out = tx("assets/hero.vnctrl", true, {removeState("Run")}, err);
  ASSERT_TRUE(out && !err) << err.Text();
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(host.rel, "assets/hero.vnctrl");
  EXPECT_TRUE(host.controller);
  EXPECT_EQ(host.step, "Controller");
  EXPECT_EQ(host.ops, 1u);
  EXPECT_EQ(out->Notes, std::vector<std::string>{"applied to assets/hero.vnctrl in the editor as one Undo step"});
  EXPECT_EQ(out->Changes.size(), 1u);
  // The editor's branch returns before save, so no path is listed and the file on disk keeps its
  // text.
  EXPECT_TRUE(out->Files.empty());
  EXPECT_EQ(proj.get("assets/hero.vnctrl"), kTxCtrl);

  // A file that does not load fails before the editor is asked.
  struct row {
    std::string file, err;
  };
  // The block is never closed, so the file can be read but does not parse.
  proj.put("assets/broken.vnanim", "anim version=1 {\n");
  const row rows[] = {
      {"", "a file path is needed"},
      {"../x.vnanim", "vfs.bad_path: the path is outside the project"},
      {"assets/none.vnanim", "vfs.io: cannot read assets/none.vnanim"},
      {"assets/broken.vnanim", "assets/broken.vnanim"},
  };
  for (const auto& r : rows) {
    err = {};
    EXPECT_FALSE(tx(r.file, false, {keySet("0", "[0, 0]")}, err)) << r.file;
    // Only the start of each message is compared, which leaves room for details after it.
    EXPECT_TRUE(err.Text().starts_with(r.err)) << r.file << ": " << err.Text();
  }
  // The count is still 1 from the controller edit above, so none of the four failing files reached
  // the host.
  EXPECT_EQ(host.calls, 1);
  // The session holds a plain pointer to a local object, so it is cleared before host goes out of
  // scope.
  ses->host = nullptr;
}

TEST(TextArgs, NumbersValuesAndLiteralMaps) {
  struct row {
    const char* text;  // null: absent
    int64_t want;
    std::string err;
  };
  const row rows[] = {
      {"1", 0, ""}, {"3", 2, ""}, {nullptr, 0, "index counts from 1"}, {"0", 0, "index counts from 1"},
      {"-2", 0, "index counts from 1"}, {"1.5", 0, "index takes a whole number"},
  };
  for (const auto& r : rows) {
    agent::Args a;
    // A null text leaves the argument unset, which tests absence separately from a given "0".
    if (r.text) a.Set("index", r.text);
    auto n = agent::number(a, "index");
    if (r.err.empty()) {
      ASSERT_TRUE(n) << r.text;
      EXPECT_EQ(*n, r.want);
    } else {
      ASSERT_FALSE(n) << (r.text ? r.text : "absent");
      EXPECT_EQ(n.error().Text(), r.err);
    }
  }

  auto none = agent::optValue(A({{"value", ""}}), "value");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto some = agent::optValue(A({{"value", "[1, 2]"}}), "value");
  ASSERT_TRUE(some && some->has_value());
  EXPECT_EQ(mutate::FormatValue(**some), "[1, 2]");
  // An unfinished list must be an error and not count as an absent value.
  EXPECT_FALSE(agent::optValue(A({{"value", "[1,"}}), "value"));

  // The name appears twice and the later one wins. The expected literals keep their quotes, since
  // the map holds values as written in the file.
  auto node = vorn::format::vntext::Parse("event t=0.5 name=\"jump\" name=\"land\" {}\n", "x");
  ASSERT_TRUE(node) << node.error().Text();
  const std::map<std::string, std::string> want{{"name", "\"land\""}, {"t", "0.5"}};
  EXPECT_EQ(agent::attrMap(*node), want);
}
