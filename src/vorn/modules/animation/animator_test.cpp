// Animators driven step by step: cross-fade blending, triggers, parameters and root motion;
// and their script methods through the frame loop.
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/modules/animation/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::animation::animtest {

namespace {

// Plays small controllers in a fixture world and reads the outcome back from the node's transform,
// the Animator component, the logs and the recorder. Four tests go through the animators helper,
// which leaves a started world with one animated node, and then call the service's fixed step with
// a chosen time. The script test builds its world by hand and runs whole frames instead. Clips
// hold constant or linear values, so the expected numbers follow from elapsed time and blend
// weight.
const AssetID kA{0xb, 1}, kB{0xb, 2}, kWalk{0xb, 3}, kGraphID{0xc, 9};

// A single key gives the same rotation at every sample time, so during a fade from 1 to 3 the
// rotation depends on the weight alone: 1 + 2 * weight.
std::string constant(float v) {
  return "anim version=1 length=1 loop=loop {\n  track prop=\"transform.rotation\" kind=float32 authority=simulation {\n"
         "    key t=0 v=" + std::to_string(v) + " {}\n  }\n}\n";
}

struct animators {
  World w;
  H node;
  // The node is added after Start, so Flush and UpdateTransforms are called by hand before the
  // first step. A failed ASSERT leaves only this function, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void open(const std::string& ctrl) {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    w.assets.ImportClip(kA, constant(1));
    w.assets.ImportClip(kB, constant(3));
    w.assets.ImportClip(kWalk,
                        "anim version=1 length=1 loop=loop {\n"
                        "  track prop=\"transform.position\" kind=vec2 root=true {\n"
                        "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[2, 0] {}\n  }\n}\n");
    w.assets.ImportCtrl(kGraphID, ctrl);
    ASSERT_NO_FATAL_FAILURE(w.Start());
    node = w.Node("Hero");
    auto* a = scene::Add<Animator>(*w.s, node);
    *a = DefaultAnimator();
    a->Controller.ID = kGraphID;
    w.s->Flush();
    w.s->UpdateTransforms();  // as a loaded scene is: current active flags
  }
  Animator& get() { return *scene::Get<Animator>(*w.s, node); }
  float rotation() { return w.s->Local(node).Rotation; }
  // 0.125 and 0.25 are exact in binary, so steps add up to event and fade times without rounding
  // error.
  void step(float dt = 0.125f) { w.svc()->Fixed(dt); }
};

TEST(Animator, CrossFadeBlendsWithTheEasedWeight) {
  animators t;
  ASSERT_NO_FATAL_FAILURE(t.open("controller version=1 {\n  param \"go\" kind=trigger {}\n"
                                 "  state \"A\" clip=" + AssetText(kA) + " {}\n  state \"B\" clip=" + AssetText(kB) + " {}\n"
                                 "  transition \"A\" to=\"B\" duration=0.5 {\n    cond \"go\" {}\n  }\n}\n"));
  t.step();
  EXPECT_EQ(t.get().State, "A");
  EXPECT_FLOAT_EQ(t.rotation(), 1);
  ASSERT_TRUE(t.w.svc()->SetParam(t.node, "go", 1));
  t.step();  // the fade starts: weight 0
  EXPECT_EQ(t.get().State, "B");
  EXPECT_TRUE(t.get().Blending);
  EXPECT_FLOAT_EQ(t.rotation(), 1);
  EXPECT_EQ(t.w.svc()->Param(t.node, "go").first, 0);  // a trigger lives one step
  // 0.125 of 0.5 seconds is a linear 0.25; eased it is 2 * 0.25 * 0.25 = 0.125, and 1 + 2 * 0.125
  // = 1.25.
  t.step();  // a quarter through: inOutQuad gives 0.125
  EXPECT_FLOAT_EQ(t.rotation(), 1.25f);
  t.step();  // half way
  EXPECT_FLOAT_EQ(t.rotation(), 2);
  // 0.125 + 0.125 + 0.25 reaches the full 0.5 seconds, so the fade ends within this step and only
  // B counts.
  t.step(0.25f);
  EXPECT_FALSE(t.get().Blending);
  EXPECT_FLOAT_EQ(t.rotation(), 3);
  EXPECT_FALSE(t.w.svc()->SetParam(t.node, "nope", 1));
}

TEST(Animator, ParametersBeyondThirtyTwoHaveNoSlot) {
  std::string params;
  for (int i = 0; i < 40; ++i) params += "  param \"p" + std::to_string(i) + "\" kind=float default=0.5 {}\n";
  animators t;
  ASSERT_NO_FATAL_FAILURE(t.open("controller version=1 {\n" + params + "  state \"A\" clip=" + AssetText(kA) + " {}\n}\n"));
  t.step();
  EXPECT_EQ(t.w.svc()->Param(t.node, "p31"), (std::pair<double, bool>{0.5, true}));
  EXPECT_FALSE(t.w.svc()->SetParam(t.node, "p35", 1));
  EXPECT_FALSE(t.w.svc()->Param(t.node, "p35").second);
}

TEST(Animator, RootMotionMovesTheTransformOrWarns) {
  animators t;
  ASSERT_NO_FATAL_FAILURE(t.open("controller version=1 {\n  state \"Walk\" clip=" + AssetText(kWalk) + " {}\n}\n"));
  t.get().RootMotion = RootMotion::ToTransform;
  // Mirrors X: the clip's 2 units to the right in one second become 2 to the left, 0.5 for a step
  // of 0.25.
  t.get().RootScale = {-1, 1};
  for (int i = 0; i < 4; ++i) t.step(0.25f);
  // The wrapping step goes from 1.5 to the clip's end at 2, which is 0.5 more. A plain difference
  // of samples, 0 - 1.5, would throw the node back from -1.5 to 0.
  EXPECT_FLOAT_EQ(t.w.s->Local(t.node).Position.X, -2);  // the last step crosses the loop wrap
  t.step(0.25f);
  EXPECT_FLOAT_EQ(t.w.s->Local(t.node).Position.X, -2.5f);

  // toMotion without a Motion 2D receiver: ANM009 once; with the fallback it still moves.
  t.get().RootMotion = RootMotion::ToMotion;
  t.step(0.25f);
  EXPECT_FLOAT_EQ(t.w.s->Local(t.node).Position.X, -2.5f);
  t.get().RootFallback = true;
  t.step(0.25f);
  // Moves by 0.5 from -2.5, so the motion of the step before was dropped and not saved up;
  // otherwise this would read -3.5.
  EXPECT_FLOAT_EQ(t.w.s->Local(t.node).Position.X, -3);
  EXPECT_EQ(t.w.logs->count("ANM009: root motion needs a Motion 2D on the node to move it"), 1);
}

TEST(Animator, EventPoliciesPickTheSideThatReportsDuringAFade) {
  const AssetID stepClip{0xb, 4}, hitClip{0xb, 5};
  // The event sits in the middle of a 0.25 second loop, so with steps of 0.125 a side that starts
  // at 0 reports on its first step, not on its second, and again on its third.
  auto clip = [](const std::string& event) {
    return "anim version=1 length=0.25 loop=loop {\n  track prop=\"transform.rotation\" kind=float32 {\n"
           "    key t=0 v=0 {}\n  }\n  event t=0.125 name=\"" + event + "\" {}\n}\n";
  };
  // Counts after three steps. Walk alone reports in step one. In step three both sides reach their
  // events with Walk still at weight 0.875: dominant takes Walk's, incoming takes Swing's, both
  // takes the two.
  struct Case {
    std::string policy;
    int steps, hits;
  } cases[] = {{"dominant", 2, 0}, {"both", 2, 1}, {"incoming", 1, 1}};
  for (const Case& c : cases) {
    animators t;
    ASSERT_NO_FATAL_FAILURE(t.open("controller version=1 {\n  param \"go\" kind=trigger {}\n"
                                   "  state \"Walk\" clip=" + AssetText(stepClip) + " {}\n"
                                   "  state \"Swing\" clip=" + AssetText(hitClip) + " events=" + c.policy + " {}\n"
                                   "  transition \"Walk\" to=\"Swing\" duration=0.5 {\n    cond \"go\" {}\n  }\n}\n"));
    t.w.assets.ImportClip(stepClip, clip("Footstep"));
    t.w.assets.ImportClip(hitClip, clip("Hit"));
    engine::recorder::Recorder rec(64);
    t.w.world->Recorder = &rec;
    t.step();  // Walk crosses its event
    ASSERT_TRUE(t.w.svc()->SetParam(t.node, "go", 1));
    t.step();  // the fade starts
    t.step();  // both sides cross their events early in the fade (eased weight 0.125)
    std::vector<engine::recorder::Record> out;
    rec.Snapshot(out);
    int steps = 0, hits = 0;
    for (const auto& r : out) {
      steps += r.Name == "Footstep";
      hits += r.Name == "Hit";
    }
    EXPECT_EQ(steps, c.steps) << c.policy;
    EXPECT_EQ(hits, c.hits) << c.policy;
    // rec is declared after t and so destroyed first; the world must let go of the pointer before
    // that.
    t.w.world->Recorder = nullptr;
  }
}

// The script methods of an Animator, through the frame loop: parameters of each kind set and
// read back, a reset trigger, Play and CrossFade on the next fixed step, state names by
// index, and an unknown parameter faulting the script with its name.
TEST(Animator, ScriptMethodsSetReadAndSwitch) {
  const char* const src = R"(package game

script Driver {
	var frames int
	var combo int
	var speed float
	var grounded bool
	var attackAfterReset bool
	var inJump bool
	var fading bool
	var backInIdle bool
	var namesOK bool

	func Update(dt float) {
		frames++
		a := node.Get<Animator>()
		if frames == 2 {
			a.SetInt("Combo", 3)
			a.SetFloat("Speed", 2.5)
			a.SetBool("Grounded", true)
			a.SetTrigger("Attack")
			a.ResetTrigger("Attack")
			combo = a.GetInt("Combo")
			speed = a.GetFloat("Speed")
			grounded = a.GetBool("Grounded")
			attackAfterReset = a.GetBool("Attack")
			a.Play("Jump")
		}
		if frames == 4 {
			inJump = a.IsState("Jump")
			a.CrossFade("Idle", 1)
		}
		if frames == 6 {
			fading = a.IsState("Idle")
		}
		if frames == 40 {
			backInIdle = a.IsState("Idle")
			namesOK = a.StateName(0) == "Idle" && a.StateName(1) == "Jump" && a.StateName(2) == "" && a.StateName(-1) == ""
		}
		if frames == 41 {
			a.SetBool("Nope", true)
		}
	}
}
)";
  // The animators helper starts the world itself, while here the script and the node carrying it
  // have to be in place before Start.
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  w.assets.ImportClip(kA, constant(1));
  w.assets.ImportClip(kB, constant(3));
  w.assets.ImportCtrl(kGraphID, "controller version=1 {\n"
                                "  param \"Combo\" kind=int {}\n  param \"Speed\" kind=float {}\n"
                                "  param \"Grounded\" kind=bool {}\n  param \"Attack\" kind=trigger {}\n"
                                "  state \"Idle\" clip=" + AssetText(kA) + " {}\n"
                                "  state \"Jump\" clip=" + AssetText(kB) + " {}\n}\n");
  ASSERT_NO_FATAL_FAILURE(w.Link(src));
  const H hero = w.Node("Hero", {"game.Driver"});
  auto* a = scene::Add<Animator>(*w.s, hero);
  *a = DefaultAnimator();
  a->Controller.ID = kGraphID;
  ASSERT_NO_FATAL_FAILURE(w.Start());
  auto field = [&](std::string_view f) { return *w.Field(hero, "game.Driver", f); };

  // Four frames run the script's blocks for frames 2 and 4. Attack reads false because the reset
  // follows the set within one Update.
  for (int i = 0; i < 4; ++i) w.Frame();
  EXPECT_EQ(field("combo").Int(), 3);
  EXPECT_FLOAT_EQ(field("speed").Float(), 2.5f);
  EXPECT_TRUE(field("grounded").Bool());
  EXPECT_FALSE(field("attackAfterReset").Bool());
  EXPECT_TRUE(field("inJump").Bool()) << "Play switches on the next fixed step";
  EXPECT_FLOAT_EQ(w.s->Local(hero).Rotation, 3);
  w.Frame();
  w.Frame();
  EXPECT_TRUE(field("fading").Bool()) << "during a blend IsState names the state blended into";
  EXPECT_TRUE(scene::Get<Animator>(*w.s, hero)->Blending);
  // The one second fade from 3 to 1 has begun but not ended, so the rotation lies strictly
  // between.
  EXPECT_GT(w.s->Local(hero).Rotation, 1);
  EXPECT_LT(w.s->Local(hero).Rotation, 3);
  // 6 + 34 = 40 frames, which runs the block for frame 40 and stops short of frame 41 with its
  // intended fault.
  for (int i = 0; i < 34; ++i) w.Frame();
  EXPECT_TRUE(field("backInIdle").Bool());
  EXPECT_FALSE(scene::Get<Animator>(*w.s, hero)->Blending);
  EXPECT_FLOAT_EQ(w.s->Local(hero).Rotation, 1);
  EXPECT_TRUE(field("namesOK").Bool());
  EXPECT_TRUE(w.faults.empty());

  w.Frame();
  ASSERT_EQ(w.faults.size(), 1u);
  EXPECT_NE(w.faults[0].Fault.Text().find("the controller has no parameter Nope"), std::string::npos)
      << w.faults[0].Fault.Text();
}

}  // namespace
}  // namespace vorn::modules::animation::animtest
