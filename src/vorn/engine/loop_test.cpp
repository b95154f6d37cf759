/*
 * Drives the frame loop one frame at a time against a fake platform whose clock, window and
 * pending events are set by hand. A rig registers small systems that append their ids to a shared
 * log and builds the engine; each step then sets the platform time first, and the order of the log
 * shows which phases ran. Systems are registered before the build, while clocks, lockstep, break
 * hooks and events are changed between frames. The last test builds its engine without the rig,
 * because the loop watches vertical sync only when the configuration is not headless.
 */
#include <gtest/gtest.h>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/fakes_test.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/schema/registry.hpp"

namespace errs = vorn::core::errs;
namespace engine = vorn::engine;
namespace vclock = vorn::core::clock;
using engine::Phase;
using engine::PauseMode;
using engine::testing::FakePlatform;
using engine::testing::Headless;

namespace {

// The metrics matter only for resize and restore events, the two kinds whose window the engine
// copies; a minimise or quit can leave them at their default.
vorn::platform::Event ev(vorn::platform::EventKind k, vorn::platform::WindowMetrics m = {}) {
  vorn::platform::Event e;
  e.Kind = k;
  e.Window = m;
  return e;
}

// A system that writes what it saw into a shared log.
struct Probe final : engine::System {
  Probe(std::string id, std::vector<std::string>* log, std::function<void(engine::Context&)> fn = {})
      : id(std::move(id)), log(log), fn(std::move(fn)) {}
  void Run(engine::Context& ctx) override {
    if (log) log->push_back(id);
    if (fn) fn(ctx);
  }
  std::string id;
  // Not owned, and may be null: the system then runs without logging, which the allocation test
  // needs because a push_back could allocate inside the measured phase.
  std::vector<std::string>* log;
  std::function<void(engine::Context&)> fn;
};

struct RecordingApp : engine::App {
  // The engine updates its own state before it calls this, so onEvent can override what the event
  // did, such as cancelling a quit that has just been set.
  void Event(const vorn::platform::Event& ev) override {
    log.push_back("event " + std::to_string(int(ev.Kind)));
    if (onEvent) onEvent(ev);
  }
  void FixedUpdate(double dt) override { log.push_back("fixed " + std::to_string(dt)); }
  errs::Status Init(engine::Engine&) override {
    log.push_back("init");
    // An empty error counts as success. The log line is written first, so a failed start still
    // shows up as "init".
    if (initErr) return std::unexpected(initErr);
    return {};
  }
  void Render(double) override { log.push_back("render"); }
  void Shutdown() override { log.push_back("shutdown"); }
  void Update(double) override { log.push_back("update"); }

  std::vector<std::string> log;
  errs::Error initErr;
  std::function<void(const vorn::platform::Event&)> onEvent;
};

// An engine over the fake platform, with systems registered by the test before building.
struct Rig {
  std::shared_ptr<FakePlatform> plat = std::make_shared<FakePlatform>();
  engine::Builder b;
  std::unique_ptr<engine::Engine> e;
  std::vector<std::string> log;

  explicit Rig(engine::Config c = {}) : b(Headless(c)) { b.WithPlatform(plat).WithLogger(vorn::core::log::Nop()); }

  // The scope is a bit mask matched against the scope of the loop or call that runs the phase, so
  // 3 answers to both 1 and 2. A failed assertion here returns from this helper only; the calling
  // test carries on.
  void Add(const std::string& id, Phase p, engine::SystemScope scope = 1, PauseMode pause = PauseMode::PauseNormal,
           std::function<void(engine::Context&)> fn = {}, bool logged = true) {
    auto st = b.Registry()->Systems()->Register({.ID = id,
                                                 .Phase = p,
                                                 .Scope = scope,
                                                 .Pause = pause,
                                                 .System = std::make_shared<Probe>(id, logged ? &log : nullptr, std::move(fn))});
    ASSERT_TRUE(st) << st.error().Text();
  }
  // The rig keeps ownership of the engine, so the returned reference is good for as long as the
  // rig lives.
  engine::Engine& Build() {
    auto r = b.Build();
    EXPECT_TRUE(r) << r.error().Text();
    e = std::move(*r);
    return *e;
  }
  // Steps one frame at platform time t.
  bool At(double t, const std::shared_ptr<engine::App>& app = nullptr) {
    // The time has to be set before Step, which reads the clock for the frame's start. The result
    // is Step's own: false after a quit, a failed app start or a close.
    plat->now = t;
    return e->Step(app);
  }
};

TEST(FrameLoop, FirstFrameHasNoStepThenFixedFrameTime) {
  // At 60 fixed steps a second, 0.02 s owes 1.2 steps, so the second frame runs one and the first
  // runs none.
  Rig r({.FixedFrameTime = 0.02});
  std::vector<double> dts;
  r.Add("tick", Phase::FixedBegin, 1, PauseMode::PauseNormal, [&](engine::Context& c) { dts.push_back(c.Dt); });
  auto& e = r.Build();
  r.At(5.0);  // a long time since the platform started: still no step
  EXPECT_EQ(e.MainWorld()->Time->Tick(), 0u);
  r.At(5.0);  // no wall time passed: the fixed frame time counts instead
  EXPECT_DOUBLE_EQ(e.MainWorld()->Time->Span(vclock::Real).Delta, 0.02);
  EXPECT_EQ(dts.size(), 1u);
  EXPECT_EQ(e.FrameNumber(), 2u);
  // The reported frame time is the step given to the clock, not the wall time, which did not move
  // between these frames.
  EXPECT_DOUBLE_EQ(e.Stats()->FrameTime, 0.02);
}

// Lockstep replaces the step after the other rules have been applied, the zero of the first frame
// included. The four frames therefore run four steps, although the wall time between them is 0, 3
// and 0.001 s.
TEST(FrameLoop, LockstepRunsOneFixedStepPerFrame) {
  Rig r;
  r.Add("fixed", Phase::Physics);
  auto& e = r.Build();
  e.SetLockstep(true);
  for (double t : {0.0, 0.0, 3.0, 3.001}) r.At(t);
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "fixed"), 4);
}

// Half a second would owe 30 steps at 60 a second; the cut to 0.1 s leaves 6.
TEST(FrameLoop, LongFrameIsCutAndStepsDropped) {
  Rig r;
  r.Add("fixed", Phase::FixedBegin);
  auto& e = r.Build();
  r.At(0);
  r.At(0.5);  // cut to 0.1 s: six steps owed, four run, two dropped
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "fixed"), 4);
  EXPECT_EQ(e.MainWorld()->Time->DroppedSteps(), 2u);
}

TEST(FrameLoop, BreakPausesAfterTheStepThatTrips) {
  Rig r;
  std::vector<std::pair<uint64_t, double>> updates;
  r.Add("fixed", Phase::Physics);
  // It has to run in both pause states: a normal system would be left out of the update phases
  // once the break has paused the world.
  r.Add("update", Phase::Update, 1, PauseMode::PauseAlways,
        [&](engine::Context& c) { updates.emplace_back(c.Tick, c.Dt); });
  auto& e = r.Build();
  r.At(0);
  int steps = 0;
  // Set only after the first frame, because an unpaused frame also asks Break once after its
  // update phases. Set earlier, the frame without steps would use up the count of one and pause
  // the world too soon.
  e.MainWorld()->Break = [&] { return ++steps == 1; };
  // The small surplus keeps rounding from turning three owed steps into two. The first step trips
  // the break and the other two are dropped.
  r.At(3.0 / 60 + 1e-6);  // three steps owed
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "fixed"), 1);
  EXPECT_TRUE(e.MainWorld()->Time->Paused());
  // One entry comes from the first frame and one from the broken frame. The second shows tick 1,
  // as only one step began, and a delta of zero.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].first, 1u);
  EXPECT_EQ(updates[1].second, 0);  // the update phases ran paused
}

// The fixed block is run as not paused, so a system meant for paused worlds stays out of it in
// both frames. Render lies outside the simulation phases, where the pause mode is not looked at.
TEST(FrameLoop, PauseModesOnlyMatterInTheSimulationPhases) {
  Rig r;
  r.Add("upd.normal", Phase::Update, 1, PauseMode::PauseNormal);
  r.Add("upd.always", Phase::Update, 1, PauseMode::PauseAlways);
  r.Add("upd.paused", Phase::Update, 1, PauseMode::PauseWhenPaused);
  r.Add("fixed.paused", Phase::FixedBegin, 1, PauseMode::PauseWhenPaused);
  r.Add("render.paused", Phase::Render, 1, PauseMode::PauseWhenPaused);
  auto& e = r.Build();
  e.SetLockstep(true);
  r.At(0);
  EXPECT_EQ(r.log, (std::vector<std::string>{"upd.normal", "upd.always", "render.paused"}));
  r.log.clear();
  e.MainWorld()->Time->SetPaused(true);
  r.At(1);
  EXPECT_EQ(r.log, (std::vector<std::string>{"upd.always", "upd.paused", "render.paused"}));
}

// The masks 1 and 3 share no bit with the loop's 4, so the frame runs none of them. The same
// systems answer when a world is ticked with scope 1, since 3 contains that bit.
TEST(FrameLoop, ScopesChooseTheLoops) {
  Rig r({.LoopScope = 4});
  r.Add("game", Phase::Update, 1);
  r.Add("both", Phase::Update, 3);
  r.Add("game.fixed", Phase::FixedBegin, 1);
  auto& e = r.Build();
  r.At(0);
  EXPECT_EQ(r.log, std::vector<std::string>{});  // the editor's loop runs scope 4 only

  auto play = engine::NewWorld("play");
  // The rule that a first frame has no step belongs to the engine's frame, not to the world's
  // clock, so a new world given a little over 1/60 s runs one step at once.
  auto plan = e.TickWorld(play.get(), 1, 1.0 / 60 + 1e-9);
  EXPECT_EQ(plan.Steps, 1);
  EXPECT_EQ(r.log, (std::vector<std::string>{"game.fixed", "game", "both"}));
}

TEST(FrameLoop, TickWorldRunsOnlyTheSimulation) {
  Rig r;
  for (int p = 0; p < engine::PhaseCount; ++p) r.Add("p" + std::to_string(p), Phase(p), 2);
  auto& e = r.Build();
  auto w = engine::NewWorld("preview");
  e.TickWorld(w.get(), 2, 1.0 / 60 + 1e-9);
  // Phase 1, the event poll, is left out, as are phases 12 to 15, which draw and end the frame.
  // Phases 3 to 7 are the fixed block and appear once because one step was owed.
  EXPECT_EQ(r.log, (std::vector<std::string>{"p0", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"}));

  r.log.clear();
  // Without a clock TickWorld returns a default plan before it runs a phase, and a null world
  // takes the same way out.
  w->Time = nullptr;
  auto plan = e.TickWorld(w.get(), 2, 1);
  EXPECT_EQ(plan.Steps, 0);
  EXPECT_FALSE(plan.Update);
  EXPECT_TRUE(r.log.empty());
  e.TickWorld(nullptr, 2, 1);
  // 16 is one past the last phase. The missing clock would not stop RunPhase, so it is the range
  // check that returns here.
  e.RunPhase(w.get(), Phase(16), 2, 0, 0);
  EXPECT_TRUE(r.log.empty());

  // RunPhase on a world without a clock takes the engine's frame number and the given steps.
  engine::Context seen;
  r.log.clear();
  auto probe = std::make_shared<Probe>("probe", &r.log, [&](engine::Context& c) { seen = c; });
  // Unlike TickWorld, RunPhase goes on without a clock. PreUpdate is phase 8, so the system
  // registered as "p8" answers.
  e.RunPhase(w.get(), Phase::PreUpdate, 2, 0.5, 0.25);
  EXPECT_EQ(r.log, std::vector<std::string>{"p8"});
}

// The engine's frame and the worlds run from inside a system use two separate contexts. The nested
// run writes only the second one, so the system after it still sees the main world; the second is
// itself restored on return, which deeper nesting relies on.
TEST(FrameLoop, NestedWorldRunsRestoreTheContext) {
  Rig r;
  auto inner = engine::NewWorld("inner");
  engine::World* seenInner = nullptr;
  engine::World* seenAfter = nullptr;
  r.Add("inner.sys", Phase::PreUpdate, 2, PauseMode::PauseNormal, [&](engine::Context& c) { seenInner = c.World; });
  r.Add("outer", Phase::Update, 1, PauseMode::PauseNormal, [&](engine::Context& c) {
    c.Engine->RunPhase(inner.get(), Phase::PreUpdate, 2, 0, 0);
  });
  r.Add("after", Phase::PostUpdate, 1, PauseMode::PauseNormal, [&](engine::Context& c) { seenAfter = c.World; });
  auto& e = r.Build();
  r.At(0);
  EXPECT_EQ(seenInner, inner.get());
  EXPECT_EQ(seenAfter, e.MainWorld());
}

TEST(FrameLoop, MinimisedDrawsNothingAndCaptureWaits) {
  Rig r;
  r.Add("prep", Phase::RenderPrepare);
  r.Add("ui", Phase::RenderUI);
  r.Add("end", Phase::FrameEnd);
  auto& e = r.Build();
  int captures = 0;
  errs::Error got;
  e.CaptureFrame([&](errs::Result<vorn::format::image::Image> img) {
    ++captures;
    got = img ? errs::Error() : img.error();
  });
  // Events are polled before drawing, so this very frame is already skipped. The capture request
  // stays stored, as it is only taken up after a frame has been drawn.
  r.plat->pending.push_back(ev(vorn::platform::EventKind::WindowMinimized));
  r.At(0);  // the minimise arrives during this frame's poll
  r.log.clear();
  r.At(0.01);
  EXPECT_EQ(r.log, std::vector<std::string>{"end"});
  EXPECT_EQ(captures, 0);

  vorn::platform::WindowMetrics big{.LogicalW = 10, .LogicalH = 10, .PixelW = 20, .PixelH = 20};
  r.plat->pending.push_back(ev(vorn::platform::EventKind::WindowRestored, big));
  r.log.clear();
  r.At(0.02);
  EXPECT_EQ(e.Metrics().PixelW, 20);
  EXPECT_EQ(r.log, (std::vector<std::string>{"prep", "ui", "end"}));
  // The request is cleared before its callback runs, so it is answered once, here with an error
  // because the fake device offers no way to read pixels.
  ASSERT_EQ(captures, 1);
  EXPECT_EQ(got.Text(), "gpu.resource: this device cannot read the backbuffer");

  // A window without pixels draws nothing either.
  r.plat->pending.push_back(ev(vorn::platform::EventKind::WindowResized, vorn::platform::WindowMetrics{.LogicalW = 5, .LogicalH = 0, .PixelW = 0}));
  r.log.clear();
  r.At(0.03);
  r.At(0.04);
  // Drawing needs both pixel dimensions above zero. FrameEnd is outside that condition and runs in
  // both frames.
  EXPECT_EQ(r.log, (std::vector<std::string>{"end", "end"}));
}

// An app that draws only the frames it is told to: the others keep the picture on screen,
// and a capture waits for a drawn frame, as the backbuffer of one not drawn holds nothing.
TEST(FrameLoop, FramesTheAppDidNotDrawAreNotPresented) {
  // The engine finds the presenter by a dynamic cast of the app, once, when the app is
  // initialized, so one object has to carry both interfaces.
  struct skippingApp final : RecordingApp, engine::FramePresenter {
    bool draws = true;
    bool Drew() const override { return draws; }
  };
  Rig r;
  auto& e = r.Build();
  auto app = std::make_shared<skippingApp>();
  int captures = 0;
  ASSERT_TRUE(r.At(0, app));
  ASSERT_EQ(r.plat->window->swaps, 1);
  app->draws = false;
  e.CaptureFrame([&](errs::Result<vorn::format::image::Image>) { ++captures; });
  EXPECT_TRUE(e.CapturePending());
  ASSERT_TRUE(r.At(0.1, app));
  ASSERT_TRUE(r.At(0.2, app));
  EXPECT_EQ(r.plat->window->swaps, 1);
  EXPECT_EQ(captures, 0);
  EXPECT_TRUE(e.CapturePending());
  app->draws = true;
  ASSERT_TRUE(r.At(0.3, app));
  // Four frames ran and two were drawn, the first and the last, which gives two swaps. The capture
  // is served just before the second swap.
  EXPECT_EQ(r.plat->window->swaps, 2);
  EXPECT_EQ(captures, 1);
  EXPECT_FALSE(e.CapturePending());
}

TEST(FrameLoop, AppLifeCycle) {
  Rig r;
  auto& e = r.Build();
  auto app = std::make_shared<RecordingApp>();
  r.plat->now = 1;
  EXPECT_TRUE(e.Step(app));
  r.plat->pending.push_back(ev(vorn::platform::EventKind::Quit));
  // The engine sets its quit flag before it passes the event on, and Step reads the flag after the
  // frame, so cancelling in between keeps the loop going.
  app->onEvent = [&](const vorn::platform::Event& ev) {
    if (ev.Kind == vorn::platform::EventKind::Quit) e.CancelQuit();
  };
  // The gap is just over 1/60 s so that one fixed step is owed; it leaves the "fixed" line looked
  // for at the end.
  EXPECT_TRUE(r.At(1.0 + 1.0 / 60 + 1e-9, app));  // the app kept the loop running
  app->onEvent = nullptr;
  r.plat->pending.push_back(ev(vorn::platform::EventKind::Quit));
  EXPECT_FALSE(r.At(1.1, app));
  // Step does not test the quit flag on entry, so Run plays one more whole frame, sees false and
  // then closes, which makes "shutdown" the last entry.
  EXPECT_EQ(e.Run(app), errs::Error());  // Step refuses nothing yet: the quit is still set
  EXPECT_EQ(app->log.front(), "init");
  EXPECT_EQ(app->log.back(), "shutdown");
  // Closed, the engine holds the app no longer: its owner decides when it goes.
  EXPECT_EQ(app.use_count(), 1);
  EXPECT_FALSE(e.Step(app));
  EXPECT_EQ(app.use_count(), 1);
  EXPECT_NE(std::find(app->log.begin(), app->log.end(), "fixed " + std::to_string(1.0 / 60)), app->log.end());
  EXPECT_NE(std::find(app->log.begin(), app->log.end(), "render"), app->log.end());
}

TEST(FrameLoop, AppInitFailureEndsTheLoop) {
  Rig r;
  auto& e = r.Build();
  auto app = std::make_shared<RecordingApp>();
  app->initErr = errs::New("game.boot", "no scene");
  EXPECT_FALSE(e.Step(app));
  EXPECT_EQ(e.Err().Text(), "engine.init: app initialization failed: game.boot: no scene");
  // The stored error makes Step refuse at once, so Run does not try Init again, and closing
  // returns the same error.
  EXPECT_EQ(e.Run(app).Text(), "engine.init: app initialization failed: game.boot: no scene");
  EXPECT_EQ(app->log, std::vector<std::string>{"init"});  // never shut down
}

// The quit arrives in the poll, but the flag is read only after the frame, so the remaining phases
// still run.
TEST(FrameLoop, QuitFinishesTheFrame) {
  Rig r;
  r.Add("end", Phase::FrameEnd);
  auto& e = r.Build();
  r.plat->pending.push_back(ev(vorn::platform::EventKind::Quit));
  EXPECT_FALSE(r.At(0));
  EXPECT_EQ(r.log, std::vector<std::string>{"end"});
  EXPECT_TRUE(e.Quitting());
}

// Queued work is drained before the first phase, so systems in FrameBegin already see its effects.
TEST(FrameLoop, MainThreadWorkRunsAtFrameStart) {
  Rig r;
  r.Add("begin", Phase::FrameBegin);
  auto& e = r.Build();
  e.Jobs()->OnMain([&] { r.log.push_back("queued"); });
  r.At(0);
  EXPECT_EQ(r.log, (std::vector<std::string>{"queued", "begin"}));
}

TEST(FrameLoop, ContextInputAndRecorderStamp) {
  Rig r;
  vorn::platform::input::State own;
  vorn::engine::recorder::Recorder rec(4);
  std::vector<vorn::platform::input::State*> inputs;
  r.Add("fixed", Phase::FixedBegin, 1, PauseMode::PauseNormal, [&](engine::Context& c) {
    inputs.push_back(c.Input());
    vorn::engine::recorder::Add(c.World->Recorder, vorn::engine::recorder::Kind::Custom, {}, {}, "step", "");
  });
  auto& e = r.Build();
  e.MainWorld()->Recorder = &rec;
  e.SetLockstep(true);
  r.At(0);
  // A world's own input state takes the place of the engine's, and the change shows in the next
  // frame.
  e.MainWorld()->Input = &own;
  r.At(0);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0], e.Input());
  EXPECT_EQ(inputs[1], &own);
  std::vector<vorn::engine::recorder::Record> recs;
  rec.Snapshot(recs);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].World, e.MainWorld()->ID());
  EXPECT_EQ(recs[1].Frame, 2u);
  // The recorder is stamped again when each fixed step begins. With only the stamp from the start
  // of the frame, this record would carry tick 1.
  EXPECT_EQ(recs[1].Tick, 2u);
}

TEST(FrameLoop, KeyEventsReachTheInputState) {
  Rig r;
  auto& e = r.Build();
  const vorn::platform::input::Scancode esc{41};
  vorn::platform::Event down = ev(vorn::platform::EventKind::KeyDown);
  down.Key.Scan = esc;
  r.plat->pending.push_back(down);
  r.At(0);
  EXPECT_TRUE(e.Input()->KeyPressed(esc));
  // The input state starts its new frame before the poll, so a press lasts for the frame that
  // received it, while the key stays down until a release or, as below, a loss of focus.
  r.At(0.01);
  EXPECT_TRUE(e.Input()->KeyDown(esc));
  EXPECT_FALSE(e.Input()->KeyPressed(esc));  // held, no longer pressed this frame
  r.plat->pending.push_back(ev(vorn::platform::EventKind::WindowFocusLost));
  r.At(0.02);
  EXPECT_FALSE(e.Input()->KeyDown(esc));
}

TEST(FrameLoop, SteadyFramesAllocateNothing) {
  Rig r;
  for (int p = 0; p < engine::PhaseCount; ++p)
    r.Add("s" + std::to_string(p), Phase(p), 1, PauseMode::PauseNormal, {}, false);
  r.Add(
      "alloc", Phase::Update, 1, PauseMode::PauseNormal,
      [](engine::Context&) {
        // Storing through a volatile pointer keeps the compiler from removing the new and delete
        // pair, so exactly one allocation is counted per frame.
        static int* volatile keep;
        keep = new int(1);
        delete keep;
      },
      false);
  auto& e = r.Build();
  e.SetLockstep(true);
  e.SetPhaseAllocs(true);
  // These frames let buffers reach their steady size before the totals are read; the test then
  // compares differences, so what they allocated does not count.
  for (int i = 0; i < 3; ++i) r.At(0);
  std::vector<uint64_t> before;
  e.AllocTotals(before);
  for (int i = 0; i < 10; ++i) r.At(0);
  std::vector<uint64_t> after, phases;
  e.AllocTotals(after);
  // This gives the counts saved when the latest frame began, which are those of the frame before
  // it. In a steady state they are the same.
  e.PhaseAllocs(phases);
  // Sixteen phases, followed by the device frame with the swap at 16, the event poll at 17 and the
  // whole frame at 18.
  ASSERT_EQ(after.size(), 19u);
  ASSERT_EQ(phases.size(), 16u);
  EXPECT_EQ(phases[size_t(Phase::Update)], 1u);
  for (int p = 0; p < 16; ++p) {
    if (p != int(Phase::Update)) {
      EXPECT_EQ(phases[size_t(p)], 0u) << p;
    }
  }
  EXPECT_EQ(after[size_t(Phase::Update)] - before[size_t(Phase::Update)], 10u);
  EXPECT_EQ(after[18] - before[18], 10u);  // whole frames: only the system's own
  EXPECT_EQ(after[16] - before[16], 0u);
  EXPECT_EQ(after[17] - before[17], 0u);
  EXPECT_GE(e.FrameBytes(), 10 * sizeof(int));
}

TEST(FrameLoop, ReplacedScriptTypesAreFreedAtFrameBoundaries) {
  auto schemaReg = vorn::schema::NewRegistry();
  ASSERT_TRUE(schemaReg->Freeze());
  std::weak_ptr<const vorn::schema::TypeDescriptor> watch;
  {
    // The local handle ends with this block, so the registry is left holding the type and the weak
    // pointer can tell when it lets go.
    auto t = vorn::schema::NewScriptType("Ghost", {}, {});
    ASSERT_TRUE(t);
    watch = *t;
    ASSERT_TRUE(schemaReg->SetDynamic(std::vector<vorn::schema::TypeRef>{*t}));
  }
  Rig r;
  r.b.WithSchema(schemaReg);
  r.Build();
  r.At(0);
  // The end of the next frame is the first boundary after the swap and keeps the old type; the
  // boundary after that frees it.
  ASSERT_TRUE(schemaReg->SetDynamic(std::vector<vorn::schema::TypeRef>{}));  // a hot swap mid-frame
  r.At(0.01);
  EXPECT_FALSE(watch.expired());  // still good for the whole next frame
  r.At(0.02);
  EXPECT_TRUE(watch.expired());
}

TEST(SystemFailures, APanicNamesTheSystem) {
  Rig r;
  r.Add("ok", Phase::Update);
  r.Add("bad", Phase::Update, 1, PauseMode::PauseNormal,
        [](engine::Context&) { throw errs::Panic("index out of range"); });
  auto& e = r.Build();
  try {
    r.At(0);
    FAIL() << "no panic";
  } catch (const engine::SystemPanic& p) {
    EXPECT_EQ(p.System(), "bad");
    EXPECT_EQ(p.Phase(), Phase::Update);
    EXPECT_STREQ(p.what(), "system bad failed in Update: index out of range");
    EXPECT_FALSE(p.CauseStack().empty());
  }
  // The name of the running system is put back only after a normal return, so after a throw it
  // still points at the one that failed.
  EXPECT_EQ(e.Running(), "bad");

  // A standard exception from a world run inside a system keeps the inner system's name.
  Rig n;
  auto inner = engine::NewWorld("play");
  n.Add("inner", Phase::PreUpdate, 2, PauseMode::PauseNormal,
        [](engine::Context&) { throw std::runtime_error("bad data"); });
  // The inner run has already wrapped the exception when it reaches this system, and a wrapped one
  // is passed on unchanged instead of being named again.
  n.Add("host", Phase::Update, 1, PauseMode::PauseNormal,
        [&](engine::Context& c) { c.Engine->RunPhase(inner.get(), Phase::PreUpdate, 2, 0, 0); });
  n.Build();
  try {
    n.At(0);
    FAIL() << "no panic";
  } catch (const engine::SystemPanic& p) {
    EXPECT_EQ(p.System(), "inner");
    EXPECT_STREQ(p.what(), "system inner failed in PreUpdate: bad data");
  }
}

TEST(SystemFailures, RecoverableFailuresAreReportedOncePerCode) {
  engine::testing::LogLines logs;
  Rig r;
  r.b.WithLogger(logs.logger);
  int n = 0;
  r.Add("flaky", Phase::Update, 1, PauseMode::PauseNormal, [&](engine::Context& c) {
    ++n;
    const std::string msg = "frame " + std::to_string(n);
    // The message differs in each frame while the code changes only once, so two log lines for
    // four failures show that repeats are recognised by code, not by text.
    c.Fail(n < 3 ? errs::New("game.missing", msg) : errs::New("game.other", msg));
  });
  auto& e = r.Build();
  logs.lines->clear();
  for (int i = 0; i < 4; ++i) r.At(i);
  EXPECT_EQ(e.Failures(), 4u);
  ASSERT_EQ(logs.lines->size(), 2u);
  EXPECT_EQ((*logs.lines)[0], "ERROR [engine] system failed system=flaky phase=Update world=" +
                                  std::to_string(e.MainWorld()->ID()) + " err=\"game.missing: frame 1\"");

  std::vector<std::string> seen;
  e.OnSystemFailure([&](const engine::SystemFailure& f) { seen.push_back(std::string(f.System) + " " + f.Err.Text()); });
  r.At(5);
  // The handler receives this failure although its code was already logged.
  EXPECT_EQ(seen, std::vector<std::string>{"flaky game.other: frame 5"});
}

}  // namespace

namespace {

TEST(FrameLoop, VerticalSyncThatDoesNotWaitFallsBackToTheLimit) {
  using vorn::platform::VSyncMode;
  struct Case {
    double refresh;  // Hz, 0 unknown
    double frame;    // seconds between swaps
    bool keeps;      // vertical sync stays on
  };
  // With a known refresh the limit is half its period: 8.3 ms at 60 Hz, so 1/75 s (13.3 ms) keeps
  // vertical sync and 1 ms loses it. With an unknown refresh the limit is 1/480 s, about 2.1 ms,
  // so 4.2 ms passes and 0.5 ms does not.
  const Case cases[] = {
      {60, 1.0 / 60, true},  // a display that waits
      {144, 1.0 / 144, true},
      {60, 1.0 / 75, true},  // slower than the refresh proves nothing
      {60, 0.001, false},    // accepted and never waited for
      {0, 1.0 / 240, true},  // refresh unknown: a fast real display is possible
      {0, 0.0005, false},
  };
  for (const Case& c : cases) {
    engine::testing::LogLines logs;
    auto plat = std::make_shared<FakePlatform>();
    engine::Config cfg;
    cfg.Workers = 1;
    cfg.VSync = VSyncMode::On;
    engine::Builder b(cfg);
    b.WithPlatform(plat).WithLogger(logs.logger);
    auto built = b.Build();
    ASSERT_TRUE(built) << built.error().Text();
    auto e = std::move(*built);
    plat->window->refresh = c.refresh;
    // The fallback must be above zero, or vertical sync would be turned off with no limit set in
    // its place.
    e->SetVSyncFallback(50);
    // The verdict falls on the 70th swap: the 10th starts the measurement and the mean is taken
    // over the next 60. A hundred frames also show that the warning is not repeated, as the watch
    // ends with its verdict.
    for (int i = 0; i < 100; i++) {
      plat->now = 1 + i * c.frame;
      e->Step(nullptr);
    }
    SCOPED_TRACE(std::to_string(c.refresh) + " Hz, " + std::to_string(c.frame) + " s a frame");
    EXPECT_EQ(e->VSync(), c.keeps ? VSyncMode::On : VSyncMode::Off);
    EXPECT_EQ(e->FrameLimit(), c.keeps ? 0 : 50);
    const auto warned = std::count_if(logs.lines->begin(), logs.lines->end(), [](const std::string& l) {
      return l.find("does not wait for it, frames are paced by a limit") != std::string::npos;
    });
    EXPECT_EQ(warned, c.keeps ? 0 : 1);
  }
}

}  // namespace
