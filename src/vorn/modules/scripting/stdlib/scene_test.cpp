// The scene script library as scripts use it: one script type per case, each doing its
// work in Ready on its own node of one scene; a case either sets `got` or ends in the
// fault it expects.
#include <map>

#include "vorn/modules/scripting/harness_test.hpp"
#include "vorn/contracts/physics2d/physics2d.hpp"
#include "vorn/scene/sceneio/components.hpp"

namespace vorn::scripttest::scenelib {

// One row of the table test. The name is pasted into the source as a type name and is the key for
// nodes and faults, so it must be a valid identifier and unique among the cases.
struct sceneCase {
  std::string name;  // the script type and its node's name
  std::string body;  // Ready's body
  std::string fault{};  // the expected fault's message, or empty
  int64_t got = 1;    // the expected `got` when no fault is expected
  // Whether the case's own node is created as a 3D node.
  bool is3D = false;
};

// Builds the fixed scene that the scripts look up by path. Counts, order and positions here are
// part of what the cases expect, so a change to a node can change a case's result.
class SceneLibrary : public ::testing::Test {
 protected:
  PlayWorld w;

  void SetUp() override {
    // A fatal assertion inside Open returns only from Open. The wrapper also ends SetUp, before
    // w.s is dereferenced.
    ASSERT_NO_FATAL_FAILURE(w.Open());
    auto& s = *w.s;
    const H level = s.Create2D(s.Root(), "Level");
    s.Create2D(level, "Spawn");
    // Tagged in the order Foe1, Foe2, Foe3. The TagLimit case offers two slots and expects the
    // first two in this order.
    for (const char* n : {"Foe1", "Foe2", "Foe3"}) EXPECT_TRUE(s.AddTag(s.Create2D(s.Root(), n), "Foe"));
    for (auto [n, x] : {std::pair{"P1", 105.0f}, {"P2", 110.0f}, {"P3", 111.0f}}) {
      const H p = s.Create2D(s.Root(), n);
      // Gives P1 (105, 105), P2 (110, 110) and P3 (111, 105). For Rect{100, 100, 10, 10} P2 lies
      // exactly on the far corner and still counts, while P3 is outside by its X alone.
      s.SetPosition(p, {x, x == 111.0f ? 105.0f : x});
    }
    s.SetPosition(s.Create3D(s.Root(), "P4"), {});  // 3D nodes are never in an area
    const H copy = s.Create2D(s.Root(), "Copy");
    const H deep = s.Create2D(s.Create2D(copy, "Inner"), "Deep");
    s.Create2D(deep, "Deeper");
    // The chain is Copy, Inner, Deep, Deeper, with Copy and Deep marked as prefab copies. Inner
    // must resolve to Copy and Deeper to Deep, which shows that the nearest marked node wins. The
    // component is added directly, so no prefab has to be loaded.
    for (H h : {copy, deep}) EXPECT_TRUE(s.AddByType(h, scene::sceneio::PrefabInstanceTypeID));
    const H off = s.Create2D(s.Root(), "Off");
    s.Create2D(off, "OnKid");
    // Only Off is switched off. The OwnFlag case expects OnKid.Enabled() to stay true, since it
    // reports the node's own flag and not its parent's.
    s.SetEnabled(off, false);
    levelID = s.ID(level).String();
  }

  // The Level node's id as text, which the ByID case pastes into its script source.
  std::string levelID;
};

// All cases form one program and run in one world, so the test also relies on a fault in one
// script leaving the others to finish.
TEST_F(SceneLibrary, FunctionsAndTheirFaults) {
  // Built inside the test because the ByID case needs levelID from SetUp. EmptyOut adds 1 to the
  // returned 0 to reach the default expected got of 1. Area passes mask 0 and still expects two
  // nodes, since the mask is ignored without physics, and a width of -1 must find nothing.
  const std::vector<sceneCase> cases = {
      {"NilReceiver", "var t NodeRef\n t.Name()", "node reference is nil or destroyed"},
      {"DestroyedAtOnce",
       "k := node.Child(\"Kid\")\n g := k.Child(\"Grand\")\n k.Destroy()\n if !k.IsAlive() && !g.IsAlive() { got = 1 }\n"
       " g.Name()",
       "node reference is nil or destroyed"},
      {"DestroyTwice", "k := node.Child(\"Kid\")\n scene.Destroy(k)\n k.Destroy()", "node reference is nil or destroyed"},
      {"Hero", "node.Position3()", "node Hero is 2D, use the 2D transform methods"},
      {"Cube", "node.Transform2D()", "node Cube is 3D, use the 3D transform methods", 0, true},
      {"NoRoot",
       "if scene.Find(\"\") == nil && scene.Find(\"/\") == nil && node.Parent() == nil && node.Find(\"..\") == nil &&"
       " node.Find(\"/\") == nil && node.Find(\"\") == node && node.Find(\".\") == node && scene.Find(\"..\") == nil {"
       " got = 1 }"},
      {"Paths",
       "s := scene.Find(\"Level/Spawn\")\n if s != nil && s.Name() == \"Spawn\" && s.Parent() == scene.Find(\"Level\") &&"
       " node.Find(\"../Level//Spawn/\") == s && node.Child(\"Nobody\") == nil { got = 1 }"},
      {"UnknownComponent", "out := []NodeRef{nil}\n scene.WithComponent(\"Nope\", out)",
       "unknown or ambiguous component \"Nope\""},
      {"EmptyOut", "var none []NodeRef\n got = scene.WithComponent(\"Nope\", none) + 1"},
      {"Tags",
       "ok := node.AddTag(\"Enemy.Flying\") && node.AddTag(\"Enemy.Flying\") && !node.AddTag(\"\") &&"
       " !node.AddTag(\".a\") && !node.AddTag(\"a.\") && !node.AddTag(\"a..b\") && !node.AddTag(\"a b\") &&"
       " !node.AddTag(\"a-b\")\n"
       " if ok && node.HasTag(\"Enemy\") && !node.HasTag(\"Flying\") && !node.RemoveTag(\"Enemy\") &&"
       " node.RemoveTag(\"Enemy.Flying\") && !node.HasTag(\"Enemy\") && !node.RemoveTag(\"Enemy.Flying\") { got = 1 }"},
      {"TagLimit",
       "out := []NodeRef{nil, nil}\n n := scene.WithTag(\"Foe\", out)\n"
       " if n == 2 && out[0] == scene.Find(\"Foe1\") && out[1] == scene.Find(\"Foe2\") { got = 1 }"},
      {"ByID", "if scene.ByID(\"0123\") == nil && scene.ByID(\"" + levelID + "\") == scene.Find(\"Level\") { got = 1 }"},
      {"Area",
       "out := []NodeRef{nil, nil, nil, nil}\n n := scene.InArea(Rect{100, 100, 10, 10}, 0, out)\n"
       " if n == 2 && out[0] == scene.Find(\"P1\") && out[1] == scene.Find(\"P2\") &&"
       " scene.InArea(Rect{100, 100, -1, 10}, -1, out) == 0 { got = 1 }"},
      {"NilPrefab", "var p AssetRef<Prefab>\n scene.Instantiate(p, nil)", "prefab reference is nil"},
      {"ParentFirst", "var p AssetRef<Prefab>\n k := node.Child(\"Kid\")\n k.Destroy()\n scene.Instantiate(p, k)",
       "parent node is destroyed"},
      {"PrefabRoots",
       "c := scene.Find(\"Copy\")\n d := scene.Find(\"Copy/Inner/Deep\")\n"
       " if c.PrefabRoot() == c && scene.Find(\"Copy/Inner\").PrefabRoot() == c &&"
       " scene.Find(\"Copy/Inner/Deep/Deeper\").PrefabRoot() == d && node.PrefabRoot() == nil &&"
       " !node.IsPrefabInstance() && scene.Find(\"Copy/Inner\").IsPrefabInstance() { got = 1 }"},
      {"DeadPrefabRoot", "k := node.Child(\"Kid\")\n k.Destroy()\n k.IsPrefabInstance()",
       "node reference is nil or destroyed"},
      {"Moves",
       "node.SetPosition(Vec2{3, 4})\n k := node.Child(\"Kid\")\n k.SetPosition(Vec2{1, 0})\n"
       " p := k.WorldPosition()\n node.SetScale(Vec2{-1, 1})\n node.SetRotation(0.5)\n"
       " if p.X == 4 && p.Y == 4 && node.Scale().X == -1 && node.Rotation() == 0.5 && node.Space() == 0 { got = 1 }"},
      {"Spins",
       "node.SetRotation3(Quat{0, 0, 0, 2})\n node.SetPosition3(Vec3{1, 2, 3})\n"
       " if node.Rotation3().W == 2 && node.Position3().Z == 3 && node.Space() == 1 { got = 1 }",
       "", 1, true},
      {"OwnFlag", "k := scene.Find(\"Off/OnKid\")\n if k.Enabled() && !scene.Find(\"Off\").Enabled() { got = 1 }"},
  };

  // The package name becomes the prefix of each script type, so the case Paths is looked up later
  // as "game.Paths".
  std::string src = "package game\n\nimport \"vorn/scene\"\n";
  for (const auto& c : cases)
    src += "\nscript " + c.name + " {\n\tvar got int\n\n\tfunc Ready() {\n\t\t" + c.body + "\n\t}\n}\n";
  // The bodies share one source, so a single body that fails to link ends the whole test here.
  ASSERT_NO_FATAL_FAILURE(w.Link(src));
  std::map<std::string, H> nodes;
  for (const auto& c : cases) {
    const H n = w.Node(c.name, {"game." + c.name}, {}, c.is3D);
    // Every case gets its own Kid and Grand, so a script that destroys them cannot disturb another
    // case.
    const H kid = w.s->Create2D(n, "Kid");
    w.s->Create2D(kid, "Grand");
    nodes[c.name] = n;
  }
  // Results are read only after Start and one frame, by which time each Ready must have run.
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();

  std::map<std::string, std::string> faults;
  // Keyed by type, so a second fault of the same type would replace the first and the count stays
  // 0 or 1.
  for (const auto& f : w.faults) faults[f.Type] = f.Fault.Text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string type = "game." + c.name;
    if (c.fault.empty()) {
      EXPECT_EQ(faults.count(type), 0u) << faults[type];
      auto got = w.Field(nodes[c.name], type, "got");
      // Guards the dereference below. Being fatal, it also skips the remaining cases.
      ASSERT_TRUE(got);
      EXPECT_EQ(got->Int(), c.got);
    } else {
      // Fatal because the next checks index the map, and a missing key would insert an empty text
      // and give a misleading message.
      ASSERT_EQ(faults.count(type), 1u);
      // A substring match, since the full text also carries the fault code checked next.
      EXPECT_NE(faults[type].find(c.fault), std::string::npos) << faults[type];
      EXPECT_NE(faults[type].find("VNS6010"), std::string::npos) << faults[type];
    }
  }
  // The destroyed-at-once case saw its node and the node's child dead before faulting.
  EXPECT_EQ(w.Field(nodes["DestroyedAtOnce"], "game.DestroyedAtOnce", "got")->Int(), 1);
}

// Records the box query it is asked and answers with one node.
struct fakeQueries final : contracts::physics2d::Queries {
  // Writes out[0] without looking at the size, so it needs at least one slot. listQuery ensures
  // that by returning early for an empty output.
  int64_t OverlapBox(core::mathx::Vec2 c, core::mathx::Vec2 h, float a, const contracts::physics2d::QueryFilter& f,
                     std::span<contracts::NodeHandle> out) override {
    centre = c, half = h, angle = a, filter = f, room = int64_t(out.size());
    out[0] = answer;
    return 1;
  }
  core::mathx::Vec2 centre{}, half{};
  // Starts at a value the query never passes, so the 0 checked later must come from a real call.
  float angle = -1;
  contracts::physics2d::QueryFilter filter{};
  int64_t room = 0;
  // The node to report, set by the test before the script runs.
  H answer{};
};

TEST_F(SceneLibrary, AreaQueryAsksThePhysicsServiceWhenThereIsOne) {
  auto q = std::make_shared<fakeQueries>();
  // P3 stands at (111, 105), far outside the rectangle the script asks for, so finding it proves
  // that the answer came from the service and not from the position fallback.
  q->answer = w.s->Find(w.s->Root(), "P3");
  // Both flags start true so that the false checked at the end shows the whole filter was replaced
  // by the one InArea built.
  q->filter.IncludeTriggers = q->filter.SkipDynamic = true;
  // Published as the interface type, because InArea asks for Queries under this same name and not
  // for the fake's own type.
  w.world->SetService("physics2d.queries", engine::ServiceValue::Of<contracts::physics2d::Queries>(q));
  ASSERT_NO_FATAL_FAILURE(w.Link(R"(package game

import "vorn/scene"

script Probe {
	var got int

	func Ready() {
		out := []NodeRef{nil, nil, nil}
		if scene.InArea(Rect{2, 4, 6, 10}, -1, out) == 1 && out[0] == scene.Find("P3") {
			got = 1
		}
	}
}
)"));
  const H n = w.Node("Prober", {"game.Probe"});
  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();
  EXPECT_EQ(w.Field(n, "game.Probe", "got")->Int(), 1);
  // Width and height differ in the script's rectangle, so swapped axes or a corner passed as the
  // centre would show in these four checks.
  EXPECT_EQ(q->centre.X, 5);
  EXPECT_EQ(q->centre.Y, 9);
  EXPECT_EQ(q->half.X, 3);
  EXPECT_EQ(q->half.Y, 5);
  EXPECT_EQ(q->angle, 0);
  // The room equals the script's three slots, not the capacity of the shared scratch list.
  EXPECT_EQ(q->room, 3);
  EXPECT_EQ(q->filter.LayerMask, 0xFFFFFFFFu);  // -1: every layer
  EXPECT_FALSE(q->filter.IncludeTriggers);
  EXPECT_FALSE(q->filter.SkipDynamic);
  // Generation 0 is the nil handle: the query excludes no node.
  EXPECT_EQ(q->filter.ExcludeNode.Gen, 0u);
}

// Opens a fresh world for each setting, because the libraries are installed into the bindings once
// per world. The scene and maths modules must be there either way.
TEST(SceneLibraryInstall, TestingLibraryOnlyOnRequest) {
  for (bool testing : {false, true}) {
    PlayWorld w;
    ASSERT_NO_FATAL_FAILURE(w.Open({.Seed = 1, .Testing = testing}));
    const auto mods = w.bindings->Table().ModuleList();
    auto has = [&](std::string_view p) { return std::find(mods.begin(), mods.end(), p) != mods.end(); };
    EXPECT_EQ(has("vorn/testing"), testing);
    EXPECT_TRUE(has("vorn/scene"));
    EXPECT_TRUE(has("vorn/math"));
  }
}

}  // namespace vorn::scripttest::scenelib
