// The compiler driver and module assembly: refusals, the definition tables, function
// numbering, table entries made once, and the limits that withhold a module.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"

namespace vorn::script::compiler {
namespace {

namespace bc = vorn::script::bytecode;

const abi::Table& Host() { return testing::CorpusTable(); }

// The error lies two imports away from game/a, so refusing that package takes a walk through
// game/b. The import of vorn/log has no checked package and must not upset the walk, and game/d,
// checked alongside but unrelated, must still compile.
TEST(Compile, RefusesUncheckedAndFaultyPackages) {
  // game/a imports game/b, which imports game/c, which has the only error.
  auto r = testing::CompileSources(
      {{"a/a.vns", "package a\n\nimport \"game/b\"\nimport \"vorn/log\"\n\nfunc A() int {\n\tlog.Info(\"a\")\n\treturn b.B()\n}\n"},
       {"b/b.vns", "package b\n\nimport \"game/c\"\n\nfunc B() int {\n\treturn c.C()\n}\n"},
       {"c/c.vns", "package c\n\nfunc C() int {\n\treturn \"no\"\n}\n"},
       {"d/d.vns", "package d\n\nfunc D() {}\n"}},
      &Host());
  // Without a failed check the refusals below would prove nothing.
  ASSERT_NE(testing::CheckErrors(r), "");
  struct Case {
    const char* path;
    const char* want;  // the single diagnostic, or empty for a module
  };
  const Case cases[] = {
      {"game/a", "package game/a has errors and was not compiled"},
      {"game/b", "package game/b has errors and was not compiled"},
      {"game/c", "package game/c has errors and was not compiled"},
      {"game/d", ""},
      {"game/nope", "package game/nope was not checked"},
  };
  for (const auto& c : cases) {
    auto out = Compile(*r.Check.A, c.path, Options{});
    if (*c.want == 0) {
      EXPECT_TRUE(out.Module) << c.path;
      EXPECT_TRUE(out.Diagnostics.empty()) << c.path;
      continue;
    }
    EXPECT_FALSE(out.Module) << c.path;
    ASSERT_EQ(out.Diagnostics.size(), 1u) << c.path;
    const auto& d = out.Diagnostics[0];
    EXPECT_EQ(d.Code, "VNS2030");
    EXPECT_EQ(d.Severity, diag::Severity::Error);
    EXPECT_EQ(d.Message, c.want);
    // A refusal concerns the whole package, so it carries the empty position and points at no
    // source line.
    EXPECT_EQ(d.Primary.File, 0u);
    EXPECT_EQ(d.Primary.Start, 0u);
    EXPECT_EQ(d.Primary.End, 0u);
  }
}

// physics.Hit occurs both in a struct field and in a slice field, yet must be listed once among
// the structs. The script fields mix one-slot values, heap values and a three-slot transform, so
// that a wrong offset shows in the fields after it. Quiet covers a script with nothing in it.
const char* const kAssembly = R"(import "vorn/physics"

enum Team {
	Red
	Blue
}

type Stats struct {
	hp    int
	Speed float
	Last  physics.Hit
}

func Helper(s Stats) int {
	return s.hp
}

script Player {
	signal Died()
	signal Hurt(n int, at Transform2D)

	@export(min = 1, unit = "hp")
	var Health int = 100
	var speed float = 2
	var alive bool = true
	var name string = "p"
	var items []string
	var body Transform2D
	var hits []physics.Hit
	var team Team = Team.Blue

	func Ready() {}

	func Update(dt float) {}

	func OnInput(s string) {}

	func Data(e AssetRef<Enemy>) float {
		return e.Copy().Speed + physics.Raycast(Vec2{}, Vec2{}, 1).Distance
	}
}

script Quiet {
}
)";

TEST(Compile, AssemblesDefinitionsAndNumbersFunctions) {
  auto r = testing::CompileDemo(kAssembly, &Host());
  ASSERT_EQ(testing::CheckErrors(r), "");
  ASSERT_EQ(testing::Diags(r), "");
  const bc::Module& m = r.Module();
  EXPECT_EQ(m.LangVersion, 2);
  EXPECT_EQ(m.ABIHash, Host().Hash());
  EXPECT_EQ(m.Hash, InterfaceHash(*r.Check.A, "game/demo"));

  ASSERT_EQ(m.Enums.size(), 1u);
  EXPECT_EQ(m.Enums[0], (bc::EnumDef{"game/demo.Team", {"Red", "Blue"}}));
  // The package's structs, then the host structs it needs, once each, by name.
  std::vector<std::string> structs;
  for (const auto& s : m.Structs) structs.push_back(s.Name);
  EXPECT_EQ(structs, (std::vector<std::string>{"game/demo.Stats", "vorn/data.Enemy", "vorn/physics.Hit"}));
  // Last starts at 2, after two one-slot fields, and takes 3 slots, which makes 5 in all.
  const bc::StructDef stats{"game/demo.Stats",
                            5,
                            {{"hp", "int", 0, 1}, {"Speed", "float", 1, 1}, {"Last", "struct:vorn/physics.Hit", 2, 3}}};
  EXPECT_EQ(m.Structs[0], stats);

  std::vector<std::string> funcs;
  for (const auto& f : m.Functions) funcs.push_back(f.Name);
  // These positions are the indexes expected further down: the package function takes 0, so the
  // methods of Player start at 1.
  EXPECT_EQ(funcs, (std::vector<std::string>{"Helper", "Player.Ready", "Player.Update", "Player.OnInput", "Player.Data"}));

  ASSERT_EQ(m.Scripts.size(), 2u);
  const bc::ScriptDef& p = m.Scripts[0];
  EXPECT_EQ(p.FullName, "game.demo.Player");
  // The first 1 is the node's slot; the rest are the eight fields in order, with 3 for body,
  // giving 11.
  EXPECT_EQ(p.Slots, 1 + 1 + 1 + 1 + 1 + 1 + 3 + 1 + 1);
  EXPECT_EQ(p.Ready, 1);
  EXPECT_EQ(p.Update, 2);
  // Player declares neither of these two, and an absent function is stored as -1.
  EXPECT_EQ(p.FixedUpdate, -1);
  EXPECT_EQ(p.Reloaded, -1);
  // Data is numbered like the other methods but is not an event, so only OnInput is listed.
  EXPECT_EQ(p.Events, (std::vector<bc::HandlerDef>{{"OnInput", 3}}));
  // These are name, items and hits. The transform in slots 6 to 8 holds no heap value and adds
  // nothing.
  EXPECT_EQ(p.HeapSlots, (std::vector<uint16_t>{4, 5, 9}));
  struct FieldWant {
    const char* name;
    const char* type;
    int slot, slots;
    bool hasDefault;
    bc::Const def;
  };
  // Slots start at 1, behind the node. body covers 6 to 8, which puts hits at 9 and team at 10. A
  // bool and an enum member are both stored as integers: true is 1, and so is Blue, the second
  // member of Team.
  const FieldWant fields[] = {
      {"Health", "int", 1, 1, true, bc::IntK(100)},
      {"speed", "float", 2, 1, true, bc::FloatK(2)},  // an int constant for a float field
      {"alive", "bool", 3, 1, true, bc::IntK(1)},
      {"name", "string", 4, 1, true, bc::StringK("p")},
      {"items", "[]string", 5, 1, false, {}},
      {"body", "Transform2D", 6, 3, false, {}},
      {"hits", "[]struct:vorn/physics.Hit", 9, 1, false, {}},
      {"team", "enum:game/demo.Team", 10, 1, true, bc::IntK(1)},
  };
  ASSERT_EQ(p.Fields.size(), std::size(fields));
  for (size_t i = 0; i < std::size(fields); ++i) {
    const auto& f = p.Fields[i];
    const auto& w = fields[i];
    EXPECT_EQ(f.Name, w.name);
    EXPECT_EQ(f.Type, w.type) << w.name;
    EXPECT_EQ(f.Slot, w.slot) << w.name;
    EXPECT_EQ(f.Slots, w.slots) << w.name;
    EXPECT_EQ(f.HasDefault, w.hasDefault) << w.name;
    if (w.hasDefault) {
      EXPECT_EQ(f.Default, w.def) << w.name;
    }
  }
  EXPECT_TRUE(p.Fields[0].Export);
  EXPECT_TRUE(p.Fields[0].Hints.HasMin);
  EXPECT_EQ(p.Fields[0].Hints.Min, 1);
  EXPECT_EQ(p.Fields[0].Hints.Unit, "hp");
  ASSERT_EQ(p.Signals.size(), 2u);
  EXPECT_EQ(p.Signals[1].Name, "Hurt");
  // One slot for the int and three for the Transform2D.
  EXPECT_EQ(p.Signals[1].Slots, 4);
  EXPECT_EQ(p.Signals[1].Params, (std::vector<abi::TypeRef>{abi::T(abi::Kind::Int), abi::T(abi::Kind::Transform2D)}));

  const bc::ScriptDef& q = m.Scripts[1];
  // A script without fields still has the slot for its node.
  EXPECT_EQ(q.Slots, 1);
  EXPECT_EQ(q.Ready, -1);
  EXPECT_TRUE(q.Fields.empty());
}

// A version that was asked for must be kept and not replaced by the default. The package declares
// a single struct, so the function and script tables have to come out empty.
TEST(Compile, OptionsAndHostHash) {
  auto c = checker::testing::CheckSources({{"demo/main.vns", "package demo\n\ntype P struct {\n\tX int\n}\n"}}, nullptr);
  Options opt;
  opt.LangVersion = 1;
  auto out = Compile(*c.A, "game/demo", opt);
  ASSERT_TRUE(out.Module);
  EXPECT_EQ(out.Module->LangVersion, 1);
  EXPECT_EQ(out.Module->ABIHash, bc::Hash{});  // checked without a host table
  EXPECT_TRUE(out.Module->Functions.empty());
  EXPECT_TRUE(out.Module->Scripts.empty());
  ASSERT_EQ(out.Module->Structs.size(), 1u);
}

// Six host calls give three entries. The calls to Info share one, and so do the two Path calls on
// t, while Path on c has another receiver type in its signature and gets its own. Entries stand in
// the order of first use.
TEST(Compile, HostImportsAreSharedBySignature) {
  auto r = testing::CompileDemo(
      "import \"vorn/log\"\n\nscript S {\n\tvar t AssetRef<Texture>\n\tvar c AssetRef<Clip>\n\tfunc Ready() {\n"
      "\t\tlog.Info(t.Path())\n\t\tlog.Info(c.Path())\n\t\tlog.Info(t.Path())\n\t}\n}\n",
      &Host());
  ASSERT_EQ(testing::CheckErrors(r), "");
  std::vector<std::string> imports;
  for (const auto& i : r.Module().Imports) imports.push_back(i.Module + " " + i.Name + " " + i.Sig.String());
  EXPECT_EQ(imports, (std::vector<std::string>{"vorn/log Info (string)", "#AssetRef Path (AssetRef<texture>) string",
                                               "#AssetRef Path (AssetRef<audio>) string"}));
}

// A struct of n int fields named Big.
std::string BigStruct(int n) {
  std::string s = "type Big struct {\n";
  for (int i = 0; i < n; ++i) s += "\tF" + std::to_string(i) + " int\n";
  return s + "}\n\n";
}

// Tries each limit at the last size that fits and at the first that does not, so a bound that is
// off by one fails on one side or the other.
TEST(Compile, SlotLimitsWithholdTheModule) {
  struct Case {
    std::string src;
    const char* want;
  };
  // n script fields of type Big.
  auto fields = [](int n) {
    std::string s = "script S {\n";
    for (int i = 0; i < n; ++i) s += "\tvar b" + std::to_string(i) + " Big\n";
    return s + "}\n";
  };
  // For the instance limit, 256 fields of 255 slots make 65280 and fit. With 257 the fields alone
  // come to exactly 65535, and the node's slot takes the script to 65536. For the signal, the
  // added int turns 255 into 256.
  const Case cases[] = {
      {BigStruct(255) + fields(1), ""},
      {BigStruct(256) + fields(1),
       "demo/main.vns:263:6: error VNS2029: field b0 is 256 value slots, the limit is 255\n"},
      {BigStruct(255) + fields(256), ""},
      {BigStruct(255) + fields(257),
       "demo/main.vns:261:8: error VNS2029: script game.demo.S needs 65536 instance slots, the limit is 65535\n"},
      {BigStruct(255) + "script S {\n\tsignal Wide(b Big)\n}\n", ""},
      {BigStruct(255) + "script S {\n\tsignal Wide(b Big, n int)\n}\n",
       "demo/main.vns:262:9: error VNS2029: signal Wide carries 256 value slots, the limit is 255\n"},
      {BigStruct(32) + "func F() int {\n\ts := []Big{}\n\treturn len(s)\n}\n", ""},
      {BigStruct(33) + "func F() int {\n\ts := []Big{}\n\treturn len(s)\n}\n",
       "demo/main.vns:40:7: error VNS2032: slice element demo.Big is 33 slots, the limit is 32\n"},
  };
  for (const auto& c : cases) {
    auto r = testing::CompileDemo(c.src);
    ASSERT_EQ(testing::CheckErrors(r), "");
    EXPECT_EQ(testing::Diags(r), c.want);
    // The module must be missing exactly when a diagnostic is expected.
    EXPECT_EQ(bool(r.Packages.at("game/demo").Module), *c.want == 0);
  }
}

// Structs that double at each level: A0 holds one int and Ak two A(k-1), so Ak is 2^k
// slots and A16 is the first past the module's 65535.
std::string DoublingChain(int levels) {
  std::string s = "type A0 struct {\n\tv int\n}\n";
  // A0 is written before the loop, so a chain of 15 levels declares sixteen structs. Each level
  // adds four lines, which the line numbers below count on.
  for (int k = 1; k <= levels; ++k) {
    const std::string prev = "A" + std::to_string(k - 1);
    s += "type A" + std::to_string(k) + " struct {\n\ta " + prev + "\n\tb " + prev + "\n}\n";
  }
  return s + "\n";
}

TEST(Compile, StructsWiderThanAModuleAreRefusedWhereDeclared) {
  // Line of the name of struct Ak in DoublingChain.
  auto line = [](int k) { return std::to_string(k == 0 ? 3 : 6 + 4 * (k - 1)); };
  // A15 down to A0 together: 65535 slots.
  std::string top = "type Top struct {\n";
  // Widest first: 32768 + 16384 + ... + 1 is 65535, so the last field, f0, has one slot and starts
  // at 65534. One more int takes the struct past the limit.
  for (int k = 15; k >= 0; --k) top += "\tf" + std::to_string(k) + " A" + std::to_string(k) + "\n";
  struct Case {
    std::string src;
    std::string want;  // the check's errors
  };
  const Case cases[] = {
      {DoublingChain(15) + top + "}\n", ""},
      {DoublingChain(15) + top + "\textra int\n}\n",
       "demo/main.vns:67:6: error VNS2029: demo.Top cannot be compiled: it is 65536 value slots, the limit is 65535\n"},
      // Every field fits and the sum does not.
      {DoublingChain(15) + "type W struct {\n\ta A15\n\tb A15\n\tc A15\n}\n",
       "demo/main.vns:67:6: error VNS2029: demo.W cannot be compiled: it is 98304 value slots, the limit is 65535\n"},
      // 2^40 slots in 40 declarations, used as a script field, a local, in a comparison and
      // as a slice element: only the first struct past the limit is reported, and nothing
      // lays out or walks the slots of the wider ones.
      {DoublingChain(40) +
           "script S {\n\tvar big A40\n\tvar list []A40\n}\n\n"
           "func Same(x A40) bool {\n\tvar y A40\n\ty.a = x.b\n\ts := []A40{x, y}\n\treturn x == s[1]\n}\n",
       "demo/main.vns:" + line(16) +
           ":6: error VNS2029: demo.A16 cannot be compiled: it is 65536 value slots, the limit is 65535\n"},
  };
  for (const auto& c : cases) {
    auto r = testing::CompileDemo(c.src);
    EXPECT_EQ(testing::CheckErrors(r), c.want);
    if (c.want.empty()) {
      EXPECT_EQ(testing::Diags(r), "");
      // Looked up by name because the table also holds the structs of the chain.
      const bc::StructDef* d = nullptr;
      for (const auto& s : r.Module().Structs)
        if (s.Name == "game/demo.Top") d = &s;
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Slots, 65535);
      EXPECT_EQ(d->Fields.back().Slot, 65534);
    } else {
      // The check has already reported the width, so compiling adds only its refusal, printed with
      // a dash as it has no position.
      EXPECT_EQ(testing::Diags(r), "-: error VNS2030: package game/demo has errors and was not compiled\n");
    }
  }

  // A package that uses the wide struct of another is not compiled either.
  auto r = testing::CompileSources(
      {{"demo/main.vns", "package demo\n\n" + DoublingChain(40)},
       {"use/use.vns", "package use\n\nimport \"game/demo\"\n\nscript U {\n\tvar big demo.A40\n}\n\n"
                       "func Zero() demo.A40 {\n\tvar z demo.A40\n\treturn z\n}\n"}});
  EXPECT_EQ(testing::CheckErrors(r),
            "demo/main.vns:" + line(16) +
                ":6: error VNS2029: demo.A16 cannot be compiled: it is 65536 value slots, the limit is 65535\n");
  // The one error lies in the file of game/demo and none in game/use itself, so it is the import
  // that withholds this module.
  EXPECT_FALSE(r.Packages.at("game/use").Module);
}

}  // namespace
}  // namespace vorn::script::compiler
