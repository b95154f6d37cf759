// Linking, instances and their life cycle, faults, and the frame entry points.
#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::life {

// Gives the tests below their four script types, each made to show one behaviour. Mover counts its
// Update and FixedUpdate runs and divides by zero when count is 99 (in Update) or 98 (in
// FixedUpdate), so a property on one node chooses which instance faults and where. Spinner never
// leaves Ready, Spawner calls back into the host from Ready, and Quiet has no methods at all. The
// order of declaration matters: tests compare the list from Linked with it and index the type
// statistics by position.
const char* const kGame = R"(package game

import "vorn/test"

@former("game.OldMover")
script Mover {
	@export
	var speed float = 2
	@export
	var count int
	@export
	var tag string = "hi"
	var ticks int
	var zero int
	var fixedRuns int

	func Ready() {
		test.Note(count)
	}

	func Update(dt float) {
		ticks++
		if count == 99 {
			ticks = ticks / zero
		}
	}

	func FixedUpdate(dt float) {
		fixedRuns++
		if count == 98 {
			fixedRuns = fixedRuns / zero
		}
	}
}

script Spinner {
	var label string = "hi"
	var empty string = ""

	func Ready() {
		for {
		}
	}
}

script Spawner {
	func Ready() {
		test.Poke(1)
	}
}

script Quiet {
	var x int
	@export
	var target NodeRef
}
)";

// Fixture for tests that need kGame linked before they start. A test adds its nodes first and then
// calls bindScene, which makes their instances.
struct Linked : World {
  void SetUp() override {
    World::SetUp();
    link(kGame);
  }
};

TEST_F(World, LinkNeedsBindingsAndInstantiateNeedsLink) {
  EXPECT_EQ(r->Instantiate(*s).error().Text(), "script runtime is not linked");
  rt::Options o;
  rt::Runtime bare(o);
  EXPECT_EQ(bare.Link({}).error().Text(), "script runtime needs a binding registry");
}

// Without options the machine reports its defaults, while a budget given by the host survives
// linking.
TEST_F(World, LinkAppliesMachineDefaultsButKeepsAGivenBudget) {
  link(kGame);
  const auto& o = r->Machine()->Options();
  EXPECT_EQ(o.MaxCallDepth, 256);
  EXPECT_EQ(o.Budget, 1'000'000u);
  EXPECT_EQ(o.InitialStack, 4096);
  EXPECT_EQ(o.GCThreshold, 1 << 20);
  // Replaces the runtime, so the modules must be linked again before its machine can be asked for
  // its options.
  makeRuntime(vm::Options{.Budget = 7});
  link(kGame);
  EXPECT_EQ(r->Machine()->Options().Budget, 7u);
  EXPECT_EQ(r->Linked(), (std::vector<std::string>{"game.Mover", "game.Spinner", "game.Spawner", "game.Quiet"}));
}

TEST_F(Linked, DefaultsOfTextsAreInternedOncePerTextAndEmptyIsNil) {
  const H a = node("a", {"game.Mover"});
  const H b = node("b", {"game.Spinner"});
  bindScene();
  auto mover = *r->InstanceOf(a, "game.Mover");
  auto spin = *r->InstanceOf(b, "game.Spinner");
  // Equal values here mean that two different script types share one interned text for "hi".
  EXPECT_EQ(*r->Field(mover, "tag"), *r->Field(spin, "label"));
  EXPECT_NE(r->Field(mover, "tag")->A, 0u);
  EXPECT_TRUE(r->Field(spin, "empty")->IsZero());
}

TEST_F(Linked, AttachmentsMakeOneInstancePerTypeWithConvertedProperties) {
  const H n = s->Create({}, "n");
  // game.OldMover is the former name of game.Mover, so both attachments lead to the same type and
  // only one instance results. The property "nope" matches no field and does not keep count and
  // speed from being applied.
  attach(n, {"game.Mover", "game.OldMover"}, {IntProp("count", 3), FloatProp("speed", 2.9), IntProp("nope", 1)});
  attach(n, {"game.Quiet"}, {}, false);
  bindScene();
  auto id = r->InstanceOf(n, "game.Mover");
  ASSERT_TRUE(id);
  EXPECT_EQ(r->Field(*id, "count")->Int(), 3);
  EXPECT_FLOAT_EQ(r->Field(*id, "speed")->Float(), 2.9f);
  EXPECT_FALSE(r->InstanceOf(n, "game.Quiet"));  // disabled
  EXPECT_EQ(r->GetStats().Types.size(), 4u);
  // The instance count is read after a frame because the statistics are refreshed by the frame
  // entry points.
  frame();
  EXPECT_EQ(r->GetStats().Instances, 1);
}

TEST_F(Linked, PropertyConversionFollowsTheFieldKind) {
  struct Case {
    schema::Property prop;
    const char* field;
    vm::Value want;
  };
  // A float written to an int field is cut toward zero, not rounded down: 2.9 gives 2 and -2.9
  // gives -2, where rounding down would give -3.
  const Case cases[] = {
      {IntProp("speed", 3), "speed", vm::Float(3.0f)},
      {FloatProp("count", 2.9), "count", vm::Int(2)},
      {FloatProp("count", -2.9), "count", vm::Int(-2)},
      {schema::Property{"tag", schema::Value{.Kind = schema::Kind::String}}, "tag", vm::Value{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Each case gets a new scene while the linked runtime stays the same, so no instance from the
    // case before takes part.
    s = scene::New(types);
    const H n = node("n", {"game.Mover"}, {c.prop});
    bindScene();
    EXPECT_EQ(*r->Field(*r->InstanceOf(n, "game.Mover"), c.field), c.want);
  }
}

// An exported field written into the scene while the game runs (the Inspector during
// Play) reaches the running instance at once; what the script changed itself stays, and
// writes of other fields or of another node's attachment leave the instance alone.
TEST_F(World, AnExportedFieldWrittenIntoTheSceneReachesTheRunningInstance) {
  types->SetOverlay(std::make_shared<scene::scriptcomp::Overlay>());
  auto m = compile("game", kGame);
  ASSERT_TRUE(m);
  const std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
  // Publishing puts the script types into the schema registry. The test needs their type and field
  // identifiers to address the property it writes.
  ASSERT_TRUE(rt::Publish(*reg, mods, &bindings.Surface()));
  ASSERT_TRUE(r->Link(mods));
  const H a = node("a", {"game.Mover"}, {IntProp("count", 3), FloatProp("speed", 5)});
  const H b = node("b", {"game.Mover"}, {IntProp("count", 4)});
  bindScene();
  frame();
  frame();
  const schema::TypeDescriptor* mover = reg->ByName("game.Mover");
  ASSERT_NE(mover, nullptr);
  const schema::FieldDescriptor* speed = mover->Field("speed");
  ASSERT_NE(speed, nullptr);
  // No frame runs between this write and the checks after it, so the new speed must arrive through
  // the scene's change event and not through a later update.
  auto set = s->SetProperty(a, mover->ID, speed->ID, schema::Value{.Kind = speed->Kind, .F = 12});
  ASSERT_TRUE(set) << set.error().Text();
  const auto ida = *r->InstanceOf(a, "game.Mover");
  EXPECT_FLOAT_EQ(r->Field(ida, "speed")->Float(), 12.0f);
  // Only the written field may change. Applying every stored property or default again would set
  // ticks back from 2 to 0.
  EXPECT_EQ(field(a, "game.Mover", "count"), 3);
  EXPECT_EQ(field(a, "game.Mover", "ticks"), 2);
  EXPECT_FLOAT_EQ(r->Field(*r->InstanceOf(b, "game.Mover"), "speed")->Float(), 2.0f);
  frame();
  EXPECT_FLOAT_EQ(r->Field(ida, "speed")->Float(), 12.0f);
  EXPECT_EQ(field(a, "game.Mover", "ticks"), 3);
}

TEST_F(Linked, ReadyRunsOnceBeforeTheFirstUpdateAndLateAttachmentsSpawnAtTheNextFlush) {
  const H a = node("a", {"game.Mover"}, {IntProp("count", 5)});
  bindScene();
  // Binding the scene creates the instance but does not run Ready; that waits for the first frame.
  EXPECT_TRUE(noted.empty());
  frame();
  frame();
  EXPECT_EQ(noted, (std::vector<int64_t>{5}));
  EXPECT_EQ(field(a, "game.Mover", "ticks"), 2);
  // This node joins a scene that is already bound. The next frame creates its instance, runs
  // Ready, which notes 6, and then runs its first Update, so ticks is 1.
  const H b = node("b", {"game.Mover"}, {IntProp("count", 6)});
  frame();
  EXPECT_EQ(noted, (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(field(b, "game.Mover", "ticks"), 1);
}

TEST_F(Linked, NodesSpawnedByReadyGetTheirReadyInTheSameFlushUpToEightPasses) {
  // Each Spawner's Ready makes another node with a Spawner: a chain one pass deeper each
  // time. Eight passes run in the first frame; the ninth waits for the next entry point.
  int made = 0;
  onPoke = [&](sc::bind::Ctx&, int64_t) {
    made++;
    node("child" + std::to_string(made), {"game.Spawner"});
  };
  node("root", {"game.Spawner"});
  bindScene();
  ++frameNo;
  // Update is called directly because the harness frame also runs FixedUpdate, and that entry
  // point would flush with eight passes of its own. Here the root and child1 to child7 run Ready,
  // which makes eight nodes, and child8 is left waiting.
  r->Update(ctx());
  EXPECT_EQ(made, 8);
  // The frame number is unchanged, so this shows that the limit of eight passes holds for each
  // entry call and not for each frame.
  r->Update(ctx());
  EXPECT_EQ(made, 16);
}

TEST_F(Linked, AFaultStopsOneInstanceReportsItAndTheRestGoOn) {
  const H bad = node("bad", {"game.Mover"}, {IntProp("count", 99)});
  const H good = node("good", {"game.Mover"});
  bindScene();
  frame();
  frame();
  auto id = *r->InstanceOf(bad, "game.Mover");
  EXPECT_EQ(r->StateOf(id), rt::StateFaulted);
  // The increment comes before the division in the script, so the faulting call still leaves ticks
  // at 1. A second call would have made it 2.
  EXPECT_EQ(field(bad, "game.Mover", "ticks"), 1);  // no second Update
  EXPECT_EQ(field(good, "game.Mover", "ticks"), 2);
  // One fault is both kept in the runtime's own list and handed to the OnFault callback.
  ASSERT_EQ(r->Faults().size(), 1u);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Type, "game.Mover");
  EXPECT_EQ(reported[0].Path, "/bad");
  EXPECT_EQ(reported[0].Node, s->ID(bad));
  EXPECT_EQ(reported[0].Fault.As<vm::Fault>()->Code, "VNS6006");
  EXPECT_EQ(logs->count("ERROR script stopped: "), 1);
  EXPECT_EQ(logs->count("script=game.Mover node=/bad code=VNS6006 path=game/main.vns line="), 1);
}

// The fixed step runs before Update within a frame. The instance has already faulted when Update
// comes, so ticks stays 0.
TEST_F(Linked, AFaultInFixedUpdateSkipsTheSameFramesUpdate) {
  const H n = node("n", {"game.Mover"}, {IntProp("count", 98)});
  bindScene();
  frame();
  EXPECT_EQ(r->StateOf(*r->InstanceOf(n, "game.Mover")), rt::StateFaulted);
  EXPECT_EQ(field(n, "game.Mover", "ticks"), 0);
}

TEST_F(Linked, ABudgetFaultInReadyCountsAsABudgetAbort) {
  // The small budget ends the endless loop in Ready after few instructions. The new runtime has
  // nothing linked, hence the second link.
  makeRuntime(vm::Options{.Budget = 1000});
  link(kGame);
  const H n = node("n", {"game.Spinner"});
  bindScene();
  frame();
  // The second frame publishes the counters of the first. The count stays at 1 because a faulted
  // instance does not get its Ready again.
  frame();
  EXPECT_EQ(r->StateOf(*r->InstanceOf(n, "game.Spinner")), rt::StateFaulted);
  EXPECT_EQ(r->GetStats().BudgetAborts, 1u);
  EXPECT_EQ(r->GetStats().Types[1].Faults, 1);
  EXPECT_EQ(reported.at(0).Fault.As<vm::Fault>()->Code, "VNS6001");
}

TEST_F(Linked, RetiredIdentifiersAreReusedAfterCompactionLastFreedFirst) {
  const H a = node("a", {"game.Quiet"});
  const H b = node("b", {"game.Quiet"});
  bindScene();
  const auto ida = *r->InstanceOf(a, "game.Quiet");
  const auto idb = *r->InstanceOf(b, "game.Quiet");
  s->Destroy(a);
  s->Destroy(b);
  EXPECT_EQ(r->StateOf(ida), rt::StateDead);
  EXPECT_TRUE(r->Field(ida, "x"));  // kept until compaction
  // Destroying a node only marks its instance dead. This frame compacts, after which the slots can
  // no longer be read and the identifiers can be given out again.
  frame();
  EXPECT_FALSE(r->Field(ida, "x"));
  const H c = node("c", {"game.Quiet"});
  frame();
  // The nodes were destroyed in the order a, b, so b's identifier was freed last and is the first
  // to be reused.
  EXPECT_EQ(*r->InstanceOf(c, "game.Quiet"), idb);
  EXPECT_FALSE(r->InstanceOf(a, "game.Quiet"));
}

TEST_F(Linked, RemovingAnAttachmentRetiresOnlyThatScriptsInstance) {
  const H n = node("n", {"game.Mover", "game.Quiet"});
  bindScene();
  // The former name must find the instance of the current type, since scenes may still hold the
  // old name.
  r->OnAttachmentRemoved(n, "game.OldMover");
  EXPECT_FALSE(r->InstanceOf(n, "game.Mover"));
  EXPECT_TRUE(r->InstanceOf(n, "game.Quiet"));
  r->OnAttachmentRemoved(n, "game.Unknown");
  EXPECT_TRUE(r->InstanceOf(n, "game.Quiet"));
}

TEST_F(Linked, UncompiledScriptsAndDanglingNodeReferencesWarnOncePerKey) {
  node("a", {"game.Missing"});
  node("b", {"game.Missing"});
  const H gone = s->Create({}, "gone");
  const H live = s->Create({}, "live");
  s->Destroy(gone);
  // Three nodes hold a reference, two to the destroyed node and one to the live one. The two
  // dangling ones share a warning key, so one line is logged for both.
  for (H target : {gone, gone, live}) {
    schema::Value v{.Kind = schema::Kind::NodeRef};
    v.Node = s->ID(target);
    node("q", {"game.Quiet"}, {schema::Property{"target", v}});
  }
  bindScene();
  frame();
  EXPECT_EQ(logs->count("WARN script type is not compiled, the attachment does nothing script=game.Missing"), 1);
  EXPECT_EQ(logs->count("WARN node reference does not resolve, the field starts as nil script=game.Quiet"), 1);
  // The live target resolves to its handle.
  int resolved = 0;
  // The three nodes share the name q, so the test walks the whole scene and counts the instances
  // whose target is the live node.
  for (H n : s->PreOrder())
    if (auto id = r->InstanceOf(n, "game.Quiet"); id && r->Field(*id, "target")->A == sc::bind::NodeValue(live).A)
      resolved++;
  EXPECT_EQ(resolved, 1);
}

TEST_F(Linked, StatisticsRollOncePerFrame) {
  EXPECT_EQ(r->GetStats().Types.size(), 4u);
  EXPECT_EQ(r->GetStats().Types[0].Name, "");
  node("n", {"game.Mover"});
  bindScene();
  // All four entry calls up to the next increment belong to one frame. The statistics roll when a
  // call arrives with a new frame number, before that call's own scripts run, so the last Update
  // is not in the numbers read below.
  ++frameNo;
  for (int i = 0; i < 3; ++i) r->FixedUpdate(ctx());
  r->Update(ctx());
  ++frameNo;
  r->Update(ctx());
  const rt::Stats st = r->GetStats();
  EXPECT_EQ(st.Instances, 1);
  EXPECT_EQ(st.Update, 1);
  // This counts the instances that have a FixedUpdate, not the calls, so it is 1 although the
  // fixed step ran three times.
  EXPECT_EQ(st.Fixed, 1);
  EXPECT_EQ(st.Types[0].Name, "game.Mover");
  EXPECT_EQ(st.Types[0].Calls, 5u);  // Ready, three FixedUpdates, one Update
  EXPECT_GT(st.Instructions, 0u);
}

TEST_F(Linked, WithoutAClockUpdateAccumulatesElapsedTime) {
  node("n", {"game.Quiet"});
  bindScene();
  frame(0.25);
  frame(0.5);
  // The context carries no clock, so the elapsed time is the sum of the frame steps: 0.25 + 0.5 =
  // 0.75.
  EXPECT_DOUBLE_EQ(r->Context().Elapsed, 0.75);
}

TEST_F(Linked, ResetDropsInstancesAndLinkAgainStartsOver) {
  node("n", {"game.Mover"});
  bindScene();
  frame();
  // Reset drops the instances and the scene but keeps the linked code, so binding the scene again
  // is enough to get a new instance and a second Ready.
  r->Reset();
  EXPECT_EQ(r->Pending(), 0);
  frame();  // no scene: nothing runs
  EXPECT_EQ(noted.size(), 1u);
  bindScene();
  frame();
  EXPECT_EQ(noted.size(), 2u);
  // Close also gives up the machine, so the modules have to be linked again before a scene can be
  // bound.
  r->Close();
  EXPECT_EQ(r->Machine(), nullptr);
  link(kGame);
  bindScene();
  frame();
  EXPECT_EQ(noted.size(), 3u);
}

}  // namespace vorn::rttest::life
