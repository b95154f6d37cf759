/*
 * Exercises the typed binders from registration to call: a test registers a lambda on the
 * game.Mover module, looks the method up by name and signature, and runs it through the machine on
 * a window of registers. Register 0 carries the node going in and any result coming out. The steps
 * of a test share one registry, scene, context and machine, so later checks depend on what earlier
 * steps left there. The last test stops at registration and reads the error list.
 */
#include "vorn/script/bind/method.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorn/scene/register.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace game {

namespace schema = vorn::schema;

struct Mover {
  float speed;
  int32_t jumps;
  static void vorn_fields(schema::FieldList<Mover>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(jumps);
  }
};

}  // namespace game

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace errs = vorn::core::errs;

struct MethodFixture : bind::bindtest::ComponentWorld<game::Mover> {
  // Push multiplies by this speed, so its expected result depends on the 2.
  void SetUp() override { makeWorld()->speed = 2; }

  vm::HostFunc host(std::string_view name, abi::Signature sig) {
    return bind::bindtest::Host(r, "#game.Mover", name, sig);
  }
  vorn::core::errs::Status call(const vm::HostFunc& f, std::span<vm::Value> w) { return m.CallHost(f, w); }
};

TEST_F(MethodFixture, ArgumentsFollowTheReceiverAndTheResultOverwritesIt) {
  auto& mod = r.ComponentMethods("game.Mover");
  // The argument types come first and the result type last, though bindMethod itself takes the
  // result first.
  bind::Method2<game::Mover, mathx::Vec2, int32_t, float>(
      mod, "Push", typ, [](bind::Ctx& c, game::Mover* mv, mathx::Vec2 dir, int32_t times) {
        mv->jumps += times;
        return mv->speed * dir.X;
      });
  ASSERT_TRUE(r.Errors().empty()) << r.Errors().front().Text();
  const abi::TypeRef comp{abi::Kind::ComponentRef, "Mover", nullptr};
  // The script-facing signature leaves the receiver out, while the host lookup below must list it
  // as the first parameter.
  EXPECT_EQ(r.Table().ComponentMethod("game.Mover", "Push")->String(), "(Vec2, int) float");
  const auto f = host("Push", abi::Sig(abi::T(abi::Kind::Float), {comp, abi::T(abi::Kind::Vec2), abi::T(abi::Kind::Int)}));
  // A Vec2 packs both floats into one value, so the arguments sit in registers 1 and 2.
  std::array<vm::Value, 3> w{bind::NodeValue(node), bind::Vec2Value({3, 0}), vm::Int(2)};
  ASSERT_TRUE(call(f, w));
  // Speed 2 times X 3 gives 6, written over the node in register 0.
  EXPECT_EQ(w[0].Float(), 6.0f);
  EXPECT_EQ(scene::Get<game::Mover>(*s, node)->jumps, 2);
  EXPECT_EQ(ctx.Recv, node);
}

TEST_F(MethodFixture, AVanishedReceiverFaultsWithTheMissingText) {
  auto& mod = r.ComponentMethods("game.Mover");
  int calls = 0;
  bind::MethodProc0<game::Mover>(mod, "Jump", typ, [&](bind::Ctx&, game::Mover*) { calls++; });
  const auto f = host("Jump", abi::Sig(abi::T(abi::Kind::Void), {abi::T(abi::Kind::ComponentRef)}));

  std::array<vm::Value, 1> nil{};
  auto st = call(f, nil);
  ASSERT_FALSE(st);
  auto* fault = st.error().As<vm::Fault>();
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->Code, "VNS6004");
  EXPECT_EQ(fault->Message, "Jump: the Mover reference is nil, its node is destroyed or the component was removed");

  // The handle is unchanged but the component is gone, so receiverOf must fail before the lambda
  // runs and before Recv is set.
  scene::Remove<game::Mover>(*s, node);
  std::array<vm::Value, 1> w{bind::NodeValue(node)};
  EXPECT_FALSE(call(f, w));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(ctx.Recv.IsZero());

  // The scene is tested before the node, so the same window now gives the plain error instead of
  // VNS6004.
  ctx.Scene = nullptr;
  EXPECT_EQ(call(f, w).error().Text(), "component method called without a scene");
  // The context is tested before its scene, so this error wins although Scene is still null.
  m.Env = {};
  EXPECT_EQ(call(f, w).error().Text(), "host function called without a binding context");
}

TEST_F(MethodFixture, FailuresRecordedByTheFunctionStillWriteTheResult) {
  auto& mod = r.ComponentMethods("game.Mover");
  bind::Method0<game::Mover, int32_t>(mod, "Count", typ, [](bind::Ctx& c, game::Mover*) {
    // Fail only records; the function runs on, its 5 is written to register 0, and finish() then
    // returns the failure.
    c.Fail("no count");
    return int32_t(5);
  });
  const auto f = host("Count", abi::Sig(abi::T(abi::Kind::Int), {abi::T(abi::Kind::ComponentRef)}));
  std::array<vm::Value, 1> w{bind::NodeValue(node)};
  auto st = call(f, w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no count");
  EXPECT_EQ(w[0].Int(), 5);
  EXPECT_FALSE(ctx.Failed());
}

// A method that records a failure and then throws: the machine's boundary turns the
// throw into a fault, and the failure it had recorded does not leak into the next call.
TEST_F(MethodFixture, AThrowingMethodLeavesTheContextClean) {
  auto& mod = r.ComponentMethods("game.Mover");
  bind::MethodProc0<game::Mover>(mod, "Explode", typ, [](bind::Ctx& c, game::Mover*) {
    c.Fail("about to throw");
    // The throw skips ctx->finish(), so the recorded failure has to be dropped while callScope
    // unwinds.
    throw errs::Panic("boom");
  });
  bind::MethodProc0<game::Mover>(mod, "Calm", typ, [](bind::Ctx&, game::Mover* mv) { mv->jumps++; });
  const auto sig = abi::Sig(abi::T(abi::Kind::Void), {abi::T(abi::Kind::ComponentRef)});
  std::array<vm::Value, 1> w{bind::NodeValue(node)};

  auto st = m.CallHost(host("Explode", sig), w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "VNS6002: native binding panicked: boom");
  EXPECT_FALSE(ctx.Failed());

  EXPECT_TRUE(m.CallHost(host("Calm", sig), w));
  EXPECT_EQ(scene::Get<game::Mover>(*s, node)->jumps, 1);
}

TEST_F(MethodFixture, RegistrationRefusals) {
  // The uint64_t argument would be refused too, but bindMethod returns at the module check before
  // it reports codec errors, so this adds one entry.
  bind::Method1<game::Mover, uint64_t, int32_t>(r.Methods(abi::Kind::NodeRef), "Bad", typ,
                                                [](bind::Ctx&, game::Mover*, uint64_t) { return 0; });
  bind::MethodProc1<game::Mover, uint64_t>(r.ComponentMethods("game.Mover"), "Bad", typ,
                                           [](bind::Ctx&, game::Mover*, uint64_t) {});
  bind::MethodProc0<game::Mover>(r.ComponentMethods("game.Mover"), "Twice", typ, [](bind::Ctx&, game::Mover*) {});
  bind::MethodProc0<game::Mover>(r.ComponentMethods("game.Mover"), "Twice", typ, [](bind::Ctx&, game::Mover*) {});
  std::vector<std::string> got;
  for (const auto& e : r.Errors()) got.push_back(e.Text());
  // Errors stand in registration order, and the first Twice adds none because it succeeds.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "#NodeRef.Bad: component methods cannot live in a method module",
                     "#game.Mover.Bad: host type uint64 cannot cross the script boundary",
                     "#game.Mover.Twice: method game.Mover.Twice already registered",
                 }));
}

}  // namespace
