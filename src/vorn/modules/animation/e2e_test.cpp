// A play world running through the engine's frame loop: an Animator whose controller
// leaves Idle for Run when a script sets a parameter; the states' flipbook clips change
// the sprite frame and the Run clip moves the node and fires an event the script hears.
// Two fresh runs end in the same state hash, and a rewind to a keyframe replays to it.
#include "vorn/modules/animation/fixture_test.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::animation::animtest {

namespace {

const AssetID kIdle{0xa, 1}, kRun{0xa, 2}, kCtrl{0xc, 1};
const AssetID kSprite[5] = {{0x5, 1}, {0x5, 2}, {0x5, 3}, {0x5, 4}, {0x5, 5}};

std::string idleClip() {
  return "anim version=1 length=0.5 loop=loop {\n  frames fps=8 {\n    sprites=[" + AssetText(kSprite[0]) + ", " +
         AssetText(kSprite[1]) + "]\n  }\n}\n";
}

std::string runClip() {
  return "anim version=1 length=1 loop=loop {\n"
         "  frames fps=4 authority=simulation {\n    sprites=[" +
         AssetText(kSprite[2]) + ", " + AssetText(kSprite[3]) + ", " + AssetText(kSprite[4]) + ", " + AssetText(kSprite[2]) +
         "]\n  }\n"
         "  track prop=\"transform.position\" kind=vec2 authority=simulation {\n"
         "    key t=0 v=[0, 0] interp=linear {}\n"
         "    key t=1 v=[4, 0] {}\n"
         "  }\n"
         "  event t=0.25 name=\"Hit\" payload=2 {}\n"
         "}\n";
}

std::string controller() {
  return "controller version=1 {\n"
         "  param \"Running\" kind=bool {}\n"
         "  state \"Idle\" clip=" + AssetText(kIdle) + " {}\n"
         "  state \"Run\" clip=" + AssetText(kRun) + " {}\n"
         "  transition \"Idle\" to=\"Run\" duration=0.125 {\n"
         "    cond \"Running\" {}\n"
         "  }\n"
         "}\n";
}

const char* const kGame = R"(package game

import "vorn/anim"

script Driver {
	var frames int
	var hits int
	var payload float
	var running bool
	var hitID int
	var wideUnknown bool

	func Update(dt float) {
		frames++
		hitID = anim.EventID("Hit")
		wideUnknown = anim.EventName(4294967296) == "" && anim.EventName(0) == "Footstep"
		if frames == 8 {
			node.Get<Animator>().SetBool("Running", true)
		}
		running = node.Get<Animator>().IsState("Run")
	}

	func OnAnimEvent(id int, p float) {
		if anim.EventName(id) == "Hit" {
			hits++
			payload = p
		}
	}
}
)";

struct run {
  World w;
  H hero;

  void open() {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    w.assets.ImportClip(kIdle, idleClip());
    w.assets.ImportClip(kRun, runClip());
    w.assets.ImportCtrl(kCtrl, controller());
    ASSERT_NO_FATAL_FAILURE(w.Link(kGame));
    hero = w.Node("Hero", {"game.Driver"});
    auto* sr = scene::Add<render2d::SpriteRenderer>(*w.s, hero);
    *sr = render2d::DefaultSpriteRenderer();
    auto* a = scene::Add<Animator>(*w.s, hero);
    *a = DefaultAnimator();
    a->Controller.ID = kCtrl;
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  AssetID sprite() { return scene::Get<render2d::SpriteRenderer>(*w.s, hero)->Sprite.ID; }
  Animator& animator() { return *scene::Get<Animator>(*w.s, hero); }
};

TEST(AnimationEndToEnd, AnimatorFollowsAScriptParameterThroughTheFrameLoop) {
  run a;
  ASSERT_NO_FATAL_FAILURE(a.open());

  // Idle plays its flipbook: the sprite changes frame, the node stays where it is.
  std::vector<AssetID> idleFrames;
  for (int i = 0; i < 6; ++i) {
    a.w.Frame();
    idleFrames.push_back(a.sprite());
  }
  EXPECT_EQ(a.animator().State, "Idle");
  EXPECT_EQ(idleFrames.front(), kSprite[0]);
  EXPECT_NE(std::find(idleFrames.begin(), idleFrames.end(), kSprite[1]), idleFrames.end());
  EXPECT_EQ(a.w.s->Local(a.hero).Position.X, 0);

  // The script sets Running in frame 8; the next fixed step starts the fade into Run.
  for (int i = 0; i < 3; ++i) a.w.Frame();
  EXPECT_EQ(a.animator().State, "Run");
  EXPECT_TRUE(a.w.Field(a.hero, "game.Driver", "running")->Bool());

  // Run's flipbook and position track play; its event reaches the script handler.
  const float x0 = a.w.s->Local(a.hero).Position.X;
  for (int i = 0; i < 12; ++i) a.w.Frame();
  EXPECT_FALSE(a.animator().Blending);
  EXPECT_GT(a.w.s->Local(a.hero).Position.X, x0);
  const AssetID s = a.sprite();
  EXPECT_TRUE(s == kSprite[2] || s == kSprite[3] || s == kSprite[4]) << s.String();
  EXPECT_GE(a.w.Field(a.hero, "game.Driver", "hits")->Int(), 1);
  EXPECT_FLOAT_EQ(a.w.Field(a.hero, "game.Driver", "payload")->Float(), 2);
  EXPECT_TRUE(a.w.faults.empty());
  EXPECT_EQ(a.w.logs->count("WARN [animation]"), 0);
  // The script library: ids by name, and an id beyond 32 bits names no event.
  EXPECT_EQ(a.w.Field(a.hero, "game.Driver", "hitID")->Int(), 1);
  EXPECT_TRUE(a.w.Field(a.hero, "game.Driver", "wideUnknown")->Bool());
}

TEST(AnimationEndToEnd, TwoRunsAgreeAndARewindReplaysToTheSameHash) {
  run a, b;
  ASSERT_NO_FATAL_FAILURE(a.open());
  ASSERT_NO_FATAL_FAILURE(b.open());
  for (int i = 0; i < 12; ++i) {
    a.w.Frame();
    b.w.Frame();
  }
  EXPECT_EQ(a.w.Hash(), b.w.Hash());

  // Keyframe in the middle of the fade into Run, eight frames on, back, the same eight.
  struct {
    std::shared_ptr<core::rewind::Key> scene, scripts, anim;
    core::clock::Time clock;
    uint64_t random = 0;
  } k{a.w.s->Capture(nullptr), a.w.r->Capture(nullptr), a.w.svc()->Capture(nullptr), *a.w.world->Time,
      a.w.random.State()};
  const auto atKey = a.w.Hash();
  for (int i = 0; i < 8; ++i) a.w.Frame();
  const auto ahead = a.w.Hash();
  const auto pos = a.w.s->Local(a.hero).Position;
  const AssetID sprite = a.sprite();
  EXPECT_NE(ahead, atKey);

  a.w.s->Restore(*k.scene);
  a.w.r->Restore(*k.scripts);
  a.w.svc()->Restore(*k.anim);
  *a.w.world->Time = k.clock;
  a.w.random.SetState(k.random);
  EXPECT_EQ(a.w.Hash(), atKey);
  for (int i = 0; i < 8; ++i) a.w.Frame();
  EXPECT_EQ(a.w.Hash(), ahead);
  EXPECT_EQ(a.w.s->Local(a.hero).Position.X, pos.X);
  EXPECT_EQ(a.sprite(), sprite);
}

}  // namespace
}  // namespace vorn::modules::animation::animtest
