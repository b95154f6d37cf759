// Hot swap through the reload step, and the deferred-call queue.
#include <atomic>
#include <thread>

#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::swap {

// Faults on its first Update. Package a is the same in both programs, so this instance must still
// be faulted after the swap.
const char* const kA = R"(package a

script Stay {
	var zero int
	var n int

	func Update(dt float) {
		n = n / zero
	}
}
)";

// With bad set to 1 the first Update raises steps to 1 and then faults on the division, so the
// stored value stays 1. Gone has no counterpart in the next version, and Lazy has no Update yet.
const char* const kB1 = R"(package b

script Walker {
	var steps int
	var zero int
	@export
	var bad int

	func Update(dt float) {
		steps++
		if bad == 1 {
			steps = steps / zero
		}
	}

	func Poke() {
	}
}

script Gone {
	var x int
}

script Lazy {
	var y int
}
)";

// Walker becomes Runner, and zero and steps trade places, so values copied by slot would end up in
// the wrong field. Reloaded notes the carried steps, and Lazy gains an Update.
const char* const kB2 = R"(package b

import "vorn/test"

@former("b.Walker")
script Runner {
	var zero int
	var steps int
	@export
	var bad int

	func Update(dt float) {
		steps = steps + 10
	}

	func Reloaded() {
		test.Note(steps)
	}
}

script Lazy {
	var y int

	func Update(dt float) {
		y++
	}
}
)";

using Mod = std::shared_ptr<const sc::bytecode::Module>;

// Builds a program from modules and one seed byte each, which becomes the module's hash. Equal
// seeds for a package in two programs mark it as unchanged. The seeds list must be at least as
// long as mods.
sc::reload::Program program(uint64_t id, std::vector<Mod> mods, std::vector<uint8_t> seeds) {
  sc::reload::Program p;
  p.ID = id;
  for (size_t i = 0; i < mods.size(); ++i) {
    sc::bytecode::Hash h{};
    h[0] = seeds[i];
    p.Hashes[mods[i]->Package] = h;
    p.Modules[mods[i]->Package] = mods[i];
  }
  return p;
}

TEST_F(World, AReloadMigratesRenamedScriptsStopsDroppedOnesAndRevivesChangedFaultedOnes) {
  Mod a = compile("a", kA), b1 = compile("b", kB1), b2 = compile("b", kB2);
  ASSERT_TRUE(a && b1 && b2);
  std::vector<Mod> v1{a, b1};
  ASSERT_TRUE(r->Link(v1));
  const H stay = node("stay", {"a.Stay"});
  const H bad = node("bad", {"b.Walker"}, {IntProp("bad", 1)});
  const H good = node("good", {"b.Walker"});
  const H gone = node("gone", {"b.Gone"});
  const H lazy = node("lazy", {"b.Lazy"});
  bindScene();
  frame();
  // Read before the swap, since InstanceOf no longer finds the script afterwards.
  const auto goneID = *r->InstanceOf(gone, "b.Gone");
  auto poke = r->Method(good, "Poke", 0);
  ASSERT_TRUE(poke);
  EXPECT_EQ(r->StateOf(*r->InstanceOf(stay, "a.Stay")), rt::StateFaulted);
  EXPECT_EQ(r->StateOf(*r->InstanceOf(bad, "b.Walker")), rt::StateFaulted);

  // Package a has seed 0 in both programs, while b goes from 0 to 1. So only b counts as changed,
  // and only its faulted instances may be revived.
  auto plan = sc::reload::Build(program(1, {a, b1}, {0, 0}), program(2, {a, b2}, {0, 1}));
  ASSERT_TRUE(plan) << plan.error().Text();
  auto [rep, err] = sc::reload::Apply(*r, nullptr, *plan);
  ASSERT_FALSE(err) << err.Text();
  // The four are stay, bad, good and lazy. The instance of Gone is stopped and not counted.
  EXPECT_EQ(rep.Migrated, 4);
  EXPECT_EQ(r->Generation(), 2u);
  EXPECT_EQ(r->Linked(), (std::vector<std::string>{"a.Stay", "b.Runner", "b.Lazy"}));

  // Reloaded ran for the changed script's running instances, in identifier order, with
  // the carried field values.
  EXPECT_EQ(noted, (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(r->StateOf(*r->InstanceOf(bad, "b.Runner")), rt::StateRunning);
  EXPECT_EQ(r->StateOf(*r->InstanceOf(stay, "a.Stay")), rt::StateFaulted);
  EXPECT_EQ(r->StateOf(goneID), rt::StateDead);
  EXPECT_FALSE(r->InstanceOf(gone, "b.Gone"));
  EXPECT_FALSE(r->CallMethod(*poke, {}));  // made before the swap

  frame();
  // The carried 1 plus the 10 that the new Update adds.
  EXPECT_EQ(field(good, "b.Runner", "steps"), 11);
  EXPECT_EQ(field(lazy, "b.Lazy", "y"), 1);  // gained an Update: joined the list
  // A new instance takes the identifier the dropped script freed.
  const H fresh = node("fresh", {"b.Lazy"});
  // The node was made after bindScene, and one frame is enough for its instance to exist.
  frame();
  EXPECT_EQ(*r->InstanceOf(fresh, "b.Lazy"), goneID);
}

TEST_F(World, ASwapRefusesOutOfOrderCallsAndAnAbortLeavesTheOldCode) {
  Mod b1 = compile("b", kB1), b2 = compile("b", kB2);
  std::vector<Mod> v1{b1}, v2{b2};
  ASSERT_TRUE(r->Link(v1));
  const H n = node("n", {"b.Walker"});
  bindScene();
  auto sw = r->BeginSwap(nullptr);
  // The null carry function does no harm here, because the order check refuses before it would be
  // used.
  EXPECT_EQ(sw->Migrate(nullptr).error().Text(), "new modules are not loaded");
  EXPECT_EQ(sw->Commit(1, nullptr).error().Text(), "instances are not migrated");
  ASSERT_TRUE(sw->LoadModules(v2));
  sw->Abort();
  frame();
  // A step of 1 comes from the old Update, as the new one adds 10. The old script name still
  // resolves too.
  EXPECT_EQ(field(n, "b.Walker", "steps"), 1);
  EXPECT_EQ(r->Generation(), 0u);
  rt::Options o;
  o.Bindings = &bindings;
  // Has bindings but was never linked, which is the first thing LoadModules checks.
  rt::Runtime bare(o);
  EXPECT_EQ(bare.BeginSwap(nullptr)->LoadModules(v2).error().Text(), "script runtime is not linked");
}

TEST_F(World, DeferredCallsFromOtherThreadsRunOnceEachAndLaterOnesWait) {
  std::vector<Mod> v{compile("b", kB1)};
  ASSERT_TRUE(r->Link(v));
  node("n", {"b.Walker"});
  bindScene();
  std::atomic<int> runs{0};
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) r->Defer([&] { runs++; });
  });
  // Drains the queue while the other thread is still filling it. The spin limit keeps a lost call
  // from hanging the test.
  for (int spins = 0; runs < 100 && spins < 1'000'000; ++spins) {
    r->RunDeferred();
    std::this_thread::yield();
  }
  t.join();
  // After the join nothing more can be queued, so this run picks up whatever the loop left behind.
  r->RunDeferred();
  EXPECT_EQ(runs, 100);
  // A deferred function queued from a deferred function waits for the next run.
  r->Defer([&] { r->Defer([&] { runs = -1; }); });
  // This run only queues the inner function, so runs is still 100. The next run sets it to -1.
  r->RunDeferred();
  EXPECT_EQ(runs, 100);
  r->RunDeferred();
  EXPECT_EQ(runs, -1);
}

}  // namespace vorn::rttest::swap

namespace vorn::rttest::swaprefs {

// Slot 0 is not a declared field, so hp is in slot 1 and mana in slot 2.
const char* const kOld = R"(package c

script Hero {
	var hp int
	var mana int
}
)";

// Now shield is in slot 1, mana in slot 2 and hp in slot 3. So mana keeps its slot but changes
// kind, while hp keeps its kind but moves.
const char* const kNew = R"(package c

script Hero {
	var shield int
	var mana float
	var hp int
}
)";

TEST_F(World, FieldReferencesFollowTheirFieldAcrossASwapUntilItsKindChanges) {
  std::vector<std::shared_ptr<const sc::bytecode::Module>> v1{compile("c", kOld)}, v2{compile("c", kNew)};
  ASSERT_TRUE(r->Link(v1));
  const H n = node("n", {"c.Hero"});
  bindScene();
  auto hp = *r->ResolveField(n, "Hero", "hp");
  auto mana = *r->ResolveField(n, "Hero", "mana");
  ASSERT_TRUE(r->StoreField(hp, vm::Int(40)));
  const int oldSlot = hp.Slot;
  auto sw = r->BeginSwap(nullptr);
  ASSERT_TRUE(sw->LoadModules(v2));
  // Stands in for the carry step of a real reload and copies hp alone. The other fields keep their
  // initial values.
  auto mig = sw->Migrate([](std::string_view, std::string_view, std::span<const vm::Value> o, std::span<vm::Value> n) {
    n[3] = o[1];  // hp moved from slot 1 to slot 3
    return 0;
  });
  ASSERT_TRUE(mig);
  EXPECT_EQ(mig->Migrated, 1);
  ASSERT_TRUE(sw->Commit(1, [](std::string_view) { return true; }));
  EXPECT_EQ(r->LoadField(hp)->Int(), 40);
  // Must follow the LoadField call: that call takes the reference and brings its slot up to date
  // after the swap.
  EXPECT_NE(hp.Slot, oldSlot);
  EXPECT_FALSE(r->LoadField(mana));  // int became float
  EXPECT_FALSE(r->StoreField(mana, vm::Int(1)));
}

}  // namespace vorn::rttest::swaprefs
