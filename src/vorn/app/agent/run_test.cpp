/*
 * Checks how a scene.run request is built from command arguments, how a finished report turns into
 * command output, and how the session hands a run to its runner. The first two tests call the
 * agent functions directly on hand-made values. The last one goes through a session fixture with a
 * fake runner that records the request it receives. Expected texts are compared in full, so a
 * change of wording or order in the output shows up here.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/run.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

TEST(AgentRun, RequestFromArguments) {
  EXPECT_EQ(agent::WatchList(" Player , ,Platform "), (std::vector<std::string>{"Player", "Platform"}));
  EXPECT_TRUE(agent::WatchList("").empty());
  // Blank entries are dropped from both lists: the assert text is split at ";" and trimmed,
  // newline included, and "1,  ,30" yields the two frames 1 and 30.
  auto r = agent::RunRequestOf(
      A({{"assert", "@120 a < 3;\n b == 0 ;   ; exists c"}, {"shot", "1,  ,30"}, {"camera", "Cam"}, {"input", "30 press Jump"}}),
      120, 1);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->Asserts, (std::vector<std::string>{"@120 a < 3", "b == 0", "exists c"}));
  EXPECT_EQ(r->Shots, (std::vector<int64_t>{1, 30}));
  EXPECT_EQ(r->ShotWidth, 640);
  // The scene and the watch list were not given, and the expected JSON has no keys for them.
  EXPECT_EQ(r->ToJSON(), Json::parse(R"({"camera":"Cam","frames":120,"seed":1,"input":"30 press Jump",
      "asserts":["@120 a < 3","b == 0","exists c"],"shots":[1,30],"shotWidth":640})"));
  struct failing {
    std::string shot, err;
  };
  // With 120 frames asked for, 0 is refused, as is text that is no number; a fourth shot breaks
  // the limit of three.
  const failing rows[] = {{"0", "shot 0 is not a frame"},
                          {"one", "shot one is not a frame"},
                          {"1,2,3,4", "at most 3 screenshots a run; each one costs the agent's context"}};
  for (const auto& f : rows) {
    auto bad = agent::RunRequestOf(A({{"shot", f.shot}}), 120, 1);
    ASSERT_FALSE(bad.has_value()) << f.shot;
    EXPECT_EQ(bad.error().Text(), f.err);
  }
}

TEST(AgentRun, ReportBecomesOutput) {
  agent::RunReport r;
  r.Frames = 60;
  r.Hash = std::string(64, 'a');
  // Inserted out of order on purpose: the map sorts its keys, so the text below prints a.first
  // before z.last.
  r.Counters = {{"z.last", 2}, {"a.first", 1}};
  r.Log = {"hello"};
  r.Checks.push_back({.Assert = "x < 1", .OK = true, .Value = "0", .Frame = 3, .Error = ""});
  r.Checks.push_back({.Assert = "y == 2", .OK = false, .Value = "5", .Frame = 60, .Error = ""});
  r.Checks.push_back({.Assert = "@90 z", .OK = false, .Value = "", .Frame = 60, .Error = "the run ended at frame 60 before frame 90"});
  r.Shots.push_back({.ViewSignature = "", .CaptureID = "", .Frame = 1, .Path = ".vorn/cache/runs/main-s1-f1.png",
                     .Width = 2, .Height = 2, .PNG = {0x89, 'P'}, .Error = ""});
  // A shot without a picture: it keeps its line in the text but adds no image, hence one image for
  // two shots.
  r.Shots.push_back({.ViewSignature = "", .CaptureID = "", .Frame = 2, .Path = "", .Width = 0, .Height = 0, .PNG = {},
                     .Error = "no view"});
  // Frames and At run in parallel, so frame 60 belongs to the second position. The text prints
  // 12345.6 with four significant digits, as 1.235e+04.
  r.Tracks.push_back({.Node = "Player", .Frames = {0, 60}, .At = {{0.f, 1.f}, {12345.6f, -0.5f}}, .Error = ""});
  r.Tracks.push_back({.Node = "Ghost", .Frames = {}, .At = {}, .Error = "no node Ghost in the running scene"});
  auto o = agent::RunOutput(r);
  EXPECT_FALSE(o->OK);
  ASSERT_EQ(o->Images.size(), 1u);
  EXPECT_EQ(o->Images[0].Mime, "image/png");
  EXPECT_FALSE((*o->Value)["shots"][0].contains("png"));
  // The two failed asserts are the problems; the failed shot and the missing Ghost node show up in
  // the text alone.
  ASSERT_EQ(o->Problems.size(), 2u);
  EXPECT_EQ(o->Problems[0].Message, "assert failed: y == 2 (was 5 at frame 60)");
  EXPECT_EQ(o->Problems[1].Message, "assert failed: @90 z: the run ended at frame 60 before frame 90");
  EXPECT_EQ(o->Text,
            "frames: 60\nhash: " + std::string(64, 'a') +
                "\na.first: 1\nz.last: 2\n"
                "ok: x < 1 (0 at frame 3)\nfailed: y == 2 (5 at frame 60)\nfailed: @90 z the run ended at frame 60 before frame 90\n"
                "shot at frame 1: .vorn/cache/runs/main-s1-f1.png\nshot at frame 2: no view\n"
                "Player: f0 [0, 1] f60 [1.235e+04, -0.5]\nGhost: no node Ghost in the running scene\nhello\n");

  // The JSON form reads back into the same report (images included).
  auto back = agent::RunReportOf(r.ToJSON());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->ToJSON(), r.ToJSON());
  EXPECT_EQ(back->Shots[0].PNG, r.Shots[0].PNG);
  EXPECT_FALSE(agent::RunReportOf(Json::array()).has_value());
  // A position needs two numbers, so a track holding [1] makes the whole value unreadable as a
  // report.
  EXPECT_FALSE(agent::RunReportOf(Json::parse(R"({"tracks":[{"at":[[1]]}]})")).has_value());

  // An error of the run itself is a problem even when no assert was checked.
  agent::RunReport stopped;
  stopped.Error = "the game stopped at frame 3";
  auto s = agent::RunOutput(stopped);
  EXPECT_FALSE(s->OK);
  ASSERT_EQ(s->Problems.size(), 1u);
  EXPECT_EQ(s->Problems[0].Message, "the game stopped at frame 3");
}

namespace {
struct RunCmd : agenttest::SessionTest {};
}  // namespace

TEST_F(RunCmd, RunnerGetsTheRequestWithTheIndexReleased) {
  // Before SetRunner is called the command fails with a plain message.
  auto [none, e0] = run("scene.run", A({}));
  ASSERT_TRUE(e0);
  EXPECT_EQ(e0.Text(), "headless runs are not available in this build");

  agent::RunRequest seen;
  bool indexFree = false;
  ses->SetRunner([&](const vorn::project::Project& p, const agent::RunRequest& r)
                     -> vorn::core::errs::Result<std::shared_ptr<agent::RunReport>> {
    seen = r;
    // The session gave the asset index up for the run: the run can take it.
    auto [release, owned] = vorn::asset::pipeline::AcquireIndexLock(p.Root + "/.vorn/cache");
    // Ownership is noted first and the lock then released within the callback, so the session can
    // go on using the index afterwards.
    indexFree = owned;
    if (owned) release();
    auto rep = std::make_shared<agent::RunReport>();
    rep->Frames = r.Frames;
    rep->Hash = "h";
    return rep;
  });
  auto [o, err] = run("scene.run", A({{"file", "scenes/main.vnscene"}, {"frames", "30"}, {"watch", "Player"}}));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(o->OK);
  EXPECT_EQ(seen.Scene, proj.root + "/scenes/main.vnscene");
  EXPECT_EQ(seen.Frames, 30);
  // No seed was passed, so this is the command's default.
  EXPECT_EQ(seen.Seed, 1u);
  EXPECT_EQ(seen.Watch, std::vector<std::string>{"Player"});
  EXPECT_TRUE(indexFree);
  // The session works on after the run.
  auto [tree, e2] = run("scene.tree", A({{"file", "scenes/main.vnscene"}}));
  EXPECT_FALSE(e2) << e2.Text();
  auto [bad, e3] = run("scene.run", A({{"frames", "many"}}));
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3.Text(), "frames takes a whole number");
}
