/*
 * Drives one play controller over a headless engine through starts, stops, pauses, single steps,
 * input capture, faults and scene loads, and checks what each leaves behind. The tests start Play
 * on the fixture's open document, then call Tick by hand with a sixtieth of a second, so frame and
 * tick counts can be compared exactly. Faults, pauses and scene requests that come from inside the
 * game are armed through the shared hooks, which the fixture resets before each test. Results are
 * read from the controller's state and timeline, the input it passes to the game, and the editor's
 * notices and crash list.
 */
#include "vorn/editor/core/play/play.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/play/fixture_test.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::play {
namespace {

using play_fixture::PlayTest;
using play_fixture::hooks;
using stage::NodeOf;

TEST_F(PlayTest, StartBuildsThePlayWorldAndStopTakesItDown) {
  std::vector<play::State> seen;
  pc_->Subscribe([&](play::State s) { seen.push_back(s); });
  start();
  EXPECT_EQ(pc_->State(), StatePlaying);
  EXPECT_FALSE(pc_->Held());
  EXPECT_EQ(pc_->PlayWorld()->Name(), "play");
  // The low bit is set in any seed, which also rules out a seed of zero.
  EXPECT_EQ(pc_->Seed() & 1, 1u);
  EXPECT_EQ(docs_->PlayDoc(), pc_->PlayDoc());
  EXPECT_EQ(pc_->PlayDoc()->ID, doc_->ID);
  // Every play node carries the identity of its edit counterpart.
  EXPECT_FALSE(pc_->Scene()->Handle(NodeOf('1')).IsZero());
  // The two documents share an ID but not a scene, so looking a node up by identity works in both
  // while the objects stay separate.
  EXPECT_NE(pc_->Scene(), doc_->Scene());
  std::vector<engine::recorder::Record> recs;
  pc_->Recorder()->Snapshot(recs);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.front().Kind, engine::recorder::Kind::Scene);
  EXPECT_EQ(recs.front().Detail, "play");
  EXPECT_EQ(scripts_.attached, 1);
  // Start alone takes the keyframe at frame 0; no Tick has run yet.
  EXPECT_EQ(pc_->KeyFrames(), std::vector<int64_t>{0});

  // The scene view's camera of Play carries back to the edit document.
  pc_->PlayDoc()->View.Camera.Position = {3, 4};
  pc_->PlayDoc()->View.Camera.Zoom = 32;
  const uint64_t seed = pc_->Seed();
  pc_->Stop();
  EXPECT_EQ(pc_->State(), StateStopped);
  EXPECT_EQ(pc_->PlayWorld(), nullptr);
  EXPECT_FALSE(docs_->InPlay());
  EXPECT_EQ(scripts_.detached, 1);
  EXPECT_EQ(doc_->View.Camera.Position.X, 3);
  EXPECT_EQ(doc_->View.Camera.Zoom, 32);
  EXPECT_EQ(seen, (std::vector<play::State>{StatePlaying, StateStopped}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"Play mode started", "Play mode stopped"}));

  // Stopping again does nothing; a second start draws a new odd seed.
  pc_->Stop();
  EXPECT_EQ(notices().size(), 2u);
  start();
  start();  // a running Play is stopped first
  EXPECT_NE(pc_->Seed(), seed);
  EXPECT_EQ(pc_->Seed() & 1, 1u);
  // The second of the two starts in a row adds two notices, the stop of the running Play and then
  // its own start, which makes five.
  EXPECT_EQ(notices(), (std::vector<std::string>{"Play mode started", "Play mode stopped", "Play mode started",
                                                 "Play mode stopped", "Play mode started"}));
}

TEST_F(PlayTest, StartRefusals) {
  start();
  // Script errors are checked before the running Play is touched, so this refusal must leave it
  // playing.
  scripts_.errors = 2;
  auto st = pc_->Start(doc_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), "editor.command");
  EXPECT_EQ(edit_fixture::MsgOf(st.error()), "2 script package error(s), fix them before Play");
  EXPECT_EQ(pc_->State(), StatePlaying);  // a running Play is left alone
  scripts_.errors = 0;
  pc_->Stop();

  // With no counted errors the start gets as far as attaching the scripts, which now fails.
  // Whatever was set up by then has to be taken down again: no world, no play document, state
  // stopped.
  scripts_.fail = errs::New("script.link", "no such module");
  st = pc_->Start(doc_);
  ASSERT_FALSE(st);
  EXPECT_EQ(edit_fixture::MsgOf(st.error()), "cannot start the scripts");
  EXPECT_EQ(pc_->State(), StateStopped);
  EXPECT_EQ(pc_->PlayWorld(), nullptr);
  EXPECT_FALSE(docs_->InPlay());
  scripts_.fail = {};

  EXPECT_EQ(edit_fixture::MsgOf(pc_->Start(nullptr).error()), "scene is not open");
  EXPECT_EQ(edit_fixture::MsgOf(pc_->StartProject().error()), "project has no main scene");
}

TEST_F(PlayTest, PauseStepsAndTimeScale) {
  pc_->Pause();  // stopped: nothing
  EXPECT_EQ(pc_->State(), StateStopped);
  // The scale is clamped to 0 through 8: 12 becomes 8, and -1 below becomes 0. Set while stopped,
  // it is kept and applied to the next play world.
  pc_->SetTimeScale(12);
  EXPECT_EQ(pc_->TimeScale(), 8);
  start();
  EXPECT_EQ(pc_->PlayWorld()->Time->Scale(), 8);
  pc_->SetTimeScale(-1);
  EXPECT_EQ(pc_->PlayWorld()->Time->Scale(), 0);
  pc_->SetTimeScale(1);
  for (int i = 0; i < 5; ++i) pc_->Tick(1.0 / 60);
  // Were this request remembered, the first held Tick after the pause would use it up and the
  // frame count below would move.
  pc_->Step();  // playing: nothing
  pc_->Pause();
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_TRUE(pc_->Held());
  const uint64_t frames = pc_->Frames(), ticks = pc_->Ticks();
  const int64_t recorded = pc_->Timeline().Frames;
  // Held: no tick, no record.
  for (int i = 0; i < 3; ++i) pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Frames(), frames);
  EXPECT_EQ(pc_->Timeline().Frames, recorded);
  // One frame step: one recorded frame, still paused and held.
  pc_->Step();
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Frames(), frames + 1);
  EXPECT_EQ(pc_->Timeline().Frames, recorded + 1);
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_TRUE(pc_->Held());
  // One fixed step: exactly one tick.
  pc_->StepFixed();
  pc_->Tick(1.0 / 60);
  // Counted from the pause: the frame step ran one tick and the fixed step another, hence two.
  EXPECT_EQ(pc_->Ticks(), ticks + 2);
  // Pause is a toggle, so a second call resumes and also drops the hold.
  pc_->Pause();
  EXPECT_EQ(pc_->State(), StatePlaying);
  EXPECT_FALSE(pc_->Held());
  pc_->Stop();
  EXPECT_EQ(pc_->TimeScale(), 1);  // the scale outlives Stop
}

TEST_F(PlayTest, SubscribersInOrderAndRemovedOnce) {
  std::vector<int> calls;
  auto a = pc_->Subscribe([&](play::State) { calls.push_back(1); });
  auto b = pc_->Subscribe([&](play::State) { calls.push_back(2); });
  pc_->Subscribe([&](play::State) { calls.push_back(3); });
  a();
  // The second call must be harmless: if it removed by position, it would take out the next
  // subscriber and the result would not be 2, 3.
  a();
  start();
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
  // Weak listeners that went away are passed over.
  struct listener final : services::PlayListener {
    int n = 0;
    void PlayStateChanged(uint8_t) override { ++n; }
  };
  auto l = std::make_shared<listener>();
  pc_->Subscribe(std::weak_ptr<services::PlayListener>(l));
  pc_->Pause();
  EXPECT_EQ(l->n, 1);
  // This was the only strong reference, so the next state change meets an expired pointer and must
  // skip it.
  l.reset();
  pc_->Pause();
  b();
}

TEST_F(PlayTest, InputCaptureRelativePointerAndRelease) {
  namespace in = vorn::platform::input;
  in::State& e = *eng_->Input();
  pc_->SetCapture(true, {100, 50}, {200, 100});
  EXPECT_FALSE(pc_->Captured());  // not while stopped
  start();
  bool releaseKey = false;
  pc_->SetRelease([&](const in::State&) { return releaseKey; }, [] { return std::string("Shift+Esc"); });
  EXPECT_EQ(pc_->ReleaseHint(), "Shift+Esc releases input");
  pc_->SetCapture(true, {100, 50}, {200, 100});
  e.BeginFrame();
  // The game view starts at 100, 50 in the window and is 200 by 100. The game gets the pointer
  // relative to that corner, so this position arrives as 0, 0.
  e.ApplyMouseMove({100, 50}, {0, 0});
  e.ApplyKeyDown(in::Scancode{4}, in::Keycode{'a'}, in::Mods{0}, false);
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Input().MousePos().X, 0);
  EXPECT_EQ(pc_->Input().MousePos().Y, 0);
  EXPECT_TRUE(pc_->Input().KeyDown(in::Scancode{4}));
  // A press outside releases capture and the game sees nothing in that frame.
  e.BeginFrame();
  // 10, 10 lies left of and above the view's corner at 100, 50, so it counts as a press outside.
  e.ApplyMouseDown(in::Button{0}, {10, 10});
  pc_->Tick(1.0 / 60);
  EXPECT_FALSE(pc_->Captured());
  // No key-up was applied to the engine's input. The key reads as up because capture ended, not
  // because it was let go.
  EXPECT_FALSE(pc_->Input().KeyDown(in::Scancode{4}));
  // The release key does the same; without capture, gamepads still reach the game.
  pc_->SetCapture(true, {100, 50}, {200, 100});
  releaseKey = true;
  e.BeginFrame();
  e.ApplyPadAdded(9, "pad");
  // The pad is registered under id 9 but the game reads it by index, as pad 0.
  e.ApplyPadButton(9, in::PadButton{0}, true);
  pc_->Tick(1.0 / 60);
  EXPECT_FALSE(pc_->Captured());
  EXPECT_FALSE(pc_->Input().KeyDown(in::Scancode{4}));
  EXPECT_TRUE(pc_->Input().PadDown(0, in::PadButton{0}));

  pc_->SetRelease({}, [] { return std::string(); });
  EXPECT_EQ(pc_->ReleaseHint(), "");
  EXPECT_FALSE(pc_->RenderPreview(nullptr, false, {}, {}));
  pc_->Stop();
  EXPECT_FALSE(pc_->Captured());
}

TEST_F(PlayTest, BreaksHoldAndTheGameMayPauseItself) {
  start();
  int calls = 0;
  pc_->SetBreak([&]() -> std::pair<std::string, bool> {
    ++calls;
    // Queries one and two belong to the first Tick, so the third is the one after the second
    // Tick's fixed step. It matches once only, and the hold then keeps further frames from
    // running.
    if (calls == 3) return {"hp >= 3", true};
    return {"", false};
  });
  pc_->Tick(1.0 / 60);  // one fixed step and one update: two queries
  EXPECT_EQ(pc_->State(), StatePlaying);
  pc_->Tick(1.0 / 60);  // the third query fires
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_TRUE(pc_->Held());
  EXPECT_EQ(lastNotice(), "Paused on tick " + std::to_string(pc_->Ticks()) + ": hp >= 3");
  const int64_t frames = pc_->Timeline().Frames;
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Timeline().Frames, frames);  // held
  pc_->SetBreak({});
  pc_->Pause();

  // The game pausing its own clock: paused, not held, still ticking and recording.
  std::vector<play::State> seen;
  pc_->Subscribe([&](play::State s) { seen.push_back(s); });
  // The hook compares for equality with the mover's update count, so current plus one arms it for
  // the very next update.
  hooks().pauseAtUpdate = play_fixture::moverOf(pc_->PlayWorld())->updates + 1;
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_FALSE(pc_->Held());
  const int64_t more = pc_->Timeline().Frames;
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Timeline().Frames, more + 1);
  // The subscriber joined after the resume, so it sees just the game's own pause, and the further
  // Tick while paused does not report it again.
  EXPECT_EQ(seen, std::vector<play::State>{StatePaused});
}

TEST_F(PlayTest, AFaultInTheGameStopsPlayOnce) {
  for (bool stdEx : {false, true}) {
    hooks().stdException = stdEx;
    start();
    // Each start attaches a new mover counting from zero, so the third of the five ticks throws.
    // The last two find Play stopped and must add neither a notice nor a crash.
    hooks().panicAtUpdate = 3;
    for (int i = 0; i < 5; ++i) pc_->Tick(1.0 / 60);
    EXPECT_EQ(pc_->State(), StateStopped);
    const std::string what = stdEx ? "bad state" : "boom";
    ASSERT_GE(ed_.Notices().size(), 2u);
    // The engine names the system the fault left.
    const std::string& told = ed_.Notices()[ed_.Notices().size() - 2].Text;
    EXPECT_TRUE(told.starts_with("play mode stopped, update panicked: ") && told.ends_with(what)) << told;
    EXPECT_EQ(lastNotice(), "Play mode stopped");
    ASSERT_FALSE(crashes_.empty());
    EXPECT_TRUE(crashes_.back().starts_with("play update: ") && crashes_.back().ends_with(what)) << crashes_.back();
    hooks().panicAtUpdate = -1;
  }
  EXPECT_EQ(crashes_.size(), 2u);
}

TEST_F(PlayTest, LoadScenesAndTheClosedEditDocument) {
  start();
  pc_->Pause();
  ASSERT_TRUE(pc_->LoadScene({}));  // the same document, again paused and held
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_TRUE(pc_->Held());
  EXPECT_EQ(edit_fixture::MsgOf(pc_->LoadScene({0x9, 0x9}).error()), "the saved scene is not in the project");
  EXPECT_EQ(pc_->SceneID(), pipe_.scene);
  pc_->Pause();

  // Asked for from inside the tick: the world stays until the next Tick loads.
  hooks().loadAtUpdate = play_fixture::moverOf(pc_->PlayWorld())->updates + 1;
  engine::World* before = pc_->PlayWorld();
  const uint64_t seed = pc_->Seed();
  pc_->Tick(1.0 / 60);
  EXPECT_TRUE(hooks().loaded);
  EXPECT_EQ(pc_->PlayWorld(), before);
  EXPECT_EQ(pc_->Timeline().Frames, 1);
  // This Tick loads first and then runs one frame, so the timeline reads 1 again instead of 2.
  pc_->Tick(1.0 / 60);
  EXPECT_NE(pc_->Seed(), seed);  // a new run
  EXPECT_EQ(pc_->Timeline().Frames, 1);

  // Closing the edit document ends Play at the next tick.
  ASSERT_TRUE(docs_->Close(doc_->ID, true));
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->State(), StateStopped);
}

TEST_F(PlayTest, StartProjectOpensTheMainScene) {
  vorn::project::Project p;
  p.MainScene = pipe_.scene;
  ed_.Project = &p;
  ASSERT_TRUE(pc_->StartProject());
  EXPECT_EQ(pc_->PlayDoc()->Path, "scenes/main.vnscene");
  // The fixture's pipeline knows a single asset id, so this one resolves to no path.
  p.MainScene = {0x7, 0x7};
  EXPECT_EQ(edit_fixture::MsgOf(pc_->StartProject().error()), "main scene is not in the asset pipeline");
  // The project is a local of this test, while the controller lives until TearDown; the pointer
  // must not outlast it.
  ed_.Project = nullptr;
}

}  // namespace
}  // namespace vorn::editor::core::play
