// Bound functions called from compiled scripts: the registry's table is what the checker
// sees, its Resolve is what the loader links against, and the machine's host-call
// boundary is what keeps host failures inside the calling script.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/harness_test.hpp"
#include "vorn/script/bind/structs.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::scripttest {
// A host record that becomes a script struct of 2 slots: the vector is packed into one and the
// float takes the other.
struct Hit {
  core::mathx::Vec2 Point;
  float Distance;
  static void vorn_fields(schema::FieldList<Hit>& f) {
    VORN_FIELD(Point);
    VORN_FIELD(Distance);
  }
};
}  // namespace vorn::scripttest

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace mathx = vorn::core::mathx;
namespace sc = vorn::script;

// Cast reads a field from each slot of the returned struct. Outer reaches the host through Inner,
// which gives the fault test two script frames, and the 2 passed to Boom is what makes it throw.
const char* const kCallerSource = R"(package game

import "vorn/test"

func Add(a Vec2, b Vec2) Vec2 {
	return test.Add(a, b)
}

func Cast(d float) float {
	h := test.Cast(d)
	return h.Distance + h.Point.Y
}

func Outer() int {
	return Inner() + 1
}

func Inner() int {
	return test.Boom(2)
}
)";

// Binds a small library, freezes it and compiles the script against it. The module is kept
// unloaded, so a test can alter it before calling Load.
struct ScriptCallFixture : ::testing::Test {
  bind::Registry r;
  bind::Ctx ctx;
  vm::Machine m;
  std::optional<sc::bytecode::Module> mod;

  void SetUp() override {
    auto& lib = r.Module("vorn/test");
    ASSERT_NE(bind::Struct<vorn::scripttest::Hit>(lib, "Hit"), nullptr);
    bind::Func2<mathx::Vec2, mathx::Vec2, mathx::Vec2>(
        lib, "Add", [](bind::Ctx&, mathx::Vec2 a, mathx::Vec2 b) { return a.Add(b); });
    bind::Func1<float, vorn::scripttest::Hit>(
        lib, "Cast", [](bind::Ctx&, float d) { return vorn::scripttest::Hit{{0, 10}, d}; });
    bind::Func1<int64_t, int64_t>(lib, "Boom", [](bind::Ctx&, int64_t n) -> int64_t {
      // Values up to 1 pass through; the script sends 2.
      if (n > 1) throw std::out_of_range("no such slot");
      return n;
    });
    // Freezing comes before the checker is given the registry's surface, so script and loader see
    // the same final set of bindings.
    ASSERT_TRUE(r.Freeze());

    sc::source::Manager sources;
    auto parsed = sc::parser::ParseSource(sources, "game/main.vns", kCallerSource);
    sc::resolver::PackageFiles files{{"game", {parsed.File}}};
    auto a = sc::checker::Check(sources, files, &r.Surface(), "game");
    // Diagnostics are added as failures without stopping, so all the messages show up before the
    // assertion on the module ends the setup.
    for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
    sc::compiler::Options opt;
    opt.Sources = &sources;
    auto out = sc::compiler::Compile(*a, "game", opt);
    for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
    ASSERT_TRUE(out.Module);
    mod = std::move(out.Module);
    // Bound functions find their context through this slot, so it must be set before any call into
    // the script.
    m.Env = &ctx;
  }
};

TEST_F(ScriptCallFixture, ScriptsCallBoundFunctionsWithStructsAndVectors) {
  auto loaded = m.Load(*mod, r.Resolver());
  ASSERT_TRUE(loaded) << loaded.error().Text();
  // A Vec2 fills a single value, so two vectors make two arguments.
  std::array<vm::Value, 2> args{bind::Vec2Value({1, 2}), bind::Vec2Value({10, 20})};
  auto res = m.Call((*loaded)->Func("Add"), args);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(bind::Vec2Of((*res)[0]), (mathx::Vec2{11, 22}));

  std::array<vm::Value, 1> d{vm::Float(2.5f)};
  res = m.Call((*loaded)->Func("Cast"), d);
  ASSERT_TRUE(res) << res.error().Text();
  // Distance 2.5 plus Point.Y 10 gives 12.5. All three are exact in binary, so plain equality
  // holds, and reading the wrong slot or lane would change the sum.
  EXPECT_EQ((*res)[0].Float(), 12.5f);
}

TEST_F(ScriptCallFixture, AThrowingHostFunctionFaultsTheScriptWithItsStack) {
  auto loaded = m.Load(*mod, r.Resolver());
  ASSERT_TRUE(loaded);
  auto res = m.Call((*loaded)->Func("Outer"), {});
  ASSERT_FALSE(res);
  // The C++ exception arrives as a fault inside the result; it does not unwind through Call.
  const auto* f = res.error().As<vm::Fault>();
  ASSERT_NE(f, nullptr) << res.error().Text();
  EXPECT_EQ(f->Code, "VNS6002");
  EXPECT_EQ(f->Message, "native binding panicked: no such slot");
  // Innermost frame first. The host function has no frame of its own.
  ASSERT_EQ(f->Stack.size(), 2u);
  EXPECT_EQ(f->Stack[0].Function, "Inner");
  EXPECT_EQ(f->Stack[1].Function, "Outer");
  // The machine takes the next call.
  std::array<vm::Value, 2> args{bind::Vec2Value({1, 1}), bind::Vec2Value({1, 1})};
  EXPECT_TRUE(m.Call((*loaded)->Func("Add"), args));
}

TEST_F(ScriptCallFixture, AModuleWhoseOwnTablesShrinkAWindowIsRefused) {
  // A module that claims the struct is one slot wide would let the host write past the
  // caller's registers; the registry's own count decides.
  for (auto& s : mod->Structs)
    if (s.Name.ends_with("Hit")) s.Slots = 1;
  // With Hit cut to one slot the module arrives at max(1 argument, 1 result) = 1, while the
  // registry counts 2 for Point and Distance. Loading fails, so no call ever runs with the short
  // window.
  auto loaded = m.Load(*mod, r.Resolver());
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().Text().find("imports host function vorn/test.Cast (float) struct:vorn/test.Hit with a "
                                       "window of 1 slots, the host uses 2"),
            std::string::npos)
      << loaded.error().Text();
}

}  // namespace
