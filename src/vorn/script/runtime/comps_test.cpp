// Component types as scripts see them: the table entries BindComponents makes, and field
// reads and writes through component references, stale references included.
#include <cstring>

#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::comps {

// Its one field is exposed to scripts as Speed, which is what the signal of that name collides
// with below.
struct Clash {
  int32_t speed;
  static void vorn_fields(schema::FieldList<Clash>& f) { VORN_FIELD(speed); }
};

// Ready reads each field before writing it, so the script variables keep the fixture's values
// while the component shows the new ones. Mass is written back unchanged to expose the trip
// through a 32-bit float. The reference saved in kept lets Poke use it after the component has
// been removed.
const char* const kTouch = R"(package game

script Touch {
	var speedSeen float
	var hits int
	var mass float
	var mode int
	var label string
	var n int
	var has bool
	var nilTag bool
	var kept ComponentRef<Body>

	func Ready() {
		b := node.Get<Body>()
		kept = b
		speedSeen = b.Speed
		b.Speed = b.Speed + 1
		hits = b.Hits
		b.Hits = 42
		mass = b.Mass
		b.Mass = mass
		mode = b.Mode
		label = b.Label
		b.Label = "set"
		n = len(b.Pts)
		has = node.Has<Tag>()
		t := node.Get<Tag>()
		nilTag = t == nil
	}

	func Poke() {
		kept.Hits = 1
	}
}
)";

TEST_F(World, ComponentsEnterTheTableWithScriptNamesAndReadOnlyFlags) {
  auto comps = bindings.Table().Components("phys.Body");
  ASSERT_EQ(comps.size(), 1u);
  const auto& c = *comps[0];
  std::vector<std::string> names;
  std::vector<std::string> readOnly;
  for (const auto& f : c.Fields) {
    names.push_back(f.Name);
    if (f.ReadOnly) readOnly.push_back(f.Name);
  }
  // The order matters as much as the names: these positions are the column numbers used with
  // GetField and SetField further down, so Hits is 1 and Ease is 7.
  EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Hits", "Mass", "Mode", "Label", "Pts", "Seen", "Ease"}));
  // Pts and Ease are a list and a curve, which are read-only by their kind.
  EXPECT_EQ(readOnly, (std::vector<std::string>{"Pts", "Seen", "Ease"}));
  EXPECT_EQ(c.Fields[5].Type.String(), "[]float");
  ASSERT_EQ(c.Signals.size(), 1u);
  EXPECT_EQ(c.Signals[0].Name, "Bumped");
  EXPECT_TRUE(bindings.Table().Components("engine.Script").empty());
}

// Both signals are refused with an error of their own, yet the component itself still enters the
// table, with an empty signal list.
TEST(RuntimeComponentBinding, SignalsNamedLikeFieldsOrWithBadTypesAreRefused) {
  auto reg = schema::NewRegistry();
  auto d = schema::Register<Clash>(*reg, {schema::Name("game.Clash")});
  ASSERT_TRUE(d);
  (*d)->Signals.push_back(schema::SignalDesc{"Speed", {}, {}, ""});
  (*d)->Signals.push_back(schema::SignalDesc{"Odd", {"Vec9"}, {"v"}, ""});
  // The signals are added by hand to the registered descriptor before the registry is frozen and
  // handed to BindComponents.
  ASSERT_TRUE(reg->Freeze());
  sc::bind::Registry b;
  rt::BindComponents(b, *reg);
  std::vector<std::string> errs;
  for (const auto& e : b.Errors()) errs.push_back(e.Text());
  EXPECT_EQ(errs, (std::vector<std::string>{"component game.Clash: signal Speed has the name of a script field",
                                            "component game.Clash: signal Odd has a malformed parameter type \"Vec9\""}));
  EXPECT_TRUE(b.Table().Components("game.Clash").at(0)->Signals.empty());
}

// Sets up one node with both the script and a Body, then runs a single frame so that Ready has
// finished before a test body starts. The order counts: the field values must be in place before
// that frame.
struct Touch : World {
  H n{};
  Body* body = nullptr;
  void SetUp() override {
    World::SetUp();
    link(kTouch);
    n = node("n", {"game.Touch"});
    body = scene::Add<Body>(*s, n);
    body->speed = 2;
    body->hits = 7;
    body->mass = 0.1;
    const int8_t raw = -56;  // the byte 200
    std::memcpy(&body->mode, &raw, 1);
    body->label = "abc";
    body->pts = {1, 2, 3};
    s->Flush();
    // Fetched again after the flush, so the tests do not rely on the pointer that Add returned
    // earlier.
    body = scene::Get<Body>(*s, n);
    bindScene();
    frame();
  }
  // Dereferences both lookups unchecked, so the script instance must exist and the name must be
  // one of its fields.
  vm::Value f(const char* name) { return *r->Field(*r->InstanceOf(n, "game.Touch"), name); }
};

TEST_F(Touch, ScriptsReadAndWriteFieldsByKind) {
  ASSERT_TRUE(reported.empty()) << reported[0].Fault.Text();
  EXPECT_EQ(f("speedSeen").Float(), 2.0f);
  // Ready read 2 and wrote back 2 + 1.
  EXPECT_EQ(body->speed, 3.0f);
  EXPECT_EQ(f("hits").Int(), 7);
  EXPECT_EQ(body->hits, 42);
  EXPECT_EQ(f("mass").Float(), 0.1f);
  // The double 0.1 was narrowed on reading and widened on writing, so it now equals double(0.1f)
  // and no longer 0.1.
  EXPECT_EQ(body->mass, double(0.1f));
  EXPECT_EQ(f("mode").Int(), -56);
  EXPECT_EQ(r->Machine()->Str(f("label")).first, "abc");
  EXPECT_EQ(body->label, "set");
  EXPECT_EQ(f("n").Int(), 3);
  // The node carries no Tag, so Has answers 0 and Get gives nil without a fault.
  EXPECT_EQ(f("has").A, 0u);
  EXPECT_EQ(f("nilTag").A, 1u);
}

TEST_F(Touch, AStaleComponentReferenceFaults) {
  auto poke = r->Method(n, "Poke", 0);
  ASSERT_TRUE(poke);
  // Only the component goes; the node stays alive, which is why the fault speaks of the component
  // and not of a destroyed node.
  scene::Remove<Body>(*s, n);
  s->Flush();
  EXPECT_FALSE(r->CallMethod(*poke, {}));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Fault.As<vm::Fault>()->Code, "VNS6004");
  EXPECT_EQ(reported[0].Fault.As<vm::Fault>()->Message, "component is no longer on the node");
}

TEST_F(Touch, ComponentFieldAccessChecksEveryReference) {
  const uint64_t row = uint64_t(bindings.Table().Components("phys.Body").at(0)->Index);
  // Builds by hand what Get returns: the node word in A, the table row in B.
  const vm::Value ref{sc::bind::NodeValue(n).A, row};
  vm::Value out;
  ASSERT_TRUE(r->GetField(ref, 1, out));
  // Column 1 is Hits, which Ready set to 42 during the fixture's frame.
  EXPECT_EQ(out.Int(), 42);
  EXPECT_EQ(r->SetField(ref, 5, vm::Int(1)).error().Text(), "component field is read-only");
  EXPECT_EQ(r->SetField(ref, 6, vm::Int(1)).error().Text(), "component field is read-only");
  // Column 7 is the curve. SetField's read-only check covers flagged fields and lists, so an
  // unflagged curve gets this other message.
  EXPECT_EQ(r->SetField(ref, 7, vm::Int(1)).error().Text(), "component field kind cannot be set from a script");
  // Row 99 lies beyond the linked components, so the reference is refused before its node is even
  // looked at.
  EXPECT_EQ(r->GetField(vm::Value{ref.A, 99}, 0, out).error().Text(), "component reference does not match the linked bindings");
  // A curve field reads as a curve reference that resolves to the stored curve.
  ASSERT_TRUE(r->GetField(ref, 7, out));
  auto cv = r->CurveOf(out);
  ASSERT_TRUE(cv);
  EXPECT_EQ(*cv, &body->ease);
  // No flush follows: the node has to count as dead at once for the next read to fault.
  s->Destroy(n);
  EXPECT_EQ(r->GetField(ref, 1, out).error().As<vm::Fault>()->Message,
            "component reference points to a destroyed node");
}

}  // namespace vorn::rttest::comps
