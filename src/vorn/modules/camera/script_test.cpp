// "vorn/camera" from compiled scripts: trauma per output, a coroutine waiting on a blend
// with Completed connected, the handle's methods, the component methods, and the fault of
// BlendTo outside Play.
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::camera::camtest {
namespace {

// Runs the camera library from compiled scripts and reads the results back from script fields.
// Each test opens a world, links its source, adds nodes, starts and steps frames, then checks the
// recorded faults before or along with the fields. The Director script does its one-time calls in
// Ready and leaves the waiting to a coroutine, while Update counts frames to measure how long each
// yield took.
const char* const kDirector = R"(package game

import "vorn/camera"
import "vorn/scene"

script Director {
	var trauma float
	var mapTrauma float
	var frames int
	var running bool
	var waited int
	var doneAfter bool
	var runningAfter bool
	var heard int
	var finished bool
	var bossActive bool
	var mainActive bool
	var unchanged bool
	var nilDone bool
	var again int
	var zoom float

	func Ready() {
		camera.Shake(0.3)
		camera.ShakeOn("map", 0.9)
		trauma = camera.Trauma()
		p := camera.ScreenToWorld(Vec2{1, 2})
		unchanged = p.X == 1 && p.Y == 2
		nilDone = camera.Release(0).Done()
		start Waiter()
	}

	func Waiter() coroutine {
		boss := scene.Find("Boss")
		b := camera.BlendTo(boss, 0.25)
		running = b.Running()
		b.Completed.Connect(OnDone)
		yield b
		waited = frames
		doneAfter = b.Done()
		runningAfter = b.Running()
		b.Stop()
		bossActive = boss.Get<VirtualCamera2D>().IsActive()
		mainActive = camera.Active() == boss
		again = frames
		yield camera.BlendTo(boss, 0)
		again = frames - again
		zoom = camera.LogicalPose().Zoom
	}

	func OnDone(f bool) {
		heard++
		finished = f
	}

	func Update(dt float) {
		frames++
		mapTrauma = camera.Trauma()
	}
}
)";

// Main has the higher priority, 5 against 0, so Boss can become active only through the override
// made by BlendTo.
TEST(CameraScript, TheLibraryDrivesTheWorldsCameras) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NO_FATAL_FAILURE(w.Link(kDirector));
  const H main = w.Cam("Main", 5);
  const H boss = w.Cam("Boss", 0, {10, 0});
  w.Node("Director", {"game.Director"});
  const H screen = w.Node("Screen");
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.svc()->Update(0, 0);  // the main camera is chosen before the scripts' first frame
  ASSERT_EQ(w.svc()->Active(""), main);
  // 16 frames of 1/32 s make half a second: 8 for the blend of 0.25 s, and the rest for the second
  // yield and the reads after it.
  for (int i = 0; i < 16; ++i) {
    w.Frame(1.0 / 32);
    w.Draw(screen);
  }
  // Checked first, since a script that faulted would leave fields unset and the later failures
  // would mislead.
  ASSERT_TRUE(w.faults.empty()) << w.faults[0].Fault.Text();
  auto f = [&](const char* name) { return *w.Field(w.s->Find(w.s->Root(), "Director"), "game.Director", name); };
  // Read in Ready right after the shake, before an update could fade it.
  EXPECT_FLOAT_EQ(f("trauma").Float(), 0.3f);
  EXPECT_GT(w.svc()->Trauma("map"), 0) << "ShakeOn fills its own output";
  // Below the 0.9 that was added, so trauma also fades on an output that no camera of this test
  // was made for.
  EXPECT_LT(w.svc()->Trauma("map"), 0.9f);
  EXPECT_TRUE(f("unchanged").Bool()) << "ScreenToWorld before the first drawn frame";
  EXPECT_TRUE(f("nilDone").Bool());
  EXPECT_TRUE(f("running").Bool());
  // 0.25 s times 32 is 8 frames; the upper bound leaves two more for starting and waking the
  // coroutine.
  EXPECT_GE(f("waited").Int(), 8) << "a quarter second at 32 frames a second";
  EXPECT_LE(f("waited").Int(), 10);
  EXPECT_TRUE(f("doneAfter").Bool());
  EXPECT_FALSE(f("runningAfter").Bool());
  // The script calls Stop after the blend has ended; a count of 1 shows that this sends no second
  // signal.
  EXPECT_EQ(f("heard").Int(), 1);
  EXPECT_TRUE(f("finished").Bool());
  EXPECT_TRUE(f("bossActive").Bool());
  EXPECT_TRUE(f("mainActive").Bool());
  // Boss is already active, so the second BlendTo has nothing to blend. The field first holds the
  // frame count before the yield, then the difference.
  EXPECT_EQ(f("again").Int(), 1) << "a nil blend goes on at the next frame";
  EXPECT_FLOAT_EQ(f("zoom").Float(), 16);
  (void)boss;
}

// The calls that must not fault come first and store their results before BlendTo is reached.
const char* const kOutside = R"(package game

import "vorn/camera"
import "vorn/scene"

script Outside {
	var trauma float
	var active bool

	func Ready() {
		camera.Shake(0.5)
		trauma = camera.Trauma()
		active = node.Get<VirtualCamera2D>().IsActive()
		camera.BlendTo(scene.Find("Outside"), 1)
	}
}
)";

TEST(CameraScript, OutsidePlayAnswersNeutrallyAndBlendToFaults) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open(false));
  ASSERT_NO_FATAL_FAILURE(w.Link(kOutside));
  const H n = w.Node("Outside", {"game.Outside"});
  *scene::Add<VirtualCamera2D>(*w.s, n) = DefaultVirtual();
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();
  // Exactly one fault shows that Shake, Trauma and IsActive passed without one.
  ASSERT_EQ(w.faults.size(), 1u);
  EXPECT_NE(w.faults[0].Fault.Text().find("cameras run only during Play"), std::string::npos) << w.faults[0].Fault.Text();
  EXPECT_NE(w.faults[0].Fault.Text().find("VNS6010"), std::string::npos) << w.faults[0].Fault.Text();
  EXPECT_FLOAT_EQ(w.Field(n, "game.Outside", "trauma")->Float(), 0);
  EXPECT_FALSE(w.Field(n, "game.Outside", "active")->Bool());
}

// Fetches the component anew in each frame, so a removal shows at the next Update.
const char* const kSnap = R"(package game

script Snapper {
	var snaps int

	func Update(dt float) {
		node.Get<CameraFollow2D>().Snap()
		snaps++
	}
}
)";

TEST(CameraScript, AMethodOnARemovedComponentFaults) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NO_FATAL_FAILURE(w.Link(kSnap));
  const H n = w.Cam("Snapper", 0);
  *scene::Add<CameraFollow2D>(*w.s, n) = DefaultFollow();
  auto* sc = scene::Add<scene::scriptcomp::ScriptComponent>(*w.s, n);
  sc->Attachments.emplace();
  // The camera node is made without a script, so the script is attached by hand, before Start.
  sc->Attachments->push_back({"game.Snapper", true, {}, std::nullopt});
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();
  // A clean first frame proves that the later fault comes from the removal.
  ASSERT_TRUE(w.faults.empty());
  scene::Remove<CameraFollow2D>(*w.s, n);
  w.Frame();
  ASSERT_EQ(w.faults.size(), 1u);
  const std::string text = w.faults[0].Fault.Text();
  EXPECT_NE(text.find("VNS6004"), std::string::npos) << text;
  EXPECT_NE(text.find("Snap: the CameraFollow2D reference is nil"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
