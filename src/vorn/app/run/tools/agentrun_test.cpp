/*
 * Plays a small scripted game end to end, then tests the helpers and the command-line tool
 * separately. The end-to-end tests build a playtestGame, send a request through play and get back
 * the report and the error as a pair; as the node moves one unit a step, positions, check frames
 * and log counts can be worked out by hand. The helper tests pass text, paths, images and views
 * straight in. The tool test replaces the runner with a fake, so it covers only how flags and JSON
 * become a request and what exit code and result line follow.
 */
#include "vorn/app/run/tools/agentrun.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/run/fixture_test.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::app::run::tools {
namespace {

namespace errs = vorn::core::errs;
using namespace runtesting;

// A project whose game is one Player node that the probe module walks one unit right a
// frame and that warns once a frame; the scene file is "scenes/level1.vnscene".
struct playtestGame {
  fakes::TempProject tp;
  std::shared_ptr<runProbe> probe = std::make_shared<runProbe>();
  int64_t quitAt = -1;  // the engine frame at which the game quits; -1: never
  std::string scene;

  playtestGame() {
    fs::create_directories(tp.root / "scenes");
    scene = (tp.root / "scenes/level1.vnscene").string();
    std::ofstream(scene) << kRunScene;
    // The step captures this, so the fixture must stay at its address and outlive the run. quitAt
    // is read on each call, which lets a test set it after construction.
    probe->fn = [this](engine::Context& c) {
      auto* s = c.World->ServiceAny("scene")->Ptr<scene::Scene>();
      auto h = s->Find(s->Root(), "Player");
      auto p = s->Local(h).Position;
      s->SetPosition(h, {p.X + 1, p.Y});
      c.Engine->Log()->Log("game", vlog::Level::WARN, "step warning");
      c.Engine->Log()->Log("game", vlog::Level::INFO, "step info");
      if (quitAt >= 0 && int64_t(c.Engine->FrameNumber()) == quitAt) c.Engine->Quit();
    };
  }

  // Takes the request by value, so filling in the default scene leaves the caller's copy alone.
  // Each call builds a new runner over the same probe, which lets one fixture play twice.
  std::pair<agent::RunReport, errs::Error> play(agent::RunRequest r) {
    if (r.Scene.empty()) r.Scene = scene;
    return AgentRunner({probe}, nullptr)(tp.p, r);
  }
};

TEST(AgentRun, RequestsRefusedBeforeOrRightAfterOpening) {
  struct Case {
    const char* name;
    agent::RunRequest req;
    std::string err;
  };
  const Case cases[] = {
      {"four shots", {.Shots = {1, 2, 3, 4}}, "at most 3 screenshots a run"},
      {"bad input", {.Input = "x press Jump"}, "input \"x press Jump\": x is not a frame"},
      {"bad assert", {.Asserts = {"Player.x"}}, "assert \"Player.x\": use <Node>.<path> <op> <value> with op one of ~= "
                                               "== != <= >= < >, or exists|gone <Node>"},
      {"an action the input map lacks", {.Input = "3 press Levitate"}, "the project has no input action Levitate"},
      {"camera without shots", {.Camera = "Player"}, "camera requires at least one requested shot"},
      {"missing scene", {.Scene = "/nowhere/gone.vnscene"}, ""},
  };
  for (const auto& c : cases) {
    playtestGame g;
    auto [rep, err] = g.play(c.req);
    ASSERT_TRUE(err) << c.name;
    if (!c.err.empty()) EXPECT_EQ(err.Text(), c.err) << c.name;
    EXPECT_EQ(rep.Frames, 0) << c.name;
    EXPECT_TRUE(rep.Hash.empty() && rep.Tracks.empty() && rep.Checks.empty()) << c.name;
    // Registration tells how far the request got. Too many shots and malformed input or assertion
    // text are refused before the game opens; the action lookup, the camera rule and the scene
    // load fail only afterwards.
    EXPECT_EQ(g.probe->registered, c.err.starts_with("the project") || c.err.starts_with("camera") || c.err.empty())
        << c.name << ": the game opens only after the request is checked";
  }
}

TEST(AgentRun, AHeadlessRunSamplesChecksHashesAndKeepsTheWarnings) {
  playtestGame g;
  // The first three watches reach the same node by name, path and id, and the last two match
  // nothing, so the loops below split at index 3.
  agent::RunRequest req{.Frames = 10,
                        .Seed = 0,
                        .Watch = {"Player", "/Root/Player", "#20000000000000000000000000000001", "Nobody", "#zz"},
                        .Asserts = {"@4 Player.transform.position.x == 4", "Player.transform.position.x > 7",
                                    "exists Player", "gone Player", "@40 exists Player"}};
  auto [rep, err] = g.play(req);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(rep.Frames, 10);
  EXPECT_TRUE(rep.Error.empty()) << rep.Error;
  EXPECT_EQ(rep.Hash.size(), 64u);
  EXPECT_EQ(rep.Hash.find_first_not_of("0123456789abcdef"), std::string::npos) << rep.Hash;

  ASSERT_EQ(rep.Tracks.size(), 5u);
  // Ten frames are sampled two apart with both ends included, so index 5 is frame 10, where x is
  // 10.
  const std::vector<int64_t> every2 = {0, 2, 4, 6, 8, 10};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rep.Tracks[i].Node, req.Watch[i]);
    EXPECT_EQ(rep.Tracks[i].Frames, every2) << req.Watch[i];
    ASSERT_EQ(rep.Tracks[i].At.size(), every2.size());
    EXPECT_EQ(rep.Tracks[i].At[0][0], 0.0f);
    EXPECT_EQ(rep.Tracks[i].At[5][0], 10.0f) << "one unit a step";
  }
  for (size_t i = 3; i < 5; ++i) {
    // A watch that finds no node reports it in its own track and does not fail the run.
    EXPECT_EQ(rep.Tracks[i].Error, "no node " + req.Watch[i] + " in the running scene");
    EXPECT_TRUE(rep.Tracks[i].Frames.empty() && rep.Tracks[i].At.empty());
  }

  ASSERT_EQ(rep.Checks.size(), 5u);
  EXPECT_TRUE(rep.Checks[0].OK) << rep.Checks[0].Error << rep.Checks[0].Value;
  EXPECT_EQ(rep.Checks[0].Frame, 4);
  // An untimed check ends at the first frame where it holds: x is 7 at frame 7, which is not above
  // 7, and 8 at frame 8.
  EXPECT_TRUE(rep.Checks[1].OK) << "holds first after 8 steps";
  EXPECT_EQ(rep.Checks[1].Frame, 8);
  EXPECT_TRUE(rep.Checks[2].OK);
  EXPECT_FALSE(rep.Checks[3].OK);
  EXPECT_FALSE(rep.Checks[4].OK);
  EXPECT_EQ(rep.Checks[4].Error, "the run ended at frame 10 before frame 40");

  // Only warnings and worse are kept, one line each.
  ASSERT_EQ(rep.Log.size(), 10u);
  EXPECT_NE(rep.Log[0].find("step warning"), std::string::npos) << rep.Log[0];

  // The same request from the same seed ends in the same state; seed 0 is seed 1.
  auto [again, err2] = g.play({.Frames = 10, .Seed = 1});
  ASSERT_FALSE(err2);
  // The second request has no watches or assertions, so equal hashes also show that observing a
  // run leaves its end state alone.
  EXPECT_EQ(again.Hash, rep.Hash);
}

TEST(AgentRun, FrameCountsAndAStoppingGame) {
  {
    playtestGame g;
    // A negative count falls back to 120 frames, and their 120 warnings stay below the 200-line
    // cap on the log.
    auto [rep, err] = g.play({.Frames = -5, .Watch = {"Player"}});
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(rep.Frames, 120);
    EXPECT_EQ(rep.Tracks[0].Frames, (std::vector<int64_t>{0, 30, 60, 90, 120}));
    EXPECT_EQ(rep.Log.size(), 120u) << "one warning a step, no info lines";
  }
  {
    playtestGame g;
    auto [rep, err] = g.play({.Frames = 3, .Watch = {"Player"}});
    ASSERT_FALSE(err);
    EXPECT_EQ(rep.Tracks[0].Frames, (std::vector<int64_t>{0, 1, 2, 3}));
  }
  {
    playtestGame g;
    // The message is tied to rep.Frames rather than to a fixed number. The hash, the check and the
    // samples taken before the stop must still be there.
    g.quitAt = 11;
    auto [rep, err] = g.play({.Frames = 30, .Watch = {"Player"}, .Asserts = {"exists Player"}});
    ASSERT_FALSE(err) << "a stopping game is in the report, not the error";
    EXPECT_LT(rep.Frames, 30);
    EXPECT_EQ(rep.Error, "the game stopped at frame " + std::to_string(rep.Frames + 1));
    EXPECT_EQ(rep.Hash.size(), 64u);
    EXPECT_EQ(rep.Checks.size(), 1u);
    EXPECT_FALSE(rep.Tracks[0].Frames.empty());
  }
}

TEST(AgentRun, LogLinesAndShotStems) {
  std::string many;
  for (int i = 0; i < 250; ++i) many += "  WARN line " + std::to_string(i) + "  \n\n";
  auto lines = logLines(many);
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[0], "WARN line 0");
  EXPECT_EQ(lines[199], "WARN line 199");
  EXPECT_EQ(lines[200], "\u2026");
  EXPECT_EQ(logLines(" \n a \n\n b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(logLines("").empty());

  // Only the last extension goes, so a.b.vnscene keeps a.b. An empty path and a lone dot give no
  // base name and fall back to main.
  const std::tuple<std::string, uint64_t, std::string> stems[] = {
      {"scenes/level1.vnscene", 7, "level1-s7"}, {"", 0, "main-s1"},        {".", 3, "main-s3"},
      {"/abs/a.b.vnscene", 1, "a.b-s1"},         {"plain", 2, "plain-s2"},
  };
  for (const auto& [scene, seed, want] : stems) EXPECT_EQ(shotStem(scene, seed), want) << scene;
}

TEST(AgentRun, ShotsFromCaptures) {
  fakes::TempProject tp;
  // Here there is both a capture error and no image, and the error is the one reported. The
  // missing frame is reported only when there is no error.
  auto failed = takeShot(tp.p.Root, "main-s1", 5, 0, nullptr, errs::New("gpu.resource", "this device cannot read the backbuffer"));
  EXPECT_EQ(failed.Frame, 5);
  EXPECT_EQ(failed.Error, "gpu.resource: this device cannot read the backbuffer");
  auto none = takeShot(tp.p.Root, "main-s1", 6, 0, nullptr, errs::Error());
  EXPECT_EQ(none.Error, "no frame was drawn; screenshots need xvfb-run or a display; run without shot or install xvfb");

  // The height follows the aspect ratio: 640 * 720 / 1280 = 360. Path is relative to the project
  // root, so the existence check joins it to tp.root.
  format::image::Image img{1280, 720};
  auto s = takeShot(tp.p.Root, "level1-s7", 9, 0, &img, errs::Error());
  EXPECT_TRUE(s.Error.empty()) << s.Error;
  EXPECT_EQ(s.Path, ".vorn/cache/runs/level1-s7-f9.png");
  EXPECT_TRUE(fs::exists(tp.root / s.Path));
  EXPECT_EQ(s.Width, 640) << "0 or less is 640";
  EXPECT_EQ(s.Height, 360);
  EXPECT_FALSE(s.PNG.empty());
}

TEST(AgentRun, ViewSignaturesIgnoreScopesAndTargetsOnly) {
  render::view::View a;
  a.ID = {7, core::ids::NodeID{1, 2}};
  a.Camera.Zoom = 2;
  a.Viewport = {0, 0, 640, 360};
  // The copy keeps its node id and differs only in scopes and target handles, so its signature
  // must match.
  render::view::View scoped = a;
  scoped.ID.Scope = 99;
  scoped.OutputID.Scope = 42;
  scoped.Target = {3, 4};
  scoped.DepthTarget = {5, 6};
  const std::string sig = captureViewSignature(std::span(&a, 1));
  EXPECT_EQ(sig.size(), 64u);
  EXPECT_EQ(captureViewSignature(std::span(&scoped, 1)), sig);

  std::vector<std::function<void(render::view::View&)>> changes = {
      [](auto& v) { v.Camera.Position.X = 1; }, [](auto& v) { v.Viewport.W = 320; },
      [](auto& v) { v.Projection = render::view::ProjectionOrthographic; }, [](auto& v) { v.Layers = 2; },
      [](auto& v) { v.Clear.R = 0.5f; },         [](auto& v) { v.ID.Node = core::ids::NodeID{1, 3}; },
  };
  // Each change is applied to a fresh copy, so a field missing from the signature is named by its
  // index.
  for (size_t i = 0; i < changes.size(); ++i) {
    render::view::View b = a;
    changes[i](b);
    EXPECT_NE(captureViewSignature(std::span(&b, 1)), sig) << "change " << i;
  }
  // Without this, a frame that draws the same view twice could pass for one that draws it once.
  render::view::View two[] = {a, a};
  EXPECT_NE(captureViewSignature(two), sig) << "every view counts";
}

TEST(AgentRunTool, FlagsAndTheRequestMerge) {
  fakes::TempProject tp;
  agent::RunRequest seen;
  // The fake keeps the request it was handed and echoes its frame count. A count of 13 makes it
  // fail, which puts an error in the result line without running a game.
  PlayTest fake = [&seen](const project::Project&, const agent::RunRequest& r) {
    seen = r;
    agent::RunReport rep;
    rep.Frames = r.Frames;
    return std::pair{rep, r.Frames == 13 ? errs::Plain("it broke") : errs::Error()};
  };
  const std::string file = (tp.root / "request.json").string();
  std::ofstream(file) << R"({"frames": 12, "input": "1 press Jump"})";
  struct Case {
    std::vector<std::string> words;
    std::string stdinText;
    int code;
    int64_t frames;
    uint64_t seed;
    std::vector<std::string> watch;
    std::string out, errStart;
  };
  // JSON keys win over flags and absent keys leave them alone: -frames 30 with "frames":10 gives
  // 10, while a request with only seed and watch keeps 30. The run of 13 frames fails but still
  // exits 0, because its error travels in the line.
  const Case cases[] = {
      {{}, "", 0, 120, 1, {}, R"({"report":{"frames":120,"hash":""}})" "\n", ""},
      {{"-frames", "30", "-seed", "4", "-watch", " A, ,B "}, "", 0, 30, 4, {"A", "B"}, "", ""},
      {{"-frames", "30", "-request", R"({"frames":10,"extra":true})"}, "", 0, 10, 1, {}, "", ""},
      {{"-frames", "30", "-request", R"({"seed":9,"watch":["X"]})"}, "", 0, 30, 9, {"X"}, "", ""},
      {{"-request-file", file}, "", 0, 12, 1, {}, "", ""},
      {{"-request-file", "-"}, R"({"frames": 11})", 0, 11, 1, {}, "", ""},
      {{"-frames", "13"}, "", 0, 13, 1, {}, R"({"report":{"frames":13,"hash":""},"error":"it broke"})" "\n", ""},
      {{"-request", "{nope"}, "", 2, 0, 0, {}, "", "agent-run: [json.exception.parse_error"},
      {{"-request", R"({"frames":"ten"})"}, "", 2, 0, 0, {}, "", "agent-run: [json.exception.type_error"},
      {{"-request", "[1]"}, "", 2, 0, 0, {}, "", "agent-run: the run request is not a JSON object\n"},
      {{"-request", "{}", "-request-file", "-"}, "", 2, 0, 0, {}, "", "agent-run: give -request or -request-file"},
      {{"-request-file", "/nowhere/r.json"}, "", 2, 0, 0, {}, "", "agent-run: "},
      {{"-frames", "many"}, "", 2, 0, 0, {}, "", ""},
  };
  for (const auto& c : cases) {
    const std::string label = testing::PrintToString(c.words);
    // Cleared so that a request left over from the previous case cannot satisfy the comparisons
    // below.
    seen = {};
    std::istringstream in(c.stdinText);
    std::ostringstream out, err;
    EXPECT_EQ(agentRunTool(tp.p, c.words, in, out, err, fake), c.code) << label << err.str();
    EXPECT_TRUE(err.str().starts_with(c.errStart)) << label << err.str();
    // A refused request must leave out empty, so whoever reads the result line does not mistake
    // part of a message for a report.
    if (c.code != 0) {
      EXPECT_TRUE(out.str().empty()) << label;
      continue;
    }
    EXPECT_EQ(seen.Frames, c.frames) << label;
    EXPECT_EQ(seen.Seed, c.seed) << label;
    EXPECT_EQ(seen.Watch, c.watch) << label;
    if (!c.out.empty()) EXPECT_EQ(out.str(), c.out) << label;
    EXPECT_TRUE(out.str().ends_with("}\n")) << label;
  }
}

}  // namespace
}  // namespace vorn::app::run::tools
