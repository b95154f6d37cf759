/*
 * Drives bindMethods directly: methods are declared on the Mover and Body components as a module
 * named "game", then bound and checked. One test calls the bound methods through a script machine
 * on a real scene node, one mixes failing and working methods, and one runs without a binding
 * table. scriptedModule holds the shared setup of the first two; declare has to come before
 * bindMethods, and call after it, since call resolves what was bound.
 */
#include "vorn/modules/scripting/methods.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorn/engine/module/builder_test.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/registry.hpp"

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace scripting = vorn::modules::scripting;
namespace vm = vorn::script::vm;
using mod::testing::buildWith;

// Must match the tail of the warning in bindMethods exactly, as the test compares whole strings.
const std::string fallback =
    " uses the reflection fallback; declare it with Method0..2 or Proc0..2 for zero allocations";

// A plain function, so that binding by inspection is tried on a function pointer as well as on
// lambdas and a std::function.
void stop(bind::Ctx&, game::Mover* m) { m->speed = 0; }

// A module registry over a binding table, into which the module "game" declares.
struct scriptedModule {
  // Has to stay above r: members are initialised in declaration order, and r's initialiser passes
  // this table on.
  std::shared_ptr<bind::Registry> table = std::make_shared<bind::Registry>();
  std::unique_ptr<mod::Registry> r = std::make_unique<mod::Registry>(mod::testing::newTypes(), table);

  // Runs fn as the module "game", which becomes the owner named in warnings and errors. The
  // assertion returns from this helper only, so a failed build is recorded but the calling test
  // goes on.
  void declare(const std::function<void(mod::Registry&)>& fn) {
    auto built = buildWith(*r, "game", fn);
    ASSERT_TRUE(built) << built.error().Text();
  }

  // Calls a bound component method on the node with the words given; the words after.
  template <size_t N>
  std::array<vm::Value, N> call(scene::Scene& s, std::string_view comp, std::string_view name, abi::Signature sig,
                                std::array<vm::Value, N> w) {
    // The signature is part of the lookup and counts the receiver as its first parameter. When
    // nothing is found the words are returned as they came in.
    const auto f = table->Resolve("#" + std::string(comp), name, sig);
    EXPECT_TRUE(f) << name;
    if (!f) return w;
    bind::Ctx ctx;
    ctx.Scene = &s;
    vm::Machine m;
    m.Env = &ctx;
    // The result is written over the argument words, so callers read it from word 0: Boost gets
    // {node, 3} and leaves 5 in the first word.
    auto st = m.CallHost(f->Fn, w);
    EXPECT_TRUE(st) << st.error().Text();
    return w;
  }
};

// The reference type carries the short name "Mover", while the methods are looked up under the
// full name "game.Mover".
const abi::TypeRef moverRef{abi::Kind::ComponentRef, "Mover", nullptr};
const abi::TypeRef intT = abi::T(abi::Kind::Int), floatT = abi::T(abi::Kind::Float), voidT = abi::T(abi::Kind::Void);

// Binds one typed method and four given as plain callables, then calls all five. The calls share
// one node and build on each other's changes, so their order matters.
TEST(BindMethods, TypedAndInspectedMethodsBindInDeclarationOrder) {
  scriptedModule sm;
  sm.declare([](mod::Registry& reg) {
    mod::Component<game::Mover>(reg)
        .Method1<float, float>(
            "Boost", [](bind::Ctx&, game::Mover* mv, float by) { return mv->speed += by; }, bind::Doc("Speeds up"))
        .ScriptMethod(
            "Jump", [](bind::Ctx&, game::Mover& mv, const int32_t& n) { return mv.jumps += n; },
            bind::Doc("Jumps n times"), bind::Params("n"))
        .ScriptMethod("Stop", &stop)
        .ScriptMethod("Speed", std::function<float(bind::Ctx&, const game::Mover*)>(
                                   [](bind::Ctx&, const game::Mover* mv) { return mv->speed; }));
    mod::Component<game::Body>(reg).ScriptMethod("Mass",
                                                 [](bind::Ctx&, game::Body* b) { return static_cast<double>(b->mass); });
  });
  ASSERT_TRUE(scripting::bindMethods(*sm.r));
  EXPECT_TRUE(sm.table->Errors().empty()) << sm.table->Errors().front().Text();
  // Boost is missing here because Method1 declares it with its types; the four ScriptMethod
  // declarations each warn, Mover's before Body's.
  EXPECT_EQ(sm.r->declared()->warns, (std::vector<std::string>{
                                         "module game: script method game.Mover.Jump" + fallback,
                                         "module game: script method game.Mover.Stop" + fallback,
                                         "module game: script method game.Mover.Speed" + fallback,
                                         "module game: script method game.Body.Mass" + fallback,
                                     }));
  EXPECT_EQ(sm.table->Info("#game.Mover", "Boost").Doc, "Speeds up");
  EXPECT_EQ(sm.table->Info("#game.Mover", "Jump").Params, (std::vector<std::string>{"n"}));
  // The receiver is left out of the printed signature, and the callable's double result shows as
  // the script type float.
  EXPECT_EQ(sm.table->Table().ComponentMethod("game.Body", "Mass")->String(), "() float");

  auto s = scene::New(sm.r->Types());
  auto n = s->Create(s->Root(), "n");
  scene::Add<game::Mover>(*s, n)->speed = 2;
  scene::Add<game::Body>(*s, n)->mass = 7;
  const vm::Value node = bind::NodeValue(n);
  // Speed starts at 2 and Boost adds 3, giving 5. The component keeps that value, which is what
  // the Speed call below reads before Stop sets it to 0.
  EXPECT_EQ(sm.call<2>(*s, "game.Mover", "Boost", abi::Sig(floatT, {moverRef, floatT}), {node, vm::Float(3)})[0].Float(),
            5.0f);
  EXPECT_EQ(sm.call<2>(*s, "game.Mover", "Jump", abi::Sig(intT, {moverRef, intT}), {node, vm::Int(4)})[0].Int(), 4);
  EXPECT_EQ(sm.call<1>(*s, "game.Mover", "Speed", abi::Sig(floatT, {moverRef}), {node})[0].Float(), 5.0f);
  sm.call<1>(*s, "game.Mover", "Stop", abi::Sig(voidT, {moverRef}), {node});
  EXPECT_EQ(scene::Get<game::Mover>(*s, n)->speed, 0.0f);
  EXPECT_EQ(scene::Get<game::Mover>(*s, n)->jumps, 4);
  const abi::TypeRef bodyRef{abi::Kind::ComponentRef, "Body", nullptr};
  EXPECT_EQ(sm.call<1>(*s, "game.Body", "Mass", abi::Sig(floatT, {bodyRef}), {node})[0].Float(), 7.0f);
}

// Two of the three methods use uint64_t, once as a parameter of a typed method and once as the
// result of an inspected one. Both must be reported, and Fine, declared after them, must still be
// bound.
TEST(BindMethods, EveryFailureIsReportedWithItsMethodAndModule) {
  scriptedModule sm;
  sm.declare([](mod::Registry& reg) {
    mod::Component<game::Mover>(reg)
        .Proc1<uint64_t>("Wide", [](bind::Ctx&, game::Mover*, uint64_t) {})
        // A non-option argument, another receiver, a value that is not a function or a
        // generic lambda does not compile; what is left fails when bound.
        .ScriptMethod("Big", [](bind::Ctx&, game::Mover*) { return uint64_t(1); })
        .Proc0("Fine", [](bind::Ctx&, game::Mover*) {});
  });
  auto st = scripting::bindMethods(*sm.r);
  ASSERT_FALSE(st);
  const std::string head = "script method game.Mover.";
  // The two ways of binding word their errors differently: the typed one names the module and
  // method, the inspected one just the method. The list follows declaration order.
  const std::vector<std::string> want{
      head + "Wide of module game: #game.Mover.Wide: host type uint64 cannot cross the script boundary",
      head + "Big of module game: Big: host type uint64 cannot cross the script boundary",
  };
  auto parts = mod::testing::parts(st.error());
  ASSERT_EQ(parts.size(), want.size()) << st.error().Text();
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(parts[i].Code(), "engine.module");
    EXPECT_EQ(mod::testing::field(parts[i], "module"), "game");
    // Compared as a prefix, so text after the reason does not matter.
    EXPECT_TRUE(parts[i].Msg().starts_with(want[i])) << parts[i].Msg();
  }

  // Guard took the table's own records back; nothing failing was bound, the rest was.
  EXPECT_TRUE(sm.table->Errors().empty());
  // Big was given as a plain callable, yet there is no fallback warning, as bindMethods warns only
  // about methods that were bound.
  EXPECT_TRUE(sm.r->declared()->warns.empty());
  for (const char* name : {"Wide", "Big"})
    EXPECT_EQ(sm.table->Table().ComponentMethod("game.Mover", name), nullptr) << name;
  EXPECT_NE(sm.table->Table().ComponentMethod("game.Mover", "Fine"), nullptr);
}

// The registry is built without a binding table, so bindMethods must succeed at once, with no
// warning for a declaration that would otherwise bring the fallback one.
TEST(BindMethods, WithoutABindingTableNothingHappens) {
  auto r = mod::testing::newRegistry();
  bool called = false;
  auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
    mod::Component<game::Mover>(reg)
        .ScriptMethod("Jump", [&](bind::Ctx&, game::Mover*) { called = true; });
  });
  ASSERT_TRUE(built) << built.error().Text();
  EXPECT_TRUE(scripting::bindMethods(*r));
  EXPECT_TRUE(r->declared()->warns.empty());
  // Declaring a method stores the callable without running it.
  EXPECT_FALSE(called);
}

}  // namespace
