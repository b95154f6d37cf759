// Instance lookup and watches, field references, persisted fields and pooled nodes.
#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::fields {

// Puts one script type on a node and checks how host code reads and writes its fields: watches as
// text, field references, persisted values and parked nodes. The fixture links the script, binds
// the scene and runs one frame before each test body, so Ready has already run on n. Tests mostly
// write a slot through a field reference and read it back by another route.
const char* const kFields = R"(package game

import "vorn/test"

@former("game.OldHero")
script Hero {
	@export
	var hp int = 10
	@persist
	@former("gold")
	var coins int
	@persist
	var name string
	var tint Color = Color{R: 0.5, G: 0.25, B: 1, A: 0.75}
	var pos Vec2
	var xf Transform2D
	var friend NodeRef
	var ratio float = 0.1
	var zero int

	func Ready() {
		test.Note(hp)
	}

	func Update(dt float) {
		if hp == 13 {
			hp = hp / zero
		}
	}
}
)";

struct Fields : World {
  H n{};
  void SetUp() override {
    World::SetUp();
    link(kFields);
    // The property gives hp 12 over the script's own 10, so a test can tell which of the two a
    // value came from.
    n = node("n", {"game.Hero"}, {IntProp("hp", 12)});
    bindScene();
    frame();
  }
  // Dereferences the lookup, so it may be called only while n still has a Hero instance.
  vm::InstanceID id() { return *r->InstanceOf(n, "game.Hero"); }
  void set(const char* f, vm::Value v) {
    auto ref = r->ResolveField(n, "game.Hero", f);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(r->StoreField(*ref, v));
  }
};

TEST_F(Fields, WatchesFormatFieldsByTheirDeclaredType) {
  set("hp", vm::Int(-7));
  set("name", r->Machine()->NewString("a\nb\"c"));
  const H pal = s->Create({}, "pal");
  set("friend", sc::bind::NodeValue(pal));
  struct Case {
    const char* field;
    int lane;
    std::string text;
    bool numeric;
    double number;
  };
  // Lane 3 of tint is its alpha, 0.75; lane -1, or 4, which is past the last lane of a Color,
  // gives the whole value and no number. The number for ratio is the stored float widened to
  // double, hence double(0.1f) and not 0.1.
  const Case cases[] = {
      {"hp", -1, "-7", true, -7},
      {"ratio", -1, "0.1", true, double(0.1f)},
      {"tint", 3, "0.75", true, 0.75},
      {"tint", 4, "(0.5, 0.25, 1, 0.75)", false, 0},
      {"tint", -1, "(0.5, 0.25, 1, 0.75)", false, 0},
      {"name", -1, "\"a\\nb\\\"c\"", false, 0},
      {"xf", -1, "Transform2D", false, 0},
      {"friend", -1, "pal", false, 0},
      {"pos", 0, "0", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.lane));
    const rt::Watch w = r->WatchField(n, "Hero", c.field, c.lane);
    EXPECT_TRUE(w.Found);
    EXPECT_EQ(w.Text, c.text);
    EXPECT_EQ(w.Numeric, c.numeric);
    EXPECT_DOUBLE_EQ(w.Number, c.number);
    EXPECT_EQ(r->WatchField(n, "game.Hero", c.field, c.lane).Text, c.text);
  }
  EXPECT_FALSE(r->WatchField(n, "Hero", "nope", -1).Found);
  // The text is a true suffix of game.Hero, so a plain ends-with match would find it; the short
  // name has to start after the dot.
  EXPECT_FALSE(r->WatchField(n, "ame.Hero", "hp", -1).Found);
  s->Destroy(pal);
  // The slot still holds the old node value, which is told apart from an empty slot, shown as nil.
  EXPECT_EQ(r->WatchField(n, "Hero", "friend", -1).Text, "destroyed");
  set("friend", {});
  EXPECT_EQ(r->WatchField(n, "Hero", "friend", -1).Text, "nil");
}

TEST_F(Fields, LookupNeedsTheFullNameAndDeadInstancesAreSkipped) {
  EXPECT_FALSE(r->InstanceOf(n, "Hero"));
  const auto i = id();
  set("hp", vm::Int(13));
  // With hp at 13, Update divides by the field zero, and the fault stops the instance.
  frame();
  EXPECT_EQ(r->StateOf(i), rt::StateFaulted);
  EXPECT_EQ(r->WatchField(n, "Hero", "hp", -1).Text, "13");  // faulted: still watched
  // The node's id list goes away at once, while the slots stay filled until compact() runs in a
  // later flush.
  s->Destroy(n);
  EXPECT_FALSE(r->InstanceOf(n, "game.Hero"));
  EXPECT_EQ(r->Field(i, "hp")->Int(), 13);  // until compaction
}

TEST_F(Fields, FieldReferencesResolveByShortOrFullNameOnly) {
  EXPECT_TRUE(r->ResolveField(n, "Hero", "hp"));
  EXPECT_TRUE(r->ResolveField(n, "game.Hero", "hp"));
  EXPECT_FALSE(r->ResolveField(n, "me.Hero", "hp"));
  EXPECT_FALSE(r->ResolveField(n, "Hero", "gold"));  // former names are not consulted
  auto ref = *r->ResolveField(n, "Hero", "hp");
  EXPECT_EQ(r->LoadField(ref)->Int(), 12);
  s->Destroy(n);
  // This frame compacts the dead instance and frees its id, so the kept reference must refuse both
  // reading and writing.
  frame();
  EXPECT_FALSE(r->LoadField(ref));
  EXPECT_FALSE(r->StoreField(ref, vm::Int(1)));
}

TEST_F(Fields, PersistedFieldsRoundTripThroughFormerNames) {
  set("coins", vm::Int(5));
  set("name", r->Machine()->NewString("zed"));
  std::vector<rt::ScriptValue> out;
  r->Persisted(n, out);
  ASSERT_EQ(out.size(), 2u);
  // Values come in the order the fields are declared, and hp is left out because it has no persist
  // mark.
  EXPECT_EQ(out[0].Field, "coins");
  EXPECT_EQ(out[0].Value.Int(), 5);
  EXPECT_EQ(out[1].Text, "zed");
  EXPECT_EQ(out[1].Kind, sc::abi::Kind::String);

  struct Case {
    rt::ScriptValue v;
    bool ok;
  };
  // Restoring accepts the former script and field names, which ResolveField refuses, but the kind
  // must match and the field must be persisted.
  const Case cases[] = {
      {{"game.OldHero", "gold", sc::abi::Kind::Int, vm::Int(9), ""}, true},
      {{"game.Hero", "coins", sc::abi::Kind::Float, vm::Int(9), ""}, false},  // kind changed
      {{"game.Hero", "hp", sc::abi::Kind::Int, vm::Int(9), ""}, false},      // not persisted
      {{"game.Other", "coins", sc::abi::Kind::Int, vm::Int(9), ""}, false},
      {{"game.Hero", "name", sc::abi::Kind::String, {}, ""}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(r->RestoreField(n, c.v), c.ok) << c.v.Script << "." << c.v.Field;
  EXPECT_EQ(*r->Field(id(), "coins"), vm::Int(9));
  EXPECT_TRUE(r->Field(id(), "name")->IsZero());
}

TEST_F(Fields, ParkedNodesReviveWithFreshFieldsAndNoSecondReady) {
  // The scene is already bound, so the new node waits in the spawn queue until the next frame.
  const H fresh = node("fresh", {"game.Hero"});
  EXPECT_FALSE(r->ParkNode(fresh));  // still pending spawn
  set("coins", vm::Int(5));
  set("hp", vm::Int(1));
  EXPECT_TRUE(r->ParkNode(n));
  EXPECT_EQ(r->StateOf(id()), rt::StateParked);
  std::vector<rt::ScriptValue> out;
  EXPECT_EQ(r->Persisted(n, out).size(), 2u);  // parked instances still persist
  r->ReviveNode(n);
  EXPECT_EQ(r->StateOf(id()), rt::StateRunning);
  // Reviving starts again from the script's initial values plus the attachment's properties, so
  // the 5 and the 1 set above are gone.
  EXPECT_EQ(r->Field(id(), "coins")->Int(), 0);
  EXPECT_EQ(r->Field(id(), "hp")->Int(), 12);  // the attachment's property
  // Spawns fresh, whose Ready notes the script's default 10 since it has no property. A second
  // Ready on n would add another 12.
  frame();
  EXPECT_EQ(noted, (std::vector<int64_t>{12, 10}));  // n once, then fresh
}

}  // namespace vorn::rttest::fields
