/*
 * Plays whole games against throwaway projects on disk and checks what the run leaves behind. A
 * test opens an app from a project, some modules and a Config, drives it by Run or by Begin, Step
 * and Finish, then reads frame numbers, log lines, the trace, the saved run state or the crash
 * bundles under the project root. Game behaviour comes from a lambda in a probe module, usually
 * keyed on the engine's frame number. Some tests act on the whole process: they raise signals,
 * swap standard input or fork a child that dies.
 */
#include "vorn/app/run/run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/run/fixture_test.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/sdk/sdk.hpp"

namespace vorn::app::run {
namespace {

using namespace runtesting;

TEST(RunHost, AProjectWithoutSceneRunsExactlyTheCountedFrames) {
  fakes::TempProject tp;
  runLines log;
  for (int64_t frames : {1, 5}) {
    Config c = runConfig(log);
    c.Frames = frames;
    auto a = Open(tp.p, {}, c);
    ASSERT_TRUE(a) << a.error().Text();
    engine::World* w = (*a)->Engine()->MainWorld();
    // The services must be there although no scene was named, since systems look them up by these
    // strings.
    for (std::string id : {"scene.runner", "scene", "save.host"}) EXPECT_TRUE(w->ServiceAny(id)) << id;
    EXPECT_NE(w->Recorder, nullptr);
    EXPECT_EQ((*a)->Scene->Stats().Alive, 1);  // the root alone
    // Success reads as false here: Run gives back an error, which tests true when set, while the
    // result of Open tests true when it holds an app.
    EXPECT_FALSE((*a)->Run());
    EXPECT_EQ((*a)->Engine()->FrameNumber(), uint64_t(frames));
  }
}

TEST(RunHost, AGameThatQuitsEndsItsRunWithoutError) {
  // A counted run stops early; a count below zero runs until the game quits.
  for (int64_t frames : {int64_t(100), int64_t(-1)}) {
    fakes::TempProject tp;
    runLines log;
    auto probe = std::make_shared<runProbe>();
    // The quit comes from inside a frame, as a game would ask for it.
    probe->fn = [](engine::Context& c) {
      if (c.Engine->FrameNumber() == 3) c.Engine->Quit();
    };
    Config c = runConfig(log);
    c.Frames = frames;
    auto a = Open(tp.p, {probe}, c);
    ASSERT_TRUE(a) << a.error().Text();
    EXPECT_FALSE((*a)->Run()) << frames;
    // Ten leaves slack above the quitting frame 3 and still tells an early end from the counted
    // 100. With a count of -1 a lost quit would never reach this line.
    EXPECT_LT((*a)->Engine()->FrameNumber(), 10u) << frames;
  }
}

TEST(RunHost, ScenePathsResolveFromTheCurrentFolderThenTheProjectRoot) {
  fakes::TempProject tp;
  tp.Write("scenes/level.vnscene", kRunScene);
  runLines log;
  struct tc {
    std::string path;
    bool ok;
  };
  fs::path here = fs::current_path();
  // From the current folder, relative to it; the project-relative form also works.
  fs::path rel = fs::relative(tp.root / "scenes/level.vnscene", here);
  // One path that resolves from the current folder, one that needs the project root, and one that
  // neither folder has.
  for (const tc& c : {tc{rel.string(), true}, tc{"scenes/level.vnscene", true}, tc{"scenes/missing.vnscene", false}}) {
    Config cfg = runConfig(log);
    cfg.ScenePath = c.path;
    auto a = Open(tp.p, {}, cfg);
    ASSERT_EQ(bool(a), c.ok) << c.path;
    if (!c.ok) {
      // A path found in neither place must fail Open itself, not start a game with an empty scene.
      EXPECT_EQ(a.error().Code(), "vfs.io");
      EXPECT_NE(a.error().Text().find("cannot read the scene file"), std::string::npos);
      continue;
    }
    // The named node proves that the file's content was loaded, which a bare successful Open would
    // not.
    auto h = (*a)->Scene->Find((*a)->Scene->Root(), "Player");
    EXPECT_TRUE((*a)->Scene->IsAlive(h)) << c.path;
  }
}

TEST(RunHost, AMissingMainSceneAndSavedScenesFailClearly) {
  fakes::TempProject tp;
  runLines log;
  // The text prints both halves as 16 hex digits each, so {0xabc, 1} ends in 0abc, followed by
  // fifteen zeros and a 1.
  tp.p.MainScene = core::ids::AssetID{0xabc, 1};
  auto a = Open(tp.p, {}, runConfig(log));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Text(),
            "asset.not_found: main scene is not in the asset index asset=0000000000000abc0000000000000001");

  // A zero identifier means that the project has no main scene, which is allowed, so this Open
  // succeeds where the one above failed.
  tp.p.MainScene = {};
  auto b = Open(tp.p, {}, runConfig(log));
  ASSERT_TRUE(b);
  // Kept to show below that a refused load does not replace the running scene.
  auto* scenePtr = (*b)->Scene.get();
  // A zero identifier and an unknown one are told apart: the first says that the save names no
  // scene, the second prints the identifier it could not find.
  auto zero = (*b)->LoadScene({});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Text(), "asset.not_found: the save names no scene");
  auto unknown = (*b)->LoadScene(core::ids::AssetID{1, 2});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(),
            "asset.not_found: the saved scene is not in this build asset=00000000000000010000000000000002");
  // Both failed loads must leave the app as it was: the same scene object, and still no scene
  // identifier.
  EXPECT_EQ((*b)->Scene.get(), scenePtr);
  EXPECT_TRUE((*b)->SceneID().IsZero());
}

TEST(RunHost, TheTraceIsWrittenOnCloseEvenWhenStartFails) {
  fakes::TempProject tp;
  runLines log;
  Config c = runConfig(log);
  c.Frames = 3;
  c.Trace = (tp.root / "trace.json").string();
  auto a = Open(tp.p, {}, c);
  ASSERT_TRUE(a);
  EXPECT_FALSE((*a)->Run());
  // The app is still held here and nobody called Close, so the file must already be complete when
  // Run returns.
  std::ifstream f(c.Trace);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("\"traceEvents\""), std::string::npos) << s.str().substr(0, 200);

  // This Open fails and returns no app that could be closed, so the failing start has to write the
  // trace itself. A second file name keeps the first trace from passing for it.
  c.ScenePath = "scenes/missing.vnscene";
  c.Trace = (tp.root / "trace2.json").string();
  EXPECT_FALSE(Open(tp.p, {}, c));
  EXPECT_TRUE(fs::exists(c.Trace));
}

// A process killed while it writes the trace (here by the file size limit, at the first
// bytes) leaves the previous trace whole.
TEST(RunHost, AKillWhileWritingTheTraceKeepsThePreviousOne) {
  fakes::TempProject tp;
  const std::string path = (tp.root / "trace.json").string();
  const std::string previous = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[]}\n";
  // The earlier trace sits at the very path that the child writes to.
  tp.Write("trace.json", previous);
  // The limits and the kill must hit a child, because they apply to a whole process and would end
  // the test runner too.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Growing a file past 8 bytes raises SIGXFSZ, whose default action kills the process. The zero
    // core limit keeps that kill from leaving a core file.
    struct ::rlimit small {8, 8}, none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto t = core::trace::New();
    (void)WriteTrace(path, &t);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that got through the write would leave by _exit(0) and fail here, so the test cannot
  // pass without the kill having happened.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // Compared byte for byte: a truncated or partly overwritten file fails as well as a missing one.
  EXPECT_EQ(readAll(path), previous);
}

TEST(RunHost, RestartSavesTheSceneAndQuits) {
  fakes::TempProject tp;
  tp.Write("scenes/level.vnscene", kRunScene);
  runLines log;
  Config c = runConfig(log);
  c.ScenePath = "scenes/level.vnscene";
  auto a = Open(tp.p, {}, c);
  ASSERT_TRUE(a);
  // The same place under the project root that a supervised run uses for its restart state.
  std::string state = (tp.root / ".vorn/run-state.vnscene").string();
  (*a)->SaveStateAndQuit(state);
  // Saving only asks for the quit; the engine is flagged here without having stepped a frame.
  EXPECT_TRUE((*a)->Engine()->Quitting());
  EXPECT_TRUE(log.has("INFO run state saved for restart path=" + state));
  std::ifstream f(state);
  std::stringstream s;
  s << f.rdbuf();
  // The node's name in the text shows that the live scene was written and not an empty document.
  EXPECT_NE(s.str().find("name=\"Player\""), std::string::npos) << s.str();

  // The saved state plays as a scene file.
  (*a)->Close();
  Config again = runConfig(log);
  again.ScenePath = state;
  auto b = Open(tp.p, {}, again);
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_TRUE((*b)->Scene->IsAlive((*b)->Scene->Find((*b)->Scene->Root(), "Player")));
}

TEST(RunHost, AnInterruptEndsTheRunAtTheNextFrameAndASecondOneIsAbsorbed) {
  fakes::TempProject tp;
  runLines log;
  auto probe = std::make_shared<runProbe>();
  // The millisecond per frame gives the waiter time to act, and it makes a lost interrupt end the
  // run after some five seconds at frame 5000 instead of hanging.
  probe->fn = [](engine::Context& c) {
    if (c.Engine->FrameNumber() == 3) {
      ::raise(SIGINT);
      ::usleep(20000);  // the waiter has taken the first one by now
      ::raise(SIGINT);
    }
    if (c.Engine->FrameNumber() == 5000) c.Engine->Quit();  // the interrupt was lost
    ::usleep(1000);
  };
  Config c = runConfig(log);
  auto a = Open(tp.p, {probe}, c);
  ASSERT_TRUE(a);
  EXPECT_FALSE((*a)->Run());
  // Ending below 5000 rules out the fallback quit. Getting here at all shows that the second
  // signal did not kill the process.
  EXPECT_LT((*a)->Engine()->FrameNumber(), 5000u);
}

// What one frame of a game shows its systems; the game draws from the world's random
// source and grows its scene from the draws, so two runs agree only frame for frame.
struct stepSeen {
  uint64_t frame, tick;
  double dt;
  uint64_t draw;
  int64_t alive;
  // Compares field by field, the time step included, with no tolerance: two runs have to match
  // exactly.
  bool operator==(const stepSeen&) const = default;
};

// The probe keeps a reference to the vector, so the vector must outlive the app that runs the
// probe. A quitAt of 0 never quits.
std::shared_ptr<runProbe> recordingProbe(std::vector<stepSeen>& seen, uint64_t quitAt = 0) {
  auto probe = std::make_shared<runProbe>();
  probe->fn = [&seen, quitAt](engine::Context& c) {
    auto* s = c.World->ServiceAny("scene")->Ptr<scene::Scene>();
    const uint64_t draw = c.Random->Uint64();
    // Only draws divisible by three add a node, so a random source that drifts shows up in the
    // node count of later frames as well as in the draw itself.
    if (draw % 3 == 0) s->Create(s->Root(), "n" + std::to_string(c.Frame));
    // Flushed before the count is read, so that the row describes the scene with this frame's
    // changes applied.
    s->Flush();
    seen.push_back({c.Engine->FrameNumber(), c.Tick, c.Dt, draw, s->Stats().Alive});
    if (quitAt != 0 && c.Engine->FrameNumber() == quitAt) c.Engine->Quit();
  };
  return probe;
}

// A browser calls one step per display frame; the native loop runs on the same step. Both
// give the same frames, and a run ended part way, by the game or by its host, closes whole.
TEST(RunHost, TheSplitRunStepsTheSameFramesAsTheLoopAndFinishesPartWay) {
  constexpr int64_t kFrames = 40;
  fakes::TempProject tp;
  runLines log;
  Config c = runConfig(log);
  // One seed for the runs of this test, since their rows are compared with each other.
  c.Seed = 7;
  c.Frames = kFrames;
  std::vector<stepSeen> looped, stepped;
  {
    auto a = Open(tp.p, {recordingProbe(looped)}, c);
    ASSERT_TRUE(a) << a.error().Text();
    EXPECT_FALSE((*a)->Run());
  }
  {
    auto a = Open(tp.p, {recordingProbe(stepped)}, c);
    ASSERT_TRUE(a) << a.error().Text();
    // Step answers false both here and after the last frame, so a host that forgets Begin gets an
    // ended run and not a crash.
    EXPECT_FALSE((*a)->Step()) << "nothing steps before Begin";
    ASSERT_TRUE((*a)->Begin());
    EXPECT_FALSE((*a)->Begin()) << "a run begins once";
    // Starts at one because the last Step plays its frame and still answers false: 39 true answers
    // and that one make 40.
    int64_t calls = 1;
    while ((*a)->Step()) ++calls;
    EXPECT_EQ(calls, kFrames) << "the last frame says that none follows";
    EXPECT_FALSE((*a)->Finish());
    // A finished run stays ended; stepping it again does nothing.
    EXPECT_FALSE((*a)->Step());
  }
  ASSERT_EQ(looped.size(), size_t(kFrames));
  EXPECT_EQ(stepped, looped);
  // Guards the comparison above: had no draw added a node, the count would have stayed at the root
  // alone and the rows would prove less.
  EXPECT_GT(looped.back().alive, 1) << "the game grew its scene";

  // Played until the game quits: the step says so on the quitting frame.
  std::vector<stepSeen> quitting;
  c.Frames = -1;
  {
    auto a = Open(tp.p, {recordingProbe(quitting, 6)}, c);
    ASSERT_TRUE(a);
    ASSERT_TRUE((*a)->Begin());
    // Counted as above: five true answers, then the quitting frame 6 that answers false.
    int64_t calls = 1;
    while ((*a)->Step()) ++calls;
    EXPECT_EQ(calls, 6);
    EXPECT_FALSE((*a)->Finish());
  }
  // With the same seed the first six rows equal those of the 40-frame loop, so neither the frame
  // count nor the quit changes what a frame shows.
  EXPECT_EQ(quitting, std::vector<stepSeen>(looped.begin(), looped.begin() + 6));

  // Ended by its host before the game quits: the trace is written, the engine closed and
  // the ending signals' handlers are the ones before the run.
  struct sigaction before {}, during {}, after {};
  // A null new action only reads the current handler, so looking does not disturb what is being
  // checked.
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
  std::vector<stepSeen> ended;
  c.Trace = (tp.root / "trace.json").string();
  {
    auto a = Open(tp.p, {recordingProbe(ended)}, c);
    ASSERT_TRUE(a);
    ASSERT_TRUE((*a)->Begin());
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler) << "the run routes the interrupt";
    // The count is still -1 and this probe never quits, so these steps must all say that more
    // frames follow.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*a)->Step());
    const core::errs::Error err = (*a)->Finish();
    EXPECT_FALSE(err) << err.Text();
    // Finish may be called again, for instance by a host that does not track whether the run has
    // ended.
    EXPECT_FALSE((*a)->Finish()) << "a second finish gives the same";
    EXPECT_FALSE((*a)->Step());
    EXPECT_EQ((*a)->Engine()->FrameNumber(), 3u);
  }
  // Read after the block, when the app is gone too, so neither Finish nor the destructor may leave
  // the run's handler in place.
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // The Step after Finish was refused before it reached the game, or there would be a fourth row.
  EXPECT_EQ(ended.size(), 3u);
  EXPECT_NE(readAll(c.Trace).find("\"traceEvents\""), std::string::npos);
}

// Runs a supervised game with the given bytes on its standard input (closed after them).
struct supervisedRun {
  fakes::TempProject tp;
  runLines log;
  uint64_t frames = 0;

  // Returns nothing because the ASSERT macros leave their function with a plain return; the result
  // goes out through the members.
  void play(const std::string& input, int64_t maxFrames) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The input is written before anything reads it, so it must fit in the pipe's buffer or this
    // write would block. Closing the write end then makes the reader see the end of input after
    // the last byte.
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(fds[1]);
    // Standard input belongs to the whole process, so the original is kept as a duplicate and put
    // back after the run.
    int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    auto probe = std::make_shared<runProbe>();
    probe->fn = [](engine::Context&) { ::usleep(1000); };  // gives the reader time
    tp.Write("scenes/level.vnscene", kRunScene);
    Config c = runConfig(log);
    c.Supervised = true;
    // Also the way out when no restart arrives: the run then ends by its count.
    c.Frames = maxFrames;
    c.ScenePath = "scenes/level.vnscene";
    auto a = Open(tp.p, {probe}, c);
    ASSERT_TRUE(a) << a.error().Text();
    EXPECT_FALSE((*a)->Run());
    // Copied out because the app ends with this call, while the tests compare the number
    // afterwards.
    frames = (*a)->Engine()->FrameNumber();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
  }
  fs::path state() const { return tp.root / ".vorn/run-state.vnscene"; }
};

TEST(RunSupervised, RestartWithSpacesAroundSavesTheStateOnceAndQuits) {
  supervisedRun r;
  // The first line has the wrong case and the second has an extra word, so both are passed over.
  // The third trims to the command and queues the save. The reader stops there, so the fourth line
  // causes no second save.
  r.play("RESTART\nrestart now\n \t restart\t \nrestart\n", 5000);
  // The frame count is only a ceiling; ending below it shows that the command quit the game.
  EXPECT_LT(r.frames, 5000u);
  ASSERT_TRUE(fs::exists(r.state()));
  EXPECT_NE(readAll(r.state()).find("name=\"Player\""), std::string::npos);
  EXPECT_EQ(r.log.count("INFO run state saved for restart"), 1);
}

TEST(RunSupervised, OtherLinesAndTheEndOfInputLeaveTheGameRunning) {
  supervisedRun r;
  // Neither line is exactly the command, and then the input ends. The reader stops quietly and the
  // game must still play its full 50 frames.
  r.play("Restart\nrestart please\n", 50);
  EXPECT_EQ(r.frames, 50u);
  EXPECT_FALSE(fs::exists(r.state()));
}

TEST(RunCrash, APanicInASystemWritesABundleAndGoesOn) {
  struct tc {
    std::string engineBlock;
    bool scene;
  };
  // The same crash with the setting on and off; the flag says whether the bundle should hold a
  // copy of the scene.
  for (const tc& c : {tc{"engine {\n  crashScene = true\n}\n", true}, tc{"engine {\n  crashScene = false\n}\n", false}}) {
    fakes::TempProject tp;
    tp.Block(c.engineBlock);
    tp.Write("scenes/level.vnscene", kRunScene);
    runLines log;
    auto probe = std::make_shared<runProbe>();
    probe->fn = [](engine::Context& ctx) {
      // Thrown in frame 2 of 10, well inside the running loop and not during opening.
      if (ctx.Engine->FrameNumber() == 2) throw core::errs::Panic("boom in a system");
    };
    Config cfg = runConfig(log);
    cfg.Frames = 10;
    cfg.ScenePath = "scenes/level.vnscene";
    // The panic is reported and then passed on, so the caller still sees it.
    EXPECT_ANY_THROW(run::Run(tp.p, {probe}, cfg));
    auto bundles = runBundles(tp.root);
    ASSERT_EQ(bundles.size(), 1u);
    std::ifstream f(bundles[0] / "info.vntext");
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_NE(s.str().find("where=\"run\""), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("boom in a system"), std::string::npos) << s.str();
    // The built-in modules in catalogue order, then the project's own.
    std::string modules;
    // Each identifier is followed by a comma and the probe comes last without one, which gives the
    // exact quoted list that is searched for below.
    for (const auto& id : assembly::builtin::Default().IDs()) modules += id + ",";
    EXPECT_NE(s.str().find("modules=\"" + modules + "probe\""), std::string::npos) << s.str();
    EXPECT_EQ(fs::exists(bundles[0] / "scene.vnscene"), c.scene);
    EXPECT_FALSE(fs::exists(bundles[0] / "trace.json"));  // no --trace, no traced frames
    EXPECT_TRUE(log.has("ERROR crash bundle written dir="));
  }
}

TEST(RunCrash, EventLinesNameLiveNodesByPathAndGoneOnesByTheirIdentifiersFirstDigits) {
  fakes::TempProject tp;
  runLines log;
  // The ninth hex digit of the first identifier is a 5, so finding 1234abcd but not 1234abcd5
  // proves a cut after eight digits.
  const core::ids::NodeID gone{0x1234abcd55555555, 1}, kept{0x99998888aaaaaaaa, 2};
  auto probe = std::make_shared<runProbe>();
  probe->fn = [&](engine::Context& c) {
    auto* s = c.World->ServiceAny("scene")->Ptr<scene::Scene>();
    if (c.Engine->FrameNumber() == 1) {
      // The identifiers are given here and not generated, so that the log can be searched for
      // known digits.
      s->CreateWithID(s->Root(), "Temp", gone);
      s->CreateWithID(s->Root(), "Keep", kept);
    }
    if (c.Engine->FrameNumber() == 2) {
      // Destroyed and flushed a frame before the panic, so the node is gone when the bundle is
      // written, while its events are still recorded.
      s->Destroy(s->Handle(gone));
      s->Flush();
    }
    if (c.Engine->FrameNumber() == 3) throw core::errs::Panic("after the events");
  };
  Config cfg = runConfig(log);
  cfg.Frames = 5;
  EXPECT_ANY_THROW(run::Run(tp.p, {probe}, cfg));
  auto bundles = runBundles(tp.root);
  ASSERT_EQ(bundles.size(), 1u);
  std::string events = readAll(bundles[0] / "events.log");
  EXPECT_NE(events.find("1234abcd"), std::string::npos) << events;
  EXPECT_EQ(events.find("1234abcd5"), std::string::npos) << events;  // eight digits, no more
  // The live node appears by its name, and the next check makes sure that its digits are not
  // printed as well.
  EXPECT_NE(events.find("Keep"), std::string::npos) << events;
  EXPECT_EQ(events.find("99998888"), std::string::npos) << events;
}

TEST(RunCrash, AFailureWhileWritingTheBundleNeverHidesTheOriginalPanic) {
  fakes::TempProject tp;
  runLines log;
  // A file where the crash folder must go.
  tp.Write(".vorn", "not a folder");
  auto probe = std::make_shared<runProbe>();
  probe->fn = [](engine::Context&) { throw core::errs::Panic("the original fault"); };
  Config cfg = runConfig(log);
  cfg.Frames = 3;
  // Caught by hand because the message matters: an error about the folder would also be a throw,
  // but the wrong one.
  try {
    (void)run::Run(tp.p, {probe}, cfg);
    ADD_FAILURE() << "the panic was swallowed";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("the original fault"), std::string::npos) << e.what();
  }
  // The failed bundle is not lost either; it goes to the log while the panic goes to the caller.
  EXPECT_TRUE(log.has("ERROR cannot write the crash bundle"));
}

TEST(RunCrash, BindingPanicsAndSignalHandlerPanicsOfScriptsWriteBundlesOtherFaultsDoNot) {
  runProject rp;
  // The config takes only the address, so this object has to outlive the app opened below.
  const app::Subsystems sys = rp.providers();
  rp.tp.Write("scenes/level.vnscene", kRunScene);
  runLines log;
  Config cfg = runConfig(log);
  cfg.Systems = &sys;
  cfg.ScenePath = "scenes/level.vnscene";
  auto a = Open(rp.tp.p, {}, cfg);
  ASSERT_TRUE(a) << a.error().Text();
  // Opening must have installed both callbacks. The test then calls them directly, in place of a
  // script that fails.
  ASSERT_TRUE(rp.runtime->opts.OnFault && rp.runtime->opts.OnPanic);

  app::FaultReport division{.Type = "Player", .Node = {}, .Path = "/Player",
                              .Fault = {.Code = "VNS6001", .Message = "integer division by zero", .Detail = "", .Stack = {}}};
  // A mistake in the script's own arithmetic is not a crash of the host, so no bundle may appear.
  rp.runtime->opts.OnFault(division);
  EXPECT_TRUE(runBundles(rp.tp.root).empty());

  app::FaultReport binding{
      .Type = "Player", .Node = {}, .Path = "/Player",
      .Fault = {.Code = "VNS6002", .Message = "native binding panicked: bad index", .Detail = "binding stack",
                .Stack = {{"update", "scripts/player.vns", 12}, {"main", "scripts/game.vns", 3}}}};
  rp.runtime->opts.OnFault(binding);
  auto bundles = runBundles(rp.tp.root);
  ASSERT_EQ(bundles.size(), 1u);
  std::string info = readAll(bundles[0] / "info.vntext");
  EXPECT_NE(info.find("kind=\"fault\""), std::string::npos) << info;
  EXPECT_NE(info.find("where=\"Player\""), std::string::npos) << info;
  // A frame is written as file, colon, line, space, function, so {"update", "scripts/player.vns",
  // 12} becomes the first line. The order of the stack is kept.
  EXPECT_EQ(readAll(bundles[0] / "script.stack"), "scripts/player.vns:12 update\nscripts/game.vns:3 main\n");
  // The fault's detail is the host's side of the stack and gets a file of its own.
  EXPECT_EQ(readAll(bundles[0] / "host.stack"), "binding stack");

  rp.runtime->opts.OnPanic("signal hit", "handler failed", "handler stack");
  bundles = runBundles(rp.tp.root);
  ASSERT_EQ(bundles.size(), 2u);
  int signalBundles = 0;
  // Adds one for each bundle that names the signal, so the check does not depend on the order in
  // which the bundles are listed.
  for (const auto& b : bundles) signalBundles += readAll(b / "info.vntext").find("where=\"signal hit\"") != std::string::npos;
  EXPECT_EQ(signalBundles, 1);
  // The run goes on.
  EXPECT_FALSE((*a)->Engine()->Quitting());
  // A further frame still plays after both bundles were written.
  EXPECT_TRUE((*a)->Engine()->Step((*a)->Driver()));
}

TEST(RunCrashDeathTest, AWorkerPanicWritesABundleFromWhatItMayReadAndEndsTheProcess) {
  // The child must write into this test's project folder: fork, do not re-run.
  GTEST_FLAG_SET(death_test_style, "fast");
  fakes::TempProject tp;
  auto probe = std::make_shared<runProbe>();
  probe->fn = [](engine::Context& ctx) {
    // Thrown on a worker thread, where no caller of Run could catch it.
    ctx.Engine->Jobs()->Submit([] { throw core::errs::Panic("worker fault"); });
    ::sleep(5);  // the worker ends the process meanwhile
  };
  // The statement runs in the forked child, whose memory is lost with it, so the bundle on disk is
  // what the parent can inspect. The empty pattern accepts whatever the child prints.
  EXPECT_DEATH(
      {
        runLines log;
        Config cfg = runConfig(log);
        cfg.Frames = 2;
        (void)run::Run(tp.p, {probe}, cfg);
      },
      "");
  auto bundles = runBundles(tp.root);
  ASSERT_EQ(bundles.size(), 1u);
  std::ifstream f(bundles[0] / "info.vntext");
  std::stringstream s;
  s << f.rdbuf();
  // The source is named worker, unlike a panic on the main thread, which is filed under run.
  EXPECT_NE(s.str().find("where=\"worker\""), std::string::npos) << s.str();
  EXPECT_NE(s.str().find("worker fault"), std::string::npos) << s.str();
  EXPECT_FALSE(fs::exists(bundles[0] / "events.log"));  // main-thread state is left out
  EXPECT_FALSE(fs::exists(bundles[0] / "scene.vnscene"));
}

}  // namespace
}  // namespace vorn::app::run
