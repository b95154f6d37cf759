// The script library vorn/input in a played world: scripts compiled from source read
// actions and raw keys, drive the context stack and rebinding, and fault for undeclared
// actions, contexts and players out of range.
#include <gtest/gtest.h>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/input_test.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::input {
namespace {

namespace sc = vorn::script;
namespace rt = vorn::script::runtime;
namespace mod = vorn::engine::module;
using namespace testing;

// Errors from the checker and the compiler are reported through ADD_FAILURE, which doesn't return,
// so one run lists the diagnostics of both stages. A null result means the compiler produced no
// module; Open stops on it with ASSERT_TRUE.
std::shared_ptr<const sc::bytecode::Module> compileInputScript(const sc::bind::Registry& table, const std::string& src) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, "game/main.vns", src);
  sc::resolver::PackageFiles files{{"game", {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &table.Surface(), "game");
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, "game", opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  if (!out.Module) return nullptr;
  return std::make_shared<const sc::bytecode::Module>(std::move(*out.Module));
}

// A played world with the core, scripting and input modules (the built-in input
// configuration: Move, Jump, horizontal, vertical in the context Default).
struct ScriptWorld {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<rt::Runtime> r;
  // Filled by Open from the manifest's Attach. It stays empty if Open stops earlier, which is why
  // the destructor tests it before calling.
  std::function<void()> detach;
  std::vector<std::string> faults;
  pin::State st;

  // Returns void because the ASSERT_ macros need a void function: a failed step leaves Open at
  // once, and the members set up to then stay for the destructor to take down.
  void Open(const std::string& src, const std::vector<std::string>& scripts) {
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    auto m = mod::Load(types, bindings,
                       {std::make_shared<engine::base::Core>(), std::make_shared<scripting::Module>(),
                        std::make_shared<Module>()});
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    // The order matters here: the modules have filled the types and bindings in Load, the schema
    // is frozen next, and the script bindings are then frozen against that schema. The compiler
    // reads the resulting table further down.
    ASSERT_TRUE(types->Schema()->Freeze());
    auto frozen = scripting::systems::Freeze(*bindings, *types->Schema());
    ASSERT_TRUE(frozen) << frozen.error().Text();
    engine::Builder b({.Headless = true, .Workers = 1});
    b.WithLogger(core::log::New({})).Use(manifest->Engine());
    auto e = b.Build();
    ASSERT_TRUE(e) << e.error().Text();
    eng = std::move(*e);
    world = eng->MainWorld();
    // The world reads its input from this struct's own pin::State, so a test plays keys by calling
    // ApplyKeyDown on st before it calls Frame.
    world->Input = &st;
    s = scene::New(types);
    auto att = manifest->Attach({.World = world, .Scene = s.get(), .Play = true});
    ASSERT_TRUE(att) << att.error().Text();
    detach = *att;
    auto code = compileInputScript(*bindings, src);
    ASSERT_TRUE(code);
    rt::Options o;
    o.Bindings = bindings.get();
    o.Schema = types->Schema();
    o.Log = core::log::New({});
    // The handler captures this, so a ScriptWorld must stay at one address while its runtime
    // lives. Each fault becomes one string, the script type followed by the fault text, and the
    // tests search in that.
    o.OnFault = [this](const rt::FaultReport& f) { faults.push_back(f.Type + ": " + f.Fault.Text()); };
    r = std::make_shared<rt::Runtime>(std::move(o));
    std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{code};
    ASSERT_TRUE(r->Link(mods));
    for (const auto& name : scripts) {
      // The node gets the same name as its script, and the attachment names the type with the
      // package in front: "Reader" becomes a node "Reader" carrying "game.Reader". Field depends
      // on this pairing.
      const auto n = s->Create2D(s->Root(), name);
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      c->Attachments.emplace();
      c->Attachments->push_back({"game." + name, true, {}, std::nullopt});
    }
    s->Flush();
    s->UpdateTransforms();
    ASSERT_TRUE(r->Instantiate(*s));
    world->SetService("script.runtime", engine::ServiceValue(r));
  }
  // Takes things down in the reverse of Open's order: the world loses the service, then the
  // runtime closes, then the modules detach. Each step is guarded because Open may have returned
  // halfway.
  ~ScriptWorld() {
    if (world) world->RemoveService("script.runtime");
    if (r) r->Close();
    if (detach) detach();
  }
  // Ticks the world by one step of 1/32 second, a value binary floating point holds exactly.
  // BeginFrame comes after the tick, so keys applied between two calls of Frame belong to the
  // later one.
  void Frame() {
    eng->TickWorld(world, 1, 1.0 / 32);
    st.BeginFrame();
  }
  // Reads a script variable by way of the node that shares the script's name. The result is empty
  // when the node carries no such instance, so callers that dereference it rely on the script
  // having been opened.
  std::optional<sc::vm::Value> Field(const std::string& node, std::string_view field) {
    auto id = r->InstanceOf(s->Find(s->Root(), node), "game." + node);
    return id ? r->Field(*id, field) : std::nullopt;
  }
};

// Update packs two rebind checks into slots: accepting slot 2 adds 1, and refusing both slot 3 and
// slot -1 adds 10. A sum of 11 therefore means both held, while 1 or 10 tells which one failed.
const char* const kScripts = R"(package game

import "vorn/input"

script Reader {
	var held bool
	var axis float
	var raw bool
	var glyph string
	var slots int
	var pushed bool

	func Update(dt float) {
		held = input.Held("Jump")
		axis = input.Axis("Move")
		raw = input.Down(input.KeySpace)
		glyph = input.Glyph("Jump")
		slots = 0
		if input.BeginRebind("Jump", 2) {
			slots = slots + 1
		}
		if !input.BeginRebind("Jump", 3) && !input.BeginRebind("Jump", -1) {
			slots = slots + 10
		}
	}
}
)";

// Each row becomes a script of its own, F0 to F4, since an instance stops at its first fault. The
// AxisP row has both a bad player and a bad action and expects the action message, which pins down
// that the action is checked first.
TEST(InputScript, FaultsNameTheUndeclared) {
  const std::pair<const char*, const char*> rows[] = {
      {"input.Pressed(\"Nope\")", "unknown input action \"Nope\", declare it in Project Settings → Input"},
      {"input.PressedP(2, \"Jump\")", "input player 2 is out of range, the project has 1"},
      {"input.HeldP(-1, \"Jump\")", "input player -1 is out of range, the project has 1"},
      {"input.AxisP(5, \"Nope\")", "unknown input action \"Nope\", declare it in Project Settings → Input"},
      {"input.PushContext(\"Menu\")", "unknown input context \"Menu\""},
  };
  std::string src = "package game\n\nimport \"vorn/input\"\n\n";
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(rows); ++i) {
    names.push_back("F" + std::to_string(i));
    // The call is compared with a literal of its own result type so that the source compiles: 1.5
    // for the Axis row, true for the others.
    src += "script " + names.back() + " {\n\tfunc Update(dt float) {\n\t\tif " + rows[i].first +
           " == " + (std::string(rows[i].first).find("Axis") != std::string::npos ? "1.5" : "true") +
           " {\n\t\t}\n\t}\n}\n\n";
  }
  // PushContext has no result: call it as a statement.
  src.replace(src.find("if input.PushContext(\"Menu\") == true {\n\t\t}"), std::string("if input.PushContext(\"Menu\") == true {\n\t\t}").size(),
              "input.PushContext(\"Menu\")");
  ScriptWorld w;
  w.Open(src, names);
  w.Frame();
  // The second frame shows that a faulted instance isn't updated again: if it were, the five rows
  // would leave ten faults instead of five.
  w.Frame();
  ASSERT_EQ(w.faults.size(), std::size(rows)) << "each faulting instance stops after its first fault";
  // Matching by index also fixes the order: the instances must fault in the order in which Open
  // created their nodes.
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_NE(w.faults[i].find(rows[i].second), std::string::npos) << w.faults[i];
  for (const auto& f : w.faults) EXPECT_NE(f.find("VNS6010"), std::string::npos) << f;
}

TEST(InputScript, ReadsActionsRawKeysAndRebindSlots) {
  std::string src = kScripts;
  ScriptWorld w;
  w.Open(src, {"Reader"});
  // Space serves both the action Jump and the raw KeySpace read, and D drives Move to +1. Both go
  // down before the frame so that its single Update sees them.
  w.st.ApplyKeyDown(pin::Scancode{kSpace}, pin::Keycode{}, pin::Mods{}, false);
  w.st.ApplyKeyDown(pin::Scancode{kD}, pin::Keycode{}, pin::Mods{}, false);
  w.Frame();
  // gtest evaluates the streamed message just when the expectation fails, so faults[0] isn't
  // touched while the list is empty.
  EXPECT_TRUE(w.faults.empty()) << w.faults[0];
  EXPECT_EQ(w.Field("Reader", "held")->Bool(), true);
  EXPECT_EQ(w.Field("Reader", "axis")->Float(), 1.0f);
  EXPECT_EQ(w.Field("Reader", "raw")->Bool(), true);
  EXPECT_EQ(w.Field("Reader", "slots")->Int(), 11);
}

TEST(InputScript, KeyAndButtonEnumsAndConstants) {
  ScriptWorld w;
  // A package without scripts is enough, because the enums and constants come from the bindings
  // the modules registered in Load, not from script source.
  w.Open("package game\n", {});
  const auto& t = w.bindings->Table();
  auto keys = t.Enum("vorn/input", "Key");
  ASSERT_TRUE(keys);
  // The values are the USB HID usage codes of the keys, from A at 4 to RGUI at 231. The size and
  // both ends are checked, so adding, dropping or reordering a key at the edges shows up here.
  ASSERT_EQ(keys->Members.size(), 87u);
  EXPECT_EQ(keys->Members.front().Name, "A");
  EXPECT_EQ(keys->Members.front().Value, 4);
  EXPECT_EQ(keys->Members.back().Name, "RGUI");
  EXPECT_EQ(keys->Members.back().Value, 231);
  for (const auto& m : keys->Members) EXPECT_FALSE(m.Value >= 45 && m.Value <= 56) << m.Name << " is punctuation";
  ASSERT_NE(t.Const("vorn/input", "KeySpace"), nullptr);
  EXPECT_EQ(t.Const("vorn/input", "KeySpace")->Int, 44);
  EXPECT_EQ(t.Const("vorn/input", "KeyF5")->Int, 62);
  EXPECT_EQ(t.Const("vorn/input", "KeyDigit0")->Int, 39);
  ASSERT_NE(t.Const("vorn/input", "MouseX2"), nullptr);
  EXPECT_EQ(t.Const("vorn/input", "MouseX2")->Int, 4);
  auto buttons = t.Enum("vorn/input", "Button");
  ASSERT_TRUE(buttons);
  EXPECT_EQ(buttons->Members.size(), 5u);
}

}  // namespace
}  // namespace vorn::modules::input
