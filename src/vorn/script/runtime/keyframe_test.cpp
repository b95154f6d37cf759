// Runtime keyframes and the state hash; publishing script types to the type registry.
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::keyframes {

// Update adds 1 to n, so one frame takes it from 0 to 1. Five fields carry @export and text does
// not, which the publishing test relies on.
const char* const kState = R"(package game

enum Mood {
	Calm
	Angry
	Sleepy
}

script Counter {
	@export
	var n int
	@export(min = 1, max = 9, display = "Speed")
	var speed float = 0.5
	@export
	var at Vec2 = Vec2{1, 2}
	@export
	var mood Mood
	@export
	var body ComponentRef<Body>
	var text string = "t"

	func Update(dt float) {
		n++
	}

	func OnPoke(k int) {
		n = n + k
	}
}
)";

// Starts each test with two Counter nodes bound and one frame run, so n is already 1 when a key is
// taken.
struct Keyframes : World {
  void SetUp() override {
    World::SetUp();
    link(kState);
    node("a", {"game.Counter"});
    node("b", {"game.Counter"});
    bindScene();
    frame();
  }
  // Uses a new hasher for each call, so two digests are equal when the runtime fed them the same
  // state.
  core::rewind::Digest hash() {
    core::rewind::Hasher h;
    r->Hash(h);
    return h.Sum();
  }
};

TEST_F(Keyframes, RestorePutsFieldsListsAndTheQueueBack) {
  auto key = r->Capture(nullptr);
  const auto before = hash();
  const H a = s->PreOrder()[1];
  const vm::Value v[] = {vm::Int(5)};
  // The frame takes n to 2, then an event is emitted and a third node added. The digest must
  // differ after this, or the equality check after Restore would prove nothing.
  frame();
  r->Emit(a, 0, v);
  node("c", {"game.Counter"});
  EXPECT_NE(hash(), before);
  r->Restore(*key);
  EXPECT_EQ(hash(), before);
  // Nothing was pending when the key was taken, so the emitted event must be gone.
  EXPECT_EQ(r->Pending(), 0);
  EXPECT_EQ(field(a, "game.Counter", "n"), 1);
  EXPECT_GT(key->Size(), 0);
  // A key handed back is filled in place.
  auto again = r->Capture(key);
  EXPECT_EQ(again.get(), key.get());
}

// Uses the same source for the reload, which shows that the refusal depends on the identity of the
// linked types and not on their names or fields.
TEST_F(Keyframes, AKeyFromBeforeAReloadIsRefused) {
  auto key = r->Capture(nullptr);
  const H a = s->PreOrder()[1];
  link(kState);  // new script types
  bindScene();
  frame();
  // Taken after the reload, so an equal digest later shows that the refused Restore changed none
  // of the hashed state.
  const auto h = hash();
  r->Restore(*key);
  EXPECT_EQ(logs->count("ERROR script state cannot be restored after the scripts were reloaded"), 1);
  EXPECT_EQ(hash(), h);
  // This 1 comes from the frame run after the reload; the key's own value was not used.
  EXPECT_EQ(field(a, "game.Counter", "n"), 1);
}

TEST_F(Keyframes, LinkPublishesExportedFieldsAsDynamicTypes) {
  const schema::TypeDescriptor* d = reg->ByName("game.Counter");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Kind, schema::TypeKind::Script);
  ASSERT_EQ(d->Fields.size(), 5u);
  const auto& speed = d->Fields[1];
  EXPECT_EQ(speed.Kind, schema::Kind::Float32);
  EXPECT_TRUE(speed.HasDefault);
  // 0.5 is exact in binary, so widening the float default to double keeps it equal.
  EXPECT_EQ(speed.Default.F, 0.5);
  EXPECT_EQ(speed.Hints.DisplayName, "Speed");
  EXPECT_TRUE(speed.HasMin && speed.HasMax);
  const auto& at = d->Fields[2];
  EXPECT_EQ(at.Default.Kind, schema::Kind::Vec2);
  EXPECT_EQ(at.Default.V.Y, 2.0f);
  const auto& mood = d->Fields[3];
  EXPECT_EQ(mood.Kind, schema::Kind::Enum);
  ASSERT_EQ(mood.Enum.size(), 3u);
  EXPECT_EQ(mood.Enum[2].Name, "Sleepy");
  // Members are numbered by position from 0: Calm 0, Angry 1, Sleepy 2.
  EXPECT_EQ(mood.Enum[2].Value, 2);
  const auto& body = d->Fields[4];
  EXPECT_EQ(body.Kind, schema::Kind::NodeRef);
  EXPECT_EQ(body.Component, "phys.Body");
}

// Builds the module by hand with one exported field whose type has no schema kind. A null surface
// is enough, since Describe consults it just for enum fields.
TEST(RuntimePublish, AnUnexportableFieldFailsTheWholeDescription) {
  auto m = sc::bytecode::NewModule("game");
  sc::bytecode::ScriptDef sd;
  sd.FullName = "game.S";
  sd.Slots = 4;
  sc::bytecode::FieldDef f;
  f.Name = "xf";
  f.Type = "Transform2D";
  f.Slot = 1;
  f.Slots = 3;
  f.Export = true;
  sd.Fields.push_back(f);
  m.Scripts.push_back(sd);
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{std::make_shared<const sc::bytecode::Module>(m)};
  EXPECT_EQ(rt::Describe(mods, nullptr).error().Text(), "script game.S: field xf has type Transform2D that cannot be exported");
}

// Puts b in before a, so the result shows that the order comes from the sorted names. The later
// broken entry c must fail the whole call, although a and b still decode.
TEST(RuntimePublish, DecodeAllGoesInPackageOrderAndNamesTheFailingPackage) {
  std::unordered_map<std::string, std::vector<uint8_t>> files;
  files["b"] = sc::bytecode::Encode(sc::bytecode::NewModule("b"));
  files["a"] = sc::bytecode::Encode(sc::bytecode::NewModule("a"));
  auto mods = rt::DecodeAll(files);
  ASSERT_TRUE(mods) << mods.error().Text();
  EXPECT_EQ((*mods)[0]->Package, "a");
  EXPECT_EQ((*mods)[1]->Package, "b");
  files["c"] = {1, 2, 3};
  auto bad = rt::DecodeAll(files);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("script package c: ")) << bad.error().Text();
}

}  // namespace vorn::rttest::keyframes
