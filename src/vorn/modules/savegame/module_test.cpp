#include <fstream>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/modules/savegame/fixture_test.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::savegame::testing {
namespace {

using H = scene::NodeHandle;
using core::mathx::Vec2;
namespace vntext = vorn::format::vntext;

const core::ids::NodeID kPlayer = *core::ids::ParseNodeID("10000000000000000000000000000001");

// The scene file: a Player with Persist and Mana aiming at Door, a Crate without Persist,
// Lamp (NoTransform), Sign (NoEnabled), Rock (both flags), Door, and Wall that play
// destroys.
void level(scene::Scene& s) {
  auto node = [&](std::string_view name, uint8_t n, Vec2 p) {
    const H h = s.CreateWithID(s.Root(), name, *core::ids::ParseNodeID("1000000000000000000000000000000" +
                                                                         std::to_string(n)));
    s.SetPosition(h, p);
    return h;
  };
  const H player = node("Player", 1, {1, 1});
  const H crate = node("Crate", 2, {2, 2});
  const H lamp = node("Lamp", 3, {3, 3});
  const H sign = node("Sign", 4, {4, 4});
  const H rock = node("Rock", 5, {5, 5});
  const H door = node("Door", 6, {6, 6});
  node("Wall", 7, {7, 7});
  (void)crate;
  scene::Add<Persist>(s, player);
  scene::Add<Persist>(s, lamp)->NoTransform = true;
  scene::Add<Persist>(s, sign)->NoEnabled = true;
  *scene::Add<Persist>(s, rock) = Persist{.NoTransform = true, .NoEnabled = true};
  auto* m = scene::Add<Mana>(s, player);
  m->mp = 10;
  m->regen = 1;
  m->target.SetNodeRefID(s.ID(door));
}

TEST(SaveService, SlotNamesAreCheckedAndLoadsNeedASave) {
  Game g;
  g.build = level;
  ASSERT_NO_FATAL_FAILURE(g.Open());
  struct tc {
    std::string slot;
    bool ok;
  };
  for (const tc& c : {tc{std::string(64, 'a'), true}, tc{"A-b_9", true}, tc{std::string(65, 'a'), false}, tc{"", false},
                      tc{"a.b", false}, tc{"a/b", false}, tc{"a b", false}, tc{"..", false}}) {
    auto st = g.svc().Save(c.slot);
    EXPECT_EQ(bool(st), c.ok) << c.slot;
    if (!st) {
      EXPECT_EQ(st.error().Text(), "platform.config: slot name may use letters, digits, - and _ slot=" + c.slot);
    }
  }
  auto missing = g.svc().Load("nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "vfs.io: there is no save in slot nothing slot=nothing");
  EXPECT_EQ(g.svc().queue().size(), 2u) << "only the valid saves are queued";

  Game bare;
  ASSERT_NO_FATAL_FAILURE(bare.Open("", false));
  EXPECT_EQ(bare.svc().Load("a").error().Text(), "vfs.io: saves are not available in this run");
  EXPECT_FALSE(bare.svc().Exists("a"));
  ASSERT_TRUE(bare.svc().Save("a"));
  ASSERT_NO_FATAL_FAILURE(bare.Settle());
  EXPECT_EQ(bare.save->Last().first.Err.Text(), "vfs.io: saves are not available in this run");
}

TEST(SaveService, ASaveAndALoadBringBackOnlyWhatIsMarked) {
  for (int64_t workers : {int64_t(1), engine::NoWorkerThreads}) {
    SCOPED_TRACE(workers);
    Game g;
    g.w.workers = workers;
    g.build = level;
    ASSERT_NO_FATAL_FAILURE(g.Open());
    scene::Scene& s = g.s();
    // Play changes everything.
    for (const char* n : {"Player", "Crate", "Lamp", "Sign", "Rock"}) {
      s.SetPosition(g.find(n), {50, 50});
      s.SetEnabled(g.find(n), false);
    }
    scene::Get<Mana>(s, g.find("Player"))->mp = 3;
    scene::Get<Mana>(s, g.find("Player"))->regen = 9;
    s.Destroy(g.find("Wall"));
    s.Flush();
    g.w.assets.Put(Asset('e'), spawn::testing::BulletDoc());
    auto top = g.w.svc().Spawn(Asset('e'), H{}, {8, 9}, 0);
    auto under = g.w.svc().Spawn(Asset('e'), g.find("Door"), {1, 0}, 0);
    ASSERT_TRUE(top) << top.error().Text();
    ASSERT_TRUE(under) << under.error().Text();
    s.Flush();
    s.SetPosition(s.Find(*top, "Trail"), {30, 30});  // a child without Persist: not kept
    g.w.health(*top)->hp = 1;
    g.save->SetGlobal("coins", vntext::Int(12));
    auto topID = g.w.svc().PersistentID(*top).first;

    ASSERT_TRUE(g.svc().Save("one"));
    ASSERT_NO_FATAL_FAILURE(g.Settle());
    EXPECT_FALSE(g.save->Last().first.Err) << g.save->Last().first.Err.Text();
    const std::string text = Slurp(g.dir / "saves" / "one.vnsave");
    EXPECT_EQ(text.find("10000000000000000000000000000005"), std::string::npos) << "Rock has nothing to save\n" << text;
    EXPECT_EQ(text.find("regen="), std::string::npos) << "an unmarked field is not saved\n" << text;

    // Later play and global changes are undone by the load.
    g.save->SetGlobal("late", vntext::Bool(true));
    ASSERT_TRUE(g.svc().Load("one"));
    ASSERT_NO_FATAL_FAILURE(g.Settle());
    ASSERT_FALSE(g.save->Last().first.Err) << g.save->Last().first.Err.Text();
    EXPECT_TRUE(g.save->Last().first.Load);
    EXPECT_EQ(g.host->loads, 1);
    scene::Scene& t = g.s();
    struct want {
      const char* name;
      Vec2 pos;
      bool enabled;
    };
    for (const want& c : {want{"Player", {50, 50}, false}, want{"Crate", {2, 2}, true}, want{"Lamp", {3, 3}, false},
                          want{"Sign", {50, 50}, true}, want{"Rock", {5, 5}, true}}) {
      const H h = g.find(c.name);
      ASSERT_TRUE(t.IsAlive(h)) << c.name;
      EXPECT_EQ(t.Local(h).Position, c.pos) << c.name;
      EXPECT_EQ(t.Enabled(h), c.enabled) << c.name;
    }
    EXPECT_FALSE(t.IsAlive(g.find("Wall")));
    const Mana* m = scene::Get<Mana>(t, g.find("Player"));
    EXPECT_EQ(m->mp, 3);
    EXPECT_EQ(m->regen, 1) << "from the scene file";
    EXPECT_EQ(m->target.ID, t.ID(g.find("Door")));
    // The copies are back with their identities, parents, root poses and marked values.
    auto [root, ok] = g.w.svc().ByPersistentID(topID);
    ASSERT_TRUE(ok);
    EXPECT_EQ(t.Parent(root), t.Root());
    EXPECT_EQ(t.Local(root).Position, (Vec2{8, 9}));
    EXPECT_EQ(t.Local(t.Find(root, "Trail")).Position, (Vec2{1, 2}));
    EXPECT_EQ(g.w.health(root)->hp, 5) << "test.Health persists nothing";
    EXPECT_EQ(t.ChildCount(g.find("Door")), 1);
    EXPECT_EQ(g.save->Global("coins").first.Int(), 12);
    EXPECT_FALSE(g.save->Global("late").second);
  }
}

// The scene file's nodes are known by the slot and generation they held when play began:
// one that went is listed as destroyed until a keyframe brings it back, a new node in its
// slot is not the scene file's, and one made again with its identity is.
TEST(SaveService, SceneFileNodesAreKnownThroughRewindAndReusedSlots) {
  Game g;
  // A node made and freed before the level: the Player takes its slot at generation 2.
  g.build = [](scene::Scene& s) {
    s.Destroy(s.Create({}, "Before"));
    s.Flush();
    level(s);
  };
  ASSERT_NO_FATAL_FAILURE(g.Open());
  scene::Scene& s = g.s();
  const H wall = g.find("Wall"), player = g.find("Player");
  ASSERT_EQ(player.Gen, 2u);
  const core::ids::NodeID wallID = s.ID(wall), playerID = s.ID(player);
  auto destroyed = [&] {
    auto d = g.svc().Capture("x");
    EXPECT_TRUE(d) << d.error().Text();
    return d ? d->Destroyed : std::vector<core::ids::NodeID>{};
  };
  auto isBase = [&](H h) {
    auto v = g.svc().RefValue(h);
    return v && v->Kind() == vntext::KindNodeRef && v->Str() == s.ID(h).String();
  };
  EXPECT_TRUE(destroyed().empty());
  EXPECT_TRUE(isBase(wall));
  EXPECT_TRUE(isBase(player));
  const auto key = s.Capture(nullptr);

  s.Destroy(wall);
  s.Destroy(player);
  s.Flush();
  const H fresh = s.Create({}, "Fresh");  // takes a freed slot
  ASSERT_TRUE(fresh.Index == wall.Index || fresh.Index == player.Index);
  EXPECT_FALSE(isBase(fresh));
  std::vector<core::ids::NodeID> both{wallID, playerID};
  std::sort(both.begin(), both.end(), [](const auto& a, const auto& b) { return a.String() < b.String(); });
  EXPECT_EQ(destroyed(), both);

  // Rewound: both are back and nothing is destroyed; gone again, twice told, listed once.
  s.Restore(*key);
  s.Flush();
  EXPECT_TRUE(isBase(wall));
  EXPECT_TRUE(isBase(player));
  EXPECT_TRUE(destroyed().empty());
  s.Destroy(wall);
  s.Flush();
  EXPECT_EQ(destroyed(), std::vector<core::ids::NodeID>{wallID});

  // Made again with its identity, the Wall is the scene file's node once more.
  const H again = s.CreateWithID({}, "Wall", wallID);
  EXPECT_NE(again, wall);
  EXPECT_TRUE(isBase(again));
  EXPECT_TRUE(destroyed().empty());
}

TEST(SaveService, EditedAndDamagedSavesCannotReachOutOrSpoilOtherSlots) {
  Game g;
  g.build = level;
  ASSERT_NO_FATAL_FAILURE(g.Open());
  g.w.assets.Put(Asset('e'), spawn::testing::BulletDoc());
  auto copy = g.w.svc().Spawn(Asset('e'), H{}, {0, 0}, 0);
  ASSERT_TRUE(copy);
  g.s().Flush();
  const std::string id = g.w.svc().PersistentID(*copy).first.String();
  // References that climb out of a copy resolve to nothing.
  for (const char* path : {"..", "../Player", "/Player", "Trail/../..", "./Trail", "Trail//x"}) {
    auto v = vntext::Struct({vntext::Field{"spawn", vntext::String(id), {}},
                             vntext::Field{"path", vntext::String(path), {}}});
    EXPECT_FALSE(g.svc().ResolveRef(v)) << path;
  }
  auto trail = vntext::Struct({vntext::Field{"spawn", vntext::String(id), {}},
                               vntext::Field{"path", vntext::String("Trail"), {}}});
  EXPECT_EQ(g.svc().ResolveRef(trail), g.s().Find(*copy, "Trail"));

  ASSERT_TRUE(g.svc().Save("good"));
  ASSERT_NO_FATAL_FAILURE(g.Settle());
  // A save whose child blocks climb to the Player: the Player keeps its place.
  std::ofstream(g.dir / "saves" / "edited.vnsave")
      << "save version=1 {\n  meta {\n    name=\"edited\"\n    scene=asset(\"" + std::string(32, '5') +
             "\")\n  }\n"
             "  spawned \"" + id + "\" {\n    prefab=asset(\"" + std::string(32, 'e') +
             "\")\n    node \"../Player\" {\n      enabled=false\n    }\n    node \"/Player\" {\n      enabled=false\n"
             "    }\n  }\n}\n";
  std::ofstream(g.dir / "saves" / "broken.vnsave") << "save version=1 {\n  meta {";

  ASSERT_TRUE(g.svc().Load("edited"));
  ASSERT_NO_FATAL_FAILURE(g.Settle());
  EXPECT_FALSE(g.save->Last().first.Err) << g.save->Last().first.Err.Text();
  EXPECT_TRUE(g.s().Enabled(g.find("Player")));
  EXPECT_TRUE(g.logged("WARN  [save] a saved child is not in its prefab path=../Player"));
  EXPECT_TRUE(g.logged("WARN  [save] a saved child is not in its prefab path=/Player"));

  const std::string good = Slurp(g.dir / "saves" / "good.vnsave");
  ASSERT_TRUE(g.svc().Load("broken"));
  ASSERT_NO_FATAL_FAILURE(g.Settle());
  const Result r = g.save->Last().first;
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Load);
  EXPECT_NE(r.Err.Text().find("broken.vnsave"), std::string::npos) << r.Err.Text();
  EXPECT_EQ(Slurp(g.dir / "saves" / "good.vnsave"), good);
  EXPECT_TRUE(g.store->Load("good"));
}

// Also on a pool without threads, where the write runs inside the save's Submit.
TEST(SaveService, OneFlushWritesTheSavesBeforeTheFirstLoadAndDropsTheRest) {
  for (int64_t workers : {int64_t(1), engine::NoWorkerThreads}) {
    SCOPED_TRACE(workers);
    Game g;
    g.w.workers = workers;
    g.build = level;
    ASSERT_NO_FATAL_FAILURE(g.Open());
    ASSERT_TRUE(g.svc().Save("c"));
    ASSERT_NO_FATAL_FAILURE(g.Settle());
    ASSERT_TRUE(g.svc().Save("a"));
    ASSERT_TRUE(g.svc().Save("b"));
    ASSERT_TRUE(g.svc().Load("c"));
    ASSERT_TRUE(g.svc().Save("d"));
    ASSERT_NO_FATAL_FAILURE(g.Settle(3));
    EXPECT_TRUE(g.store->Exists("a"));
    EXPECT_TRUE(g.store->Exists("b"));
    EXPECT_FALSE(g.store->Exists("d"));
    EXPECT_EQ(g.host->loads, 1);
  }
}

TEST(SaveService, StaleWritesAndDeletedSlotsNeverWin) {
  std::string t = (std::filesystem::temp_directory_path() / "vorn-gate-XXXXXX").string();
  const std::string dir = ::mkdtemp(t.data());
  save::Store st(dir, std::make_shared<platform::OSFiles>());
  slotGate gate;
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  const std::string older = "save version=1 { meta { name=\"older\" } }\n",
                    newer = "save version=1 { meta { name=\"newer\" } }\n";
  // The older save's job runs last: it leaves the newer file alone.
  const uint64_t t1 = gate.Issue("s"), t2 = gate.Issue("s");
  EXPECT_EQ(gate.Write(st, "s", t2, bytes(newer)).value(), true);
  EXPECT_EQ(gate.Write(st, "s", t1, bytes(older)).value(), false);
  EXPECT_EQ(st.Load("s")->Meta.Name, "newer");
  // A save in flight when its slot is deleted does not bring it back.
  const uint64_t t3 = gate.Issue("s");
  ASSERT_TRUE(gate.Delete(st, "s"));
  EXPECT_EQ(gate.Write(st, "s", t3, bytes(newer)).value(), false);
  EXPECT_FALSE(st.Exists("s"));
  // A save sent after the delete writes again.
  EXPECT_EQ(gate.Write(st, "s", gate.Issue("s"), bytes(older)).value(), true);
  std::filesystem::remove_all(dir);
}

TEST(SaveService, ARunKeepsItsStateAcrossScenesAndANewPlayWorldStartsAfresh) {
  Game g;
  ASSERT_NO_FATAL_FAILURE(g.Open("", false));
  g.svc().Step(2.5, 2.5);
  g.save->SetGlobal("kills", vntext::Int(7));
  // A scene switch inside the run's world carries the run on.
  ASSERT_NO_FATAL_FAILURE(g.Reload());
  EXPECT_EQ(g.save->Playtime(), 2.5);
  EXPECT_TRUE(g.save->Global("kills").second);
  // Another play world is another run: nothing of the first comes along.
  auto other = engine::NewWorld("play");
  auto att = g.w.manifest->Attach({.World = other.get(), .Scene = g.w.s.get(), .Play = true});
  ASSERT_TRUE(att) << att.error().Text();
  EXPECT_EQ(g.save->Playtime(), 0);
  EXPECT_FALSE(g.save->Global("kills").second);
  (*att)();
}

TEST(SaveService, AutosaveCountsRealSecondsPausedOrNot) {
  Game g;
  ASSERT_NO_FATAL_FAILURE(g.Open("", false));
  for (double v : {-5.0, 0.0}) {
    g.svc().SetAutosave(v);
    g.svc().Step(0, 100);
    EXPECT_TRUE(g.svc().queue().empty()) << v;
  }
  g.svc().SetAutosave(10);
  g.svc().Step(0, 6);
  EXPECT_TRUE(g.svc().queue().empty());
  // The step that gathers 10 seconds queues the save and serves it: without a store the
  // failure is reported.
  const uint64_t rev = g.save->Last().second;
  g.svc().Step(0, 4);
  EXPECT_EQ(g.save->Last().second, rev + 1);
  EXPECT_EQ(g.save->Last().first.Slot, "autosave");
}

TEST(SaveService, ReplayedFramesWriteNothingAndKeyframesCoverTheQueue) {
  Game g;
  g.build = level;
  ASSERT_NO_FATAL_FAILURE(g.Open());
  core::rewind::Keyframer* k = g.svc().Keyframer();
  ASSERT_NE(k, nullptr);
  core::rewind::Hasher h0;
  k->Hash(h0);
  ASSERT_TRUE(g.svc().Save("a"));
  ASSERT_TRUE(g.svc().Save("b"));
  auto key = k->Capture(nullptr);
  EXPECT_EQ(key->Size(), 112 + 24 * 2);
  core::rewind::Hasher h1;
  k->Hash(h1);
  EXPECT_NE(h0.Sum(), h1.Sum());

  g.w.world->SetReplaying(true);
  const uint64_t rev = g.save->Last().second;
  g.svc().Flush();
  EXPECT_EQ(g.save->Last().second, rev) << "a replayed save reports nothing";
  EXPECT_FALSE(g.store->Exists("a"));

  // Restoring puts the requests back; the same requests in another order hash otherwise.
  k->Restore(*key);
  EXPECT_EQ(g.svc().queue().size(), 2u);
  core::rewind::Hasher h2;
  k->Hash(h2);
  EXPECT_EQ(h1.Sum(), h2.Sum());
  g.svc().Flush();
  ASSERT_TRUE(g.svc().Save("b"));
  ASSERT_TRUE(g.svc().Save("a"));
  core::rewind::Hasher h3;
  k->Hash(h3);
  EXPECT_NE(h1.Sum(), h3.Sum());
  g.w.world->SetReplaying(false);
}

}  // namespace
}  // namespace vorn::modules::savegame::testing
